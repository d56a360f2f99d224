#include "uPerformBar.h"
#include "uLanguageRes.h"
#include <QToolButton>

TPerformBar::TPerformBar(QWidget *AParent) : QToolBar(AParent) {
    setObjectName(QStringLiteral("RzToolbarPfm"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    FSetButton = new QToolButton(this);
    FSetButton->setObjectName(QStringLiteral("btnSet"));
    FSetButton->setText(QStringLiteral("[一键设置所有参数]"));
    FSetButton->setToolTip(
        QStringLiteral("点击此按钮，界面上所有的参数(包括未展开的参数)都将发送到连接的设备"));
    QFont f = FSetButton->font();
    f.setBold(true);
    FSetButton->setFont(f);
    addWidget(FSetButton);
    connect(FSetButton, &QToolButton::clicked, this, &TPerformBar::SetAllRequested);
    // Hidden until a device is selected.
    setVisible(false);
}

void TPerformBar::SetSelectedCount(int ACount) {
    setVisible(ACount > 0);
}

void TPerformBar::Retranslate() {
    FSetButton->setText(GetResText(QStringLiteral("resCptbtnSet")));
}
