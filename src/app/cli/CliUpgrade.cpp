/*
 * Upgrades one module's firmware from the command line, and hands requests for several modules or
 * --all to RunFleetUpgrade. The module, the file and the options are all checked first. The module
 * is then located by a UDP search unless --mac and an IP were both given. A TFwUpSvr is started,
 * and a TDevFwUp runs in a local event loop until its ended signal, whose success sets the exit
 * status. Step texts go to standard output, each once. Byte progress goes to standard error, and
 * only on a terminal.
 */
#include "CliUpgrade.h"

#include "CliCommon.h"
#include "CliFleetUpgrade.h"
#include "CliLogView.h"
#include "CliSearch.h"
#include "uAddress.h"
#include "uDevFwUp.h"
#include "uFwUpCampaign.h"
#include "uFwUpSvr.h"
#include "uIniSearch.h"
#include "uOptionParse.h"
#include "uPaths.h"
#include "uSearchTarget.h"
#include "uSettings.h"
#include "uTextUtil.h"
#include "uUdpTrx.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QFileInfo>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QTimer>
#include <unistd.h>

namespace {

/// Firmware flag plus at least one byte of image.
constexpr qint64 cMinFileSize = 5;

// Shared by the parser and IsUpgradeCommand, so the options IsUpgradeCommand treats as taking
// values match what the parser accepts.
QList<QCommandLineOption> UpgradeOptions() {
    return {
        {"home", "Folder of Cfg.ini and data.db.", "DIR"},
        {"port", "UDP search port (default from Cfg.ini).", "P"},
        {"word", "Search keyword (default from Cfg.ini).", "W"},
        {"target", "Where the search goes (default: the module's address, or from Cfg.ini).", "T"},
        {"wait", "How long the search waits for the module, in ms (default 2000).", "MS"},
        {"mac",
         "The module's MAC (12 hex digits; spaces, colons or dashes allowed); with an IP "
         "as MODULE no search is made.",
         "MAC"},
        {"bind",
         "Local IPv4 addresses to search from, comma-separated (default: every local "
         "address; 127.0.0.1 for a loopback target).",
         "LIST"},
        {"local",
         "Local address given to the module as its server (default: the address the "
         "module answered on, or the local address on the module's subnet).",
         "IP"},
        {"no-mac-check", "Answer a BOOTP request whatever MAC it carries."},
        {"timeout",
         "Seconds of each of the two waits, and of the search for the module after its "
         "upgrade (default 30).",
         "S"},
        {"verbose", "Print the traffic log on standard error."},
        {"all", "Upgrade every module the search finds."},
        {"parallel",
         QStringLiteral("Modules between their start and the end of their transfer at once "
                        "(default %1).")
             .arg(cFleetDefaultParallel),
         "N"},
        {"canary", "Upgrade the first N modules first; the others only when all of them succeeded.",
         "N"},
        {"max-failures", "Start no further module after K failures.", "K"},
        {"save-dir",
         "Save each module's settings (the list export writes) in DIR before its restart "
         "command; a module whose settings cannot be saved is not restarted.",
         "DIR"},
        {"json", "Print one JSON document with every module at the end."},
    };
}

struct TrTarget {
    // sLocal is the local address given to the module as its server.
    QString sIp, sMac, sLocal;
};

/// Finds the module by a search as "get" does: its address, MAC and the local address it
/// answered on. False (reported) when the search could not run or nobody answered.
bool FindModule(const QCommandLineParser &AP, const QString &AsIp, const QString &AsMac,
                const QStringList &ABind, ILogView *AView, TrTarget &AFound) {
    TrUdpTrxParam param;
    param._sSearchWord = AP.isSet("word") ? AP.value("word") : gIniSearch.SearchWord;
    int port = gIniSearch.SearchPort, waitMs = 2000;
    QString err;
    if (!ReadIntOption(AP, "port", 1, 65535, port, err) ||
        !ReadIntOption(AP, "wait", 0, 3600000, waitMs, err)) {
        UsageError(err, cUpgradeHelp);
        return false;
    }
    // The first attempt binds the search port itself; SearchBesideHolder may fall back to a
    // system-chosen port.
    param._iSearchPort = param._iBindPort = quint16(port);
    // Precedence: --target first, then the Cfg.ini target when MODULE is a MAC, and otherwise the
    // module's own IP.
    param._sSearchTarget = AP.isSet("target") ? AP.value("target")
                           : AsIp.isEmpty()   ? gIniSearch.SearchTarget
                                              : AsIp;
    TUdpTrx trx;
    trx.CreatLogCtrl(AView);
    trx.UdpSvr()->SetLocalAddresses(ABind);
    // As for the other commands, a module is the one answering from the address, whatever
    // address its reply claims.
    const TrModuleRef ref{AsIp, AsMac};
    const TDevice *found = nullptr;
    const bool searched = SearchBesideHolder(
        trx, param, waitMs,
        [&](TDevice *ADev) {
            if (!found && ref.Matches(ADev))
                found = ADev;
            return found != nullptr;
        },
        AP.isSet(QStringLiteral("verbose")));
    if (!searched) {
        Failure(QStringLiteral("cannot search on UDP port %1").arg(port));
        return false;
    }
    if (!found) {
        Failure(QStringLiteral("module %1 not found").arg(ref.Text()));
        return false;
    }
    AFound.sIp = found->BindPeerIP();
    AFound.sMac = found->DsMac;
    // BindIP is the local address the reply arrived on, which becomes the default server address.
    AFound.sLocal = found->BindIP();
    return true;
}

/// "1. Enter upgrade state (success)": the step as the window shows it.
QString StepLine(int AiStep, const QString &AsText) {
    return QStringLiteral("%1 (%2)").arg(TDevFwUp::StepBaseCaption(AiStep), AsText);
}

} // namespace

int StartUpgradeServer(TFwUpSvr &ASvr, ILogView *AView) {
    // The server learns the local addresses when it starts; the bindings are found after that.
    if (ASvr.GetbServerActive() || ASvr.StartServer())
        return cExitOk;
    // A refused bind says all in one line (which port, and how to allow it); for other causes
    // the log tells.
    if (!ASvr.BindRefusal().isEmpty())
        return Failure(ASvr.BindRefusal());
    // Only a tail view holds buffered lines to replay; other views get nothing printed here.
    if (auto *tail = dynamic_cast<TTailLogView *>(AView))
        for (const QString &line : tail->Lines())
            PrintTo(stderr, line);
    return Failure(QStringLiteral("cannot start the upgrade server"));
}

bool IsUpgradeCommand(const QStringList &AArgs) {
    // Names of options that take a value; their next argument is a value, not the command.
    QStringList valued;
    for (const QCommandLineOption &o : UpgradeOptions())
        if (!o.valueName().isEmpty())
            valued << o.names();
    // Index 0 is the program name. The first positional argument decides. Example: "prog --port
    // 5000 upgrade" skips "5000" and finds "upgrade", while "--port=5000" skips nothing extra.
    for (int i = 1; i < AArgs.size(); ++i) {
        const QString &a = AArgs.at(i);
        // After "--" everything is positional, so only the next argument is checked.
        if (a == QLatin1String("--"))
            return AArgs.value(i + 1) == QLatin1String("upgrade");
        if (a.startsWith(QLatin1Char('-'))) {
            const QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
            if (!name.contains(QLatin1Char('=')) && valued.contains(name))
                ++i;
            continue;
        }
        return a == QLatin1String("upgrade");
    }
    return false;
}

int RunUpgradeCli(const QStringList &AArgs) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Upgrades modules' firmware: restart command, BOOTP and TFTP (ports 9, 67 and 69).\n\n"
        "  upgrade MODULE FILE\n"
        "  upgrade MODULE... FILE [--parallel N] [--canary N] [--max-failures K]\n"
        "          [--save-dir DIR] [--json]\n"
        "  upgrade --all FILE [same options]\n\n"
        "MODULE is a module's IP address or MAC, found by a search (--target; --all: every "
        "module that answers); with one MODULE, --mac MAC and an IP no search is made. FILE "
        "is the firmware: a 4-byte type flag, then the image; it is checked before any "
        "restart command, and a file problem is a usage error naming the reason.\n\n"
        "One MODULE without the options of several prints the steps as the upgrade window "
        "shows them. Otherwise each module gets one line when it ends:\n"
        "  ADDRESS MAC success|failure REASON SECONDS\n"
        "REASON of a success is the firmware version before and after, read back by a "
        "search (V1.0->V1.1); of a failure, why (it may hold spaces: SECONDS is the last "
        "field). On a terminal the running modules are shown live above those lines. Exit "
        "status: 0 when every module succeeded, 1 when any failed or was not started, 2 for "
        "usage errors; SIGINT or SIGTERM stops every transfer at once, restarts no further "
        "module and exits with 130 (SIGINT) or 143 (SIGTERM)."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("upgrade"), QStringLiteral("the command"));
    p.addOptions(UpgradeOptions());
    int exitStatus = cExitOk;
    if (!ParseCliArgs(p, AArgs, cUpgradeHelp, exitStatus))
        return exitStatus;
    if (!p.isSet(QStringLiteral("verbose")))
        QLoggingCategory::setFilterRules(QStringLiteral("qav.*.debug=false\nqav.*.info=false"));
    SetHomeDir(p.value(QStringLiteral("home")));
    LoadAllSettings();

    const QStringList pos = p.positionalArguments();
    // Checked before the argument count, since fleet requests have a different number of
    // positionals.
    if (IsFleetUpgrade(p, pos))
        return RunFleetUpgrade(p, pos);
    if (pos.size() != 3)
        return UsageError(QStringLiteral("upgrade needs MODULE and FILE"), cUpgradeHelp);
    TrTarget t;
    QString module = pos.at(1);
    if (IsIPv4Text(module)) {
        t.sIp = module;
    } else {
        // Dots are removed as well, so "AABB.CCDD.EEFF" is accepted.
        module = RemoveTexts(module, {":", "-", "."});
        if (!IsMacText(module))
            return UsageError(
                QStringLiteral("%1 is neither an IPv4 address nor a MAC").arg(pos.at(1)),
                cUpgradeHelp);
        t.sMac = module.toUpper();
    }
    const QFileInfo file(pos.at(2));
    // The cheap checks come first, each with its own specific reason. CheckFirmwareFile catches
    // what remains.
    if (!file.isFile())
        return UsageError(QStringLiteral("no firmware file %1").arg(pos.at(2)), cUpgradeHelp);
    if (file.size() < cMinFileSize)
        return UsageError(
            QStringLiteral("%1 is too short: a 4-byte flag and an image are needed").arg(pos.at(2)),
            cUpgradeHelp);
    // What the simple checks above leave: a file that cannot be read or is too large.
    const TrFwFileCheck check = CheckFirmwareFile(file.filePath());
    if (!check.bOk)
        return UsageError(check.sReason, cUpgradeHelp);
    if (p.isSet("mac")) {
        // Spaces between the byte pairs as in the window, colons or dashes as MODULE takes them.
        const QString mac = RemoveTexts(p.value("mac"), {" ", ":", "-"});
        if (!IsMacText(mac))
            return UsageError(QStringLiteral("invalid MAC %1").arg(p.value("mac")), cUpgradeHelp);
        // --mac only serves to skip the search for an IP, so a MODULE given as a MAC together with
        // --mac is refused.
        if (t.sIp.isEmpty())
            return UsageError(QStringLiteral("--mac needs MODULE to be an IP address"),
                              cUpgradeHelp);
        t.sMac = mac.toUpper();
    }
    if (p.isSet("local") && !IsIPv4Text(p.value("local")))
        return UsageError(QStringLiteral("invalid --local %1").arg(p.value("local")), cUpgradeHelp);
    QStringList bind;
    QString err;
    if (!ReadBindOption(p, bind, err))
        return UsageError(err, cUpgradeHelp);
    int timeout = 30;
    if (!ReadIntOption(p, "timeout", 1, 3600, timeout, err))
        return UsageError(err, cUpgradeHelp);
    QStringList targetAddrs;
    if (p.isSet("target") && !ParseSearchTarget(p.value("target"), targetAddrs, err))
        return UsageError(err, cUpgradeHelp);

    const std::unique_ptr<ILogView> view = MakeCliLogView(p.isSet("verbose"));
    // The search runs unless --mac and an IP were both given. It fills t, including sLocal.
    if (!(p.isSet("mac") && !t.sIp.isEmpty()) && !FindModule(p, t.sIp, t.sMac, bind, view.get(), t))
        return cExitFailed;
    // Precedence: --local, then the address the reply arrived on, then the local address on the
    // module's subnet (the case where no search ran).
    if (p.isSet("local"))
        t.sLocal = p.value("local");
    else if (t.sLocal.isEmpty())
        t.sLocal = LocalAddressFor(t.sIp);
    if (t.sLocal.isEmpty())
        return Failure(
            QStringLiteral("no local address on the subnet of %1; give --local").arg(t.sIp));

    TFwUpSvr svr;
    svr.CreatLogCtrl(view.get());
    TDevFwUp up(&svr);
    up.SetNoChkMac(p.isSet("no-mac-check"));
    up.SetCountdown(timeout);
    // One entry per step. A step's text is printed only when it changes, and countdown updates
    // never print.
    QString printed[TDevFwUp::cStepCount];
    QObject::connect(&up, &TDevFwUp::stepChanged,
                     [&printed](int AiStep, const QString &AsText, bool, bool AbCountdown) {
                         if (AbCountdown || AsText.isEmpty() || printed[AiStep] == AsText)
                             return;
                         printed[AiStep] = AsText;
                         PrintTo(stdout, StepLine(AiStep, AsText));
                     });
    // Progress is drawn only when standard error is a terminal, since the \r redraw would
    // otherwise litter a log.
    const bool tty = ::isatty(STDERR_FILENO) == 1;
    bool progressShown = false;
    QObject::connect(&up, &TDevFwUp::progress, [&](qint64 ASent, qint64 ATotal) {
        if (!tty)
            return;
        std::fprintf(stderr, "\r%s: %lld of %lld bytes (%d%%)",
                     qPrintable(TDevFwUp::StepBaseCaption(2)), static_cast<long long>(ASent),
                     static_cast<long long>(ATotal), ATotal > 0 ? int(ASent * 100 / ATotal) : 100);
        std::fflush(stderr);
        progressShown = true;
    });
    QEventLoop loop;
    QObject::connect(&up, &TDevFwUp::ended, &loop,
                     [&loop](bool AbSuccess) { loop.exit(AbSuccess ? cExitOk : cExitFailed); });
    // The server must be running before Start, because BindingIndexOf looks up t.sLocal among the
    // bindings made at start.
    if (const int status = StartUpgradeServer(svr, view.get()); status != cExitOk)
        return status;
    PrintTo(stderr, FirmwareFileLine(check, file.filePath()));
    if (!up.Start(file.filePath(), t.sMac, t.sIp, t.sLocal, svr.BindingIndexOf(t.sLocal)))
        return Failure(QStringLiteral("upgrade of %1 refused: %2").arg(t.sIp, up.Refusal()));
    const int status = loop.exec();
    // Ends the \r progress line so later output begins on a fresh line.
    if (progressShown)
        std::fputc('\n', stderr);
    up.Close();
    return status;
}
