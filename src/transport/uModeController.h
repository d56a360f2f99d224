#pragma once
// The operating mode and its transceiver for the whole run. The controller creates the
// transceiver of a mode, retires and frees the one it replaces, hands it the search or serial
// parameters, runs the configuration-mode handshake in serial mode, and is the one subscriber
// of the transceiver's events, which it re-emits as Qt signals: any number of listeners
// connect once and keep receiving across mode switches, and nothing a retired transceiver
// raises reaches them.

#include "uDevice.h"
#include "uSendIntf.h"
#include <QList>
#include <QObject>
#include <QPointer>

class ILogView;
class TCfgModeHandshake;
class TRichEditCtrl;
class TTrx;

/// The operating modes: none before the first switch, network (UDP) and serial.
enum TTrxMode { tmNone, tmUdp, tmUart };

class TModeController : public QObject {
    Q_OBJECT
public:
    explicit TModeController(QObject *AParent = nullptr);
    /// Frees the current transceiver and every retired one.
    ~TModeController() override;

    /// The current transceiver; none before the first switch and after Release.
    ISend *Trx() const { return FISend; }
    TTrx *CurrentTrx() const { return FTrx; }
    TTrxMode Mode() const;
    bool IsUdpMode() const { return Mode() == tmUdp; }
    bool IsUartMode() const { return Mode() == tmUart; }

    /// Where new transceivers log their traffic.
    void SetLogView(ILogView *AView) { FLogView = AView; }
    /// Where the handshake writes its success and failure lines; may be none.
    void SetMainLog(TRichEditCtrl *ALog);

    /// Replaces the current transceiver (AboutToRelease, then it is deactivated and retired)
    /// by a new one of AMode: its send interval from the settings (also into gSendIntervalMs),
    /// the resend count, the log view, the stored parameters of the mode; in serial mode the
    /// single device's orders from the command database and the handshake. TrxChanged
    /// follows, also when a step throws (the new transceiver is in place then).
    void SwitchMode(TTrxMode AMode);
    /// Retires the current transceiver and frees it at once (shutdown); TrxChanged(nullptr).
    void Release();

    /// Stored for the next network transceiver and applied to the current one.
    void SetSearchParams(const TrUdpTrxParam &AParams);
    const TrUdpTrxParam &SearchParams() const { return FSearchParams; }
    /// Stored for the next serial transceiver and applied to the current one.
    void SetSerialParams(const TrOpenCom &AParams);
    /// The send interval of the current mode and the resend count from gIniOpt go to the
    /// current transceiver at once (the operator changed them).
    void ApplyQueueSettings();
    const TrOpenCom &SerialParams() const { return FSerialParams; }

    /// The handshake of serial mode; none in network mode.
    TCfgModeHandshake *CfgMode() const { return FCfgMode; }
    /// Whether a handshake is waiting for the module's answers.
    bool IsCfgModeRunning() const;
    /// Starts the handshake when in serial mode with the port open and none running; false
    /// when it did not start. A handshake is never started inside another one.
    bool StartCfgMode();

    /// Retired transceivers not freed yet.
    int RetiredCount() const;

signals:
    /// A search reply registered a new device (network mode).
    void NewDevice(TDevice *ADev);
    void QueryResult(TDevice *ADev, TQueryOrder *AOrder);
    void SaveResult(TDevice *ADev, TSaveOrder *AOrder);
    /// Any text a registered device sent, before it is matched to an order.
    void ReceivedText(TDevice *ADev, const QString &AsText);
    void CanStatus(TDevice *ADev, quint8 ACanCmd, quint32 ACanValue);
    /// The current transceiver is about to be retired: drop every reference to its devices and
    /// orders now. It and its devices stay alive until this returns (and longer).
    void AboutToRelease(ISend *AOld);
    /// A new transceiver is current (none after Release).
    void TrxChanged(ISend *ANew);
    /// A handshake ended (after its log line).
    void CfgModeFinished(bool AbSucceeded);

private:
    /// Deactivates and retires the current transceiver; it is freed later.
    void RetireCurrent();
    /// Makes ATrx current with its mode's send interval, the resend count and the log view.
    void Install(TTrx *ATrx);
    /// The controller's handlers on ATrx; each drops what ATrx raises once it is not current.
    void Subscribe(TTrx *ATrx);
    void ScheduleFreeRetired(int AiDelayMs);
    void FreeRetired();

    TTrx *FTrx = nullptr;
    ISend *FISend = nullptr;
    TCfgModeHandshake *FCfgMode = nullptr;
    QList<QPointer<TTrx>> FRetired;
    ILogView *FLogView = nullptr;
    TRichEditCtrl *FMainLog = nullptr;
    TrUdpTrxParam FSearchParams;
    TrOpenCom FSerialParams;
};
