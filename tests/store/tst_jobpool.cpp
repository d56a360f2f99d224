// Job pool: signal waits, delayed jobs, clearing, ordered groups with cancel.

#include "uJobPool.h"
#include <QEventLoop>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <stdexcept>

namespace {
// Keeps handling events for AMs, as a job that waits for a device would.
void PumpFor(int AMs) {
    // The nested loop quits after AMs ms through a single-shot timer on the loop itself, and
    // timers and queued jobs keep firing meanwhile, so a group that starts its next job from the
    // event loop would do it here.
    QEventLoop loop;
    QTimer::singleShot(AMs, &loop, &QEventLoop::quit);
    loop.exec();
}
} // namespace

class TstJobPool : public QObject {
    Q_OBJECT
private slots:
    void signalRunsWaitingJobsLaterInOrderEveryTime();
    void removedWaitDropsScheduledRuns();
    void jobRemovingItsOwnWaitRunsOnce();
    void signalFromOtherThreadRunsOnPoolThread();
    void delayedJobRunsOnceAndCanBeCancelled();
    void clearRemovesEverything();
    void globalPoolIsOneObject();
    void groupRunsJobsOneAfterAnother();
    void groupAcceptsJobsWhileRunning();
    void groupCancelLetsRunningJobFinish();
    void groupCancelledWhileIdleStopsAtOnce();
    void groupRunsAgainAfterCancel();
    void groupSurvivesThrowingJob();
    void clearCancelsGroups();
};

// Waits are expected to stay after a signal, run in the order they were added for that name, and
// run only for the name signalled, so "y" never runs here.
void TstJobPool::signalRunsWaitingJobsLaterInOrderEveryTime() {
    TJobPool pool;
    QStringList ran;
    pool.WaitSignal("x", [&] { ran << "x1"; });
    pool.WaitSignal("y", [&] { ran << "y"; });
    pool.WaitSignal("x", [&] { ran << "x2"; });
    QCOMPARE(pool.SignalWaitCount("x"), 2);

    // Signal returns the number of waiting jobs it scheduled, here the two "x" waits.
    QCOMPARE(pool.Signal("x"), 2);
    QVERIFY2(ran.isEmpty(), "signal jobs run from the event loop, not inside Signal");
    QTRY_COMPARE(ran, QStringList({"x1", "x2"}));

    // The same waits run again on the second signal, which shows that signalling does not use them
    // up.
    pool.Signal("x");
    QTRY_COMPARE(ran, QStringList({"x1", "x2", "x1", "x2"}));
    // A name with no waits schedules nothing and returns 0.
    QCOMPARE(pool.Signal("nobody"), 0);
    QCOMPARE(pool.SignalWaitCount("x"), 2);
}

void TstJobPool::removedWaitDropsScheduledRuns() {
    TJobPool pool;
    int runs = 0;
    pool.WaitSignal("x", [&] { ++runs; });
    pool.Signal("x");
    // Removal comes after Signal has scheduled the run but before the event loop turns, and it
    // returns the one wait removed; the qWait then gives the loop time to prove the scheduled run
    // was dropped too.
    QCOMPARE(pool.RemoveSignalWaits("x"), 1);
    QTest::qWait(50);
    QCOMPARE(runs, 0);
    QCOMPARE(pool.SignalWaitCount("x"), 0);
}

void TstJobPool::jobRemovingItsOwnWaitRunsOnce() {
    // Two answers arriving back to back must not run a one-shot handler twice.
    TJobPool pool;
    int runs = 0;
    pool.WaitSignal("a", [&] {
        pool.RemoveSignalWaits("a");
        ++runs;
    });
    // Both signals are queued before the job first runs, so the second run is already scheduled
    // when the job removes its own wait; the expected single run relies on that removal dropping
    // it.
    pool.Signal("a");
    pool.Signal("a");
    QTRY_COMPARE(runs, 1);
    QTest::qWait(50);
    QCOMPARE(runs, 1);
}

void TstJobPool::signalFromOtherThreadRunsOnPoolThread() {
    TJobPool pool;
    QThread *ranOn = nullptr;
    pool.WaitSignal("x", [&] { ranOn = QThread::currentThread(); });
    // QThread::create runs the lambda on a new thread, so Signal is called from outside the pool's
    // thread; the job is still expected to run on the test thread, which owns the pool.
    QThread *t = QThread::create([&] { pool.Signal("x"); });
    t->start();
    QVERIFY(t->wait(5000));
    delete t;
    // QTRY_COMPARE keeps the event loop turning until the queued job has run or its timeout
    // passes.
    QTRY_COMPARE(ranOn, QThread::currentThread());
}

void TstJobPool::delayedJobRunsOnceAndCanBeCancelled() {
    TJobPool pool;
    int a = 0, b = 0;
    pool.Delay(20, [&] { ++a; });
    // Delay returns an id; Cancel is true the first time and false for an id that is already
    // cancelled.
    const TJobId idB = pool.Delay(20, [&] { ++b; });
    QCOMPARE(pool.DelayedCount(), 2);
    QVERIFY(pool.Cancel(idB));
    QVERIFY(!pool.Cancel(idB));
    QTRY_COMPARE(a, 1);
    // Waiting past a's first run confirms that a delayed job runs once and does not repeat.
    QTest::qWait(60);
    QCOMPARE(a, 1);
    QCOMPARE(b, 0);
    QCOMPARE(pool.DelayedCount(), 0);
}

void TstJobPool::clearRemovesEverything() {
    TJobPool pool;
    int runs = 0;
    pool.WaitSignal("x", [&] { ++runs; });
    pool.WaitSignal("y", [&] { ++runs; });
    pool.Delay(10, [&] { ++runs; });
    pool.Signal("x"); // already scheduled runs go too
    // Three counts the two waits and the delayed job; the run of "x" already scheduled by Signal
    // does not add a fourth.
    QCOMPARE(pool.Count(), 3);
    pool.Clear();
    QCOMPARE(pool.Count(), 0);
    // After Clear no wait is left, so signalling "y" schedules nothing, and the earlier "x" run
    // must not happen either.
    pool.Signal("y");
    QTest::qWait(60);
    QCOMPARE(runs, 0);
}

void TstJobPool::globalPoolIsOneObject() {
    QCOMPARE(&TJobPool::Global(), &TJobPool::Global());
    // The shared pool lives on the thread running the tests, so its signal jobs run there.
    QCOMPARE(TJobPool::Global().thread(), QThread::currentThread());
}

void TstJobPool::groupRunsJobsOneAfterAnother() {
    TJobPool pool;
    TJobGroup group(&pool);
    QSignalSpy done(&group, &TJobGroup::Done);
    QStringList ran;
    bool inJob = false, overlapped = false;
    // i is captured by value so each job records its own index; everything else is shared by
    // reference.
    for (int i = 0; i < 3; ++i)
        group.Add([&, i] {
            // overlapped becomes true if a job starts while another is still inside its body, for
            // example during PumpFor.
            overlapped |= inJob;
            inJob = true;
            PumpFor(10); // a nested loop must not start the next job
            ran << QString::number(i);
            // thread() is the test object's thread, which is the one that created the pool and the
            // group.
            QCOMPARE(QThread::currentThread(), thread());
            inJob = false;
        });
    QCOMPARE(group.Count(), 3);
    group.Run();
    QVERIFY(group.IsRunning());
    QVERIFY2(ran.isEmpty(), "jobs run from the event loop, not inside Run");
    // QSignalSpy::wait runs the event loop for up to 5000 ms until Done is emitted.
    QVERIFY(done.wait(5000));
    QCOMPARE(ran, QStringList({"0", "1", "2"}));
    QVERIFY(!overlapped);
    QCOMPARE(done.count(), 1);
    // Done's argument is false when the group ran out of jobs without being cancelled.
    QCOMPARE(done.at(0).at(0).toBool(), false);
    QVERIFY(!group.IsRunning());
}

void TstJobPool::groupAcceptsJobsWhileRunning() {
    TJobPool pool;
    TJobGroup group(&pool);
    QSignalSpy done(&group, &TJobGroup::Done);
    QStringList ran;
    // A job added while the group runs goes to the end of the queue, behind "second", and calling
    // Run again must neither restart the group nor emit a second Done.
    group.Add([&] {
        ran << "first";
        group.Add([&] { ran << "added"; });
        group.Run(); // already running: the new job joins the end
    });
    group.Add([&] { ran << "second"; });
    group.Run();
    QVERIFY(done.wait(5000));
    QCOMPARE(ran, QStringList({"first", "second", "added"}));
    QCOMPARE(done.count(), 1);
}

void TstJobPool::groupCancelLetsRunningJobFinish() {
    TJobPool pool;
    TJobGroup group(&pool);
    QSignalSpy done(&group, &TJobGroup::Done);
    QStringList ran;
    group.Add([&] {
        ran << "start";
        // The timer fires inside PumpFor's nested loop, so Cancel arrives while this job is still
        // running.
        QTimer::singleShot(5, &group, &TJobGroup::Cancel); // Stop pressed during the wait
        PumpFor(40);
        ran << "end";
    });
    group.Add([&] { ran << "never"; });
    group.Add([&] { ran << "never"; });
    group.Run();
    QVERIFY(done.wait(5000));
    QCOMPARE(ran, QStringList({"start", "end"}));
    // Done carries true after a cancel, the two queued jobs are dropped so Count is 0, and the
    // later wait shows Done is not emitted again.
    QCOMPARE(done.at(0).at(0).toBool(), true);
    QCOMPARE(group.Count(), 0);
    QTest::qWait(30);
    QCOMPARE(done.count(), 1);
}

void TstJobPool::groupCancelledWhileIdleStopsAtOnce() {
    TJobPool pool;
    TJobGroup group(&pool);
    QSignalSpy done(&group, &TJobGroup::Done);
    int runs = 0;
    group.Add([&] { ++runs; });
    group.Run();
    // Cancel comes before the event loop has started the job, so Done is expected at once,
    // synchronously, and the queued job never runs.
    group.Cancel();
    QCOMPARE(done.count(), 1);
    QVERIFY(!group.IsRunning());
    QTest::qWait(30);
    QCOMPARE(runs, 0);
    QCOMPARE(done.count(), 1);
}

void TstJobPool::groupRunsAgainAfterCancel() {
    TJobPool pool;
    TJobGroup group(&pool);
    QSignalSpy done(&group, &TJobGroup::Done);
    QStringList ran;
    group.Add([&] { ran << "old"; });
    group.Run();
    group.Cancel();
    group.Add([&] { ran << "new"; });
    // After a cancel the group is idle and can start again: only the job added after the cancel
    // runs, and the second Done reports no cancel.
    group.Run();
    QTRY_COMPARE(done.count(), 2);
    QCOMPARE(done.at(1).at(0).toBool(), false);
    QCOMPARE(ran, QStringList({"new"}));
}

void TstJobPool::groupSurvivesThrowingJob() {
    TJobPool pool;
    TJobGroup group(&pool);
    QSignalSpy done(&group, &TJobGroup::Done);
    QStringList ran;
    // A job that throws must not stop the group; the next job still runs and Done is still
    // emitted.
    group.Add([] { throw std::runtime_error("bad row"); });
    group.Add([&] { ran << "next"; });
    group.Run();
    QVERIFY(done.wait(5000));
    QCOMPARE(ran, QStringList({"next"}));
}

void TstJobPool::clearCancelsGroups() {
    TJobPool pool;
    TJobGroup group(&pool);
    QSignalSpy done(&group, &TJobGroup::Done);
    QStringList ran;
    group.Add([&] {
        ran << "running";
        // Clearing the pool from inside a running job cancels the group, so the second job is
        // dropped and Done reports true.
        pool.Clear(); // e.g. a handshake emptying the pool during a batch
    });
    group.Add([&] { ran << "dropped"; });
    group.Run();
    QVERIFY(done.wait(5000));
    QCOMPARE(ran, QStringList({"running"}));
    QCOMPARE(done.at(0).at(0).toBool(), true);
}

QTEST_GUILESS_MAIN(TstJobPool)
#include "tst_jobpool.moc"
