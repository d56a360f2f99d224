#pragma once
// The main window in network mode against simulated modules on loopback addresses: a home with
// fast send timers, the simulator on a free port, the window shown at a given size, the search
// aimed at the modules and every module listed. Nothing reaches a real network.

#include "SimProcess.h"
#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uDevList.h"
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTreeWidget>
#include <functional>

class TSimWindow {
public:
    /// Starts the simulator with modules on AIps (and ASimArgs), then the window at ASize, and
    /// searches until every module is listed. Returns what failed, empty on success.
    QString Start(const QStringList &AIps, const QStringList &ASimArgs = {},
                  QSize ASize = QSize(1280, 800)) {
        Port = FreeUdpPort();
        if (Port == 0)
            return QStringLiteral("no free UDP port");
        if (!WriteFastCfg(Home))
            return QStringLiteral("cannot write Cfg.ini");
        if (!Sim.Start(QStringList{"--port", QString::number(Port), "--addr", AIps.join(','),
                                   "--db", BinDir() + "/data.db"} +
                       ASimArgs))
            return QStringLiteral("qavsim did not start: ") + Sim.Errors();
        TfrmMain::FirewallProbe = [] { return false; };
        Session = std::make_unique<TAppSession>();
        if (OnCreated)
            OnCreated(*Session);
        Session->Show();
        if (!QTest::qWaitForWindowExposed(W()))
            return QStringLiteral("the window was not shown");
        QApplication::setActiveWindow(W());
        W()->showNormal();
        W()->resize(ASize);
        Child<QLineEdit>(W(), "dxBarEditSearchTarget")
            ->setText(AIps.first() + QLatin1Char('-') + AIps.last().section(QLatin1Char('.'), 3));
        Child<QLineEdit>(W(), "dxBarEditSearchPort")->setText(QString::number(Port));
        W()->DevList()->SetProbe([](const QString &) { return true; });
        Child<QCheckBox>(W(), "cxCheckBoxAutoSingle")->setChecked(false);
        Child<QAction>(W(), "ActionSearch")->trigger();
        const int count = int(AIps.size());
        if (!QTest::qWaitFor([&] { return W()->DevList()->List()->topLevelItemCount() == count; },
                             5000))
            return QStringLiteral("the search listed %1 of %2 modules")
                .arg(W()->DevList()->List()->topLevelItemCount())
                .arg(count);
        return QString();
    }

    /// Closes the window (every file written) and stops the simulator; the errors of closing.
    QStringList Finish() {
        QStringList errors;
        if (Session)
            errors = Session->Finish(false);
        Session.reset();
        Sim.Stop();
        return errors;
    }

    TfrmMain *W() const { return Session->Window(); }

    /// Runs once the window exists, before it is first shown (plug-ins load at that showing).
    std::function<void(TAppSession &)> OnCreated;

    TTestHome Home;
    TSimProcess Sim;
    quint16 Port = 0;
    std::unique_ptr<TAppSession> Session;
};
