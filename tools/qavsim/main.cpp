// qavsim: plays one or many modules so that the tool can be tried and tested without hardware.

#include "uAddress.h"
#include "uIniSearch.h"
#include "uOptionParse.h"
#include "uPaths.h"
#include "uSimBoot.h"
#include "uSimModule.h"
#include "uSimSerial.h"
#include "uSimUdp.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QSet>
#include <cstdio>

namespace {

// Writes ALine and a newline to standard output and flushes at once, so a process reading the
// simulator through a pipe sees each line as soon as it is printed.
void PrintLine(const QString &ALine) {
    std::fputs(ALine.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Reports a command-line problem on standard error with the program's prefix and gives exit status
// 2, which main returns directly; failures after the options have been read return 1 instead.
int UsageError(const QString &AsWhat) {
    std::fprintf(stderr, "qavsim: %s\n", AsWhat.toLocal8Bit().constData());
    return 2;
}

/// The values of a repeatable option of comma-separated items, in order.
QStringList ListOption(const QCommandLineParser &AP, const QString &AsName) {
    // Each occurrence of the option is split at commas, empty items are dropped and the rest are
    // trimmed; for example "--addr a, b --addr ,c" gives a, b and c.
    QStringList items;
    for (const QString &v : AP.values(AsName))
        for (const QString &item : v.split(QLatin1Char(','), Qt::SkipEmptyParts))
            items << item.trimmed();
    return items;
}

/// The module addresses: given, read from interfaces, or 127.0.0.2 upwards. With interfaces,
/// AIfaces holds each module's interface (the list runs beside AList).
bool ModuleAddresses(const QCommandLineParser &AP, int ACount, bool AbCountGiven,
                     QStringList &AList, QStringList &AIfaces, QString &AsError) {
    // Only one source is used: --iface wins over --addr, which wins over the loopback default.
    if (AP.isSet(QStringLiteral("iface"))) {
        QStringList names = ListOption(AP, QStringLiteral("iface"));
        // A name given twice would otherwise add its addresses twice, so two modules would claim
        // the same address.
        names.removeDuplicates();
        for (const QString &name : names) {
            const QNetworkInterface nif = QNetworkInterface::interfaceFromName(name);
            if (!nif.isValid()) {
                AsError = QStringLiteral("no interface %1").arg(name);
                return false;
            }
            // Only IPv4 entries become modules, so an interface without one adds nothing; if no
            // named interface had one, the empty check below reports it.
            for (const QNetworkAddressEntry &e : nif.addressEntries())
                if (e.ip().protocol() == QAbstractSocket::IPv4Protocol) {
                    AList << e.ip().toString();
                    AIfaces << name;
                }
        }
    } else if (AP.isSet(QStringLiteral("addr"))) {
        AList = ListOption(AP, QStringLiteral("addr"));
    } else {
        const quint32 first = QHostAddress(QStringLiteral("127.0.0.2")).toIPv4Address();
        for (int i = 0; i < ACount; ++i)
            AList << QHostAddress(first + quint32(i)).toString();
        return true;
    }
    // Given addresses are checked as text; interface addresses pass the same check.
    for (const QString &a : AList)
        if (!IsIPv4Text(a)) {
            AsError = QStringLiteral("invalid address %1").arg(a);
            return false;
        }
    if (AList.isEmpty()) {
        AsError = QStringLiteral("no module address");
        return false;
    }
    // Without --count, every address found becomes a module. With it, the list is cut to the first
    // ACount, and asking for more modules than there are addresses is an error. AIfaces is cut the
    // same way so that it stays beside AList; with --addr it is empty and stays empty.
    if (AbCountGiven) {
        if (ACount > AList.size()) {
            AsError =
                QStringLiteral("%1 modules but only %2 addresses").arg(ACount).arg(AList.size());
            return false;
        }
        AList = AList.mid(0, ACount);
        AIfaces = AIfaces.mid(0, ACount);
    }
    return true;
}

} // namespace

// Reads and checks every option before any socket is opened, so a usage error exits with status 2
// and nothing bound. It then loads the command database and hands over to the serial simulator
// when --serial is set. Otherwise it builds one module per address, starts the UDP simulator and
// the boot loaders, prints one line per module and a ready line, and runs the event loop.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qavsim"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Plays serial-to-network modules: answers the device search and AT commands."));
    p.addHelpOption();
    p.addOption(QCommandLineOption(QStringLiteral("version"),
                                   QStringLiteral("Print the program's version and exit.")));
    // Options with a third element take a value; the others, such as "echo" and "any", are only
    // tested with isSet.
    p.addOptions({
        {"port", "UDP search port (default 48899).", "P"},
        {"word", "Search keyword the modules answer.", "W"},
        {"count", "Number of modules (default 1, or one per --addr address).", "N"},
        {"addr", "Module addresses, comma-separated (default 127.0.0.2 upwards).", "LIST"},
        {"iface",
         "One module per IPv4 address of this interface (in a network namespace); "
         "comma-separated or repeated for several; implies --any.",
         "NAME"},
        {"any", "Listen on the wildcard address too, so broadcasts are answered (only inside "
                "a network namespace of its own)."},
        {"db", "Command database with the parameter defaults (default: the shipped data.db).",
         "FILE"},
        {"echo", "Repeat each command line before the reply."},
        {"ignore-set", "Answer +OK to setting CMD but keep the old value (comma-separated).",
         "CMD"},
        {"drop", "Ignore the first K AT requests of each module.", "K"},
        {"delay", "Delay every reply by MS milliseconds.", "MS"},
        {"mute",
         "Module index (0-based, repeatable or comma list) that never answers AT "
         "commands.",
         "N"},
        {"mute-at", "No module answers AT commands (the search is still answered)."},
        {"can-status",
         "Send a CAN status frame every MS milliseconds to each module's last "
         "peer.",
         "MS"},
        {"claim-ip",
         "The address every module's search reply gives instead of its own (a module that "
         "lies about its address).",
         "IP"},
        {"mac-base",
         "The modules' MACs are this base + 1, + 2, ... (default: QAVSIM_MAC_BASE, else a "
         "random base, so two simulators differ).",
         "MAC"},
        {"verbose", "Print every datagram received and sent."},
        {"print-sets", "Print \"set ADDRESS CMD=VALUES\" whenever a module stores a value."},
    });
    // The serial and boot-loader options join the same parser, so one parse call rejects any
    // unknown option before anything runs.
    AddSimSerialOptions(p);
    AddSimBootOptions(p);
    if (!p.parse(QCoreApplication::arguments()))
        return UsageError(p.errorText());
    if (p.isSet(QStringLiteral("help"))) {
        PrintLine(p.helpText());
        return 0;
    }
    if (p.isSet(QStringLiteral("version"))) {
        PrintLine(QStringLiteral("qavsim " QAV_VERSION_TEXT));
        return 0;
    }
    // Positional arguments have no use, and only the first one is named in the error.
    if (!p.positionalArguments().isEmpty())
        return UsageError(
            QStringLiteral("unexpected argument %1").arg(p.positionalArguments().first()));

    QString err;
    // These defaults hold for any option that is not given.
    int port = DefaultSearchPort;
    int count = 1;
    TrSimBehaviour behaviour;
    TrSimUdpOptions opts;
    // Each ReadIntOption call bounds one option. The chain stops at the first failure, and the
    // message of the failing call is left in err.
    if (!ReadIntOption(p, "port", 1, 65535, port, err) ||
        !ReadIntOption(p, "count", 1, 4096, count, err) ||
        !ReadIntOption(p, "drop", 0, 1000000, behaviour.iDropFirst, err) ||
        !ReadIntOption(p, "delay", 0, 600000, opts.iDelayMs, err) ||
        !ReadIntOption(p, "can-status", 1, 3600000, opts.iCanStatusMs, err))
        return UsageError(err);
    behaviour.bEcho = p.isSet("echo");
    // The list is split without trimming, unlike ListOption, so each CMD must be written without
    // spaces around the commas.
    behaviour.IgnoreSet = p.value("ignore-set").split(QLatin1Char(','), Qt::SkipEmptyParts);
    behaviour.sClaimIp = p.value("claim-ip");
    // The address is checked only when the option is given; otherwise sClaimIp stays empty.
    if (p.isSet("claim-ip") && !IsIPv4Text(behaviour.sClaimIp))
        return UsageError(QStringLiteral("invalid --claim-ip %1").arg(behaviour.sClaimIp));
    opts.iPort = quint16(port);
    opts.sWord = (p.isSet("word") ? p.value("word") : DefaultSearchWord()).toLatin1();
    opts.bVerbose = p.isSet("verbose");
    // --iface implies --any, as its help text says.
    opts.bAnyAddress = p.isSet("any") || p.isSet("iface");
    QSet<int> muted;
    // Mute indices are 0-based module positions. An index beyond the modules played is accepted
    // and matches none of them.
    for (const QString &v : p.values("mute"))
        for (const QString &item : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            int n = 0;
            if (!ParseIntInRange(item.trimmed(), 0, 4095, n))
                return UsageError(QStringLiteral("invalid --mute %1").arg(item));
            muted.insert(n);
        }

    // A database that fails to load is a runtime error (status 1), not a usage error. It is
    // checked before the serial branch, so both modes need a readable database.
    const QString dbFile = p.isSet("db") ? p.value("db") : GetShippedDataDbFile();
    const TSimCommandSet commands = LoadSimCommands(dbFile, err);
    if (!err.isEmpty()) {
        std::fprintf(stderr, "qavsim: %s\n", err.toLocal8Bit().constData());
        return 1;
    }

    // Room for the most modules a run can play, however they are counted.
    if (!SimMacBase(p.value("mac-base"), 4096, behaviour.iMacBase, err))
        return UsageError(err);
    // The serial mode returns from RunSimSerial here and builds no UDP modules, addresses or boot
    // loaders.
    if (p.isSet(QStringLiteral("serial")))
        return RunSimSerial(p, commands, behaviour);

    QStringList addrs, ifaces;
    // p.isSet("count") tells ModuleAddresses whether count came from the user or is the default 1,
    // because with --addr or --iface the default must not cut the list.
    if (!ModuleAddresses(p, count, p.isSet("count"), addrs, ifaces, err))
        return UsageError(err);
    TSimUdp sim(opts, PrintLine);
    for (int i = 0; i < addrs.size(); ++i) {
        // Each module gets its own copy of the shared behaviour, so muting one module leaves the
        // others unmuted.
        TrSimBehaviour b = behaviour;
        b.bMuteAt = p.isSet("mute-at") || muted.contains(i);
        std::unique_ptr<TSimModule> m = MakeSimModule(i, addrs.at(i), commands, b);
        if (p.isSet("print-sets"))
            m->OnStored = [ip = addrs.at(i)](const QString &AsCmd, const QString &AsValues) {
                PrintLine(QStringLiteral("set %1 %2=%3").arg(ip, AsCmd, AsValues));
            };
        sim.AddModule(std::move(m));
    }
    // The boot loaders are held in this vector, which lives until main returns, so they stay alive
    // while app.exec runs.
    std::vector<std::unique_ptr<TSimBoot>> boots;
    // The boot loaders start only after the UDP simulator has started. With --boot they need one
    // interface per module in ifaces, and only --iface fills that list.
    if (!sim.Start(err) || !StartSimBoots(p, sim, ifaces, PrintLine, boots, err)) {
        std::fprintf(stderr, "qavsim: %s\n", err.toLocal8Bit().constData());
        return 1;
    }
    // Each line gives the index, address:port, MAC, name, version, and " mute" for a module muted
    // by --mute or --mute-at. The port printed is the search port, which is the same for every
    // module.
    for (int i = 0; i < sim.ModuleCount(); ++i) {
        const TSimModule &m = sim.Module(i);
        PrintLine(QStringLiteral("module %1 %2:%3 %4 %5 %6%7")
                      .arg(i)
                      .arg(m.Ip())
                      .arg(port)
                      .arg(m.Mac(), m.Name(), m.Version(),
                           muted.contains(i) || p.isSet("mute-at") ? QStringLiteral(" mute")
                                                                   : QString()));
    }
    // The ready line comes only after every module and boot loader has started, so a test script
    // can wait for it before sending.
    PrintLine(QStringLiteral("qavsim ready: %1 modules, %2 commands, search word %3")
                  .arg(sim.ModuleCount())
                  .arg(commands.size())
                  .arg(QString::fromLatin1(opts.sWord)));
    return app.exec();
}
