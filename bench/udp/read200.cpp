// Reading every parameter of 200 simulated modules at once (loopback, 127.0.0.2 upwards) in the
// core, without a window: no value may be wrong, no order lost, and the whole read should take
// no longer than 1.1 times the lower bound of one round trip per command with the modules in
// parallel. The round trip is measured in the same run (one module, one command at a time).
// Usage: bench_read200 [--modules N] [--probes P]

#include "UdpBench.h"
#include "uPublic.h"

#include <QTemporaryDir>
#include <QThread>

using namespace udpbench;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int modules = 200, probes = 200;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--modules"))
            modules = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--probes"))
            probes = args[i + 1].toInt();
    }
    modules = std::clamp(modules, 1, 250);
    probes = std::max(probes, 1);

    TLoopbackSetup setup;
    if (!setup.Start(modules))
        return 1;
    QProcess &sim = setup.Sim;
    const QString &target = setup.Target;
    const quint16 port = setup.Port;

    const auto db = ShippedDb();
    TMemoryLogView view;
    const auto trx = SearchedTrx(port, target, &view, modules);
    if (trx->GetDevices()->Count() < modules) {
        Out(QStringLiteral("only %1 of %2 modules answered the search")
                .arg(trx->GetDevices()->Count())
                .arg(modules));
        return 1;
    }
    int results = 0;
    trx->RegisterOnRcvQuery([&](TDevice *, TQueryOrder *) { ++results; });

    TDevice *one = trx->GetDevices()->Items(0);
    db->DefQueryOrders(one->Orders());
    const int commands = one->Orders().Count();
    const double rttMs = RoundTripMs(*trx, one, one->Orders().Items(0), probes, results);

    const QList<TDevice *> devs = DevicesWithOrders(*trx, *db, modules);
    const int queued = QueueAll(devs);
    view.Clear();
    results = 0;
    const double ownCpu0 = OwnCpuMs(), simCpu0 = ProcessCpuMs(sim.processId());
    QElapsedTimer t;
    t.start();
    trx->tmrSendTimer();
    const double readMs = WaitUntil([&] { return AllQueuesEmpty(devs); }, 600000);
    const double ownCpuMs = OwnCpuMs() - ownCpu0;
    const double simCpuMs = ProcessCpuMs(sim.processId()) - simCpu0;
    const TReadTally all = Tally(devs);
    const double bound = rttMs * commands;
    const int lost = queued - all.Ok;
    Out(QStringLiteral("one round trip (1 module, 1 command at a time, %1 samples): %2 ms")
            .arg(probes)
            .arg(rttMs, 0, 'f', 3));
    Out(QStringLiteral("read all: %1 modules x %2 commands = %3 queries in %4 ms (%5 "
                       "transmissions): %6")
            .arg(modules)
            .arg(commands)
            .arg(queued)
            .arg(readMs, 0, 'f', 1)
            .arg(Transmissions(view))
            .arg(TallyText(all)));
    Out(QStringLiteral("lower bound, modules in parallel (%1 round trips): %2 ms")
            .arg(commands)
            .arg(bound, 0, 'f', 1));
    // With many modules in parallel the read is bound by the work per exchange rather than
    // by the round trip: both sides' CPU time shows how much.
    Out(QStringLiteral("CPU during the read: program %1 ms (%2 us per query), simulator %3 ms "
                       "(%4 us per query), on %5 cores")
            .arg(ownCpuMs, 0, 'f', 0)
            .arg(ownCpuMs * 1e3 / queued, 0, 'f', 1)
            .arg(simCpuMs, 0, 'f', 0)
            .arg(simCpuMs * 1e3 / queued, 0, 'f', 1)
            .arg(QThread::idealThreadCount()));
    Out(QStringLiteral("RESULT read200 answered=%1 wrong=%2 lost=%3 ratio=%4 modules=%5 "
                       "read_ms=%6 bound_ms=%7")
            .arg(all.Ok)
            .arg(all.Wrong)
            .arg(lost)
            .arg(readMs / bound, 0, 'f', 2)
            .arg(modules)
            .arg(readMs, 0, 'f', 0)
            .arg(bound, 0, 'f', 0));
    sim.terminate();
    sim.waitForFinished(5000);
    return all.Wrong == 0 && lost == 0 ? 0 : 1;
}
