#pragma once
// The transceiver of serial mode: one module on the other end of the cable, reached through a
// serial port endpoint. Every received block is that module's reply; blocks that are exactly
// "a" or "+ok" also raise the job-pool signals of the configuration-mode handshake.

#include "uCommCtrl.h"
#include "uTRX.h"
#include "uWireText.h"

/// Job-pool signal: the module answered "a".
extern const QString gSigUartA;
/// Job-pool signal: the module answered "+ok".
extern const QString gSigUartOk;

class TUartTrx : public TTrx {
    Q_OBJECT
public:
    /// Pause after each accepted send, in milliseconds, during which events keep running.
    static constexpr int DefSendWaitMs = 200;

    explicit TUartTrx(QObject *AOwner = nullptr);
    ~TUartTrx() override;

    TCommCtrl *Comm() const { return FComm; }

    /// Puts one text on the line as Latin-1 bytes (the device is ignored: there is one), then
    /// waits SendWaitMs with the event loop running when the port accepted it. Characters
    /// beyond Latin-1 go out as "?", and a warning line names them.
    void DoSendStr(TDevice *ADev, const QString &AsStr) override;

    char32_t MaxWireChar() const override { return cSerialMaxChar; }

    /// The single device, added (and selected) when the registry is empty.
    TDevice *GetCurrentDev() override;
    void SetCurrentDev(TDevice *) override {}
    QString GetDevsRowCaption() override;
    /// Applies a TrOpenCom; other records are ignored.
    void SetTrxParam(const TTrxParam &ApParam) override;
    bool GetIsActive() override;
    bool SetIsActive(bool AbActive) override;
    void Search() override {}
    TRichEditCtrl *CreatLogCtrl(ILogView *ARichEdit) override;
    /// No search replies and no CAN reports arrive over the serial line.
    void RegisterOnNewDev(TNewDevEvent) override {}
    void RegisterOnCanStatus(TRcvCanStatusEvent) override {}

    int SendWaitMs() const { return FiSendWaitMs; }
    void SetSendWaitMs(int AMs) { FiSendWaitMs = AMs; }

protected:
    TRichEditCtrl *TrafficLog() const override { return FComm->LogCtrl(); }
    bool CanSend() const override { return FComm->OpenStatus(); }

private:
    void OnRcvData(const char *ABuf, quint16 ACount);

    TCommCtrl *FComm;
    int FiSendWaitMs = DefSendWaitMs;
};

/// Serial parameters from the texts of the serial-parameter bar. A baud text that is not a
/// decimal number gives 115200; an unknown parity, data-bit or stop-bit name gives the default
/// (None, _8, _1); the read interval is 50 (Open recomputes it from the baud rate).
TrOpenCom MakeOpenCom(const QString &AsPort, const QString &AsBaud, const QString &AsParity,
                      const QString &AsByteSize, const QString &AsStopBits, const QString &AsFc);
