// The window never writes what the operator did not mean, offscreen against simulated modules:
// the wheel over the grid, a language switch, unread rows, bold perform commands to several
// modules; the device list's diagnosis of slow and mute modules with a read's progress, the
// send interval in the window; the command-line program beside the window; keyboard search,
// sorting the device list and saving the log. Modules: 127.0.0.2 and .3 answer, .4 answers
// the search only, .5 (a second simulator) answers slowly.

#include "RunProgram.h"
#include "SimWindow.h"
#include "WheelEvent.h"
#include "uConsolePanel.h"
#include "uDevice.h"
#include "uIniFile.h"
#include "uIniOpt.h"
#include "uIniSys.h"
#include "uLanguageMenu.h"
#include "uLanguageRes.h"
#include "uMainActions.h"
#include "uParamArea.h"
#include "uParamEditors.h"
#include "uParamGrid.h"
#include "uPerformBar.h"
#include "uSearchBar.h"
#include "uSendIntf.h"
#include "uTranslation.h"
#include <QComboBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

namespace {
const QString cSlowIp = QStringLiteral("127.0.0.5");
constexpr int cSlowMs = 350;
} // namespace

class TstMainWindowSafety : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void wheelOverAnUnfocusedDropDownSendsNothing();
    void languageSwitchKeepsTheValuesReadAndEditsSendThem();
    void unreadRowsShowNoValue();
    void boldPerformToSeveralModulesAsksFirst();
    void deviceListShowsSlowAndMuteModules();
    void commandLineWorksBesideTheWindow();
    void keyboardSearchSortingAndSavingTheLog();

private:
    TfrmMain *W() const { return F.W(); }
    QTreeWidget *List() const { return W()->DevList()->List(); }
    TParamGrid *Grid() const { return W()->Grid(); }
    TDevice *DevOfIp(const QString &AsIp) const;
    void Select(const QStringList &AIps);
    /// Reads the module's parameters into the grid and waits for the read to end.
    void ReadAll(const QString &AsIp);
    TParamEditor *Editor(const QString &AsCmd, int AIndex) const;
    /// The module's values of a command, asked directly.
    QStringList ModuleValues(const QString &AsIp, const QString &AsCmd) const;
    /// Lines the simulators' modules received that set a command.
    int SetsReceived(const QString &AsCmd);

    TSimWindow F;
    TSimProcess FSlow;
    QTemporaryDir FDir;
};

void TstMainWindowSafety::initTestCase() {
    const QString failed = F.Start({"127.0.0.2", "127.0.0.3", "127.0.0.4"},
                                   {"--mute", "2", "--print-sets", "--verbose"});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QVERIFY2(FSlow.Start({"--port", QString::number(F.Port), "--addr", cSlowIp, "--delay",
                          QString::number(cSlowMs), "--db", BinDir() + "/data.db"}),
             qPrintable(FSlow.Errors()));
}

void TstMainWindowSafety::cleanupTestCase() {
    // What the operator set in the window is kept in Cfg.ini where the settings live.
    W()->SearchBar()->IntervalBox()->setValue(250);
    W()->SearchBar()->ReSendBox()->setValue(2);
    gIniSys.AskBoldPerform = false;
    QVERIFY(F.Finish().isEmpty());
    FSlow.Stop();
    const TIniFile ini(F.Home.File(QStringLiteral("Cfg.ini")));
    QCOMPARE(ini.ReadInteger("AT", "ATUdpSendIntervalMs", -1), 250);
    QCOMPARE(ini.ReadInteger("AT", "ATMaxReSendNum", -1), 2);
    QCOMPARE(ini.ReadBool("System", "AskBeforeBoldPerform", true), false);
}

void TstMainWindowSafety::init() {
    W()->DevList()->SetAllChecks(-1);
    W()->ParamArea()->PerformBar()->Confirm = nullptr;
    gIniSys.AskBoldPerform = true;
}

TDevice *TstMainWindowSafety::DevOfIp(const QString &AsIp) const {
    for (int i = 0; i < List()->topLevelItemCount(); ++i)
        if (List()->topLevelItem(i)->text(TDevListView::colIp) == AsIp)
            return W()->DevList()->DevOfItem(List()->topLevelItem(i));
    return nullptr;
}

void TstMainWindowSafety::Select(const QStringList &AIps) {
    W()->DevList()->SetAllChecks(-1);
    for (int i = 0; i < List()->topLevelItemCount(); ++i)
        if (AIps.contains(List()->topLevelItem(i)->text(TDevListView::colIp)))
            List()->topLevelItem(i)->setCheckState(0, Qt::Checked);
    QCOMPARE(W()->Trx()->GetDevices()->SelectedCount(), int(AIps.size()));
}

void TstMainWindowSafety::ReadAll(const QString &AsIp) {
    TDevice *dev = DevOfIp(AsIp);
    QVERIFY(dev);
    W()->ReadDevParams(dev);
    QVERIFY(!dev->Queue().empty());
    QTRY_VERIFY_WITH_TIMEOUT(dev->Queue().empty(), 20000);
}

TParamEditor *TstMainWindowSafety::Editor(const QString &AsCmd, int AIndex) const {
    const QList<TParamEditor *> editors =
        Grid()->Editors(Grid()->GridRowByName("cxGrid_Cmd_" + AsCmd));
    return AIndex < editors.size() ? editors.at(AIndex) : nullptr;
}

QStringList TstMainWindowSafety::ModuleValues(const QString &AsIp, const QString &AsCmd) const {
    const QString reply = DirectQuery(AsIp, F.Port, AsCmd);
    return reply.mid(reply.indexOf(QStringLiteral("+OK=")) + 4).trimmed().split(QLatin1Char(','));
}

int TstMainWindowSafety::SetsReceived(const QString &AsCmd) {
    return F.Sim.CountLines(QStringLiteral(" %1=").arg(AsCmd));
}

void TstMainWindowSafety::wheelOverAnUnfocusedDropDownSendsNothing() {
    Select({"127.0.0.2", "127.0.0.3"});
    ReadAll("127.0.0.2");
    // The first drop-down of the grid, low in the view: the grid can scroll on past it.
    QComboBox *combo = nullptr;
    TParamEditor *editor = nullptr;
    for (QTreeWidgetItem *row : Grid()->CmdRows())
        for (TParamEditor *e : Grid()->Editors(row))
            if (!combo && (combo = qobject_cast<QComboBox *>(e->Input())))
                editor = e;
    QVERIFY(combo);
    Grid()->scrollToItem(Grid()->RowOfEditor(editor), QAbstractItemView::PositionAtBottom);
    QApplication::processEvents();
    Grid()->setFocus();
    const QString before = combo->currentText();
    QVERIFY(!before.isEmpty());
    const QString cmd = Grid()->GetsCmdWordByGridRow(Grid()->RowOfEditor(editor));
    const int sets = SetsReceived(cmd);
    QScrollBar *bar = Grid()->verticalScrollBar();
    const int scrolled = bar->value();
    QVERIFY(scrolled < bar->maximum());
    // A few notches, as the operator scrolling the grid past the drop-down.
    for (int i = 0; i < 3; ++i)
        WheelOver(combo->lineEdit(), -1);
    QCOMPARE(combo->currentText(), before);
    // The notches scrolled the grid instead.
    QVERIFY(bar->value() > scrolled);
    QVERIFY(DevOfIp("127.0.0.2")->Queue().empty() && DevOfIp("127.0.0.3")->Queue().empty());
    // Nothing reached the modules.
    QTest::qWait(300);
    QCOMPARE(SetsReceived(cmd), sets);
    QVERIFY(ModuleValues("127.0.0.2", cmd).contains(before));
}

void TstMainWindowSafety::languageSwitchKeepsTheValuesReadAndEditsSendThem() {
    // The module holds other values than the database's defaults.
    QVERIFY(DirectQuery("127.0.0.2", F.Port, "UART1=57600,8,2,EVEN,NFC").contains("+OK"));
    QVERIFY(DirectQuery("127.0.0.2", F.Port, "MTU=1400").contains("+OK"));
    Select({"127.0.0.2"});
    ReadAll("127.0.0.2");
    QCOMPARE(Editor("UART1", 0)->Value(), QStringLiteral("57600"));
    TLanguageMenu *lang = W()->LanguageMenu();
    lang->Item(-1)->trigger(); // English
    QTRY_COMPARE(Editor("UART1", 0)->Caption(), QStringLiteral("Baud rate"));
    // Shown again as read, marked as read, nothing read anew.
    QCOMPARE(Editor("UART1", 0)->Value(), QStringLiteral("57600"));
    QCOMPARE(Editor("UART1", 2)->Value(), QStringLiteral("2"));
    QCOMPARE(Editor("MTU", 0)->Value(), QStringLiteral("1400"));
    QCOMPARE(TParamGrid::CmdRowStyle(Grid()->RowOfEditor(Editor("UART1", 0))), csSuccess);
    QVERIFY(DevOfIp("127.0.0.2")->Queue().empty());

    // One field edited: the others go out as read.
    auto *data = qobject_cast<QComboBox *>(Editor("UART1", 1)->Input());
    data->setFocus();
    data->lineEdit()->selectAll();
    QTest::keyClicks(data->lineEdit(), "7");
    QTest::keyClick(data->lineEdit(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(ModuleValues("127.0.0.2", "UART1"),
                              QStringList({"57600", "7", "2", "EVEN", "NFC"}), 5000);
    lang->Item(gTranslations().LanguageIndexByLocale(2052))->trigger();
    QCOMPARE(Editor("UART1", 1)->Value(), QStringLiteral("7"));
}

void TstMainWindowSafety::unreadRowsShowNoValue() {
    // The module answers the search but no command: every row stays without a value.
    Select({"127.0.0.4"});
    TDevice *mute = DevOfIp("127.0.0.4");
    W()->ReadDevParams(mute);
    QTRY_VERIFY_WITH_TIMEOUT(mute->Queue().empty(), 20000);
    int rows = 0;
    for (QTreeWidgetItem *row : Grid()->CmdRows())
        for (TParamEditor *e : Grid()->Editors(row)) {
            QVERIFY2(e->Value().isEmpty(), qPrintable(e->objectName() + "=" + e->Value()));
            ++rows;
        }
    QVERIFY(rows > 20);
    // An edit of one field of such a command is refused: nothing goes out, the edit is undone.
    auto *data = qobject_cast<QComboBox *>(Editor("UART1", 1)->Input());
    data->setFocus();
    QTest::keyClicks(data->lineEdit(), "7");
    QTest::keyClick(data->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(LogText(W()).contains(QStringLiteral("UART1 not written to %1").arg(mute->DsMac)));
    QCOMPARE(Editor("UART1", 1)->Value(), QString());
    QVERIFY(mute->Queue().empty());
}

void TstMainWindowSafety::boldPerformToSeveralModulesAsksFirst() {
    Select({"127.0.0.2"});
    ReadAll("127.0.0.2");
    TPerformBar *bar = W()->ParamArea()->PerformBar();
    QToolButton *reset = bar->PerformButton("RELD");
    QToolButton *version = bar->PerformButton("VER");
    QVERIFY(reset && reset->font().bold());
    QVERIFY(version && !version->font().bold());
    QStringList asked;
    bool answer = false;
    bar->Confirm = [&](const QString &AsQuestion) {
        asked << AsQuestion;
        return answer;
    };
    // What the two answering modules received (the mute one may print nothing).
    const auto resets = [this] {
        return F.Sim.Received("127.0.0.2", "AT+RELD\r\n") +
               F.Sim.Received("127.0.0.3", "AT+RELD\r\n");
    };
    const int before = resets();

    // One module: no question.
    QTest::mouseClick(reset, Qt::LeftButton);
    QVERIFY(asked.isEmpty());
    Select({"127.0.0.2", "127.0.0.3", "127.0.0.4"});
    // Not bold: no question.
    QTest::mouseClick(version, Qt::LeftButton);
    QVERIFY(asked.isEmpty());
    // Three modules: asked first, naming the command and the count; "no" sends nothing.
    QTest::mouseClick(reset, Qt::LeftButton);
    QCOMPARE(asked, QStringList({TPerformBar::ManyModulesQuestion(reset->text(), 3)}));
    QVERIFY(asked.first().contains(reset->text()) && asked.first().contains("3"));
    answer = true;
    QTest::mouseClick(reset, Qt::LeftButton);
    QCOMPARE(asked.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(resets(), before + 1 + 2, 5000);

    // The real box: "Do not ask again" with a yes stops the questions, kept in Cfg.ini.
    bar->Confirm = nullptr;
    QTimer::singleShot(0, this, [this] {
        QMessageBox *box = nullptr;
        QTRY_VERIFY((box = W()->findChild<QMessageBox *>("PerformConfirmBox")) && box->isVisible());
        QVERIFY(box->text().contains(" 3 "));
        box->checkBox()->setChecked(true);
        box->button(QMessageBox::Yes)->click();
    });
    QTest::mouseClick(reset, Qt::LeftButton);
    QVERIFY(!gIniSys.AskBoldPerform);
    QTRY_COMPARE_WITH_TIMEOUT(resets(), before + 5, 5000);
    bar->Confirm = [&](const QString &AsQuestion) {
        asked << AsQuestion;
        return false;
    };
    QTest::mouseClick(reset, Qt::LeftButton);
    QCOMPARE(asked.size(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(resets(), before + 7, 5000);
}

void TstMainWindowSafety::deviceListShowsSlowAndMuteModules() {
    // The send interval is set in the window: long enough for the slow module's answers.
    QSpinBox *interval = W()->SearchBar()->IntervalBox();
    QSpinBox *resend = W()->SearchBar()->ReSendBox();
    QCOMPARE(interval->value(), gIniOpt.ATUdpSendIntervalMs);
    interval->setValue(2 * cSlowMs);
    resend->setValue(1);
    QCOMPARE(gIniOpt.ATUdpSendIntervalMs, 2 * cSlowMs);
    QCOMPARE(gIniOpt.ATMaxReSendNum, 1);
    W()->SearchBar()->TargetEdit()->setText(QStringLiteral("127.0.0.2-5"));
    Child<QAction>(W(), "ActionSearch")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(List()->topLevelItemCount(), 4, 5000);

    TDevListPanel *panel = W()->DevList();
    TDevice *slow = DevOfIp(cSlowIp);
    QVERIFY(slow);
    W()->ReadDevParams(slow);
    // A read shows its progress: answered of queued.
    const int total = int(slow->Queue().size());
    QCOMPARE(panel->DiagText(slow), QStringLiteral("0/%1").arg(total));
    QTRY_COMPARE_WITH_TIMEOUT(panel->DiagText(slow), QStringLiteral("1/%1").arg(total), 5000);
    // The last answer's verdict is in the tooltip meanwhile: slow, with its answer time.
    const QString hint = panel->ItemOfDev(slow)->toolTip(TDevListView::colDiag);
    QVERIFY2(hint.contains(QStringLiteral("1 条")) && hint.contains(QStringLiteral("才得到应答")),
             qPrintable(hint));

    TDevice *mute = DevOfIp("127.0.0.4");
    W()->ReadDevParams(DevOfIp("127.0.0.2"));
    QTRY_VERIFY_WITH_TIMEOUT(DevOfIp("127.0.0.2")->Queue().empty(), 20000);
    QCOMPARE(panel->DiagText(DevOfIp("127.0.0.2")), QStringLiteral("应答"));
    mute->Queue().clear();
    W()->ReadDevParams(mute);
    QTRY_COMPARE_WITH_TIMEOUT(panel->DiagText(mute), QStringLiteral("只应答搜索"), 10000);
    const QTreeWidgetItem *muteRow = panel->ItemOfDev(mute);
    QCOMPARE(muteRow->foreground(TDevListView::colDiag).color(), QColor(Qt::red));
    QVERIFY(!muteRow->toolTip(TDevListView::colDiag).isEmpty());

    // Once the read is done, the column shows the verdict: slow, with the answer time.
    QTRY_VERIFY_WITH_TIMEOUT(slow->Queue().empty(), 30000);
    const QString diag = panel->DiagText(slow);
    QVERIFY2(diag.startsWith(QStringLiteral("慢 ")), qPrintable(diag));
    const int ms = diag.section(QLatin1Char(' '), 1, 1).toInt();
    QVERIFY2(ms >= cSlowMs && ms < 2 * cSlowMs, qPrintable(diag));
    if (!ScreenshotDir().isEmpty()) {
        W()->showNormal();
        W()->resize(1280, 800);
        W()->PlaceSplitter();
        QTest::qWait(300);
        SaveWidgetScreenshot(panel, "devlist-diagnosis");
        W()->LanguageMenu()->Item(-1)->trigger();
        QTest::qWait(100);
        SaveWidgetScreenshot(panel, "devlist-diagnosis-english");
        W()->LanguageMenu()->Item(gTranslations().LanguageIndexByLocale(2052))->trigger();
    }
    interval->setValue(100);
}

void TstMainWindowSafety::commandLineWorksBesideTheWindow() {
    // The window holds the search port on 127.0.0.1 (it searched the loopback modules).
    Child<QAction>(W(), "ActionSearch")->trigger();
    const QString cli = BinDir() + QStringLiteral("/qavcfg-cli");
    const QStringList common{
        "--port", QString::number(F.Port), "--home", F.Home.Path(), "--target", "127.0.0.2"};
    const TrCmd get = Run(cli, QStringList{"get", "127.0.0.2", "MID"} + common);
    QVERIFY2(get.Exit == 0, qPrintable(get.Err));
    QCOMPARE(get.OutLines(),
             QStringList({"MID=" + ModuleValues("127.0.0.2", "MID").join(QLatin1Char(','))}));
    const TrCmd verbose = Run(cli, QStringList{"get", "127.0.0.2", "MID", "--verbose"} + common);
    QVERIFY2(verbose.Exit == 0, qPrintable(verbose.Err));
    QVERIFY2(verbose.Err.contains(QStringLiteral("UDP port %1 is held").arg(F.Port)) &&
                 verbose.Err.contains("searching from port"),
             qPrintable(verbose.Err));
    // The window goes on working meanwhile.
    Select({"127.0.0.3"});
    ReadAll("127.0.0.3");
    QCOMPARE(TParamGrid::CmdRowStyle(Grid()->RowOfEditor(Editor("MID", 0))), csSuccess);
}

void TstMainWindowSafety::keyboardSearchSortingAndSavingTheLog() {
    TDevListPanel *panel = W()->DevList();
    // F5 searches.
    panel->ClearList();
    QCOMPARE(List()->topLevelItemCount(), 0);
    QApplication::setActiveWindow(W());
    QTest::keyClick(List(), Qt::Key_F5);
    QTRY_COMPARE_WITH_TIMEOUT(List()->topLevelItemCount(), 4, 5000);
    // Enter in the search target box searches.
    panel->ClearList();
    QTest::keyClick(W()->SearchBar()->TargetEdit(), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(List()->topLevelItemCount(), 4, 5000);

    // A header click sorts, the next reverses; addresses sort by their numbers.
    QHeaderView *header = List()->header();
    const auto clickHeader = [header](int AColumn) {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(AColumn) + header->sectionSize(AColumn) / 2,
                   header->height() / 2));
    };
    const auto ips = [this] {
        QStringList list;
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            list << List()->topLevelItem(i)->text(TDevListView::colIp);
        return list;
    };
    clickHeader(TDevListView::colIp);
    QCOMPARE(ips(), QStringList({"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}));
    clickHeader(TDevListView::colIp);
    QCOMPARE(ips(), QStringList({"127.0.0.5", "127.0.0.4", "127.0.0.3", "127.0.0.2"}));
    // Rows keep their devices: a check and a click still find the right module.
    panel->ItemOfDev(DevOfIp("127.0.0.3"))->setCheckState(0, Qt::Checked);
    QVERIFY(DevOfIp("127.0.0.3")->DbChecked);
    QCOMPARE(W()->Trx()->GetDevices()->SelectedCount(), 1);

    // The log is saved to a file of the operator's choosing.
    const QString file = FDir.filePath("saved-log.txt");
    W()->Console()->ChooseLogFile = [file] { return file; };
    QTest::mouseClick(W()->Console()->SaveLogButton(), Qt::LeftButton);
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(saved.readAll());
    QVERIFY(text.contains(QStringLiteral("home folder")));
    QVERIFY(LogText(W()).contains(QStringLiteral("Log saved to %1").arg(file)));
}

QTEST_MAIN(TstMainWindowSafety)
#include "tst_mainwindow_safety.moc"
