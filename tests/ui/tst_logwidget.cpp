// The window's log view: lines from any thread, its line count, clearing, and following the end
// only while the operator is at the end.

#include "uLogWidget.h"
#include "uRichEditCtrl.h"
#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<TRichEditCtrl> Controller(TLogWidgetView *AView, const QString &AsWhois) {
    auto log = std::make_unique<TRichEditCtrl>(AView, AsWhois);
    log->HeadFilter = TsetHeadType{htLineType, htWhois};
    log->MsgFontSize = 12;
    return log;
}

QStringList Blocks(const QPlainTextEdit &AEdit) {
    QStringList lines;
    if (AEdit.document()->isEmpty())
        return lines;
    for (QTextBlock b = AEdit.document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

/// Runs AWork on a thread of its own; the caller joins it.
std::unique_ptr<QThread> Start(std::function<void()> AWork) {
    std::unique_ptr<QThread> t(QThread::create(std::move(AWork)));
    t->start();
    return t;
}

} // namespace

class TstLogWidget : public QObject {
    Q_OBJECT
private slots:
    void threadsLogWhileTheWindowWrites();
    void clearFromAnyThread();
    void followsTheEndOnlyFromTheEnd();
};

void TstLogWidget::threadsLogWhileTheWindowWrites() {
    // Several sources (say the upgrade server's transfers) log from their own threads while the
    // window thread writes the queued lines into the widget.
    constexpr int cThreads = 4;
    constexpr int cCalls = 3000;
    QPlainTextEdit edit;
    TLogWidgetView view(&edit);
    std::atomic<int> done{0};
    std::atomic<int> countWentBack{0};
    std::atomic<int> countTooLow{0};
    std::atomic<bool> reading{true};

    std::vector<std::unique_ptr<QThread>> threads;
    for (int k = 0; k < cThreads; ++k)
        threads.push_back(Start([&, k] {
            auto log = Controller(&view, QStringLiteral("T%1").arg(k));
            int last = 0;
            for (int i = 0; i < cCalls; ++i) {
                log->AddHint(QStringLiteral("T%1 #%2").arg(k).arg(i));
                const int n = view.LineCount();
                countWentBack += n < last;
                countTooLow += n < 2 * (i + 1);
                last = n;
            }
            ++done;
        }));
    // A reader that only watches the count, as a controller deciding whether to clear does.
    threads.push_back(Start([&] {
        int last = 0;
        while (reading) {
            const int n = view.LineCount();
            countWentBack += n < last;
            last = n;
        }
    }));

    QTRY_COMPARE_WITH_TIMEOUT(done.load(), cThreads, 120000);
    reading = false;
    for (auto &t : threads)
        QVERIFY(t->wait(30000));
    QCOMPARE(countWentBack.load(), 0);
    QCOMPARE(countTooLow.load(), 0);
    const int total = 2 * cThreads * cCalls;
    QCOMPARE(view.LineCount(), total);

    view.Flush();
    const QStringList lines = Blocks(edit);
    QCOMPARE(lines.size(), total);
    QCOMPARE(view.LineCount(), total);
    // Every header stays right above its own message, and each source's lines keep their order.
    std::vector<int> next(cThreads, 0);
    for (int i = 0; i < total; i += 2) {
        const QString &header = lines.at(i);
        const QString &message = lines.at(i + 1);
        const int k = message.mid(1, message.indexOf(' ') - 1).toInt();
        QVERIFY2(k >= 0 && k < cThreads, qPrintable(message));
        QCOMPARE(header, QStringLiteral(">[Hint][T%1]").arg(k));
        QCOMPARE(message, QStringLiteral("T%1 #%2").arg(k).arg(next[size_t(k)]++));
    }
}

void TstLogWidget::clearFromAnyThread() {
    QPlainTextEdit edit;
    TLogWidgetView view(&edit);
    auto log = Controller(&view, QStringLiteral("main"));
    log->AddHint(QStringLiteral("before 1"));
    log->AddHint(QStringLiteral("before 2"));
    view.Flush();
    QCOMPARE(view.LineCount(), 4);

    // The line cap clears the view from whichever thread logs; what that thread writes next
    // must come after the clear, never be wiped by it.
    auto worker = Start([&] {
        view.Clear();
        log->AddHint(QStringLiteral("after"));
    });
    QVERIFY(worker->wait(30000));
    QCOMPARE(view.LineCount(), 2);
    QTRY_COMPARE(Blocks(edit), (QStringList{">[Hint][main]", "after"}));
    QCOMPARE(view.LineCount(), 2);

    // Emptied on the window thread, by the view or directly through the widget.
    view.Clear();
    QCOMPARE(view.LineCount(), 0);
    QVERIFY(edit.document()->isEmpty());
    log->AddHint(QString());
    view.Flush();
    QCOMPARE(view.LineCount(), 2);
    edit.clear();
    QCOMPARE(view.LineCount(), 0);
    log->AddHint(QStringLiteral("again"));
    view.Flush();
    QCOMPARE(Blocks(edit), (QStringList{">[Hint][main]", "again"}));
    QCOMPARE(view.LineCount(), 2);
}

void TstLogWidget::followsTheEndOnlyFromTheEnd() {
    QPlainTextEdit edit;
    edit.resize(400, 200);
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    TLogWidgetView view(&edit);
    auto log = Controller(&view, QStringLiteral("main"));
    auto burst = [&] {
        for (int i = 0; i < 200; ++i)
            log->AddHint(QStringLiteral("line %1").arg(i));
        view.Flush();
        QApplication::processEvents();
    };
    QScrollBar *bar = edit.verticalScrollBar();
    burst();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // The operator scrolled up to read: new lines do not pull the view away.
    bar->setValue(0);
    burst();
    QCOMPARE(bar->value(), 0);

    // Back at the end, the view follows again.
    bar->setValue(bar->maximum());
    burst();
    QCOMPARE(bar->value(), bar->maximum());
}

QTEST_MAIN(TstLogWidget)
#include "tst_logwidget.moc"
