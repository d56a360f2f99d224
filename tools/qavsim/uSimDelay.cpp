#include "uSimDelay.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

TSimDelay::TSimDelay(QObject *AParent) : QObject(AParent) {
    // The steady clock is CLOCK_MONOTONIC on Linux: due times are set as they are.
    static_assert(TClock::is_steady);
    FiTimerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (FiTimerFd >= 0) {
        FNotifier = new QSocketNotifier(FiTimerFd, QSocketNotifier::Read, this);
        connect(FNotifier, &QSocketNotifier::activated, this, &TSimDelay::RunDue);
    }
}

TSimDelay::~TSimDelay() {
    delete FNotifier;
    if (FiTimerFd >= 0)
        ::close(FiTimerFd);
}

bool TSimDelay::RunAt(TClock::time_point ADue, TAction AAction) {
    if (FPending.size() >= cMaxPending || FiTimerFd < 0)
        return false;
    // One delay for every answer makes this an append almost always.
    const auto at =
        std::upper_bound(FPending.begin(), FPending.end(), ADue,
                         [](TClock::time_point d, const TEntry &e) { return d < e.Due; });
    const bool first = at == FPending.begin();
    FPending.insert(at, TEntry{ADue, std::move(AAction)});
    if (first)
        Arm();
    return true;
}

void TSimDelay::Arm() {
    itimerspec spec{};
    if (!FPending.empty()) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            FPending.front().Due.time_since_epoch())
                            .count();
        // Zero would disarm the timer: a time in the past is at least one nanosecond.
        spec.it_value.tv_sec = time_t(ns / 1'000'000'000);
        spec.it_value.tv_nsec = long(ns % 1'000'000'000);
        if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
            spec.it_value.tv_nsec = 1;
    }
    ::timerfd_settime(FiTimerFd, TFD_TIMER_ABSTIME, &spec, nullptr);
}

void TSimDelay::RunDue() {
    quint64 expirations = 0;
    while (::read(FiTimerFd, &expirations, sizeof expirations) < 0 && errno == EINTR) {
    }
    // Taken out before the first runs: an action may queue another, which waits for its own
    // time (or the next expiry) instead of keeping this loop going.
    const TClock::time_point now = TClock::now();
    std::vector<TAction> due;
    while (!FPending.empty() && FPending.front().Due <= now) {
        due.push_back(std::move(FPending.front().Action));
        FPending.pop_front();
    }
    Arm();
    for (TAction &action : due)
        action();
}
