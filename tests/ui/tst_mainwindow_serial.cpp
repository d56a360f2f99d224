// The main window in serial mode against `qavsim --serial` on one end of a socat pair of
// pseudo-terminals: open, configuration mode, read, write, leave, close; and against a mute
// peer, that a handshake never starts inside another.

#include "SimProcess.h"
#include "TestSocat.h"
#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uCfgMode.h"
#include "uCommandFrame.h"
#include "uConsolePanel.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uImportPanel.h"
#include "uJobPool.h"
#include "uLanguageRes.h"
#include "uParamArea.h"
#include "uParamEditors.h"
#include "uParamGrid.h"
#include "uSendIntf.h"
#include "uSerialBar.h"
#include "uStatusMonitor.h"
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QThread>
#include <QTimer>
#include <QToolButton>

class TstMainWindowSerial : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void serialModeLayout();
    void openFailureOpensTheParameterBar();
    void openAndEnterConfigMode();
    void readAndWriteThroughTheGrid();
    void consoleSendsOnceDuringTheSerialPause();
    void batchRunsOnTheSerialModuleWithItsPause();
    void leaveConfigMode();
    void closeDisablesTheSerialActions();
    void modeSwitchDuringASerialSendIsSafe();
    void enterConfigModeStaysDisabledWhileItRuns();

private:
    TfrmMain *W() const { return FSession->Window(); }
    QAction *Act(const char *AsName) const { return Child<QAction>(W(), AsName); }
    QToolButton *Switch() const { return Child<QToolButton>(W(), "dxBarLargeButtonUartSwitch"); }

    TTestHome FHome;
    TSocatPair FPair;
    TSimProcess FSim;
    std::unique_ptr<TAppSession> FSession;
};

void TstMainWindowSerial::initTestCase() {
    QVERIFY2(FPair.Start(), qPrintable(FPair.Error()));
    FSim.Process().start(BinDir() + "/qavsim",
                         {"--serial", FPair.B(), "--db", BinDir() + "/data.db", "--verbose"});
    QVERIFY2(FSim.WaitForOutput("serial module on"), qPrintable(FSim.Errors()));
    QVERIFY(WriteFastCfg(FHome));
    TfrmMain::FirewallProbe = [] { return false; };
    FSession = std::make_unique<TAppSession>();
    FSession->Show();
    QVERIFY(QTest::qWaitForWindowExposed(W()));
    Act("ActionUseUart")->trigger();
    QVERIFY(!W()->IsUdpMode());
}

void TstMainWindowSerial::cleanupTestCase() {
    if (FSession)
        QVERIFY(FSession->Finish(false).isEmpty());
    FSession.reset();
    FSim.Stop();
}

void TstMainWindowSerial::serialModeLayout() {
    QVERIFY(Act("ActionUseUart")->isChecked());
    QVERIFY(!W()->DevList()->isVisible());
    QVERIFY(!Act("ActionSearch")->isVisible());
    for (const char *name : {"ActionUartQuery", "ActionUartOpen", "ActionUartClose"})
        QVERIFY2(Act(name)->isVisible(), name);
    QTRY_VERIFY(Switch()->isVisible());
    // Closed port: nothing to read, no configuration mode to enter or leave.
    W()->ActionUartQueryUpdate();
    for (const char *name : {"ActionUartQuery", "ActionEnCfg", "ActionEntm"})
        QVERIFY2(!Act(name)->isEnabled(), name);
    QCOMPARE(Switch()->defaultAction(), Act("ActionUartOpen"));
    // The single device is selected and has its orders from the database.
    TDevice *dev = W()->Trx()->GetCurrentDev();
    QVERIFY(dev && dev->DbChecked);
    QVERIFY(dev->Orders().Count() > 0);
    // The bar's lists and defaults.
    TSerialBar *bar = W()->SerialBar();
    QCOMPARE(bar->Baud()->currentText(), QStringLiteral("115200"));
    QCOMPARE(bar->Baud()->count(), 12);
    QCOMPARE(bar->FC()->count(), 2);
    QCOMPARE(bar->FC()->currentText(), QStringLiteral("NFC"));
    QVERIFY(bar->CommName()->isEditable());
    QVERIFY(!bar->Parity()->isEditable());
}

void TstMainWindowSerial::openFailureOpensTheParameterBar() {
    W()->SerialBar()->CommName()->setEditText(FHome.File("no-such-tty"));
    Act("ActionUartOpen")->trigger();
    QVERIFY(!W()->Trx()->GetIsActive());
    QCOMPARE(Switch()->defaultAction(), Act("ActionUartOpen"));
    QTRY_VERIFY(Switch()->menu()->isVisible());
    Switch()->menu()->hide();
    QTRY_VERIFY(LogText(W()).contains(" Open Failure "));
}

void TstMainWindowSerial::openAndEnterConfigMode() {
    W()->SerialBar()->CommName()->setEditText(FPair.A());
    Act("ActionUartOpen")->trigger();
    QVERIFY2(W()->Trx()->GetIsActive(), qPrintable(LogText(W())));
    QCOMPARE(Switch()->defaultAction(), Act("ActionUartClose"));
    for (const char *name : {"ActionUartQuery", "ActionEnCfg", "ActionEntm"})
        QVERIFY2(Act(name)->isEnabled(), name);

    Act("ActionEnCfg")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(LogText(W()).contains("Enter config mode Succeed"), 10000);
    QVERIFY(!W()->CfgMode()->IsWaiting());
}

void TstMainWindowSerial::readAndWriteThroughTheGrid() {
    TParamGrid *grid = W()->Grid();
    QCOMPARE(grid->topLevelItemCount(), 0); // empty until the first read
    Act("ActionUartQuery")->trigger();
    QVERIFY(Act("ActionUartQuery")->isEnabled());
    QTreeWidgetItem *mid = grid->GridRowByName("cxGrid_Cmd_MID");
    QVERIFY(mid);
    QTRY_COMPARE_WITH_TIMEOUT(TParamGrid::CmdRowStyle(mid), csSuccess, 30000);
    const QString oldName = grid->Editors(mid).first()->Value();
    QVERIFY(!oldName.isEmpty());
    // No status report comes over the serial line: the status monitor stays away.
    QVERIFY(!W()->StatusMonitor()->isVisible());
    QVERIFY(!W()->StatusMonitor()->CanCacheTimer().isActive());

    // The single device is always selected: an edit goes straight to it.
    auto *edit = qobject_cast<QLineEdit *>(grid->Editors(mid).first()->Input());
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "SERIAL-9");
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(LogText(W()).contains(GetResText("resSetSuccess") + "--[MID]"), 30000);
    QVERIFY(FSim.Output().contains("AT+MID=SERIAL-9"));

    // Read again: the module holds the new value.
    QTRY_VERIFY(W()->Trx()->GetCurrentDev()->Queue().empty());
    Act("ActionUartQuery")->trigger();
    mid = grid->GridRowByName("cxGrid_Cmd_MID");
    QTRY_COMPARE_WITH_TIMEOUT(TParamGrid::CmdRowStyle(mid), csSuccess, 30000);
    QCOMPARE(grid->Editors(mid).first()->Value(), QStringLiteral("SERIAL-9"));
    QTRY_VERIFY_WITH_TIMEOUT(W()->Trx()->GetCurrentDev()->Queue().empty(), 30000);
    SaveScreenshot(W(), "screenshot-serial");
}

void TstMainWindowSerial::consoleSendsOnceDuringTheSerialPause() {
    TConsolePanel *console = W()->Console();
    QPlainTextEdit *box = console->SendEdit();
    QAction *send = console->SendAction();
    QApplication::setActiveWindow(W());
    box->setPlainText("at+ver");
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    // The serial send pauses with the event loop running; the operator presses again there.
    bool locked = false, pressedAgain = false;
    const int outside = QThread::currentThread()->loopLevel();
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (QThread::currentThread()->loopLevel() <= outside || pressedAgain)
            return;
        locked = !send->isEnabled() && box->isReadOnly() &&
                 !console->SendButton()->actions().contains(send);
        pressedAgain = true;
        QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
        QTest::mouseClick(console->SendButton(), Qt::LeftButton);
    });
    poll.start(5);
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    poll.stop();
    QVERIFY(pressedAgain);
    QVERIFY(locked);
    QTRY_VERIFY_WITH_TIMEOUT(FSim.Output().contains("serial rx: at+ver\\r\\n"), 10000);
    // Unlocked again, the box keeps its text, and the presses inside the pause sent nothing.
    QVERIFY(send->isEnabled());
    QVERIFY(!box->isReadOnly());
    QVERIFY(console->SendButton()->actions().contains(send));
    QCOMPARE(box->toPlainText(), QStringLiteral("at+ver"));
    box->setPlainText("AT+MID");
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    QTRY_VERIFY_WITH_TIMEOUT(FSim.Output().contains("serial rx: AT+MID\\r\\n"), 10000);
    QCOMPARE(FSim.CountLines("at+ver"), 1);
}

void TstMainWindowSerial::batchRunsOnTheSerialModuleWithItsPause() {
    Act("ActionImport")->trigger();
    TImportPanel *import = W()->ImportPanel();
    QCOMPARE(import->FrameDictionary().size(), 24);
    // The hint is the serial transceiver's caption.
    QCOMPARE(import->SelectedDevsHint()->text(), W()->Trx()->GetDevsRowCaption());
    import->FrameDictionary().value(0)->SetRow({true, "AT+MTU=1400", false, true, ""});
    import->FrameDictionary().value(1)->SetRow({false, "AT+NOTSENT", false, true, ""});
    import->FrameDictionary().value(2)->SetRow({true, "AT+MTU", false, true, "0"});
    QSignalSpy done(import->Group(), &TJobGroup::Done);
    const auto before = FSim.Output().size();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(Child<QPushButton>(import, "cxButtonRun"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
    // Each row waits the line's own pause after its send (200 ms), though neither has a delay.
    QVERIFY2(clock.elapsed() >= 390, qPrintable(QString::number(clock.elapsed())));
    QTRY_VERIFY_WITH_TIMEOUT(FSim.Output().mid(before).contains("+OK=1400"), 10000);
    const QString out = FSim.Output().mid(before);
    const auto set = out.indexOf("serial rx: AT+MTU=1400\\r\\n");
    QVERIFY2(set >= 0 && set < out.indexOf("serial rx: AT+MTU\\r\\n"), qPrintable(out));
    QVERIFY(!out.contains("AT+NOTSENT"));
    Act("ActionImport")->trigger();
    QTRY_VERIFY(W()->ParamArea()->isVisible());
}

void TstMainWindowSerial::leaveConfigMode() {
    Act("ActionEntm")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(FSim.Output().contains("AT+ENTM"), 10000);
}

void TstMainWindowSerial::closeDisablesTheSerialActions() {
    Act("ActionUartClose")->trigger();
    QVERIFY(!W()->Trx()->GetIsActive());
    QCOMPARE(Switch()->defaultAction(), Act("ActionUartOpen"));
    for (const char *name : {"ActionUartQuery", "ActionEnCfg", "ActionEntm"})
        QVERIFY2(!Act(name)->isEnabled(), name);
    // After a close the bar opens so that other parameters can be chosen.
    QTRY_VERIFY(Switch()->menu()->isVisible());
    Switch()->menu()->hide();
}

void TstMainWindowSerial::modeSwitchDuringASerialSendIsSafe() {
    W()->SerialBar()->CommName()->setEditText(FPair.A());
    Act("ActionUartOpen")->trigger();
    QVERIFY(W()->Trx()->GetIsActive());
    Act("ActionUartQuery")->trigger();
    QVERIFY(!W()->Trx()->GetCurrentDev()->Queue().empty());
    const QPointer<QObject> old(dynamic_cast<QObject *>(W()->Trx()));
    QVERIFY(old);

    // As in the program: the window's loop is an event loop of its own, and each serial send
    // pauses in a nested one. The operator switches modes during such a pause.
    QEventLoop loop;
    bool switched = false;
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!switched && QThread::currentThread()->loopLevel() >= 2) {
            switched = true;
            Act("ActionUseUdp")->trigger();
        }
        if (switched && old.isNull())
            loop.quit();
    });
    QTimer::singleShot(0, &poll, qOverload<>(&QTimer::start));
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY(switched);
    QVERIFY(W()->IsUdpMode());
    // Freed once the pause had ended, not inside it.
    QVERIFY(old.isNull());
}

void TstMainWindowSerial::enterConfigModeStaysDisabledWhileItRuns() {
    // A module that never answers, on a pair of its own; the test reads what reaches it.
    TSocatPair mute;
    QVERIFY2(mute.Start(), qPrintable(mute.Error()));
    QSerialPort peer;
    peer.setPortName(mute.B());
    QVERIFY2(peer.open(QIODevice::ReadOnly), qPrintable(peer.errorString()));
    Act("ActionUseUart")->trigger();
    W()->SerialBar()->CommName()->setEditText(mute.A());
    Act("ActionUartOpen")->trigger();
    QVERIFY(W()->Trx()->GetIsActive());
    W()->CfgMode()->SetTimeoutMs(1500);
    QSignalSpy finished(W()->CfgMode(), &TCfgModeHandshake::Finished);
    // The periodic enabling rule keeps running; it must not offer the button meanwhile.
    bool offeredWhileWaiting = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        if (W()->CfgMode() && W()->CfgMode()->IsWaiting() && Act("ActionEnCfg")->isEnabled())
            offeredWhileWaiting = true;
    });
    watch.start(5);

    // Returns after the pause that follows "+++".
    Act("ActionEnCfg")->trigger();
    QVERIFY(W()->CfgMode()->IsWaiting());
    QVERIFY(!Act("ActionEnCfg")->isEnabled());
    // The second click of a double click finds the button disabled.
    Act("ActionEnCfg")->trigger();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!offeredWhileWaiting);
    QVERIFY(Act("ActionEnCfg")->isEnabled());
    // Exactly one "+++" went out.
    QByteArray wire;
    while (peer.waitForReadyRead(300))
        wire += peer.readAll();
    wire += peer.readAll();
    QCOMPARE(wire, QByteArray("+++"));
    Act("ActionUartClose")->trigger();
    QTRY_VERIFY(Switch()->menu()->isVisible());
    Switch()->menu()->hide();
}

QTEST_MAIN(TstMainWindowSerial)
#include "tst_mainwindow_serial.moc"
