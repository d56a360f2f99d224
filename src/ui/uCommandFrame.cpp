/*
 * Builds one batch row from six child widgets laid out side by side. Every column but the command
 * text has a fixed width computed from the font, so a header built with the same Columns call
 * lines up above the rows. Row and SetRow copy between the widgets and a TrBatchRow, field by
 * field.
 */
#include "uCommandFrame.h"
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

TCommandFrame::TCommandFrame(int AiKey, QWidget *AParent) : QFrame(AParent), FiKey(AiKey) {
    // The object name uses the key, while the captions show the key plus one; for example, key 0
    // gives the name "C0" and the captions "1".
    setObjectName(QStringLiteral("C%1").arg(AiKey));
    const QString number = QString::number(AiKey + 1);
    FChoose = new QCheckBox(number, this);
    FChoose->setObjectName(QStringLiteral("cxCheckBoxChoose"));
    FCommand = new QLineEdit(this);
    FCommand->setObjectName(QStringLiteral("cxTextEditCommand"));
    // Whatever a load may put there, whole: never the 32,767 characters a line edit keeps.
    FCommand->setMaxLength(int(cMaxBatchCommandLength));
    FHex = new QCheckBox(this);
    FHex->setObjectName(QStringLiteral("cxCheckBoxHex"));
    FEnter = new QCheckBox(this);
    FEnter->setObjectName(QStringLiteral("cxCheckBoxEnter"));
    FNo = new QPushButton(number, this);
    FNo->setObjectName(QStringLiteral("cxButtonNo"));
    // Clicking the number button does not take the focus away from the command text.
    FNo->setFocusPolicy(Qt::NoFocus);
    FDelay = new QLineEdit(this);
    FDelay->setObjectName(QStringLiteral("cxTextEditDelay"));

    const TColumns c = Columns(fontMetrics());
    FChoose->setFixedWidth(c.iChoose);
    FHex->setFixedWidth(c.iHex);
    FEnter->setFixedWidth(c.iEnter);
    FNo->setFixedWidth(c.iNo);
    FDelay->setFixedWidth(c.iDelay);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(c.iSpacing);
    row->addWidget(FChoose);
    // Only the command text stretches; every other column keeps its fixed width.
    row->addWidget(FCommand, 1);
    row->addWidget(FHex);
    row->addWidget(FEnter);
    row->addWidget(FNo);
    row->addWidget(FDelay);
}

TCommandFrame::TColumns TCommandFrame::Columns(const QFontMetrics &AMetrics) {
    // Room for the check indicator and two digits, or for the header's captions above.
    const int box = 24;
    TColumns c;
    // The widest row number, 24, is measured in the current font and placed beside the indicator,
    // with 8 pixels of padding.
    c.iChoose = box + AMetrics.horizontalAdvance(QStringLiteral("24")) + 8;
    // The hex box has no caption of its own, so it needs only the indicator or the header word
    // "Hex", whichever is wider.
    c.iHex = qMax(box, AMetrics.horizontalAdvance(QStringLiteral("Hex")) + 6);
    c.iEnter = box + AMetrics.horizontalAdvance(QStringLiteral("Enter")) + 8;
    c.iNo = AMetrics.horizontalAdvance(QStringLiteral("24")) + 20;
    c.iDelay = AMetrics.horizontalAdvance(QStringLiteral("Delay(ms)")) + 16;
    c.iSpacing = 4;
    return c;
}

TrBatchRow TCommandFrame::Row() const {
    return {FChoose->isChecked(), FCommand->text(), FHex->isChecked(), FEnter->isChecked(),
            FDelay->text()};
}

void TCommandFrame::SetRow(const TrBatchRow &ARow) {
    FChoose->setChecked(ARow.bChoose);
    FCommand->setText(ARow.sCommand);
    // A long command shows its beginning, where the command word is.
    FCommand->setCursorPosition(0);
    FHex->setChecked(ARow.bHex);
    FEnter->setChecked(ARow.bEnter);
    FDelay->setText(ARow.sDelay);
}
