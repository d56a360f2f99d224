// Re-captioning the main window: each part re-captions the controls it owns from the named
// resource texts of the current language, from the start on.

#include "CaptionTable.h"
#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uLanguageRes.h"
#include "uTranslation.h"

class TstMainWindowCaptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void startShowsTheStoredLanguage();
    void everyOwnedControlTakesItsResourceText_data();
    void everyOwnedControlTakesItsResourceText();

private:
    TfrmMain *W() const { return FSession->Window(); }

    TTestHome FHome;
    std::unique_ptr<TAppSession> FSession;
};

// The firewall probe is replaced before the session exists, so the window that Show builds gets
// false instead of probing. The last check requires the translation store to hold a language for
// locale 2052, because the later slots switch to it by index.
void TstMainWindowCaptions::initTestCase() {
    QVERIFY(WriteFastCfg(FHome));
    TfrmMain::FirewallProbe = [] { return false; };
    FSession = std::make_unique<TAppSession>();
    FSession->Show();
    QVERIFY(QTest::qWaitForWindowExposed(W()));
    QVERIFY(gTranslations().LanguageIndexByLocale(2052) >= 0);
}

// Index -1 is the language the slots use for the non-Chinese captions, and it is set back before
// Finish. An empty return from Finish means the session ended without complaint. FSession is null
// when initTestCase failed before creating it.
void TstMainWindowCaptions::cleanupTestCase() {
    gTranslations().SetActiveIndex(-1);
    if (FSession)
        QVERIFY(FSession->Finish(false).isEmpty());
    FSession.reset();
}

void TstMainWindowCaptions::startShowsTheStoredLanguage() {
    // Cfg.ini chose 2052: controls whose layout caption differs from their resource text show
    // the resource text from the start.
    const std::pair<const char *, const char *> differing[] = {
        {"ActionFwUp", "手动固件升级"},
        {"cxGroupBoxParams", "参数及操作区"},
        {"dxBarComboParity", "校验位"},
    };
    for (const auto &[control, layout] : differing) {
        // This row exists only to read the control's caption through Shown. Its remaining fields
        // stay zero and empty.
        const TCaptionRow row{control, control, wCaption, 0, QString()};
        QVERIFY(Shown(W(), row) != QString::fromUtf8(layout));
    }
    // Every row of the caption table must already show its Chinese resource text here, with no
    // Retranslate call made before it.
    for (const TCaptionRow &row : CaptionRows())
        QCOMPARE(Shown(W(), row), ResText(row.Res, true));
}

// Each data row carries only an index into CaptionRows and is tagged with that row's Tag, so a
// failure names the control. The slot fetches the row again by that index.
void TstMainWindowCaptions::everyOwnedControlTakesItsResourceText_data() {
    QTest::addColumn<int>("row");
    const QList<TCaptionRow> rows = CaptionRows();
    for (int i = 0; i < rows.size(); ++i)
        QTest::newRow(qPrintable(rows[i].Tag)) << i;
}

void TstMainWindowCaptions::everyOwnedControlTakesItsResourceText() {
    QFETCH(int, row);
    const TCaptionRow caption = CaptionRows().at(row);
    TTranslationStore &tr = gTranslations();
    // The off, on, off sequence catches two faults: a control that never takes the Chinese text,
    // and one that keeps it after switching back. Each pass sets the active language, then
    // Retranslate re-captions the window before the caption is read.
    for (const bool chinese : {false, true, false}) {
        tr.SetActiveIndex(chinese ? tr.LanguageIndexByLocale(2052) : -1);
        W()->Retranslate();
        QCOMPARE(Shown(W(), caption), ResText(caption.Res, chinese));
    }
}

QTEST_MAIN(TstMainWindowCaptions)
#include "tst_mainwindow_captions.moc"
