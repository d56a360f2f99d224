// The main window in network mode, driven offscreen through object names against simulated
// modules on loopback addresses (127.0.0.2-4; the third one never answers AT commands).

#include "SimProcess.h"
#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uFrmDevFwUp.h"
#include "uFwUpPart.h"
#include "uGlobals.h"
#include "uIniSearch.h"
#include "uLanguageRes.h"
#include "uParamEditors.h"
#include "uParamGrid.h"
#include "uSearchBar.h"
#include "uSendIntf.h"
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>

namespace {
// The simulator receives these three addresses comma-joined through --addr. They are already in
// ascending order, which lets searchFindsModulesOnce compare the sorted addresses it found
// directly against this list.
const QStringList cModuleIps{"127.0.0.2", "127.0.0.3", "127.0.0.4"};
} // namespace

/// Receives the URLs the window asks the desktop to open.
class TUrlRecorder : public QObject {
    Q_OBJECT
public:
    // Holds every URL handed to Open, in arrival order. contextMenuOpensWebPage compares the whole
    // list, so any extra open request fails that test.
    QList<QUrl> Urls;
public slots:
    // QDesktopServices::setUrlHandler calls this slot by the name given as a string, "Open".
    // Renaming the slot silently disconnects the handler.
    void Open(const QUrl &AUrl) { Urls << AUrl; }
};

// QtTest runs the private slots in their declared order against one window and one simulator.
// Tests build on state left by earlier ones: the three rows from searchFindsModulesOnce, and
// checks cleared at the end of most tests. Reordering the declarations can therefore break tests
// that pass alone.
class TstMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void startsInNetworkModeWithBrandedCaption();
    void deviceListShowsWholeColumnsAtStart();
    void layoutHasEveryToolbarButtonInOrder();
    void splittersNeverCollapse();
    void searchEditsUpdateSettingsAtOnce();
    void searchFindsModulesOnce();
    void checkMarksFollowClicksAndButtons();
    void autoSingleSelectsAndReads();
    void findBoxSelectsAndFindsNext();
    void debugSwitchWords();
    void contextMenuOpensWebPage();
    void unreachableModuleCannotBeSelected();
    void clickingAModuleReadsItsParameters();
    void performToolbarFollowsSelectionAndSetsAll();
    void editingWritesToEverySelectedModule();
    void timeoutPaintsTheRowAsFailed();
    void clearListEmptiesRegistryAndSearchListsAgain();
    void modeSwitchReplacesTransceiver();

private:
    // The window belongs to FSession, so this and the accessors below are valid only between
    // initTestCase and cleanupTestCase.
    TfrmMain *W() const { return FSession->Window(); }
    QTreeWidget *List() const { return Child<QTreeWidget>(W(), "cxListViewDevs"); }
    TDevListPanel *Panel() const { return W()->DevList(); }
    // Triggers the search and waits up to 5 s for exactly AExpectedRows rows. A list that grows
    // past that number also fails, on timeout.
    void Search(int AExpectedRows);
    void ClickRow(int ARow, int AColumn);
    int RowOfIp(const QString &AsIp) const;
    TParamGrid *Grid() const { return W()->Grid(); }
    /// The text editor of a command row's parameter.
    QLineEdit *TextInput(const QString &AsCmd, int AIndex) const;

    TTestHome FHome;
    TSimProcess FSim;
    // Stays 0 until initTestCase picks a free port. The simulator and the search-port edit both
    // use it.
    quint16 FPort = 0;
    // Reset in cleanupTestCase before the simulator stops, so the window is torn down while its
    // peers still exist.
    std::unique_ptr<TAppSession> FSession;
};

void TstMainWindow::initTestCase() {
    // A result of 0 counts as failure. Every later step needs a real port shared by the simulator
    // and the window.
    FPort = FreeUdpPort();
    QVERIFY(FPort != 0);
    // The configuration is written into the test home before the session exists, so the window is
    // created after it is in place.
    QVERIFY(WriteFastCfg(FHome));
    // The simulator serves all three addresses on FPort and is given the data.db from the binary
    // folder. FSim.Errors() becomes the failure message if startup fails.
    QVERIFY2(FSim.Start({"--port", QString::number(FPort), "--addr", cModuleIps.join(','), "--mute",
                         "2", "--db", BinDir() + "/data.db"}),
             qPrintable(FSim.Errors()));
    // Nothing here may reach a real network: the search goes to loopback addresses only.
    TfrmMain::FirewallProbe = [] { return false; };
    // The firewall probe stub is installed above, before this line creates the window.
    FSession = std::make_unique<TAppSession>();
    FSession->Show();
    QVERIFY(QTest::qWaitForWindowExposed(W()));
    // Room for every column of the list whatever the screen; clicks go to column centres.
    W()->showNormal();
    W()->resize(1360, 820);
    // Widths for the splitter's three parts, set after the resize so they fit inside the
    // 1360-pixel-wide window.
    Child<QSplitter>(W(), "RzSplitterMain")->setSizes({600, 420, 340});
    auto *port = Child<QLineEdit>(W(), "dxBarEditSearchPort");
    auto *target = Child<QLineEdit>(W(), "dxBarEditSearchTarget");
    QVERIFY(port && target);
    // This range covers exactly the three addresses in cModuleIps. searchEditsUpdateSettingsAtOnce
    // later expects this same string in gIniSearch.SearchTarget, without the field having been
    // edited again.
    target->setText(QStringLiteral("127.0.0.2-4"));
    port->setText(QString::number(FPort));
}

void TstMainWindow::cleanupTestCase() {
    // Finish(false) must return an empty result. The session is then destroyed before the
    // simulator process is stopped.
    if (FSession)
        QVERIFY(FSession->Finish(false).isEmpty());
    FSession.reset();
    FSim.Stop();
}

void TstMainWindow::Search(int AExpectedRows) {
    QAction *search = Child<QAction>(W(), "ActionSearch");
    // Fails early if a previous step left the action hidden, as in serial mode, or disabled.
    QVERIFY(search->isVisible() && search->isEnabled());
    search->trigger();
    QVERIFY(search->isEnabled()); // re-enabled after its 500 ms wait
    QTRY_COMPARE_WITH_TIMEOUT(List()->topLevelItemCount(), AExpectedRows, 5000);
}

// Clicks the row at the horizontal centre of the column, found by adding up section widths.
// Example: widths 30, 120 and 200 with AColumn 2 give x = 30 + 120 + 100 = 250.
void TstMainWindow::ClickRow(int ARow, int AColumn) {
    QTreeWidgetItem *item = List()->topLevelItem(ARow);
    int x = 0;
    for (int c = 0; c < AColumn; ++c)
        x += List()->header()->sectionSize(c);
    x += List()->header()->sectionSize(AColumn) / 2;
    // Bring the column's centre into view, then click there.
    QScrollBar *h = List()->horizontalScrollBar();
    // Centres x in the viewport. With a 600-pixel viewport and x = 250, 250 − 300 is negative, so
    // the bar stays at 0 and the click lands at 250.
    h->setValue(qMax(0, x - List()->viewport()->width() / 2));
    // The row rectangle is read after scrolling, because only the y centre is used and it does not
    // depend on the horizontal offset.
    const QRect r = List()->visualItemRect(item);
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {},
                      QPoint(x - h->value(), r.center().y()));
}

// A linear scan over the IP column that returns the first match, or -1. Callers either check for a
// row of 0 or more or rely on the search having listed every address.
int TstMainWindow::RowOfIp(const QString &AsIp) const {
    for (int i = 0; i < List()->topLevelItemCount(); ++i)
        if (List()->topLevelItem(i)->text(TDevListView::colIp) == AsIp)
            return i;
    return -1;
}

// Finds the grid row named "cxGrid_Cmd_" plus the command word. It returns null when the row is
// missing, when the row has AIndex or fewer editors, or when that editor's input is not a
// QLineEdit.
QLineEdit *TstMainWindow::TextInput(const QString &AsCmd, int AIndex) const {
    QTreeWidgetItem *row = Grid()->GridRowByName("cxGrid_Cmd_" + AsCmd);
    if (!row || Grid()->Editors(row).size() <= AIndex)
        return nullptr;
    return qobject_cast<QLineEdit *>(Grid()->Editors(row).at(AIndex)->Input());
}

void TstMainWindow::startsInNetworkModeWithBrandedCaption() {
    QVERIFY(Child<QAction>(W(), "ActionUseUdp")->isChecked());
    QVERIFY(!Child<QAction>(W(), "ActionUseUart")->isChecked());
    QVERIFY(W()->IsUdpMode());
    // The expected caption is built from two database options and the version macro, in the form
    // "name-product Vversion". It therefore follows whatever data.db holds.
    const QString caption =
        QStringLiteral("%1-%2 V%3")
            .arg(DmDatabase()->QueryOptStr("company_short_name"),
                 DmDatabase()->QueryOptStr("product_name"), QStringLiteral(QAV_VERSION_TEXT));
    QCOMPARE(W()->windowTitle(), caption);
    QVERIFY(caption.startsWith(QStringLiteral("QAV-")));
    // Network mode shows the list and the search, hides the serial buttons.
    QVERIFY(Panel()->isVisible());
    // These are the actions that network mode must hide. The failure message names the first one
    // still visible.
    for (const char *name :
         {"ActionUartOpen", "ActionUartClose", "ActionUartQuery", "ActionEnCfg", "ActionEntm",
          "ActionSetCare", "dxBarLargeButtonUiDebug", "dxBarLargeButtonImpExp"})
        QVERIFY2(!Child<QAction>(W(), name)->isVisible(), name);
    // Some buttons are checked as widgets by object name rather than as actions, because they are
    // looked up as the tool buttons themselves.
    QVERIFY(!Child<QWidget>(W(), "dxBarLargeButtonUartSwitch")->isVisible());
    QVERIFY(Child<QWidget>(W(), "dxBarLargeButtonSearch")->isVisible());
    QVERIFY(!Child<QWidget>(W(), "dxBarLargeButtonSoftCfg")->isVisible());
    QVERIFY(Child<QWidget>(W(), "dxBarLargeButtonLang")->isVisible());
    // The first hint line names the home folder.
    QTRY_VERIFY(LogText(W()).contains(FHome.Path()));
}

void TstMainWindow::layoutHasEveryToolbarButtonInOrder() {
    auto *bar = Child<QToolBar>(W(), "dxBarManager1Bar1");
    QVERIFY(bar);
    // Buttons the toolbar makes for plain actions carry no name; those go by their action.
    QStringList items;
    // Each toolbar entry becomes "|" for a separator, the button widget's object name when it has
    // one, or the action's object name otherwise. That is why the wanted list mixes both kinds of
    // name.
    for (QAction *a : bar->actions()) {
        QWidget *w = bar->widgetForAction(a);
        if (a->isSeparator())
            items << "|";
        else if (w && !w->objectName().isEmpty())
            items << w->objectName();
        else
            items << a->objectName();
    }
    const QStringList want{"ActionUseUdp",
                           "ActionUseUart",
                           "|",
                           "dxBarLargeButtonSearch",
                           "dxBarLargeButtonUartSwitch",
                           "ActionEnCfg",
                           "ActionUartQuery",
                           "ActionEntm",
                           "|",
                           "ActionFwUp",
                           "|",
                           "dxBarLargeButtonUiDebug",
                           "|",
                           "ActionSetCare",
                           "|",
                           "dxBarLargeButtonImpExp",
                           "ActionExport",
                           "ActionImport",
                           "dxBarLargeButtonSoftCfg",
                           "|",
                           "dxBarLargeButtonLang"};
    QCOMPARE(items, want);
    // Captions are checked on the actions themselves, including ActionSearch, ActionSoftCfg and
    // ActionLang, whose buttons appear in the order above under their widget names.
    const QList<std::pair<const char *, const char *>> captions{
        {"ActionUseUdp", "通过网络操作"}, {"ActionUseUart", "通过串口操作"},
        {"ActionSearch", "刷新设备列表"}, {"ActionUartOpen", "打开串口"},
        {"ActionUartClose", "关闭串口"},  {"ActionEnCfg", "进入配置状态"},
        {"ActionUartQuery", "读取参数"},  {"ActionEntm", "退出配置状态"},
        {"ActionFwUp", "固件升级"},       {"dxBarLargeButtonUiDebug", "UI debug"},
        {"ActionSetCare", "指令集维护"},  {"dxBarLargeButtonImpExp", "参数导入导出"},
        {"ActionExport", "导出"},         {"ActionImport", "导入"},
        {"ActionSoftCfg", "软件设置"},    {"ActionLang", "语言"}};
    for (const auto &[name, caption] : captions)
        QCOMPARE(Child<QAction>(W(), name)->text(), QString::fromUtf8(caption));
    // The two mode buttons are a radio pair.
    QVERIFY(Child<QAction>(W(), "ActionUseUdp")->actionGroup()->isExclusive());
    // Both modes share one exclusive group, so checking one mode unchecks the other.
    QCOMPARE(Child<QAction>(W(), "ActionUseUdp")->actionGroup(),
             Child<QAction>(W(), "ActionUseUart")->actionGroup());
}

void TstMainWindow::deviceListShowsWholeColumnsAtStart() {
    // Before anything has moved the splitter: every column of the list, the MAC above all, is
    // inside the list's visible width.
    QTreeWidget *list = List();
    QVERIFY(list->isVisible());
    // A maximum of 0 means the horizontal bar cannot scroll, so the whole header fits. The loop
    // below still checks each named column's right edge against the viewport width.
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    QHeaderView *h = list->header();
    for (int c : {TDevListView::colIp, TDevListView::colMac, TDevListView::colVer})
        QVERIFY2(h->sectionViewportPosition(c) + h->sectionSize(c) <= list->viewport()->width(),
                 qPrintable(QString::number(c)));
}

// Runs before any test clicks in the list. It leaves the splitters at their forced small sizes,
// which is why ClickRow has to scroll columns into view.
void TstMainWindow::splittersNeverCollapse() {
    for (const char *name : {"RzSplitterMain", "RzSplitterSend"}) {
        auto *s = Child<QSplitter>(W(), name);
        QVERIFY2(s, name);
        // With collapsing off, QSplitter keeps every part at or above its minimum size, even when
        // asked for zero.
        QVERIFY(!s->childrenCollapsible());
        // Dragging a handle all the way leaves every part a width of its own.
        s->setSizes(QList<int>(s->count(), 0) << 0);
        QList<int> sizes = s->sizes();
        sizes[0] = 0;
        s->setSizes(sizes);
        for (int i = 0; i < s->count(); ++i)
            if (s->widget(i)->isVisible())
                QVERIFY2(s->sizes().at(i) > 0, name);
    }
}

void TstMainWindow::searchEditsUpdateSettingsAtOnce() {
    auto *word = Child<QLineEdit>(W(), "dxBarEditSearchWord");
    auto *port = Child<QLineEdit>(W(), "dxBarEditSearchPort");
    const QString oldWord = word->text();
    // Each edit updates the setting during setText itself, without an editingFinished event. Here
    // 70000 gives 4464, which is 70000 − 65536, so the value is wrapped to 16 bits.
    port->setText(QStringLiteral("70000"));
    QCOMPARE(gIniSearch.SearchPort, 4464);
    // A non-numeric port falls back to 48899.
    port->setText(QStringLiteral("abc"));
    QCOMPARE(gIniSearch.SearchPort, 48899);
    word->setText(QStringLiteral("HELLO"));
    QCOMPARE(gIniSearch.SearchWord, QStringLiteral("HELLO"));
    // Restores the word and the simulator's port so that later searches reach the simulated
    // modules again.
    word->setText(oldWord);
    port->setText(QString::number(FPort));
    QCOMPARE(gIniSearch.SearchPort, int(FPort));
    QCOMPARE(gIniSearch.SearchTarget, QStringLiteral("127.0.0.2-4"));
}

void TstMainWindow::searchFindsModulesOnce() {
    // First search of the run, so the rows must be new: unchecked, icon 0, with a MAC and a
    // backing device.
    Search(3);
    QStringList ips;
    for (int i = 0; i < 3; ++i) {
        QTreeWidgetItem *item = List()->topLevelItem(i);
        ips << item->text(TDevListView::colIp);
        QCOMPARE(item->checkState(0), Qt::Unchecked);
        QCOMPARE(TDevListPanel::ItemIcon(item), 0);
        QVERIFY(!item->text(TDevListView::colMac).isEmpty());
        QVERIFY(Panel()->DevOfItem(item));
    }
    // Sorted before the comparison, so the order in which the modules answered does not matter.
    ips.sort();
    QCOMPARE(ips, cModuleIps);
    // A second search lists nobody twice.
    Search(3);
    // Search(3) returns as soon as three rows exist, so this pause gives late duplicate answers
    // time to add rows before the counts are checked.
    QTest::qWait(300);
    QCOMPARE(List()->topLevelItemCount(), 3);
    QCOMPARE(W()->Trx()->GetDevices()->Count(), 3);
}

void TstMainWindow::checkMarksFollowClicksAndButtons() {
    TDevices *devs = W()->Trx()->GetDevices();
    // Automatic single selection is turned off first. With it on, a first-column click also reads
    // and deselects the others, as autoSingleSelectsAndReads shows.
    Child<QCheckBox>(W(), "cxCheckBoxAutoSingle")->setChecked(false);
    // A click in the first column toggles the mark (and reads nothing).
    ClickRow(0, 0);
    QCOMPARE(List()->topLevelItem(0)->checkState(0), Qt::Checked);
    QVERIFY(Panel()->DevOfItem(List()->topLevelItem(0))->DbChecked);
    QCOMPARE(TDevListPanel::ItemIcon(List()->topLevelItem(0)), 1);
    ClickRow(0, 0);
    QCOMPARE(List()->topLevelItem(0)->checkState(0), Qt::Unchecked);
    QCOMPARE(TDevListPanel::ItemIcon(List()->topLevelItem(0)), 0);
    // Select all, invert, and the icons and flags follow.
    QTest::mouseClick(Child<QPushButton>(W(), "cxButton8"), Qt::LeftButton);
    QCOMPARE(devs->SelectedCount(), 3);
    ClickRow(1, 0);
    QCOMPARE(devs->SelectedCount(), 2);
    QTest::mouseClick(Child<QPushButton>(W(), "cxButton4"), Qt::LeftButton);
    QCOMPARE(devs->SelectedCount(), 1);
    QVERIFY(Panel()->DevOfItem(List()->topLevelItem(1))->DbChecked);
    QCOMPARE(TDevListPanel::ItemIcon(List()->topLevelItem(1)), 1);
    QCOMPARE(TDevListPanel::ItemIcon(List()->topLevelItem(0)), 0);
    Panel()->SetAllChecks(-1);
    QCOMPARE(devs->SelectedCount(), 0);
    // The write path's icons: a failed write shows 5, checking again shows the selection.
    TDevice *dev = Panel()->DevOfItem(List()->topLevelItem(2));
    Panel()->SetDevIcon(dev, TDevListPanel::riWriteFailed);
    // The failure icon stays until the mark changes. Checking the row again repaints it with the
    // selection icon, 1.
    QCOMPARE(TDevListPanel::ItemIcon(List()->topLevelItem(2)), 5);
    QCOMPARE(Panel()->ItemOfDev(dev), List()->topLevelItem(2));
    ClickRow(2, 0);
    QCOMPARE(TDevListPanel::ItemIcon(List()->topLevelItem(2)), 1);
    Panel()->SetAllChecks(-1);
}

void TstMainWindow::autoSingleSelectsAndReads() {
    QList<TDevice *> reads;
    // The read hook is swapped for a recorder and restored at the end, so later tests read
    // parameters through the window's own handler.
    const auto oldRead = Panel()->OnReadDevParams;
    Panel()->OnReadDevParams = [&reads](TDevice *ADev) { reads << ADev; };
    auto *autoSingle = Child<QCheckBox>(W(), "cxCheckBoxAutoSingle");
    autoSingle->setChecked(true);
    // All three rows are checked first. The click on a non-first column must then leave only that
    // row checked, and it must read once.
    Panel()->SetAllChecks(1);
    ClickRow(1, 2);
    TDevices *devs = W()->Trx()->GetDevices();
    QCOMPARE(devs->SelectedCount(), 1);
    QCOMPARE(List()->topLevelItem(1)->checkState(0), Qt::Checked);
    QCOMPARE(reads, QList<TDevice *>{Panel()->DevOfItem(List()->topLevelItem(1))});
    // Even the first column reads with automatic single selection on.
    ClickRow(0, 0);
    QCOMPARE(devs->SelectedCount(), 1);
    QCOMPARE(reads.size(), 2);
    autoSingle->setChecked(false);
    // Without it, any column but the first reads and leaves the marks alone.
    ClickRow(2, 3);
    QCOMPARE(reads.size(), 3);
    QCOMPARE(reads.last(), Panel()->DevOfItem(List()->topLevelItem(2)));
    QCOMPARE(devs->SelectedCount(), 1);
    Panel()->SetAllChecks(-1);
    Panel()->OnReadDevParams = oldRead;
}

void TstMainWindow::findBoxSelectsAndFindsNext() {
    auto *find = Child<QLineEdit>(W(), "cxTextEditFindDev");
    // The box starts with this text as its value, not as a placeholder. debugSwitchWords puts it
    // back at its end.
    QCOMPARE(find->text(), QStringLiteral("Find device ..."));
    // Typing alone selects the first row whose text contains the value. Return and the find-next
    // button then each move one match further.
    find->setText(QStringLiteral("127.0.0"));
    QTreeWidgetItem *first = List()->currentItem();
    QVERIFY(first && first->isSelected());
    QCOMPARE(List()->indexOfTopLevelItem(first), 0);
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(List()->indexOfTopLevelItem(List()->currentItem()), 1);
    QTest::mouseClick(Child<QToolButton>(W(), "cxButtonFindNext"), Qt::LeftButton);
    QCOMPARE(List()->indexOfTopLevelItem(List()->currentItem()), 2);
    // No wrap-around at the end.
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(List()->indexOfTopLevelItem(List()->currentItem()), 2);
    // A MAC matches without regard to case.
    const QString mac = List()->topLevelItem(1)->text(TDevListView::colMac).toLower();
    find->setText(mac);
    QCOMPARE(List()->indexOfTopLevelItem(List()->currentItem()), 1);
    // With no match, the selection is emptied rather than left on the previous row.
    find->setText(QStringLiteral("no such module"));
    QVERIFY(List()->selectedItems().isEmpty());
}

void TstMainWindow::debugSwitchWords() {
    auto *find = Child<QLineEdit>(W(), "cxTextEditFindDev");
    QAction *uiDebug = Child<QAction>(W(), "dxBarLargeButtonUiDebug");
    find->setFocus();
    // Switch words are acted on only at Return. An unknown word after "trace=" leaves debug mode
    // as it was, and "trace=end" turns it off and hides the UI debug button again.
    find->setText(QStringLiteral("trace=up"));
    QTest::keyClick(find, Qt::Key_Return);
    QVERIFY(gDebugMode);
    QVERIFY(uiDebug->isVisible());
    find->setText(QStringLiteral("trace=nothing"));
    QTest::keyClick(find, Qt::Key_Return);
    QVERIFY(gDebugMode);
    find->setText(QStringLiteral("trace=end"));
    QTest::keyClick(find, Qt::Key_Return);
    QVERIFY(!gDebugMode);
    QVERIFY(!uiDebug->isVisible());
    find->setText(QStringLiteral("Find device ..."));
}

void TstMainWindow::contextMenuOpensWebPage() {
    TUrlRecorder recorder;
    // While registered, QDesktopServices::openUrl sends http URLs to the recorder instead of the
    // desktop. It is unregistered before the comparison so that no later test is affected.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "Open");
    QTreeWidgetItem *item = List()->topLevelItem(1);
    TDevice *dev = Panel()->DevOfItem(item);
    const QPoint pos = List()->visualItemRect(item).center();
    // The signal is emitted directly instead of by a right click, so the menu opens for this
    // item's position.
    emit List()->customContextMenuRequested(pos);
    QMenu *menu = Panel()->DevMenu();
    QTRY_VERIFY(menu->isVisible());
    QCOMPARE(Child<QAction>(menu, "dxBarStaticLvTitle")->text(), dev->DsMac);
    QAction *fwUp = Child<QAction>(menu, "dxBarLargeButtonLvFwUp");
    // The upgrade entry is shown exactly when the database option eth_fw_up_enable is set.
    QCOMPARE(fwUp->isVisible(), DmDatabase()->QueryOptBool("eth_fw_up_enable"));
    Child<QAction>(menu, "dxBarLargeButtonLvWeb")->trigger();
    menu->hide();
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(recorder.Urls, QList<QUrl>{QUrl(QStringLiteral("http://") + dev->DsIp)});

    // The read entry reads the module named in the title.
    QList<TDevice *> reads;
    const auto oldRead = Panel()->OnReadDevParams;
    Panel()->OnReadDevParams = [&reads](TDevice *ADev) { reads << ADev; };
    // The menu is already hidden, and its entries are triggered directly. They act on the module
    // named in the menu title, which was set when the menu opened.
    Child<QAction>(menu, "dxBarLargeButtonLvQuery")->trigger();
    Panel()->OnReadDevParams = oldRead;
    QCOMPARE(reads, QList<TDevice *>{dev});

    // The upgrade entry opens the module's upgrade window: the address it answered from, the
    // local address it answered on.
    fwUp->trigger();
    // The upgrade window is filled from the device's binding: the peer address it answered from,
    // and the local address it answered on.
    QCOMPARE(W()->FwUp()->Windows().size(), 1);
    TFrmDevFwUp *up = W()->FwUp()->Windows().first();
    QCOMPARE(up->GetDevIp(), dev->BindPeerIP());
    QCOMPARE(Child<QComboBox>(up, "cxComboBoxLoIp")->currentText(), dev->BindIP());
    // Closed here. unreachableModuleCannotBeSelected later expects the list of upgrade windows to
    // be empty.
    up->close();
}

void TstMainWindow::unreachableModuleCannotBeSelected() {
    Panel()->ClearList();
    QCOMPARE(List()->topLevelItemCount(), 0);
    Panel()->SetProbe([](const QString &AsIp) { return AsIp != QLatin1String("127.0.0.3"); });
    // QSignalSpy needs TDevice* registered as a metatype to record ProbeDone's argument.
    qRegisterMetaType<TDevice *>("TDevice*");
    QSignalSpy probes(Panel(), &TDevListPanel::ProbeDone);
    Search(3);
    // One probe runs per listed module, so three ProbeDone signals mean every row has its final
    // icon.
    QTRY_COMPARE_WITH_TIMEOUT(probes.count(), 3, 10000);
    QTreeWidgetItem *dead = nullptr;
    for (int i = 0; i < 3; ++i)
        if (List()->topLevelItem(i)->text(TDevListView::colIp) == QLatin1String("127.0.0.3"))
            dead = List()->topLevelItem(i);
    QVERIFY(dead);
    QCOMPARE(TDevListPanel::ItemIcon(dead), 4);
    TDevice *dev = Panel()->DevOfItem(dead);
    QVERIFY(!dev->PingReply);
    QVERIFY(LogText(W()).contains(dev->DsMac));
    // Invert checks the others and leaves it alone; clicks on it only repeat the warning.
    QTest::mouseClick(Child<QPushButton>(W(), "cxButton4"), Qt::LeftButton);
    QCOMPARE(W()->Trx()->GetDevices()->SelectedCount(), 2);
    QVERIFY(!dev->DbChecked);
    QCOMPARE(dead->checkState(0), Qt::Unchecked);
    QCOMPARE(TDevListPanel::ItemIcon(dead), 4);
    // Each refused click or upgrade adds one more log line with the MAC. Counting them shows that
    // the action was refused, not silently ignored.
    const int warnings = LogText(W()).count(dev->DsMac);
    ClickRow(List()->indexOfTopLevelItem(dead), 0);
    QVERIFY(!dev->DbChecked);
    QCOMPARE(LogText(W()).count(dev->DsMac), warnings + 1);
    // Nor is it upgraded: its menu's upgrade entry opens no window.
    Child<QAction>(Panel()->DevMenu(), "dxBarStaticLvTitle")->setText(dev->DsMac);
    Child<QAction>(Panel()->DevMenu(), "dxBarLargeButtonLvFwUp")->trigger();
    QVERIFY(W()->FwUp()->Windows().isEmpty());
    QCOMPARE(LogText(W()).count(dev->DsMac), warnings + 2);
    Panel()->SetAllChecks(-1);
    // The probe is restored to accept everything, then the list is cleared and searched again, so
    // the following tests see three selectable rows.
    Panel()->SetProbe([](const QString &) { return true; });
    Panel()->ClearList();
    Search(3);
}

void TstMainWindow::clickingAModuleReadsItsParameters() {
    Child<QCheckBox>(W(), "cxCheckBoxAutoSingle")->setChecked(false);
    const int row = RowOfIp("127.0.0.2");
    QVERIFY(row >= 0);
    TDevice *dev = Panel()->DevOfItem(List()->topLevelItem(row));
    // With automatic single selection off, a click on the name column reads the module without
    // changing any marks.
    ClickRow(row, TDevListView::colName);
    QVERIFY(Grid()->GridRowByName("cxGrid_Dev_Dev"));
    QVERIFY(Grid()->GridRowByName("cxGrid_Devs_SelectedCount"));
    QTreeWidgetItem *mid = Grid()->GridRowByName("cxGrid_Cmd_MID");
    QVERIFY(mid);
    QCOMPARE(W()->Trx()->GetCurrentDev(), dev);
    // The MID row turns to the success style once its reply arrives, which can take up to 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(TParamGrid::CmdRowStyle(mid), csSuccess, 10000);
    // The editors hold what the module holds.
    const QString reply = DirectQuery("127.0.0.2", FPort, "MID");
    QVERIFY2(reply.contains("+OK="), qPrintable(reply));
    const QString value = reply.mid(reply.indexOf("+OK=") + 4).trimmed();
    QCOMPARE(Grid()->Editors(mid).first()->Value(), value);
    QVERIFY(LogText(W()).contains(
        QStringLiteral("%1-%2-[MID]").arg(GetResText("resQuerySuccess"), dev->DsMac)));
    // Waits for the device queue to drain, so no reply still in flight from this read reaches the
    // next test.
    QTRY_VERIFY_WITH_TIMEOUT(dev->Queue().empty(), 10000);
    SaveScreenshot(W(), "screenshot-network");
}

void TstMainWindow::performToolbarFollowsSelectionAndSetsAll() {
    auto *bar = Child<QWidget>(W(), "RzToolbarPfm");
    auto *set = Child<QToolButton>(W(), "btnSet");
    QVERIFY(bar && set);
    QCOMPARE(set->text(), QStringLiteral("[ 一键设置所有参数 ]"));
    QCOMPARE(set->toolTip(),
             QStringLiteral("点击此按钮，界面上所有的参数(包括未展开的参数)都将发送到连接的设备"));
    // The previous tests left no module checked.
    QCOMPARE(W()->Trx()->GetDevices()->SelectedCount(), 0);
    QVERIFY(!bar->isVisible());
    // Clicking first-column marks goes from one checked module (bar shown), to two, back to one
    // (still shown), and then to none (bar hidden).
    const int a = RowOfIp("127.0.0.2"), b = RowOfIp("127.0.0.3");
    ClickRow(a, 0);
    QVERIFY(bar->isVisible());
    ClickRow(b, 0);
    ClickRow(a, 0);
    QVERIFY(bar->isVisible());
    ClickRow(b, 0);
    QVERIFY(!bar->isVisible());

    // Every parameter of the grid that was read goes to the shown module, and only to it; the
    // rows not read (collapsed categories) are named, not written.
    ClickRow(a, 0);
    TDevice *shown = W()->Trx()->GetCurrentDev();
    QCOMPARE(shown, Panel()->DevOfItem(List()->topLevelItem(a)));
    const QString other = Panel()->DevOfItem(List()->topLevelItem(b))->DsMac;
    int commands = 0;
    QStringList unread;
    for (QTreeWidgetItem *row : Grid()->CmdRows()) {
        if (Grid()->Editors(row).isEmpty())
            continue;
        const QString word = Grid()->GetsCmdWordByGridRow(row);
        if (IsOrderRead(shown->Orders().FindQueryCmd(word)))
            ++commands;
        else
            unread << word;
    }
    QVERIFY(commands > 10);
    QVERIFY(!unread.isEmpty());
    QTest::mouseClick(set, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(shown->Queue().empty(), 20000);
    const QString log = LogText(W());
    const int answered =
        log.count(QStringLiteral("%1-%2-[").arg(GetResText("resSetSuccess"), shown->DsMac)) +
        log.count(QStringLiteral("%1-%2-[").arg(GetResText("resSetFail"), shown->DsMac));
    // Every written command must be answered exactly once for the shown MAC, with either success
    // or failure.
    QCOMPARE(answered, commands);
    QVERIFY(log.contains(QStringLiteral("Not written, as not read from %1: %2")
                             .arg(shown->DsMac, unread.join(QStringLiteral(", ")))));
    QVERIFY(
        log.contains(QStringLiteral("%1-%2-[MID]").arg(GetResText("resSetSuccess"), shown->DsMac)));
    // The other module's MAC must appear in no result line at all, so nothing was sent to it.
    QVERIFY(!log.contains(QStringLiteral("-%1-[").arg(other)));
    ClickRow(a, 0);
    QVERIFY(!bar->isVisible());
}

void TstMainWindow::editingWritesToEverySelectedModule() {
    const int a = RowOfIp("127.0.0.2"), b = RowOfIp("127.0.0.3"), c = RowOfIp("127.0.0.4");
    ClickRow(a, 0);
    ClickRow(b, 0);
    QCOMPARE(W()->Trx()->GetDevices()->SelectedCount(), 2);
    const QString before4 = Panel()->DevOfItem(List()->topLevelItem(c))->DsMac;
    QLineEdit *edit = TextInput("MID", 0);
    QVERIFY(edit);
    edit->setFocus();
    edit->selectAll();
    // keyClicks replaces the selected text, and Return sends the new value to every checked
    // module.
    QTest::keyClicks(edit, "ROOM-7");
    QTest::keyClick(edit, Qt::Key_Return);
    for (const QString &ip : {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")})
        QTRY_VERIFY_WITH_TIMEOUT(DirectQuery(ip, FPort, "MID").contains("+OK=ROOM-7"), 10000);
    for (int r : {a, b}) {
        const QString mac = Panel()->DevOfItem(List()->topLevelItem(r))->DsMac;
        QTRY_VERIFY(LogText(W()).contains(
            QStringLiteral("%1-%2-[MID]").arg(GetResText("resSetSuccess"), mac)));
        QCOMPARE(TDevListPanel::ItemIcon(List()->topLevelItem(r)), 1);
    }
    // The module that was not selected got nothing.
    QVERIFY(!LogText(W()).contains(QStringLiteral("-%1-[MID]").arg(before4)));
    Panel()->SetAllChecks(-1);
}

void TstMainWindow::timeoutPaintsTheRowAsFailed() {
    const int mute = RowOfIp("127.0.0.4");
    TDevice *dev = Panel()->DevOfItem(List()->topLevelItem(mute));
    ClickRow(mute, TDevListView::colName);
    // The first queued command times out; the timeout empties the device's queue.
    QTreeWidgetItem *first = nullptr;
    // The first visible command row is taken as the first command queued.
    for (QTreeWidgetItem *row : Grid()->CmdRows())
        if (Grid()->GetCmdRowVisiable(row)) {
            first = row;
            break;
        }
    QVERIFY(first);
    const QString cmd = Grid()->GetsCmdWordByGridRow(first);
    // The failure style can appear only after the request timeout, hence the 10 s wait.
    QTRY_COMPARE_WITH_TIMEOUT(TParamGrid::CmdRowStyle(first), csFailure, 10000);
    QVERIFY(LogText(W()).contains(
        QStringLiteral("%1-%2-[%3]").arg(GetResText("resRequestTimedOut"), dev->DsMac, cmd)));
    // Nothing had been read: the editors are empty.
    for (TParamEditor *e : Grid()->Editors(first))
        QCOMPARE(e->Value(), QString());
    QTRY_VERIFY(dev->Queue().empty());
}

void TstMainWindow::clearListEmptiesRegistryAndSearchListsAgain() {
    QVERIFY(List()->topLevelItemCount() > 0);
    QVERIFY(Grid()->topLevelItemCount() > 0);
    // The clear button also empties the parameter grid and the current device, not just the list
    // and registry.
    QTest::mouseClick(Child<QPushButton>(W(), "cxButtonClearLvDevs"), Qt::LeftButton);
    QCOMPARE(List()->topLevelItemCount(), 0);
    QCOMPARE(Grid()->topLevelItemCount(), 0);
    QVERIFY(!W()->Trx()->GetCurrentDev());
    QCOMPARE(W()->Trx()->GetDevices()->Count(), 0);
    // Refills the list so the mode-switch test starts from a populated network mode.
    Search(3);
}

void TstMainWindow::modeSwitchReplacesTransceiver() {
    // The transceiver pointer is kept so the test can show that switching builds a new object
    // instead of reusing this one.
    ISend *udp = W()->Trx();
    Child<QAction>(W(), "ActionUseUart")->trigger();
    QVERIFY(!W()->IsUdpMode());
    QVERIFY(W()->Trx() && W()->Trx() != udp);
    QVERIFY(Child<QAction>(W(), "ActionUseUart")->isChecked());
    QVERIFY(!Panel()->isVisible());
    QVERIFY(!Child<QAction>(W(), "ActionSearch")->isVisible());
    QVERIFY(Child<QAction>(W(), "ActionUartQuery")->isVisible());
    // The toolbar lays its buttons out on the event loop.
    QTRY_VERIFY(Child<QWidget>(W(), "dxBarLargeButtonUartSwitch")->isVisible());
    QCOMPARE(List()->topLevelItemCount(), 0);
    // Back: a new network transceiver with an empty registry; pressing the current mode
    // again replaces it once more.
    Child<QAction>(W(), "ActionUseUdp")->trigger();
    QVERIFY(W()->IsUdpMode());
    ISend *second = W()->Trx();
    QCOMPARE(second->GetDevices()->Count(), 0);
    // Triggering the mode that is already current still builds a new transceiver. Both mode
    // actions must stay enabled afterwards.
    Child<QAction>(W(), "ActionUseUdp")->trigger();
    QVERIFY(W()->Trx() != second);
    QVERIFY(Child<QAction>(W(), "ActionUseUdp")->isChecked());
    QVERIFY(Child<QAction>(W(), "ActionUseUdp")->isEnabled());
    QVERIFY(Child<QAction>(W(), "ActionUseUart")->isEnabled());
    // The search parameters reach the new transceiver.
    Search(3);
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
