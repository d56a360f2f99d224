/*
 * Builds the search drop-down as a bold title over a form of six fields, and turns their edits
 * into signals. Keyword, port and target raise Edited, the two queue spin boxes raise QueueEdited,
 * and Enter in the target raises SearchRequested. The Set… methods fill the controls under signal
 * blockers, so loading stored values is not taken for an operator edit. Params reads the fields
 * back as the UDP parameters of a search.
 */
#include "uSearchBar.h"
#include "uIniOpt.h"
#include "uIniSearch.h"
#include "uInterfaces.h"
#include "uLanguageRes.h"
#include "uPanelAction.h"
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

TSearchBar::TSearchBar(QWidget *AParent) : QWidget(AParent) {
    setObjectName(QStringLiteral("dxBarSearchParams"));
    // These captions stay until Retranslate puts in the current language's texts.
    FTitle = new QLabel(QStringLiteral("设置搜索参数"), this);
    FTitle->setObjectName(QStringLiteral("dxBarSeparatorSetUdpParam"));
    QFont f = FTitle->font();
    f.setBold(true);
    FTitle->setFont(f);

    FWord = new QLineEdit(this);
    FWord->setObjectName(QStringLiteral("dxBarEditSearchWord"));
    FPort = new QLineEdit(this);
    FPort->setObjectName(QStringLiteral("dxBarEditSearchPort"));
    FTarget = new QLineEdit(this);
    FTarget->setObjectName(QStringLiteral("dxBarEditSearchTarget"));
    FTarget->setPlaceholderText(QStringLiteral("255.255.255.255"));
    FTarget->setToolTip(QStringLiteral(
        "Empty: broadcast. Or an address, a range A.B.C.D-E, a block A.B.C.D/N, comma-separated"));
    FLocalIp = new QComboBox(this);
    FLocalIp->setObjectName(QStringLiteral("dxBarComboLocalIp"));
    FLocalIp->setEditable(true);
    // Room for 15 characters, the length of the longest dotted IPv4 address, 255.255.255.255.
    FLocalIp->setMinimumContentsLength(15);

    // The send queue of network mode: how long a command waits for its answer before it is
    // sent again, and how often.
    FInterval = new QSpinBox(this);
    FInterval->setObjectName(QStringLiteral("dxBarSpinSendInterval"));
    // What the settings file may hold for the send queue (qavcfg-cli checks the same limits).
    const TrIniLimits interval = TIniOpt::LimitsOf(&TIniOpt::ATUdpSendIntervalMs);
    // Any value the box accepts is therefore one the settings file may hold.
    FInterval->setRange(interval.iMin, interval.iMax);
    FInterval->setSuffix(QStringLiteral(" ms"));
    FInterval->setSingleStep(100);
    FReSend = new QSpinBox(this);
    FReSend->setObjectName(QStringLiteral("dxBarSpinReSend"));
    const TrIniLimits reSend = TIniOpt::LimitsOf(&TIniOpt::ATMaxReSendNum);
    FReSend->setRange(reSend.iMin, reSend.iMax);

    // Kept in FForm so Retranslate can find each field's label again through SetFieldCaption.
    FForm = new QFormLayout;
    FForm->addRow(QStringLiteral("搜索字"), FWord);
    FForm->addRow(QStringLiteral("端口号"), FPort);
    FForm->addRow(QStringLiteral("搜索目标"), FTarget);
    FForm->addRow(QStringLiteral("本机 IP"), FLocalIp);
    FForm->addRow(QStringLiteral("发送间隔"), FInterval);
    FForm->addRow(QStringLiteral("重发次数"), FReSend);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(8, 6, 8, 8);
    box->addWidget(FTitle);
    box->addLayout(FForm);

    // The local-IP box is not connected here; its text is read only through LocalIp.
    for (QLineEdit *e : {FWord, FPort, FTarget})
        connect(e, &QLineEdit::textChanged, this, &TSearchBar::Edited);
    connect(FTarget, &QLineEdit::returnPressed, this, &TSearchBar::SearchRequested);
    for (QSpinBox *b : {FInterval, FReSend})
        connect(b, &QSpinBox::valueChanged, this, &TSearchBar::QueueEdited);
}

void TSearchBar::SetQueueValues(int AiIntervalMs, int AiReSendNum) {
    // Both boxes are blocked, so neither value raises QueueEdited; the blockers lift when the
    // function returns.
    const QSignalBlocker b1(FInterval), b2(FReSend);
    FInterval->setValue(AiIntervalMs);
    FReSend->setValue(AiReSendNum);
}

int TSearchBar::IntervalMs() const {
    return FInterval->value();
}

int TSearchBar::ReSendNum() const {
    return FReSend->value();
}

void TSearchBar::SetValues(const QString &AsWord, int AiPort, const QString &AsTarget,
                           const QString &AsLocalIp) {
    // The local-IP box is not blocked, as this class connects nothing to it.
    const QSignalBlocker b1(FWord), b2(FPort), b3(FTarget);
    FWord->setText(AsWord);
    // Shown as a decimal number, which PortFromText reads back.
    FPort->setText(QString::number(AiPort));
    FTarget->setText(AsTarget);
    FLocalIp->setCurrentText(AsLocalIp);
}

void TSearchBar::Retranslate() {
    FTitle->setText(GetResText(QStringLiteral("resSearchParamSet")));
    SetFieldCaption(FForm, FWord, GetResText(QStringLiteral("resSearchWord")));
    SetFieldCaption(FForm, FPort, GetResText(QStringLiteral("resPort")));
    SetFieldCaption(FForm, FInterval,
                    CaptionByLanguage(QStringLiteral("resSendInterval"), QStringLiteral("发送间隔"),
                                      QStringLiteral("Send interval")));
    SetFieldCaption(FForm, FReSend,
                    CaptionByLanguage(QStringLiteral("resReSendNum"), QStringLiteral("重发次数"),
                                      QStringLiteral("Resends")));
    // The search target has no resource text of its own: a caption in both languages, as the
    // database's captions are.
    SetFieldCaption(FForm, FTarget,
                    CaptionByLanguage(QStringLiteral("dxBarEditSearchTarget"),
                                      QStringLiteral("搜索目标"), QStringLiteral("Search target")));
    SetFieldCaption(FForm, FLocalIp, GetResText(QStringLiteral("resCptcxLabelLoIp")));
}

TrUdpTrxParam TSearchBar::Params() const {
    TrUdpTrxParam p;
    p._sSearchWord = FWord->text();
    p._iSearchPort = PortFromText(FPort->text());
    // The bind port is set equal to the search port.
    p._iBindPort = p._iSearchPort;
    // Trimmed, so a target of only spaces counts as empty, which the tooltip calls broadcast.
    p._sSearchTarget = FTarget->text().trimmed();
    return p;
}

QString TSearchBar::LocalIp() const {
    return FLocalIp->currentText();
}

void TSearchBar::RefillLocalIps() {
    // The typed text is saved first, because clear() empties the editable box.
    const QString current = FLocalIp->currentText();
    QStringList ips;
    GetLocalIPv4List(ips);
    // Blocked while the items change, so listeners see no index or text change from the refill.
    const QSignalBlocker block(FLocalIp);
    FLocalIp->clear();
    FLocalIp->addItems(ips);
    // On the editable box this puts the old text back even when it is no longer among the
    // addresses.
    FLocalIp->setCurrentText(current);
}

quint16 TSearchBar::PortFromText(const QString &AsText) {
    bool ok = false;
    // Empty or non-decimal text fails toInt and gives DefaultSearchPort.
    const int value = AsText.trimmed().toInt(&ok, 10);
    // A value outside 16 bits is cut: 70000 becomes 70000 - 65536 = 4464, and -1 becomes 65535.
    return ok ? quint16(value) : quint16(DefaultSearchPort);
}
