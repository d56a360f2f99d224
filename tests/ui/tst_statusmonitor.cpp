// The status monitor of the main window in network mode, against simulated modules on
// loopback addresses that send a status report every 50 ms (the simulator cycles through
// codes 0x0B, 0x0C, 0x10 and 0x0D). Reports of other codes are handed to the monitor as the
// transceiver raises them, so each case owns rows the simulator never touches.

#include "SimWindow.h"
#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uDevList.h"
#include "uGridIcons.h"
#include "uLanguageMenu.h"
#include "uLanguageRes.h"
#include "uParamArea.h"
#include "uParamGrid.h"
#include "uPerformBar.h"
#include "uSendIntf.h"
#include "uStatusMonitor.h"
#include "uTranslation.h"
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QScrollBar>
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
    void gridKeepsItsShareWhenTheLayoutChanges();
    void rowsFollowTheLanguage();

private:
    TfrmMain *W() const { return F.W(); }
    TStatusMonitor *M() const { return W()->StatusMonitor(); }
    TDevice *DevOfIp(const QString &AsIp) const;
    QString Text(const char *AsRow) const { return M()->Row(AsRow)->text(1); }
    int Picture(const char *AsRow) const { return TStatusMonitor::RowPicture(M()->Row(AsRow)); }

    TSimWindow F;
};

void TstStatusMonitor::initTestCase() {
    const QString failed = F.Start({"127.0.0.2", "127.0.0.3"}, {"--can-status", "50"});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TstStatusMonitor::cleanupTestCase() {
    QVERIFY(F.Finish().isEmpty());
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
        const QRect rect = pane->visualItemRect(header);
        QVERIFY(pane->viewport()->rect().contains(rect.topLeft()));
        QTest::mouseClick(pane->viewport(), Qt::LeftButton, {},
                          QPoint(rect.left() + 20, rect.center().y()));
    };
    QCOMPARE(M()->PaneHeight(), TStatusMonitor::cRowHeight);
    click();
    QVERIFY(header->isExpanded());
    // The header and its 20 shown rows.
    QCOMPARE(M()->PaneHeight(), 21 * TStatusMonitor::cRowHeight);
    QTRY_VERIFY(M()->height() > 10 * TStatusMonitor::cRowHeight);
    QVERIFY(M()->height() <= M()->PaneHeight());
    // Caption and value share the width: nothing to scroll sideways.
    QVERIFY(!pane->horizontalScrollBar()->isVisible());
    SaveScreenshot(W(), "screenshot-status-monitor");
    click();
    QVERIFY(!header->isExpanded());
    QCOMPARE(M()->PaneHeight(), TStatusMonitor::cRowHeight);
    QTRY_COMPARE(M()->height(), TStatusMonitor::cRowHeight);
}

void TstStatusMonitor::gridKeepsItsShareWhenTheLayoutChanges() {
    // Expanded, the pane asks for more than there is: the grid keeps 200 pixels, not only
    // right after the header click but whenever the column's layout changes.
    QTreeWidgetItem *header = M()->Row("cxVerticalGrid1CategoryRow_Can");
    const QSize size = W()->size();
    W()->DevList()->SetAllChecks(-1);
    header->setExpanded(true);
    QTRY_VERIFY(W()->Grid()->height() >= 200);
    // The perform toolbar comes below the grid, then the window gets lower.
    W()->DevList()->SetAllChecks(1);
    QTRY_VERIFY(W()->ParamArea()->PerformBar()->isVisible());
    QTRY_VERIFY2(W()->Grid()->height() >= 200, qPrintable(QString::number(W()->Grid()->height())));
    W()->resize(size.width(), 560);
    QTRY_VERIFY2(W()->Grid()->height() >= 200, qPrintable(QString::number(W()->Grid()->height())));
    header->setExpanded(false);
    W()->DevList()->SetAllChecks(-1);
    W()->resize(size);
}

void TstStatusMonitor::rowsFollowTheLanguage() {
    const int start = gTranslations().ActiveIndex();
    M()->HandleCanStatus(W()->Trx()->GetCurrentDev(), 0x20, 0);
    W()->LanguageMenu()->SelectLanguageByLocale(2052);
    QCOMPARE(M()->Row("cxVerticalGrid1CategoryRow_Can")->text(0), QStringLiteral("状态监控"));
    QCOMPARE(M()->Row("cxdtrw_20")->text(0), QStringLiteral("CAN2发送缓冲区"));
    QCOMPARE(Text("cxdtrw_20"), QStringLiteral("溢出"));
    QCOMPARE(Text("cxdtrw_28"), QStringLiteral("未连接"));
    W()->LanguageMenu()->SelectLanguageByLocale(1033);
    QCOMPARE(M()->Row("cxVerticalGrid1CategoryRow_Can")->text(0), QStringLiteral("Status Monitor"));
    QCOMPARE(M()->Row("cxdtrw_20")->text(0), QStringLiteral("CAN2 TX buffer"));
    QCOMPARE(Text("cxdtrw_20"), QStringLiteral("overflow"));
    QCOMPARE(Text("cxdtrw_28"), QStringLiteral("ununited"));
    // The README's picture: the whole window in English with the monitor expanded.
    M()->Row("cxVerticalGrid1CategoryRow_Can")->setExpanded(true);
    SaveScreenshot(W(), "screenshot-english-status");
    M()->Row("cxVerticalGrid1CategoryRow_Can")->setExpanded(false);
    W()->LanguageMenu()->SelectLanguage(start);
}

QTEST_MAIN(TstStatusMonitor)
#include "tst_statusmonitor.moc"
