// The perform buttons and the console of the main window in network mode, driven offscreen
// against simulated modules on loopback addresses (127.0.0.2-4). The simulator prints every
// datagram it receives, so each test reads on the module side what reached which module.

#include "SimWindow.h"
#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uCaptionFit.h"
#include "uConsolePanel.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uGlobals.h"
#include "uLanguageRes.h"
#include "uMainActions.h"
#include "uParamArea.h"
#include "uParamGrid.h"
#include "uPerformBar.h"
#include "uSendIntf.h"
#include "uSendText.h"
#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

class TstMainWindowPerform : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void readingBuildsThePerformObjects();
    void toolbarAfterTheGridKeepsRowsApart();
    void rebuildingTwiceCreatesNothingNew();
    void rebuildKeepsTextAndWeightAndNeverShrinks();
    void performButtonSendsToSelectedModulesOnly();
    void menuEntrySendsToTheRightClickedModule();
    void ctrlEnterSendsOnlyFromTheConsole();
    void builtInCaptionsAreTheSystemTexts();
    void debugWordsInTheSendBox();
    void clearEmptiesBoxAndLog();
    void commandSetCareAndSoftwareSettings();

private:
    TfrmMain *W() const { return F.W(); }
    QTreeWidget *List() const { return W()->DevList()->List(); }
    TPerformBar *Bar() const { return W()->ParamArea()->PerformBar(); }
    TConsolePanel *Console() const { return W()->Console(); }
    int RowOfIp(const QString &AsIp) const;
    TDevice *DevOfIp(const QString &AsIp) const;
    /// Checks exactly the modules of AIps.
    void Select(const QStringList &AIps);
    /// Lines of the simulator's output in which module AsIp received exactly AsText.
    int Received(const QString &AsIp, const QByteArray &AsText);
    /// Sends a fresh marker to module AsIp straight through the transceiver and waits until it
    /// arrived: whatever the window sent that module before has arrived by then.
    void Fence(const QString &AsIp);
    /// Empty when every shown command row's editors lie within the row, else the first row
    /// whose do not (drawn over the rows below).
    QString RowOverlappingOthers() const;
    /// The children of the toolbar and the device menu whose names begin with AsPrefix.
    int CountNamed(const QString &AsPrefix) const;

    TSimWindow F;
    QList<TrPerformRow> FRows;
    int FFences = 0;
};

void TstMainWindowPerform::initTestCase() {
    const QString failed =
        F.Start({"127.0.0.2", "127.0.0.3", "127.0.0.4"}, {"--verbose"}, QSize(1360, 820));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    QApplication::setActiveWindow(W());
    FRows = DmDatabase()->PerformRows();
    QVERIFY(FRows.size() >= 4);
}

void TstMainWindowPerform::cleanupTestCase() {
    QVERIFY(F.Finish().isEmpty());
}

int TstMainWindowPerform::RowOfIp(const QString &AsIp) const {
    for (int i = 0; i < List()->topLevelItemCount(); ++i)
        if (List()->topLevelItem(i)->text(TDevListView::colIp) == AsIp)
            return i;
    return -1;
}

TDevice *TstMainWindowPerform::DevOfIp(const QString &AsIp) const {
    const int row = RowOfIp(AsIp);
    return row < 0 ? nullptr : W()->DevList()->DevOfItem(List()->topLevelItem(row));
}

void TstMainWindowPerform::Select(const QStringList &AIps) {
    W()->DevList()->SetAllChecks(-1);
    for (const QString &ip : AIps) {
        QTreeWidgetItem *item = List()->topLevelItem(RowOfIp(ip));
        QVERIFY(item);
        item->setCheckState(0, Qt::Checked);
    }
    QCOMPARE(W()->Trx()->GetDevices()->SelectedCount(), int(AIps.size()));
}

int TstMainWindowPerform::Received(const QString &AsIp, const QByteArray &AsText) {
    return F.Sim.Received(AsIp, AsText);
}

void TstMainWindowPerform::Fence(const QString &AsIp) {
    const QByteArray marker = "fence" + QByteArray::number(++FFences);
    W()->Trx()->SendStrToDev(DevOfIp(AsIp), QString::fromLatin1(marker));
    QTRY_COMPARE_WITH_TIMEOUT(Received(AsIp, marker), 1, 5000);
}

QString TstMainWindowPerform::RowOverlappingOthers() const {
    TParamGrid *grid = W()->Grid();
    for (QTreeWidgetItem *row : grid->CmdRows()) {
        const QList<TParamEditor *> editors = grid->Editors(row);
        if (editors.isEmpty() || !grid->GetCmdRowVisiable(row))
            continue;
        QWidget *cell = editors.first()->parentWidget();
        const QRect rowRect = grid->visualItemRect(row);
        const QRect cellRect = cell->geometry();
        if (cellRect.top() < rowRect.top() || cellRect.bottom() > rowRect.bottom())
            return QStringLiteral("%1: row %2..%3, editors %4..%5")
                .arg(TParamGrid::RowName(row))
                .arg(rowRect.top())
                .arg(rowRect.bottom())
                .arg(cellRect.top())
                .arg(cellRect.bottom());
    }
    return QString();
}

int TstMainWindowPerform::CountNamed(const QString &AsPrefix) const {
    int n = 0;
    for (QObject *o : Bar()->children())
        n += o->objectName().startsWith(AsPrefix) ? 1 : 0;
    for (QObject *o : W()->DevList()->DevMenu()->children())
        n += o->objectName().startsWith(AsPrefix) ? 1 : 0;
    return n;
}

void TstMainWindowPerform::readingBuildsThePerformObjects() {
    QCOMPARE(CountNamed("btnPfm_"), 0);
    Select({"127.0.0.2"});
    W()->ReadDevParams(DevOfIp("127.0.0.2"));
    QTRY_VERIFY(Bar()->isVisible());
    QCOMPARE(CountNamed("spcPfm_"), FRows.size());
    QCOMPARE(CountNamed("btnPfm_"), FRows.size());
    QCOMPARE(CountNamed("pmlvItem_"), FRows.size());
    // btnSet leads; then spacer and button of each row in the table's order.
    QStringList order;
    for (QWidget *w : Bar()->Items())
        order << w->objectName();
    QStringList want{"btnSet"};
    for (const TrPerformRow &r : FRows)
        want << "spcPfm_" + r.sName << "btnPfm_" + r.sName;
    QCOMPARE(order, want);
    for (const TrPerformRow &r : FRows) {
        QToolButton *b = Bar()->PerformButton(r.sName);
        QVERIFY(b);
        const QString text = PerformSendText(r.sName, r.sContent);
        QCOMPARE(b->toolTip(), text);
        QCOMPARE(b->font().bold(), r.bBold);
        const QString caption = CaptionByLanguage("btnPfm_" + r.sName, r.sCaption, r.sCaptionEn);
        QCOMPARE(b->text(), caption);
        QVERIFY(b->width() >= b->fontMetrics().horizontalAdvance(caption) + 5);
        QCOMPARE(Bar()->findChild<QWidget *>("spcPfm_" + r.sName)->width(), 6);
        QAction *entry =
            Child<QAction>(W()->DevList()->DevMenu(), qPrintable("pmlvItem_" + r.sName));
        QVERIFY(entry);
        QCOMPARE(entry->text(), caption);
        QCOMPARE(entry->toolTip(), text);
        QCOMPARE(TDevListPanel::PerformText(entry), text);
    }
    // The centre column is narrower than all buttons side by side: they take more rows, and
    // every one is whole inside the bar.
    auto wholeInside = [this] {
        for (QWidget *w : Bar()->Items())
            if (!w->isVisible() || !Bar()->rect().contains(w->geometry()))
                return false;
        return true;
    };
    QTRY_VERIFY(wholeInside());
    SaveScreenshot(W(), "screenshot-perform");
}

void TstMainWindowPerform::toolbarAfterTheGridKeepsRowsApart() {
    // The grid fills with nothing selected; the toolbar then takes height from it, and the
    // grid's vertical scroll bar its width: every row gets taller where its editors wrap.
    W()->DevList()->SetAllChecks(-1);
    QTRY_VERIFY(!Bar()->isVisible());
    for (QTreeWidgetItem *row : W()->Grid()->CmdRows())
        for (QTreeWidgetItem *p = row->parent(); p; p = p->parent())
            p->setExpanded(true);
    QTRY_COMPARE(RowOverlappingOthers(), QString());
    const QSize size = W()->size();
    W()->resize(900, size.height());
    QTRY_COMPARE(RowOverlappingOthers(), QString());
    Select({"127.0.0.2"});
    QTRY_VERIFY(Bar()->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(RowOverlappingOthers(), QString(), 2000);
    SaveScreenshot(W(), "screenshot-toolbar-after-grid");
    W()->resize(size);
}

void TstMainWindowPerform::rebuildingTwiceCreatesNothingNew() {
    // A plug-in's button on the same toolbar is none of the rebuild's business.
    auto *foreign = new QToolButton(Bar());
    foreign->setObjectName("btnPlugin_x");
    foreign->setText("plug-in");
    Bar()->AddItem(foreign);
    const int items = Bar()->Items().size();
    const int menu = W()->DevList()->DevMenu()->actions().size();
    for (int i = 0; i < 2; ++i) {
        Bar()->RebuildPerformButtons();
        W()->ReadDevParams(DevOfIp("127.0.0.2"));
        QTRY_VERIFY(DevOfIp("127.0.0.2")->Queue().empty());
    }
    QCOMPARE(CountNamed("spcPfm_"), FRows.size());
    QCOMPARE(CountNamed("btnPfm_"), FRows.size());
    QCOMPARE(CountNamed("pmlvItem_"), FRows.size());
    QCOMPARE(Bar()->Items().size(), items);
    QCOMPARE(W()->DevList()->DevMenu()->actions().size(), menu);
    QCOMPARE(foreign->text(), QStringLiteral("plug-in"));
    QCOMPARE(Bar()->Items().last(), foreign);
    QVERIFY(Child<QToolButton>(Bar(), "btnSet"));
    delete foreign;
}

void TstMainWindowPerform::rebuildKeepsTextAndWeightAndNeverShrinks() {
    TrPerformRow row = FRows.first();
    QToolButton *b = Bar()->PerformButton(row.sName);
    const QString text = b->toolTip();
    const bool bold = b->font().bold();
    const int wide = b->minimumWidth();
    // A changed row: new caption, but the text and the weight stay those of its creation.
    row.sContent = "AT+OTHER[0d]";
    row.bBold = !row.bBold;
    row.sCaption = row.sCaptionEn = "x";
    Bar()->RebuildPerformButtons({row});
    QCOMPARE(b->text(), QStringLiteral("x"));
    QCOMPARE(b->toolTip(), text);
    QCOMPARE(b->font().bold(), bold);
    QCOMPARE(b->minimumWidth(), wide); // a short caption does not shrink the button
    row.sCaption = row.sCaptionEn = QString(12, QLatin1Char('W'));
    Bar()->RebuildPerformButtons({row});
    const int w = b->fontMetrics().horizontalAdvance(row.sCaption);
    QVERIFY(w < cMaxCaptionWidth); // a longer one shows cut
    QCOMPARE(b->minimumWidth(), w + 40);
    QTRY_VERIFY(b->width() >= w + 40);
    // The menu entry follows the caption and keeps its text too.
    QAction *entry = Child<QAction>(W()->DevList()->DevMenu(), qPrintable("pmlvItem_" + row.sName));
    QCOMPARE(entry->text(), row.sCaption);
    QCOMPARE(TDevListPanel::PerformText(entry), text);
    Bar()->RebuildPerformButtons();
}

void TstMainWindowPerform::performButtonSendsToSelectedModulesOnly() {
    Select({"127.0.0.2", "127.0.0.3"});
    QToolButton *ver = Bar()->PerformButton("VER");
    QVERIFY(ver);
    QCOMPARE(ver->toolTip(), QStringLiteral("AT+VER\r"));
    QTest::mouseClick(ver, Qt::LeftButton);
    for (const QString ip : {"127.0.0.2", "127.0.0.3"})
        QTRY_COMPARE_WITH_TIMEOUT(Received(ip, "AT+VER\r"), 1, 5000);
    QTRY_VERIFY(LogText(W()).contains("+OK=" + DevOfIp("127.0.0.2")->DsVer));
    Fence("127.0.0.4");
    QCOMPARE(Received("127.0.0.4", "AT+VER\r"), 0);
    // Tags become line breaks on the wire. The bold command to two modules is asked for first.
    int asked = 0;
    Bar()->Confirm = [&asked](const QString &) { return ++asked > 0; };
    QTest::mouseClick(Bar()->PerformButton("RELD"), Qt::LeftButton);
    Bar()->Confirm = nullptr;
    QCOMPARE(asked, 1);
    QTRY_COMPARE_WITH_TIMEOUT(Received("127.0.0.3", "AT+RELD\r\n"), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(Received("127.0.0.2", "AT+RELD\r\n"), 1, 5000);
    Fence("127.0.0.4");
    QCOMPARE(Received("127.0.0.4", "AT+RELD\r\n"), 0);
}

void TstMainWindowPerform::menuEntrySendsToTheRightClickedModule() {
    Select({"127.0.0.2"});
    QTreeWidgetItem *item = List()->topLevelItem(RowOfIp("127.0.0.4"));
    emit List()->customContextMenuRequested(List()->visualItemRect(item).center());
    QMenu *menu = W()->DevList()->DevMenu();
    QTRY_VERIFY(menu->isVisible());
    Child<QAction>(menu, "pmlvItem_MAC")->trigger();
    menu->hide();
    QTRY_COMPARE_WITH_TIMEOUT(Received("127.0.0.4", "AT+MAC\r"), 1, 5000);
    QTRY_VERIFY(LogText(W()).contains("+OK=" + DevOfIp("127.0.0.4")->DsMac));
    Fence("127.0.0.2");
    QCOMPARE(Received("127.0.0.2", "AT+MAC\r"), 0);
}

void TstMainWindowPerform::ctrlEnterSendsOnlyFromTheConsole() {
    Select({"127.0.0.2", "127.0.0.3"});
    QPlainTextEdit *box = Console()->SendEdit();
    QAction *send = Console()->SendAction();
    QCOMPARE(send->text(), QStringLiteral("发送(Ctrl+Enter)"));
    box->setPlainText("at+ver");
    QApplication::setActiveWindow(W());
    // With the grid focused the shortcut sends nothing.
    W()->Grid()->setFocus();
    QTRY_VERIFY(W()->Grid()->hasFocus());
    QTest::keyClick(W()->Grid(), Qt::Key_Return, Qt::ControlModifier);
    Fence("127.0.0.2");
    QCOMPARE(Received("127.0.0.2", "at+ver\r\n"), 0);
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    for (const QString ip : {"127.0.0.2", "127.0.0.3"})
        QTRY_COMPARE_WITH_TIMEOUT(Received(ip, "at+ver\r\n"), 1, 5000);
    Fence("127.0.0.4");
    QCOMPARE(Received("127.0.0.4", "at+ver\r\n"), 0);
    // Afterwards the box keeps its text and everything is as before.
    QCOMPARE(box->toPlainText(), QStringLiteral("at+ver"));
    QVERIFY(!box->isReadOnly());
    QVERIFY(send->isEnabled());
    QVERIFY(Console()->SendButton()->actions().contains(send));

    // The button sends what does not begin with AT unchanged.
    box->setPlainText("hello");
    QTest::mouseClick(Console()->SendButton(), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Received("127.0.0.2", "hello"), 1, 5000);
    // Triggered while neither the box nor the button has the focus: nothing.
    box->setPlainText("at+mac");
    W()->Grid()->setFocus();
    QTRY_VERIFY(W()->Grid()->hasFocus());
    send->trigger();
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    // A text with its line break gets nothing appended.
    box->setPlainText("AT+CONSOLE\r\n");
    send->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(Received("127.0.0.3", "AT+CONSOLE\r\n"), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(Received("127.0.0.2", "AT+CONSOLE\r\n"), 1, 5000);
    QCOMPARE(Received("127.0.0.2", "at+mac\r\n") + Received("127.0.0.3", "at+mac\r\n"), 0);
}

void TstMainWindowPerform::builtInCaptionsAreTheSystemTexts() {
    // What the parts show before any language is applied; a translation then shows its own
    // text for the resource name.
    TConsolePanel console;
    QCOMPARE(console.SendAction()->text(), QStringLiteral("发送(Ctrl+Enter)"));
    QCOMPARE(console.SendButton()->text(), QStringLiteral("发送(Ctrl+Enter)"));
    TPerformBar bar;
    QCOMPARE(bar.SetButton()->text(), QStringLiteral("[ 一键设置所有参数 ]"));
}

void TstMainWindowPerform::debugWordsInTheSendBox() {
    QPlainTextEdit *box = Console()->SendEdit();
    QAction *uiDebug = Child<QAction>(W(), "dxBarLargeButtonUiDebug");
    QLineEdit *find = Child<QLineEdit>(W(), "cxTextEditFindDev");
    QVERIFY(!gDebugMode);
    // Leaving the box commits its text.
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    box->setPlainText("trace=up");
    find->setFocus();
    QTRY_VERIFY(gDebugMode);
    QVERIFY(uiDebug->isVisible());
    // Another word changes nothing.
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    box->setPlainText("trace=nothing");
    find->setFocus();
    QTRY_VERIFY(find->hasFocus());
    QVERIFY(gDebugMode);
    // Sending commits too; the word is the program's and goes to no module.
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    box->setPlainText("trace=end");
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    QVERIFY(!gDebugMode);
    QVERIFY(!uiDebug->isVisible());
    box->setPlainText("marker");
    QTest::keyClick(box, Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE_WITH_TIMEOUT(Received("127.0.0.2", "marker"), 1, 5000);
    QVERIFY(!F.Sim.Output().contains("trace="));
}

void TstMainWindowPerform::clearEmptiesBoxAndLog() {
    Console()->SendEdit()->setPlainText("at+ver");
    QVERIFY(!LogText(W()).isEmpty());
    QTest::mouseClick(Console()->ClearButton(), Qt::LeftButton);
    QCOMPARE(Console()->SendEdit()->toPlainText(), QString());
    QCOMPARE(LogText(W()), QString());
    QCOMPARE(Console()->ClearButton()->text(), QStringLiteral("清空"));
}

void TstMainWindowPerform::commandSetCareAndSoftwareSettings() {
    QString shown;
    QTimer::singleShot(0, this, [&shown] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (box) {
            shown = box->text();
            box->accept();
        }
    });
    Child<QAction>(W(), "ActionSetCare")->trigger();
    QCOMPARE(shown, QStringLiteral("AT指令集维护"));

    // Its click does nothing; the drop-down holds the merged-sending settings.
    QAction *soft = Child<QAction>(W(), "ActionSoftCfg");
    QCOMPARE(soft->text(), QStringLiteral("软件设置"));
    const int boxes = W()->findChildren<QMessageBox *>().size();
    soft->trigger();
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(W()->findChildren<QMessageBox *>().size(), boxes);
    auto *panel = Child<QWidget>(W(), "dxBarMergeSend");
    QVERIFY(panel);
    QStringList labels;
    for (QLabel *l : panel->findChildren<QLabel *>())
        labels << l->text();
    for (const char *want :
         {"AT指令合并发送", "最大合并条数", "最长字节（Bytes）", "发送间隔（毫秒）"})
        QVERIFY2(labels.contains(QString::fromUtf8(want)), want);
    QCOMPARE(panel->findChildren<QLineEdit *>().size(), 3);
    QVERIFY(!Child<QWidget>(W(), "dxBarLargeButtonSoftCfg")->isVisible());
}

QTEST_MAIN(TstMainWindowPerform)
#include "tst_mainwindow_perform.moc"
