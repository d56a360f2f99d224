// The window when the serial adapter vanishes while its port is open: the port closes itself,
// the log says so, the serial switch offers "打开串口" again, and the reads that were queued
// end at once as failures. Widgets are found by object name.

#include "TestSocat.h"
#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uDevice.h"
#include "uMain.h"
#include "uParamGrid.h"
#include "uSendIntf.h"
#include <QComboBox>
#include <QMenu>
#include <QToolButton>

class TstSerialLoss : public QObject {
    Q_OBJECT
private slots:
    void vanishedAdapterShowsThePortClosed();
};

void TstSerialLoss::vanishedAdapterShowsThePortClosed() {
    TTestHome home;
    QVERIFY(WriteFastCfg(home));
    TSocatPair adapter;
    QVERIFY2(adapter.Start(), qPrintable(adapter.Error()));
    TAppSession session;
    session.Show();
    QWidget *window = session.Window();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *useUart = Child<QAction>(window, "ActionUseUart");
    auto *open = Child<QAction>(window, "ActionUartOpen");
    auto *close = Child<QAction>(window, "ActionUartClose");
    auto *uartSwitch = Child<QToolButton>(window, "dxBarLargeButtonUartSwitch");
    auto *portName = Child<QComboBox>(window, "dxBarComboCommName");
    auto *log = Child<QPlainTextEdit>(window, "cxRichEditLog");
    QVERIFY(useUart && open && close && uartSwitch && portName && log);

    useUart->trigger();
    portName->setEditText(adapter.A());
    open->trigger();
    QCOMPARE(uartSwitch->defaultAction(), close);
    QTRY_VERIFY(log->toPlainText().contains(adapter.A() + " (115200,"));

    // Reads queued for a module that does not answer (nobody is on the other end).
    TfrmMain *main = session.Window();
    Child<QAction>(window, "ActionUartQuery")->trigger();
    TDevice *dev = main->Trx()->GetCurrentDev();
    QVERIFY(dev->Queue().size() > 1);
    QList<QTreeWidgetItem *> rows;
    for (TOrder *o : dev->Queue())
        rows << main->Grid()->GridRowByName(
            TQueryOrder::GetCmdRowName(static_cast<TQueryOrder *>(o)->sCmdWord()));
    QVERIFY(!rows.contains(nullptr));

    adapter.Stop();
    const QString closedLine = "Serial port " + adapter.A() + " closed";
    QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains(closedLine), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(uartSwitch->defaultAction(), open, 5000);
    for (const char *name : {"ActionUartQuery", "ActionEnCfg", "ActionEntm"})
        QTRY_VERIFY2(!Child<QAction>(window, name)->isEnabled(), name);
    QCOMPARE(log->toPlainText().count(closedLine), 1);
    // Nothing stays queued for the vanished port: every read is shown failed, none waits for
    // resends and timeouts.
    QVERIFY(dev->Queue().empty());
    for (QTreeWidgetItem *row : rows)
        QCOMPARE(TParamGrid::CmdRowStyle(row), csFailure);
    if (uartSwitch->menu())
        uartSwitch->menu()->hide();
    QVERIFY(session.Finish(false).isEmpty());
}

QTEST_MAIN(TstSerialLoss)
#include "tst_serial_loss.moc"
