// The simulator's delayed answers: each runs at its own time, never before it, in the order of
// the times (and of queuing for equal times), within a bound of waiting answers.

#include "uSimDelay.h"
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <vector>

using namespace std::chrono;

class TstSimDelay : public QObject {
    Q_OBJECT
private slots:
    void runsInDueOrderNeverEarly_data();
    void runsInDueOrderNeverEarly();
    void actionQueuedByAnAction();
    void boundedPending();
    void closeDueTimesAreNotBunched();
};

void TstSimDelay::runsInDueOrderNeverEarly_data() {
    QTest::addColumn<QList<int>>("dueUs");    // due times from now, in the order queued
    QTest::addColumn<QList<int>>("expected"); // indexes into dueUs, in the order run
    QTest::newRow("appended") << QList<int>{3000, 3300, 3600, 5000} << QList<int>{0, 1, 2, 3};
    QTest::newRow("out of order") << QList<int>{8000, 3000, 6000, 1000} << QList<int>{3, 1, 2, 0};
    QTest::newRow("equal times keep their order")
        << QList<int>{4000, 2000, 4000, 2000} << QList<int>{1, 3, 0, 2};
    QTest::newRow("already past") << QList<int>{2000, -5000, 0} << QList<int>{1, 2, 0};
}

void TstSimDelay::runsInDueOrderNeverEarly() {
    QFETCH(QList<int>, dueUs);
    QFETCH(QList<int>, expected);
    TSimDelay delay;
    const auto start = TSimDelay::TClock::now();
    QList<int> order;
    QList<int> early;
    for (int i = 0; i < dueUs.size(); ++i) {
        const auto due = start + microseconds(dueUs[i]);
        QVERIFY(delay.RunAt(due, [&order, &early, i, due] {
            order << i;
            if (TSimDelay::TClock::now() < due)
                early << i;
        }));
    }
    QTRY_COMPARE(order.size(), expected.size());
    QCOMPARE(order, expected);
    QCOMPARE(early, QList<int>{});
    QCOMPARE(delay.PendingCount(), size_t(0));
}

void TstSimDelay::actionQueuedByAnAction() {
    TSimDelay delay;
    bool second = false;
    QVERIFY(delay.RunAt(TSimDelay::TClock::now(), [&] {
        delay.RunAt(TSimDelay::TClock::now() + milliseconds(2), [&] { second = true; });
    }));
    QTRY_VERIFY(second);
}

void TstSimDelay::boundedPending() {
    TSimDelay delay;
    const auto later = TSimDelay::TClock::now() + hours(1);
    for (size_t i = 0; i < TSimDelay::cMaxPending; ++i)
        QVERIFY(delay.RunAt(later, [] {}));
    QVERIFY(!delay.RunAt(later, [] {}));
    QCOMPARE(delay.PendingCount(), TSimDelay::cMaxPending);
}

void TstSimDelay::closeDueTimesAreNotBunched() {
    // Answers due 300 us apart: a wait in whole milliseconds would run most of them together,
    // up to a millisecond late. The first good round of up to twenty, so a busy machine's
    // scheduling (tests run side by side) does not decide.
    constexpr int cActions = 12;
    microseconds best = hours(1);
    for (int round = 0; round < 20 && best >= microseconds(250); ++round) {
        TSimDelay delay;
        QEventLoop loop;
        const auto start = TSimDelay::TClock::now() + milliseconds(5);
        std::vector<microseconds> late;
        for (int i = 0; i < cActions; ++i) {
            const auto due = start + microseconds(300 * i);
            delay.RunAt(due, [&late, &loop, due] {
                late.push_back(duration_cast<microseconds>(TSimDelay::TClock::now() - due));
                if (late.size() == size_t(cActions))
                    loop.quit();
            });
        }
        // A running event loop, as in the simulator: a polling wait would add its own lateness.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(late.size(), size_t(cActions));
        std::sort(late.begin(), late.end());
        best = std::min(best, late[late.size() / 2]);
    }
    QVERIFY2(best < microseconds(250),
             qPrintable(QStringLiteral("median lateness %1 us").arg(best.count())));
}

QTEST_GUILESS_MAIN(TstSimDelay)
#include "tst_simdelay.moc"
