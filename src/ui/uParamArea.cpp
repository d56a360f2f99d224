/*
 * Builds the centre column as a group box holding a vertical splitter, whose pane 0 is the grid
 * with the perform toolbar above further panes, and a plain layout below the splitter for appended
 * panels. The status monitor and split panels become later splitter panes, and split panels are
 * watched by eventFilter so that each showing gives them a usable height. The grid reports its
 * title and selected-device count through callbacks that this box turns into its own title and the
 * SelectedDevsShown signal, which the perform toolbar follows.
 */
#include "uParamArea.h"
#include "uLanguageRes.h"
#include "uParamGrid.h"
#include "uPerformBar.h"
#include <QEvent>
#include <QSplitter>
#include <QVBoxLayout>

TParamArea::TParamArea(QWidget *AParent) : QGroupBox(QStringLiteral("参数及操作区"), AParent) {
    setObjectName(QStringLiteral("cxGroupBoxParams"));
    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("RzPanelParams"));
    FGrid = new TParamGrid(top);
    FGrid->setFrameShape(QFrame::NoFrame);
    // A minimum the splitter keeps on every change of the column (the perform toolbar shown,
    // the window made lower), not only when a pane asks for its height.
    FGrid->setMinimumHeight(cGridMinHeight);
    FPerformBar = new TPerformBar(top);
    auto *topBox = new QVBoxLayout(top);
    topBox->setContentsMargins(0, 0, 0, 0);
    topBox->setSpacing(2);
    topBox->addWidget(FGrid, 1);
    topBox->addWidget(FPerformBar);

    FSplitter = new QSplitter(Qt::Vertical, this);
    FSplitter->setObjectName(QStringLiteral("RzSplitterStatus"));
    FSplitter->addWidget(top);
    FSplitter->setStretchFactor(0, 1);
    // Dragged, never closed.
    FSplitter->setChildrenCollapsible(false);

    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(4, 4, 4, 4);
    box->addWidget(FSplitter, 1);
    FPanels = new QVBoxLayout;
    FPanels->setContentsMargins(0, 0, 0, 0);
    box->addLayout(FPanels);

    // The grid holds plain callbacks; the count is re-emitted as a signal so that other objects
    // can connect to it as well.
    FGrid->OnTitleChanged = [this](const QString &AsTitle) { setTitle(AsTitle); };
    FGrid->OnSelectedDevsShown = [this](int ACount) { emit SelectedDevsShown(ACount); };
    connect(this, &TParamArea::SelectedDevsShown, FPerformBar, &TPerformBar::SetSelectedCount);
}

void TParamArea::SetStatusMonitor(QWidget *AMonitor) {
    FSplitter->addWidget(AMonitor);
    FSplitter->setStretchFactor(FSplitter->indexOf(AMonitor), 0);
}

void TParamArea::AddPanel(QWidget *APanel) {
    FPanels->addWidget(APanel);
}

void TParamArea::AddSplitPanel(QWidget *APanel) {
    // Index 1 puts the panel right under the grid pane, ahead of a status monitor added earlier.
    FSplitter->insertWidget(1, APanel);
    FSplitter->setStretchFactor(FSplitter->indexOf(APanel), 0);
    APanel->installEventFilter(this);
}

bool TParamArea::eventFilter(QObject *AWatched, QEvent *AEvent) {
    auto *panel = qobject_cast<QWidget *>(AWatched);
    // Index 0 (the grid pane) and -1 (a widget outside the splitter) are left alone.
    const int index = panel ? FSplitter->indexOf(panel) : -1;
    if (AEvent->type() == QEvent::Show && index > 0) {
        // A splitter shows a panel again at the height it had when hidden: often none.
        QList<int> sizes = FSplitter->sizes();
        int total = 0;
        for (int s : std::as_const(sizes))
            total += s;
        // For a 600 px column, a hint of 150 gives 200 and a hint of 400 gives 300, half the
        // column.
        const int want = qMin(total / 2, qMax(total / 3, panel->sizeHint().height()));
        if (sizes[index] < want) {
            // The height comes out of the grid pane, never below zero.
            sizes[0] = qMax(0, sizes[0] - (want - sizes[index]));
            sizes[index] = want;
            FSplitter->setSizes(sizes);
        }
    }
    return QGroupBox::eventFilter(AWatched, AEvent);
}

void TParamArea::ClearRows() {
    FGrid->ClearRows();
    FPerformBar->SetSelectedCount(0);
}

void TParamArea::Retranslate() {
    setTitle(GetResText(QStringLiteral("resParamArea")));
    FPerformBar->Retranslate();
}
