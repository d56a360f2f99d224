// The longest event-loop stall of the window while the import panel's batch runs: 24 rows sent
// to simulated modules on loopback addresses, once with a delay after every row (the rows wait
// in the window's own event loop) and once without delays (one row per event-loop turn). A
// 1 ms timer measures the longest time the window could not react.

#include "BenchWindow.h"
#include "StallProbe.h"
#include "TestHome.h"
#include "uAppSession.h"
#include "uCommandFrame.h"
#include "uDevList.h"
#include "uImportPanel.h"
#include "uJobPool.h"
#include "uMain.h"
#include "uMainActions.h"
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int cModules = 10;

int Fail(const char *AsWhat) {
    std::fprintf(stderr, "bench_ui_batch: %s\n", AsWhat);
    return 1;
}

/// Fills the 24 rows (every one chosen, a hex row every fourth) with AsDelay and runs them;
/// prints the run's time and the longest stall.
bool RunBatch(TImportPanel *AImport, const QString &AsDelay, const char *AsWhat) {
    for (TCommandFrame *row : AImport->FrameDictionary())
        row->SetRow({true, row->Key() % 2 ? QStringLiteral("AT+VER") : QStringLiteral("AT+MTU"),
                     row->Key() % 4 == 3, true, AsDelay});
    TStallProbe probe;
    bool done = false;
    QObject::connect(
        AImport->Group(), &TJobGroup::Done, AImport, [&done] { done = true; },
        Qt::SingleShotConnection);
    QElapsedTimer t;
    probe.Start();
    t.start();
    AImport->RunBatch();
    if (!WaitFor([&done] { return done; }, 60000))
        return false;
    probe.Stop();
    const TStallFigures f = probe.Figures();
    std::printf("%s: 24 rows to %d modules in %lld ms; longest event-loop stall %.1f ms, 99th "
                "percentile %.1f ms, most processor time in one stall %.1f ms (%lld probe "
                "ticks)\n",
                AsWhat, cModules, static_cast<long long>(t.elapsed()), f.MaxMs, f.P99Ms, f.MaxCpuMs,
                static_cast<long long>(probe.Ticks()));
    std::printf("RESULT ui_batch delay_ms=%s rows=24 modules=%d time_ms=%lld stall_ms=%.1f "
                "p99_stall_ms=%.1f max_cpu_ms=%.1f\n",
                AsDelay.isEmpty() ? "0" : qPrintable(AsDelay), cModules,
                static_cast<long long>(t.elapsed()), f.MaxMs, f.P99Ms, f.MaxCpuMs);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    DefaultToOffscreen();
    QApplication app(argc, argv);
    TBenchWindow bench;
    if (const char *failed = bench.StartAllChecked(cModules, 1280, 800))
        return Fail(failed);
    TfrmMain *w = bench.Window();
    // Turning import on makes, lays out and paints the 24 rows; the batches run after that.
    TImportPanel *import = w->ImportPanel();
    {
        TStallProbe settle;
        settle.Start();
        QTimer::singleShot(0, w, [import] { import->ActionImport()->trigger(); });
        WaitFor([] { return false; }, 2000);
        settle.Stop();
        std::printf("import turned on (24 rows made and painted), then 2 s idle: longest "
                    "event-loop stall %.1f ms, 99th percentile %.1f ms\n",
                    settle.MaxGapMs(), settle.P99GapMs());
    }
    if (!RunBatch(import, QStringLiteral("100"), "delays of 100 ms") ||
        !RunBatch(import, QString(), "no delays"))
        return Fail("the batch did not finish");
    return 0;
}
