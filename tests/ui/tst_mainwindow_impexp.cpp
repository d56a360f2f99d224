// The export and import panels of the main window in network mode, driven offscreen against
// simulated modules on loopback addresses (127.0.0.2-3). The simulator prints every datagram it
// receives, so the batch tests read on the module side what arrived, in which order.

#include "SimWindow.h"
#include "TestFiles.h"
#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uCommandFrame.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uExportMarks.h"
#include "uExportPanel.h"
#include "uGridIcons.h"
#include "uImportPanel.h"
#include "uJobPool.h"
#include "uMainActions.h"
#include "uParamArea.h"
#include "uParamGrid.h"
#include "uSendIntf.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

/// Polls what a module received from a precise timer, which keeps firing inside the batch's
/// delay waits: records when each text arrived and reacts to it there, as an operator would.
class TArrivalClock {
public:
    // Every 5 ms the constructor's lambda asks AArrived for the whole list seen since the last
    // Watch and treats only the entries past Texts.size() as new. Each new entry is stamped with
    // the milliseconds elapsed since construction. The clock starts here, before the Run click, so
    // Elapsed covers the entire batch.
    explicit TArrivalClock(std::function<QStringList()> AArrived) {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this, AArrived] {
            const QStringList now = AArrived();
            // One tick can bring several texts, and each is appended with the same stamp. Texts
            // grows before OnArrival runs, so a handler sees its own text as Texts.last(). A
            // handler may also spin the event loop, for example by clicking or finishing the
            // session, and the timer keeps firing inside it.
            while (Texts.size() < now.size()) {
                Texts << now.at(Texts.size());
                At << FClock.elapsed();
                if (OnArrival)
                    OnArrival(Texts.last());
            }
        });
        FClock.start();
        FTimer.start();
    }
    qint64 Elapsed() const { return FClock.elapsed(); }

    // Texts and At run in parallel: At[i] is the elapsed time in ms when Texts[i] was first seen.
    QStringList Texts;
    QList<qint64> At;
    std::function<void(const QString &AsText)> OnArrival;

private:
    QTimer FTimer;
    QElapsedTimer FClock;
};

// The slots run in declaration order against one simulated window and its two modules. Import and
// export state, the selection, the grid and the simulator output all carry over from one slot to
// the next. That is why most slots begin with FreshImport, Select or Watch.
class TstMainWindowImpExp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void exportMarkedRowsInGridOrderAndSave();
    void exportAndImportAreExclusive();
    void headersAndHintFollowTheirSources();
    void batchRunsChosenRowsInOrderWithDelays();
    void batchWritesGoToTheAuditTrail();
    void stopDuringDelaySendsNoLaterRow();
    void runWhileRunningAppends();
    void badDelayRefusesRunAndLaterRunWorks();
    void unsendableRowRefusesRun();
    void loadBatchFile_data();
    void loadBatchFile();
    void codePageBatchLoadsThroughTheFileBox();
    void exportedFileImportsAndClonesTheModule();
    void importSaysWhyAFileYieldsNoRow_data();
    void importSaysWhyAFileYieldsNoRow();
    void longCommandLoadsWholeOrNotAtAll_data();
    void longCommandLoadsWholeOrNotAtAll();
    void savingTwiceAppends48Lines();
    void savingToAnExistingFileAsksToAppend();
    void failingSavesAreReported();
    // Last: it ends the window.
    void closingDuringABatchDelayIsSafe();

private:
    TfrmMain *W() const { return F.W(); }
    QTreeWidget *List() const { return W()->DevList()->List(); }
    TImportPanel *Import() const { return W()->ImportPanel(); }
    TExportPanel *Export() const { return W()->ExportPanel(); }
    QAction *ActionExport() const { return W()->ExportPanel()->ActionExport(); }
    QAction *ActionImport() const { return W()->ImportPanel()->ActionImport(); }
    // Row returns null for a key missing from FrameDictionary, as happens while import is off.
    TCommandFrame *Row(int AKey) const { return Import()->FrameDictionary().value(AKey); }
    TDevice *DevOfIp(const QString &AsIp) const;
    void Select(const QStringList &AIps);
    /// Import on with empty rows (turned off and on again, so every test starts afresh).
    void FreshImport();
    /// What module AsIp received since the last Watch, in order (line ends escaped).
    QStringList Arrived(const QString &AsIp);
    /// Sends a marker to AsIp and waits for it: everything sent before has arrived.
    void Fence(const QString &AsIp);
    /// Fences AsIp, then Arrived starts afresh.
    void Watch(const QString &AsIp);
    /// The visible error box's text ("" when none), closing every error box.
    QString TakeErrorBox();
    /// TakeErrorBox once a box shows (at most 5 s).
    QString WaitErrorBox();
    /// Waits until the batch group has stopped.
    bool WaitBatchDone(int AiTimeoutMs = 10000);

    // F provides the window, the simulator whose Output Arrived parses, the session, the home
    // directory holding audit.log, and the port for DirectQuery.
    TSimWindow F;
    QTemporaryDir FDir;
    // FDialogSave keeps the panel's own save chooser so that savingToAnExistingFileAsksToAppend
    // can open the real dialog at its end.
    std::function<QString()> FDialogSave;
    // ConfirmAppend appends each file it is asked about to FAppendAsked and answers with
    // FbAppendAnswer, which is true unless a slot changes it.
    QStringList FAppendAsked;
    bool FbAppendAnswer = true;
    // FFences is counted up for every fence, so each marker is unique and an earlier fence can
    // never satisfy a later wait.
    int FFences = 0;
    // FSeenLines is the index of the first simulator output line that Arrived reads. Watch moves
    // it forward.
    int FSeenLines = 0;
};

void TstMainWindowImpExp::initTestCase() {
    // Start returns an empty string on success and otherwise the failure text, which QVERIFY2
    // prints.
    const QString failed = F.Start({"127.0.0.2", "127.0.0.3"}, {"--verbose"});
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
    // Nobody answers the file dialogs of a test.
    Import()->ChooseOpenFile = [] { return QString(); };
    // The panel's original save chooser is kept before the empty one replaces it.
    FDialogSave = Import()->ChooseSaveFile;
    Import()->ChooseSaveFile = [] { return QString(); };
    // The lambda appends each path to FAppendAsked and returns FbAppendAnswer.
    Import()->ConfirmAppend = [this](const QString &AsFile) {
        FAppendAsked << AsFile;
        return FbAppendAnswer;
    };
}

void TstMainWindowImpExp::cleanupTestCase() {
    QVERIFY(F.Finish().isEmpty());
}

// Before each slot, error boxes left open are closed and a batch still running from the previous
// slot is stopped. Every slot therefore starts with an idle group.
void TstMainWindowImpExp::init() {
    TakeErrorBox();
    if (Import()->Group()->IsRunning()) {
        Import()->StopBatch();
        QVERIFY(WaitBatchDone());
    }
}

// DevOfIp scans the top-level list items for an exact match in the IP column. It returns nullptr
// when no module has that address, and callers dereference the result without checking.
TDevice *TstMainWindowImpExp::DevOfIp(const QString &AsIp) const {
    for (int i = 0; i < List()->topLevelItemCount(); ++i)
        if (List()->topLevelItem(i)->text(TDevListView::colIp) == AsIp)
            return W()->DevList()->DevOfItem(List()->topLevelItem(i));
    return nullptr;
}

// Every check is cleared first, then only the items whose IP appears in AIps are checked. The
// final count check fails if an address is not listed. A duplicate in AIps also makes the count
// differ.
void TstMainWindowImpExp::Select(const QStringList &AIps) {
    W()->DevList()->SetAllChecks(-1);
    for (int i = 0; i < List()->topLevelItemCount(); ++i)
        if (AIps.contains(List()->topLevelItem(i)->text(TDevListView::colIp)))
            List()->topLevelItem(i)->setCheckState(0, Qt::Checked);
    QCOMPARE(W()->Trx()->GetDevices()->SelectedCount(), int(AIps.size()));
}

// Switching import off frees the rows along with their contents, as exportAndImportAreExclusive
// shows. Switching it on again therefore yields 24 empty rows, whatever the previous slot left.
void TstMainWindowImpExp::FreshImport() {
    if (ActionImport()->isChecked())
        ActionImport()->trigger();
    ActionImport()->trigger();
    QVERIFY(ActionImport()->isChecked());
    QCOMPARE(Import()->FrameDictionary().size(), 24);
}

// Arrived re-splits the whole simulator output on each call and keeps only lines from FSeenLines
// on. A line must begin with the IP followed by " <- ". section(' ', 3) returns everything from
// the fourth field to the end, so a text containing spaces stays whole.
QStringList TstMainWindowImpExp::Arrived(const QString &AsIp) {
    QStringList got;
    const QStringList lines = F.Sim.Output().split(QLatin1Char('\n'));
    for (int i = FSeenLines; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (!line.startsWith(AsIp + QStringLiteral(" <- ")))
            continue;
        // "<module> <- <peer>:<port> <text>"
        got << line.section(QLatin1Char(' '), 3);
    }
    return got;
}

// The marker goes straight through Trx, not through the batch, so it never appears among the batch
// rows. The wait gives up after 5 s.
void TstMainWindowImpExp::Fence(const QString &AsIp) {
    const QString marker = QStringLiteral("fence%1").arg(++FFences);
    W()->Trx()->SendStrToDev(DevOfIp(AsIp), marker);
    QTRY_VERIFY_WITH_TIMEOUT(Arrived(AsIp).contains(marker), 5000);
}

void TstMainWindowImpExp::Watch(const QString &AsIp) {
    Fence(AsIp);
    // Output that ends in '\n' splits with a trailing empty element. For example, "a\nb\n" splits
    // into three parts, so FSeenLines becomes 2, the index of the next line printed.
    FSeenLines = int(F.Sim.Output().split(QLatin1Char('\n')).size()) - 1;
}

// TakeErrorBox collects text only from visible boxes named UiErrorBox but accepts every such box.
// processEvents lets the accepts take effect before the caller goes on.
QString TstMainWindowImpExp::TakeErrorBox() {
    QString text;
    for (QMessageBox *box : W()->findChildren<QMessageBox *>(QStringLiteral("UiErrorBox"))) {
        if (box->isVisible())
            text += box->text();
        box->accept();
    }
    QApplication::processEvents();
    return text;
}

// The loop polls every 10 ms for up to 5 s. When no box shows, it returns an empty string, so a
// caller's contains check fails.
QString TstMainWindowImpExp::WaitErrorBox() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000) {
        for (QMessageBox *box : W()->findChildren<QMessageBox *>(QStringLiteral("UiErrorBox")))
            if (box->isVisible())
                return TakeErrorBox();
        QTest::qWait(10);
    }
    return QString();
}

// WaitBatchDone returns true once the group is idle. It returns false if the group is still
// running when the timeout expires.
bool TstMainWindowImpExp::WaitBatchDone(int AiTimeoutMs) {
    QElapsedTimer t;
    t.start();
    while (Import()->Group()->IsRunning() && t.elapsed() < AiTimeoutMs)
        QTest::qWait(10);
    return !Import()->Group()->IsRunning();
}

// ---- Export -----------------------------------------------------------------------------------

void TstMainWindowImpExp::exportMarkedRowsInGridOrderAndSave() {
    // Import is switched off because it takes the parameter area's place, and export works on the
    // grid.
    if (ActionImport()->isChecked())
        ActionImport()->trigger();
    // An empty grid leaves export disabled. Reading the module's parameters enables it once its
    // queue has emptied.
    W()->ParamArea()->ClearRows();
    QVERIFY(!ActionExport()->isEnabled());
    Select({"127.0.0.2"});
    W()->ReadDevParams(DevOfIp("127.0.0.2"));
    QTRY_VERIFY_WITH_TIMEOUT(DevOfIp("127.0.0.2")->Queue().empty(), 10000);
    TParamGrid *grid = W()->Grid();
    QVERIFY(ActionExport()->isEnabled());

    ActionExport()->trigger();
    QVERIFY(ActionExport()->isChecked());
    QTRY_VERIFY(Export()->isVisible());
    QVERIFY(Export()->ExportBox()->toPlainText().isEmpty());
    // The default file name must be eight digits, an underscore, six digits, and ".txt".
    QVERIFY2(
        QRegularExpression("^\\d{8}_\\d{6}\\.txt$").match(Export()->FileBox()->text()).hasMatch(),
        qPrintable(Export()->FileBox()->text()));
    QList<QTreeWidgetItem *> rows;
    // Every editable row starts with the export-off icon. Only rows that are visible, have a
    // non-empty value without quotes, and use a line edit qualify as click targets.
    for (QTreeWidgetItem *row : grid->CmdRows()) {
        const QList<TParamEditor *> editors = grid->Editors(row);
        if (editors.isEmpty())
            continue;
        QCOMPARE(editors.first()->IconIndex(), int(giExportOff));
        // Plain values keep the expectation independent of any quoting; a text editor takes a
        // click without opening anything.
        if (!grid->GetsParamsByGridRow(row).isEmpty() &&
            !grid->GetsParamsByGridRow(row).contains(QLatin1Char('"')) &&
            qobject_cast<QLineEdit *>(editors.first()->Input()) && grid->GetCmdRowVisiable(row))
            rows << row;
    }
    // At least four rows are required so that rows 1 and 3 have an unmarked row 2 between them,
    // which the grid-order check depends on.
    QVERIFY(rows.size() >= 4);
    QTreeWidgetItem *early = rows.at(1);
    QTreeWidgetItem *late = rows.at(3);
    // Marked late row first: the export still lists them in grid order.
    grid->scrollToItem(late);
    // With export on, a click on a row's input toggles its mark.
    QTest::mouseClick(grid->Editors(late).first()->Input(), Qt::LeftButton);
    grid->scrollToItem(early);
    QTest::mouseClick(grid->Editors(early).first()->Input(), Qt::LeftButton);
    QCOMPARE(grid->Editors(early).first()->IconIndex(), int(giExportOn));
    // This lambda builds the expected export line for a row: "AT+<command word>=<params>" followed
    // by "\n".
    auto line = [grid](QTreeWidgetItem *ARow) {
        return QStringLiteral("AT+%1=%2\n")
            .arg(grid->GetsCmdWordByGridRow(ARow), grid->GetsParamsByGridRow(ARow));
    };
    const QString want = line(early) + line(late);
    QCOMPARE(Export()->ExportBox()->toPlainText(), want);
    SaveScreenshot(W(), "screenshot-export");

    const QString file = FDir.filePath("export.txt");
    WriteFile(file, QByteArray(4096, 'x')); // replaced, not appended to
    Export()->FileBox()->setText(file);
    QTest::mouseClick(Export()->SaveButton(), Qt::LeftButton);
    const QByteArray bytes = ReadFile(file);
    // The saved file starts with the UTF-16LE byte-order mark, then the box's text with CRLF line
    // ends. Had the file been appended to, the 4096 'x' bytes would still lead it.
    QVERIFY(bytes.startsWith("\xFF\xFE"));
    QString wantFile = want;
    wantFile.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    QCOMPARE(QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2)), wantFile);

    // Unmarking refills the box; ticking a device leaves the operator's text alone.
    QTest::mouseClick(grid->Editors(late).first()->Input(), Qt::LeftButton);
    QCOMPARE(Export()->ExportBox()->toPlainText(), line(early));
    Export()->ExportBox()->appendPlainText("AT+TYPED=1");
    // The 50 ms wait lets the selection change reach the export panel before the box is read.
    Select({"127.0.0.2", "127.0.0.3"});
    QTest::qWait(50);
    QVERIFY(Export()->ExportBox()->toPlainText().endsWith("AT+TYPED=1"));
    // A rebuilt grid shows every row unmarked, and the box follows.
    W()->ReadDevParams(DevOfIp("127.0.0.3"));
    QTRY_VERIFY_WITH_TIMEOUT(DevOfIp("127.0.0.3")->Queue().empty(), 10000);
    QTRY_COMPARE(Export()->ExportBox()->toPlainText(), QString());
    rows.clear();
    for (QTreeWidgetItem *row : grid->CmdRows())
        if (!grid->Editors(row).isEmpty()) {
            QCOMPARE(grid->Editors(row).first()->IconIndex(), int(giExportOff));
            rows << row;
        }
    QVERIFY(!rows.isEmpty());
    // Turning export off removes every mark.
    ActionExport()->trigger();
    QVERIFY(!Export()->isVisible());
    QVERIFY(!grid->ExportMarks()->IsOn());
    // With export off, an editor shows no icon, which IconIndex reports as -1.
    for (QTreeWidgetItem *row : rows)
        QCOMPARE(grid->Editors(row).first()->IconIndex(), -1);
}

void TstMainWindowImpExp::exportAndImportAreExclusive() {
    if (!ActionExport()->isEnabled()) {
        Select({"127.0.0.2"});
        W()->ReadDevParams(DevOfIp("127.0.0.2"));
        QTRY_VERIFY_WITH_TIMEOUT(DevOfIp("127.0.0.2")->Queue().empty(), 10000);
    }
    if (ActionImport()->isChecked())
        ActionImport()->trigger();
    ActionExport()->trigger();
    QTRY_VERIFY(Export()->isVisible());
    QVERIFY(W()->ParamArea()->isVisible());

    // Import releases export: its marks go, the parameter area gives way to the rows.
    ActionImport()->trigger();
    QVERIFY(!ActionExport()->isChecked());
    QVERIFY(!W()->Grid()->ExportMarks()->IsOn());
    QTRY_VERIFY(Import()->isVisible());
    QVERIFY(!W()->ParamArea()->isVisible());
    // A width above 300 shows that the import panel has taken over the space the parameter area
    // gave up.
    QVERIFY(Import()->width() > 300);
    QCOMPARE(Import()->FrameDictionary().size(), 24);
    // Each row is named C<key>, and both its Choose and No labels show key+1. Each starts as a
    // default TrBatchRow.
    for (int key = 0; key < 24; ++key) {
        TCommandFrame *row = Row(key);
        QCOMPARE(row->objectName(), QStringLiteral("C%1").arg(key));
        QCOMPARE(row->Choose()->text(), QString::number(key + 1));
        QCOMPARE(row->No()->text(), QString::number(key + 1));
        QCOMPARE(row->Row(), TrBatchRow());
        // Stacked in key order.
        if (key > 0)
            QVERIFY(row->y() > Row(key - 1)->y());
    }
    // This text is there to show that switching import off and on again discards row contents.
    Row(0)->Command()->setText("AT+KEEP");

    // Off frees the rows with their contents; on again makes them empty.
    ActionImport()->trigger();
    QVERIFY(Import()->FrameDictionary().isEmpty());
    QVERIFY(W()->findChildren<TCommandFrame *>().isEmpty());
    QTRY_VERIFY(W()->ParamArea()->isVisible());
    QVERIFY(!Import()->isVisible());
    QVERIFY(!ActionExport()->isChecked() && !ActionImport()->isChecked());
    ActionImport()->trigger();
    QCOMPARE(Row(0)->Command()->text(), QString());
    QCOMPARE(W()->findChildren<TCommandFrame *>().size(), 24);
}

void TstMainWindowImpExp::headersAndHintFollowTheirSources() {
    FreshImport();
    Row(4)->Hex()->setChecked(true);
    // The ChooseAll and EnterAll header buttons set the checkbox in all 24 rows and leave Hex
    // alone, so only row 4 keeps it. A second ChooseAll click clears every Choose box.
    Import()->ChooseAll()->click();
    Import()->EnterAll()->click();
    for (int key = 0; key < 24; ++key) {
        QVERIFY(Row(key)->Choose()->isChecked());
        QVERIFY(Row(key)->Enter()->isChecked());
        QCOMPARE(Row(key)->Hex()->isChecked(), key == 4);
    }
    Import()->ChooseAll()->click();
    for (int key = 0; key < 24; ++key)
        QVERIFY(!Row(key)->Choose()->isChecked());

    Select({"127.0.0.2", "127.0.0.3"});
    const QString caption = W()->Trx()->GetDevsRowCaption();
    QVERIFY(!caption.isEmpty());
    // The hint label mirrors Trx's caption for the selected devices and must follow the change to
    // a single module.
    QCOMPARE(Import()->SelectedDevsHint()->text(), caption);
    Select({"127.0.0.3"});
    QVERIFY(W()->Trx()->GetDevsRowCaption() != caption);
    QCOMPARE(Import()->SelectedDevsHint()->text(), W()->Trx()->GetDevsRowCaption());
}

// ---- Batch runs -------------------------------------------------------------------------------

void TstMainWindowImpExp::batchRunsChosenRowsInOrderWithDelays() {
    FreshImport();
    Select({"127.0.0.2"});
    Fence("127.0.0.3");
    Watch("127.0.0.2");
    // The fields follow the file order chosen, text, hex, enter, delay. Row 1 is not chosen, so
    // nothing is sent for it. Row 2 has hex on and enter off, so it arrives as a different text
    // with no escaped line end. The empty rows 3 and 4 are passed over before row 5.
    Row(0)->SetRow({true, "AT+VER", false, true, "300"});
    Row(1)->SetRow({false, "AT+SKIPPED", false, true, ""});
    Row(2)->SetRow({true, "AT+VER", true, false, "300"});
    Row(5)->SetRow({true, "AT+MAC", false, true, ""});
    const QStringList want{"AT+VER\\r\\n", "41542B564552", "AT+MAC\\r\\n"};
    QSignalSpy done(Import()->Group(), &TJobGroup::Done);
    TArrivalClock arrivals([this] { return Arrived("127.0.0.2"); });
    QTest::mouseClick(Child<QPushButton>(Import(), "cxButtonRun"), Qt::LeftButton);
    // Done fires once for the whole run. Its first argument is false after a run that completes
    // and true after Stop, as stopDuringDelaySendsNoLaterRow shows.
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 5000);
    // Each row waits the delay of the one before.
    QTRY_COMPARE_WITH_TIMEOUT(arrivals.Texts.size(), 3, 5000);
    const QList<qint64> at = arrivals.At;
    QCOMPARE(done.first().first().toBool(), false);
    Fence("127.0.0.2");
    QStringList got = Arrived("127.0.0.2");
    got.removeLast(); // the fence
    QCOMPARE(got, want);
    // Rows 0 and 2 each carry 300 ms, so each gap between consecutive arrivals must be at least
    // 300 ms. The 250 ms bound leaves slack for the 5 ms polling.
    QVERIFY2(at[1] - at[0] >= 250 && at[2] - at[1] >= 250,
             qPrintable(QStringLiteral("%1 %2 %3").arg(at[0]).arg(at[1]).arg(at[2])));
    // The unselected module got nothing but its fences.
    Fence("127.0.0.3");
    for (const QString &text : Arrived("127.0.0.3"))
        QVERIFY2(text.startsWith("fence"), qPrintable(text));
}

void TstMainWindowImpExp::batchWritesGoToTheAuditTrail() {
    FreshImport();
    Select({"127.0.0.2", "127.0.0.3"});
    // Row 0 sets MID on both selected modules, and row 1 only reads VER.
    Row(0)->SetRow({true, "AT+MID=FROM-WINDOW", false, true, ""});
    Row(1)->SetRow({true, "AT+VER", false, true, ""});
    QSignalSpy done(Import()->Group(), &TJobGroup::Done);
    QTest::mouseClick(Child<QPushButton>(Import(), "cxButtonRun"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 5000);
    QFile trail(F.Home.File("audit.log"));
    QVERIFY(trail.open(QIODevice::ReadOnly));
    // One line per module the row set, none for the row that only reads.
    const QString text = QString::fromUtf8(trail.readAll());
    // Only lines naming the written value count, and there must be one per module.
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts).filter("FROM-WINDOW");
    QCOMPARE(lines.size(), 2);
    for (const QString ip : {"127.0.0.2", "127.0.0.3"})
        QCOMPARE(lines
                     .filter(QRegularExpression(" window [0-9A-F]{12} " +
                                                QRegularExpression::escape(ip) +
                                                " MID \"\" -> \"FROM-WINDOW\" ok$"))
                     .size(),
                 1);
    QVERIFY(!text.contains(" VER "));
}

void TstMainWindowImpExp::stopDuringDelaySendsNoLaterRow() {
    FreshImport();
    Select({"127.0.0.2"});
    Watch("127.0.0.2");
    // Row 0's 800 ms delay is the window in which Stop is clicked. Rows 1 and 2 must never be
    // sent.
    Row(0)->SetRow({true, "AT+STOPA", false, true, "800"});
    Row(1)->SetRow({true, "AT+STOPB", false, true, "0"});
    Row(2)->SetRow({true, "AT+STOPC", false, true, ""});
    QSignalSpy done(Import()->Group(), &TJobGroup::Done);
    TArrivalClock arrivals([this] { return Arrived("127.0.0.2"); });
    bool runningAtStop = false;
    // The window works during the delay: Stop is a plain click there.
    arrivals.OnArrival = [&](const QString &AsText) {
        if (AsText != QLatin1String("AT+STOPA\\r\\n"))
            return;
        QTest::mouseClick(Child<QPushButton>(Import(), "cxButtonStop"), Qt::LeftButton);
        // Sampled right after the click: the group is still running because the current row
        // finishes its delay before the stop takes effect.
        runningAtStop = Import()->Group()->IsRunning();
    };
    QTest::mouseClick(Child<QPushButton>(Import(), "cxButtonRun"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 5000);
    QVERIFY(runningAtStop); // the running row completes its delay
    // The clock started before the Run click, so 780 ms or more shows that Stop did not cut row
    // 0's 800 ms delay short. The 20 ms allowance covers timer skew.
    QVERIFY2(arrivals.Elapsed() >= 780, qPrintable(QString::number(arrivals.Elapsed())));
    QCOMPARE(done.first().first().toBool(), true);
    // The 100 ms wait gives any row sent late time to reach the module before the fence.
    QTest::qWait(100);
    Fence("127.0.0.2");
    QCOMPARE(Arrived("127.0.0.2"),
             (QStringList{"AT+STOPA\\r\\n", QStringLiteral("fence%1").arg(FFences)}));
    Watch("127.0.0.2");

    // The stopped group runs again.
    Row(0)->SetRow({true, "AT+AGAIN", false, true, ""});
    // Rows 1 and 2 are reset to empty so that the rerun sends only AT+AGAIN.
    Row(1)->SetRow(TrBatchRow());
    Row(2)->SetRow(TrBatchRow());
    QTest::mouseClick(Child<QPushButton>(Import(), "cxButtonRun"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Arrived("127.0.0.2").contains("AT+AGAIN\\r\\n"), 5000);
    QVERIFY(WaitBatchDone());
}

void TstMainWindowImpExp::runWhileRunningAppends() {
    FreshImport();
    Select({"127.0.0.2"});
    Watch("127.0.0.2");
    Row(0)->SetRow({true, "AT+APPA", false, true, "400"});
    Row(1)->SetRow({true, "AT+APPB", false, true, "400"});
    QSignalSpy done(Import()->Group(), &TJobGroup::Done);
    auto *run = Child<QPushButton>(Import(), "cxButtonRun");
    TArrivalClock arrivals([this] { return Arrived("127.0.0.2"); });
    arrivals.OnArrival = [&](const QString &AsText) {
        // The second AT+APPA is the third text, so the size guard makes only the first arrival
        // edit row 1 and click Run again.
        if (AsText != QLatin1String("AT+APPA\\r\\n") || arrivals.Texts.size() > 1)
            return;
        // Edited during the batch: the appended run takes the rows as they are now.
        Row(1)->SetRow({true, "AT+APPC", false, true, ""});
        QTest::mouseClick(run, Qt::LeftButton);
    };
    QTest::mouseClick(run, Qt::LeftButton);
    // Both runs share a single Done, emitted once the appended run ends. The order that follows
    // proves that the second run queued behind the first instead of replacing it.
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
    QCOMPARE(done.size(), 1);
    Fence("127.0.0.2");
    QStringList got = Arrived("127.0.0.2");
    got.removeLast();
    QCOMPARE(got,
             (QStringList{"AT+APPA\\r\\n", "AT+APPB\\r\\n", "AT+APPA\\r\\n", "AT+APPC\\r\\n"}));
}

void TstMainWindowImpExp::badDelayRefusesRunAndLaterRunWorks() {
    FreshImport();
    Select({"127.0.0.2"});
    Watch("127.0.0.2");
    Row(0)->SetRow({true, "AT+BADA", false, true, ""});
    // "12x" is not a number, so Run is refused before anything is queued. Row 0, which is valid,
    // is not sent either.
    Row(3)->SetRow({true, "AT+BADB", false, true, "12x"});
    auto *run = Child<QPushButton>(Import(), "cxButtonRun");
    QTest::mouseClick(run, Qt::LeftButton);
    QVERIFY(WaitErrorBox().contains("\"12x\""));
    QVERIFY(!Import()->Group()->IsRunning());
    QCOMPARE(Import()->Group()->Count(), 0);
    // The 200 ms wait lets any wrongly sent row arrive before the fence check.
    QTest::qWait(200);
    Fence("127.0.0.2");
    QCOMPARE(Arrived("127.0.0.2").size(), 1); // the fence only
    Watch("127.0.0.2");

    // With a numeric delay the same rows run, and no error box may be left open.
    Row(3)->Delay()->setText("5");
    QTest::mouseClick(run, Qt::LeftButton);
    QVERIFY(WaitBatchDone());
    Fence("127.0.0.2");
    QStringList got = Arrived("127.0.0.2");
    got.removeLast();
    QCOMPARE(got, (QStringList{"AT+BADA\\r\\n", "AT+BADB\\r\\n"}));
    QCOMPARE(TakeErrorBox(), QString());
}

void TstMainWindowImpExp::unsendableRowRefusesRun() {
    FreshImport();
    Select({"127.0.0.2"});
    Watch("127.0.0.2");
    Row(0)->SetRow({true, "AT+WIDEA", false, true, ""});
    // This command holds characters that the send cannot encode. The box must name the row number,
    // one-based, so key 4 is "Row 5", and end with the offending characters separated by commas.
    Row(4)->SetRow({true, QStringLiteral("AT+NAME=中文"), false, true, ""});
    QTest::mouseClick(Child<QPushButton>(Import(), "cxButtonRun"), Qt::LeftButton);
    const QString box = WaitErrorBox();
    QVERIFY2(box.contains("Row 5: ") && box.endsWith(QStringLiteral(": 中, 文")), qPrintable(box));
    QVERIFY(!Import()->Group()->IsRunning());
    QCOMPARE(Import()->Group()->Count(), 0);
    Fence("127.0.0.2");
    QCOMPARE(Arrived("127.0.0.2").size(), 1); // the fence only
}

// ---- Batch files ------------------------------------------------------------------------------

void TstMainWindowImpExp::loadBatchFile_data() {
    QTest::addColumn<QByteArray>("content");
    // Each loaded line i carries the command AT+R<i> and the delay i, or 10·i in the second case.
    QTest::addColumn<int>("filled");       // rows 0 .. filled-1 hold "AT+R<line>"
    QTest::addColumn<QList<int>>("empty"); // rows among them left empty
    QTest::addColumn<QString>("error");    // text the error box must name

    QByteArray thirty;
    for (int i = 1; i <= 30; ++i)
        thirty +=
            "true|AT+R" + QByteArray::number(i) + "|false|true|" + QByteArray::number(i) + "\r\n";
    // Lines beyond the 24 rows are dropped without an error box.
    QTest::newRow("30 lines fill 24 rows") << thirty << 24 << QList<int>{} << QString();
    QTest::newRow("six fields leave the row empty")
        << QByteArray("1|AT+R1|0|1|10\r\ntrue|AT+R2 X|false|true|20\r\nTRUE|AT+R3|FALSE|TRUE|30\n")
        << 3 << QList<int>{1} << QString();
    QTest::newRow("bad boolean keeps the rows before")
        << QByteArray("true|AT+R1|false|true|1\r\ntrue|AT+R2|false|true|2\r\n"
                      "true|AT+R3|maybe|true|3\r\ntrue|AT+R4|false|true|4\r\n")
        << 2 << QList<int>{} << QStringLiteral("\"maybe\"");
    // Nothing is written for this case, so the file does not exist. The rows are still cleared,
    // and no box appears.
    QTest::newRow("missing file only clears") << QByteArray() << 0 << QList<int>{} << QString();
}

void TstMainWindowImpExp::loadBatchFile() {
    QFETCH(QByteArray, content);
    QFETCH(int, filled);
    QFETCH(QList<int>, empty);
    QFETCH(QString, error);
    FreshImport();
    // Every row is prefilled with "OLD", so any row the load leaves untouched would fail the
    // default-row comparison.
    for (int key = 0; key < 24; ++key)
        Row(key)->SetRow({true, "OLD", true, true, "9"});
    // The data tag in the file name gives each case its own file.
    const QString file = FDir.filePath(QStringLiteral("load%1.ini").arg(QTest::currentDataTag()));
    if (!content.isEmpty())
        WriteFile(file, content);
    Import()->FileBox()->setEditText(file);
    QTest::mouseClick(Child<QToolButton>(Import(), "cxButtonPerformImport"), Qt::LeftButton);
    if (error.isEmpty())
        QCOMPARE(TakeErrorBox(), QString());
    else
        QVERIFY(WaitErrorBox().contains(error));
    for (int key = 0; key < 24; ++key) {
        const TrBatchRow row = Row(key)->Row();
        if (key < filled && !empty.contains(key)) {
            QCOMPARE(row.sCommand, QStringLiteral("AT+R%1").arg(key + 1));
            // The delay is (key+1)×10 when the content begins with "1|", and key+1 otherwise. For
            // example, key 2 of the second case expects "30".
            QCOMPARE(row.sDelay, QString::number((key + 1) * (content.startsWith("1|") ? 10 : 1)));
            QVERIFY(row.bChoose && !row.bHex && row.bEnter);
        } else {
            QCOMPARE(row, TrBatchRow());
        }
    }
}

void TstMainWindowImpExp::longCommandLoadsWholeOrNotAtAll_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("loads");
    // 40000 is past QLineEdit's default maxLength of 32767, so the row's editor must accept longer
    // text.
    QTest::newRow("beyond a line edit's default") << 40000 << true;
    QTest::newRow("a whole datagram") << int(cMaxBatchCommandLength) << true;
    QTest::newRow("more than a datagram") << int(cMaxBatchCommandLength) + 1 << false;
}

void TstMainWindowImpExp::longCommandLoadsWholeOrNotAtAll() {
    QFETCH(int, length);
    QFETCH(bool, loads);
    FreshImport();
    // "AT+X=" is five characters, so the command is exactly length characters long.
    const QByteArray command = "AT+X=" + QByteArray(length - 5, 'A');
    const QString file = FDir.filePath(QStringLiteral("long.ini"));
    WriteFile(file, "true|AT+R1|false|true|1\r\ntrue|" + command + "|false|true|0\r\n");
    Import()->LoadBatchFile(file);
    QCOMPARE(Row(0)->Command()->text(), QStringLiteral("AT+R1"));
    if (loads) {
        QCOMPARE(TakeErrorBox(), QString());
        QCOMPARE(Row(1)->Command()->text().size(), length);
        QCOMPARE(Row(1)->Row().sCommand, QString::fromLatin1(command));
    } else {
        QVERIFY(WaitErrorBox().contains(QStringLiteral("line 2")));
        QCOMPARE(Row(1)->Row(), TrBatchRow());
    }
}

void TstMainWindowImpExp::codePageBatchLoadsThroughTheFileBox() {
    FreshImport();
    Select({"127.0.0.2"});
    // Written on the operators' older systems: Chinese in the GBK code page, no byte-order mark.
    const QString file = FDir.filePath("clone.ini");
    // The third line is in a code page rather than UTF-8, and it must load as the Unicode text
    // compared below.
    WriteFile(file, "true|AT+WANN=static,192.168.0.7,255.255.255.0,192.168.0.1|false|true|300\r\n"
                    "true|AT+UART=115200,8,1,NONE,NFC|false|true|300\r\n"
                    "true|AT+NAME=\xD6\xD0\xCE\xC4\xC4\xA3\xBF\xE9|false|true|300\r\n"
                    "false|AT+VER|true|false|\r\n"
                    "true|AT+Z|false|true|2000\r\n");
    Import()->ChooseOpenFile = [file] { return file; };
    // A press on the file box asks for the file and loads it.
    QTest::mouseClick(Import()->FileBox()->lineEdit(), Qt::LeftButton);
    QTRY_COMPARE(Row(2)->Command()->text(), QStringLiteral("AT+NAME=\u4E2D\u6587\u6A21\u5757"));
    // The empty chooser is restored, so a later click on the file box loads nothing.
    Import()->ChooseOpenFile = [] { return QString(); };
    QCOMPARE(Import()->FileBox()->currentText(), file);
    QCOMPARE(Row(3)->Row(), (TrBatchRow{false, "AT+VER", true, false, ""}));
    QCOMPARE(Row(4)->Delay()->text(), QStringLiteral("2000"));
    // Only five lines were written, so row 5 stays empty. Row 3 keeps its empty delay, and row 4
    // keeps its 2000 ms delay.
    QCOMPARE(Row(5)->Row(), TrBatchRow());
    QCOMPARE(TakeErrorBox(), QString());
    SaveScreenshot(W(), "screenshot-import");
}

void TstMainWindowImpExp::exportedFileImportsAndClonesTheModule() {
    if (ActionImport()->isChecked())
        ActionImport()->trigger();
    QVERIFY(DirectQuery("127.0.0.2", F.Port, "UART1=57600,7,2,EVEN,NFC").contains("+OK"));
    QVERIFY(DirectQuery("127.0.0.2", F.Port, "MTU=1400").contains("+OK"));
    W()->ReadDevParams(DevOfIp("127.0.0.2"));
    QTRY_VERIFY_WITH_TIMEOUT(DevOfIp("127.0.0.2")->Queue().empty(), 10000);
    TParamGrid *grid = W()->Grid();
    ActionExport()->trigger();
    QVERIFY(ActionExport()->isChecked());
    for (const char *cmd : {"UART1", "MTU"}) {
        QTreeWidgetItem *row = grid->GridRowByName(QStringLiteral("cxGrid_Cmd_") + cmd);
        QVERIFY(row);
        // The rows are marked through ExportMarks, not by clicks. The box must still follow.
        grid->ExportMarks()->SetMarked(TParamGrid::RowName(row), true);
    }
    // In grid order: the network's MTU above the serial port.
    QCOMPARE(Export()->ExportBox()->toPlainText(),
             QStringLiteral("AT+MTU=1400\nAT+UART1=57600,7,2,EVEN,NFC\n"));
    const QString file = FDir.filePath("clone.txt");
    Export()->FileBox()->setText(file);
    QTest::mouseClick(Export()->SaveButton(), Qt::LeftButton);
    QCOMPARE(TakeErrorBox(), QString());
    // The log says where the file went.
    W()->LogView()->Flush();
    QVERIFY(LogText(W()).contains(QStringLiteral("Export saved to %1").arg(file)));
    ActionExport()->trigger();

    // Imported, the file fills its rows: chosen, enter on, a pause between the commands.
    FreshImport();
    Import()->FileBox()->setEditText(file);
    QTest::mouseClick(Child<QToolButton>(Import(), "cxButtonPerformImport"), Qt::LeftButton);
    QCOMPARE(TakeErrorBox(), QString());
    // An exported line is an AT command without flags, so importing it sets chosen and enter,
    // leaves hex off, and uses a delay of "100".
    QCOMPARE(Row(0)->Row(), (TrBatchRow{true, "AT+MTU=1400", false, true, "100"}));
    QCOMPARE(Row(1)->Row(), (TrBatchRow{true, "AT+UART1=57600,7,2,EVEN,NFC", false, true, "100"}));
    QCOMPARE(Row(2)->Row(), TrBatchRow());
    // Run on the other module, it takes the first one's values.
    Select({"127.0.0.3"});
    QTest::mouseClick(Child<QPushButton>(Import(), "cxButtonRun"), Qt::LeftButton);
    QVERIFY(WaitBatchDone());
    // The query is retried because the module may apply the last written command after the batch
    // reports done.
    QTRY_VERIFY_WITH_TIMEOUT(
        DirectQuery("127.0.0.3", F.Port, "UART1").contains("+OK=57600,7,2,EVEN,NFC"), 5000);
    QVERIFY(DirectQuery("127.0.0.3", F.Port, "MTU").contains("+OK=1400"));
}

void TstMainWindowImpExp::importSaysWhyAFileYieldsNoRow_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("filled"); // rows 0 .. filled-1 hold "AT+R<n>"
    QTest::addColumn<QString>("error");
    QByteArray thirty;
    for (int i = 1; i <= 30; ++i)
        thirty += "AT+R" + QByteArray::number(i) + "=" + QByteArray::number(i) + "\r\n";
    QTest::newRow("export of 30 commands: 24 loaded, the rest named")
        << thirty << 24 << QStringLiteral("6 more did not fit");
    QTest::newRow("blank lines between commands are skipped")
        << QByteArray("AT+R1=1\n\n  \nat+R2=2\n") << 2 << QString();
    QTest::newRow("empty file") << QByteArray("\r\n") << 0
                                << QStringLiteral("no row: the file is empty");
    QTest::newRow("neither batch rows nor AT commands")
        << QByteArray("hello\nAT+R1=1\n") << 0
        << QStringLiteral("no line is a batch row (chosen|text|hex|enter|delay) or an AT command");
}

void TstMainWindowImpExp::importSaysWhyAFileYieldsNoRow() {
    QFETCH(QByteArray, content);
    QFETCH(int, filled);
    QFETCH(QString, error);
    FreshImport();
    const QString file = FDir.filePath(QStringLiteral("why%1.txt").arg(QTest::currentDataTag()));
    WriteFile(file, content);
    Import()->FileBox()->setEditText(file);
    QTest::mouseClick(Child<QToolButton>(Import(), "cxButtonPerformImport"), Qt::LeftButton);
    if (error.isEmpty())
        QCOMPARE(TakeErrorBox(), QString());
    else
        QVERIFY(WaitErrorBox().contains(error));
    for (int key = 0; key < 24; ++key) {
        const TrBatchRow row = Row(key)->Row();
        if (key < filled)
            QVERIFY2(row.bChoose && row.bEnter && !row.bHex &&
                         row.sCommand.startsWith(QStringLiteral("AT+R%1=").arg(key + 1),
                                                 Qt::CaseInsensitive),
                     qPrintable(row.sCommand));
        else
            QCOMPARE(row, TrBatchRow());
    }
}

void TstMainWindowImpExp::savingTwiceAppends48Lines() {
    FreshImport();
    const QString file = FDir.filePath("saved.ini");
    Import()->ChooseSaveFile = [file] { return file; };
    Row(0)->SetRow({true, "AT+WANN", false, true, "500"});
    Row(7)->SetRow({false, QStringLiteral("AT+NAME=\u6D4B\u8BD5"), true, false, ""});
    // Each save writes all 24 rows. The second click targets an existing file, and ConfirmAppend
    // answers true, so the rows are appended after the first 24.
    Row(23)->SetRow({true, "AT+Z", true, true, "0"});
    const QList<TrBatchRow> saved = Import()->BatchRows();
    auto *save = Child<QPushButton>(Import(), "cxButtonSaveas");
    QTest::mouseClick(save, Qt::LeftButton);
    QTest::mouseClick(save, Qt::LeftButton);
    Import()->ChooseSaveFile = [] { return QString(); };
    QCOMPARE(TakeErrorBox(), QString());

    const QByteArray bytes = ReadFile(file);
    QVERIFY(bytes.endsWith("\r\n"));
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast(); // after the last line end
    QCOMPARE(lines.size(), 48);
    for (int i = 0; i < 48; ++i) {
        QVERIFY2(lines.at(i).endsWith('\r'), lines.at(i).constData());
        // The second half of the file must repeat the first line for line.
        QCOMPARE(lines.at(i), lines.at(i % 24));
    }
    QCOMPARE(lines.at(0), QByteArray("true|AT+WANN|false|true|500\r"));
    // An empty row is written as "false||false|false|".
    QCOMPARE(lines.at(1), QByteArray("false||false|false|\r"));

    Import()->ClearBatchRows();
    // Loading the 48 lines fills only the 24 rows, raises no error, and gives back exactly the
    // saved rows.
    Import()->LoadBatchFile(file);
    QCOMPARE(TakeErrorBox(), QString());
    QCOMPARE(Import()->BatchRows(), saved);
}

void TstMainWindowImpExp::savingToAnExistingFileAsksToAppend() {
    FreshImport();
    const QString file = FDir.filePath("existing.ini");
    WriteFile(file, "true|AT+OLD|false|true|0\r\n");
    Row(0)->SetRow({true, "AT+NEW", false, true, "1"});
    FAppendAsked.clear();
    FbAppendAnswer = false;
    Import()->ChooseSaveFile = [file] { return file; };
    Import()->SaveBatch();
    // Declined: the file stays as it was.
    QCOMPARE(FAppendAsked, QStringList{file});
    QCOMPARE(ReadFile(file), QByteArray("true|AT+OLD|false|true|0\r\n"));
    FbAppendAnswer = true;
    Import()->SaveBatch();
    Import()->ChooseSaveFile = [] { return QString(); };
    QCOMPARE(FAppendAsked.size(), 2);
    const QByteArray bytes = ReadFile(file);
    QVERIFY(bytes.startsWith("true|AT+OLD|false|true|0\r\ntrue|AT+NEW|false|true|1\r\n"));
    // The old line plus 24 appended rows gives 25 CRLFs.
    QCOMPARE(bytes.count("\r\n"), 25);
    // The question says what happens: the rows go at the end, nothing is replaced.
    const QString question = TImportPanel::AppendQuestion(file);
    QVERIFY2(question.contains(QStringLiteral("added at its end")), qPrintable(question));
    QVERIFY(!question.contains(QStringLiteral("replace"), Qt::CaseInsensitive));
    // A new file is written without a question.
    const QString fresh = FDir.filePath("fresh.ini");
    Import()->ChooseSaveFile = [fresh] { return fresh; };
    Import()->SaveBatch();
    Import()->ChooseSaveFile = [] { return QString(); };
    QCOMPARE(FAppendAsked.size(), 2);
    QCOMPARE(ReadFile(fresh).count("\r\n"), 24);
    // The file dialog asks nothing about replacing: it would say the opposite of what follows.
    bool asksToReplace = true;
    // The zero-delay timer runs once the dialog's own event loop is going. It reads
    // DontConfirmOverwrite from the visible file dialog and then rejects the dialog, so
    // FDialogSave returns empty.
    QTimer::singleShot(0, this, [&asksToReplace] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *dialog = qobject_cast<QFileDialog *>(w); dialog && dialog->isVisible()) {
                asksToReplace = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
                dialog->reject();
            }
    });
    QCOMPARE(FDialogSave(), QString());
    QVERIFY(!asksToReplace);
}

void TstMainWindowImpExp::failingSavesAreReported() {
    FreshImport();
    // Saving fails because none of the directories exist. Both the import panel's save and the
    // export panel's save action must report the path.
    const QString bad = FDir.filePath("no/such/dir/batch.ini");
    Import()->ChooseSaveFile = [bad] { return bad; };
    QTest::mouseClick(Child<QPushButton>(Import(), "cxButtonSaveas"), Qt::LeftButton);
    Import()->ChooseSaveFile = [] { return QString(); };
    QVERIFY(WaitErrorBox().contains(bad));

    Export()->FileBox()->setText(bad);
    Export()->ActionSaveFile()->trigger();
    QVERIFY(WaitErrorBox().contains(bad));
}

void TstMainWindowImpExp::closingDuringABatchDelayIsSafe() {
    FreshImport();
    Select({"127.0.0.2"});
    Watch("127.0.0.2");
    Row(0)->SetRow({true, "AT+LASTA", false, true, "600"});
    Row(1)->SetRow({true, "AT+LASTB", false, true, ""});
    // The QPointer turns null when the group is deleted, which is how its end is seen after the
    // window has gone.
    QPointer<TJobGroup> group = Import()->Group();
    bool finished = false;
    TArrivalClock arrivals([this] { return Arrived("127.0.0.2"); });
    // The window goes while the first row waits its delay in the window's own event loop.
    arrivals.OnArrival = [&](const QString &AsText) {
        if (AsText == QLatin1String("AT+LASTA\\r\\n") && !finished) {
            finished = true;
            // The session is finished from inside the arrival handler, while row 0's 600 ms delay
            // is still pending. An empty result means Finish succeeded.
            QVERIFY(F.Session->Finish(false).isEmpty());
        }
    };
    QTest::mouseClick(Child<QPushButton>(Import(), "cxButtonRun"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(finished, 5000);
    // The group outlives the window until its row returns, then goes; nothing more is sent.
    QTRY_VERIFY_WITH_TIMEOUT(group.isNull(), 5000);
    // The 300 ms wait gives a wrongly sent AT+LASTB time to arrive.
    QTest::qWait(300);
    QVERIFY(!arrivals.Texts.contains("AT+LASTB\\r\\n"));
}

QTEST_MAIN(TstMainWindowImpExp)
#include "tst_mainwindow_impexp.moc"
