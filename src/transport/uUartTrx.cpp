#include "uUartTrx.h"
#include "uGlobals.h"
#include "uHexText.h"
#include "uJobPool.h"
#include "uLanguageRes.h"
#include "uNestedWait.h"
#include "uWireText.h"

const QString gSigUartA = QStringLiteral("终于等到你:a");
const QString gSigUartOk = QStringLiteral("终于等到你:+ok");

TUartTrx::TUartTrx(QObject *AOwner) : TTrx(AOwner), FComm(new TCommCtrl(this)) {
    FComm->SetOnMyRcvData(
        [this](TCommCtrl *, const char *ABuf, quint16 ACount) { OnRcvData(ABuf, ACount); });
    // Nothing queued can be answered once the port is gone: fail it now rather than resend
    // into a closed port until every order has timed out.
    connect(FComm, &TCommCtrl::Closed, this, [this] { FailQueuedOrders(); });
    GetCurrentDev();
}

TUartTrx::~TUartTrx() {
    // The endpoint is our child; stop it calling back into a half-destroyed transceiver.
    FComm->SetOnMyRcvData(nullptr);
}

void TUartTrx::DoSendStr(TDevice *, const QString &AsStr) {
    if (!FComm->SendStr(AsStr.toLatin1()))
        return;
    // A character beyond Latin-1 went out as "?": say which, so a wrong value on the module is
    // never a silent surprise.
    const QString replaced = UnsendableChars(AsStr, cSerialMaxChar);
    if (!replaced.isEmpty() && FComm->LogCtrl())
        FComm->LogCtrl()->AddWarn(
            QStringLiteral("Characters not sendable on the serial line were replaced by \"?\": %1")
                .arg(replaced));
    WaitWithMessages(FiSendWaitMs);
}

TDevice *TUartTrx::GetCurrentDev() {
    TDevices &devs = Devices();
    if (devs.Count() > 0)
        return devs.Items(0);
    TDevice *dev = devs.AddBlank();
    dev->DbChecked = true;
    return dev;
}

QString TUartTrx::GetDevsRowCaption() {
    return GetResText("resUartEffectDevsHint");
}

void TUartTrx::SetTrxParam(const TTrxParam &ApParam) {
    const auto *p = std::get_if<TrOpenCom>(&ApParam);
    if (!p)
        return;
    FComm->SetPortName(p->sComName);
    FComm->SetBaudRate(p->BaudRate);
    FComm->SetParity(p->Parity);
    FComm->SetByteSize(p->ByteSize);
    FComm->SetStopBits(p->StopBits);
    // XON/XOFF is not offered by the bar and configures the port like no flow control.
    FComm->SetCtsFlow(p->FcType == ftRtcCts);
    FComm->SetReadIntervalTimeout(p->iReadIntervalTimeout);
}

bool TUartTrx::GetIsActive() {
    return FComm->OpenStatus();
}

bool TUartTrx::SetIsActive(bool AbActive) {
    if (AbActive)
        FComm->Open();
    else
        FComm->Close();
    return FComm->OpenStatus() == AbActive;
}

TRichEditCtrl *TUartTrx::CreatLogCtrl(ILogView *ARichEdit) {
    TRichEditCtrl *ctrl = FComm->CreatLogCtrl(ARichEdit);
    if (gDebugMode)
        ctrl->DataHexAscType = haUnknow;
    return ctrl;
}

void TUartTrx::OnRcvData(const char *ABuf, quint16 ACount) {
    const QString text = BufToChars(ABuf, ACount);
    PerformParseOrder(GetCurrentDev(), text);
    if (text == QLatin1String("a"))
        TJobPool::Global().Signal(gSigUartA);
    if (text == QLatin1String("+ok"))
        TJobPool::Global().Signal(gSigUartOk);
}

TrOpenCom MakeOpenCom(const QString &AsPort, const QString &AsBaud, const QString &AsParity,
                      const QString &AsByteSize, const QString &AsStopBits, const QString &AsFc) {
    TrOpenCom r;
    r.sComName = AsPort;
    bool ok = false;
    const uint baud = AsBaud.trimmed().toUInt(&ok, 10);
    r.BaudRate = ok ? baud : 115200;
    const int parity = ParityByName(AsParity);
    r.Parity = parity < 0 ? ptNone : TParity(parity);
    const int byteSize = ByteSizeByName(AsByteSize);
    r.ByteSize = byteSize < 0 ? bs8 : TByteSize(byteSize);
    const int stopBits = StopBitsByName(AsStopBits);
    r.StopBits = stopBits < 0 ? sb1 : TStopBits(stopBits);
    r.iReadIntervalTimeout = 50;
    r.FcType = FcTypeByName(AsFc);
    return r;
}
