// The language switch of the main window, offscreen, in a process whose system language is
// Chinese (China): the first start takes the system's language, the menu switches and stores
// the choice, every control of the caption table follows, a partial translation is completed
// and written back at exit, and the grid and perform buttons follow the language without
// disturbing a read that is running.

#include "CaptionTable.h"
#include "SimProcess.h"
#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uCaptionFit.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uFlags.h"
#include "uIniFile.h"
#include "uIniSys.h"
#include "uLanguageMenu.h"
#include "uMainActions.h"
#include "uParamArea.h"
#include "uParamGrid.h"
#include "uPerformBar.h"
#include "uSendIntf.h"
#include "uTranslation.h"
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QToolButton>

// Runs the language tests against a fresh test home per test; the session, the simulated module
// and its UDP port live only for one test and are dropped in cleanup.
class TstMainWindowLanguage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstStartTakesTheSystemLanguage();
    void menuListsEnglishThenTheFileLanguages();
    void flagsAreDrawnForTheirLocalesOnly();
    void choosingALanguageRecaptionsEveryControlAndIsStored();
    void searchFieldsAndImportHintFollowTheLanguage();
    void longCaptionsAreCutToFitTheScreen();
    void partialLanguageIsCompletedAndWrittenBackAtExit();
    void gridFollowsTheLanguageButNotUnderARead();

private:
    /// Cfg.ini with short send intervals and, unless -1, the stored language.
    void WriteCfg(int ALocale);
    // Creates and shows a new session over the current test home, then waits until the window is
    // exposed, so the files written before it are what the session reads at start.
    void Start();
    // Shuts the session down, requiring Finish(false) to return an empty result, and drops it so
    // that a later Start in the same test begins from the files as written at exit.
    void Finish();
    /// Every control of the caption table shows its text in the built-in Chinese or English.
    void VerifyAllCaptions(bool AbChinese);
    /// One simulated module on 127.0.0.2, stopped at the end of the test.
    void StartSim();
    /// Searches the simulated module; ADev is its device.
    void FindModule(TDevice *&ADev);
    TfrmMain *W() const { return FSession->Window(); }
    TLanguageMenu *Lang() const { return W()->LanguageMenu(); }
    // Index -1 of Item is the English entry and 0 upward are the file's languages in file order,
    // as the menu test checks entry by entry.
    QToolButton *LangButton() const { return W()->LanguageMenu()->Button(); }

    // Each of these is recreated per test; FPort stays 0 until StartSim picks a free port.
    std::unique_ptr<TTestHome> FHome;
    std::unique_ptr<TAppSession> FSession;
    std::unique_ptr<TSimProcess> FSim;
    quint16 FPort = 0;
};

// Fails every test at once if main() did not give the process a Chinese system locale, since
// several tests expect 2052 without writing it.
void TstMainWindowLanguage::initTestCase() {
    // The process's system language, set by main() before the application started.
    QCOMPARE(QLocale::system().language(), QLocale::Chinese);
    QCOMPARE(TTranslationStore::SystemLocaleId(), 2052);
}

void TstMainWindowLanguage::init() {
    FHome = std::make_unique<TTestHome>();
    // Replaced before each test with a probe that always answers false, so no session depends on
    // the machine's real firewall.
    TfrmMain::FirewallProbe = [] { return false; };
}

// Also reached by tests that never call Finish, so a session still open is shut down here; the
// objects are then released session first, simulator next, test home last.
void TstMainWindowLanguage::cleanup() {
    if (FSession)
        FSession->Finish(false);
    FSession.reset();
    FSim.reset();
    FHome.reset();
}

void TstMainWindowLanguage::StartSim() {
    // A port of 0 means no free UDP port was found, and the simulator is not started.
    FPort = FreeUdpPort();
    QVERIFY(FPort != 0);
    FSim = std::make_unique<TSimProcess>();
    QVERIFY2(FSim->Start({"--port", QString::number(FPort), "--addr", "127.0.0.2", "--db",
                          BinDir() + "/data.db"}),
             qPrintable(FSim->Errors()));
}

// Rewrites only the leading "[System]\nLocale=2052\n" block, 21 bytes, which WriteFastCfg is
// required to put first; the rest of the file is kept byte for byte.
void TstMainWindowLanguage::WriteCfg(int ALocale) {
    QVERIFY(WriteFastCfg(*FHome));
    // WriteFastCfg stores Chinese; here the test decides.
    QFile f(FHome->File("Cfg.ini"));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray text = f.readAll();
    const QByteArray stored = "[System]\nLocale=2052\n";
    QVERIFY(text.startsWith(stored));
    // With -1 the block is removed, leaving no stored language, which the first-start tests need;
    // 1031 or 0 give a block of the same 21 or fewer bytes.
    text.replace(0, stored.size(),
                 ALocale == -1 ? QByteArray()
                               : "[System]\nLocale=" + QByteArray::number(ALocale) + "\n");
    // readAll left the position at the end, so the file is truncated and rewound before writing;
    // without the truncation a shorter text, as with -1, would leave the old tail in the file.
    QVERIFY(f.resize(0));
    QVERIFY(f.seek(0));
    f.write(text);
}

void TstMainWindowLanguage::Start() {
    FSession = std::make_unique<TAppSession>();
    FSession->Show();
    QVERIFY(QTest::qWaitForWindowExposed(W()));
}

void TstMainWindowLanguage::Finish() {
    QVERIFY(FSession->Finish(false).isEmpty());
    FSession.reset();
}

// The failure message names the row's tag with the shown and expected texts, so one run lists
// which control kept the wrong language.
void TstMainWindowLanguage::VerifyAllCaptions(bool AbChinese) {
    for (const TCaptionRow &row : CaptionRows())
        QVERIFY2(Shown(W(), row) == ResText(row.Res, AbChinese),
                 qPrintable(QStringLiteral("%1 shows \"%2\", expected \"%3\"")
                                .arg(row.Tag, Shown(W(), row), ResText(row.Res, AbChinese))));
}

void TstMainWindowLanguage::FindModule(TDevice *&ADev) {
    // Every address is accepted by the probe, so the search reaches the simulator on 127.0.0.2.
    W()->DevList()->SetProbe([](const QString &) { return true; });
    Child<QLineEdit>(W(), "dxBarEditSearchPort")->setText(QString::number(FPort));
    Child<QLineEdit>(W(), "dxBarEditSearchTarget")->setText(QStringLiteral("127.0.0.2"));
    Child<QAction>(W(), "ActionSearch")->trigger();
    QTreeWidget *list = W()->DevList()->List();
    // If the module does not answer within 5000 ms the helper returns early and ADev keeps the
    // caller's nullptr, which the callers' QVERIFY(dev) then reports.
    QTRY_COMPARE_WITH_TIMEOUT(list->topLevelItemCount(), 1, 5000);
    ADev = W()->DevList()->DevOfItem(list->topLevelItem(0));
}

void TstMainWindowLanguage::firstStartTakesTheSystemLanguage() {
    // No stored language and no Language.ini: the session must create the language file and take
    // 2052 from the system.
    WriteCfg(-1);
    QVERIFY(!QFile::exists(FHome->File("Language.ini")));
    Start();
    QVERIFY(QFile::exists(FHome->File("Language.ini")));
    QCOMPARE(gIniSys.SystemLocale, 2052);
    VerifyAllCaptions(true);
    QCOMPARE(LangButton()->toolTip(), TTranslationStore::LocaleDisplayName(2052));
    Finish();
    // The language taken from the system is stored in Cfg.ini at exit, so the next start reads it
    // from there.
    QCOMPARE(TIniFile(FHome->File("Cfg.ini")).ReadInteger("System", "Locale", -1), 2052);
}

void TstMainWindowLanguage::menuListsEnglishThenTheFileLanguages() {
    WriteCfg(2052);
    {
        // File order, not number order; a locale without a flag picture.
        QFile f(FHome->File("Language.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The sections are in the order 1031, 2052, 1041, and the "Custom Resource Strings"
        // section is not offered as a language, so four entries are expected: English plus these
        // three.
        f.write("[1031]\nresBaud=\"Baudrate\"\n[2052]\nresBaud=\"波特率\"\n[1041]\nresBaud=\"x\"\n"
                "[Custom Resource Strings]\nresBaud=\"Baud Rate\"\n");
    }
    Start();
    const QList<QAction *> items = LangButton()->menu()->actions();
    QCOMPARE(items.size(), 4);
    const QStringList captions = {"English", TTranslationStore::LocaleDisplayName(1031),
                                  TTranslationStore::LocaleDisplayName(2052),
                                  TTranslationStore::LocaleDisplayName(1041)};
    // Only the last entry, 1041, has no flag picture; English and the other two have icons.
    const QList<bool> flagged = {true, true, true, false};
    for (int i = 0; i < items.size(); ++i) {
        QCOMPARE(items[i]->text(), captions[i]);
        QCOMPARE(items[i]->icon().isNull(), !flagged[i]);
        // Ties the menu's actions to the Item lookup: items[0] is Item(-1), items[1] is Item(0),
        // and so on.
        QCOMPARE(Lang()->Item(i - 1), items[i]);
        QVERIFY(items[i]->isCheckable());
        QVERIFY(items[i]->actionGroup() && items[i]->actionGroup()->isExclusive());
        QCOMPARE(items[i]->actionGroup(), items[0]->actionGroup());
        // The stored language is marked: checked and bold.
        QCOMPARE(items[i]->isChecked(), i == 2);
        QCOMPARE(items[i]->font().bold(), i == 2);
    }
    QCOMPARE(TTranslationStore::LocaleDisplayName(1031), QStringLiteral("German (Germany)"));
    // A click on the button itself opens the menu.
    QCOMPARE(LangButton()->popupMode(), QToolButton::InstantPopup);
}

void TstMainWindowLanguage::flagsAreDrawnForTheirLocalesOnly() {
    // FlaggedLocales must return exactly these ids in this ascending order; the comparison is of
    // whole lists.
    const QList<int> flagged = {1028, 1031, 1033, 1036, 1049, 2052, 2070, 3082};
    QCOMPARE(FlaggedLocales(), flagged);
    QList<QImage> images;
    for (int id : flagged) {
        const QIcon icon = LocaleFlag(id);
        QVERIFY2(!icon.isNull(), qPrintable(QString::number(id)));
        images << icon.pixmap(QSize(24, 16)).toImage();
    }
    // Eight different pictures.
    for (int i = 0; i < images.size(); ++i)
        for (int j = i + 1; j < images.size(); ++j)
            QVERIFY2(images[i] != images[j],
                     qPrintable(QStringLiteral("%1 = %2").arg(flagged[i]).arg(flagged[j])));
    // Ids outside the list, including 0 and -1, get a null icon rather than a fallback picture.
    for (int id : {0, 1041, 2057, 3076, -1})
        QVERIFY(LocaleFlag(id).isNull());
    if (!ScreenshotDir().isEmpty()) {
        // The flags side by side, four times their size, for a look.
        QImage sheet(images.size() * 28 * 4, 16 * 4, QImage::Format_ARGB32);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        for (int i = 0; i < images.size(); ++i)
            p.drawImage(QRect(i * 28 * 4, 0, 24 * 4, 16 * 4), images[i]);
        p.end();
        sheet.save(ScreenshotDir() + "/flags.png");
    }
}

void TstMainWindowLanguage::choosingALanguageRecaptionsEveryControlAndIsStored() {
    WriteCfg(-1);
    Start();
    VerifyAllCaptions(true);
    // A negative index means 2052 is not among the loaded languages, and the loop below could not
    // pick it.
    const int zh = gTranslations().LanguageIndexByLocale(2052);
    QVERIFY(zh >= 0);
    // English, Chinese, English: no control keeps the other language's text.
    for (const bool chinese : {false, true, false}) {
        QAction *item = Lang()->Item(chinese ? zh : -1);
        QVERIFY(item);
        item->trigger();
        // English is stored as locale 0, not as a missing value, which is what lets it win over
        // the system language later.
        QCOMPARE(gIniSys.SystemLocale, chinese ? 2052 : 0);
        QCOMPARE(gTranslations().ActiveIndex(), chinese ? zh : -1);
        VerifyAllCaptions(chinese);
        QCOMPARE(LangButton()->toolTip(), chinese ? TTranslationStore::LocaleDisplayName(2052)
                                                  : TLanguageMenu::OriginalName());
        QVERIFY(item->isChecked());
        QVERIFY(item->font().bold());
        // Only the active entry is bold; the entry of the other language loses its bold font at
        // each switch.
        QVERIFY(!Lang()->Item(chinese ? -1 : zh)->font().bold());
    }
    Finish();
    QCOMPARE(TIniFile(FHome->File("Cfg.ini")).ReadInteger("System", "Locale", -1), 0);
    // The stored English wins over the Chinese system at the next start.
    Start();
    QCOMPARE(gTranslations().ActiveIndex(), -1);
    VerifyAllCaptions(false);
    QVERIFY(Lang()->Item(-1)->isChecked());
}

void TstMainWindowLanguage::searchFieldsAndImportHintFollowTheLanguage() {
    WriteCfg(-1);
    Start();
    // Finds the form label paired with a field in its parent's QFormLayout, returning "(no label)"
    // when there is no layout or the label is not a QLabel.
    auto label = [this](const char *AsField) {
        QWidget *field = Child<QWidget>(W(), AsField);
        auto *form = field->parentWidget()->findChild<QFormLayout *>();
        auto *l = form ? qobject_cast<QLabel *>(form->labelForField(field)) : nullptr;
        return l ? l->text() : QStringLiteral("(no label)");
    };
    auto *hint = Child<QLabel>(W(), "cxLabelISelectedDevsHint");
    const QString chineseHint = W()->Trx()->GetDevsRowCaption();
    QCOMPARE(hint->text(), chineseHint);
    QCOMPARE(label("dxBarEditSearchTarget"), QStringLiteral("搜索目标"));
    QCOMPARE(label("dxBarComboLocalIp"), QStringLiteral("本机 IP"));
    const int zh = gTranslations().LanguageIndexByLocale(2052);
    Lang()->Item(-1)->trigger();
    QCOMPARE(label("dxBarEditSearchTarget"), QStringLiteral("Search target"));
    QCOMPARE(label("dxBarComboLocalIp"), QStringLiteral("Local IP"));
    QVERIFY(W()->Trx()->GetDevsRowCaption() != chineseHint);
    QCOMPARE(hint->text(), W()->Trx()->GetDevsRowCaption());
    Lang()->Item(zh)->trigger();
    QCOMPARE(label("dxBarEditSearchTarget"), QStringLiteral("搜索目标"));
    QCOMPARE(hint->text(), chineseHint);
}

void TstMainWindowLanguage::longCaptionsAreCutToFitTheScreen() {
    WriteCfg(1031);
    // Twenty repetitions with the last trailing space trimmed, far wider than any caption may be.
    const QString longText = QStringLiteral("Eine sehr lange Beschriftung ").repeated(20).trimmed();
    {
        TIniFile ini(FHome->File("Language.ini"));
        ini.LoadData(TTranslationStore::DefaultContent());
        // Eight resources across the action bar, the language button, the device group, the list,
        // the grid and the perform buttons receive the long text in the German section.
        for (const char *name : {"resCptActionSearch", "resCptdxBarLargeButtonLang",
                                 "resCptcxGroupBoxDevs", "resCptSelectAll", "resSearchWord",
                                 "resCptLvDevName", "resCptbtnSet", "resCptcxBtnRun"})
            ini.WriteString("1031", name, "\"" + longText + "\"");
        ini.UpdateFile();
    }
    Start();
    QCOMPARE(gIniSys.SystemLocale, 1031);
    const QRect screen = W()->screen()->availableGeometry();
    // The minimum size must fit the available screen, else the window could not be laid out
    // without overflowing it.
    QVERIFY2(
        W()->minimumSizeHint().width() <= screen.width(),
        qPrintable(
            QStringLiteral("%1 > %2").arg(W()->minimumSizeHint().width()).arg(screen.width())));
    QVERIFY(W()->width() <= screen.width());
    // The language button stays on the window.
    const QRect lang(LangButton()->mapTo(W(), QPoint()), LangButton()->size());
    QVERIFY(W()->rect().contains(lang));
    // Cut with the mark, the whole text in the hint.
    auto *search = Child<QAction>(W(), "ActionSearch");
    QVERIFY(search->text().endsWith(QChar(0x2026)));
    // The cut text, ellipsis included, must measure at most cMaxCaptionWidth in the action's own
    // font.
    QVERIFY(QFontMetrics(search->font()).horizontalAdvance(search->text()) <= cMaxCaptionWidth);
    // The tooltip carries the whole uncut text so nothing of the caption is lost.
    QCOMPARE(search->toolTip(), longText);
    auto *devs = Child<QGroupBox>(W(), "cxGroupBoxDevs");
    QVERIFY(devs->title().endsWith(QChar(0x2026)));
    QCOMPARE(devs->toolTip(), longText);
    SaveScreenshot(W(), "screenshot-long-captions");
    // Back in Chinese: whole captions, and the hints are theirs again.
    Lang()->Item(gTranslations().LanguageIndexByLocale(2052))->trigger();
    QCOMPARE(search->text(), ResText("resCptActionSearch", true));
    // In Chinese the action's tooltip is its caption again, while the group box gets an empty
    // tooltip, so no long German text stays behind.
    QCOMPARE(search->toolTip(), ResText("resCptActionSearch", true));
    QCOMPARE(devs->title(), ResText("resCptcxGroupBoxDevs", true));
    QCOMPARE(devs->toolTip(), QString());
}

void TstMainWindowLanguage::partialLanguageIsCompletedAndWrittenBackAtExit() {
    StartSim();
    WriteCfg(1031);
    {
        TIniFile ini(FHome->File("Language.ini"));
        // Starting from the default content, only three German entries are set; myOwnNote is no
        // resource and must survive the write-back untouched.
        ini.LoadData(TTranslationStore::DefaultContent());
        ini.WriteString("1031", "resBaud", "\"Baudrate\"");
        ini.WriteString("1031", "resCptActionSearch", "\"Geräte suchen\"");
        ini.WriteString("1031", "myOwnNote", "\"kept\"");
        ini.UpdateFile();
    }
    Start();
    QCOMPARE(gIniSys.SystemLocale, 1031);
    // Its own texts where it has them, the English source texts elsewhere.
    for (const TCaptionRow &row : CaptionRows()) {
        // Rows without a German entry show the English source text from ResText(..., false), not
        // the Chinese of the system.
        const QString expected = row.Res == "resBaud"              ? QStringLiteral("Baudrate")
                                 : row.Res == "resCptActionSearch" ? QStringLiteral("Geräte suchen")
                                                                   : ResText(row.Res, false);
        QCOMPARE(Shown(W(), row), expected);
    }
    TDevice *dev = nullptr;
    FindModule(dev);
    QVERIFY(dev);
    // Reading the parameters builds the perform buttons, and the "Z" button's caption is what adds
    // btnPfm_Z to the German section at exit.
    W()->ReadDevParams(dev);
    QToolButton *restart = W()->ParamArea()->PerformBar()->PerformButton("Z");
    QVERIFY(restart);
    QCOMPARE(restart->text(), QStringLiteral("Restart"));
    Finish();

    const TIniFile ini(FHome->File("Language.ini"));
    // At exit every resource name known to ResTexts exists in the German section, filled where it
    // was missing.
    for (const TResText &t : ResTexts()) {
        const QString name = QString::fromLatin1(t.Name);
        QVERIFY2(ini.ValueExists("1031", name), qPrintable(name));
    }
    QCOMPARE(ini.ReadString("1031", "resBaud", ""), QStringLiteral("\"Baudrate\""));
    QCOMPARE(ini.ReadString("1031", "resCptActionSearch", ""), QStringLiteral("\"Geräte suchen\""));
    QCOMPARE(ini.ReadString("1031", "myOwnNote", ""), QStringLiteral("\"kept\""));
    // A missing entry is written back with its English text in quotes, as resPort shows.
    QCOMPARE(ini.ReadString("1031", "resPort", ""), QStringLiteral("\"Port\""));
    // The missing translator entry is filled with the locale's display name.
    QCOMPARE(ini.ReadString("1031", "_Translator", ""), QStringLiteral("\"German (Germany)\""));
    // The entry the perform button added.
    QCOMPARE(ini.ReadString("1031", "btnPfm_Z", ""), QStringLiteral("\"Restart\""));
    // The other languages are written back as they were.
    QCOMPARE(ini.ReadString("2052", "resBaud", ""), QStringLiteral("\"波特率\""));
    // The perform button's entry is added only to the active language's section.
    QVERIFY(!ini.ValueExists("2052", "btnPfm_Z"));
    QCOMPARE(TIniFile(FHome->File("Cfg.ini")).ReadInteger("System", "Locale", -1), 1031);
}

void TstMainWindowLanguage::gridFollowsTheLanguageButNotUnderARead() {
    StartSim();
    WriteCfg(2052);
    Start();
    const int zh = gTranslations().LanguageIndexByLocale(2052);
    TDevice *dev = nullptr;
    FindModule(dev);
    QVERIFY(dev);
    const QString catg = QStringLiteral("cxGrid_Catg_net");
    TParamGrid *grid = W()->Grid();
    QTreeWidgetItem *row = nullptr;

    // A read is queued: switching keeps its orders and grid, the perform buttons follow.
    W()->ReadDevParams(dev);
    // The queue must still hold the read's orders when the language is switched, else the test
    // would not be switching under a read.
    QVERIFY(!dev->Queue().empty());
    row = grid->GridRowByName(catg);
    QVERIFY(row);
    QCOMPARE(row->text(0), QStringLiteral("网络设置"));
    const QList<QTreeWidgetItem *> cmdRows = grid->CmdRows();
    // Under a running read the switch keeps the same row objects and command rows and leaves the
    // category text in Chinese, and logs that a read is in progress instead of rebuilding.
    Lang()->Item(-1)->trigger();
    QCOMPARE(grid->GridRowByName(catg), row);
    QCOMPARE(grid->CmdRows(), cmdRows);
    QCOMPARE(row->text(0), QStringLiteral("网络设置"));
    QVERIFY(LogText(W()).contains("A read is in progress"));
    QCOMPARE(W()->ParamArea()->PerformBar()->PerformButton("Z")->text(), QStringLiteral("Restart"));
    VerifyAllCaptions(false);
    // The read completes over the kept grid.
    QTRY_VERIFY_WITH_TIMEOUT(dev->Queue().empty(), 20000);
    // After the read the grid is enabled again, though no rebuild happened.
    QVERIFY(grid->isEnabled());

    // Idle: the grid is rebuilt in the new language.
    Lang()->Item(zh)->trigger();
    // The row is looked up again because the idle switch rebuilds the grid and the previous
    // pointer may no longer be in it.
    row = grid->GridRowByName(catg);
    QVERIFY(row);
    QCOMPARE(row->text(0), QStringLiteral("网络设置"));
    Lang()->Item(-1)->trigger();
    row = grid->GridRowByName(catg);
    QVERIFY(row);
    QCOMPARE(row->text(0), QStringLiteral("Network"));
    QVERIFY(grid->isEnabled());
    QVERIFY(!grid->CmdRows().isEmpty());
    QCOMPARE(W()->ParamArea()->PerformBar()->PerformButton("Z")->text(), QStringLiteral("Restart"));
    // Nothing was read by the switch.
    QVERIFY(dev->Queue().empty());
    // The mode in the status bar follows too.
    QCOMPARE(Child<QLabel>(W(), "dxStatusMode")->text(), QStringLiteral("By UDP"));
    // A read after the switch reports in the new language.
    W()->ReadDevParams(dev);
    QTRY_VERIFY_WITH_TIMEOUT(dev->Queue().empty(), 20000);
    // The success line carries the device's DsMac, checking that the new read's log text is
    // English.
    QVERIFY(LogText(W()).contains("Query success-" + dev->DsMac + "-[MID]"));
    if (!ScreenshotDir().isEmpty()) {
        QMenu *menu = LangButton()->menu();
        // The menu pops up below the button, at its height, so the screenshot shows it as a click
        // would.
        menu->popup(LangButton()->mapToGlobal(QPoint(0, LangButton()->height())));
        QTRY_VERIFY(menu->isVisible());
        SaveScreenshot(W(), "screenshot-english", menu);
        menu->hide();
    }

    // An empty device list: nothing is rebuilt, the captions still follow.
    W()->ClearDevsAndGrid();
    Lang()->Item(zh)->trigger();
    QCOMPARE(grid->CmdRows().size(), 0);
    VerifyAllCaptions(true);
    QCOMPARE(Child<QLabel>(W(), "dxStatusMode")->text(), QStringLiteral("通过网络操作"));
}

int main(int argc, char **argv) {
    // The system's language for the whole process: Chinese (China).
    qputenv("LC_ALL", "zh_CN.UTF-8");
    qputenv("LANG", "zh_CN.UTF-8");
    qputenv("LANGUAGE", "zh_CN");
    QApplication app(argc, argv);
    // Records this source's directory for QTest's lookup of test data; qExec then runs the private
    // slots with initTestCase first and init and cleanup around each test.
    QTEST_SET_MAIN_SOURCE_PATH
    TstMainWindowLanguage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow_language.moc"
