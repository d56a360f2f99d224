#pragma once
// Many modules upgraded from one upgrade server: each module runs the procedure of one upgrade
// (TDevFwUp), the restart commands leave paced, at most a given number of modules are between
// their restart command and their end at once, and a module that fails never stops the others.
// The firmware file is checked once, before any module is restarted. A guarded rollout: a few
// canary modules first, the others only when all of those succeeded; no new module after a
// number of failures; each module's settings saved before its restart command and its firmware
// version read back after its upgrade, through callbacks of the caller (who owns the search
// and the command queue). Without widgets: the window and the command-line program show what
// the signals say.

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class TDevFwUp;
class TDevice;
class TFwUpSvr;

/// The largest image (the file after its 4-byte flag) the server sends: 65535 blocks of 512
/// bytes, what a boot loader that negotiates no option and never rolls its block number over
/// can take.
inline constexpr qint64 cMaxFwImageSize = 65535LL * 512;

/// Modules in their restart and transfer at once unless told otherwise: measured with a hundred
/// simulated modules that take 2 s to restart (the restart wait dominates, so many overlap well;
/// a lock-step transfer paces itself, so many at once do not flood the link).
inline constexpr int cFwUpDefaultParallel = 100;

/// What the check of a firmware file found.
struct TrFwFileCheck {
    bool bOk = false;
    QString sFlag;         ///< the 4-byte type flag for display, control bytes escaped
    qint64 iImageSize = 0; ///< bytes after the flag
    QString sReason;       ///< why the file cannot be sent; empty when it can
};

/// Checks AsFileName before any module is restarted: a readable file, not empty, a 4-byte flag
/// followed by an image of 1 to AiMaxImage bytes. Reads the flag only.
TrFwFileCheck CheckFirmwareFile(const QString &AsFileName, qint64 AiMaxImage = cMaxFwImageSize);

/// One module of a campaign: its address, MAC and the local address given to it as server.
struct TrFwUpTarget {
    QString sIp;
    QString sMac;
    QString sLocal;
    /// The firmware version the search that found it reported (a default initializer, so
    /// a target written as {ip, mac, local} stays valid).
    QString sVersion{};
};

/// The local address whose subnet holds AsIp, empty when none does.
QString LocalAddressFor(const QString &AsIp);
/// A module a search found, as a campaign's target: its address, MAC and version as it answered,
/// served through AsLocal, else the local address its answer came in on, else one on its subnet
/// (empty when none: the campaign then fails it with that reason).
TrFwUpTarget FwUpTargetOf(const TDevice &ADev, const QString &AsLocal = QString());

enum TeFwUpState {
    fsWaiting,    ///< not restarted yet
    fsRunning,    ///< restart command sent, not ended
    fsSuccess,    ///< the module acknowledged the whole image
    fsFailure,    ///< refused, timed out or the transfer failed (sReason says which)
    fsCancelled,  ///< stopped by Cancel, or never started because of it
    fsNotStarted, ///< never started: a canary failed or the failure limit was reached
};

/// What a campaign knows of one module.
struct TrFwUpModuleState {
    TrFwUpTarget Target;
    TeFwUpState State = fsWaiting;
    int iStep = -1; ///< the step that changed last (0..2), -1 before the start
    QString sStepText;
    qint64 iSent = 0; ///< bytes of the image acknowledged
    qint64 iTotal = 0;
    QString sReason; ///< why it failed, was cancelled or not started
    qint64 iMs = 0;  ///< from its start (the settings save, else the restart command) to its end
    QString sVersionBefore; ///< Target.sVersion
    QString sVersionAfter;  ///< read back after the upgrade; empty when not read
    QString sSettingsFile;  ///< where its settings were saved; empty when not saved
};

/// Work for one module beside its upgrade, done by the caller: AiIndex is the module's place,
/// ATarget the module. The callback calls ADone exactly once, at once or later from the event
/// loop: with the value (a settings file, a version) and an empty reason, or with the reason
/// why it failed. A call that comes after the module ended (cancelled) is ignored.
using TFwUpDoneFn = std::function<void(const QString &AsValue, const QString &AsReason)>;
using TFwUpWorkFn =
    std::function<void(int AiIndex, const TrFwUpTarget &ATarget, const TFwUpDoneFn &ADone)>;

class TFwUpCampaign : public QObject {
    Q_OBJECT
public:
    /// ASvr must outlive the campaign; the campaign starts it when needed.
    explicit TFwUpCampaign(TFwUpSvr *ASvr, QObject *AParent = nullptr);
    ~TFwUpCampaign() override;

    /// At most AiCount modules between their start (settings save, restart command) and the end
    /// of their transfer (at least 1); the version read-back after it holds no place.
    void SetParallel(int AiCount) { FiParallel = qMax(1, AiCount); }
    int Parallel() const { return FiParallel; }
    /// The least time between two restart commands.
    void SetPaceMs(int AiMs) { FiPaceMs = qMax(0, AiMs); }
    /// A module whose BOOTP request has not been answered AiMs after its restart command gets
    /// the command again, at most AiCount times: one lost datagram must not cost a module its
    /// upgrade. The command reaches only a module still running its firmware (a boot loader
    /// has given up its address), so it never restarts an upgraded one. AiCount 0: never.
    void SetRestartRetry(int AiMs, int AiCount) {
        FiRetryMs = qMax(1, AiMs);
        FiRetryCount = qMax(0, AiCount);
    }
    /// The waits of each module (see TDevFwUp::SetCountdown).
    void SetCountdown(int AiSeconds, int AiUnitMs = 1000);
    void SetNoChkMac(bool AbOn) { FbNoChkMac = AbOn; }
    /// The first AiCount modules (in target order) are upgraded first; the others start only
    /// when all of those succeeded, else they end as not started ("canary failed"). 0: none.
    void SetCanary(int AiCount) { FiCanary = qMax(0, AiCount); }
    int Canary() const { return FiCanary; }
    /// After AiCount failures no new module starts (the running ones finish); the waiting ones
    /// end as not started. 0: no limit.
    void SetMaxFailures(int AiCount) { FiMaxFailures = qMax(0, AiCount); }
    int MaxFailures() const { return FiMaxFailures; }
    /// Saves a module's settings before its restart command; the value is the file. A module
    /// whose settings cannot be saved is not restarted and fails with the reason. Unset: no save.
    void SetSaveSettings(TFwUpWorkFn AFn) { FSaveSettings = std::move(AFn); }
    /// Reads a module's firmware version after its transfer succeeded; the value is the
    /// version. A module whose version cannot be read back fails with the reason: an upgraded
    /// module that does not come back is not known to work. Unset: nothing is read.
    void SetReadVersion(TFwUpWorkFn AFn) { FReadVersion = std::move(AFn); }

    /// Checks the file, then starts upgrading ATargets with it. False, with Refusal() saying
    /// why, when the file fails its check, there is no module, a module is named twice or a
    /// campaign is running; then no module is restarted.
    bool Start(const QString &AsFileName, const QList<TrFwUpTarget> &ATargets);
    /// Starts with the modules still to be found (a search that is running): ATargets may be
    /// empty, Add() brings the others as they answer, and the campaign ends only after
    /// EndOfModules(). The modules found first start while the search still listens.
    bool StartOpen(const QString &AsFileName, const QList<TrFwUpTarget> &ATargets = {});
    /// Adds a module to a campaign started open; false (nothing added) when it is not open, the
    /// module's address is in it already or it was cancelled.
    bool Add(const TrFwUpTarget &ATarget);
    /// No module will be added any more: the campaign ends when its modules have.
    void EndOfModules();
    /// Stops every transfer still running (the modules get no more of the file) and starts no
    /// other module; the running and the waiting ones end as cancelled.
    void Cancel();

    bool IsRunning() const { return FbRunning; }
    QString Refusal() const { return FsRefusal; }
    /// The check of the file of the last Start.
    const TrFwFileCheck &FileCheck() const { return FFileCheck; }
    int Count() const { return int(FModules.size()); }
    const TrFwUpModuleState &Module(int AiIndex) const {
        return FModules.at(size_t(AiIndex)).State;
    }
    int CountOf(TeFwUpState AState) const;

signals:
    void moduleStarted(int AiIndex);
    /// A module's step text changed (countdown ticks included, as AbCountdown says).
    void moduleStep(int AiIndex, int AiStep, const QString &AsText, bool AbError, bool AbCountdown);
    void moduleProgress(int AiIndex, qint64 AiSent, qint64 AiTotal);
    /// A module's work beside the three steps began: its settings are being saved
    /// (AbReading false) or its version read back (AbReading true).
    void moduleWork(int AiIndex, bool AbReading);
    /// A module ended: success, failure or cancel; Module(AiIndex) holds the reason.
    void moduleEnded(int AiIndex, TeFwUpState AState);
    /// Every module ended.
    void finished();

private:
    struct TrModule {
        TrFwUpModuleState State;
        std::unique_ptr<TDevFwUp> Up;
        QElapsedTimer Clock;
        std::unique_ptr<QTimer> Retry; ///< resends the restart command until BOOTP is answered
        int iResent = 0;
        bool bBusy = false; ///< counts against the parallel limit
    };

    bool Refuse(const QString &AsReason);
    bool Begin(const QString &AsFileName, const QList<TrFwUpTarget> &ATargets, bool AbOpen);
    /// Starts the next waiting modules as far as the limit and the pace allow.
    void StartMore();
    void StartModule(int AiIndex);
    /// Sends AiIndex's restart command (its settings are saved, when asked).
    void RestartModule(int AiIndex);
    /// Looks at the waiting modules again from the event loop, unless a look is due already.
    void Kick();
    /// AiIndex no longer counts against the parallel limit.
    void ReleaseSlot(int AiIndex);
    /// AiIndex's transfer succeeded: reads its version back, when asked, then ends it.
    void TransferDone(int AiIndex);
    /// Whether the next waiting module may start: false while canaries run; when a canary
    /// failed or the failure limit is reached, the waiting modules end as not started.
    bool MayStartNext();
    void SkipWaiting(const QString &AsReason);
    /// The callback of a module's work: runs AThen for a module still running in the same
    /// campaign, ignores anything later.
    TFwUpDoneFn Guarded(int AiIndex, std::function<void(const QString &, const QString &)> AThen);
    void EndModule(int AiIndex, TeFwUpState AState, const QString &AsReason);
    /// The caption of the step that carries the error mark, empty when none does.
    static QString ErrorReason(const TDevFwUp &AUp);
    void FinishWhenDone();

    TFwUpSvr *FSvr;
    int FiParallel = cFwUpDefaultParallel;
    int FiPaceMs = 5;
    int FiWaitSeconds = 30;
    int FiUnitMs = 1000;
    bool FbNoChkMac = false;
    int FiCanary = 0;
    int FiMaxFailures = 0;
    int FiRetryMs = 5000;
    int FiRetryCount = 2;
    TFwUpWorkFn FSaveSettings;
    TFwUpWorkFn FReadVersion;
    quint64 FiRun = 0;      ///< counts the Starts, so a late callback of an earlier run is ignored
    bool FbRunning = false; ///< from Start to finished()
    bool FbCancelled = false; ///< Cancel came: no module starts any more
    bool FbOpen = false;      ///< modules may still be added
    QString FsFileName;
    QString FsRefusal;
    TrFwFileCheck FFileCheck;
    std::vector<TrModule> FModules;
    int FiNext = 0; ///< the first module not started
    int FiRunning = 0;
    int FiBusy = 0; ///< running modules not yet past their transfer
    QElapsedTimer FLastRestart;
    QTimer FPaceTimer;
};
