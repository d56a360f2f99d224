/*
 * Runs a firmware upgrade over many modules as one campaign. ReadFleetOptions turns the command
 * line into TrFleetOptions. RunFleetUpgrade then checks the firmware file, starts the upgrade
 * server and wires TCliFwUpWork (settings saving, version read-back) into TFwUpCampaign. With
 * --all, each module that answers the search joins an already open campaign; otherwise the named
 * modules are searched for and the campaign starts once all are found. The campaign's signals
 * drive the output: a result line per ended module, kept above TFleetBoard's live view on a
 * terminal, or one JSON document at the end.
 */
#include "CliFleetUpgrade.h"

#include "CliCommon.h"
#include "CliFwUpWork.h"
#include "CliLogView.h"
#include "CliSearch.h"
#include "CliUpgrade.h"
#include "uAddress.h"
#include "uDevFwUp.h"
#include "uDevice.h"
#include "uFwUpCampaign.h"
#include "uFwUpSvr.h"
#include "uIniOpt.h"
#include "uIniSearch.h"
#include "uOptionParse.h"
#include "uSearchTarget.h"
#include "uStopSignal.h"
#include "uTextUtil.h"
#include "uUdpTrx.h"

#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSet>
#include <QTimer>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

/// The options that only the campaign has.
const char *const cFleetOnly[] = {"all", "parallel", "canary", "max-failures", "save-dir", "json"};

/// The most modules a command line names, or --all takes: the device registry's limit.
constexpr int cMaxFleet = TDevices::MaxCount;

// Milliseconds as seconds with one decimal: 1234 ms gives "1.2".
QString Seconds(qint64 AiMs) {
    return QString::number(double(AiMs) / 1000.0, 'f', 1);
}

/// "V1.0->V1.1"; a side not known shows "?".
QString VersionChange(const TrFwUpModuleState &AM) {
    const auto shown = [](const QString &AsVer) {
        return AsVer.isEmpty() ? QStringLiteral("?") : AsVer;
    };
    return shown(AM.sVersionBefore) + QStringLiteral("->") + shown(AM.sVersionAfter);
}

/// ADDRESS MAC success|failure REASON SECONDS
QString ResultLine(const TrFwUpModuleState &AM) {
    // The fourth field is the version change on success and the campaign's reason on failure, so a
    // line always has five space-separated fields unless the reason itself holds spaces.
    const bool ok = AM.State == fsSuccess;
    return QStringList{AM.Target.sIp, AM.Target.sMac,
                       ok ? QStringLiteral("success") : QStringLiteral("failure"),
                       ok ? VersionChange(AM) : AM.sReason, Seconds(AM.iMs)}
        .join(QLatin1Char(' '));
}

// The same fields as ResultLine plus bytes sent and the settings file; seconds is not rounded, and
// the raw versions stay empty when unknown, where "reason" shows "?".
QJsonObject ModuleJson(const TrFwUpModuleState &AM) {
    return QJsonObject{
        {QStringLiteral("address"), AM.Target.sIp},
        {QStringLiteral("mac"), AM.Target.sMac},
        {QStringLiteral("result"),
         AM.State == fsSuccess ? QStringLiteral("success") : QStringLiteral("failure")},
        {QStringLiteral("reason"), AM.State == fsSuccess ? VersionChange(AM) : AM.sReason},
        {QStringLiteral("seconds"), double(AM.iMs) / 1000.0},
        {QStringLiteral("bytes"), AM.iSent},
        {QStringLiteral("version_before"), AM.sVersionBefore},
        {QStringLiteral("version_after"), AM.sVersionAfter},
        {QStringLiteral("settings_file"), AM.sSettingsFile},
    };
}

/// The live view on a terminal: the finished modules' lines scroll as usual; below them the
/// running modules (at most cShown) and a summary bar, redrawn in place a few times a second.
class TFleetBoard : public QObject {
public:
    // Running modules listed by name; any beyond this are folded into one "... and N more running"
    // row.
    static constexpr int cShown = 10;

    // The width comes from the terminal only when it reports more than 20 columns, else 80 is
    // kept; the redraw timer runs every 250 ms from construction on.
    explicit TFleetBoard(const TFwUpCampaign &ACampaign) : FCampaign(ACampaign) {
        winsize ws{};
        if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 20)
            FiColumns = ws.ws_col;
        connect(&FTimer, &QTimer::timeout, this, &TFleetBoard::Draw);
        FTimer.start(250);
    }
    // Leaves no live rows behind, so whatever is printed after the board starts on a clean row.
    ~TFleetBoard() override { Erase(); }

    // A work text replaces the step caption and byte progress in Running until ClearWork removes
    // it.
    void SetWork(int AiIndex, const QString &AsText) { FWork.insert(AiIndex, AsText); }
    void ClearWork(int AiIndex) { FWork.remove(AiIndex); }
    /// A finished module's line, above the live part.
    void Print(const QString &ALine) {
        // The live part is erased first so the finished line lands where the live rows were, and
        // is then redrawn below it.
        Erase();
        PrintTo(stdout, ALine);
        Draw();
    }
    void Erase() {
        // ESC[nF moves the cursor to the start of the line n rows up and ESC[J clears to the end
        // of the screen; this only matches what was drawn because every Row counts itself and no
        // row wraps.
        if (FiDrawn > 0)
            std::fprintf(stdout, "\x1b[%dF\x1b[J", FiDrawn);
        std::fflush(stdout);
        FiDrawn = 0;
    }

private:
    /// One terminal row, cut so no line wraps (the redraw counts rows).
    void Row(const QString &AsText) {
        QString t = PrintableText(AsText);
        // On 80 columns a text of 80 or more characters becomes 78 characters plus an ellipsis, 79
        // in all, so the cursor never reaches the last column.
        if (t.size() >= FiColumns)
            t = t.left(FiColumns - 2) + QStringLiteral("…");
        std::fputs(t.toLocal8Bit().constData(), stdout);
        std::fputc('\n', stdout);
        ++FiDrawn;
    }

    QString Running(int AiIndex) const {
        const TrFwUpModuleState &m = FCampaign.Module(AiIndex);
        // The work text wins; without one the step caption is used, but only once the module has a
        // step (iStep of 0 or more).
        QString what = FWork.value(AiIndex);
        if (what.isEmpty() && m.iStep >= 0)
            what = TDevFwUp::StepBaseCaption(m.iStep) +
                   (m.sStepText.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m.sStepText));
        // Byte progress only during step 2 and only without a work text; for example 256000 of
        // 1024000 bytes sent gives " 25% of 1024000 bytes".
        if (m.iTotal > 0 && m.iStep == 2 && FWork.value(AiIndex).isEmpty())
            what += QStringLiteral(" %1% of %2 bytes").arg(m.iSent * 100 / m.iTotal).arg(m.iTotal);
        return QStringLiteral("  %1 %2 %3").arg(m.Target.sIp, m.Target.sMac, what);
    }

    void Draw() {
        Erase();
        int running = 0, shown = 0;
        // Every running module is counted, but only the first cShown in campaign order get a row
        // of their own.
        for (int i = 0; i < FCampaign.Count(); ++i) {
            if (FCampaign.Module(i).State != fsRunning)
                continue;
            ++running;
            if (shown < cShown) {
                Row(Running(i));
                ++shown;
            }
        }
        if (running > shown)
            Row(QStringLiteral("  ... and %1 more running").arg(running - shown));
        const int n = FCampaign.Count();
        const int ok = FCampaign.CountOf(fsSuccess);
        // Ended means neither running nor waiting. With 40 modules, 5 running and 15 waiting, 20
        // have ended, so the 30-wide bar gets 20*30/40 = 15 '#' and 15 '-'.
        const int ended = n - running - FCampaign.CountOf(fsWaiting);
        constexpr int cBar = 30;
        // No modules yet (an open --all campaign before any answer) gives an empty bar instead of
        // a division by zero.
        const int filled = n > 0 ? ended * cBar / n : 0;
        Row(QStringLiteral("[%1%2] %3/%4 ended: %5 success, %6 failure; %7 running")
                .arg(QString(filled, QLatin1Char('#')), QString(cBar - filled, QLatin1Char('-')))
                .arg(ended)
                .arg(n)
                .arg(ok)
                .arg(ended - ok)
                .arg(running));
        std::fflush(stdout);
    }

    const TFwUpCampaign &FCampaign;
    QHash<int, QString> FWork;
    QTimer FTimer;
    int FiDrawn = 0;
    int FiColumns = 80;
};

// iTimeout is in seconds: it is the campaign's countdown and, times 1000, the read-back timeout;
// iWaitMs is how long the search waits for answers.
struct TrFleetOptions {
    TrUdpTrxParam Search;
    int iWaitMs = 2000;
    QStringList Bind;
    QString sLocal;
    int iTimeout = 30;
    int iParallel = cFleetDefaultParallel;
    int iCanary = 0;
    int iMaxFailures = 0;
    QString sSaveDir;
    bool bAll = false;
    bool bJson = false;
    bool bVerbose = false;
    bool bNoChkMac = false;
    QList<TrModuleRef> Refs;
    QStringList Names; ///< as the command line wrote them
    QString sFile;
};

/// Reads the command line into AOpt; a usage error's text in AsError.
bool ReadFleetOptions(const QCommandLineParser &AP, const QStringList &APos, TrFleetOptions &AOpt,
                      QString &AsError) {
    // --mac is refused for the campaign before anything else is read.
    AOpt.bAll = AP.isSet(QStringLiteral("all"));
    if (AP.isSet(QStringLiteral("mac"))) {
        AsError = QStringLiteral("--mac takes one MODULE, without --all and the options of "
                                 "several modules");
        return false;
    }
    if (APos.size() < 2) {
        AsError = QStringLiteral("upgrade needs MODULE... and FILE, or --all and FILE");
        return false;
    }
    // APositional starts with "upgrade" and ends with FILE, so the MODULEs are what lies between:
    // "upgrade a b fw.bin" gives Names {a, b}.
    AOpt.sFile = APos.last();
    AOpt.Names = APos.mid(1, APos.size() - 2);
    if (AOpt.bAll && !AOpt.Names.isEmpty()) {
        AsError = QStringLiteral("--all takes no MODULE");
        return false;
    }
    if (!AOpt.bAll && AOpt.Names.isEmpty()) {
        AsError = QStringLiteral("upgrade needs MODULE... and FILE, or --all and FILE");
        return false;
    }
    // The count limit is checked before any name is parsed.
    if (AOpt.Names.size() > cMaxFleet) {
        AsError = QStringLiteral("more than %1 modules").arg(cMaxFleet);
        return false;
    }
    QSet<QString> seen;
    for (const QString &name : std::as_const(AOpt.Names)) {
        TrModuleRef ref;
        if (const QString why = ParseModuleRef(name, ref); !why.isEmpty()) {
            AsError = why;
            return false;
        }
        // Duplicates are compared by ref.Text(), not by the argument as written; the error still
        // names the argument as written.
        if (seen.contains(ref.Text())) {
            AsError = QStringLiteral("%1 is named twice").arg(name);
            return false;
        }
        seen.insert(ref.Text());
        AOpt.Refs << ref;
    }
    // The search port defaults to the Cfg.ini search settings; the same port is both searched and
    // bound.
    int port = gIniSearch.SearchPort;
    if (!ReadIntOption(AP, "port", 1, 65535, port, AsError) ||
        !ReadIntOption(AP, "wait", 0, 3600000, AOpt.iWaitMs, AsError) ||
        !ReadIntOption(AP, "timeout", 1, 3600, AOpt.iTimeout, AsError) ||
        !ReadIntOption(AP, "parallel", 1, 1024, AOpt.iParallel, AsError) ||
        !ReadIntOption(AP, "canary", 0, cMaxFleet, AOpt.iCanary, AsError) ||
        !ReadIntOption(AP, "max-failures", 0, cMaxFleet, AOpt.iMaxFailures, AsError) ||
        !ReadBindOption(AP, AOpt.Bind, AsError))
        return false;
    AOpt.Search._iSearchPort = AOpt.Search._iBindPort = quint16(port);
    AOpt.Search._sSearchWord =
        AP.isSet(QStringLiteral("word")) ? AP.value(QStringLiteral("word")) : gIniSearch.SearchWord;
    if (AOpt.Search._sSearchWord.isEmpty()) {
        AsError = QStringLiteral("empty --word");
        return false;
    }
    // The search target: --target wins; with --all, or when any named module has no address, the
    // Cfg.ini target is used; otherwise only the named addresses, joined by commas, are asked.
    QStringList ips;
    for (const TrModuleRef &r : std::as_const(AOpt.Refs))
        ips << r.sIp;
    // Modules named by address are asked alone unless the operator chose a target.
    AOpt.Search._sSearchTarget = AP.isSet(QStringLiteral("target")) ? AP.value("target")
                                 : AOpt.bAll || ips.contains(QString())
                                     ? gIniSearch.SearchTarget
                                     : ips.join(QLatin1Char(','));
    QStringList addrs;
    // The target is checked whichever source it came from, Cfg.ini included.
    if (!ParseSearchTarget(AOpt.Search._sSearchTarget, addrs, AsError))
        return false;
    AOpt.sLocal = AP.value(QStringLiteral("local"));
    // --local is checked only when given; an empty sLocal leaves the local address to
    // FwUpTargetOf.
    if (AP.isSet(QStringLiteral("local")) && !IsIPv4Text(AOpt.sLocal)) {
        AsError = QStringLiteral("invalid --local %1").arg(AOpt.sLocal);
        return false;
    }
    AOpt.sSaveDir = AP.value(QStringLiteral("save-dir"));
    if (AP.isSet(QStringLiteral("save-dir"))) {
        const QFileInfo dir(AOpt.sSaveDir);
        // mkpath creates the folder when missing; it must then be a writable folder, so a file of
        // that name or a read-only folder is refused here, before any module is touched.
        if (AOpt.sSaveDir.isEmpty() || !QDir().mkpath(AOpt.sSaveDir) || !dir.isDir() ||
            !dir.isWritable()) {
            AsError = QStringLiteral("cannot write settings into --save-dir %1")
                          .arg(BoundedText(AOpt.sSaveDir));
            return false;
        }
    }
    AOpt.bJson = AP.isSet(QStringLiteral("json"));
    AOpt.bVerbose = AP.isSet(QStringLiteral("verbose"));
    AOpt.bNoChkMac = AP.isSet(QStringLiteral("no-mac-check"));
    return true;
}

} // namespace

// More than three positionals ("upgrade", at least two MODULEs, FILE) means several modules; one
// MODULE still becomes a campaign when a campaign-only option is set.
bool IsFleetUpgrade(const QCommandLineParser &AParser, const QStringList &APositional) {
    if (APositional.size() > 3)
        return true;
    for (const char *name : cFleetOnly)
        if (AParser.isSet(QLatin1String(name)))
            return true;
    return false;
}

QString FirmwareFileLine(const TrFwFileCheck &ACheck, const QString &AsFile) {
    return QStringLiteral("firmware %1: type flag %2, image of %3 bytes")
        .arg(BoundedText(AsFile), ACheck.sFlag)
        .arg(ACheck.iImageSize);
}

int RunFleetUpgrade(const QCommandLineParser &AParser, const QStringList &APositional) {
    TrFleetOptions opt;
    QString err;
    if (!ReadFleetOptions(AParser, APositional, opt, err))
        return UsageError(err, cUpgradeHelp);
    // Before any search or restart command: a file that cannot be sent stops everything.
    const TrFwFileCheck check = CheckFirmwareFile(opt.sFile);
    // A file that fails the check is a usage error, reported before any socket is opened.
    if (!check.bOk)
        return UsageError(check.sReason, cUpgradeHelp);
    PrintTo(stderr, FirmwareFileLine(check, opt.sFile));

    const std::unique_ptr<ILogView> view = MakeCliLogView(opt.bVerbose);
    TUdpTrx trx;
    // The AT queue settings come from Cfg.ini; the send interval is raised to at least 1 ms.
    trx.SetQueueParams(quint32(qMax(1, gIniOpt.ATUdpSendIntervalMs)), gIniOpt.ATMaxReSendNum);
    trx.CreatLogCtrl(view.get());
    trx.UdpSvr()->SetLocalAddresses(opt.Bind);
    TDevices *devs = trx.GetDevices();
    // The server and the campaign come first: with --all a module is restarted as soon as it
    // answers the search, so the search's wait for the last answers overlaps the first
    // upgrades.
    TFwUpSvr svr;
    svr.CreatLogCtrl(view.get());
    // A server that cannot start ends the run with the status StartUpgradeServer returns.
    if (const int status = StartUpgradeServer(svr, view.get()); status != cExitOk)
        return status;
    TrCliRunOptions runOpt;
    runOpt.iIntervalMs = qMax(1, gIniOpt.ATUdpSendIntervalMs);
    runOpt.iReSendNum = gIniOpt.ATMaxReSendNum;
    TCliFwUpWork work(&trx, runOpt, opt.Search, opt.Bind, view.get());
    // --timeout is in seconds, so 30 gives a 30000 ms read-back timeout with a new search every
    // 1000 ms.
    work.SetReadTiming(opt.iTimeout * 1000, 1000);
    TFwUpCampaign campaign(&svr);
    campaign.SetParallel(opt.iParallel);
    campaign.SetCanary(opt.iCanary);
    campaign.SetMaxFailures(opt.iMaxFailures);
    campaign.SetCountdown(opt.iTimeout);
    campaign.SetNoChkMac(opt.bNoChkMac);
    // Settings are saved only with --save-dir; otherwise the campaign gets no save step at all.
    if (!opt.sSaveDir.isEmpty()) {
        work.SetSaveDir(opt.sSaveDir);
        campaign.SetSaveSettings(
            [&work](int AiIndex, const TrFwUpTarget &ATarget, const TFwUpDoneFn &ADone) {
                work.SaveSettings(AiIndex, ATarget, ADone);
            });
    }
    // Every module's version is read back after its upgrade, with or without --save-dir.
    campaign.SetReadVersion(
        [&work](int AiIndex, const TrFwUpTarget &ATarget, const TFwUpDoneFn &ADone) {
            work.ReadVersion(AiIndex, ATarget, ADone);
        });
    // A module that answered from several ports is one module, at the port a lookup by its
    // address picks.
    const auto addFound = [&](TDevice *AFound) {
        TrModuleRef ref;
        ref.sIp = AFound->BindPeerIP();
        // The lookup uses the address alone, so answers from several ports collapse onto one
        // device; work only learns of the device when the campaign accepted it as a new target.
        TDevice *d = FindModule(devs, ref, opt.Search._iSearchPort);
        if (d && campaign.Add(FwUpTargetOf(*d, opt.sLocal)))
            work.AddDevice(d->BindPeerIP(), d);
    };

    std::unique_ptr<TFleetBoard> board;
    // The live view only on a terminal; piped output gets the plain result lines.
    if (::isatty(STDOUT_FILENO) == 1)
        board = std::make_unique<TFleetBoard>(campaign);
    // While a module's settings are saved or its version read back, that text replaces its step on
    // the board.
    QObject::connect(&campaign, &TFwUpCampaign::moduleWork, [&](int AiIndex, bool AbReading) {
        if (board)
            board->SetWork(AiIndex, AbReading ? QStringLiteral("reading the version back")
                                              : QStringLiteral("saving its settings"));
    });
    QObject::connect(&campaign, &TFwUpCampaign::moduleStep, [&](int AiIndex) {
        if (board)
            board->ClearWork(AiIndex);
    });
    QObject::connect(&campaign, &TFwUpCampaign::moduleEnded, [&](int AiIndex) {
        // In JSON mode no per-module line is printed; everything is in the document written at the
        // end.
        if (opt.bJson)
            return;
        const QString line = ResultLine(campaign.Module(AiIndex));
        if (board)
            board->Print(line);
        else
            PrintTo(stdout, line);
    });
    TStopSignal stop;
    QObject::connect(&stop, &TStopSignal::stopRequested, [&] {
        // Every transfer stops now; no module is restarted after this.
        work.Stop();
        campaign.Cancel();
    });
    // With --all the campaign is opened before the search so modules can join as they answer; a
    // refusal fails the run before any search is sent.
    if (opt.bAll && !campaign.StartOpen(opt.sFile))
        return Failure(campaign.Refusal());
    // With --all this never reports completion, so the search runs its whole wait; otherwise it
    // returns true once every named module is found.
    const auto allFound = [&](TDevice *AFound) {
        if (opt.bAll) {
            addFound(AFound);
            return false;
        }
        for (const TrModuleRef &r : std::as_const(opt.Refs))
            if (!FindModule(devs, r, opt.Search._iSearchPort))
                return false;
        return true;
    };
    if (!SearchBesideHolder(trx, opt.Search, opt.iWaitMs, allFound, opt.bVerbose, &stop)) {
        // A failed search cancels the campaign; the reason is the socket's bind problem when it
        // names one, else the port.
        campaign.Cancel();
        const QString why = trx.UdpSvr()->BindProblem();
        return Failure(
            why.isEmpty()
                ? QStringLiteral("cannot search on UDP port %1").arg(opt.Search._iSearchPort)
                : why);
    }
    if (opt.bAll) {
        // Any answer the search kept without calling back (a second search from another port).
        for (const TDevice *d : DistinctDevices(devs))
            addFound(const_cast<TDevice *>(d));
        // No module and no signal is a failure; after a signal, the cancel status is reported
        // below instead.
        if (campaign.Count() == 0 && !stop.Received()) {
            campaign.Cancel();
            return Failure(QStringLiteral("no module answered"));
        }
        // No more modules will be added, so the campaign can finish once its last module ends.
        campaign.EndOfModules();
    } else {
        // A signal during the named search exits before any module is restarted.
        if (stop.Received() != 0) {
            PrintTo(stderr, QStringLiteral("qavcfg-cli: cancelled by a signal"));
            return 128 + stop.Received();
        }
        QList<TrFwUpTarget> targets;
        // Refs and Names share their indexes, so NotFound can name the argument as the command
        // line wrote it.
        for (int i = 0; i < opt.Refs.size(); ++i) {
            TDevice *d = FindModule(devs, opt.Refs.at(i), opt.Search._iSearchPort);
            if (!d)
                return NotFound(devs, opt.Refs.at(i), opt.Names.at(i));
            const TrFwUpTarget t = FwUpTargetOf(*d, opt.sLocal);
            // An empty local address means no local interface shares the module's subnet; the run
            // stops before any module is upgraded.
            if (t.sLocal.isEmpty())
                return Failure(QStringLiteral("no local address on the subnet of %1; give --local")
                                   .arg(t.sIp));
            targets << t;
            work.AddDevice(d->BindPeerIP(), d);
        }
        if (!campaign.Start(opt.sFile, targets))
            return Failure(campaign.Refusal());
    }

    QEventLoop loop;
    QObject::connect(&campaign, &TFwUpCampaign::finished, &loop, [&loop] { loop.quit(); });
    // The loop runs only while the campaign runs, since a campaign that already ended would never
    // emit finished.
    if (campaign.IsRunning())
        loop.exec();
    work.Stop();
    // Resetting the board erases the live rows, so the JSON document and the cancel message start
    // on a clean row.
    board.reset();

    if (opt.bJson) {
        QJsonArray modules;
        for (int i = 0; i < campaign.Count(); ++i)
            modules.append(ModuleJson(campaign.Module(i)));
        const QJsonObject doc{
            {QStringLiteral("file"), opt.sFile},
            {QStringLiteral("flag"), check.sFlag},
            {QStringLiteral("image_bytes"), check.iImageSize},
            {QStringLiteral("succeeded"), campaign.CountOf(fsSuccess)},
            {QStringLiteral("failed"), campaign.Count() - campaign.CountOf(fsSuccess)},
            {QStringLiteral("modules"), modules},
        };
        PrintRawTo(stdout, QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Compact)));
    }
    if (stop.Received() != 0) {
        PrintTo(stderr, QStringLiteral("qavcfg-cli: cancelled by a signal"));
        // The shell convention for a signal: SIGINT (2) gives 130.
        return 128 + stop.Received();
    }
    // Success only when every module in the campaign succeeded; one failure makes the whole run
    // fail.
    return campaign.CountOf(fsSuccess) == campaign.Count() ? cExitOk : cExitFailed;
}
