// Cost of one log line in the window's log view: 100 000 lines written through the main log's
// controller (header line + message line each, as the program logs), once as one burst and once
// as a stream of small bursts on the event loop while the stall probe runs.

#include "StallProbe.h"
#include "uLogWidget.h"
#include "uRichEditCtrl.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <cstdio>

namespace {

constexpr int cLines = 100000;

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

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // 1. One burst: every line queued, then written in one flush.
    {
        QPlainTextEdit edit;
        edit.resize(600, 800);
        edit.show();
        TLogWidgetView view(&edit);
        auto log = MainLog(&view);
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < cLines; ++i)
            log->AddOk(Line(i));
        const qint64 queuedNs = t.nsecsElapsed();
        view.Flush();
        QApplication::processEvents();
        const qint64 totalNs = t.nsecsElapsed();
        std::printf("burst: %d calls (%d view lines) in %.1f ms: %.2f us per call "
                    "(queueing %.2f us, writing %.2f us)\n",
                    cLines, view.LineCount(), totalNs / 1e6, totalNs / 1e3 / cLines,
                    queuedNs / 1e3 / cLines, (totalNs - queuedNs) / 1e3 / cLines);
    }

    // 2. A stream: 100 calls every millisecond on the event loop, as a busy module would log.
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
            for (int i = 0; i < 100 && written < cLines; ++i)
                log->AddOk(Line(written++));
            if (written >= cLines) {
                feeder.stop();
                QTimer::singleShot(100, &app, &QCoreApplication::quit);
            }
        });
        probe.Start();
        t.start();
        feeder.start(1);
        QApplication::exec();
        probe.Stop();
        std::printf("stream: %d calls in %.1f ms; longest event-loop stall %.1f ms "
                    "(%lld probe ticks); %d view lines\n",
                    cLines, t.nsecsElapsed() / 1e6 - 100, probe.MaxGapMs(),
                    static_cast<long long>(probe.Ticks()), view.LineCount());
    }
    return 0;
}
