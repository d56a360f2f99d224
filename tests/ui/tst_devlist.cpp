// The device list on its own, with devices made in the test: the echo probes run on a bounded
// pool and their results land on the right rows even after the list changed; the column under
// a position (also with dragged columns); the context menu's entries and what they send; the
// switch words; the search port text.

#include "TestBinding.h"
#include "TestHome.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uLogCtrl.h"
#include "uLogView.h"
#include "uSearchBar.h"
#include "uTRX.h"
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>

namespace {
/// Columns of 40, 100, 200, 90 and 60 pixels (the last one hidden) in a 600-pixel list.
void SetFixedWidths(TDevListView &AList) {
    AList.resize(600, 200);
    AList.header()->setSectionResizeMode(QHeaderView::Fixed);
    const int widths[] = {40, 100, 200, 90, 60};
    for (int c = 0; c < int(std::size(widths)); ++c)
        AList.setColumnWidth(c, widths[c]);
    AList.setColumnWidth(TDevListView::colDiag, 80);
}

QString MacOf(int AIndex) {
    return QStringLiteral("ACCF2300%1").arg(AIndex, 4, 16, QChar('0'));
}

/// A transceiver that only records what it would put on the wire, as "MAC:text".
class TRecordingTrx : public TTrx {
public:
    QStringList Sent;
    void DoSendStr(TDevice *ADev, const QString &AsStr) override {
        Sent << ADev->DsMac + QLatin1Char(':') + AsStr;
    }
};

/// One listed device (answering the echo probe or not) in a shown panel with a log.
class TMenuFixture {
public:
    explicit TMenuFixture(bool AbReachable) {
        FPanel.SetLog(&FLog);
        FPanel.SetTrx(&Trx);
        FPanel.SetProbe([AbReachable](const QString &) { return AbReachable; });
        Dev = Trx.Devices().AddEx("127.0.0.2", MacOf(1), "M", "1", PeerBinding("127.0.0.2"));
        QSignalSpy done(&FPanel, &TDevListPanel::ProbeDone);
        FPanel.LvDevsAdd(Dev);
        FPanel.resize(600, 300);
        FPanel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&FPanel));
        QTRY_COMPARE(done.count(), 1);
    }
    ~TMenuFixture() { FPanel.DevMenu()->hide(); }
    TDevListPanel &Panel() { return FPanel; }
    QMenu *Menu() { return FPanel.DevMenu(); }
    /// The operator right-clicks the device's row.
    void OpenMenu() {
        TDevListView *list = FPanel.List();
        emit list->customContextMenuRequested(list->visualItemRect(list->topLevelItem(0)).center());
    }
    QStringList LogLines() const { return FView.Texts(); }

    TRecordingTrx Trx;
    TDevice *Dev = nullptr;

private:
    TMemoryLogView FView;
    TRichEditCtrl FLog{&FView, QString()};
    TDevListPanel FPanel;
};
} // namespace

class TstDevList : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<TDevice *>("TDevice*"); }
    void hundredsOfModulesUseABoundedPool();
    void probeResultForARemovedRowIsDropped();
    void selectAllReportsTheSelectionOnce();
    void rowsAreFoundAfterTheListWasRefilled();
    void moduleTextsShowOnOneLine();
    void columnAtX();
    void columnAtXFollowsDraggedColumns();
    void menuEntrySends_data();
    void menuEntrySends();
    void menuRefusesUnreachableDevice();
    void menuEntryAfterTheDeviceWentSendsNothing();
    void debugSwitchWord_data();
    void debugSwitchWord();
    void searchPortText_data();
    void searchPortText();
};

void TstDevList::hundredsOfModulesUseABoundedPool() {
    TDevices devs;
    TDevListPanel panel;
    std::atomic<int> running{0}, most{0}, calls{0};
    panel.SetProbe([&](const QString &AsIp) {
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        QThread::msleep(5);
        --running;
        ++calls;
        return !AsIp.endsWith(QLatin1String(".7"));
    });
    QSignalSpy done(&panel, &TDevListPanel::ProbeDone);
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        const QString ip = QStringLiteral("127.0.%1.%2").arg(i / 200).arg(i % 200 + 2);
        panel.LvDevsAdd(devs.AddEx(ip, MacOf(i), "M", "1.0", PeerBinding(ip)));
    }
    QCOMPARE(panel.List()->topLevelItemCount(), n);
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), n, 30000);
    QCOMPARE(calls.load(), n);
    QVERIFY(most.load() <= TDevListPanel::MaxProbeThreads);
    QVERIFY(panel.ProbePool().maxThreadCount() <= TDevListPanel::MaxProbeThreads);
    // Exactly the rows whose address does not answer carry icon 4.
    for (int i = 0; i < n; ++i) {
        QTreeWidgetItem *item = panel.List()->topLevelItem(i);
        const bool dead = item->text(TDevListView::colIp).endsWith(QLatin1String(".7"));
        QCOMPARE(TDevListPanel::ItemIcon(item), dead ? 4 : 0);
        QCOMPARE(bool(panel.DevOfItem(item)->PingReply), !dead);
    }
}

void TstDevList::probeResultForARemovedRowIsDropped() {
    auto devs = std::make_unique<TDevices>();
    TDevListPanel panel;
    std::atomic<bool> release{false};
    panel.SetProbe([&](const QString &) {
        while (!release)
            QThread::msleep(1);
        return false;
    });
    QSignalSpy done(&panel, &TDevListPanel::ProbeDone);
    panel.LvDevsAdd(devs->AddEx("127.0.0.2", MacOf(1), "M", "1", PeerBinding("127.0.0.2")));
    // The list and the registry go while the probe is out.
    panel.ClearRows();
    devs.reset();
    release = true;
    panel.ProbePool().waitForDone();
    QTest::qWait(50);
    QCOMPARE(done.count(), 0);
    QCOMPARE(panel.List()->topLevelItemCount(), 0);
}

void TstDevList::selectAllReportsTheSelectionOnce() {
    TDevices devs;
    TDevListPanel panel;
    panel.SetProbe([](const QString &AsIp) { return !AsIp.endsWith(QLatin1String(".3")); });
    int reports = 0;
    QObject::connect(&panel, &TDevListPanel::SelectionChanged, [&] { ++reports; });
    QSignalSpy done(&panel, &TDevListPanel::ProbeDone);
    for (int i = 0; i < 3; ++i) {
        const QString ip = QStringLiteral("127.0.0.%1").arg(i + 2);
        panel.LvDevsAdd(devs.AddEx(ip, MacOf(i), "M", "1.0", PeerBinding(ip)));
    }
    QTRY_COMPARE(done.count(), 3);
    struct TStep {
        int Mode;
        int Reports;
        QList<bool> Flags;
        QList<int> Icons;
    };
    // The unreachable second row keeps its flag, its mark and its icon throughout.
    const QList<TStep> steps{{1, 1, {true, false, true}, {1, 4, 1}},
                             {1, 0, {true, false, true}, {1, 4, 1}},
                             {0, 1, {false, false, false}, {0, 4, 0}},
                             {0, 1, {true, false, true}, {1, 4, 1}},
                             {-1, 1, {false, false, false}, {0, 4, 0}}};
    for (const TStep &step : steps) {
        reports = 0;
        panel.SetAllChecks(step.Mode);
        QCOMPARE(reports, step.Reports);
        for (int i = 0; i < 3; ++i) {
            QTreeWidgetItem *item = panel.List()->topLevelItem(i);
            QCOMPARE(devs.Items(i)->DbChecked, step.Flags[i]);
            QCOMPARE(item->checkState(0) == Qt::Checked, step.Flags[i]);
            QCOMPARE(TDevListPanel::ItemIcon(item), step.Icons[i]);
        }
    }
}

void TstDevList::rowsAreFoundAfterTheListWasRefilled() {
    // Rows are looked up through an index; emptying and refilling the list, and a row added
    // by anything else than a new device, must not leave it pointing at rows that are gone.
    TDevices devs;
    TDevListPanel panel;
    panel.SetProbe([](const QString &) { return true; });
    const QString ip = QStringLiteral("127.0.0.2");
    TDevice *a = devs.AddEx(ip, MacOf(1), "M", "1.0", PeerBinding(ip));
    TDevice *b = devs.AddEx(ip, MacOf(2), "M", "1.0", PeerBinding(ip));
    panel.LvDevsAdd(a);
    QCOMPARE(panel.ItemOfDev(a), panel.List()->topLevelItem(0));
    panel.ClearRows();
    QCOMPARE(panel.ItemOfDev(a), nullptr);
    panel.List()->addTopLevelItem(new QTreeWidgetItem(QStringList{QString(), "other"}));
    panel.LvDevsAdd(b);
    panel.LvDevsAdd(a);
    QCOMPARE(panel.ItemOfDev(b), panel.List()->topLevelItem(1));
    QCOMPARE(panel.ItemOfDev(a), panel.List()->topLevelItem(2));
    // A device with the same MAC and IP as a listed one finds the first such row.
    TDevice *twin = devs.AddEx(ip, MacOf(2), "M2", "1.0", PeerBinding(ip, 48900));
    QCOMPARE(panel.ItemOfDev(twin), panel.List()->topLevelItem(1));
    panel.SetDevIcon(a, TDevListPanel::riWriteFailed);
    QCOMPARE(TDevListPanel::ItemIcon(panel.List()->topLevelItem(2)), 5);
    delete panel.List()->takeTopLevelItem(1);
    QCOMPARE(panel.ItemOfDev(b), nullptr);
    QCOMPARE(panel.ItemOfDev(a), panel.List()->topLevelItem(1));
    panel.ProbePool().waitForDone();
}

void TstDevList::moduleTextsShowOnOneLine() {
    // A name with a line break or an ESC is the module's word, shown escaped on its one row;
    // so is the warning that names it.
    TDevices devs;
    TMemoryLogView view;
    TRichEditCtrl log(&view, QString());
    TDevListPanel panel;
    panel.SetLog(&log);
    panel.SetProbe([](const QString &) { return false; });
    const QString ip = QStringLiteral("127.0.0.2");
    TDevice *dev = devs.AddEx(ip, MacOf(1), QStringLiteral("M1\r\nFAKE\x1b[2J"),
                              QStringLiteral("1.0\n2"), PeerBinding(ip));
    QSignalSpy done(&panel, &TDevListPanel::ProbeDone);
    panel.LvDevsAdd(dev);
    QTRY_COMPARE(done.count(), 1);
    const QTreeWidgetItem *row = panel.List()->topLevelItem(0);
    QCOMPARE(row->text(TDevListView::colName), QStringLiteral("M1\\r\\nFAKE\\x1b[2J"));
    QCOMPARE(row->text(TDevListView::colVer), QStringLiteral("1.0\\n2"));
    // The unreachable module's warning names it.
    const QStringList lines = view.Texts();
    QCOMPARE(lines.filter(QStringLiteral("[127.0.0.2,M1\\r\\nFAKE\\x1b[2J,")).size(), 1);
    QVERIFY(lines.filter(QRegularExpression(QStringLiteral("^FAKE"))).isEmpty());
}

void TstDevList::columnAtX() {
    TDevListView list;
    SetFixedWidths(list);
    QCOMPARE(list.ColumnAtX(0), 0);
    QCOMPARE(list.ColumnAtX(39), 0);
    QCOMPARE(list.ColumnAtX(40), 1);
    QCOMPARE(list.ColumnAtX(139), 1);
    QCOMPARE(list.ColumnAtX(140), 2);
    QCOMPARE(list.ColumnAtX(340), 3);
    QCOMPARE(list.ColumnAtX(429), 3);
    QCOMPARE(list.ColumnAtX(430), 4);
    QCOMPARE(list.ColumnAtX(489), 4);
    // The hidden operation column has no width; the diagnosis column follows the version.
    QCOMPARE(list.ColumnAtX(490), int(TDevListView::colDiag));
    QCOMPARE(list.ColumnAtX(569), int(TDevListView::colDiag));
    // Scrolled to the right, the same x lies in a later column.
    list.resize(200, 200);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    list.horizontalScrollBar()->setValue(100);
    QCOMPARE(list.ColumnAtX(0), 1);
    QCOMPARE(list.ColumnAtX(40), 2);
}

void TstDevList::columnAtXFollowsDraggedColumns() {
    TDevListView list;
    SetFixedWidths(list);
    // The operator drags the MAC column to the front: MAC 0-89, check 90-129, IP 130-229, ...
    list.header()->moveSection(list.header()->visualIndex(TDevListView::colMac), 0);
    QCOMPARE(list.ColumnAtX(10), int(TDevListView::colMac));
    QCOMPARE(list.ColumnAtX(89), int(TDevListView::colMac));
    QCOMPARE(list.ColumnAtX(90), int(TDevListView::colSel));
    QCOMPARE(list.ColumnAtX(129), int(TDevListView::colSel));
    QCOMPARE(list.ColumnAtX(130), int(TDevListView::colIp));
    QCOMPARE(list.ColumnAtX(230), int(TDevListView::colName));
    QCOMPARE(list.ColumnAtX(430), int(TDevListView::colVer));
}

void TstDevList::menuEntrySends_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("sent");
    const QString mac = MacOf(1);
    QTest::newRow("perform entry") << "perform" << QStringList{mac + ":AT+VER\r"};
    // A plug-in's entry has its own handler: neither its caption nor its hint is a command.
    QTest::newRow("caption only") << "caption" << QStringList{};
    QTest::newRow("caption and hint") << "hint" << QStringList{};
}

void TstDevList::menuEntrySends() {
    QFETCH(QString, entry);
    QFETCH(QStringList, sent);
    TMenuFixture f(true);
    QAction *perform = f.Panel().AddPerformEntry("VER", QStringLiteral("版本"), "AT+VER\r");
    // Found again by name: a second call only re-captions.
    QCOMPARE(f.Panel().AddPerformEntry("VER", QStringLiteral("Version"), "ignored"), perform);
    QCOMPARE(perform->objectName(), QStringLiteral("pmlvItem_VER"));
    QCOMPARE(perform->text(), QStringLiteral("Version"));
    QCOMPARE(perform->toolTip(), QStringLiteral("AT+VER\r"));
    QCOMPARE(f.Menu()->findChildren<QAction *>("pmlvItem_VER").size(), 1);
    QAction *caption = f.Menu()->addAction(QStringLiteral("Plug-in function"));
    QAction *hint = f.Menu()->addAction(QStringLiteral("Plug-in with hint"));
    hint->setToolTip(QStringLiteral("AT+Z\r\n"));
    const QHash<QString, QAction *> entries{
        {"perform", perform}, {"caption", caption}, {"hint", hint}};

    f.OpenMenu();
    QTRY_VERIFY(f.Menu()->isVisible());
    entries.value(entry)->trigger();
    QCOMPARE(f.Trx.Sent, sent);
}

void TstDevList::menuRefusesUnreachableDevice() {
    TMenuFixture f(false);
    QCOMPARE(TDevListPanel::ItemIcon(f.Panel().List()->topLevelItem(0)), 4);
    const int warnings = f.LogLines().filter(MacOf(1)).size();
    f.OpenMenu();
    QVERIFY(!f.Menu()->isVisible());
    // The refusal repeats the warning naming the device.
    QCOMPARE(f.LogLines().filter(MacOf(1)).size(), warnings + 1);
}

void TstDevList::menuEntryAfterTheDeviceWentSendsNothing() {
    TMenuFixture f(true);
    QAction *perform = f.Panel().AddPerformEntry("VER", "VER", "AT+VER\r");
    int reads = 0;
    f.Panel().OnReadDevParams = [&reads](TDevice *) { ++reads; };
    f.OpenMenu();
    QTRY_VERIFY(f.Menu()->isVisible());
    // "清空列表" while the menu is open: the rows and the registry go.
    f.Panel().ClearList();
    QCOMPARE(f.Trx.Devices().Count(), 0);
    perform->trigger();
    f.Menu()->findChild<QAction *>("dxBarLargeButtonLvQuery")->trigger();
    QVERIFY(f.Trx.Sent.isEmpty());
    QCOMPARE(reads, 0);
}

void TstDevList::debugSwitchWord_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("word");
    QTest::newRow("up") << "trace=up" << 1;
    QTest::newRow("end") << "trace=end" << 0;
    QTest::newRow("upper case") << "TRACE=UP" << -1;
    QTest::newRow("blank after") << "trace=up " << -1;
    QTest::newRow("find text") << "127.0.0" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TstDevList::debugSwitchWord() {
    QFETCH(QString, text);
    QFETCH(int, word);
    QCOMPARE(DebugSwitchWord(text), word);
}

void TstDevList::searchPortText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port");
    QTest::newRow("default") << "48899" << 48899;
    QTest::newRow("cut to 16 bits") << "70000" << 4464;
    QTest::newRow("not a number") << "abc" << 48899;
    QTest::newRow("empty") << "" << 48899;
    QTest::newRow("hex is no decimal") << "0x10" << 48899;
    QTest::newRow("negative wraps") << "-1" << 65535;
    QTest::newRow("blanks around") << " 5000 " << 5000;
    QTest::newRow("zero") << "0" << 0;
}

void TstDevList::searchPortText() {
    QFETCH(QString, text);
    QFETCH(int, port);
    QCOMPARE(int(TSearchBar::PortFromText(text)), port);
}

QTEST_MAIN(TstDevList)
#include "tst_devlist.moc"
