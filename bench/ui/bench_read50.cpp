// The longest event-loop stall of the window while 50 simulated modules (on loopback
// addresses) are found and read at once: every module's read is queued, one per event-loop
// turn as an operator clicking through the list would, and the replies of all 50 stream in
// together. A 1 ms timer measures the longest time the window could not react.

#include "BenchWindow.h"
#include "StallProbe.h"
#include "uMain.h"
#include <QApplication>
#include <cstdio>

namespace {

constexpr int cModules = 50;

int Fail(const char *AsWhat) {
    std::fprintf(stderr, "bench_ui_read50: %s\n", AsWhat);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    DefaultToOffscreen();
    QApplication app(argc, argv);
    TBenchWindow bench;
    if (!bench.Start(cModules, 1400, 900))
        return Fail("qavsim did not start");
    TfrmMain *w = bench.Window();

    TStallProbe probe;
    probe.Start();
    QElapsedTimer t;
    t.start();
    if (!bench.SearchAll())
        return Fail("the search did not find every module");
    std::printf("search: %d modules listed in %lld ms; longest stall %.1f ms\n", cModules,
                static_cast<long long>(t.elapsed()), probe.MaxGapMs());

    w->DevList()->SetAllChecks(1);
    const TReadAllResult r = ReadAllModules(w);
    if (!r.Done)
        return Fail("the reads did not finish");
    std::printf("read: %d modules, %d queries, all answered in %lld ms\n", cModules, r.Queries,
                static_cast<long long>(r.TotalMs));
    std::printf("  longest stall while the reads were started: %.1f ms, 99th percentile %.1f "
                "ms, most processor time in one stall %.1f ms (longest single read start, the "
                "first grid build: %.1f ms)\n",
                r.Start.MaxMs, r.Start.P99Ms, r.Start.MaxCpuMs, r.LongestReadStartMs);
    std::printf("  longest stall while the replies streamed in: %.1f ms, 99th percentile %.1f "
                "ms, most processor time in one stall %.1f ms\n",
                r.Stream.MaxMs, r.Stream.P99Ms, r.Stream.MaxCpuMs);
    const TStallFigures f = r.Stalls();
    std::printf("RESULT read50 queries=%d time_ms=%lld max_stall_ms=%.1f p99_stall_ms=%.1f "
                "max_cpu_ms=%.1f\n",
                r.Queries, static_cast<long long>(r.TotalMs), f.MaxMs, f.P99Ms, f.MaxCpuMs);
    return 0;
}
