// Re-captioning the main window: each part re-captions the controls it owns from the named
// resource texts of the current language. The captions stay the window's own (Chinese) ones
// until the first switch.

#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uLanguageRes.h"
#include "uTranslation.h"
#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QTreeWidget>

namespace {

/// What of a control shows the text: its caption, its hint, or a column title of a list.
enum TWhat { wCaption, wHint, wColumn };

/// The text a control shows: an action's or a button's text, a box's title, a label's text,
/// or for an edit or a list the label in front of it.
QString Shown(const QObject *ARoot, const QString &AsName, TWhat AWhat, int AColumn) {
    QObject *o = ARoot->findChild<QObject *>(AsName);
    if (!o)
        return QStringLiteral("<no %1>").arg(AsName);
    if (AWhat == wHint)
        return qobject_cast<QWidget *>(o)->toolTip();
    if (AWhat == wColumn)
        return qobject_cast<QTreeWidget *>(o)->headerItem()->text(AColumn);
    if (auto *a = qobject_cast<QAction *>(o))
        return a->text();
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        return b->text();
    if (auto *g = qobject_cast<QGroupBox *>(o))
        return g->title();
    if (auto *l = qobject_cast<QLabel *>(o))
        return l->text();
    for (const QLabel *l : ARoot->findChildren<QLabel *>())
        if (l->buddy() == o)
            return l->text();
    return QStringLiteral("<no caption for %1>").arg(AsName);
}

/// The resource text of a name in English or in the built-in Chinese.
QString Expected(const QString &AsRes, bool AbChinese) {
    for (const TResText &r : ResTexts())
        if (AsRes == QLatin1String(r.Name))
            return QString::fromUtf8(AbChinese ? r.Zh : r.En);
    return QStringLiteral("<no resource %1>").arg(AsRes);
}

} // namespace

Q_DECLARE_METATYPE(TWhat)

class TstMainWindowCaptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void startKeepsTheWindowsOwnCaptions();
    void everyOwnedControlTakesItsResourceText_data();
    void everyOwnedControlTakesItsResourceText();

private:
    TfrmMain *W() const { return FSession->Window(); }

    TTestHome FHome;
    std::unique_ptr<TAppSession> FSession;
};

void TstMainWindowCaptions::initTestCase() {
    QVERIFY(WriteFastCfg(FHome));
    TfrmMain::FirewallProbe = [] { return false; };
    FSession = std::make_unique<TAppSession>();
    FSession->Show();
    QVERIFY(QTest::qWaitForWindowExposed(W()));
    QVERIFY(gTranslations().LanguageIndexByLocale(2052) >= 0);
}

void TstMainWindowCaptions::cleanupTestCase() {
    gTranslations().SetActiveIndex(-1);
    if (FSession)
        QVERIFY(FSession->Finish(false).isEmpty());
    FSession.reset();
}

void TstMainWindowCaptions::startKeepsTheWindowsOwnCaptions() {
    // Captions that differ from both resource texts of their control.
    QCOMPARE(Shown(W(), "ActionFwUp", wCaption, 0), QStringLiteral("手动固件升级"));
    QCOMPARE(Shown(W(), "cxGroupBoxParams", wCaption, 0), QStringLiteral("参数及操作区"));
    QCOMPARE(Shown(W(), "dxBarComboParity", wCaption, 0), QStringLiteral("校验位"));
    QCOMPARE(Shown(W(), "cxComboBoxImport", wCaption, 0), QStringLiteral("选择导入文件:"));
    QCOMPARE(Shown(W(), "cxTextEditExport", wCaption, 0), QStringLiteral("指定文件名:"));
}

void TstMainWindowCaptions::everyOwnedControlTakesItsResourceText_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<TWhat>("what");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("res");
    const std::pair<const char *, const char *> captions[] = {
        {"ActionUseUdp", "resCptActionUseUdp"},
        {"ActionUseUart", "resCptActionUseUart"},
        {"ActionSearch", "resCptActionSearch"},
        {"ActionUartOpen", "resCptActionUartOpen"},
        {"ActionUartClose", "resCptActionUartClose"},
        {"ActionUartQuery", "resCptActionUartQuery"},
        {"ActionEnCfg", "resCptActionEnCfg"},
        {"ActionEntm", "resCptActionEntm"},
        {"ActionImport", "resCptActionImport"},
        {"ActionExport", "resCptActionExport"},
        {"ActionFwUp", "resCptActionFwUp"},
        {"ActionSend", "resCptActionSend"},
        {"cxButton9", "resCptActionSend"},
        {"dxBarLargeButtonLang", "resCptdxBarLargeButtonLang"},
        {"cxButtonClearLvDevs", "resCptClearLvDevs"},
        {"cxGroupBoxDevs", "resCptcxGroupBoxDevs"},
        {"cxButton8", "resCptSelectAll"},
        {"cxButton4", "resCptSelectInvert"},
        {"cxCheckBoxAutoSingle", "resCptAutoSingle"},
        {"cxGroupBoxParams", "resParamArea"},
        {"cxButton10", "resCptClear"},
        {"btnSet", "resCptbtnSet"},
        {"dxBarLargeButtonLvQuery", "resCptActionUartQuery"},
        {"dxBarLargeButtonLvWeb", "resOpenWebPage"},
        {"dxBarLargeButtonLvFwUp", "resCptFwForm"},
        {"dxBarEditSearchWord", "resSearchWord"},
        {"dxBarEditSearchPort", "resPort"},
        {"dxBarSeparatorSetUdpParam", "resSearchParamSet"},
        {"dxBarSeparatorSetUartParam", "resSerialParamSet"},
        {"dxBarComboCommName", "resSerialName"},
        {"dxBarComboBaud", "resBaud"},
        {"dxBarComboParity", "resParity"},
        {"dxBarComboByteSize", "resDataBit"},
        {"dxBarComboStopBits", "resStopBit"},
        {"dxBarComboFC", "resFC"},
        {"cxGroupBoxExport", "resCptActionExport"},
        {"cxTextEditExport", "resCptExportFile"},
        {"ActionSaveFile", "resCptActionSaveFile"},
        {"cxButtonPerformExport", "resCptActionSaveFile"},
        {"cxGroupBoxImport", "resCptcxGBoxImport"},
        {"cxComboBoxImport", "resCptImportFile"},
        {"ActionLoadFile", "resCptActionLoadFile"},
        {"cxButtonPerformImport", "resCptActionLoadFile"},
        {"cxButtonClearall", "resCptcxBtnClearAll"},
        {"cxButtonSaveas", "resCptcxBtnSaveas"},
        {"cxButtonRun", "resCptcxBtnRun"},
        {"cxButtonStop", "resCptcxBtnStop"},
    };
    for (const auto &[control, res] : captions)
        QTest::newRow(control) << control << wCaption << 0 << res;
    QTest::newRow("cxListViewDevs hint") << "cxListViewDevs" << wHint << 0 << "resHintLvDevs";
    const char *columns[] = {"resCptLvDevSel", "resCptLvDevIP", "resCptLvDevName", "resCptLvDevMAC",
                             "resCptLvDevVer"};
    for (int c = 0; c < 5; ++c)
        QTest::addRow("cxListViewDevs column %d", c)
            << "cxListViewDevs" << wColumn << c << columns[c];
}

void TstMainWindowCaptions::everyOwnedControlTakesItsResourceText() {
    QFETCH(QString, control);
    QFETCH(TWhat, what);
    QFETCH(int, column);
    QFETCH(QString, res);
    TTranslationStore &tr = gTranslations();
    for (const bool chinese : {false, true, false}) {
        tr.SetActiveIndex(chinese ? tr.LanguageIndexByLocale(2052) : -1);
        W()->Retranslate();
        QCOMPARE(Shown(W(), control, what, column), Expected(res, chinese));
    }
}

QTEST_MAIN(TstMainWindowCaptions)
#include "tst_mainwindow_captions.moc"
