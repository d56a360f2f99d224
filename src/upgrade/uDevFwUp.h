#pragma once
// The upgrade procedure of one module, without widgets: restart command, wait for the module's
// BOOTP request, answer it, wait for its TFTP read request, serve the firmware file (without its
// 4-byte flag) and report the outcome in three steps with a text each. The upgrade window and
// the command-line program show what its signals say.

#include "uObservers.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <array>

class TDevFwUp : public QObject, public IObserver_FwUp {
    Q_OBJECT
public:
    static constexpr int cStepCount = 3;

    /// APIFwUpSvr is shared with other procedures and must outlive this one.
    explicit TDevFwUp(ISubject_FwUp *APIFwUpSvr, QObject *AParent = nullptr);
    ~TDevFwUp() override;

    // IObserver_FwUp
    void HandleBootpPkt(const TBootpPacket &ABootpPkt, const TBinding &ABinding) override;
    void HandleTftpTransferComplete(bool Success, const TPeerInfo &PeerInfo) override;
    /// Grants its module's request with the file from byte 4 on; a newer request of the module
    /// is granted too (the server lets it replace the older transfer), and from then on only
    /// that transfer's end and progress count.
    void HandleReadFile(const TPeerInfo &PeerInfo, bool &GrantAccess, QIODevice *&AStream) override;
    bool ReadRefusal(const TPeerInfo &PeerInfo, TrReadRefusal &ARefusal) const override;
    void HandleTftpProgress(const TPeerInfo &PeerInfo, qint64 ASent, qint64 ATotal) override;
    /// Fills the fields and takes the MAC check option from the stored settings.
    void ParamInit(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                   const QString &AsSvrIp, int AiBindingIndex) override;
    /// Checks the input, registers with the server and sends the restart command. False when
    /// the MAC, an address or the file is invalid, the file cannot be read or is shorter than
    /// 4 bytes, or another procedure is upgrading AsDevIp; Refusal() then says why, and the
    /// server's log has it.
    bool StartUp(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                 const QString &AsSvrIp, int AiBindingIndex) override;
    QString GetDevIp() const override { return FsDevIp; }
    bool GetbEnable() const override { return FbEnable; }
    void SetbEnable(bool AbEnable) override;

    /// What the start button does: clears the steps, re-registers, starts the server when
    /// needed and StartUp with the MAC's spaces removed. When AsSvrIp is one of the server's
    /// bindings, that binding is used instead of AiBindingIndex. False when nothing was
    /// started.
    bool Start(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
               const QString &AsSvrIp, int AiBindingIndex);
    /// Leaves the server (closing the window), which stops a running transfer of this upgrade:
    /// the module does not get the rest of the file. The server stops when no procedure is left.
    void Close();
    /// Why the last StartUp returned false; empty after a successful one.
    QString Refusal() const { return FsRefusal; }

    /// Step 0, 1 or 2 shows AsText (empty: none) and, with AbError, the error mark, which
    /// ends the upgrade.
    void SetStepCaption(int AiStep, const QString &AsText, bool AbError);
    QString StepText(int AiStep) const;
    bool StepError(int AiStep) const;
    /// The step's base caption followed by "(text)" when it has a text.
    QString StepCaption(int AiStep) const;
    /// Step AiStep's base caption followed by "(AsText)" when AsText is not empty.
    static QString StepCaption(int AiStep, const QString &AsText);
    static QString StepBaseCaption(int AiStep);

    /// "Do not verify MAC".
    bool NoChkMac() const { return FbNoChkMac; }
    void SetNoChkMac(bool AbOn) { FbNoChkMac = AbOn; }
    /// The two waits: AiSeconds counted down in units of AiUnitMs (1000 by default; tests
    /// shorten the unit).
    void SetCountdown(int AiSeconds, int AiUnitMs = 1000);

    QString FileName() const { return FsFileName; }
    QString DevMac() const { return FsDevMac; }
    QString SvrIp() const { return FsSvrIp; }
    int BindingIndex() const { return FiBindingIndex; }

signals:
    /// A step's text changed; AbCountdown for the ticks of a countdown.
    void stepChanged(int AiStep, const QString &AsText, bool AbError, bool AbCountdown);
    void enableChanged(bool AbEnable);
    /// Bytes of the image the module has acknowledged, of its size.
    void progress(qint64 AiSent, qint64 AiTotal);
    /// The upgrade is over: the transfer ended, or a step got the error mark.
    void ended(bool AbSuccess);

private:
    struct TrStopwatch {
        QElapsedTimer Clock;
        bool bRunning = false;
        void Restart() {
            Clock.start();
            bRunning = true;
        }
        void Stop() { bRunning = false; }
    };

    void TimerGlbTimer();
    void SetStep(int AiStep, const QString &AsText, bool AbError, bool AbCountdown);
    /// Refuses the start of AsDevIp's upgrade for AsReason (kept and logged); false.
    bool Refuse(const QString &AsDevIp, const QString &AsReason);
    /// Whether APeer is the transfer this upgrade granted last.
    bool IsOwnTransfer(const TPeerInfo &APeer) const;

    bool FbEnable = false;
    QString FsFileFlag;
    QString FsFileName;
    QString FsDevMac;
    QString FsDevIp;
    QString FsSvrIp;
    int FiBindingIndex = -1;
    ISubject_FwUp *FFwUpSvr;
    TrStopwatch SwWaitBootp;
    TrStopwatch SwWaitTftp;
    bool FbNoChkMac = false;
    bool FbTransferring = false;
    qint32 FiTransferPort = -1; ///< the peer port of the transfer granted last
    QString FsRefusal;
    TPeerInfo FRefusedPeer;
    TrReadRefusal FReadRefusal;
    int FiWaitSeconds = 30;
    int FiUnitMs = 1000;
    QTimer TimerGlb;
    std::array<QString, cStepCount> FTexts;
    std::array<bool, cStepCount> FErrors{};
};
