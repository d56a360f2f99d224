#include "uJobPool.h"
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <exception>

Q_LOGGING_CATEGORY(lcJobPool, "qav.jobpool")

namespace {
// A job that throws must not take the event loop down with it, nor stop later jobs.
void RunGuarded(const TJobProc &AJob) {
    try {
        AJob();
    } catch (const std::exception &e) {
        qCWarning(lcJobPool) << "job failed:" << e.what();
    } catch (...) {
        qCWarning(lcJobPool) << "job failed";
    }
}
} // namespace

TJobPool::TJobPool(QObject *AParent) : QObject(AParent) {}

TJobPool::~TJobPool() {
    for (auto *g : FGroups)
        g->FPool = nullptr;
}

TJobPool &TJobPool::Global() {
    // Reachable for the whole run on purpose: jobs may still be registered while the
    // application object goes away.
    static TJobPool *pool = [] {
        auto *p = new TJobPool;
        if (auto *app = QCoreApplication::instance(); app && p->thread() != app->thread())
            p->moveToThread(app->thread());
        return p;
    }();
    return *pool;
}

TJobId TJobPool::WaitSignal(const QString &AsSignal, TJobProc AJob) {
    const TJobId id = NextId();
    FWaits.emplace(id, TWait{AsSignal, std::move(AJob)});
    return id;
}

int TJobPool::Signal(const QString &AsSignal) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, AsSignal] { Signal(AsSignal); }, Qt::QueuedConnection);
        return 0;
    }
    int n = 0;
    for (const auto &[id, wait] : FWaits) {
        if (wait.Signal != AsSignal)
            continue;
        ++n;
        // Each run is its own event; it looks the wait up again so that removing the wait in
        // between (or clearing the pool) also drops this run.
        QMetaObject::invokeMethod(
            this,
            [this, waitId = id] {
                auto it = FWaits.find(waitId);
                if (it == FWaits.end())
                    return;
                const TJobProc job = it->second.Job; // the job may remove its own wait
                RunGuarded(job);
            },
            Qt::QueuedConnection);
    }
    return n;
}

int TJobPool::RemoveSignalWaits(const QString &AsSignal) {
    const auto n =
        std::erase_if(FWaits, [&](const auto &e) { return e.second.Signal == AsSignal; });
    return int(n);
}

int TJobPool::SignalWaitCount(const QString &AsSignal) const {
    return int(std::count_if(FWaits.begin(), FWaits.end(),
                             [&](const auto &e) { return e.second.Signal == AsSignal; }));
}

TJobId TJobPool::Delay(int AMs, TJobProc AJob) {
    const TJobId id = NextId();
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, id] { RunDelayed(id); });
    FDelayed.emplace(id, TDelayed{timer, std::move(AJob)});
    timer->start(std::max(0, AMs));
    return id;
}

void TJobPool::RunDelayed(TJobId AId) {
    auto it = FDelayed.find(AId);
    if (it == FDelayed.end())
        return;
    const TJobProc job = std::move(it->second.Job);
    it->second.Timer->deleteLater();
    FDelayed.erase(it);
    RunGuarded(job);
}

bool TJobPool::Cancel(TJobId AId) {
    if (FWaits.erase(AId))
        return true;
    auto it = FDelayed.find(AId);
    if (it == FDelayed.end())
        return false;
    it->second.Timer->stop();
    it->second.Timer->deleteLater();
    FDelayed.erase(it);
    return true;
}

void TJobPool::Clear() {
    FWaits.clear();
    for (auto &[id, d] : FDelayed) {
        d.Timer->stop();
        d.Timer->deleteLater();
    }
    FDelayed.clear();
    const auto groups = FGroups; // a Done handler may create or delete groups
    for (auto *g : groups)
        if (std::find(FGroups.begin(), FGroups.end(), g) != FGroups.end())
            g->Cancel();
}

int TJobPool::Count() const {
    return int(FWaits.size() + FDelayed.size());
}

// ---- TJobGroup --------------------------------------------------------------------------------

TJobGroup::TJobGroup(TJobPool *APool, QObject *AParent)
    : QObject(AParent), FPool(APool ? APool : &TJobPool::Global()) {
    FPool->FGroups.push_back(this);
}

TJobGroup::~TJobGroup() {
    if (FPool)
        std::erase(FPool->FGroups, this);
}

void TJobGroup::Add(TJobProc AJob) {
    FJobs.push_back(std::move(AJob));
}

void TJobGroup::Run() {
    if (FRunning) {
        // Run after a Stop while the last job is still in progress: the new jobs continue.
        FCancelled = false;
        return;
    }
    FRunning = true;
    FCancelled = false;
    ScheduleNext();
}

void TJobGroup::Cancel() {
    FJobs.clear();
    if (!FRunning)
        return;
    if (FInJob) {
        FCancelled = true; // the group ends when the running job returns
        return;
    }
    FRunning = false;
    emit Done(true);
}

void TJobGroup::ScheduleNext() {
    if (FScheduled)
        return;
    FScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FScheduled = false;
            RunNext();
        },
        Qt::QueuedConnection);
}

void TJobGroup::RunNext() {
    if (!FRunning || FInJob)
        return;
    if (FJobs.empty()) {
        FRunning = false;
        const bool cancelled = FCancelled;
        FCancelled = false;
        emit Done(cancelled);
        return;
    }
    const TJobProc job = std::move(FJobs.front());
    FJobs.pop_front();
    FInJob = true;
    RunGuarded(job);
    FInJob = false;
    ScheduleNext();
}
