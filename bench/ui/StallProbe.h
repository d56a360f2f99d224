#pragma once
// Measures how long the event loop goes without running a 1 ms timer: the longest gap between
// two ticks is the longest time the window could not react.

#include <QElapsedTimer>
#include <QTimer>

class TStallProbe : public QObject {
public:
    TStallProbe() {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(1);
        connect(&FTimer, &QTimer::timeout, this, [this] {
            const qint64 now = FClock.nsecsElapsed();
            FMaxGapNs = qMax(FMaxGapNs, now - FLastNs);
            FLastNs = now;
            ++FTicks;
        });
    }
    void Start() {
        FClock.start();
        FLastNs = 0;
        FMaxGapNs = 0;
        FTicks = 0;
        FTimer.start();
    }
    void Stop() { FTimer.stop(); }
    double MaxGapMs() const { return double(FMaxGapNs) / 1e6; }
    qint64 Ticks() const { return FTicks; }

private:
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLastNs = 0;
    qint64 FMaxGapNs = 0;
    qint64 FTicks = 0;
};
