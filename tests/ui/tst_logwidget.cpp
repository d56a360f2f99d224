// The window's log view: lines from any thread, its line count, clearing, following the end
// only while the operator is at the end, its bounds, and writing a burst in slices.

#include "uHexText.h"
#include "uLogCtrl.h"
#include "uLogWidget.h"
#include "uUdpSvr.h"
#include <QApplication>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <QUdpSocket>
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

/// Shows AEdit at AWidth x AHeight and waits until it is on screen.
bool ShowAt(QPlainTextEdit &AEdit, int AWidth, int AHeight) {
    AEdit.resize(AWidth, AHeight);
    AEdit.show();
    return QTest::qWaitForWindowExposed(&AEdit);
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
    void keepsTheNewestWithinItsBounds_data();
    void keepsTheNewestWithinItsBounds();
    void longLineIsCut();
    void bigDatagramIsLoggedBounded();
    void burstIsWrittenInSlices();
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
    QVERIFY(ShowAt(edit, 400, 200));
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

void TstLogWidget::keepsTheNewestWithinItsBounds_data() {
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("callsPerFlush"); // lines dropped in the queue or trimmed in the widget
    QTest::addColumn<int>("kept");          // lines the widget holds at the end
    // Every message is 8 characters ("line 123"), every header 13 (">[Hint][main]"): the last
    // 19 lines hold 197 characters.
    QTest::newRow("line bound, one flush") << 100 << 1000000 << 400 << 400 << 100;
    QTest::newRow("line bound, many flushes") << 100 << 1000000 << 400 << 7 << 100;
    QTest::newRow("line bound, queue far beyond it") << 100 << 1000000 << 2000 << 2000 << 100;
    QTest::newRow("character bound, one flush") << 100000 << 200 << 400 << 400 << 19;
    QTest::newRow("character bound, many flushes") << 100000 << 200 << 400 << 3 << 19;
    QTest::newRow("within both") << 100 << 1000 << 30 << 30 << 60;
}

void TstLogWidget::keepsTheNewestWithinItsBounds() {
    QFETCH(int, maxLines);
    QFETCH(int, maxChars);
    QFETCH(int, calls);
    QFETCH(int, callsPerFlush);
    QFETCH(int, kept);
    QPlainTextEdit edit;
    TLogWidgetView view(&edit);
    view.SetBounds(maxLines, maxChars);
    auto log = Controller(&view, QStringLiteral("main"));
    QStringList all;
    for (int i = 0; i < calls; ++i) {
        const QString msg = QStringLiteral("line %1").arg(i, 3, 10, QLatin1Char('0'));
        log->AddHint(msg);
        all << QStringLiteral(">[Hint][main]") << msg;
        if ((i + 1) % callsPerFlush == 0)
            view.Flush();
    }
    view.Flush();
    // The newest lines, in order, and as many as the bounds allow.
    QCOMPARE(Blocks(edit), all.mid(all.size() - kept));
    QCOMPARE(view.LineCount(), qMin(2 * calls, maxLines));
    QCOMPARE(view.QueuedCount(), 0);
    // Still the newest after more came in.
    log->AddHint(QStringLiteral("last"));
    view.Flush();
    QCOMPARE(Blocks(edit).constLast(), QStringLiteral("last"));
    QVERIFY(edit.document()->blockCount() <= maxLines);
    QVERIFY(edit.document()->characterCount() <= maxChars + edit.document()->blockCount());
}

void TstLogWidget::longLineIsCut() {
    QPlainTextEdit edit;
    TLogWidgetView view(&edit);
    auto log = Controller(&view, QStringLiteral("main"));
    const int size = 3 * TLogWidgetView::MaxLineChars + 5;
    log->AddHint(QString(size, QLatin1Char('x')));
    log->AddHint(QString(TLogWidgetView::MaxLineChars, QLatin1Char('y')));
    view.Flush();
    QCOMPARE(Blocks(edit), (QStringList{">[Hint][main]",
                                        QString(TLogWidgetView::MaxLineChars, QLatin1Char('x')) +
                                            QStringLiteral(" [... %1 more characters]")
                                                .arg(size - TLogWidgetView::MaxLineChars),
                                        ">[Hint][main]",
                                        QString(TLogWidgetView::MaxLineChars, QLatin1Char('y'))}));
}

void TstLogWidget::bigDatagramIsLoggedBounded() {
    // A module answering with the largest UDP datagram: handed on whole, logged cut to its
    // first bytes and its length.
    QPlainTextEdit edit;
    TLogWidgetView view(&edit);
    TUdpSvr svr;
    svr.CreatLogCtrl(&view);
    QByteArray got;
    svr.SetOnRead([&got](const QByteArray &AData, const TBinding &) { got = AData; });
    svr.SetLocalAddresses({QStringLiteral("127.0.0.2")});
    QVERIFY(svr.F5Bindings(0));
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.5")), 0));
    const QByteArray big(65507, 'A');
    QCOMPARE(
        peer.writeDatagram(big, QHostAddress(QStringLiteral("127.0.0.2")), svr.Binding(0).Port),
        qint64(big.size()));
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), big.size(), 10000);
    QCOMPARE(got, big);
    view.Flush();
    const QStringList lines =
        Blocks(edit).mid(Blocks(edit).indexOf(QRegularExpression(">\\[Rx <-\\].*")));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.at(0).endsWith(QLatin1String("[Asc]")), qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), QString(cLogDatagramBytes, QLatin1Char('A')) +
                              QStringLiteral(" ... (%1 bytes)").arg(big.size()));
}

void TstLogWidget::burstIsWrittenInSlices() {
    // A burst far longer than one slice takes several event-loop turns: an event posted right
    // after the burst runs while the view is still writing it, not after all of it.
    constexpr int cCalls = TLogWidgetView::MaxBlocks / 2; // every line kept
    QPlainTextEdit edit;
    QVERIFY(ShowAt(edit, 400, 300));
    TLogWidgetView view(&edit);
    auto log = Controller(&view, QStringLiteral("main"));
    QSignalSpy drained(&view, &TLogWidgetView::Drained);
    for (int i = 0; i < cCalls; ++i)
        log->AddHint(QStringLiteral("line %1").arg(i));
    int writtenWhenOtherEventRan = -1;
    QTimer::singleShot(20, &edit, [&] { writtenWhenOtherEventRan = edit.blockCount(); });
    QVERIFY(drained.wait(60000));
    QVERIFY(writtenWhenOtherEventRan >= 0);
    QVERIFY2(writtenWhenOtherEventRan < 2 * cCalls, "the whole burst was written in one turn");
    const QStringList lines = Blocks(edit);
    QCOMPARE(lines.size(), 2 * cCalls);
    QCOMPARE(lines.at(1), QStringLiteral("line 0"));
    QCOMPARE(lines.constLast(), QStringLiteral("line %1").arg(cCalls - 1));
    QCOMPARE(view.QueuedCount(), 0);
    // The view followed the end through all slices.
    QScrollBar *bar = edit.verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
}

QTEST_MAIN(TstLogWidget)
#include "tst_logwidget.moc"
