#pragma once
// The job pool: jobs that run later on the UI thread. Three kinds: jobs waiting for a named
// signal (they run each time the signal is raised, until their wait is removed), delayed jobs
// (run once after a period, cancellable) and ordered job groups (their jobs run one after
// another, each as its own event, so the window stays responsive between them).
//
// Everything is touched on the thread the pool lives in (the UI thread); raising a signal from
// another thread is forwarded to it.

#include <QHash>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <vector>

class QTimer;
class TJobGroup;

using TJobProc = std::function<void()>;
/// Identifies a signal wait or a delayed job; 0 is never used.
using TJobId = quint64;

class TJobPool : public QObject {
    Q_OBJECT
public:
    explicit TJobPool(QObject *AParent = nullptr);
    ~TJobPool() override;

    /// The process-wide pool, created on first use in the thread of the application object.
    static TJobPool &Global();

    /// Registers AJob to run on the pool's thread each time AsSignal is raised.
    TJobId WaitSignal(const QString &AsSignal, TJobProc AJob);
    /// Schedules every job waiting for AsSignal; they run after the caller returns to the event
    /// loop, in registration order, and only if their wait still exists by then. Returns how
    /// many jobs were scheduled (0 when called from another thread: the raise is forwarded).
    int Signal(const QString &AsSignal);
    /// Removes the waits for AsSignal, including runs already scheduled but not yet started.
    /// Returns how many waits were removed.
    int RemoveSignalWaits(const QString &AsSignal);
    int SignalWaitCount(const QString &AsSignal) const;

    /// Runs AJob once, AMs milliseconds from now, on the pool's thread.
    TJobId Delay(int AMs, TJobProc AJob);
    int DelayedCount() const { return int(FDelayed.size()); }

    /// Removes one signal wait or delayed job; false when it no longer exists.
    bool Cancel(TJobId AId);
    /// Removes every signal wait, scheduled run and delayed job, and cancels every job group.
    void Clear();
    /// Signal waits plus delayed jobs.
    int Count() const;

private:
    friend class TJobGroup;
    struct TWait {
        QString Signal;
        TJobProc Job;
    };
    struct TDelayed {
        QTimer *Timer;
        TJobProc Job;
    };
    TJobId NextId() { return ++FLastId; }
    void RunDelayed(TJobId AId);

    TJobId FLastId = 0;
    std::map<TJobId, TWait> FWaits; ///< ordered by id, so jobs run in registration order
    std::map<TJobId, TDelayed> FDelayed;
    std::vector<TJobGroup *> FGroups;
};

/// Ordered jobs: Run executes them one after another on the pool's thread. Jobs added while the
/// group runs join the end of the running batch. Cancel drops the jobs not yet started; the job
/// in progress finishes. A cancelled or finished group accepts new jobs and runs again.
class TJobGroup : public QObject {
    Q_OBJECT
public:
    /// APool defaults to the process-wide pool, whose Clear also cancels this group.
    explicit TJobGroup(TJobPool *APool = nullptr, QObject *AParent = nullptr);
    ~TJobGroup() override;

    void Add(TJobProc AJob);
    /// Starts running the queued jobs; does nothing while already running.
    void Run();
    /// Drops every job not yet started, without waiting for the running one.
    void Cancel();
    bool IsRunning() const { return FRunning; }
    /// Jobs not yet started.
    int Count() const { return int(FJobs.size()); }

signals:
    /// The group stopped: after its last job, or after a cancel once the running job ended.
    void Done(bool AbCancelled);

private:
    friend class TJobPool;
    void ScheduleNext();
    void RunNext();

    TJobPool *FPool;
    std::deque<TJobProc> FJobs;
    bool FRunning = false;
    bool FScheduled = false;
    bool FInJob = false;
    bool FCancelled = false;
};
