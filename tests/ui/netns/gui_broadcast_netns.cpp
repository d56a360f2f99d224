// The window's default broadcast search, run by run_netns_gui.sh inside a network namespace of
// its own whose only link leads to the namespace of the simulated modules.

#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uInterfaces.h"
#include "uParamEditors.h"
#include "uParamGrid.h"
#include "uSendIntf.h"
#include <QLineEdit>
#include <QTreeWidget>

class TstGuiBroadcastNetns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void defaultBroadcastFindsModulesAndReadsOne();
};

void TstGuiBroadcastNetns::initTestCase() {
    if (qEnvironmentVariableIsEmpty("QAV_NETNS_GUI"))
        QSKIP("runs only inside the namespaces made by run_netns_gui.sh");
    // The broadcast must not leave this namespace: its only address is the veth end.
    QStringList addrs;
    GetLocalIPv4List(addrs);
    QVERIFY2(addrs == QStringList{"10.198.0.1"},
             qPrintable("refusing to broadcast with local addresses " + addrs.join(',')));
}

void TstGuiBroadcastNetns::defaultBroadcastFindsModulesAndReadsOne() {
    TTestHome home;
    QVERIFY(WriteFastCfg(home, 200, 400, 2));
    TfrmMain::FirewallProbe = [] { return false; };
    TAppSession session;
    session.Show();
    TfrmMain *w = session.Window();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // Default keyword, default port, no target: the plain broadcast search.
    QCOMPARE(Child<QLineEdit>(w, "dxBarEditSearchTarget")->text(), QString());
    QCOMPARE(Child<QLineEdit>(w, "dxBarEditSearchPort")->text(), QStringLiteral("48899"));
    Child<QAction>(w, "ActionSearch")->trigger();
    auto *list = Child<QTreeWidget>(w, "cxListViewDevs");
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 2, 10000);
    QStringList ips{list->topLevelItem(0)->text(1), list->topLevelItem(1)->text(1)};
    ips.sort();
    QCOMPARE(ips, (QStringList{"10.198.0.2", "10.198.0.3"}));

    // A click reads the module through the binding its answer came in on.
    QTreeWidgetItem *item = list->topLevelItem(0);
    QRect r = list->visualItemRect(item);
    const int x = list->columnWidth(0) + list->columnWidth(1) + 10;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, r.center().y()));
    QTreeWidgetItem *mid = w->Grid()->GridRowByName("cxGrid_Cmd_MID");
    QVERIFY(mid);
    QTRY_COMPARE_WITH_TIMEOUT(TParamGrid::CmdRowStyle(mid), csSuccess, 15000);
    QVERIFY(!w->Grid()->Editors(mid).first()->Value().isEmpty());
    QVERIFY(session.Finish(false).isEmpty());
}

QTEST_MAIN(TstGuiBroadcastNetns)
#include "gui_broadcast_netns.moc"
