#pragma once
// The window benchmarks' setting: simulated modules on loopback addresses (127.0.0.2 up) and
// the main window, shown in a temporary home, with its search aimed at them; and waiting with
// the event loop running (and the stall probe ticking).

#include "FreeUdpPort.h"
#include "SimProcess.h"
#include "StallProbe.h"
#include "TestHome.h"
#include "uAppSession.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uMain.h"
#include "uSendIntf.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>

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

/// Benchmarks run offscreen unless a platform is chosen; call before the QApplication exists.
inline void DefaultToOffscreen() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

class TBenchWindow {
public:
    ~TBenchWindow() {
        if (FSession)
            FSession->Finish(false);
    }

    /// Starts AiModules simulated modules and shows the window at AWidth x AHeight, its search
    /// set to their addresses (not started). False when the simulator does not start.
    bool Start(int AiModules, int AWidth, int AHeight) {
        if (BinDir().isEmpty())
            qputenv("QAV_BIN_DIR", QCoreApplication::applicationDirPath().toLocal8Bit());
        const quint16 port = FreeUdpPort();
        if (!FSim.Start({"--count", QString::number(AiModules), "--port", QString::number(port),
                         "--db", BinDir() + "/data.db"}))
            return false;
        Show(AiModules, AWidth, AHeight, QStringLiteral("127.0.0.2-%1").arg(AiModules + 1), port);
        return true;
    }
    /// Shows the window at AWidth x AHeight for AiModules modules simulated elsewhere (another
    /// network namespace), its search aimed at AsTarget (empty: the broadcast) on APort (0:
    /// the default port).
    void Show(int AiModules, int AWidth, int AHeight, const QString &AsTarget, quint16 APort) {
        FHome = std::make_unique<TTestHome>();
        TfrmMain::FirewallProbe = [] { return false; };
        FiModules = AiModules;
        FSession = std::make_unique<TAppSession>();
        FSession->Show();
        TfrmMain *w = Window();
        w->resize(AWidth, AHeight);
        w->findChild<QLineEdit *>("dxBarEditSearchTarget")->setText(AsTarget);
        if (APort != 0)
            w->findChild<QLineEdit *>("dxBarEditSearchPort")->setText(QString::number(APort));
        w->DevList()->SetProbe([](const QString &) { return true; });
    }
    TfrmMain *Window() const { return FSession->Window(); }

    /// Runs the window's search and waits until every simulated module is listed; false when
    /// that takes longer than ATimeoutMs.
    bool SearchAll(int ATimeoutMs = 10000) {
        Window()->ActionSearchExecute();
        auto *list = Window()->DevList()->List();
        return WaitFor([&] { return list->topLevelItemCount() == FiModules; }, ATimeoutMs);
    }

    /// Start, SearchAll and every listed module checked: the setting most benchmarks begin
    /// in. Null when it holds, else what failed.
    const char *StartAllChecked(int AiModules, int AWidth, int AHeight) {
        if (!Start(AiModules, AWidth, AHeight))
            return "qavsim did not start";
        if (!SearchAll())
            return "the search did not find every module";
        Window()->DevList()->SetAllChecks(1);
        return nullptr;
    }

private:
    TSimProcess FSim;
    std::unique_ptr<TTestHome> FHome;
    std::unique_ptr<TAppSession> FSession;
    int FiModules = 0;
};

/// What reading every listed module at once cost the window.
struct TReadAllResult {
    bool Done = false;
    int Queries = 0;
    qint64 TotalMs = 0;
    /// Stalls while the reads were started, and the longest single read start (a grid
    /// rebuild) among them.
    TStallFigures Start;
    double LongestReadStartMs = 0;
    /// Stalls while the replies streamed in.
    TStallFigures Stream;
    /// Stalls over both.
    TStallFigures All;
    TStallFigures Stalls() const { return All; }
};

/// Reads every listed module of AWindow at once: each module's read is queued, one per
/// event-loop turn as an operator clicking through the list would, and the replies of all of
/// them stream in together, while a 1 ms timer measures the longest time the window could not
/// react.
inline TReadAllResult ReadAllModules(TfrmMain *AWindow, int ATimeoutMs = 120000) {
    TReadAllResult r;
    TDevices *devs = AWindow->Trx()->GetDevices();
    qint64 longestReadNs = 0;
    TStallProbe probe;
    QElapsedTimer t;
    probe.Start();
    t.start();
    for (int i = 0; i < devs->Count(); ++i) {
        TDevice *dev = devs->Items(i);
        QTimer::singleShot(0, AWindow, [AWindow, dev, &longestReadNs, &r] {
            QElapsedTimer one;
            one.start();
            AWindow->ReadDevParams(dev);
            longestReadNs = qMax(longestReadNs, one.nsecsElapsed());
            r.Queries += int(dev->Queue().size());
        });
        QCoreApplication::processEvents();
    }
    r.Start = probe.Figures();
    const size_t streamFrom = probe.Mark();
    r.LongestReadStartMs = longestReadNs / 1e6;
    // From here on only replies arrive: the stall of painting results and sending on.
    r.Done = WaitFor(
        [devs] {
            for (int i = 0; i < devs->Count(); ++i)
                if (!devs->Items(i)->Queue().empty())
                    return false;
            return true;
        },
        ATimeoutMs);
    probe.Stop();
    r.Stream = probe.Since(streamFrom);
    r.All = probe.Figures();
    r.TotalMs = t.elapsed();
    return r;
}
