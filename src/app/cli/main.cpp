// qavcfg-cli: the command-line program on the same core as the window, for scripts and headless
// use. Network mode here; "--serial DEVICE" hands the whole command line to the serial side.

#include "CliCommon.h"
#include "CliLogView.h"
#include "CliOrders.h"
#include "CliSerial.h"
#include "CliUpgrade.h"
#include "uIniOpt.h"
#include "uIniSearch.h"
#include "uPublic.h"
#include "uSearchTarget.h"
#include "uSettings.h"
#include "uUdpTrx.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

/// A module named on the command line: by IPv4 address or by MAC (separators allowed).
struct TrModuleRef {
    QString sIp;
    QString sMac;
    bool Matches(const TDevice *ADev) const {
        if (!sIp.isEmpty())
            return ADev->DsIp == sIp;
        return ADev->DsMac.compare(sMac, Qt::CaseInsensitive) == 0;
    }
};

bool ParseModuleRef(const QString &AsArg, TrModuleRef &ARef) {
    if (IsIPv4Text(AsArg)) {
        ARef.sIp = AsArg;
        return true;
    }
    QString mac = AsArg;
    mac.remove(QLatin1Char(':'));
    mac.remove(QLatin1Char('-'));
    mac.remove(QLatin1Char('.'));
    if (!IsMacText(mac))
        return false;
    ARef.sMac = mac;
    return true;
}

struct TrNetOptions : TrCliRunOptions {
    quint16 iPort = 48899;
    QString sWord;
    QString sTarget;
    bool bTargetGiven = false;
    int iWaitMs = 2000;
    QStringList LocalAddrs;
};

/// The transceiver with the program's log, queue and search settings.
class TCliNetwork {
public:
    explicit TCliNetwork(const TrNetOptions &AOpt) : FOpt(AOpt) {
        FView = MakeCliLogView(AOpt.bVerbose);
        FTrx.SetQueueParams(quint32(AOpt.iIntervalMs), AOpt.iReSendNum);
        FTrx.CreatLogCtrl(FView.get());
        FTrx.UdpSvr()->SetLocalAddresses(AOpt.LocalAddrs);
    }

    /// Searches AsTarget and waits up to the wait time, or until AStop accepts a new device.
    /// False (reported) when the endpoint could not be bound.
    bool Search(const QString &AsTarget, const std::function<bool(TDevice *)> &AStop) {
        TrUdpTrxParam param;
        param._sSearchWord = FOpt.sWord;
        param._iSearchPort = FOpt.iPort;
        param._iBindPort = FOpt.iPort;
        param._sSearchTarget = AsTarget;
        FTrx.SetTrxParam(param);
        QEventLoop loop;
        FTrx.RegisterOnNewDev([&](TDevice *ADev) {
            if (AStop && AStop(ADev))
                loop.quit();
        });
        FTrx.Search();
        if (!FTrx.GetIsActive()) {
            FTrx.RegisterOnNewDev(TNewDevEvent());
            if (FTrx.UdpSvr()->BindingCount() == 0)
                Failure(QStringLiteral("no local IPv4 address to search from"));
            else
                Failure(QStringLiteral("cannot use UDP port %1").arg(FOpt.iPort));
            if (auto *mem = dynamic_cast<TMemoryLogView *>(FView.get()))
                for (const QString &line : mem->Texts())
                    PrintTo(stderr, line);
            return false;
        }
        QTimer::singleShot(FOpt.iWaitMs, &loop, &QEventLoop::quit);
        bool found = false;
        for (int i = 0; AStop && i < FTrx.GetDevices()->Count(); ++i)
            found = found || AStop(FTrx.GetDevices()->Items(i));
        if (!found)
            loop.exec();
        FTrx.RegisterOnNewDev(TNewDevEvent());
        return true;
    }

    TUdpTrx &Trx() { return FTrx; }

private:
    TrNetOptions FOpt;
    std::unique_ptr<ILogView> FView;
    TUdpTrx FTrx;
};

int RunSearch(const TrNetOptions &AOpt) {
    TCliNetwork net(AOpt);
    if (!net.Search(AOpt.sTarget, nullptr))
        return cExitFailed;
    TDevices *devs = net.Trx().GetDevices();
    if (AOpt.bJson) {
        QJsonArray arr;
        for (int i = 0; i < devs->Count(); ++i) {
            const TDevice *d = devs->Items(i);
            arr.append(QJsonObject{{QStringLiteral("ip"), d->DsIp},
                                   {QStringLiteral("mac"), d->DsMac},
                                   {QStringLiteral("name"), d->DsName},
                                   {QStringLiteral("version"), d->DsVer}});
        }
        PrintTo(stdout, QString::fromUtf8(QJsonDocument(arr).toJson(QJsonDocument::Compact)));
    } else {
        for (int i = 0; i < devs->Count(); ++i) {
            const TDevice *d = devs->Items(i);
            PrintTo(stdout, QStringList{d->DsIp, d->DsMac, d->DsName, d->DsVer}.join(' '));
        }
    }
    if (devs->Count() == 0)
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
    TDevice *dev = nullptr;
    TDevices *devs = net.Trx().GetDevices();
    for (int i = 0; !dev && i < devs->Count(); ++i)
        if (ARef.Matches(devs->Items(i)))
            dev = devs->Items(i);
    if (!dev)
        return Failure(
            QStringLiteral("module %1 not found").arg(ARef.sIp.isEmpty() ? ARef.sMac : ARef.sIp));
    return RunCliCommand(&net.Trx(), dev, AsCommand, AReqs, AOpt);
}

int RunNetworkCli(const QStringList &AArgs) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Finds modules and reads or writes their parameters.\n\n"
        "  search                     list the modules that answer: IP MAC NAME VERSION\n"
        "  get MODULE CMD [CMD...]    read commands: CMD=values\n"
        "  set MODULE CMD=VALUES...   write commands: CMD OK\n"
        "  dump MODULE                read every command of the command database\n\n"
        "MODULE is a module's IP address or MAC. With --serial DEVICE the module on that serial "
        "port is used instead (see --serial --help)."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("command"), QStringLiteral("search, get, set or dump"));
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
         "address; 127.0.0.1 for a loopback target).",
         "LIST"},
        {"verbose", "Print the traffic log on standard error."},
    });
    int exitStatus = cExitOk;
    if (!ParseCliArgs(p, AArgs, cNetworkHelp, exitStatus))
        return exitStatus;

    ShowProgressNotes(p.isSet(QStringLiteral("verbose")));
    SetHomeDir(p.value(QStringLiteral("home")));
    LoadAllSettings();

    TrNetOptions opt;
    opt.sWord = gIniSearch.SearchWord;
    opt.iPort = quint16(gIniSearch.SearchPort);
    opt.sTarget = gIniSearch.SearchTarget;
    opt.iIntervalMs = gIniOpt.ATUdpSendIntervalMs;
    opt.iReSendNum = gIniOpt.ATMaxReSendNum;
    QString err;
    int port = opt.iPort;
    if (!ReadIntOption(p, "port", 1, 65535, port, err))
        return UsageError(err, cNetworkHelp);
    opt.iPort = quint16(port);
    if (p.isSet("word")) {
        opt.sWord = p.value("word");
        if (opt.sWord.isEmpty())
            return UsageError(QStringLiteral("empty --word"), cNetworkHelp);
    }
    if (p.isSet("target")) {
        opt.sTarget = p.value("target");
        opt.bTargetGiven = true;
    }
    QStringList addrs;
    if (!ParseSearchTarget(opt.sTarget, addrs, err))
        return UsageError(err, cNetworkHelp);
    if (!ReadIntOption(p, "wait", 0, 3600000, opt.iWaitMs, err) || !ReadQueueOptions(p, opt, err))
        return UsageError(err, cNetworkHelp);
    for (const QString &a : p.value("bind").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!IsIPv4Text(a.trimmed()))
            return UsageError(QStringLiteral("invalid --bind address %1").arg(a), cNetworkHelp);
        opt.LocalAddrs << a.trimmed();
    }
    opt.bJson = p.isSet("json");
    opt.bVerbose = p.isSet("verbose");

    const QStringList pos = p.positionalArguments();
    if (pos.isEmpty())
        return UsageError(QStringLiteral("missing command"), cNetworkHelp);
    const QString cmd = pos.first();
    if (cmd == QLatin1String("search")) {
        if (pos.size() > 1)
            return UsageError(QStringLiteral("search takes no arguments"), cNetworkHelp);
        return RunSearch(opt);
    }
    if (cmd != QLatin1String("get") && cmd != QLatin1String("set") && cmd != QLatin1String("dump"))
        return UsageError(QStringLiteral("unknown command %1").arg(cmd), cNetworkHelp);
    if (pos.size() < 2)
        return UsageError(QStringLiteral("%1 needs a MODULE").arg(cmd), cNetworkHelp);
    TrModuleRef ref;
    if (!ParseModuleRef(pos.at(1), ref))
        return UsageError(QStringLiteral("%1 is neither an IPv4 address nor a MAC").arg(pos.at(1)),
                          cNetworkHelp);
    QList<TrCliRequest> reqs;
    if (cmd == QLatin1String("dump")) {
        if (pos.size() > 2)
            return UsageError(QStringLiteral("dump takes only a MODULE"), cNetworkHelp);
    } else {
        if (pos.size() < 3)
            return UsageError(QStringLiteral("%1 needs at least one command").arg(cmd),
                              cNetworkHelp);
        if (!ParseCliRequests(pos.mid(2), cmd == QLatin1String("set"), reqs, err))
            return UsageError(err, cNetworkHelp);
    }
    return RunModuleCommand(cmd, opt, ref, reqs);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qavcfg-cli"));
    const QStringList args = QCoreApplication::arguments();
    for (const QString &a : args.mid(1))
        if (a == QLatin1String("--serial") || a.startsWith(QLatin1String("--serial=")))
            return RunSerialCli(args);
    if (IsUpgradeCommand(args))
        return RunUpgradeCli(args);
    return RunNetworkCli(args);
}
