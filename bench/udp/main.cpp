// Network-mode figures on loopback against the module simulator:
//  1. a search answered by 200 modules: how many register and how long it takes;
//  2. reading every parameter of 50 modules at once, against the lower bound of one round trip
//     per command per module.
// Usage: bench_udp [--modules N] [--read M] [--rounds R]

#include "uDmDatabase.h"
#include "uLogView.h"
#include "uPublic.h"
#include "uUdpTrx.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <cstdio>

namespace {

quint16 FreeUdpPort() {
    QUdpSocket s;
    s.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress);
    return s.localPort();
}

void Out(const QString &ALine) {
    std::printf("%s\n", ALine.toLocal8Bit().constData());
    std::fflush(stdout);
}

/// Runs the event loop until ADone() holds or ATimeoutMs passed; returns the elapsed ms.
double WaitUntil(const std::function<bool()> &ADone, int ATimeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!ADone() && t.elapsed() < ATimeoutMs) {
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return double(t.nsecsElapsed()) / 1e6;
}

std::unique_ptr<TUdpTrx> NewTrx(quint16 APort, const QString &AsTarget, ILogView *AView) {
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

double Median(std::vector<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues.empty() ? 0 : AValues[AValues.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int modules = 200, readers = 50, rounds = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--modules"))
            modules = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--read"))
            readers = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
    }
    modules = std::clamp(modules, 1, 250);
    readers = std::clamp(readers, 1, modules);
    rounds = std::max(rounds, 1);

    QTemporaryDir home;
    SetHomeDir(home.path());
    const quint16 port = FreeUdpPort();
    const QString target = QStringLiteral("127.0.0.2-%1").arg(1 + modules);

    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qavsim"),
              {"--count", QString::number(modules), "--port", QString::number(port)});
    if (!sim.waitForStarted(10000)) {
        Out(QStringLiteral("cannot start qavsim"));
        return 1;
    }
    while (!sim.readAllStandardOutput().contains("qavsim ready")) {
        if (!sim.waitForReadyRead(10000)) {
            Out(QStringLiteral("qavsim did not start: ") + sim.readAllStandardError());
            return 1;
        }
    }
    Out(QStringLiteral("simulator: %1 modules on 127.0.0.2..127.0.0.%2, port %3")
            .arg(modules)
            .arg(1 + modules)
            .arg(port));

    // 1. Search.
    std::vector<double> searchMs;
    int minFound = modules;
    for (int r = 0; r < rounds; ++r) {
        TMemoryLogView view;
        auto trx = NewTrx(port, target, &view);
        trx->UdpSvr()->F5Bindings(port); // binding is not part of the search figure
        QElapsedTimer t;
        t.start();
        trx->Search();
        const double ms = WaitUntil([&] { return trx->GetDevices()->Count() >= modules; }, 5000);
        // Late or duplicate answers would show up here.
        WaitUntil([] { return false; }, 300);
        minFound = std::min(minFound, trx->GetDevices()->Count());
        searchMs.push_back(ms);
    }
    Out(QStringLiteral("search: %1 of %2 modules registered in every round (min over %3 rounds); "
                       "all answers in %4 ms median, %5 ms worst")
            .arg(minFound)
            .arg(modules)
            .arg(rounds)
            .arg(Median(searchMs), 0, 'f', 1)
            .arg(*std::max_element(searchMs.begin(), searchMs.end()), 0, 'f', 1));

    // 2. Reading every parameter.
    TDmDatabase db(QCoreApplication::applicationDirPath() + QStringLiteral("/data.db"));
    db.DataModuleCreate();
    TMemoryLogView view;
    auto trx = NewTrx(port, target, &view);
    trx->Search();
    WaitUntil([&] { return trx->GetDevices()->Count() >= modules; }, 5000);
    int results = 0, failures = 0;
    trx->RegisterOnRcvQuery([&](TDevice *, TQueryOrder *o) {
        ++results;
        failures += o->OrderStatus == osSuccess ? 0 : 1;
    });

    // One round trip: a single module, one command at a time.
    TDevice *one = trx->GetDevices()->Items(0);
    db.DefQueryOrders(one->Orders());
    const int commands = one->Orders().Count();
    TOrder *probe = one->Orders().Items(0);
    const int probes = 200;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < probes; ++i) {
        const int before = results;
        probe->OrderStatus = osUnExecuted;
        one->Queue().push_back(probe);
        trx->tmrSendTimer();
        WaitUntil([&] { return results > before; }, 5000);
    }
    const double rttMs = double(t.nsecsElapsed()) / 1e6 / probes;

    results = failures = 0;
    int queued = 0;
    QList<TDevice *> devs;
    for (int d = 0; d < readers; ++d) {
        TDevice *dev = trx->GetDevices()->Items(d);
        devs << dev;
        db.DefQueryOrders(dev->Orders());
        for (int i = 0; i < dev->Orders().Count(); ++i) {
            dev->Orders().Items(i)->OrderStatus = osUnExecuted;
            dev->Queue().push_back(dev->Orders().Items(i));
            ++queued;
        }
    }
    auto allDone = [&] {
        for (TDevice *d : devs)
            if (!d->Queue().empty())
                return false;
        return true;
    };
    view.Clear(); // count only this phase's transmissions
    t.restart();
    trx->tmrSendTimer();
    const double readMs = WaitUntil(allDone, 120000);
    // What each order ended with; a value that differs from the module's (the defaults) was
    // taken from another command's reply.
    int ok = 0, wrong = 0, failed = 0, timedOut = 0, dropped = 0;
    for (TDevice *d : devs)
        for (int i = 0; i < d->Orders().Count(); ++i) {
            auto *q = static_cast<TQueryOrder *>(d->Orders().Items(i));
            switch (q->OrderStatus) {
            case osSuccess:
                ++ok;
                // The simulator keeps its echo switch (E) apart from the database default.
                if (q->sCmdWord() != QLatin1String("E") &&
                    q->Params().sParamsQueried() != q->Params().sParamsDef())
                    ++wrong;
                break;
            case osFailure:
                ++failed;
                break;
            case osRequestTimedOut:
                ++timedOut;
                break;
            default:
                ++dropped;
                break;
            }
        }
    const QStringList logLines = view.Texts();
    const int transmissions =
        int(std::count_if(logLines.begin(), logLines.end(),
                          [](const QString &l) { return l.startsWith(QLatin1String("AT+")); }));
    const double bound = rttMs * commands;
    Out(QStringLiteral("one round trip (1 module, 1 command at a time, %1 samples): %2 ms")
            .arg(probes)
            .arg(rttMs, 0, 'f', 3));
    Out(QStringLiteral("read all: %1 modules x %2 commands = %3 queries in %4 ms: %5 answered "
                       "(%6 with another command's values), %7 failed, %8 timed out, %9 never "
                       "sent")
            .arg(readers)
            .arg(commands)
            .arg(queued)
            .arg(readMs, 0, 'f', 1)
            .arg(ok)
            .arg(wrong)
            .arg(failed)
            .arg(timedOut)
            .arg(dropped));
    Out(QStringLiteral("transmissions: %1 for %2 queries").arg(transmissions).arg(queued));
    Out(QStringLiteral("lower bound, modules in parallel (%1 round trips): %2 ms -> measured is "
                       "%3 x the bound")
            .arg(commands)
            .arg(bound, 0, 'f', 1)
            .arg(readMs / bound, 0, 'f', 2));
    Out(QStringLiteral("lower bound, one module after another (%1 round trips): %2 ms -> "
                       "measured is %3 x that")
            .arg(queued)
            .arg(rttMs * queued, 0, 'f', 1)
            .arg(readMs / (rttMs * queued), 0, 'f', 2));

    sim.terminate();
    sim.waitForFinished(5000);
    return minFound == modules && ok == queued && wrong == 0 ? 0 : 1;
}
