#pragma once
// What the network-mode benchmarks share: the simulator as a child process on loopback, a
// transceiver aimed at it, waiting with the event loop running, and the tally of a read.

#include "uCmdSetOrders.h"
#include "uDmDatabase.h"
#include "uLogView.h"
#include "uPaths.h"
#include "uUdpTrx.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <time.h>
#include <unistd.h>

namespace udpbench {

inline quint16 FreeUdpPort() {
    QUdpSocket s;
    s.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress);
    return s.localPort();
}

inline void Out(const QString &ALine) {
    std::printf("%s\n", ALine.toLocal8Bit().constData());
    std::fflush(stdout);
}

/// Runs the event loop until ADone() holds or ATimeoutMs passed; returns the elapsed ms.
inline double WaitUntil(const std::function<bool()> &ADone, int ATimeoutMs) {
    // Woken by each event rather than polled: a round trip is measured to the microsecond,
    // not to the next millisecond tick. The deadline timer wakes the wait when nothing comes.
    QElapsedTimer t;
    t.start();
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(ATimeoutMs);
    while (!ADone() && t.elapsed() < ATimeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(t.nsecsElapsed()) / 1e6;
}

inline std::unique_ptr<TUdpTrx> NewTrx(quint16 APort, const QString &AsTarget, ILogView *AView) {
    auto trx = std::make_unique<TUdpTrx>();
    trx->SetQueueParams(1000, 3);
    trx->CreatLogCtrl(AView);
    TrUdpTrxParam p;
    p._sSearchWord = trx->sSearchWord();
    p._iSearchPort = APort;
    p._iBindPort = APort;
    p._sSearchTarget = AsTarget;
    trx->SetTrxParam(p);
    return trx;
}

inline double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues.empty() ? 0 : AValues[AValues.size() / 2];
}

/// qavsim with AArgs, running once it said so; false (with a line) when it does not start.
inline bool StartSim(QProcess &ASim, const QStringList &AArgs) {
    ASim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qavsim"), AArgs);
    if (!ASim.waitForStarted(10000)) {
        Out(QStringLiteral("cannot start qavsim"));
        return false;
    }
    while (!ASim.readAllStandardOutput().contains("qavsim ready")) {
        if (!ASim.waitForReadyRead(10000)) {
            Out(QStringLiteral("qavsim did not start: ") + ASim.readAllStandardError());
            return false;
        }
    }
    return true;
}

/// AiModules simulated modules on 127.0.0.2 upwards and a free port (with AExtraArgs): the
/// port, 0 when the simulator did not start; the search target that reaches them in AsTarget.
inline quint16 StartLoopbackSim(QProcess &ASim, int AiModules, QString &AsTarget,
                                const QStringList &AExtraArgs = {}) {
    const quint16 port = FreeUdpPort();
    AsTarget = QStringLiteral("127.0.0.2-%1").arg(1 + AiModules);
    return StartSim(ASim, QStringList{"--count", QString::number(AiModules), "--port",
                                      QString::number(port)} +
                              AExtraArgs)
               ? port
               : 0;
}

/// A temporary home and StartLoopbackSim's simulator: how the loopback benchmarks begin.
struct TLoopbackSetup {
    QTemporaryDir Home;
    QProcess Sim;
    QString Target;
    quint16 Port = 0;
    bool Start(int AiModules, const QStringList &AExtraArgs = {}) {
        SetHomeDir(Home.path());
        Port = StartLoopbackSim(Sim, AiModules, Target, AExtraArgs);
        return Port != 0;
    }
};

/// The shipped command database beside the benchmark.
inline std::unique_ptr<TDmDatabase> ShippedDb() {
    auto db = std::make_unique<TDmDatabase>(QCoreApplication::applicationDirPath() +
                                            QStringLiteral("/data.db"));
    db->DataModuleCreate();
    return db;
}

/// A transceiver (NewTrx) that searched and waited until AiModules modules registered or
/// ATimeoutMs passed.
inline std::unique_ptr<TUdpTrx> SearchedTrx(quint16 APort, const QString &AsTarget, ILogView *AView,
                                            int AiModules, int ATimeoutMs = 5000) {
    auto trx = NewTrx(APort, AsTarget, AView);
    trx->Search();
    WaitUntil([&] { return trx->GetDevices()->Count() >= AiModules; }, ATimeoutMs);
    return trx;
}

/// Queues every order of each device; returns how many.
inline int QueueAll(const QList<TDevice *> &ADevs) {
    int queued = 0;
    for (TDevice *dev : ADevs)
        for (int i = 0; i < dev->Orders().Count(); ++i) {
            dev->Orders().Items(i)->OrderStatus = osUnExecuted;
            dev->Queue().push_back(dev->Orders().Items(i));
            ++queued;
        }
    return queued;
}

inline bool AllQueuesEmpty(const QList<TDevice *> &ADevs) {
    return std::all_of(ADevs.begin(), ADevs.end(), [](TDevice *d) { return d->Queue().empty(); });
}

/// What the orders of a read ended with.
struct TReadTally {
    int Ok = 0, Wrong = 0, Failed = 0, TimedOut = 0, Dropped = 0;
};

inline TReadTally Tally(const QList<TDevice *> &ADevs) {
    // A value that differs from the module's (the defaults) was taken from another command's
    // reply.
    TReadTally r;
    for (TDevice *d : ADevs)
        for (int i = 0; i < d->Orders().Count(); ++i) {
            auto *q = static_cast<TQueryOrder *>(d->Orders().Items(i));
            switch (q->OrderStatus) {
            case osSuccess:
                ++r.Ok;
                // The simulator keeps its echo switch (E) apart from the database default.
                if (q->sCmdWord() != QLatin1String("E") &&
                    q->Params().sParamsQueried() != q->Params().sParamsDef())
                    ++r.Wrong;
                break;
            case osFailure:
                ++r.Failed;
                break;
            case osRequestTimedOut:
                ++r.TimedOut;
                break;
            default:
                ++r.Dropped;
                break;
            }
        }
    return r;
}

/// CPU time (user and system) this process used so far, in ms.
inline double OwnCpuMs() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

/// CPU time (user and system) process APid used so far, in ms; 0 when it cannot be read.
inline double ProcessCpuMs(qint64 APid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(APid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the command name (which may hold blanks) start after its ')'.
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1e3 /
           double(::sysconf(_SC_CLK_TCK));
}

/// "N answered (N with another command's values), N failed, N timed out, N never sent"
inline QString TallyText(const TReadTally &ATally) {
    return QStringLiteral("%1 answered (%2 with another command's values), %3 failed, %4 timed "
                          "out, %5 never sent")
        .arg(ATally.Ok)
        .arg(ATally.Wrong)
        .arg(ATally.Failed)
        .arg(ATally.TimedOut)
        .arg(ATally.Dropped);
}

/// The first AiCount devices of ATrx (all when negative), each with its query orders built
/// from ADb.
inline QList<TDevice *> DevicesWithOrders(TUdpTrx &ATrx, TDmDatabase &ADb, int AiCount = -1) {
    QList<TDevice *> devs;
    const int n = AiCount < 0 ? ATrx.GetDevices()->Count() : AiCount;
    for (int d = 0; d < n; ++d) {
        devs << ATrx.GetDevices()->Items(d);
        DefQueryOrders(ADb, devs.last()->Orders());
    }
    return devs;
}

inline int Transmissions(const TMemoryLogView &AView) {
    const QStringList lines = AView.Texts();
    return int(std::count_if(lines.begin(), lines.end(),
                             [](const QString &l) { return l.startsWith(QLatin1String("AT+")); }));
}

/// The mean time of one round trip, over AiProbes queries of AProbe (an order of ADev), each
/// sent as soon as the last one was answered. AResults is what ATrx's query-result handler
/// counts.
inline double RoundTripMs(TUdpTrx &ATrx, TDevice *ADev, TOrder *AProbe, int AiProbes,
                          const int &AResults) {
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < AiProbes; ++i) {
        const int before = AResults;
        AProbe->OrderStatus = osUnExecuted;
        ADev->Queue().push_back(AProbe);
        ATrx.tmrSendTimer();
        WaitUntil([&] { return AResults > before; }, 5000);
    }
    return double(t.nsecsElapsed()) / 1e6 / AiProbes;
}
} // namespace udpbench
