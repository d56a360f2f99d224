// The main window when devices go while their reads and writes are still out: "清空列表" and a
// mode switch with queued queries and saves, against simulated modules that answer late
// (127.0.0.2-3, every reply delayed). The late replies must not reach anything: no result line
// for a device that is gone, no row painted, and the next read of the same module shows what
// the module holds.

#include "SimProcess.h"
#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uLanguageRes.h"
#include "uModeController.h"
#include "uParamEditors.h"
#include "uParamGrid.h"
#include "uSendIntf.h"
#include "uTRX.h"
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>

namespace {
/// Every reply comes this late; the send interval is longer, so nothing is resent.
constexpr int cDelayMs = 300;
} // namespace

class TstMainWindowLate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void devicesGoWhileTheirOrdersAreOut_data();
    void devicesGoWhileTheirOrdersAreOut();

private:
    TfrmMain *W() const { return FSession->Window(); }
    QTreeWidget *List() const { return Child<QTreeWidget>(W(), "cxListViewDevs"); }
    void Search();
    TDevice *DevOfIp(const QString &AsIp) const;
    /// The module-name editor of the grid.
    QLineEdit *MidInput() const;

    TTestHome FHome;
    TSimProcess FSim;
    quint16 FPort = 0;
    std::unique_ptr<TAppSession> FSession;
};

void TstMainWindowLate::initTestCase() {
    FPort = FreeUdpPort();
    QVERIFY(FPort != 0);
    QVERIFY(WriteFastCfg(FHome, 2 * cDelayMs, 400, 1));
    QVERIFY2(
        FSim.Start({"--port", QString::number(FPort), "--addr", "127.0.0.2,127.0.0.3", "--delay",
                    QString::number(cDelayMs), "--verbose", "--db", BinDir() + "/data.db"}),
        qPrintable(FSim.Errors()));
    TfrmMain::FirewallProbe = [] { return false; };
    FSession = std::make_unique<TAppSession>();
    FSession->Show();
    QVERIFY(QTest::qWaitForWindowExposed(W()));
    W()->DevList()->SetProbe([](const QString &) { return true; });
    Child<QLineEdit>(W(), "dxBarEditSearchTarget")->setText(QStringLiteral("127.0.0.2-3"));
    Child<QLineEdit>(W(), "dxBarEditSearchPort")->setText(QString::number(FPort));
}

void TstMainWindowLate::cleanupTestCase() {
    if (FSession)
        QVERIFY(FSession->Finish(false).isEmpty());
    FSession.reset();
    FSim.Stop();
}

void TstMainWindowLate::Search() {
    W()->ActionSearchExecute();
    QTRY_COMPARE_WITH_TIMEOUT(List()->topLevelItemCount(), 2, 10000);
}

TDevice *TstMainWindowLate::DevOfIp(const QString &AsIp) const {
    for (int i = 0; i < List()->topLevelItemCount(); ++i)
        if (List()->topLevelItem(i)->text(TDevListView::colIp) == AsIp)
            return W()->DevList()->DevOfItem(List()->topLevelItem(i));
    return nullptr;
}

QLineEdit *TstMainWindowLate::MidInput() const {
    QTreeWidgetItem *row = W()->Grid()->GridRowByName("cxGrid_Cmd_MID");
    if (!row || W()->Grid()->Editors(row).isEmpty())
        return nullptr;
    return qobject_cast<QLineEdit *>(W()->Grid()->Editors(row).first()->Input());
}

void TstMainWindowLate::devicesGoWhileTheirOrdersAreOut_data() {
    QTest::addColumn<bool>("modeSwitch");
    QTest::newRow("clear list") << false;
    QTest::newRow("mode switch") << true;
}

void TstMainWindowLate::devicesGoWhileTheirOrdersAreOut() {
    QFETCH(bool, modeSwitch);
    Search();
    W()->DevList()->SetAllChecks(1);
    TDevice *a = DevOfIp("127.0.0.2");
    TDevice *b = DevOfIp("127.0.0.3");
    QVERIFY(a && b);
    // Queries for the first module, then a write of its name to both.
    W()->ReadDevParams(a);
    QLineEdit *edit = MidInput();
    QVERIFY(edit);
    const QString name = QStringLiteral("LATE-%1").arg(modeSwitch ? 2 : 1);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, name);
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(!a->Queue().empty() && !b->Queue().empty());
    // The second module's write is out (its queue held nothing else); its answer is on its
    // way, and so is the first module's answer to its first query.
    QVERIFY(FSim.WaitForOutput(QStringLiteral("AT+MID=%1").arg(name), 10000));
    const int mark = LogText(W()).size();
    const QPointer<QObject> old(W()->Mode()->CurrentTrx());
    if (modeSwitch)
        Child<QAction>(W(), "ActionUseUdp")->trigger();
    else
        QTest::mouseClick(Child<QPushButton>(W(), "cxButtonClearLvDevs"), Qt::LeftButton);
    QCOMPARE(List()->topLevelItemCount(), 0);
    QCOMPARE(W()->Grid()->topLevelItemCount(), 0);
    QCOMPARE(W()->Trx()->GetDevices()->Count(), 0);

    // The modules answer the new search after their late replies (same sockets, same delay),
    // so once the rows are back every late reply has arrived.
    Search();
    if (modeSwitch)
        QTRY_VERIFY(old.isNull());
    const QString after = LogText(W()).mid(mark);
    // Any result line, in the language the window shows.
    QStringList results;
    for (const char *res :
         {"resQuerySuccess", "resQueryFail", "resSetSuccess", "resSetFail", "resRequestTimedOut"})
        results << QRegularExpression::escape(GetResText(QString::fromLatin1(res)) + "-");
    const QRegularExpression result(results.join(QLatin1Char('|')));
    QVERIFY2(!result.match(after).hasMatch(), qPrintable(after));
    QCOMPARE(W()->Grid()->topLevelItemCount(), 0);

    // The same module, read again as the new device it now is: its rows hold its own values.
    TDevice *again = DevOfIp("127.0.0.2");
    QVERIFY(again);
    W()->ReadDevParams(again);
    QTreeWidgetItem *row = W()->Grid()->GridRowByName("cxGrid_Cmd_MID");
    QVERIFY(row);
    QTRY_COMPARE_WITH_TIMEOUT(TParamGrid::CmdRowStyle(row), csSuccess, 30000);
    const QString reply = DirectQuery("127.0.0.2", FPort, "MID");
    QVERIFY2(reply.contains("+OK="), qPrintable(reply));
    QCOMPARE(MidInput()->text(), reply.mid(reply.indexOf("+OK=") + 4).trimmed());
    // Leave nothing queued for the next row of the table.
    W()->DevList()->SetAllChecks(-1);
    W()->DevList()->ClearList();
}

QTEST_MAIN(TstMainWindowLate)
#include "tst_mainwindow_late.moc"
