// Reading every parameter of 200 simulated modules at once (loopback, 127.0.0.2 upwards) in the
// core, without a window: no value may be wrong, no order lost, and the whole read should take
// no longer than 1.05 times the lower bound of one round trip per command with the modules in
// parallel. The round trip is measured in the same run (one module, one command at a time).
//
// Two passes: modules that answer at once, where the loopback round trip is tens of
// microseconds and the read is bound by the CPU time of each exchange on both sides; and
// modules that take a module's time to answer (the simulator's --delay), where the round trip
// dominates as it does on a real link and the bound says whether the modules really run in
// parallel.
// Usage: bench_read200 [--modules N] [--probes P] [--answer-ms MS]

#include "UdpBench.h"
#include "uCmdSetOrders.h"

#include <QTemporaryDir>
#include <QThread>

using namespace udpbench;

namespace {

struct TPassResult {
    bool Ran = false;
    bool Sound = false; // nothing wrong, nothing lost
};

TPassResult ReadPass(int AiModules, int AiProbes, int AiAnswerMs) {
    TPassResult r;
    TLoopbackSetup setup;
    if (!setup.Start(AiModules, {"--delay", QString::number(AiAnswerMs)}))
        return r;
    QProcess &sim = setup.Sim;

    const auto db = ShippedDb();
    TMemoryLogView view;
    const auto trx = SearchedTrx(setup.Port, setup.Target, &view, AiModules, 5000 + AiAnswerMs);
    if (trx->GetDevices()->Count() < AiModules) {
        Out(QStringLiteral("only %1 of %2 modules answered the search")
                .arg(trx->GetDevices()->Count())
                .arg(AiModules));
        return r;
    }
    int results = 0;
    trx->RegisterOnRcvQuery([&](TDevice *, TQueryOrder *) { ++results; });

    TDevice *one = trx->GetDevices()->Items(0);
    DefQueryOrders(*db, one->Orders());
    const int commands = one->Orders().Count();
    const double rttMs = RoundTripMs(*trx, one, one->Orders().Items(0), AiProbes, results);

    const QList<TDevice *> devs = DevicesWithOrders(*trx, *db, AiModules);
    const int queued = QueueAll(devs);
    view.Clear();
    results = 0;
    const double ownCpu0 = OwnCpuMs(), simCpu0 = ProcessCpuMs(sim.processId());
    trx->tmrSendTimer();
    const double readMs = WaitUntil([&] { return AllQueuesEmpty(devs); }, 600000);
    const double ownCpuMs = OwnCpuMs() - ownCpu0;
    const double simCpuMs = ProcessCpuMs(sim.processId()) - simCpu0;
    const TReadTally all = Tally(devs);
    const double bound = rttMs * commands;
    const int lost = queued - all.Ok;
    Out(QStringLiteral("--- modules answering after %1 ms").arg(AiAnswerMs));
    Out(QStringLiteral("one round trip (1 module, 1 command at a time, %1 samples): %2 ms")
            .arg(AiProbes)
            .arg(rttMs, 0, 'f', 3));
    Out(QStringLiteral("read all: %1 modules x %2 commands = %3 queries in %4 ms (%5 "
                       "transmissions): %6")
            .arg(AiModules)
            .arg(commands)
            .arg(queued)
            .arg(readMs, 0, 'f', 1)
            .arg(Transmissions(view))
            .arg(TallyText(all)));
    Out(QStringLiteral("lower bound, modules in parallel (%1 round trips): %2 ms")
            .arg(commands)
            .arg(bound, 0, 'f', 1));
    // With many modules in parallel and instant answers the read is bound by the work per
    // exchange rather than by the round trip: both sides' CPU time shows how much.
    Out(QStringLiteral("CPU during the read: program %1 ms (%2 us per query), simulator %3 ms "
                       "(%4 us per query), on %5 cores")
            .arg(ownCpuMs, 0, 'f', 0)
            .arg(ownCpuMs * 1e3 / queued, 0, 'f', 1)
            .arg(simCpuMs, 0, 'f', 0)
            .arg(simCpuMs * 1e3 / queued, 0, 'f', 1)
            .arg(QThread::idealThreadCount()));
    // Each side works on one thread, so neither can finish before its own CPU time is spent.
    const double cpuBound = std::max(ownCpuMs, simCpuMs);
    Out(QStringLiteral("bound by CPU (the busier side's CPU time): %1 ms, read at %2 x that")
            .arg(cpuBound, 0, 'f', 1)
            .arg(readMs / cpuBound, 0, 'f', 2));
    Out(QStringLiteral("RESULT read200 answer_ms=%1 answered=%2 wrong=%3 lost=%4 ratio=%5 "
                       "modules=%6 read_ms=%7 bound_ms=%8 cpu_us_per_query=%9 cpu_ratio=%10")
            .arg(AiAnswerMs)
            .arg(all.Ok)
            .arg(all.Wrong)
            .arg(lost)
            .arg(readMs / bound, 0, 'f', 2)
            .arg(AiModules)
            .arg(readMs, 0, 'f', 0)
            .arg(bound, 0, 'f', 0)
            .arg((ownCpuMs + simCpuMs) * 1e3 / queued, 0, 'f', 1)
            .arg(readMs / cpuBound, 0, 'f', 2));
    sim.terminate();
    sim.waitForFinished(5000);
    r.Ran = true;
    r.Sound = all.Wrong == 0 && lost == 0;
    return r;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int modules = 200, probes = 200, answerMs = 20;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--modules"))
            modules = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--probes"))
            probes = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--answer-ms"))
            answerMs = args[i + 1].toInt();
    }
    modules = std::clamp(modules, 1, 250);
    probes = std::max(probes, 1);
    answerMs = std::clamp(answerMs, 1, 1000);

    bool sound = true;
    for (const int delay : {0, answerMs}) {
        const TPassResult r = ReadPass(modules, probes, delay);
        sound = sound && r.Ran && r.Sound;
    }
    return sound ? 0 : 1;
}
