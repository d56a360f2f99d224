// The cost of rebuilding the parameter grid for one device, the longest event-loop stall of the
// window's first grid build (a read of one module, as the operator starts it, until its replies
// are in), and the longest event-loop stall while the window reads 50 simulated modules (on
// loopback addresses) at once.
//
// A rebuild is the window's read of one module: the grid is rebuilt for it and its queries are
// queued. It is timed from the call until the work it left behind (layout, repaint, freeing
// the previous rows) is done, alternating between two modules and reading the same one again;
// each read finishes before the next starts.

#include "BenchWindow.h"
#include "StallProbe.h"
#include "uMain.h"
#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr int cModules = 50;
constexpr int cRebuilds = 20;

int Fail(const char *AsWhat) {
    std::fprintf(stderr, "bench_ui_grid: %s\n", AsWhat);
    return 1;
}

bool QueueEmpty(TDevice *ADev) {
    return ADev->Queue().empty();
}

/// Processor time of this (the window's) thread in ms: unlike the wall clock, it does not
/// grow when other processes take the processor.
double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/// Reads ADev from the window; gives the rebuild's time in ms (the call, then the posted
/// layout, paint and deletion it caused), or -1 when the read did not finish. ACallMs: the
/// call alone; ACpuMs: the window thread's processor time for the whole.
double TimedRead(TfrmMain *AWindow, TDevice *ADev, double &ACallMs, double &ACpuMs) {
    QElapsedTimer t;
    const double cpu = ThreadCpuMs();
    t.start();
    AWindow->ReadDevParams(ADev);
    ACallMs = t.nsecsElapsed() / 1e6;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double ms = t.nsecsElapsed() / 1e6;
    ACpuMs = ThreadCpuMs() - cpu;
    if (!WaitFor([ADev] { return QueueEmpty(ADev); }, 10000))
        return -1;
    // Let the results' painting settle before the next rebuild.
    WaitFor([] { return false; }, 30);
    return ms;
}

double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    const size_t n = AValues.size();
    return n % 2 ? AValues[n / 2] : (AValues[n / 2 - 1] + AValues[n / 2]) / 2;
}

} // namespace

int main(int argc, char **argv) {
    DefaultToOffscreen();
    QApplication app(argc, argv);
    TBenchWindow bench;
    if (const char *failed = bench.StartAllChecked(cModules, 1280, 800))
        return Fail(failed);
    TfrmMain *w = bench.Window();
    TDevices *devs = w->Trx()->GetDevices();

    // The first build of the window's life (fonts, styles, caches) is not a rebuild: its
    // stalls are measured as the operator meets them, from the click to the last reply.
    double firstCallMs = 0;
    TStallProbe probe;
    probe.Start();
    QTimer::singleShot(0, w, [w, devs, &firstCallMs] {
        QElapsedTimer t;
        t.start();
        w->ReadDevParams(devs->Items(0));
        firstCallMs = t.nsecsElapsed() / 1e6;
    });
    if (!WaitFor([devs, &firstCallMs] { return firstCallMs > 0 && QueueEmpty(devs->Items(0)); },
                 10000))
        return Fail("the first read did not finish");
    probe.Stop();
    const TStallFigures first = probe.Figures();
    std::printf("first grid build: the call %.1f ms; until its replies were in, longest stall "
                "%.1f ms, 99th percentile %.1f ms, most processor time in one stall %.1f ms\n",
                firstCallMs, first.MaxMs, first.P99Ms, first.MaxCpuMs);
    WaitFor([] { return false; }, 30);
    double callMs = 0, cpuMs = 0;

    // A, B, B, A, A, B, ...: every other rebuild switches device, the others re-read.
    std::vector<double> rebuilds, calls, cpus;
    for (int i = 0; i < cRebuilds; ++i) {
        TDevice *dev = devs->Items((i + 1) / 2 % 2);
        const double ms = TimedRead(w, dev, callMs, cpuMs);
        if (ms < 0)
            return Fail("a read did not finish");
        rebuilds.push_back(ms);
        calls.push_back(callMs);
        cpus.push_back(cpuMs);
    }
    const double median = Median(rebuilds);
    const double worst = *std::max_element(rebuilds.begin(), rebuilds.end());
    std::printf("grid rebuild (%d, two modules in turn and re-reads): median %.1f ms, max %.1f "
                "ms; of which the call itself: median %.1f ms, max %.1f ms; processor time of "
                "the window thread: median %.1f ms, max %.1f ms\n",
                cRebuilds, median, worst, Median(calls),
                *std::max_element(calls.begin(), calls.end()), Median(cpus),
                *std::max_element(cpus.begin(), cpus.end()));

    const TReadAllResult r = ReadAllModules(w);
    if (!r.Done)
        return Fail("the reads of all modules did not finish");
    std::printf("read %d modules: %d queries answered in %lld ms; longest stall %.1f ms while "
                "starting (longest read start %.1f ms), %.1f ms while the replies streamed in\n",
                cModules, r.Queries, static_cast<long long>(r.TotalMs), r.Start.MaxMs,
                r.LongestReadStartMs, r.Stream.MaxMs);
    const TStallFigures f = r.Stalls();
    std::printf("RESULT grid rebuild_ms=%.0f/%.0f first_call_ms=%.1f first_stall_ms=%.1f "
                "first_p99_stall_ms=%.1f first_cpu_ms=%.1f read50_max_stall_ms=%.1f "
                "read50_p99_stall_ms=%.1f read50_max_cpu_ms=%.1f\n",
                median, worst, firstCallMs, first.MaxMs, first.P99Ms, first.MaxCpuMs, f.MaxMs,
                f.P99Ms, f.MaxCpuMs);
    return 0;
}
