#pragma once
// Actions due at exact times, run on the event loop when their time comes. Qt's timers wait
// in whole milliseconds, rounded up: timers due within the same millisecond fire together, up
// to a millisecond late. Modules answering a burst of commands would then answer in bunches,
// which a module with its own clock never does; a timer file keeps each answer to its own
// microsecond.

#include <QObject>
#include <chrono>
#include <deque>
#include <functional>

class QSocketNotifier;

class TSimDelay : public QObject {
    Q_OBJECT
public:
    using TClock = std::chrono::steady_clock;
    using TAction = std::function<void()>;

    /// Actions waiting at most: what a module would hold of a flood of requests; the next one
    /// beyond is refused.
    static constexpr size_t cMaxPending = 1 << 16;

    explicit TSimDelay(QObject *AParent = nullptr);
    ~TSimDelay() override;

    /// Runs AAction at ADue (at once on the next turn of the event loop when it is past);
    /// actions due at the same time run in the order given. False when cMaxPending wait.
    bool RunAt(TClock::time_point ADue, TAction AAction);
    size_t PendingCount() const { return FPending.size(); }

private:
    struct TEntry {
        TClock::time_point Due;
        TAction Action;
    };
    void Arm();
    void RunDue();

    std::deque<TEntry> FPending; ///< in order of due time
    int FiTimerFd = -1;
    QSocketNotifier *FNotifier = nullptr;
};
