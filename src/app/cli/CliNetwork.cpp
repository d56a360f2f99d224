/*
 * Turns the network mode's command line into one run and returns its exit status. RunNetworkCli
 * starts the options from Cfg.ini's search word, port, target and queue settings, lets the
 * command-line options override them, and sends search to RunSearch, batch to RunBatchCommand and
 * get, set, dump and export to RunModuleCommand. Each runner builds its own TCliNetwork, a UDP
 * transceiver set up from those options, searches with it and looks the named modules up among the
 * devices found. Malformed options, module names and batch files are reported as usage errors
 * before any transceiver is built.
 */
#include "CliNetwork.h"

#include "CliBatch.h"
#include "CliCommon.h"
#include "CliExport.h"
#include "CliLogView.h"
#include "CliOrders.h"
#include "CliSearch.h"
#include "CliVerify.h"
#include "uAddress.h"
#include "uIniOpt.h"
#include "uIniSearch.h"
#include "uOptionParse.h"
#include "uSearchTarget.h"
#include "uUdpTrx.h"
#include "uWireText.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// Options of one network run. RunNetworkCli overwrites iPort, sWord and sTarget with Cfg.ini's
// values before reading the options; iWaitMs keeps 2000 unless --wait is given.
struct TrNetOptions : TrCliRunOptions {
    quint16 iPort = 48899;
    QString sWord;
    QString sTarget;
    // True only when --target was on the command line, so a runner can tell the operator's target
    // from the Cfg.ini one and keep it instead of searching the module's address.
    bool bTargetGiven = false;
    // The search wait; RunBatchCommand takes it as the reply wait of a batch row and searches with
    // 2000 ms instead.
    int iWaitMs = 2000;
    QStringList LocalAddrs;
    QString sExportFile;
    bool bVerify = false;
};

/// The transceiver with the program's log, queue and search settings.
class TCliNetwork {
public:
    // The view exists before CreatLogCtrl gets its pointer, and the queue and bind settings are
    // applied before any search uses the transceiver.
    explicit TCliNetwork(const TrNetOptions &AOpt) : FOpt(AOpt) {
        FView = MakeCliLogView(AOpt.bVerbose);
        FTrx.SetQueueParams(quint32(AOpt.iIntervalMs), AOpt.iReSendNum);
        FTrx.CreatLogCtrl(FView.get());
        FTrx.UdpSvr()->SetLocalAddresses(AOpt.LocalAddrs);
    }

    /// Searches AsTarget and waits up to the wait time, or until AStop accepts a new device.
    /// False (reported) when the endpoint could not be bound.
    bool Search(const QString &AsTarget, const std::function<bool(TDevice *)> &AStop) {
        // The search is sent to --port and the endpoint is bound to the same port; only the target
        // changes from call to call.
        TrUdpTrxParam param;
        param._sSearchWord = FOpt.sWord;
        param._iSearchPort = FOpt.iPort;
        param._iBindPort = FOpt.iPort;
        param._sSearchTarget = AsTarget;
        if (SearchBesideHolder(FTrx, param, FOpt.iWaitMs, AStop, FOpt.bVerbose))
            return true;
        // The cause comes first: the port's holder, no local address or the refused bind.
        const QString why = FTrx.UdpSvr()->BindProblem();
        // When nothing recorded a cause, a generic message names the port, e.g. "cannot use UDP
        // port 48899".
        Failure(why.isEmpty() ? QStringLiteral("cannot use UDP port %1").arg(FOpt.iPort) : why);
        return false;
    }

    TUdpTrx &Trx() { return FTrx; }

private:
    TrNetOptions FOpt;
    // Declared before FTrx, so it is destroyed after it: the transceiver was handed FView's raw
    // pointer, and members are destroyed in reverse order.
    std::unique_ptr<ILogView> FView;
    TUdpTrx FTrx;
};

// The stop callback is null, so the search always waits the whole --wait time to collect every
// answer.
int RunSearch(const TrNetOptions &AOpt) {
    TCliNetwork net(AOpt);
    if (!net.Search(AOpt.sTarget, nullptr))
        return cExitFailed;
    // The address listed is the one the module answered from, which is what get and set use;
    // a reply that claims another address is listed with that claim.
    const QList<const TDevice *> devs = DistinctDevices(net.Trx().GetDevices());
    if (AOpt.bJson) {
        QJsonArray arr;
        for (const TDevice *d : devs) {
            QJsonObject o{{QStringLiteral("ip"), d->BindPeerIP()},
                          {QStringLiteral("mac"), d->DsMac},
                          {QStringLiteral("name"), d->DsName},
                          {QStringLiteral("version"), d->DsVer}};
            const QString claimed = ClaimedIp(d);
            if (!claimed.isEmpty())
                o.insert(QStringLiteral("claimed_ip"), claimed);
            arr.append(o);
        }
        // Printed raw, so module texts keep their control characters in JSON; the plain listing
        // goes through PrintTo, which shows them escaped.
        PrintRawTo(stdout, QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Compact)));
    } else {
        for (const TDevice *d : devs) {
            QStringList fields{d->BindPeerIP(), d->DsMac, d->DsName, d->DsVer};
            const QString claimed = ClaimedIp(d);
            if (!claimed.isEmpty())
                fields << QStringLiteral("claims=") + claimed;
            PrintTo(stdout, fields.join(QLatin1Char(' ')));
        }
    }
    // The listing is printed before this check, so with --json an empty search still writes "[]"
    // before the failure.
    if (devs.isEmpty())
        return Failure(QStringLiteral("no module answered"));
    return cExitOk;
}

/// get / set / dump: find the module, build its orders from the command database, run the
/// requests.
int RunModuleCommand(const QString &AsCommand, const TrNetOptions &AOpt, const TrModuleRef &ARef,
                     QList<TrCliRequest> AReqs) {
    TCliNetwork net(AOpt);
    // A module named by its address is probed alone unless the operator chose a target.
    const QString target = AOpt.bTargetGiven || ARef.sIp.isEmpty() ? AOpt.sTarget : ARef.sIp;
    if (!net.Search(target, [&ARef](TDevice *d) { return ARef.Matches(d); }))
        return cExitFailed;
    TDevices *devs = net.Trx().GetDevices();
    TDevice *dev = FindModule(devs, ARef, AOpt.iPort);
    if (!dev)
        return NotFound(devs, ARef, ARef.Text());
    if (AsCommand == QLatin1String("export"))
        return RunCliExport(&net.Trx(), dev, AOpt, AOpt.sExportFile);
    const int status = RunCliCommand(&net.Trx(), dev, AsCommand, AReqs, AOpt);
    // Read-back comparison runs only for set with --verify. qMax keeps the larger of the two
    // statuses, so a set that succeeded but fails its verification still exits with the
    // verification's status.
    if (!AOpt.bVerify || AsCommand != QLatin1String("set"))
        return status;
    return qMax(status, VerifyCliSets(&net.Trx(), dev, AReqs, AOpt));
}

/// batch FILE MODULE...: the file is checked before any module is searched.
int RunBatchCommand(TrNetOptions AOpt, const QStringList &AArgs, bool AbWaitGiven) {
    // The batch file is loaded and checked, and every MODULE parsed, before the transceiver is
    // built, so a bad file or name costs no network traffic.
    if (AArgs.size() < 2)
        return UsageError(QStringLiteral("batch needs a FILE and a MODULE"), cNetworkHelp);
    QList<TrBatchStep> rows;
    QString err;
    if (!LoadCliBatch(AArgs.first(), cUdpMaxChar, rows, err))
        return UsageError(err, cNetworkHelp);
    QList<TrModuleRef> refs;
    QStringList ips;
    for (const QString &a : AArgs.mid(1)) {
        TrModuleRef ref;
        if (const QString why = ParseModuleRef(a, ref); !why.isEmpty())
            return UsageError(why, cNetworkHelp);
        refs << ref;
        // One entry per module, empty for a module named by MAC; that empty entry forces the
        // broadcast-style target below.
        ips << ref.sIp;
    }
    // Here --wait is the reply wait of a row; the search keeps its own default.
    const int replyWaitMs = AbWaitGiven ? AOpt.iWaitMs : 1000;
    AOpt.iWaitMs = 2000;
    TCliNetwork net(AOpt);
    const auto find = [&net, &AOpt](const TrModuleRef &ARef) {
        return FindModule(net.Trx().GetDevices(), ARef, AOpt.iPort);
    };
    const QString target =
        AOpt.bTargetGiven || ips.contains(QString()) ? AOpt.sTarget : ips.join(QLatin1Char(','));
    // The new device is ignored; each answer re-checks that every named module can now be found,
    // ending the search once the last one has answered.
    if (!net.Search(target, [&](TDevice *) {
            return std::all_of(refs.begin(), refs.end(), [&](const auto &r) { return find(r); });
        }))
        return cExitFailed;
    QList<TrCliBatchModule> modules;
    for (int i = 0; i < refs.size(); ++i) {
        TDevice *dev = find(refs.at(i));
        // The first module not found ends the batch before any row runs on any module. AArgs.at(i
        // + 1) is the module's own argument, since AArgs starts with FILE.
        if (!dev)
            return NotFound(net.Trx().GetDevices(), refs.at(i), AArgs.at(i + 1));
        modules.append({AArgs.at(i + 1), dev});
    }
    return RunCliBatch(&net.Trx(), modules, rows, replyWaitMs, AOpt.bVerify, cMaxDatagramChars);
}

} // namespace

int RunNetworkCli(const QStringList &AArgs) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Finds modules and reads or writes their parameters.\n\n"
        "  search                     list the modules that answer: IP MAC NAME VERSION\n"
        "  get MODULE CMD [CMD...]    read commands: CMD=values\n"
        "  set MODULE CMD=VALUES...   write commands: CMD OK\n"
        "  dump MODULE                read every command of the command database\n"
        "  export MODULE [-o FILE]    the AT set list of every command of the database\n"
        "  batch FILE MODULE...       run the chosen rows of a batch file on each module\n"
        "                             (--wait: reply wait per row, default 1000 ms)\n"
        "  upgrade MODULE FILE        upgrade the module's firmware (see upgrade --help)\n\n"
        "With --serial DEVICE, the module on that serial port (see --serial --help):\n"
        "  enter                      put the module into configuration mode\n"
        "  get, set, dump, batch      as above, without MODULE\n"
        "  exit                       return the module to transparent mode\n\n"
        "MODULE is a module's IP address (the address its answers come from) or MAC. search "
        "lists that address; an answer that names another one gets a fifth field claims=ADDR. "
        "Control characters in module texts are shown escaped (\\n, \\x1b); --json gives "
        "them exactly."));
    p.addHelpOption();
    p.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("search, get, set, dump, export, batch or upgrade; with --serial: "
                       "enter, get, set, dump, exit or batch"));
    p.addOptions({
        {"home", "Folder of Cfg.ini and data.db.", "DIR"},
        {"port", "UDP search port (default from Cfg.ini).", "P"},
        {"word", "Search keyword (default from Cfg.ini).", "W"},
        {"target",
         "Where the search goes: an address, A.B.C.D-E, A.B.C.D/N, a directed "
         "broadcast; comma-separated (default from Cfg.ini, empty: broadcast).",
         "T"},
        {"wait", "How long the search waits for answers, in ms (default 2000).", "MS"},
        {"json", "search and dump: print JSON."},
        {"interval", "Send interval in ms (default from Cfg.ini).", "MS"},
        {"resend", "Resends of an unanswered command (default from Cfg.ini).", "N"},
        {"bind",
         "Local IPv4 addresses to search from, comma-separated (default: every local "
         "address; 127.0.0.1 for a loopback target). When another process holds the "
         "search port, the search goes out from a port the system chooses (--verbose "
         "says so).",
         "LIST"},
        {"verbose", "Print the traffic log on standard error."},
        {{"o", "output"}, "export: write FILE (UTF-16LE) instead of standard output.", "FILE"},
        {"verify", "set and batch: read every set command back and compare."},
    });
    // ParseCliArgs returns false both for help and for parse errors, leaving the exit status to
    // return in exitStatus.
    int exitStatus = cExitOk;
    if (!ParseCliArgs(p, AArgs, cNetworkHelp, exitStatus))
        return exitStatus;

    ShowProgressNotes(p.isSet(QStringLiteral("verbose")));
    // The settings load before the defaults below are read from gIniSearch and gIniOpt; reading
    // them earlier would take unloaded values.
    if (const int status = LoadCliSettings(p, false); status != cExitOk)
        return status;

    TrNetOptions opt;
    opt.sWord = gIniSearch.SearchWord;
    opt.iPort = quint16(gIniSearch.SearchPort);
    opt.sTarget = gIniSearch.SearchTarget;
    opt.iIntervalMs = gIniOpt.ATUdpSendIntervalMs;
    opt.iReSendNum = gIniOpt.ATMaxReSendNum;
    QString err;
    // Read as int so the 1..65535 range is checked before narrowing to quint16.
    int port = opt.iPort;
    if (!ReadIntOption(p, "port", 1, 65535, port, err))
        return UsageError(err, cNetworkHelp);
    opt.iPort = quint16(port);
    // An explicit but empty --word is refused rather than searching with no keyword.
    if (p.isSet("word")) {
        opt.sWord = p.value("word");
        if (opt.sWord.isEmpty())
            return UsageError(QStringLiteral("empty --word"), cNetworkHelp);
    }
    if (p.isSet("target")) {
        opt.sTarget = p.value("target");
        opt.bTargetGiven = true;
    }
    // The address list is not kept: this rejects a malformed target, from Cfg.ini or --target, as
    // a usage error before anything is sent.
    QStringList addrs;
    if (!ParseSearchTarget(opt.sTarget, addrs, err))
        return UsageError(err, cNetworkHelp);
    // --wait may be 0 to 3600000 ms (one hour).
    if (!ReadIntOption(p, "wait", 0, 3600000, opt.iWaitMs, err) || !ReadQueueOptions(p, opt, err))
        return UsageError(err, cNetworkHelp);
    if (!ReadBindOption(p, opt.LocalAddrs, err))
        return UsageError(err, cNetworkHelp);
    opt.bJson = p.isSet("json");
    opt.bVerbose = p.isSet("verbose");

    const QStringList pos = p.positionalArguments();
    if (pos.isEmpty())
        return UsageError(QStringLiteral("missing command"), cNetworkHelp);
    const QString cmd = pos.first();
    // search ignores --output and --verify; they are read only after this branch.
    if (cmd == QLatin1String("search")) {
        if (pos.size() > 1)
            return UsageError(QStringLiteral("search takes no arguments"), cNetworkHelp);
        return RunSearch(opt);
    }
    // Read for every remaining command; only export uses --output, and only set and batch use
    // --verify.
    opt.sExportFile = p.value("output");
    opt.bVerify = p.isSet("verify");
    if (cmd == QLatin1String("batch"))
        return RunBatchCommand(opt, pos.mid(1), p.isSet("wait"));
    if (cmd != QLatin1String("get") && cmd != QLatin1String("set") &&
        cmd != QLatin1String("dump") && cmd != QLatin1String("export"))
        return UsageError(QStringLiteral("unknown command %1").arg(cmd), cNetworkHelp);
    if (pos.size() < 2)
        return UsageError(QStringLiteral("%1 needs a MODULE").arg(cmd), cNetworkHelp);
    TrModuleRef ref;
    if (const QString why = ParseModuleRef(pos.at(1), ref); !why.isEmpty())
        return UsageError(why, cNetworkHelp);
    QList<TrCliRequest> reqs;
    // dump and export take exactly one MODULE and no requests; get and set need at least one
    // request after it.
    if (cmd == QLatin1String("dump") || cmd == QLatin1String("export")) {
        if (pos.size() > 2)
            return UsageError(QStringLiteral("%1 takes only a MODULE").arg(cmd), cNetworkHelp);
    } else {
        if (pos.size() < 3)
            return UsageError(QStringLiteral("%1 needs at least one command").arg(cmd),
                              cNetworkHelp);
        // Each request is parsed and bounded by cUdpMaxChar before the network is touched; the
        // first malformed one stops the run.
        if (!ParseCliRequests(pos.mid(2), cmd == QLatin1String("set"), cUdpMaxChar, reqs, err))
            return UsageError(err, cNetworkHelp);
    }
    return RunModuleCommand(cmd, opt, ref, reqs);
}
