// Cost of a log line in the window's log view, end to end: lines written through the main log's
// controller (header line + message line each, as the program logs) until the widget shows them.
// 1. A burst: every call made at once, then the event loop runs until the view has written the
//    last line; lines per second over the whole time.
// 2. A stream: 100 calls every millisecond on the event loop while the stall probe runs; the
//    longest time the event loop did not turn.
// Prints "RESULT log lines_per_s=N max_stall_ms=N p99_stall_ms=N max_cpu_ms=N" last.

#include "BenchRss.h"
#include "StallProbe.h"
#include "uLogCtrl.h"
#include "uLogWidget.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <cstdio>
#include <ctime>

namespace {

// As many lines as the view keeps, so every line of the burst is written.
constexpr int cBurstCalls = TLogWidgetView::MaxBlocks / 2;
constexpr int cStreamCalls = 100000;

std::unique_ptr<TRichEditCtrl> MainLog(TLogWidgetView *AView) {
    auto log = std::make_unique<TRichEditCtrl>(AView, QString());
    log->HeadFilter = gDefLogHeadFilter;
    log->MsgFontSize = 12;
    return log;
}

QString Line(int AIndex) {
    return QStringLiteral("Query success-0251415600%1-[UART1]")
        .arg(AIndex % 100, 2, 10, QChar('0'));
}

double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The messages are made before the clock starts: the benchmark measures the log, not them.
    QStringList messages;
    for (int i = 0; i < 100; ++i)
        messages << Line(i);

    double linesPerS = 0;
    {
        QPlainTextEdit edit;
        edit.resize(600, 800);
        edit.show();
        TLogWidgetView view(&edit);
        auto log = MainLog(&view);
        QObject::connect(&view, &TLogWidgetView::Drained, &app, &QCoreApplication::quit);
        QElapsedTimer t;
        const double cpu0 = CpuMs();
        t.start();
        for (int i = 0; i < cBurstCalls; ++i)
            log->AddOk(messages.at(i % 100));
        const qint64 queuedNs = t.nsecsElapsed();
        QApplication::exec();
        const qint64 totalNs = t.nsecsElapsed();
        const double cpuMs = CpuMs() - cpu0;
        const int lines = edit.document()->blockCount();
        const double rss = RssMiB();
        linesPerS = lines / (double(totalNs) / 1e9);
        std::printf("burst: %d calls, %d lines in the widget in %.1f ms (queueing %.1f ms, "
                    "writing %.1f ms; %.1f ms CPU): %.0f lines/s; resident memory %.0f MiB\n",
                    cBurstCalls, lines, double(totalNs) / 1e6, double(queuedNs) / 1e6,
                    double(totalNs - queuedNs) / 1e6, cpuMs, linesPerS, rss);
        if (lines != 2 * cBurstCalls)
            std::printf("burst: lines missing in the widget (%d of %d)\n", lines, 2 * cBurstCalls);
    }

    TStallFigures stall;
    {
        QPlainTextEdit edit;
        edit.resize(600, 800);
        edit.show();
        TLogWidgetView view(&edit);
        auto log = MainLog(&view);
        TStallProbe probe;
        QTimer feeder;
        feeder.setTimerType(Qt::PreciseTimer);
        int written = 0;
        QElapsedTimer t;
        QObject::connect(&feeder, &QTimer::timeout, [&] {
            for (int i = 0; i < 100 && written < cStreamCalls; ++i)
                log->AddOk(messages.at(written++ % 100));
            if (written >= cStreamCalls) {
                feeder.stop();
                QTimer::singleShot(100, &app, &QCoreApplication::quit);
            }
        });
        probe.Start();
        t.start();
        feeder.start(1);
        QApplication::exec();
        probe.Stop();
        view.Flush();
        stall = probe.Figures();
        std::printf("stream: %d calls in %.1f ms; longest event-loop stall %.1f ms, 99th "
                    "percentile %.1f ms, most processor time in one stall %.1f ms (%lld probe "
                    "ticks); %d lines in the widget\n",
                    cStreamCalls, double(t.nsecsElapsed()) / 1e6 - 100, stall.MaxMs, stall.P99Ms,
                    stall.MaxCpuMs, static_cast<long long>(probe.Ticks()),
                    edit.document()->blockCount());
    }
    std::printf("RESULT log lines_per_s=%.0f max_stall_ms=%.1f p99_stall_ms=%.1f max_cpu_ms=%.1f\n",
                linesPerS, stall.MaxMs, stall.P99Ms, stall.MaxCpuMs);
    return 0;
}
