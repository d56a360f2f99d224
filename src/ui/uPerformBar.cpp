/*
 * A bar of perform buttons that send a command's text to the selected devices, laid out by a flow
 * layout so buttons wrap onto further rows instead of being cut off. The bold set-all button comes
 * first and only raises SetAllRequested. The other buttons come from the database's perform rows:
 * RebuildPerformButtons finds each row's spacer and button by object name (prefix plus row name),
 * adds only those missing, and refreshes every caption and width. A bold button asks before
 * sending when more than one device is selected, unless the operator has turned the question off.
 * The bar shows only while some device is selected.
 */
#include "uPerformBar.h"
#include "uCaptionFit.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uFlowRowLayout.h"
#include "uIniSys.h"
#include "uLanguageRes.h"
#include "uSendIntf.h"
#include "uSendText.h"
#include "uUiError.h"
#include <QCheckBox>
#include <QMessageBox>
#include <QToolButton>

namespace {

/// Room before each perform button.
constexpr int cSpacerWidth = 6;

// Object names built from these prefixes are how a rebuild finds the widgets it made before, so a
// row name must stay the same across rebuilds to reuse them.
const QString cSpacerPrefix = QStringLiteral("spcPfm_");
const QString cButtonPrefix = QStringLiteral("btnPfm_");

} // namespace

TPerformBar::TPerformBar(QWidget *AParent) : QFrame(AParent) {
    setObjectName(QStringLiteral("RzToolbarPfm"));
    // Any button may start a new row: in a narrow column every button stays visible.
    FLayout = new TFlowRowLayout(this);
    FLayout->setSpacing(0);
    FLayout->SetLineSpacing(2);
    FLayout->setContentsMargins(2, 2, 2, 2);
    FSetButton = new QToolButton(this);
    FSetButton->setObjectName(QStringLiteral("btnSet"));
    FSetButton->setText(QStringLiteral("[ 一键设置所有参数 ]"));
    FSetButton->setToolTip(
        QStringLiteral("点击此按钮，界面上所有的参数(包括未展开的参数)都将发送到连接的设备"));
    QFont f = FSetButton->font();
    f.setBold(true);
    FSetButton->setFont(f);
    AddItem(FSetButton);
    connect(FSetButton, &QToolButton::clicked, this, &TPerformBar::SetAllRequested);
    // Hidden until a device is selected.
    setVisible(false);
}

void TPerformBar::SetSelectedCount(int ACount) {
    // A count of 0 or less hides the bar.
    setVisible(ACount > 0);
}

void TPerformBar::Retranslate() {
    FSetButton->setText(GetResText(QStringLiteral("resCptbtnSet")));
}

QToolButton *TPerformBar::PerformButton(const QString &AsName) const {
    // Only direct children are searched; nullptr when the row has no button yet.
    return findChild<QToolButton *>(cButtonPrefix + AsName, Qt::FindDirectChildrenOnly);
}

void TPerformBar::WidenToCaption(QToolButton *AButton) {
    // A caption beyond the sane width shows cut (FitCaptions), so the button never needs more.
    const int w = qMin(AButton->fontMetrics().horizontalAdvance(AButton->text()), cMaxCaptionWidth);
    // Only grows the minimum width, with 40 pixels of room once it is short by more than 5. For
    // example, a caption 120 wide with a minimum of 100 gets 160; the same caption again then
    // leaves it. A shorter caption never narrows it.
    if (AButton->minimumWidth() < w + 5)
        AButton->setMinimumWidth(w + 40);
}

void TPerformBar::AddItem(QWidget *AItem) {
    FLayout->addWidget(AItem);
}

QList<QWidget *> TPerformBar::Items() const {
    QList<QWidget *> items;
    for (int i = 0; i < FLayout->count(); ++i)
        if (QWidget *w = FLayout->itemAt(i)->widget())
            items << w;
    return items;
}

QString TPerformBar::ManyModulesQuestion(const QString &AsCaption, int ACount) {
    return CaptionByLanguage(QStringLiteral("resAskPerformMany"),
                             QStringLiteral("对 %2 个模块执行“%1”？"),
                             QStringLiteral("%1 %2 modules?"))
        .arg(AsCaption)
        .arg(ACount);
}

bool TPerformBar::ConfirmMany(const QString &AsCaption) {
    ISend *send = GetSend ? GetSend() : nullptr;
    const int count = send && send->GetDevices() ? send->GetDevices()->SelectedCount() : 0;
    // Without a transceiver the count is 0, so nothing is asked.
    if (count <= 1 || !gIniSys.AskBoldPerform)
        return true;
    const QString question = ManyModulesQuestion(AsCaption, count);
    // When Confirm is set, it answers in place of the message box.
    if (Confirm)
        return Confirm(question);
    QMessageBox box(QMessageBox::Question, window()->windowTitle(), question,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("PerformConfirmBox"));
    // The default is No, so pressing Enter does not send to many modules.
    box.setDefaultButton(QMessageBox::No);
    auto *never = new QCheckBox(CaptionByLanguage(QStringLiteral("resDontAskAgain"),
                                                  QStringLiteral("不再询问"),
                                                  QStringLiteral("Do not ask again")),
                                &box);
    box.setCheckBox(never);
    const bool yes = box.exec() == QMessageBox::Yes;
    // Only a confirmed choice stops the questions: a "No" with the box ticked is no decision
    // to send without asking.
    if (yes && never->isChecked())
        gIniSys.AskBoldPerform = false;
    return yes;
}

void TPerformBar::SendToSelected(const QString &AsText) {
    if (ISend *send = GetSend ? GetSend() : nullptr)
        send->SendStrToDevs(AsText);
}

void TPerformBar::RebuildPerformButtons() {
    TDmDatabase *db = DmDatabase();
    if (!db)
        throw EDatabaseError(QStringLiteral("The command database is not open"));
    RebuildPerformButtons(db->PerformRows());
}

void TPerformBar::RebuildPerformButtons(const QList<TrPerformRow> &ARows) {
    // Painting is held off while widgets are added and relabelled, so the bar repaints once at the
    // end.
    setUpdatesEnabled(false);
    for (const TrPerformRow &row : ARows) {
        const QString spacerName = cSpacerPrefix + row.sName;
        // For a new row, the spacer is added just before its button, so each button keeps its room
        // in front.
        if (!findChild<QWidget *>(spacerName, Qt::FindDirectChildrenOnly)) {
            auto *spacer = new QWidget(this);
            spacer->setObjectName(spacerName);
            spacer->setFixedWidth(cSpacerWidth);
            AddItem(spacer);
        }
        const QString text = PerformSendText(row.sName, row.sContent);
        const QString caption =
            CaptionByLanguage(cButtonPrefix + row.sName, row.sCaption, row.sCaptionEn);
        QToolButton *button = PerformButton(row.sName);
        // An existing button keeps the tooltip, font weight and send text it was created with;
        // only its caption is updated. A row missing from ARows keeps its button.
        if (!button) {
            button = new QToolButton(this);
            button->setObjectName(cButtonPrefix + row.sName);
            button->setToolTip(text);
            QFont f = button->font();
            f.setBold(row.bBold);
            button->setFont(f);
            // The text of its creation, like its hint and its weight.
            connect(button, &QToolButton::clicked, this, [this, text, button, bold = row.bBold] {
                RunGuarded(this, [&] {
                    // The question names the button's current caption, which follows the language,
                    // while the text sent stays the one captured at creation.
                    if (!bold || ConfirmMany(button->text()))
                        SendToSelected(text);
                });
            });
            AddItem(button);
        }
        button->setText(caption);
        WidenToCaption(button);
        // Raised for every row on each rebuild, whether its button is new or reused.
        if (OnPerformEntry)
            OnPerformEntry(row.sName, caption, text);
    }
    setUpdatesEnabled(true);
}
