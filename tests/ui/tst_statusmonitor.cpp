// The status monitor of the main window in network mode, against simulated modules on
// loopback addresses that send a status report every 50 ms (the simulator cycles through
// codes 0x0B, 0x0C, 0x10 and 0x0D). Reports of other codes are handed to the monitor as the
// transceiver raises them, so each case owns rows the simulator never touches.

#include "SimProcess.h"
#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uDevList.h"
#include "uGridIcons.h"
#include "uLanguageRes.h"
#include "uParamArea.h"
#include "uSendIntf.h"
#include "uStatusMonitor.h"
#include "uTranslation.h"
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSplitter>
#include <QTreeWidget>

class TstStatusMonitor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void hiddenUntilADeviceIsShown();
    void reportsOfTheSimulatorReachTheCurrentDevicesRows();
    void reportsByKind_data();
    void reportsByKind();
    void otherDevicesAndHiddenCodesChangeNothing();
    void overflowFadesWithinOnePeriod();
    void headerClickResizesThePane();
    void rowsFollowTheLanguage();

private:
    TfrmMain *W() const { return FSession->Window(); }
    TStatusMonitor *M() const { return W()->StatusMonitor(); }
    TDevice *DevOfIp(const QString &AsIp) const;
    QString Text(const char *AsRow) const { return M()->Row(AsRow)->text(1); }
    int Picture(const char *AsRow) const { return TStatusMonitor::RowPicture(M()->Row(AsRow)); }

    TTestHome FHome;
    TSimProcess FSim;
    std::unique_ptr<TAppSession> FSession;
};

void TstStatusMonitor::initTestCase() {
    const quint16 port = FreeUdpPort();
    QVERIFY(port != 0);
    QVERIFY(WriteFastCfg(FHome));
    QVERIFY2(FSim.Start({"--port", QString::number(port), "--addr", "127.0.0.2,127.0.0.3", "--db",
                         BinDir() + "/data.db", "--can-status", "50"}),
             qPrintable(FSim.Errors()));
    TfrmMain::FirewallProbe = [] { return false; };
    FSession = std::make_unique<TAppSession>();
    FSession->Show();
    QVERIFY(QTest::qWaitForWindowExposed(W()));
    Child<QLineEdit>(W(), "dxBarEditSearchTarget")->setText(QStringLiteral("127.0.0.2-3"));
    Child<QLineEdit>(W(), "dxBarEditSearchPort")->setText(QString::number(port));
    W()->DevList()->SetProbe([](const QString &) { return true; });
    Child<QCheckBox>(W(), "cxCheckBoxAutoSingle")->setChecked(false);
    Child<QAction>(W(), "ActionSearch")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(W()->DevList()->List()->topLevelItemCount(), 2, 5000);
}

void TstStatusMonitor::cleanupTestCase() {
    if (FSession)
        QVERIFY(FSession->Finish(false).isEmpty());
    FSession.reset();
    FSim.Stop();
}

TDevice *TstStatusMonitor::DevOfIp(const QString &AsIp) const {
    QTreeWidget *list = W()->DevList()->List();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(TDevListView::colIp) == AsIp)
            return W()->DevList()->DevOfItem(list->topLevelItem(i));
    return nullptr;
}

void TstStatusMonitor::hiddenUntilADeviceIsShown() {
    // Network mode is on, but the pane waits for a device selection or a grid.
    QVERIFY(W()->IsUdpMode());
    QVERIFY(!M()->isVisible());
    QVERIFY(!M()->CanCacheTimer().isActive());
    QVERIFY(!W()->Trx()->GetCurrentDev());
    W()->ReadDevParams(DevOfIp("127.0.0.2"));
    QTRY_VERIFY(M()->isVisible());
    QVERIFY(M()->CanCacheTimer().isActive());
    QCOMPARE(M()->CanCacheTimer().interval(), 3000);
    QCOMPARE(W()->Trx()->GetCurrentDev(), DevOfIp("127.0.0.2"));
    // Built collapsed, with its initial values under the header.
    QVERIFY(!M()->Row("cxVerticalGrid1CategoryRow_Can")->isExpanded());
    QCOMPARE(M()->Row("cxdtrw_01")->text(0), GetResText("resCptcxdtw_01"));
    QCOMPARE(Picture("cxdtrw_01"), int(giBufferNormal));
    QCOMPARE(Picture("cxdtrw_11"), int(giNotConnected));
    QCOMPARE(Text("cxdtrw_25"), QStringLiteral("0"));
}

void TstStatusMonitor::reportsOfTheSimulatorReachTheCurrentDevicesRows() {
    // The counters of the simulated module start at 100 and grow with each report.
    QTRY_VERIFY_WITH_TIMEOUT(Text("cxdtrw_0B").toInt() >= 100, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(Text("cxdtrw_0D").toInt() >= 100, 5000);
    const int before = Text("cxdtrw_0C").toInt();
    QTRY_VERIFY_WITH_TIMEOUT(Text("cxdtrw_0C").toInt() > before, 5000);
    // The connection state alternates between reports.
    QTRY_COMPARE_WITH_TIMEOUT(Picture("cxdtrw_10"), int(giConnected), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(Picture("cxdtrw_10"), int(giNotConnected), 5000);
}

void TstStatusMonitor::reportsByKind_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("picture");
    QTest::newRow("buffer overflow, value unused")
        << 0x21 << 5u << "cxdtrw_21" << GetResText("resCANoverflow") << int(giBufferOverflow);
    QTest::newRow("connected") << 0x11 << 1u << "cxdtrw_11" << GetResText("resConnected")
                               << int(giConnected);
    QTest::newRow("2 is not connected")
        << 0x11 << 2u << "cxdtrw_11" << GetResText("resununited") << int(giNotConnected);
    QTest::newRow("counter") << 0x25 << 300u << "cxdtrw_25"
                             << "300" << -1;
    QTest::newRow("counter over 2^31 is signed") << 0x26 << 0xFFFFFFFEu << "cxdtrw_26"
                                                 << "-2" << -1;
}

void TstStatusMonitor::reportsByKind() {
    QFETCH(int, code);
    QFETCH(quint32, value);
    QFETCH(QString, row);
    QFETCH(QString, text);
    QFETCH(int, picture);
    const QString log = LogText(W());
    M()->HandleCanStatus(W()->Trx()->GetCurrentDev(), quint8(code), value);
    QCOMPARE(M()->Row(row)->text(1), text);
    QCOMPARE(TStatusMonitor::RowPicture(M()->Row(row)), picture);
    QCOMPARE(LogText(W()), log);
}

void TstStatusMonitor::otherDevicesAndHiddenCodesChangeNothing() {
    TDevice *current = W()->Trx()->GetCurrentDev();
    const QString before = Text("cxdtrw_27");
    // Another module's report is not shown, and says nothing.
    M()->HandleCanStatus(DevOfIp("127.0.0.3"), 0x27, 1);
    M()->HandleCanStatus(DevOfIp("127.0.0.3"), 0x05, 7);
    QCOMPARE(Text("cxdtrw_27"), before);
    // The two hidden counters keep no value and write nothing.
    const QString log = LogText(W());
    M()->HandleCanStatus(current, 0x09, 11);
    M()->HandleCanStatus(current, 0x0A, 12);
    QVERIFY(M()->Row("cxdtrw_09")->isHidden());
    QVERIFY(M()->Row("cxdtrw_0A")->text(1).isEmpty());
    QCOMPARE(LogText(W()), log);
    // Unknown codes are named in uppercase hexadecimal, the value signed.
    M()->HandleCanStatus(current, 0x05, 7);
    M()->HandleCanStatus(current, 0x3C, 0xFFFFFFFFu);
    QVERIFY(LogText(W()).contains(QStringLiteral("收到未知CAN状态上报, CMD:5, Value:7")));
    QVERIFY(LogText(W()).contains(QStringLiteral("收到未知CAN状态上报, CMD:3C, Value:-1")));
}

void TstStatusMonitor::overflowFadesWithinOnePeriod() {
    // Shorter than the real 3 s, so the test waits less; the rule is the same.
    M()->CanCacheTimer().setInterval(200);
    M()->HandleCanStatus(W()->Trx()->GetCurrentDev(), 0x01, 0);
    QCOMPARE(Picture("cxdtrw_01"), int(giBufferOverflow));
    QTRY_COMPARE_WITH_TIMEOUT(Picture("cxdtrw_01"), int(giBufferNormal), 2000);
    QCOMPARE(Text("cxdtrw_01"), GetResText("resCANnormal"));
    M()->CanCacheTimer().setInterval(TStatusMonitor::cFadeMs);
}

void TstStatusMonitor::headerClickResizesThePane() {
    QTreeWidget *pane = M()->Pane();
    QTreeWidgetItem *header = M()->Row("cxVerticalGrid1CategoryRow_Can");
    const auto click = [&] {
        // The header's visible part: in a narrow window the row is wider than the pane.
        QTest::mouseClick(
            pane->viewport(), Qt::LeftButton, {},
            pane->visualItemRect(header).intersected(pane->viewport()->rect()).center());
    };
    QCOMPARE(M()->PaneHeight(), TStatusMonitor::cRowHeight);
    click();
    QVERIFY(header->isExpanded());
    // The header and its 20 shown rows.
    QCOMPARE(M()->PaneHeight(), 21 * TStatusMonitor::cRowHeight);
    QTRY_VERIFY(M()->height() > 10 * TStatusMonitor::cRowHeight);
    QVERIFY(M()->height() <= M()->PaneHeight());
    SaveScreenshot(W(), "screenshot-status-monitor");
    click();
    QVERIFY(!header->isExpanded());
    QCOMPARE(M()->PaneHeight(), TStatusMonitor::cRowHeight);
    QTRY_COMPARE(M()->height(), TStatusMonitor::cRowHeight);
}

void TstStatusMonitor::rowsFollowTheLanguage() {
    TTranslationStore &tr = gTranslations();
    const int start = tr.ActiveIndex();
    M()->HandleCanStatus(W()->Trx()->GetCurrentDev(), 0x20, 0);
    const auto switchTo = [&](int ALocale) {
        tr.SetActiveIndex(tr.LanguageIndexByLocale(ALocale));
        W()->Retranslate();
    };
    switchTo(2052);
    QCOMPARE(M()->Row("cxVerticalGrid1CategoryRow_Can")->text(0), QStringLiteral("状态监控"));
    QCOMPARE(M()->Row("cxdtrw_20")->text(0), QStringLiteral("CAN2发送缓冲区"));
    QCOMPARE(Text("cxdtrw_20"), QStringLiteral("溢出"));
    QCOMPARE(Text("cxdtrw_28"), QStringLiteral("未连接"));
    switchTo(1033);
    QCOMPARE(M()->Row("cxVerticalGrid1CategoryRow_Can")->text(0), QStringLiteral("Status Monitor"));
    QCOMPARE(M()->Row("cxdtrw_20")->text(0), QStringLiteral("CAN2 TX buffer"));
    QCOMPARE(Text("cxdtrw_20"), QStringLiteral("overflow"));
    QCOMPARE(Text("cxdtrw_28"), QStringLiteral("ununited"));
    tr.SetActiveIndex(start);
    W()->Retranslate();
}

QTEST_MAIN(TstStatusMonitor)
#include "tst_statusmonitor.moc"
