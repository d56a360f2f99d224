// Reading and writing parameters through the grid: orders queued on the devices' send queues,
// the texts a recording transceiver puts on the wire, results painted back, the log lines and
// the device icons.

#include "ParamTestKit.h"
#include "TestFiles.h"
#include "WheelEvent.h"
#include "uExportMarks.h"
#include "uGlobals.h"
#include "uGridIcons.h"
#include "uLogCtrl.h"
#include "uLogView.h"
#include "uParamEditors.h"
#include "uParamGrid.h"
#include "uParamRW.h"
#include "uTranslation.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {
// Drives the parameter grid end to end with no real module. Tests build a TRWBench, add devices to
// the recording transceiver, start a read or an edit, then play the module's side by ticking the
// send timer and feeding reply texts to PerformParseOrder. The grid and the bench's RW member both
// get the same transceiver through their GetSend hooks, and RegisterHandlers is called with it, so
// wire texts collect in Trx.Sent, log lines in the memory view and icon changes in Icons. ReadCmd3
// and AnswerAll loop until a device queue is empty, ticking whenever the head order is not yet
// waiting for its result. init resets the two send globals before each test and cleanup destroys
// the fixture database after it, so no test leaves either changed.
const QString cMacA = QStringLiteral("AABBCCDDEE01");
const QString cMacB = QStringLiteral("AABBCCDDEE02");
const QString cMacC = QStringLiteral("AABBCCDDEE03");

// Fixture built fresh in each test. Members are declared in the order they must be built: Log
// takes the view's address, and RW takes the grid's and the log's. Destruction runs in reverse, so
// RW is destroyed before the grid and the log it was given.
struct TRWBench {
    TTestHome Home;
    TMemoryLogView View;
    TRichEditCtrl Log{&View, QString()};
    TRecordingTrx Trx;
    TParamGrid Grid;
    TParamRW RW{&Grid, &Log};
    // Each device-icon change reported through OnDevIconChanged, in order, so a test can compare
    // the exact sequence; tests clear it right before the step they check.
    QVector<QPair<TDevice *, int>> Icons;

    TRWBench() {
        // The fixture database must exist before the grid or RW reads from it; cleanup destroys it
        // after each test.
        CreateFixtureDb();
        // Both hooks return the same recorder, so whatever either side sends shows up in one
        // place, per device in SentTo.
        Grid.GetSend = [this] { return &Trx; };
        RW.GetSend = [this] { return &Trx; };
        RW.RegisterHandlers(&Trx);
        RW.OnDevIconChanged = [this](TDevice *ADev, int AIcon) { Icons.append({ADev, AIcon}); };
    }
    // For tests that click, scroll or check painted widths. A failing QVERIFY here returns only
    // from this helper, so the failure is logged and the calling test carries on.
    void Show() {
        Grid.resize(900, 700);
        Grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Grid));
    }
    // Looks a row up by its object name, such as cxGrid_Cmd_CMD3 or cxGrid_Catg_Net.
    QTreeWidgetItem *Row(const QString &AName) const { return Grid.GridRowByName(AName); }
    TParamEditor *Editor(const QString &AName) const {
        return Grid.findChild<TParamEditor *>(AName);
    }
    // One string per editor of the row, in the order Editors gives them: a CMD3 row answered
    // "9,8," gives {"9", "8", ""}.
    QStringList Values(const QString &ARow) const {
        QStringList values;
        for (TParamEditor *e : Grid.Editors(Row(ARow)))
            values << e->Value();
        return values;
    }
    // Counts log lines equal to AText, not lines containing it, so a test can check that a message
    // appeared exactly once and was not repeated.
    int LinesEqual(const QString &AText) const { return int(View.Texts().count(AText)); }
    /// Types AText into a text editor and presses Enter, as the operator does.
    void Type(const QString &AEditor, const QString &AText, bool AbReplace = false) {
        auto *edit = qobject_cast<QLineEdit *>(Editor(AEditor)->Input());
        QVERIFY(edit);
        edit->setFocus();
        // With AbReplace the current text is selected first, so the keys overwrite it; without it
        // they append, as when "q" becomes "q5".
        if (AbReplace)
            edit->selectAll();
        // An empty text is typed as a single Backspace, which clears the whole selection when
        // AbReplace selected it.
        if (AText.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, AText);
        // Return commits the edit, and that is what starts a write.
        QTest::keyClick(edit, Qt::Key_Return);
    }
    void ClickExpand(const QString &ARow) {
        // The button rectangle is in viewport coordinates, which is why the click goes to the
        // viewport; the validity check stops the helper before clicking a row that has no button.
        const QRect r = Grid.ExpandButtonRect(Row(ARow));
        QVERIFY(r.isValid());
        QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, r.center());
    }
};

/// A read of ADev's visible commands (with AbRebuild as the operator's click does, making it
/// the shown device; else only its CMD3 again): CMD3 answers AsValues, every other zeros. The
/// hidden commands (WTX, BAUD) stay unread.
void ReadCmd3(TRWBench &b, TDevice *ADev, const QString &AsValues, bool AbRebuild = true) {
    // The full read path, which also makes ADev the shown device.
    if (AbRebuild) {
        b.RW.ReadDevParams(ADev);
    } else {
        // Without a rebuild, only CMD3's existing order is reset to unexecuted and appended to the
        // queue, so the grid and the shown device stay as they are.
        TQueryOrder *order = ADev->Orders().FindQueryCmd(QStringLiteral("CMD3"));
        order->OrderStatus = osUnExecuted;
        ADev->Queue().push_back(order);
    }
    // The guard caps the loop at 100 passes, so a queue that never drains fails the QVERIFY below
    // instead of hanging the test.
    for (int guard = 0; !ADev->Queue().empty() && guard < 100; ++guard) {
        const auto *head = static_cast<TQueryOrder *>(ADev->Queue().front());
        // Only a head that is waiting for its result is answered; any other head still has to be
        // sent by a timer tick.
        if (head->OrderStatus != osWaitResult) {
            b.Trx.tmrSendTimer(); // the next command goes out on a tick after a failure
            continue;
        }
        // One zero per parameter, and at least one: CMD3's three parameters give "0,0,0" and a
        // command with none gives "0".
        const QString zeros = QStringList(qMax(1, head->Params().Count()), QStringLiteral("0"))
                                  .join(QLatin1Char(','));
        b.Trx.PerformParseOrder(
            ADev, QStringLiteral("+OK=%1\r\n")
                      .arg(head->sCmdWord() == QLatin1String("CMD3") ? AsValues : zeros));
    }
    QVERIFY(ADev->Queue().empty());
    // CMD3 must count as read afterwards, because the edit tests write CMD3 only to modules whose
    // values were read.
    QVERIFY(IsOrderRead(ADev->Orders().FindQueryCmd(QStringLiteral("CMD3"))));
}

QString Save(const QString &AText) {
    // The form in which tests expect a queued write to appear in QueuedWords: "save:" followed by
    // the full wire text, so Save("AT+MASK=0\r\n") is "save:AT+MASK=0\r\n".
    return QStringLiteral("save:") + AText;
}

/// True when a line edit shows its whole text: the text is not scrolled with the cursor at its
/// end, so the distance from its start to its end is the text's full width.
bool ShowsWholeText(QLineEdit *AEdit) {
    // The left edge of the cursor rectangle, in the edit's own coordinates, after moving the
    // cursor to APos.
    const auto cursorX = [AEdit](int APos) {
        AEdit->setCursorPosition(APos);
        AEdit->repaint(); // the line edit scrolls its text when it paints
        return AEdit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    };
    // If the text is wider than the edit, moving the cursor to the end scrolls the text left. The
    // end then sits less than the text's advance from the start, or it lands past the edit's
    // width, and either case returns false.
    const int start = cursorX(0);
    const int end = cursorX(int(AEdit->text().size()));
    return end - start >= AEdit->fontMetrics().horizontalAdvance(AEdit->text()) &&
           end < AEdit->width();
}

/// Adds ACount commands LONG000 ... (one text parameter each, caption "Value" / "值") at the end
/// of category Net: the grid becomes many screens long.
void AddLongCommands(int ACount) {
    QStringList cmds, params;
    for (int i = 0; i < ACount; ++i) {
        // Zero-padded to three digits: i = 7 gives LONG007, which AnswerAll answers with "v007".
        const QString name = QStringLiteral("LONG%1").arg(i, 3, 10, QLatin1Char('0'));
        // cmd_order 10 + i keeps the new commands in index order within Net.
        cmds << QStringLiteral("('%1', 'Net', %2)").arg(name).arg(10 + i);
        // The parameter is named <cmd>_v, which gives editor names such as
        // cxGrid_Cmd_LONG080-LONG080_v.
        params << QStringLiteral("('%1_v', '%1', 1, '值', 'Value', '', 'TcxTextEditProperties', "
                                 "NULL, '')")
                      .arg(name);
    }
    // All commands go in one INSERT and all parameters in a second, so ACount must be at least one
    // for each VALUES list to have an entry.
    ExecOnDb(QStringLiteral("INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES ") +
             cmds.join(QStringLiteral(", ")));
    ExecOnDb(QStringLiteral("INSERT INTO param (param_name, param_own_cmd, param_order, "
                            "param_caption, param_caption_en, param_hint, param_type, "
                            "param_optional, param_def) VALUES ") +
             params.join(QStringLiteral(", ")));
}

/// Answers every order in ADev's queue as the module would: LONGnnn reads "vnnn", other reads
/// zeros, every write "+OK".
void AnswerAll(TRWBench &b, TDevice *ADev) {
    // The guard is 10000 rather than ReadCmd3's 100 because a long grid queues over two hundred
    // orders, and each may need a tick before it can be answered.
    for (int guard = 0; !ADev->Queue().empty() && guard < 10000; ++guard) {
        TOrder *head = ADev->Queue().front();
        if (head->OrderStatus != osWaitResult) {
            b.Trx.tmrSendTimer();
            continue;
        }
        // A write gets a bare +OK; its class is checked before the head is cast to TQueryOrder
        // below.
        if (head->OrderClass == ocSaveOrder) {
            b.Trx.PerformParseOrder(ADev, QStringLiteral("+OK\r\n"));
            continue;
        }
        const auto *query = static_cast<TQueryOrder *>(head);
        const QString word = query->sCmdWord();
        // LONG050 answers "v050"; any other read gets one zero per parameter, such as "0,0,0" for
        // CMD3.
        const QString values =
            word.startsWith(QLatin1String("LONG"))
                ? QStringLiteral("v") + word.mid(4)
                : QStringList(qMax(1, query->Params().Count()), QStringLiteral("0"))
                      .join(QLatin1Char(','));
        b.Trx.PerformParseOrder(ADev, QStringLiteral("+OK=%1\r\n").arg(values));
    }
    QVERIFY(ADev->Queue().empty());
}

/// The command rows that show in the grid's viewport.
QList<QTreeWidgetItem *> RowsInView(const TParamGrid &AGrid) {
    QList<QTreeWidgetItem *> rows;
    for (QTreeWidgetItem *row : AGrid.CmdRows())
        if (AGrid.GetCmdRowVisiable(row) &&
            AGrid.visualItemRect(row).intersects(AGrid.viewport()->rect()))
            rows << row;
    return rows;
}

/// Every command row in the viewport has its editors.
bool ShownRowsHaveEditors(const TParamGrid &AGrid) {
    const QList<QTreeWidgetItem *> rows = RowsInView(AGrid);
    // An empty viewport counts as false, so the QTRY loops that use this keep waiting until rows
    // are laid out.
    return !rows.isEmpty() &&
           std::all_of(rows.begin(), rows.end(),
                       [&AGrid](const QTreeWidgetItem *ARow) { return AGrid.HasEditors(ARow); });
}

// Counts rows with editors anywhere in the grid, in view or not; tests use it to bound how many
// rows got editors.
int RowsWithEditors(const TParamGrid &AGrid) {
    const QList<QTreeWidgetItem *> rows = AGrid.CmdRows();
    return int(std::count_if(rows.begin(), rows.end(), [&AGrid](const QTreeWidgetItem *ARow) {
        return AGrid.HasEditors(ARow);
    }));
}

/// Turns the wheel over the grid until ARow shows in its viewport.
void WheelTo(TParamGrid &AGrid, QTreeWidgetItem *ARow) {
    // A row above the viewport has a negative top, and the sign of the notches is chosen from
    // that, so the wheel turns toward the row.
    const int notches = AGrid.visualItemRect(ARow).top() < 0 ? 1 : -1;
    // At most 2000 notches. The row's position is checked again after each one, since rows above
    // it change height as they get editors.
    for (int i = 0; i < 2000 && !RowsInView(AGrid).contains(ARow); ++i) {
        WheelOver(AGrid.viewport(), notches);
        // Rows that get their editors take their real heights: the events run between notches.
        QApplication::processEvents();
    }
    QVERIFY(RowsInView(AGrid).contains(ARow));
}
} // namespace

class TstParamRW : public QObject {
    Q_OBJECT
private slots:
    void init() {
        // Each test starts out waiting for module replies with a 1000 ms send interval; the echo
        // test changes both after its bench is built.
        gWaitModuleRespond = true;
        gSendIntervalMs = 1000;
    }
    // Runs after every test, including failed ones, so the next test's bench creates a fresh
    // database.
    void cleanup() { DestroyDmDatabase(); }

    void readQueuesVisibleCommandsOnly() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        int rebuilds = 0;
        b.RW.OnRebuildPerformButtons = [&] { ++rebuilds; };
        b.RW.ReadDevParams(a);
        // Only the three visible commands are queued, in grid order; WTX and BAUD are hidden and
        // stay out, and their orders are not marked expanded.
        QCOMPARE(QueuedWords(a), QStringList({"MODE", "CMD3", "MASK"}));
        QCOMPARE(b.Trx.GetCurrentDev(), a);
        // The perform buttons are rebuilt exactly once per read.
        QCOMPARE(rebuilds, 1);
        QVERIFY(b.Grid.isEnabled());
        QVERIFY(a->Orders().FindQueryCmd(QStringLiteral("MODE"))->bExpand);
        QVERIFY(!a->Orders().FindQueryCmd(QStringLiteral("WTX"))->bExpand);
        QVERIFY(!a->Orders().FindQueryCmd(QStringLiteral("BAUD"))->bExpand);
        // One tick sends only the head order, so exactly one text is on the wire.
        b.Trx.tmrSendTimer();
        QCOMPARE(b.Trx.SentTo(a), QStringList({"AT+MODE\r\n"}));
    }

    void readIsRefusedWhileTheQueueIsBusy() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        b.RW.ReadDevParams(a);
        TQueryOrder *mode = a->Orders().FindQueryCmd(QStringLiteral("MODE"));
        b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a"))->SetValue(QStringLiteral("kept"));
        // A second read while three orders are still queued is refused. The log warns once, the
        // MODE order is the same object, and the typed value is not wiped by a rebuild.
        b.RW.ReadDevParams(a);
        QCOMPARE(b.LinesEqual(QStringLiteral("Please wait a moment !")), 1);
        QCOMPARE(a->Orders().FindQueryCmd(QStringLiteral("MODE")), mode);
        QCOMPARE(b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a"))->Value(),
                 QStringLiteral("kept"));
        QCOMPARE(QueuedWords(a).size(), 3);
        QVERIFY(b.Grid.isEnabled());
    }

    void expandQueuesWhatBecameVisibleCollapseNothing() {
        TRWBench b;
        // All categories start collapsed, so the read queues nothing.
        ExecOnDb(QStringLiteral("UPDATE category SET catg_expand = 0"));
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        b.Show();
        b.RW.ReadDevParams(a);
        QVERIFY(QueuedWords(a).isEmpty());
        QSignalSpy released(&b.Grid, &TParamGrid::OnExpandReleased);

        // Expanding Net queues only the commands that became visible, CMD3 and MASK, and paints
        // CMD3 as waiting.
        b.ClickExpand(QStringLiteral("cxGrid_Catg_Net"));
        QVERIFY(b.Row(QStringLiteral("cxGrid_Catg_Net"))->isExpanded());
        QCOMPARE(released.count(), 1);
        QCOMPARE(QueuedWords(a), QStringList({"CMD3", "MASK"}));
        QCOMPARE(TParamGrid::CmdRowStyle(b.Row(QStringLiteral("cxGrid_Cmd_CMD3"))), csWaitResult);
        // The queue is cleared between clicks so each check sees only the orders from the last
        // click.
        a->Queue().clear();

        b.ClickExpand(QStringLiteral("cxGrid_Catg_Lan"));
        QCOMPARE(QueuedWords(a), QStringList({"MODE"}));
        a->Queue().clear();

        // Collapsing emits OnExpandReleased too, three clicks giving three signals, but it queues
        // nothing.
        b.ClickExpand(QStringLiteral("cxGrid_Catg_Net"));
        QVERIFY(!b.Row(QStringLiteral("cxGrid_Catg_Net"))->isExpanded());
        QCOMPARE(released.count(), 3);
        QVERIFY(QueuedWords(a).isEmpty());
    }

    void queryResultsPaintTheRowAndFillTheEditors() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        b.RW.ReadDevParams(a);
        b.Trx.tmrSendTimer();
        // MODE has four parameters, and the reply's four comma-separated values fill them in
        // order.
        b.Trx.PerformParseOrder(a, QStringLiteral("+OK=STATIC,c,a,b\r\n"));
        QCOMPARE(TParamGrid::CmdRowStyle(b.Row(QStringLiteral("cxGrid_Cmd_MODE"))), csSuccess);
        QCOMPARE(b.Values(QStringLiteral("cxGrid_Cmd_MODE")),
                 QStringList({"STATIC", "c", "a", "b"}));
        QCOMPARE(b.LinesEqual(QStringLiteral("Query success-AABBCCDDEE01-[MODE]")), 1);

        // An empty last value empties its editor.
        QCOMPARE(b.Trx.SentTo(a).last(), QStringLiteral("AT+CMD3\r\n"));
        // The trailing comma gives a third, empty value.
        b.Trx.PerformParseOrder(a, QStringLiteral("+OK=9,8,\r\n"));
        QCOMPARE(b.Values(QStringLiteral("cxGrid_Cmd_CMD3")), QStringList({"9", "8", ""}));

        QCOMPARE(b.Trx.SentTo(a).last(), QStringLiteral("AT+MASK\r\n"));
        // An +ERR reply paints the row as failed and logs Query fail, and the editor shows no
        // value.
        b.Trx.PerformParseOrder(a, QStringLiteral("+ERR=-1\r\n"));
        QCOMPARE(TParamGrid::CmdRowStyle(b.Row(QStringLiteral("cxGrid_Cmd_MASK"))), csFailure);
        QCOMPARE(b.LinesEqual(QStringLiteral("Query fail-AABBCCDDEE01-[MASK]")), 1);
        QCOMPARE(b.Values(QStringLiteral("cxGrid_Cmd_MASK")), QStringList({""}));
    }

    void timeoutPaintsTheRowRedAndEmptiesItsEditors() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        b.RW.ReadDevParams(a);
        // Nothing read yet: no value, never the database default as if read.
        QCOMPARE(b.Values(QStringLiteral("cxGrid_Cmd_MODE")), QStringList({"", "", "", ""}));
        // Resend count 0: sent, timed out, reported.
        b.Trx.SetQueueParams(TRecordingTrx::Hour, 0);
        // Three ticks are enough to send MODE, let it time out and report it; afterwards the whole
        // queue is expected to be empty, the other orders included.
        for (int i = 0; i < 3; ++i)
            b.Trx.tmrSendTimer();
        QTreeWidgetItem *mode = b.Row(QStringLiteral("cxGrid_Cmd_MODE"));
        QCOMPARE(TParamGrid::CmdRowStyle(mode), csFailure);
        // The failure style is checked in the painted background as well: full red, with green
        // below half.
        QCOMPARE(mode->background(1).color().red(), 255);
        QVERIFY(mode->background(1).color().green() < 128);
        QCOMPARE(b.Values(QStringLiteral("cxGrid_Cmd_MODE")), QStringList({"", "", "", ""}));
        QCOMPARE(b.LinesEqual(QStringLiteral("Request Timed Out-AABBCCDDEE01-[MODE]")), 1);
        QVERIFY(a->Queue().empty());
    }

    void writesGoToTheAuditTrail() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        TDevice *bd = b.Trx.AddDevice(QStringLiteral("127.0.0.3"), cMacB, true);
        b.Show();
        // B is read first and A last, so A is the shown device when CMD3_b is edited.
        ReadCmd3(b, bd, QStringLiteral("4,5,6"));
        ReadCmd3(b, a, QStringLiteral("1,2,3"));
        b.Type(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_b"), QStringLiteral("7"), true);
        b.Trx.tmrSendTimer();
        // A accepts and B refuses, and each answer adds one line to the trail.
        b.Trx.PerformParseOrder(a, QStringLiteral("+OK\r\n"));
        b.Trx.PerformParseOrder(bd, QStringLiteral("+ERR=-4\r\n"));
        QFile trail(b.Home.File(QStringLiteral("audit.log")));
        QVERIFY(trail.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(trail.readAll()).split('\n', Qt::SkipEmptyParts);
        // Exactly two lines, one per device written: the reads before the edit add none.
        QCOMPARE(lines.size(), 2);
        // The value read before the write, the one written and the module's answer.
        QVERIFY2(lines.at(0).endsWith(QStringLiteral(
                     " window AABBCCDDEE01 127.0.0.2 CMD3 \"1,2,3\" -> \"1,7,3\" ok")),
                 qPrintable(lines.at(0)));
        QVERIFY2(lines.at(1).endsWith(QStringLiteral(" window AABBCCDDEE02 127.0.0.3 CMD3 "
                                                     "\"4,5,6\" -> \"4,7,6\" failed: +ERR=-4")),
                 qPrintable(lines.at(1)));
    }

    void editWritesTheWholeCommandToEverySelectedDevice() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        TDevice *bd = b.Trx.AddDevice(QStringLiteral("127.0.0.3"), cMacB, true);
        // C is added unselected, so it must receive nothing.
        TDevice *c = b.Trx.AddDevice(QStringLiteral("127.0.0.4"), cMacC, false);
        b.Show();
        // Each selected module's CMD3 is read: A holds 1,2,3, B holds 4,5,6.
        ReadCmd3(b, bd, QStringLiteral("4,5,6"));
        ReadCmd3(b, a, QStringLiteral("1,2,3"));
        // Sent and Icons are cleared so the checks below see only what the edit did.
        b.Trx.Sent.clear();
        b.Icons.clear();

        b.Type(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_b"), QStringLiteral("7"), true);
        // The edited value, with the other values each module reported.
        const QString textA = QStringLiteral("AT+CMD3=1,7,3\r\n");
        const QString textB = QStringLiteral("AT+CMD3=4,7,6\r\n");
        QCOMPARE(QueuedWords(a), QStringList({Save(textA)}));
        QCOMPARE(QueuedWords(bd), QStringList({Save(textB)}));
        QVERIFY(QueuedWords(c).isEmpty());
        // The log line names the parameter by its caption, with the old and new values as the
        // shown device A held them.
        QCOMPARE(b.LinesEqual(QStringLiteral("Second[CMD3]:2 -> 7")), 1);
        QCOMPARE(b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_b"))->Param()->sParamChanged,
                 QStringLiteral("7"));
        // Queuing the writes reports icon 1 for A and then for B.
        QCOMPARE(b.Icons, (QVector<QPair<TDevice *, int>>{{a, 1}, {bd, 1}}));

        // One tick sends to both devices, since each device has its own queue.
        b.Trx.tmrSendTimer();
        QCOMPARE(b.Trx.SentTo(a), QStringList({textA}));
        QCOMPARE(b.Trx.SentTo(bd), QStringList({textB}));
        b.Icons.clear();
        b.Trx.PerformParseOrder(a, QStringLiteral("+OK\r\n"));
        b.Trx.PerformParseOrder(bd, QStringLiteral("+ERR=-2\r\n"));
        QCOMPARE(b.LinesEqual(QStringLiteral("Set success-AABBCCDDEE01-[CMD3]")), 1);
        QCOMPARE(b.LinesEqual(QStringLiteral("Set fail-AABBCCDDEE02-[CMD3]")), 1);
        // After the answers, A's accepted write reports icon 1 again and B's refused one reports
        // 5.
        QCOMPARE(b.Icons, (QVector<QPair<TDevice *, int>>{{a, 1}, {bd, 5}}));

        // The next edit builds on the value written to A; B refused its write, so what it
        // holds is unknown until it is read again: it gets nothing.
        b.Icons.clear();
        b.Type(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_c"), QStringLiteral("8"), true);
        // A's new text is built on the 1,7,3 it accepted, not on the 1,2,3 first read.
        QCOMPARE(QueuedWords(a), QStringList({Save(QStringLiteral("AT+CMD3=1,7,8\r\n"))}));
        QVERIFY(QueuedWords(bd).isEmpty());
        QCOMPARE(b.LinesEqual(QStringLiteral("CMD3 not written to AABBCCDDEE02: its other values "
                                             "were not read from that module; read the module "
                                             "first")),
                 1);
        // Read again, B takes edits once more.
        a->Queue().clear();
        // Reads only B's CMD3 again without a rebuild, so A stays the shown device while B's CMD3
        // counts as read once more.
        ReadCmd3(b, bd, QStringLiteral("4,5,6"), false);
        b.Type(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a"), QStringLiteral("9"), true);
        // B's text combines the 9 typed with the 5 and 6 just read from B.
        QCOMPARE(QueuedWords(bd), QStringList({Save(QStringLiteral("AT+CMD3=9,5,6\r\n"))}));
    }

    void editOfAnUnreadCommandIsRefusedAndUndone() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        b.Show();
        b.RW.ReadDevParams(a);
        // The read is queued but its orders are cleared before any answer, so nothing counts as
        // read.
        a->Queue().clear();
        // CMD3 (three values) was never read: an edit of one would send the others unread.
        b.Type(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_b"), QStringLiteral("7"));
        QVERIFY(a->Queue().empty());
        QCOMPARE(b.LinesEqual(QStringLiteral("CMD3 not written to AABBCCDDEE01: its other values "
                                             "were not read from that module; read the module "
                                             "first")),
                 1);
        // The refused edit is undone: all three editors are empty again.
        QCOMPARE(b.Values(QStringLiteral("cxGrid_Cmd_CMD3")), QStringList({"", "", ""}));
        // A command of one value needs nothing read: it is written as typed.
        b.Type(QStringLiteral("cxGrid_Cmd_MASK-MASK_v"), QStringLiteral("255.0.0.0"));
        QCOMPARE(QueuedWords(a), QStringList({Save(QStringLiteral("AT+MASK=255.0.0.0\r\n"))}));
    }

    void wheelOverAnUnfocusedEditorScrollsTheGrid() {
        TRWBench b;
        // Every category is expanded, so all visible rows take room and the grid has something to
        // scroll.
        ExecOnDb(QStringLiteral("UPDATE category SET catg_expand = 1"));
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        b.Show();
        b.Grid.resize(400, 90); // the rows do not fit: the grid can scroll
        b.RW.ReadDevParams(a);
        b.Trx.tmrSendTimer();
        // Each read gets one "a" per parameter. There is no tick in this loop, since each answer
        // sends the next order, as the query test shows.
        while (!a->Queue().empty()) {
            const auto *head = static_cast<TQueryOrder *>(a->Queue().front());
            b.Trx.PerformParseOrder(
                a, QStringLiteral("+OK=%1\r\n")
                       .arg(QStringList(qMax(1, head->Params().Count()), QStringLiteral("a"))
                                .join(QLatin1Char(','))));
        }
        QApplication::processEvents();
        auto *combo = qobject_cast<QComboBox *>(
            b.Editor(QStringLiteral("cxGrid_Cmd_MODE-MODE_combo"))->Input());
        QVERIFY(combo);
        // With StrongFocus the combo takes focus by click or tab, which the second half of the
        // test relies on.
        QCOMPARE(combo->focusPolicy(), Qt::StrongFocus);
        b.Grid.scrollToItem(b.Row(QStringLiteral("cxGrid_Cmd_MODE")));
        QApplication::processEvents();
        // Focus moves to the grid, so the combo is not focused when the wheel turns over it.
        b.Grid.setFocus();
        const QString before = combo->currentText();
        QScrollBar *bar = b.Grid.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // The bar starts at its top so that turning the wheel can move it; its value there is the
        // baseline for the check below.
        bar->setValue(0);
        const int scrolled = bar->value();
        for (int i = 0; i < 3; ++i)
            WheelOver(combo->lineEdit(), -1);
        QApplication::processEvents();
        QCOMPARE(combo->currentText(), before);
        QVERIFY(a->Queue().empty());
        QVERIFY2(bar->value() > scrolled, "the wheel scrolls the grid instead");
        // Clicked into (focused), the drop-down takes the wheel as usual.
        combo->setFocus();
        // QTRY because focus arrives through the event loop and not at once.
        QTRY_VERIFY(combo->hasFocus());
        WheelOver(combo->lineEdit(), -1);
        QVERIFY(combo->currentText() != before);
    }

    void languageRebuildShowsWhatWasRead() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        b.Show();
        ReadCmd3(b, a, QStringLiteral("4,5,6"));
        // Rebuilding for a new language refills the editors from what was already read; the queue
        // stays empty, so nothing is read again.
        QVERIFY(b.RW.RebuildForLanguage());
        QCOMPARE(b.Values(QStringLiteral("cxGrid_Cmd_CMD3")), QStringList({"4", "5", "6"}));
        QCOMPARE(TParamGrid::CmdRowStyle(b.Row(QStringLiteral("cxGrid_Cmd_CMD3"))), csSuccess);
        // Unread rows stay empty and waiting.
        QCOMPARE(b.Values(QStringLiteral("cxGrid_Cmd_BAUD")), QStringList({""}));
        QCOMPARE(TParamGrid::CmdRowStyle(b.Row(QStringLiteral("cxGrid_Cmd_BAUD"))), csWaitResult);
        QVERIFY(a->Queue().empty());
        // An edit after the rebuild sends the values read before it.
        b.Type(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_c"), QStringLiteral("0"), true);
        QCOMPARE(QueuedWords(a), QStringList({Save(QStringLiteral("AT+CMD3=4,5,0\r\n"))}));
    }

    void editWithoutSelectionIsUndoneWithTheWarning() {
        TRWBench b;
        // A is added unselected.
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, false);
        b.Show();
        ReadCmd3(b, a, QStringLiteral("q,2,3"));
        TParamEditor *first = b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a"));

        // Without AbReplace the 5 is appended to q, giving q5.
        b.Type(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a"), QStringLiteral("5"));
        const QString warning = QStringLiteral(
            "Only send instruction to the selected devices,but none is selected now");
        QCOMPARE(b.LinesEqual(warning), 1);
        // The change is logged as q -> q5 even though nothing is sent.
        QCOMPARE(b.LinesEqual(QStringLiteral("First[CMD3]:q -> q5")), 1);
        QVERIFY(a->Queue().empty());
        // Undone: the editor shows what the module holds again, with no change pending.
        QCOMPARE(first->Value(), QStringLiteral("q"));
        QCOMPARE(first->Param()->sParamChanged, QStringLiteral("q"));

        // Ticked, the same edit made again is sent.
        a->DbChecked = true;
        b.Type(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a"), QStringLiteral("5"));
        QCOMPARE(QueuedWords(a), QStringList({Save(QStringLiteral("AT+CMD3=q5,2,3\r\n"))}));
        QCOMPARE(b.LinesEqual(warning), 1);
    }

    void setAllWritesTheReadRowsToTheCurrentDeviceOnly() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        TDevice *bd = b.Trx.AddDevice(QStringLiteral("127.0.0.3"), cMacB, true);
        // The rebuild read answers MODE and MASK with zeros and CMD3 with an empty middle value,
        // which SetAll sends back just as it was read.
        ReadCmd3(b, a, QStringLiteral("1,,3"));
        b.RW.SetAll();
        // Only what was read goes out; the rest is named, never sent with made-up values.
        QCOMPARE(QueuedWords(a), QStringList({Save("AT+MODE=0,0,0,0\r\n"), Save("AT+CMD3=1,,3\r\n"),
                                              Save("AT+MASK=0\r\n")}));
        // BAUD and WTX were never read, and they are named together in one log line.
        QCOMPARE(
            b.LinesEqual(QStringLiteral("Not written, as not read from AABBCCDDEE01: BAUD, WTX")),
            1);
        // B is selected too, but SetAll writes only to the current device.
        QVERIFY(QueuedWords(bd).isEmpty());
        // The writes wait for the timer: none is sent yet.
        for (TOrder *o : a->Queue())
            QCOMPARE(o->OrderStatus, osUnExecuted);
    }

    void lateResultOfAnotherDeviceIsOnlyLogged() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        TDevice *bd = b.Trx.AddDevice(QStringLiteral("127.0.0.3"), cMacB, true);
        b.RW.ReadDevParams(a);
        // A's MODE is on the wire, then the shown device switches to B before A answers.
        b.Trx.tmrSendTimer();
        b.RW.ReadDevParams(bd);
        QCOMPARE(b.Trx.GetCurrentDev(), bd);
        // The device row's tooltip carries the shown device's MAC.
        QCOMPARE(b.Row(QStringLiteral("cxGrid_Dev_Dev"))->toolTip(0), cMacB);
        b.Trx.PerformParseOrder(a, QStringLiteral("+OK=STATIC,c,a,b\r\n"));
        // The grid shows B: A's values must not appear as B's.
        QCOMPARE(b.Values(QStringLiteral("cxGrid_Cmd_MODE")), QStringList({"", "", "", ""}));
        QCOMPARE(TParamGrid::CmdRowStyle(b.Row(QStringLiteral("cxGrid_Cmd_MODE"))), csWaitResult);
        QCOMPARE(b.LinesEqual(QStringLiteral("Query success-AABBCCDDEE01-[MODE]")), 1);
        // A's order still counts as read, so A's result is kept even though the grid does not show
        // it.
        QVERIFY(IsOrderRead(a->Orders().FindQueryCmd(QStringLiteral("MODE"))));
    }

    void readErrorLeavesTheGridEnabled() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        // With the param table dropped, the read throws, and the exception must not leave the grid
        // disabled.
        ExecOnDb(QStringLiteral("DROP TABLE param"));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, b.RW.ReadDevParams(a));
        QVERIFY(b.Grid.isEnabled());
    }

    void readValuesAreShownWhole_data() {
        // Each row gives a command and the reply that fills its editors, chosen so the values are
        // long, fall outside a drop-down's items, or use an editor kind with no editor of its own.
        QTest::addColumn<QString>("cmd");
        QTest::addColumn<QString>("reply");
        QTest::newRow("addresses in text editors")
            << "CMD3"
            << "+OK=192.168.0.201,255.255.255.255,D8:B0:4C:FA:00:01\r\n";
        QTest::newRow("baud rate in a drop-down") << "BAUD"
                                                  << "+OK=115200\r\n";
        QTest::newRow("drop-down values outside their items")
            << "MODE"
            << "+OK=STATIC-FALLBACK,quoted value,a,1\r\n";
        QTest::newRow("editor kind without an editor of its own") << "MASK"
                                                                  << "+OK=255.255.255.0\r\n";
    }
    void readValuesAreShownWhole() {
        QFETCH(QString, cmd);
        QFETCH(QString, reply);
        TRWBench b;
        ExecOnDb(QStringLiteral("UPDATE category SET catg_expand = 1"));
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        b.Show();
        b.Grid.resize(520, 700); // about the parameter area of the window at 1280 pixels
        b.RW.ReadDevParams(a);
        b.Trx.tmrSendTimer();
        while (!a->Queue().empty()) {
            const auto *head = static_cast<TQueryOrder *>(a->Queue().front());
            // Every other command gets one value per parameter, as a module gives it.
            const QString other =
                QStringLiteral("+OK=%1\r\n")
                    .arg(QStringList(qMax(1, head->Params().Count()), QStringLiteral("0"))
                             .join(QLatin1Char(',')));
            // The named command gets the row's reply and every other command gets zeros.
            b.Trx.PerformParseOrder(a, head->sCmdWord() == cmd ? reply : other);
        }
        QTreeWidgetItem *row = b.Row(QStringLiteral("cxGrid_Cmd_") + cmd);
        QCOMPARE(TParamGrid::CmdRowStyle(row), csSuccess);
        // mid(4) drops "+OK=" and trimmed drops the CRLF, so "+OK=115200\r\n" gives {"115200"}.
        const QStringList values = reply.mid(4).trimmed().split(QLatin1Char(','));
        QCOMPARE(b.Values(TParamGrid::RowName(row)), values);
        b.Grid.scrollToItem(row);
        QApplication::processEvents(); // the editors take their new widths
        for (TParamEditor *e : b.Grid.Editors(row)) {
            // Neither the grid nor the row's cell cuts the editor off.
            QTRY_COMPARE(e->visibleRegion(), QRegion(e->rect()));
            auto *combo = qobject_cast<QComboBox *>(e->Input());
            auto *edit = combo ? combo->lineEdit() : qobject_cast<QLineEdit *>(e->Input());
            if (!edit)
                continue; // radio choices show their items as buttons
            QVERIFY2(ShowsWholeText(edit), qPrintable(e->objectName() + " " + edit->text()));
            // Every item of a drop-down fits as well.
            for (int i = 0; combo && i < combo->count(); ++i) {
                combo->setCurrentIndex(i);
                QVERIFY2(ShowsWholeText(edit), qPrintable(e->objectName() + " " + edit->text()));
            }
        }
    }

    void failedRebuildOfTheShownDeviceLeavesAnEmptyGrid() {
        // The grid's editors refer to the parameters of the orders being rebuilt: after a failed
        // rebuild none may be left to edit or expand.
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        b.Show();
        b.RW.ReadDevParams(a);
        // The queue is cleared so the final check sees only what the failed rebuild queued.
        a->Queue().clear();
        QVERIFY(b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a")));
        ExecOnDb(QStringLiteral("DROP TABLE param"));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, b.RW.ReadDevParams(a));
        QVERIFY(b.Grid.isEnabled());
        // After the exception the grid has no top-level rows, and the CMD3 editor is gone with
        // them.
        QCOMPARE(b.Grid.topLevelItemCount(), 0);
        QVERIFY(!b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a")));
        QVERIFY(a->Queue().empty());
    }

    void echoModeSwitchesEchoOnBeforeReading() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        gWaitModuleRespond = false;
        gSendIntervalMs = 1;
        // With replies not awaited and a 1 ms interval, the read sends AT+E=ON at once, before any
        // tick, and still queues the three visible commands.
        b.RW.ReadDevParams(a);
        QCOMPARE(b.Trx.SentTo(a), QStringList({"AT+E=ON\r\n"}));
        QCOMPARE(QueuedWords(a), QStringList({"MODE", "CMD3", "MASK"}));
    }

    void aLongGridMakesEditorsForTheShownRowsOnly() {
        TRWBench b;
        // 200 extra commands make the grid many screens long.
        AddLongCommands(200);
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        b.Show();
        QSignalSpy made(&b.Grid, &TParamGrid::ShownRowsMade);
        b.RW.ReadDevParams(a);
        // Every shown command is read, whether its row has editors or not.
        QCOMPARE(QueuedWords(a).size(), 203);
        QCOMPARE(QueuedWords(a).last(), QStringLiteral("LONG199"));
        QVERIFY(b.Grid.HasEditors(b.Row(QStringLiteral("cxGrid_Cmd_MODE"))));
        // Right after the read fewer than 40 rows have editors: they are made for the rows on
        // screen, not for all 203.
        QVERIFY(RowsWithEditors(b.Grid) < 40);
        // Made in slices up to a screen beyond the viewport, and no further.
        QTRY_VERIFY(made.count() > 0);
        QVERIFY(ShownRowsHaveEditors(b.Grid));
        QVERIFY(RowsWithEditors(b.Grid) < 60);
        QVERIFY(!b.Grid.HasEditors(b.Row(QStringLiteral("cxGrid_Cmd_LONG199"))));
        QVERIFY(b.Grid.findChildren<TParamEditor *>().size() < 100);

        // Results reach rows without editors: they keep them, and the editors, once the wheel
        // brings the row into view, show them, with the export mark and the read-only state
        // set while the row had none.
        AnswerAll(b, a);
        TExportMarks marks;
        b.Grid.SetExportMarks(&marks);
        marks.SetOn(true);
        b.Grid.GridRowSelectStatus(giExportOff, true);
        // LONG120 is marked while it has no editors, so its editor must take the mark when it is
        // made.
        marks.SetMarked(QStringLiteral("cxGrid_Cmd_LONG120"), true);
        // The grid scrolls back to the top, leaving LONG120 far below the viewport.
        b.Grid.verticalScrollBar()->setValue(0);
        QTRY_VERIFY(ShownRowsHaveEditors(b.Grid));
        QTreeWidgetItem *far = b.Row(QStringLiteral("cxGrid_Cmd_LONG120"));
        QTreeWidgetItem *next = b.Row(QStringLiteral("cxGrid_Cmd_LONG121"));
        QVERIFY(!b.Grid.HasEditors(far));
        QCOMPARE(TParamGrid::CmdRowStyle(far), csSuccess);
        // The row alone holds the command word and the value read, with no editor.
        QCOMPARE(b.Grid.GetsCmdWordByGridRow(far), QStringLiteral("LONG120"));
        QCOMPARE(b.Grid.GetsParamsByGridRow(far), QStringLiteral("v120"));
        WheelTo(b.Grid, far);
        // Both LONG120 and the row below it must have editors once LONG120 scrolls into view.
        QTRY_VERIFY(b.Grid.HasEditors(far) && b.Grid.HasEditors(next));
        TParamEditor *editor = b.Grid.Editors(far).first();
        QCOMPARE(editor->Value(), QStringLiteral("v120"));
        // LONG120's editor shows the export-on icon of its mark, and its unmarked neighbour shows
        // export-off.
        QCOMPARE(editor->IconIndex(), int(giExportOn));
        QCOMPARE(b.Grid.Editors(next).first()->IconIndex(), int(giExportOff));
        QVERIFY(qobject_cast<QLineEdit *>(editor->Input())->isReadOnly());
        // The editor points at the same parameter object as A's LONG120 order.
        QCOMPARE(editor->Param(),
                 a->Orders().FindQueryCmd(QStringLiteral("LONG120"))->Params().Items(0));
        QTRY_VERIFY(ShownRowsHaveEditors(b.Grid));
        // Rows far behind keep their editors; the rows far below have none yet.
        QVERIFY(b.Grid.HasEditors(b.Row(QStringLiteral("cxGrid_Cmd_LONG000"))));
        QVERIFY(!b.Grid.HasEditors(b.Row(QStringLiteral("cxGrid_Cmd_LONG199"))));
    }

    void valuesOfRowsWithoutEditorsReachTheWire() {
        TRWBench b;
        AddLongCommands(200);
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        b.Show();
        b.RW.ReadDevParams(a);
        AnswerAll(b, a);
        b.Grid.verticalScrollBar()->setValue(0);
        QTRY_VERIFY(ShownRowsHaveEditors(b.Grid));
        QTreeWidgetItem *far = b.Row(QStringLiteral("cxGrid_Cmd_LONG150"));
        // LONG150 has no editors when SetAll runs.
        QVERIFY(!b.Grid.HasEditors(far));
        b.Trx.Sent.clear();
        b.RW.SetAll();
        AnswerAll(b, a);
        const QStringList sent = b.Trx.SentTo(a);
        QVERIFY(sent.contains(QStringLiteral("AT+LONG150=v150\r\n")));
        QVERIFY(sent.contains(QStringLiteral("AT+LONG199=v199\r\n")));
        QVERIFY(sent.contains(QStringLiteral("AT+CMD3=0,0,0\r\n")));
        // 203 texts: every read row is written, rows without editors included, and CMD3 gets the
        // zeros it read.
        QCOMPARE(sent.size(), 203);
        // Writing the row's value does not make editors for it.
        QVERIFY(!b.Grid.HasEditors(far));
    }

    void languageSwitchKeepsWhatRowsWithoutEditorsRead() {
        TRWBench b;
        AddLongCommands(200);
        const QString ini = b.Home.File(QStringLiteral("Language.ini"));
        // Two language sections, each giving resBaud its own text.
        WriteFile(ini, "[1033]\nresBaud=\"Baud Rate\"\n\n[2052]\nresBaud=\"BR\"\n");
        // The test goes on if Prepare succeeds or the file is there.
        QVERIFY(gTranslations().Prepare(ini) || QFile::exists(ini));
        struct TEnglishAfter {
            // The destructor resets the global translation store when the test ends, even when a
            // failed check returns early.
            ~TEnglishAfter() { gTranslations() = TTranslationStore(); }
        } englishAfter;
        // The 1033 section is active during the read.
        gTranslations().SetActiveIndex(gTranslations().LanguageIndexByLocale(1033));
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        b.Show();
        b.RW.ReadDevParams(a);
        AnswerAll(b, a);
        QTreeWidgetItem *far = b.Row(QStringLiteral("cxGrid_Cmd_LONG080"));
        QCOMPARE(b.Grid.GetsParamsByGridRow(far), QStringLiteral("v080"));

        gTranslations().SetActiveIndex(gTranslations().LanguageIndexByLocale(2052));
        // Switches to the 2052 section and rebuilds; LONG080 must keep its read value and success
        // style while it still has no editors.
        QVERIFY(b.RW.RebuildForLanguage());
        far = b.Row(QStringLiteral("cxGrid_Cmd_LONG080"));
        QVERIFY(!b.Grid.HasEditors(far));
        QCOMPARE(b.Grid.GetsParamsByGridRow(far), QStringLiteral("v080"));
        QCOMPARE(TParamGrid::CmdRowStyle(far), csSuccess);
        QTRY_VERIFY(ShownRowsHaveEditors(b.Grid));
        WheelTo(b.Grid, far);
        QTRY_VERIFY(b.Grid.HasEditors(far));
        TParamEditor *editor = b.Grid.Editors(far).first();
        // After the switch the caption comes from param_caption, 值, and not from param_caption_en.
        QCOMPARE(editor->Caption(), QStringLiteral("值"));
        QCOMPARE(editor->Value(), QStringLiteral("v080"));
        // An edit there writes the row's command with the value typed.
        b.Type(QStringLiteral("cxGrid_Cmd_LONG080-LONG080_v"), QStringLiteral("w"), true);
        QCOMPARE(QueuedWords(a), QStringList({Save(QStringLiteral("AT+LONG080=w\r\n"))}));
    }
};

// Creates the QApplication that the widget tests need and runs every private slot of TstParamRW.
QTEST_MAIN(TstParamRW)
#include "tst_paramrw.moc"
