/*
 * Builds a titled form of six combo boxes for a serial port's settings and ties them to the stored
 * configuration and to the port opener. RestoreTexts fills the boxes from a TSoftCfg without
 * raising Changed, StoreTexts copies the texts back, and Params turns the same texts into open
 * parameters through MakeOpenCom. An edit in any box raises Changed.
 */
#include "uSerialBar.h"
#include "uCommCtrl.h"
#include "uLanguageRes.h"
#include "uPanelAction.h"
#include "uSoftCfg.h"
#include "uUartTrx.h"
#include <QFormLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

const QStringList cBauds{"300",   "600",   "1200",  "2400",  "4800",  "9600",
                         "19200", "38400", "43000", "56000", "57600", "115200"};
const QStringList cFlowControls{"NFC", "FC"};

// The selection is set last because addItems on an emptied box selects the first entry by itself.
void SetItems(QComboBox *ABox, const QStringList &AItems, int AIndex) {
    ABox->clear();
    ABox->addItems(AItems);
    ABox->setCurrentIndex(AIndex);
}

} // namespace

TSerialBar::TSerialBar(QWidget *AParent) : QWidget(AParent) {
    setObjectName(QStringLiteral("dxBarSerialParams"));
    FTitle = new QLabel(QStringLiteral("设置串口参数"), this);
    FTitle->setObjectName(QStringLiteral("dxBarSeparatorSetUartParam"));
    QFont f = FTitle->font();
    f.setBold(true);
    FTitle->setFont(f);

    FCommName = new TDropDownCombo(this);
    FCommName->setObjectName(QStringLiteral("dxBarComboCommName"));
    // Editable, so a device path such as a pseudo-terminal can be typed.
    FCommName->setEditable(true);
    FCommName->setMinimumContentsLength(14);
    // The port list is rebuilt just before each drop-down rather than once at construction.
    FCommName->OnDropDown = [this] { RefillCommNames(); };
    FBaud = new QComboBox(this);
    FBaud->setObjectName(QStringLiteral("dxBarComboBaud"));
    FBaud->setEditable(true);
    FBaud->addItems(cBauds);
    // This stays the baud rate when RestoreTexts meets an empty stored baud.
    FBaud->setCurrentText(QStringLiteral("115200"));
    FParity = new QComboBox(this);
    FParity->setObjectName(QStringLiteral("dxBarComboParity"));
    FByteSize = new QComboBox(this);
    FByteSize->setObjectName(QStringLiteral("dxBarComboByteSize"));
    FStopBits = new QComboBox(this);
    FStopBits->setObjectName(QStringLiteral("dxBarComboStopBits"));
    FFC = new QComboBox(this);
    FFC->setObjectName(QStringLiteral("dxBarComboFC"));
    FFC->addItems(cFlowControls);
    // Empty names take the same path RestoreTexts takes, so the three boxes have their entries
    // before any configuration arrives.
    FillLists(QString(), QString(), QString());

    FForm = new QFormLayout;
    FForm->addRow(QStringLiteral("串口号"), FCommName);
    FForm->addRow(QStringLiteral("波特率"), FBaud);
    FForm->addRow(QStringLiteral("校验位"), FParity);
    FForm->addRow(QStringLiteral("数据位"), FByteSize);
    FForm->addRow(QStringLiteral("停止位"), FStopBits);
    FForm->addRow(QStringLiteral("流   控"), FFC);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(8, 6, 8, 8);
    box->addWidget(FTitle);
    box->addLayout(FForm);

    // Connected only after every default is set, so building the widget raises no Changed. The
    // cast gives the initializer list a single element type.
    for (QComboBox *c :
         {static_cast<QComboBox *>(FCommName), FBaud, FParity, FByteSize, FStopBits, FFC})
        connect(c, &QComboBox::currentTextChanged, this, &TSerialBar::Changed);
}

void TSerialBar::Retranslate() {
    FTitle->setText(GetResText(QStringLiteral("resSerialParamSet")));
    const std::pair<QWidget *, const char *> captions[] = {
        {FCommName, "resSerialName"}, {FBaud, "resBaud"},        {FParity, "resParity"},
        {FByteSize, "resDataBit"},    {FStopBits, "resStopBit"}, {FFC, "resFC"},
    };
    for (const auto &[field, res] : captions)
        SetFieldCaption(FForm, field, GetResText(QLatin1String(res)));
}

void TSerialBar::FillLists(const QString &AsParity, const QString &AsByteSize,
                           const QString &AsStopBits) {
    QStringList names;
    // Each Fill…Names call lists the choices and returns the index that SetItems then selects.
    int i = FillParityNames(names, ParityByName(AsParity));
    SetItems(FParity, names, i);
    names.clear();
    i = FillByteSizeNames(names, ByteSizeByName(AsByteSize));
    SetItems(FByteSize, names, i);
    names.clear();
    i = FillStopBitsNames(names, StopBitsByName(AsStopBits));
    SetItems(FStopBits, names, i);
}

void TSerialBar::RestoreTexts(const TSoftCfg &ACfg) {
    // All six boxes stay blocked for the whole restore, because setCurrentText and the list
    // refills would otherwise emit currentTextChanged and so Changed.
    const QSignalBlocker b1(FCommName), b2(FBaud), b3(FParity), b4(FByteSize), b5(FStopBits),
        b6(FFC);
    FCommName->setCurrentText(ACfg.CommName);
    if (!ACfg.Baud.isEmpty())
        FBaud->setCurrentText(ACfg.Baud);
    FillLists(ACfg.Parity, ACfg.ByteSize, ACfg.StopBits);
    // An empty or unknown stored flow control gives -1 from indexOf and falls back to the first
    // entry, "NFC".
    const int fc = cFlowControls.indexOf(ACfg.FC);
    FFC->setCurrentIndex(fc < 0 ? 0 : fc);
}

void TSerialBar::StoreTexts(TSoftCfg &ACfg) const {
    ACfg.CommName = FCommName->currentText();
    ACfg.Baud = FBaud->currentText();
    ACfg.Parity = FParity->currentText();
    ACfg.ByteSize = FByteSize->currentText();
    ACfg.StopBits = FStopBits->currentText();
    ACfg.FC = FFC->currentText();
}

TrOpenCom TSerialBar::Params() const {
    return MakeOpenCom(FCommName->currentText(), FBaud->currentText(), FParity->currentText(),
                       FByteSize->currentText(), FStopBits->currentText(), FFC->currentText());
}

void TSerialBar::RefillCommNames() {
    const QString current = FCommName->currentText();
    QStringList names;
    FillCommNames(names, current);
    // Blocked because clear() empties the text and would raise Changed, even though the same text
    // is put back below.
    const QSignalBlocker block(FCommName);
    FCommName->clear();
    FCommName->addItems(names);
    // The earlier text is put back even when it is not among the listed ports, which the editable
    // box allows.
    FCommName->setCurrentText(current);
}
