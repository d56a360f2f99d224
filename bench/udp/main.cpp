// Network-mode figures on loopback against the module simulator:
//  1. a search answered by 200 modules: how many register and how long it takes;
//  2. reading every parameter of 50 modules at once, against the lower bound of one round trip
//     per command per module;
//  3. reading every parameter of 5 modules that answer later than the send interval (each
//     command goes out twice): no value may come from another command's answer.
// Usage: bench_udp [--modules N] [--read M] [--rounds R] [--slow-delay MS]

#include "UdpBench.h"
#include "uCmdSetOrders.h"

#include <QTemporaryDir>

using namespace udpbench;

// Returns 0 only when every round's search registered all modules, every read query was answered
// with no wrong value, and all five slow modules were found and fully answered; otherwise 1, which
// includes a simulator that does not start.
int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int modules = 200, readers = 50, rounds = 5, slowDelay = 60;
    const QStringList args = app.arguments();
    // Arguments are read as flag and value pairs; the bound i + 1 < size keeps a trailing flag
    // from reading past the end, and an unknown flag skips its following word.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--modules"))
            modules = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--read"))
            readers = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--slow-delay"))
            slowDelay = args[i + 1].toInt();
    }
    modules = std::clamp(modules, 1, 250);
    // The read phase takes the first readers devices, so it can never ask for more than were
    // simulated.
    readers = std::clamp(readers, 1, modules);
    rounds = std::max(rounds, 1);
    // A delay of at least 2 keeps the slow-phase interval positive: 2 gives 2 * 2 / 3 = 1 ms.
    slowDelay = std::clamp(slowDelay, 2, 10000);

    TLoopbackSetup setup;
    if (!setup.Start(modules))
        return 1;
    QProcess &sim = setup.Sim;
    const QString &target = setup.Target;
    const quint16 port = setup.Port;
    Out(QStringLiteral("simulator: %1 modules on 127.0.0.2..127.0.0.%2, port %3")
            .arg(modules)
            .arg(1 + modules)
            .arg(port));

    // 1. Search.
    std::vector<double> searchMs;
    // Starts at the full count and keeps the smallest count seen, so one short round lowers the
    // figure.
    int minFound = modules;
    for (int r = 0; r < rounds; ++r) {
        // A fresh view and transceiver each round, so devices registered in an earlier round are
        // not counted again.
        TMemoryLogView view;
        auto trx = NewTrx(port, target, &view);
        trx->UdpSvr()->F5Bindings(port); // binding is not part of the search figure
        QElapsedTimer t;
        t.start();
        trx->Search();
        // A round that never reaches the full count records about 5000 ms.
        const double ms = WaitUntil([&] { return trx->GetDevices()->Count() >= modules; }, 5000);
        // Late or duplicate answers would show up here.
        WaitUntil([] { return false; }, 300);
        minFound = std::min(minFound, trx->GetDevices()->Count());
        searchMs.push_back(ms);
    }
    // rounds is at least 1, so searchMs is never empty for max_element.
    Out(QStringLiteral("search: %1 of %2 modules registered in every round (min over %3 rounds); "
                       "all answers in %4 ms median, %5 ms worst")
            .arg(minFound)
            .arg(modules)
            .arg(rounds)
            .arg(Median(searchMs), 0, 'f', 1)
            .arg(*std::max_element(searchMs.begin(), searchMs.end()), 0, 'f', 1));

    // 2. Reading every parameter.
    const auto db = ShippedDb();
    TMemoryLogView view;
    const auto trx = SearchedTrx(port, target, &view, modules);
    int results = 0, failures = 0;
    // results is passed by reference into RoundTripMs, which waits for this handler to raise it.
    trx->RegisterOnRcvQuery([&](TDevice *, TQueryOrder *o) {
        ++results;
        failures += o->OrderStatus == osSuccess ? 0 : 1;
    });

    // One round trip: a single module, one command at a time.
    TDevice *one = trx->GetDevices()->Items(0);
    // Only this module's orders exist so far; commands is taken from their count.
    DefQueryOrders(*db, one->Orders());
    const int commands = one->Orders().Count();
    const int probes = 200;
    const double rttMs = RoundTripMs(*trx, one, one->Orders().Items(0), probes, results);

    // Both counters are reset so the probe phase's answers do not count toward the read.
    results = failures = 0;
    const QList<TDevice *> devs = DevicesWithOrders(*trx, *db, readers);
    const int queued = QueueAll(devs);
    view.Clear(); // count only this phase's transmissions
    QElapsedTimer t;
    t.start();
    trx->tmrSendTimer();
    // readMs is the time until every queue has emptied, capped at 120 s.
    const double readMs = WaitUntil([&] { return AllQueuesEmpty(devs); }, 120000);
    const TReadTally all = Tally(devs);
    const int transmissions = Transmissions(view);
    // The lower bound when all modules run in parallel: for example, a 0.05 ms round trip and 20
    // commands give 1.0 ms, and a 2.5 ms read reports 2.50 x.
    const double bound = rttMs * commands;
    Out(QStringLiteral("one round trip (1 module, 1 command at a time, %1 samples): %2 ms")
            .arg(probes)
            .arg(rttMs, 0, 'f', 3));
    Out(QStringLiteral("read all: %1 modules x %2 commands = %3 queries in %4 ms: %5")
            .arg(readers)
            .arg(commands)
            .arg(queued)
            .arg(readMs, 0, 'f', 1)
            .arg(TallyText(all)));
    Out(QStringLiteral("transmissions: %1 for %2 queries").arg(transmissions).arg(queued));
    Out(QStringLiteral("lower bound, modules in parallel (%1 round trips): %2 ms -> measured is "
                       "%3 x the bound")
            .arg(commands)
            .arg(bound, 0, 'f', 1)
            .arg(readMs / bound, 0, 'f', 2));
    // The serial bound multiplies by every query: 50 modules x 20 commands = 1000 round trips, or
    // 50 ms at 0.05 ms each.
    Out(QStringLiteral("lower bound, one module after another (%1 round trips): %2 ms -> "
                       "measured is %3 x that")
            .arg(queued)
            .arg(rttMs * queued, 0, 'f', 1)
            .arg(readMs / (rttMs * queued), 0, 'f', 2));

    // The first simulator is stopped before the slow one starts on its own free port.
    sim.terminate();
    sim.waitForFinished(5000);

    // 3. Modules slower than the send interval.
    const int slowCount = 5;
    // The interval is two thirds of the answer delay, so each command is sent again before its
    // answer arrives: 60 ms gives 40 ms.
    const int slowInterval = std::max(1, slowDelay * 2 / 3);
    QProcess slowSim;
    QString slowTarget;
    const quint16 slowPort =
        StartLoopbackSim(slowSim, slowCount, slowTarget, {"--delay", QString::number(slowDelay)});
    if (slowPort == 0)
        return 1;
    TMemoryLogView slowView;
    // The search waits longer by the answer delay, since each search reply also comes that late.
    const auto slowTrx = SearchedTrx(slowPort, slowTarget, &slowView, slowCount, 5000 + slowDelay);
    slowTrx->SetQueueParams(quint32(slowInterval), 3);
    // Takes every registered device, so a missed module shows as slowDevs.size() below slowCount
    // in the exit check.
    const QList<TDevice *> slowDevs = DevicesWithOrders(*slowTrx, *db);
    const int slowQueued = QueueAll(slowDevs);
    slowView.Clear();
    slowTrx->tmrSendTimer();
    const double slowMs = WaitUntil([&] { return AllQueuesEmpty(slowDevs); }, 600000);
    const TReadTally slow = Tally(slowDevs);
    Out(QStringLiteral("slow modules (answer after %1 ms, send interval %2 ms): %3 modules, %4 "
                       "queries in %5 ms (%6 transmissions): %7")
            .arg(slowDelay)
            .arg(slowInterval)
            .arg(slowDevs.size())
            .arg(slowQueued)
            .arg(slowMs, 0, 'f', 1)
            .arg(Transmissions(slowView))
            .arg(TallyText(slow)));
    slowSim.terminate();
    slowSim.waitForFinished(5000);
    Out(QStringLiteral("RESULT udp search=%1/%2 read_ratio=%3 rtt_ms=%4 slow_ok=%5/%6")
            .arg(minFound)
            .arg(modules)
            .arg(readMs / bound, 0, 'f', 2)
            .arg(rttMs, 0, 'f', 3)
            .arg(slow.Ok)
            .arg(slowQueued));
    return minFound == modules && all.Ok == queued && all.Wrong == 0 &&
                   slowDevs.size() == slowCount && slow.Ok == slowQueued && slow.Wrong == 0
               ? 0
               : 1;
}
