/*
 * Upgrades many modules from one server, one TDevFwUp each. Begin checks the file once and queues
 * the targets in FModules, which a run only appends to. StartMore runs from the single-shot
 * FPaceTimer that Kick arms and starts waiting modules in order as far as the pace, the parallel
 * limit, the canaries and the failure limit allow. StartModule saves settings through the caller's
 * callback when one is set, then RestartModule starts the procedure, whose ended signal leads to
 * TransferDone or EndModule. EndModule is the only place a module leaves fsWaiting or fsRunning,
 * and FinishWhenDone emits finished once nothing runs and nothing more can start.
 */
#include "uFwUpCampaign.h"

#include "uDevFwUp.h"
#include "uDevice.h"
#include "uFwUpSvr.h"
#include "uHexText.h"
#include "uTextUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSet>

namespace {
constexpr int cFlagSize = 4;
} // namespace

QString LocalAddressFor(const QString &AsIp) {
    const QHostAddress ip(AsIp);
    for (const QNetworkInterface &nif : QNetworkInterface::allInterfaces())
        for (const QNetworkAddressEntry &e : nif.addressEntries())
            if (e.ip().protocol() == QAbstractSocket::IPv4Protocol &&
                ip.isInSubnet(e.ip(), e.prefixLength()))
                return e.ip().toString();
    return QString();
}

TrFwUpTarget FwUpTargetOf(const TDevice &ADev, const QString &AsLocal) {
    // The MAC is upper-cased.
    TrFwUpTarget t{ADev.BindPeerIP(), ADev.DsMac.toUpper(), AsLocal, ADev.DsVer};
    if (t.sLocal.isEmpty())
        t.sLocal = ADev.BindIP().isEmpty() ? LocalAddressFor(t.sIp) : ADev.BindIP();
    return t;
}

// Only the 4-byte flag is read; the image size comes from the file size.
TrFwFileCheck CheckFirmwareFile(const QString &AsFileName, qint64 AiMaxImage) {
    TrFwFileCheck r;
    const QString name = BoundedText(AsFileName);
    const QFileInfo info(AsFileName);
    if (!info.isFile()) {
        r.sReason = QStringLiteral("no firmware file %1").arg(name);
        return r;
    }
    QFile f(AsFileName);
    if (!f.open(QIODevice::ReadOnly)) {
        r.sReason = QStringLiteral("cannot read %1: %2").arg(name, f.errorString());
        return r;
    }
    const qint64 size = f.size();
    // An empty file gets its own reason before the flag check.
    if (size == 0) {
        r.sReason = QStringLiteral("%1 is empty").arg(name);
        return r;
    }
    const QByteArray flag = f.read(cFlagSize);
    if (flag.size() < cFlagSize) {
        r.sReason = QStringLiteral("%1 is shorter than its 4-byte flag").arg(name);
        return r;
    }
    r.sFlag = PrintableText(BufToChars(flag.constData(), cFlagSize));
    // A 1028-byte file has a 1024-byte image. The limit is 33553920 bytes, so a file of 33553924
    // bytes passes and one byte more is too large.
    r.iImageSize = size - cFlagSize;
    if (r.iImageSize == 0)
        r.sReason = QStringLiteral("%1 holds no image after its 4-byte flag").arg(name);
    else if (r.iImageSize > AiMaxImage)
        r.sReason = QStringLiteral("%1 is too large: an image of %2 bytes, at most %3 can be sent")
                        .arg(name)
                        .arg(r.iImageSize)
                        .arg(AiMaxImage);
    // The file is accepted exactly when no reason was set.
    r.bOk = r.sReason.isEmpty();
    return r;
}

TFwUpCampaign::TFwUpCampaign(TFwUpSvr *ASvr, QObject *AParent) : QObject(AParent), FSvr(ASvr) {
    FPaceTimer.setSingleShot(true);
    connect(&FPaceTimer, &QTimer::timeout, this, &TFwUpCampaign::StartMore);
}

TFwUpCampaign::~TFwUpCampaign() {
    // Stopped first so that StartMore cannot run while the modules are being destroyed.
    FPaceTimer.stop();
    // Each procedure leaves the server on destruction, stopping what it still transfers.
    FModules.clear();
}

void TFwUpCampaign::SetCountdown(int AiSeconds, int AiUnitMs) {
    FiWaitSeconds = AiSeconds;
    FiUnitMs = AiUnitMs;
}

int TFwUpCampaign::CountOf(TeFwUpState AState) const {
    int n = 0;
    for (const TrModule &m : FModules)
        n += m.State.State == AState ? 1 : 0;
    return n;
}

bool TFwUpCampaign::Refuse(const QString &AsReason) {
    FsRefusal = AsReason;
    return false;
}

bool TFwUpCampaign::Start(const QString &AsFileName, const QList<TrFwUpTarget> &ATargets) {
    return Begin(AsFileName, ATargets, false);
}

bool TFwUpCampaign::StartOpen(const QString &AsFileName, const QList<TrFwUpTarget> &ATargets) {
    return Begin(AsFileName, ATargets, true);
}

bool TFwUpCampaign::Begin(const QString &AsFileName, const QList<TrFwUpTarget> &ATargets,
                          bool AbOpen) {
    if (FbRunning)
        return Refuse(QStringLiteral("an upgrade of many modules is running"));
    FsRefusal.clear();
    FFileCheck = CheckFirmwareFile(AsFileName);
    if (!FFileCheck.bOk)
        return Refuse(FFileCheck.sReason);
    if (ATargets.isEmpty() && !AbOpen)
        return Refuse(QStringLiteral("no module to upgrade"));
    // Duplicates are found across the whole list before anything changes.
    QSet<QString> ips;
    for (const TrFwUpTarget &t : ATargets) {
        if (ips.contains(t.sIp))
            return Refuse(QStringLiteral("%1 is named twice").arg(BoundedText(t.sIp)));
        ips.insert(t.sIp);
    }
    FModules.clear();
    FsFileName = AsFileName;
    FiNext = 0;
    FiRunning = 0;
    FiBusy = 0;
    // A new run number makes Guarded drop the late callbacks of earlier runs.
    ++FiRun;
    FbRunning = true;
    FbCancelled = false;
    // Opened for a moment because Add refuses a closed campaign; the initial targets go in, then
    // FbOpen takes AbOpen.
    FbOpen = true;
    // Invalid, so the first module starts without a pace wait.
    FLastRestart.invalidate();
    for (const TrFwUpTarget &t : ATargets)
        Add(t);
    FbOpen = AbOpen;
    // Started from the event loop: a module's procedure never registers with the server while
    // the server is handing a datagram to the others.
    FPaceTimer.start(0);
    return true;
}

bool TFwUpCampaign::Add(const TrFwUpTarget &ATarget) {
    if (!FbRunning || !FbOpen || FbCancelled)
        return false;
    // A module's address may appear only once in the campaign.
    for (const TrModule &m : FModules)
        if (m.State.Target.sIp == ATarget.sIp)
            return false;
    TrModule &m = FModules.emplace_back();
    m.State.Target = ATarget;
    m.State.sVersionBefore = ATarget.sVersion;
    Kick();
    return true;
}

void TFwUpCampaign::EndOfModules() {
    if (!FbOpen)
        return;
    // Once closed, the canary count is capped at the modules found, and FinishWhenDone may end the
    // campaign.
    FbOpen = false;
    // The canaries are the first modules found; with fewer than asked, all of them.
    Kick();
}

void TFwUpCampaign::StartMore() {
    // One module starts per pass, until a condition fails or the pace needs a wait.
    while (FbRunning && !FbCancelled && FiNext < Count() && FiBusy < FiParallel && MayStartNext()) {
        // With a 5 ms pace and 2 ms since the last start, the timer is armed for 3 ms and
        // StartMore returns without checking for the end.
        if (FLastRestart.isValid() && FLastRestart.elapsed() < FiPaceMs) {
            FPaceTimer.start(int(FiPaceMs - FLastRestart.elapsed()));
            return;
        }
        FLastRestart.start();
        StartModule(FiNext++);
    }
    FinishWhenDone();
}

bool TFwUpCampaign::MayStartNext() {
    // Reaching the limit ends every waiting module as not started and refuses the next one.
    if (FiMaxFailures > 0 && CountOf(fsFailure) >= FiMaxFailures) {
        SkipWaiting(QStringLiteral("not started: failure limit (%1) reached").arg(FiMaxFailures));
        return false;
    }
    // While modules are still being found, the canaries are the first FiCanary of them.
    const int canaries = FbOpen ? FiCanary : qMin(FiCanary, Count());
    if (FiNext < canaries || canaries == 0)
        return true;
    for (int i = 0; i < canaries; ++i) {
        const TeFwUpState st = FModules[size_t(i)].State.State;
        if (st == fsRunning || st == fsWaiting)
            return false; // the rest waits for every canary's end
        // A canary that ended any other way than success (failure, cancel, not started) stops all
        // waiting modules.
        if (st != fsSuccess) {
            SkipWaiting(QStringLiteral("not started: canary failed"));
            return false;
        }
    }
    return true;
}

void TFwUpCampaign::SkipWaiting(const QString &AsReason) {
    // Every module from FiNext on is still waiting, so each ends as not started, and FiNext moves
    // past them all.
    for (int i = FiNext; i < Count(); ++i)
        EndModule(i, fsNotStarted, AsReason);
    FiNext = Count();
}

TFwUpDoneFn TFwUpCampaign::Guarded(int AiIndex,
                                   std::function<void(const QString &, const QString &)> AThen) {
    // A callback is dropped when a later run began, FModules no longer holds the index, or the
    // module is no longer running, for example after Cancel during a save.
    return [this, AiIndex, run = FiRun, then = std::move(AThen)](const QString &AsValue,
                                                                 const QString &AsReason) {
        if (run != FiRun || AiIndex >= Count() ||
            FModules[size_t(AiIndex)].State.State != fsRunning)
            return;
        then(AsValue, AsReason);
    };
}

void TFwUpCampaign::StartModule(int AiIndex) {
    TrModule &m = FModules[size_t(AiIndex)];
    // FiRunning counts it until EndModule, FiBusy until ReleaseSlot; both rise together here.
    m.State.State = fsRunning;
    m.Clock.start();
    ++FiRunning;
    ++FiBusy;
    m.bBusy = true;
    emit moduleStarted(AiIndex);
    // Without a settings callback the restart command follows at once.
    if (!FSaveSettings) {
        RestartModule(AiIndex);
        return;
    }
    emit moduleWork(AiIndex, false);
    FSaveSettings(AiIndex, m.State.Target,
                  Guarded(AiIndex, [this, AiIndex](const QString &AsFile, const QString &AsWhy) {
                      if (!AsWhy.isEmpty()) {
                          // Not restarted: a module the new firmware resets could not be
                          // restored.
                          EndModule(AiIndex, fsFailure,
                                    QStringLiteral("settings not saved: %1").arg(AsWhy));
                          return;
                      }
                      FModules[size_t(AiIndex)].State.sSettingsFile = AsFile;
                      RestartModule(AiIndex);
                  }));
}

void TFwUpCampaign::RestartModule(int AiIndex) {
    TrModule &m = FModules[size_t(AiIndex)];
    // Each module gets its own procedure on the shared server.
    m.Up = std::make_unique<TDevFwUp>(FSvr);
    TDevFwUp *up = m.Up.get();
    up->SetCountdown(FiWaitSeconds, FiUnitMs);
    up->SetNoChkMac(FbNoChkMac);
    connect(up, &TDevFwUp::stepChanged, this,
            [this, AiIndex](int AiStep, const QString &AsText, bool AbError, bool AbCountdown) {
                // Looked up by index on each signal: a later Add may move FModules' elements.
                TrModule &mod = FModules[size_t(AiIndex)];
                mod.State.iStep = AiStep;
                mod.State.sStepText = AsText;
                // Step 0 without countdown: the BOOTP request was answered, or the wait is over;
                // step 2: the file is asked for. Step 1 changes with other modules' requests too.
                if (mod.Retry && ((AiStep == 0 && !AbCountdown) || AiStep == 2))
                    mod.Retry->stop();
                emit moduleStep(AiIndex, AiStep, AsText, AbError, AbCountdown);
            });
    connect(up, &TDevFwUp::progress, this, [this, AiIndex](qint64 AiSent, qint64 AiTotal) {
        TrFwUpModuleState &s = FModules[size_t(AiIndex)].State;
        s.iSent = AiSent;
        s.iTotal = AiTotal;
        emit moduleProgress(AiIndex, AiSent, AiTotal);
    });
    // up stays valid while m.Up owns the procedure, which is until the campaign is destroyed or
    // restarted.
    connect(up, &TDevFwUp::ended, this, [this, AiIndex, up](bool AbSuccess) {
        if (AbSuccess)
            TransferDone(AiIndex);
        else
            EndModule(AiIndex, fsFailure, ErrorReason(*up));
    });
    const TrFwUpTarget &t = m.State.Target;
    // A module without a local address fails before any restart command is sent.
    if (t.sLocal.isEmpty()) {
        EndModule(AiIndex, fsFailure,
                  QStringLiteral("no local address on the subnet of %1").arg(t.sIp));
        return;
    }
    // The binding follows the local address; Start itself also prefers the server's own binding of
    // it.
    if (!up->Start(FsFileName, t.sMac, t.sIp, t.sLocal, FSvr->BindingIndexOf(t.sLocal))) {
        const QString why = up->Refusal().isEmpty()
                                ? QStringLiteral("the upgrade server did not start")
                                : up->Refusal();
        EndModule(AiIndex, fsFailure, why);
        return;
    }
    // A retry count of 0 sends the restart command once.
    if (FiRetryCount == 0)
        return;
    m.iResent = 0;
    m.Retry = std::make_unique<QTimer>();
    connect(m.Retry.get(), &QTimer::timeout, this, [this, AiIndex] {
        TrModule &mod = FModules[size_t(AiIndex)];
        // With 5000 ms and 2 retries the command is sent again at 5 s and 10 s, and the tick at 15
        // s stops the timer.
        if (mod.State.State != fsRunning || !mod.Up || !mod.Up->GetbEnable() ||
            mod.iResent >= FiRetryCount) {
            mod.Retry->stop();
            return;
        }
        ++mod.iResent;
        // Sent through the server directly, so the procedure's steps and countdowns are not reset.
        FSvr->TurnToUpMode(mod.Up->DevMac(), mod.Up->GetDevIp(), mod.Up->BindingIndex());
    });
    m.Retry->start(FiRetryMs);
}

void TFwUpCampaign::Kick() {
    // An active timer, a pace wait included, will already run StartMore.
    if (FbRunning && !FbCancelled && !FPaceTimer.isActive())
        FPaceTimer.start(0);
}

void TFwUpCampaign::ReleaseSlot(int AiIndex) {
    TrModule &m = FModules[size_t(AiIndex)];
    // Releasing twice is a no-op, so TransferDone and EndModule may both call it.
    if (!m.bBusy)
        return;
    m.bBusy = false;
    --FiBusy;
}

void TFwUpCampaign::TransferDone(int AiIndex) {
    // Without a version callback the module succeeds at once, and EndModule frees its place.
    if (!FReadVersion) {
        EndModule(AiIndex, fsSuccess, QString());
        return;
    }
    // The module restarts into its new firmware: its wait takes no transfer's place.
    ReleaseSlot(AiIndex);
    // The freed place can start the next waiting module while the version is read.
    Kick();
    emit moduleWork(AiIndex, true);
    FReadVersion(AiIndex, FModules[size_t(AiIndex)].State.Target,
                 Guarded(AiIndex, [this, AiIndex](const QString &AsVer, const QString &AsWhy) {
                     if (!AsWhy.isEmpty()) {
                         EndModule(AiIndex, fsFailure,
                                   QStringLiteral("image sent, but %1").arg(AsWhy));
                         return;
                     }
                     FModules[size_t(AiIndex)].State.sVersionAfter = AsVer;
                     EndModule(AiIndex, fsSuccess, QString());
                 }));
}

QString TFwUpCampaign::ErrorReason(const TDevFwUp &AUp) {
    // The first step carrying the error mark, in order 0 to 2, gives the reason.
    for (int i = 0; i < TDevFwUp::cStepCount; ++i)
        if (AUp.StepError(i))
            return AUp.StepCaption(i);
    return QString();
}

void TFwUpCampaign::EndModule(int AiIndex, TeFwUpState AState, const QString &AsReason) {
    TrModule &m = FModules[size_t(AiIndex)];
    // Ending is once only: a late ended signal, a callback or Cancel after the end changes
    // nothing.
    if (m.State.State != fsRunning && m.State.State != fsWaiting)
        return;
    if (m.State.State == fsRunning) {
        --FiRunning;
        ReleaseSlot(AiIndex);
        // Only a started module gets a duration; a waiting one keeps 0.
        m.State.iMs = m.Clock.elapsed();
    }
    m.State.State = AState;
    m.State.sReason = AsReason;
    if (m.Retry)
        m.Retry->stop();
    // The ended procedure stays registered (disabled) until the campaign ends, so the server
    // keeps running for the others instead of stopping between two modules.
    if (m.Up)
        m.Up->SetbEnable(false);
    emit moduleEnded(AiIndex, AState);
    // The next look starts a waiting module in the freed place and lets StartMore check for the
    // campaign's end.
    Kick();
}

void TFwUpCampaign::Cancel() {
    if (!FbRunning || FbCancelled)
        return;
    // Set before the modules end so the Kick in each EndModule starts nothing.
    FbCancelled = true;
    FPaceTimer.stop();
    const QString why = QStringLiteral("cancelled");
    for (int i = 0; i < Count(); ++i) {
        TrModule &m = FModules[size_t(i)];
        // Leaving the server stops the module's transfer: it gets no more of the file.
        if (m.Up && m.State.State == fsRunning)
            m.Up->Close();
        // Waiting modules end as cancelled too; modules already ended are left as they are.
        EndModule(i, fsCancelled, why);
    }
    // Every module has ended by now, so the campaign finishes at once.
    FinishWhenDone();
}

void TFwUpCampaign::FinishWhenDone() {
    // Finishes only when nothing runs (a version read-back still counts as running) and either
    // Cancel came or the campaign is closed with every module started or skipped.
    if (!FbRunning || FiRunning > 0 || (!FbCancelled && (FbOpen || FiNext < Count())))
        return;
    FbRunning = false;
    // The procedures leave the server only now, so it is not stopped between two modules.
    for (TrModule &m : FModules)
        if (m.Up)
            m.Up->Close();
    emit finished();
}
