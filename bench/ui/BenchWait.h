#pragma once
// Waiting in a window benchmark: the event loop keeps running (and the stall probe ticking)
// while a condition is awaited.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

/// Handles events until ACondition holds; false when ATimeoutMs passed first.
inline bool WaitFor(const std::function<bool()> &ACondition, int ATimeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!ACondition()) {
        if (t.elapsed() > ATimeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}
