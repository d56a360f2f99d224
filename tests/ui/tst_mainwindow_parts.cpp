// The main window made from its registration table: a part left out leaves no trace and the
// rest works; a part added (defined here, no other file changed) puts its button into its
// place, follows the language, adds its device-menu entry and takes part in the first showing
// and the release.

#include "CaptionTable.h"
#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uIcons.h"
#include "uLanguageMenu.h"
#include "uLanguageRes.h"
#include "uMainActions.h"
#include "uMainPart.h"
#include "uTranslation.h"
#include <QMenu>
#include <QTest>
#include <QToolBar>

namespace {

/// What the test part went through, kept past the window.
struct TTestPartLog {
    int Starts = 0;
    int FirstShows = 0;
    int FirstShowsDone = 0;
    int Releases = 0;
    // Start sets this from the window's visibility at that moment; addedPartTakesItsPlace expects
    // false, so the window calls Start before it is shown.
    bool bShownAtStart = false;
};
// Each row of addedPartTakesItsPlace resets this before Open, because the part is built inside
// Open and counts from zero.
TTestPartLog gTestPartLog;
// The part is built by the registration table, not by the test, so each data row sets the slot
// here before Open and ToolEntries reads it then.
TToolSlot gTestPartSlot = TToolSlot::Upgrade;

// Parented to the window, so the part goes with it; its action's name "ActionTestPart" is what
// ToolbarText shows for its button.
class TTestPart : public QObject, public IMainPart {
public:
    explicit TTestPart(const TMainPartContext &ACtx)
        : QObject(ACtx.Window), FWindow(ACtx.Window),
          FAction(TMainActions::NewAction(this, "ActionTestPart", QStringLiteral("Test"),
                                          TToolIcon::CmdSet)) {}

    // One entry only, with an empty third member; where it lands is decided by the slot alone.
    QList<TToolEntry> ToolEntries() const override { return {{gTestPartSlot, FAction, {}}}; }
    void Start() override {
        ++gTestPartLog.Starts;
        gTestPartLog.bShownAtStart = FWindow->isVisible();
    }
    void FirstShow() override { ++gTestPartLog.FirstShows; }
    void FirstShowDone() override { ++gTestPartLog.FirstShowsDone; }
    void AddDevMenuEntries(QMenu *AMenu) override {
        AMenu->addAction(QStringLiteral("Test entry"))->setObjectName(QStringLiteral("pmlvTest"));
    }
    // The caption comes from resCptActionExport, so the test can compare it with that resource's
    // text in either language.
    void Retranslate() override {
        FAction->setText(GetResText(QStringLiteral("resCptActionExport")));
    }
    void Release() override { ++gTestPartLog.Releases; }

private:
    QWidget *FWindow;
    QAction *FAction;
};

/// The toolbar as names: an element's widget name, else its action's; "|" for a separator.
QString ToolbarText(const TfrmMain *AWindow) {
    QStringList items;
    const auto *bar = Child<QToolBar>(AWindow, "dxBarManager1Bar1");
    // Example: a separator gives "|", a large button whose widget is named dxBarLargeButtonSearch
    // gives that name, and a plain action gives its own object name such as ActionFwUp.
    for (QAction *a : bar->actions()) {
        const QWidget *w = bar->widgetForAction(a);
        items << (a->isSeparator()                  ? QStringLiteral("|")
                  : w && !w->objectName().isEmpty() ? w->objectName()
                                                    : a->objectName());
    }
    return items.join(QLatin1Char(' '));
}

// The toolbar with every default part present; each data row derives its expectation by removing
// or replacing text in it. Leaving out Upgrade removes " | ActionFwUp", the separator together
// with the name, since that slot stands alone between separators.
const QString cFullToolbar = QStringLiteral(
    "ActionUseUdp ActionUseUart | dxBarLargeButtonSearch dxBarLargeButtonUartSwitch ActionEnCfg "
    "ActionUartQuery ActionEntm | ActionFwUp | dxBarLargeButtonUiDebug | ActionSetCare | "
    "dxBarLargeButtonImpExp ActionExport ActionImport dxBarLargeButtonSoftCfg | "
    "dxBarLargeButtonLang");

} // namespace

class TstMainWindowParts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void partLeftOutLeavesNoTrace_data();
    void partLeftOutLeavesNoTrace();
    void addedPartTakesItsPlace_data();
    void addedPartTakesItsPlace();

private:
    /// A window from the default table without ALeftOut, with AAdded at its end.
    void Open(const QString &AsLeftOut, const QList<TMainPartEntry> &AAdded = {});
    TfrmMain *W() const { return FSession->Window(); }

    // Both are rebuilt by Open for every data row and dropped in cleanup, so no row sees another's
    // settings or window.
    std::unique_ptr<TTestHome> FHome;
    std::unique_ptr<TAppSession> FSession;
    // A copy of the shared table taken once; Open changes the table itself.
    QList<TMainPartEntry> FDefault;
};

void TstMainWindowParts::initTestCase() {
    // Every window of this test gets a probe that answers false.
    TfrmMain::FirewallProbe = [] { return false; };
    FDefault = MainPartTable();
}

void TstMainWindowParts::cleanup() {
    // The table is shared and Open edits it, so it goes back to the default before the next row
    // opens a window.
    MainPartTable() = FDefault;
    if (FSession)
        QVERIFY(FSession->Finish(false).isEmpty());
    FSession.reset();
    FHome.reset();
    // Puts the active language back to index -1, which this test also selects in
    // addedPartTakesItsPlace, so each row starts from the same language.
    gTranslations().SetActiveIndex(-1);
}

void TstMainWindowParts::Open(const QString &AsLeftOut, const QList<TMainPartEntry> &AAdded) {
    FHome = std::make_unique<TTestHome>();
    QVERIFY(WriteFastCfg(*FHome));
    QList<TMainPartEntry> &table = MainPartTable();
    // removeIf returns how many entries went: exactly one for a named part, and none for an empty
    // name, so an entry with an empty Name would fail here.
    QCOMPARE(table.removeIf([&](const TMainPartEntry &AE) { return AE.Name == AsLeftOut; }),
             AsLeftOut.isEmpty() ? 0 : 1);
    // Added entries go at the table's end; addedPartTakesItsPlace expects the button where its
    // slot puts it, not after the last part.
    table << AAdded;
    FSession = std::make_unique<TAppSession>();
    FSession->Show();
    QVERIFY(QTest::qWaitForWindowExposed(W()));
}

void TstMainWindowParts::partLeftOutLeavesNoTrace_data() {
    QTest::addColumn<QString>("part");
    QTest::addColumn<QStringList>("gone");
    QTest::addColumn<QString>("toolbar");
    QString full = cFullToolbar;
    QTest::newRow("upgrade") << "Upgrade" << QStringList{"ActionFwUp", "FwUpPart"}
                             << QString(full).remove(QStringLiteral(" | ActionFwUp"));
    QTest::newRow("export") << "Export" << QStringList{"ActionExport", "cxGroupBoxExport"}
                            << QString(full).remove(QStringLiteral(" ActionExport"));
    QTest::newRow("import") << "Import" << QStringList{"ActionImport", "cxGroupBoxImport"}
                            << QString(full).remove(QStringLiteral(" ActionImport"));
    QTest::newRow("language") << "Language"
                              << QStringList{"ActionLang", "dxBarLargeButtonLang", "LanguageMenu"}
                              << QString(full).remove(QStringLiteral(" | dxBarLargeButtonLang"));
    // These parts own no toolbar button, so the toolbar stays full and only their named objects
    // must be gone.
    QTest::newRow("status monitor") << "StatusMonitor" << QStringList{"StatusMonitor"} << full;
    QTest::newRow("perform") << "Perform" << QStringList{"PerformPart"} << full;
    QTest::newRow("plug-ins") << "Plugins" << QStringList{"PluginBridge"} << full;
}

void TstMainWindowParts::partLeftOutLeavesNoTrace() {
    QFETCH(QString, part);
    QFETCH(QStringList, gone);
    QFETCH(QString, toolbar);
    Open(part);
    // One part fewer than the default table: each remaining entry gives exactly one part.
    QCOMPARE(W()->Parts().size(), FDefault.size() - 1);
    for (const QString &name : gone)
        QVERIFY2(!W()->findChild<QObject *>(name), qPrintable(name));
    QCOMPARE(ToolbarText(W()), toolbar);
    // The rest works: both modes, a re-captioning, the window's own log.
    W()->Actions()->SwitchMode(tmUart);
    QVERIFY(Child<QAction>(W(), "ActionUartQuery")->isVisible());
    W()->Actions()->SwitchMode(tmUdp);
    QVERIFY(Child<QAction>(W(), "ActionSearch")->isVisible());
    W()->Retranslate();
    // The version line the window writes to its own log still appears without the part.
    QVERIFY(LogText(W()).contains(QStringLiteral("QavCfg V")));
}

void TstMainWindowParts::addedPartTakesItsPlace_data() {
    QTest::addColumn<int>("slot");
    QTest::addColumn<QString>("leftOut");
    QTest::addColumn<QString>("toolbar");
    QString full = cFullToolbar;
    QTest::newRow("in the upgrade's place")
        << int(TToolSlot::Upgrade) << "Upgrade"
        << QString(full).replace(QStringLiteral("ActionFwUp"), QStringLiteral("ActionTestPart"));
    // No part is left out; the Transfer slot puts the test button right after ActionImport.
    QTest::newRow("after import") << int(TToolSlot::Transfer) << ""
                                  << QString(full).replace(
                                         QStringLiteral("ActionImport"),
                                         QStringLiteral("ActionImport ActionTestPart"));
    // With Language left out its slot is empty, and the test button takes exactly the language
    // button's place.
    QTest::newRow("alone in the language's place")
        << int(TToolSlot::Language) << "Language"
        << QString(full).replace(QStringLiteral("dxBarLargeButtonLang"),
                                 QStringLiteral("ActionTestPart"));
}

void TstMainWindowParts::addedPartTakesItsPlace() {
    QFETCH(int, slot);
    QFETCH(QString, leftOut);
    QFETCH(QString, toolbar);
    gTestPartLog = {};
    gTestPartSlot = TToolSlot(slot);
    Open(leftOut, {MainPart<TTestPart>("Test")});
    QCOMPARE(ToolbarText(W()), toolbar);
    QVERIFY(W()->Part<TTestPart>());
    QCOMPARE(gTestPartLog.Starts, 1);
    // Start ran before the window became visible, and FirstShow and FirstShowDone ran once each
    // afterwards.
    QVERIFY(!gTestPartLog.bShownAtStart);
    QCOMPARE(gTestPartLog.FirstShows, 1);
    QCOMPARE(gTestPartLog.FirstShowsDone, 1);
    QVERIFY(Child<QAction>(W()->DevList()->DevMenu(), "pmlvTest"));
    // The window starts in Chinese (when it has its language part); a language switch
    // re-captions the part with the others.
    auto *action = Child<QAction>(W(), "ActionTestPart");
    // The language menu exists only while the Language part is in the table; in the row that
    // leaves it out, the language is switched through gTranslations and TranslationChanged
    // instead.
    if (TLanguageMenu *lang = W()->LanguageMenu()) {
        // The true variant is the window's starting language; selecting index -1 must change the
        // caption to the false variant.
        QCOMPARE(action->text(), ResText(QStringLiteral("resCptActionExport"), true));
        lang->SelectLanguage(-1);
    } else {
        gTranslations().SetActiveIndex(-1);
        W()->TranslationChanged();
    }
    QCOMPARE(action->text(), ResText(QStringLiteral("resCptActionExport"), false));
    QCOMPARE(Child<QAction>(W(), "ActionSearch")->text(),
             ResText(QStringLiteral("resCptActionSearch"), false));
    // Release runs only inside Finish, and exactly once.
    QCOMPARE(gTestPartLog.Releases, 0);
    QVERIFY(FSession->Finish(false).isEmpty());
    QCOMPARE(gTestPartLog.Releases, 1);
}

QTEST_MAIN(TstMainWindowParts)
#include "tst_mainwindow_parts.moc"
