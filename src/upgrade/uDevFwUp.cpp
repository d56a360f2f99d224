/*
 * Runs one module's firmware upgrade as an observer of the shared upgrade server. Start and
 * StartUp check the input, register and send the restart command. HandleBootpPkt answers the
 * module's BOOTP request, HandleReadFile grants its TFTP read of the file past the 4-byte flag,
 * and HandleTftpTransferComplete ends the upgrade. Every step change goes through SetStep, which
 * keeps the text and error mark and emits stepChanged; an error also disables the procedure and
 * emits ended(false). TimerGlb polls two stopwatches each unit and counts the BOOTP wait down in
 * step 0 and the TFTP wait in step 1.
 */
#include "uDevFwUp.h"

#include "uAddress.h"
#include "uHexText.h"
#include "uIniFwUp.h"
#include "uLanguageRes.h"
#include "uTextUtil.h"

#include "uTftp.h"

#include <QFile>
#include <QFileInfo>
#include <memory>

TDevFwUp::TDevFwUp(ISubject_FwUp *APIFwUpSvr, QObject *AParent)
    : QObject(AParent), FFwUpSvr(APIFwUpSvr) {
    // TimerGlb ticks from construction on; a tick does nothing while neither stopwatch runs.
    TimerGlb.setInterval(FiUnitMs);
    connect(&TimerGlb, &QTimer::timeout, this, &TDevFwUp::TimerGlbTimer);
    TimerGlb.start();
}

TDevFwUp::~TDevFwUp() {
    Close();
}

void TDevFwUp::Close() {
    if (FFwUpSvr)
        FFwUpSvr->UnregisterObserver(this);
}

void TDevFwUp::SetCountdown(int AiSeconds, int AiUnitMs) {
    FiWaitSeconds = AiSeconds;
    // A unit below 1 ms becomes 1, which also keeps the division in TimerGlbTimer from dividing by
    // zero.
    FiUnitMs = qMax(1, AiUnitMs);
    TimerGlb.start(FiUnitMs);
}

QString TDevFwUp::StepBaseCaption(int AiStep) {
    static const char *const names[cStepCount] = {"resFwUp1EnterState", "resFwUp2VerifyInfo",
                                                  "resFwUp3TransferFile"};
    // Indexed by step; a step outside 0..2 gets an empty caption.
    return AiStep >= 0 && AiStep < cStepCount ? GetResText(QLatin1String(names[AiStep]))
                                              : QString();
}

QString TDevFwUp::StepText(int AiStep) const {
    return AiStep >= 0 && AiStep < cStepCount ? FTexts[size_t(AiStep)] : QString();
}

bool TDevFwUp::StepError(int AiStep) const {
    return AiStep >= 0 && AiStep < cStepCount && FErrors[size_t(AiStep)];
}

QString TDevFwUp::StepCaption(int AiStep) const {
    return StepCaption(AiStep, StepText(AiStep));
}

QString TDevFwUp::StepCaption(int AiStep, const QString &AsText) {
    // With base caption B: text "12s,x" gives "B(12s,x)", and an empty text gives B alone.
    return StepBaseCaption(AiStep) +
           (AsText.isEmpty() ? QString() : QLatin1Char('(') + AsText + QLatin1Char(')'));
}

void TDevFwUp::SetStepCaption(int AiStep, const QString &AsText, bool AbError) {
    SetStep(AiStep, AsText, AbError, false);
}

// The one place a step's text and error mark change; AbCountdown only tells listeners that this is
// a countdown tick.
void TDevFwUp::SetStep(int AiStep, const QString &AsText, bool AbError, bool AbCountdown) {
    if (AiStep < 0 || AiStep >= cStepCount)
        return;
    FTexts[size_t(AiStep)] = AsText;
    FErrors[size_t(AiStep)] = AbError;
    emit stepChanged(AiStep, AsText, AbError, AbCountdown);
    if (AbError) {
        // ended(false) is emitted only when the procedure goes from enabled to disabled, so later
        // errors in the same run emit nothing more.
        const bool wasEnabled = FbEnable;
        SetbEnable(false);
        if (wasEnabled)
            emit ended(false);
    }
}

void TDevFwUp::SetbEnable(bool AbEnable) {
    FbEnable = AbEnable;
    if (!AbEnable) {
        // Both countdowns stop and the transfer flag drops, so IsOwnTransfer matches nothing and
        // later progress or completion reports are ignored.
        SwWaitBootp.Stop();
        SwWaitTftp.Stop();
        FbTransferring = false;
    }
    emit enableChanged(AbEnable);
}

void TDevFwUp::ParamInit(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                         const QString &AsSvrIp, int AiBindingIndex) {
    FsFileName = AsFileName;
    FsDevMac = AsMac;
    FsDevIp = AsDevIp;
    FsSvrIp = AsSvrIp;
    FiBindingIndex = AiBindingIndex;
    // StartUp writes FbNoChkMac back to the same stored setting.
    FbNoChkMac = gIniFwUp.FwUpChkMac;
}

bool TDevFwUp::Start(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                     const QString &AsSvrIp, int AiBindingIndex) {
    // Each step is reset with an empty text and no error mark, so stepChanged clears the display
    // before the new run.
    for (int i = 0; i < cStepCount; ++i)
        SetStepCaption(i, QString(), false);
    // Unregistering first removes this procedure's earlier registration before StartUp checks the
    // address and registers again.
    FFwUpSvr->UnregisterObserver(this);
    // The reason of a failed start (an occupied port, a refused bind) is in the server's log.
    if (!FFwUpSvr->GetbServerActive() && !FFwUpSvr->StartServer())
        return false;
    // A position handed over from elsewhere (the device list's search bindings) may count
    // other addresses than the server's: the server's own binding of the local address wins.
    if (const int own = FFwUpSvr->BindingIndexOf(AsSvrIp); own >= 0)
        AiBindingIndex = own;
    // Spaces are removed so that a MAC typed with spaces can pass IsMacText.
    if (StartUp(AsFileName, RemoveText(AsMac, QStringLiteral(" ")), AsDevIp, AsSvrIp,
                AiBindingIndex)) {
        SetbEnable(true);
        // Step 0 now counts down from FiWaitSeconds until the BOOTP request is answered.
        SwWaitBootp.Restart();
        return true;
    }
    SetbEnable(false);
    return false;
}

bool TDevFwUp::Refuse(const QString &AsDevIp, const QString &AsReason) {
    FsRefusal = AsReason;
    // The reason is kept for Refusal() and logged with the address bounded.
    FFwUpSvr->LogWarn(
        QStringLiteral("upgrade of %1 refused: %2").arg(BoundedText(AsDevIp), AsReason));
    return false;
}

bool TDevFwUp::StartUp(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                       const QString &AsSvrIp, int AiBindingIndex) {
    // Cleared so that a successful StartUp leaves Refusal() empty.
    FsRefusal.clear();
    // The first failing check decides the reason: text checks, then the file's existence, a busy
    // address, and last the read of the flag.
    if (!IsMacText(AsMac))
        return Refuse(AsDevIp, QStringLiteral("invalid MAC \"%1\"").arg(BoundedText(AsMac)));
    if (!IsIPv4Text(AsDevIp))
        return Refuse(AsDevIp,
                      QStringLiteral("invalid module address \"%1\"").arg(BoundedText(AsDevIp)));
    if (!IsIPv4Text(AsSvrIp))
        return Refuse(AsDevIp,
                      QStringLiteral("invalid local address \"%1\"").arg(BoundedText(AsSvrIp)));
    if (!QFileInfo(AsFileName).isFile())
        return Refuse(AsDevIp, QStringLiteral("no firmware file %1").arg(BoundedText(AsFileName)));
    if (FFwUpSvr->ObserverDevIpExists(AsDevIp))
        return Refuse(AsDevIp, QStringLiteral("%1 is being upgraded already").arg(AsDevIp));
    QFile f(AsFileName);
    if (!f.open(QIODevice::ReadOnly))
        return Refuse(
            AsDevIp,
            QStringLiteral("cannot read %1: %2").arg(BoundedText(AsFileName), f.errorString()));
    // The first 4 bytes are the flag that CheckBootpForModule compares with the request; the image
    // starts after them.
    const QByteArray flag = f.read(4);
    if (flag.size() < 4)
        return Refuse(
            AsDevIp,
            QStringLiteral("%1 is shorter than its 4-byte flag").arg(BoundedText(AsFileName)));
    FsFileFlag = BufToChars(flag.constData(), 4);
    f.close();
    FsFileName = AsFileName;
    FsDevMac = AsMac;
    FsDevIp = AsDevIp;
    FsSvrIp = AsSvrIp;
    FiBindingIndex = AiBindingIndex;
    // Registering before the restart command means a BOOTP request that follows quickly already
    // reaches HandleBootpPkt.
    FFwUpSvr->RegisterObserver(this);
    FFwUpSvr->TurnToUpMode(FsDevMac, FsDevIp, FiBindingIndex);
    // The values of this start are stored as the defaults of the next one.
    gIniFwUp.FwUpDevMac = AsMac;
    gIniFwUp.FwUpDevIp = AsDevIp;
    gIniFwUp.FwUpLoIp = AsSvrIp;
    gIniFwUp.FwUpPath = AsFileName;
    gIniFwUp.FwUpChkMac = FbNoChkMac;
    return true;
}

void TDevFwUp::HandleBootpPkt(const TBootpPacket &ABootpPkt, const TBinding &ABinding) {
    // A boot loader asks again only before it got an answer; during the transfer a request
    // would restart a countdown that the running transfer can no longer stop.
    if (FbTransferring)
        return;
    // The packet is judged by its peer, the expected MAC (checked unless FbNoChkMac) and the
    // file's flag.
    switch (CheckBootpForModule(ABootpPkt, ABinding.PeerIP, ABinding.PeerPort, FsDevMac,
                                !FbNoChkMac, FsFileFlag)) {
    case bvIgnore:
        return;
    case bvMacMismatch:
        // Not an error: step 1 shows the mismatch and the wait goes on for the expected module.
        SetStepCaption(1, GetResText(QStringLiteral("resMacNotMatch")), false);
        return;
    case bvFwMismatch:
        // With the error mark, SetStep disables the procedure and ends the upgrade.
        SetStepCaption(1, GetResText(QStringLiteral("resFwTagNotMatch")), true);
        return;
    case bvAccept:
        break;
    }
    // The BOOTP wait ends, the reply assigns FsDevIp with FsSvrIp as server, goes out on the
    // binding the request came in on, and step 1 starts its TFTP wait.
    SwWaitBootp.Stop();
    SetStepCaption(0, GetResText(QStringLiteral("resSuccess")), false);
    const QByteArray reply = BootpReply(ABootpPkt, FsDevIp, FsSvrIp);
    FFwUpSvr->RespondBootp(reply.constData(), int(reply.size()), ABinding.Index);
    SwWaitTftp.Restart();
}

void TDevFwUp::HandleReadFile(const TPeerInfo &PeerInfo, bool &GrantAccess, QIODevice *&AStream) {
    // Only requests from the module's address, and only if no other observer has granted it
    // already.
    if (PeerInfo.PeerIP != FsDevIp || GrantAccess)
        return;
    // The file is opened anew for each request: it may have changed or gone since the start.
    FRefusedPeer = PeerInfo;
    auto f = std::make_unique<QFile>(FsFileName);
    if (!f->exists()) {
        FReadRefusal = {teFileNotFound, QStringLiteral("File not found"),
                        QStringLiteral("the firmware file %1 no longer exists").arg(FsFileName)};
        return;
    }
    if (!f->open(QIODevice::ReadOnly)) {
        FReadRefusal = {teAccessViolation, QStringLiteral("Access violation"),
                        QStringLiteral("cannot read %1: %2").arg(FsFileName, f->errorString())};
        return;
    }
    // The seek skips the flag: a file of 1028 bytes sends an image of 1024.
    if (f->size() <= 4 || !f->seek(4)) {
        FReadRefusal = {teAccessViolation, QStringLiteral("Access violation"),
                        QStringLiteral("%1 holds no image after its 4-byte flag").arg(FsFileName)};
        return;
    }
    // The recorded port makes IsOwnTransfer match only this request; a newer request of the module
    // replaces it.
    FRefusedPeer = TPeerInfo();
    SwWaitBootp.Stop();
    SwWaitTftp.Stop();
    FbTransferring = true;
    FiTransferPort = PeerInfo.PeerPort;
    SetStepCaption(1, GetResText(QStringLiteral("resSuccess")), false);
    SetStepCaption(2, GetResText(QStringLiteral("resPlsWait")), false);
    // Ownership of the opened file passes to the caller through AStream.
    AStream = f.release();
    GrantAccess = true;
}

bool TDevFwUp::ReadRefusal(const TPeerInfo &PeerInfo, TrReadRefusal &ARefusal) const {
    // Both the address and the port must match the refused request.
    if (PeerInfo.PeerIP != FRefusedPeer.PeerIP || PeerInfo.PeerPort != FRefusedPeer.PeerPort)
        return false;
    ARefusal = FReadRefusal;
    return true;
}

bool TDevFwUp::IsOwnTransfer(const TPeerInfo &APeer) const {
    return FbTransferring && APeer.PeerIP == FsDevIp && APeer.PeerPort == FiTransferPort;
}

void TDevFwUp::HandleTftpProgress(const TPeerInfo &PeerInfo, qint64 ASent, qint64 ATotal) {
    if (IsOwnTransfer(PeerInfo))
        emit progress(ASent, ATotal);
}

void TDevFwUp::HandleTftpTransferComplete(bool Success, const TPeerInfo &PeerInfo) {
    // Only the end of the transfer this upgrade runs counts: an older request of the module
    // that was abandoned is not the upgrade's end.
    if (!IsOwnTransfer(PeerInfo))
        return;
    // Disabling first means a failure mark on step 2 does not emit ended(false) as well, so ended
    // is emitted once, with Success.
    SetbEnable(false);
    SetStepCaption(
        2, GetResText(Success ? QStringLiteral("resSuccess") : QStringLiteral("resFailure")),
        !Success);
    emit ended(Success);
}

void TDevFwUp::TimerGlbTimer() {
    // The BOOTP wait counts in step 0, the TFTP wait in step 1.
    const std::array<std::pair<TrStopwatch *, int>, 2> waits{{{&SwWaitBootp, 0}, {&SwWaitTftp, 1}}};
    for (const auto &[sw, step] : waits) {
        if (!sw->bRunning)
            continue;
        // Remaining units: with 30 s and 1000 ms, 12500 ms elapsed gives 30 - 12 = 18; r drops
        // below zero at 31000 ms.
        const qint64 r = FiWaitSeconds - sw->Clock.elapsed() / FiUnitMs;
        if (r < 0) {
            // Stopped before the caption so the timeout is reported once; its error mark ends the
            // upgrade.
            sw->Stop();
            SetStepCaption(step,
                           QStringLiteral("%1%2s,%3")
                               .arg(GetResText(QStringLiteral("resOutTime")))
                               .arg(FiWaitSeconds)
                               .arg(GetResText(QStringLiteral("resFailure"))),
                           true);
        } else {
            SetStep(
                step,
                QStringLiteral("%1s,%2").arg(r).arg(GetResText(QStringLiteral("resPlsWaitMoment"))),
                false, true);
        }
    }
}
