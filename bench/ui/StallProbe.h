#pragma once
// Measures how long the event loop goes without running a 1 ms timer: the longest gap between
// two ticks is the longest time the window could not react, and the 99th percentile of the gaps
// says whether that was one hitch or the usual. Each gap's processor time of the window's
// thread is kept too: on a machine shared with other work a gap also holds the time the thread
// waited for a processor, its processor time only what the window itself did.

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <ctime>
#include <vector>

/// What a probe measured: the longest gap, the 99th percentile of the gaps, the most processor
/// time of one gap.
struct TStallFigures {
    double MaxMs = 0;
    double P99Ms = 0;
    double MaxCpuMs = 0;
};

class TStallProbe : public QObject {
public:
    TStallProbe() {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(1);
        connect(&FTimer, &QTimer::timeout, this, [this] {
            const qint64 now = FClock.nsecsElapsed();
            const qint64 cpu = ThreadCpuNs();
            FGapsNs.push_back(now - FLastNs);
            FCpuNs.push_back(cpu - FLastCpuNs);
            FLastNs = now;
            FLastCpuNs = cpu;
        });
    }
    void Start() {
        FGapsNs.clear();
        FCpuNs.clear();
        FClock.start();
        FLastNs = 0;
        FLastCpuNs = ThreadCpuNs();
        FTimer.start();
    }
    void Stop() { FTimer.stop(); }
    /// Gaps measured so far: a mark to take the figures of a later phase from (Since).
    size_t Mark() const { return FGapsNs.size(); }
    /// The figures of the gaps from AFrom (a Mark) on.
    TStallFigures Since(size_t AFrom) const {
        TStallFigures f;
        if (AFrom >= FGapsNs.size())
            return f;
        std::vector<qint64> gaps(FGapsNs.begin() + qsizetype(AFrom), FGapsNs.end());
        f.MaxMs = double(*std::max_element(gaps.begin(), gaps.end())) / 1e6;
        f.MaxCpuMs =
            double(*std::max_element(FCpuNs.begin() + qsizetype(AFrom), FCpuNs.end())) / 1e6;
        const size_t at = std::min(gaps.size() - 1, size_t(double(gaps.size()) * 0.99));
        std::nth_element(gaps.begin(), gaps.begin() + qsizetype(at), gaps.end());
        f.P99Ms = double(gaps[at]) / 1e6;
        return f;
    }
    TStallFigures Figures() const { return Since(0); }
    double MaxGapMs() const { return Figures().MaxMs; }
    /// The gap that 99 % of the gaps do not exceed.
    double P99GapMs() const { return Figures().P99Ms; }
    qint64 Ticks() const { return qint64(FGapsNs.size()); }

private:
    static qint64 ThreadCpuNs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    }

    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLastNs = 0;
    qint64 FLastCpuNs = 0;
    std::vector<qint64> FGapsNs; ///< one per tick: the time since the tick before
    std::vector<qint64> FCpuNs;  ///< the window thread's processor time in that gap
};
