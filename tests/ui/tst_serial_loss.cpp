// The window when the serial adapter vanishes while its port is open: the port closes itself,
// the log says so and the serial switch offers "打开串口" again. Widgets are found by object name.

#include "TestSocat.h"
#include "UiTestUtil.h"
#include "uAppSession.h"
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

    adapter.Stop();
    const QString closedLine = "Serial port " + adapter.A() + " closed";
    QTRY_VERIFY_WITH_TIMEOUT(log->toPlainText().contains(closedLine), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(uartSwitch->defaultAction(), open, 5000);
    for (const char *name : {"ActionUartQuery", "ActionEnCfg", "ActionEntm"})
        QTRY_VERIFY2(!Child<QAction>(window, name)->isEnabled(), name);
    QCOMPARE(log->toPlainText().count(closedLine), 1);
    if (uartSwitch->menu())
        uartSwitch->menu()->hide();
    QVERIFY(session.Finish(false).isEmpty());
}

QTEST_MAIN(TstSerialLoss)
#include "tst_serial_loss.moc"
