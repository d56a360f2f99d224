// Reading and writing parameters through the grid: orders queued on the devices' send queues,
// the texts a recording transceiver puts on the wire, results painted back, the log lines and
// the device icons.

#include "ParamTestKit.h"
#include "uGlobals.h"
#include "uLogView.h"
#include "uParamEditors.h"
#include "uParamGrid.h"
#include "uParamRW.h"
#include "uRichEditCtrl.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {
const QString cMacA = QStringLiteral("AABBCCDDEE01");
const QString cMacB = QStringLiteral("AABBCCDDEE02");
const QString cMacC = QStringLiteral("AABBCCDDEE03");

struct TRWBench {
    TTestHome Home;
    TMemoryLogView View;
    TRichEditCtrl Log{&View, QString()};
    TRecordingTrx Trx;
    TParamGrid Grid;
    TParamRW RW{&Grid, &Log};
    QVector<QPair<TDevice *, int>> Icons;

    TRWBench() {
        CreateFixtureDb();
        Grid.GetSend = [this] { return &Trx; };
        RW.GetSend = [this] { return &Trx; };
        RW.RegisterHandlers(&Trx);
        RW.OnDevIconChanged = [this](TDevice *ADev, int AIcon) { Icons.append({ADev, AIcon}); };
    }
    void Show() {
        Grid.resize(900, 700);
        Grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&Grid));
    }
    QTreeWidgetItem *Row(const QString &AName) const { return Grid.GridRowByName(AName); }
    TParamEditor *Editor(const QString &AName) const {
        return Grid.findChild<TParamEditor *>(AName);
    }
    QStringList Values(const QString &ARow) const {
        QStringList values;
        for (TParamEditor *e : Grid.Editors(Row(ARow)))
            values << e->Value();
        return values;
    }
    int LinesEqual(const QString &AText) const { return int(View.Texts().count(AText)); }
    /// Types AText into a text editor and presses Enter, as the operator does.
    void Type(const QString &AEditor, const QString &AText, bool AbReplace = false) {
        auto *edit = qobject_cast<QLineEdit *>(Editor(AEditor)->Input());
        QVERIFY(edit);
        edit->setFocus();
        if (AbReplace)
            edit->selectAll();
        if (AText.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, AText);
        QTest::keyClick(edit, Qt::Key_Return);
    }
    void ClickExpand(const QString &ARow) {
        const QRect r = Grid.ExpandButtonRect(Row(ARow));
        QVERIFY(r.isValid());
        QTest::mouseClick(Grid.viewport(), Qt::LeftButton, {}, r.center());
    }
};

QString Save(const QString &AText) {
    return QStringLiteral("save:") + AText;
}

/// True when a line edit shows its whole text: the text is not scrolled with the cursor at its
/// end, so the distance from its start to its end is the text's full width.
bool ShowsWholeText(QLineEdit *AEdit) {
    const auto cursorX = [AEdit](int APos) {
        AEdit->setCursorPosition(APos);
        AEdit->repaint(); // the line edit scrolls its text when it paints
        return AEdit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
    };
    const int start = cursorX(0);
    const int end = cursorX(int(AEdit->text().size()));
    return end - start >= AEdit->fontMetrics().horizontalAdvance(AEdit->text()) &&
           end < AEdit->width();
}
} // namespace

class TstParamRW : public QObject {
    Q_OBJECT
private slots:
    void init() {
        gWaitModuleRespond = true;
        gSendIntervalMs = 1000;
    }
    void cleanup() { DestroyDmDatabase(); }

    void readQueuesVisibleCommandsOnly() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        int rebuilds = 0;
        b.RW.OnRebuildPerformButtons = [&] { ++rebuilds; };
        b.RW.ReadDevParams(a);
        QCOMPARE(QueuedWords(a), QStringList({"MODE", "CMD3", "MASK"}));
        QCOMPARE(b.Trx.GetCurrentDev(), a);
        QCOMPARE(rebuilds, 1);
        QVERIFY(b.Grid.isEnabled());
        QVERIFY(a->Orders().FindQueryCmd(QStringLiteral("MODE"))->bExpand);
        QVERIFY(!a->Orders().FindQueryCmd(QStringLiteral("WTX"))->bExpand);
        QVERIFY(!a->Orders().FindQueryCmd(QStringLiteral("BAUD"))->bExpand);
        b.Trx.tmrSendTimer();
        QCOMPARE(b.Trx.SentTo(a), QStringList({"AT+MODE\r\n"}));
    }

    void readIsRefusedWhileTheQueueIsBusy() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        b.RW.ReadDevParams(a);
        TQueryOrder *mode = a->Orders().FindQueryCmd(QStringLiteral("MODE"));
        b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a"))->SetValue(QStringLiteral("kept"));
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
        ExecOnDb(QStringLiteral("UPDATE category SET catg_expand = 0"));
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        b.Show();
        b.RW.ReadDevParams(a);
        QVERIFY(QueuedWords(a).isEmpty());
        QSignalSpy released(&b.Grid, &TParamGrid::OnExpandReleased);

        b.ClickExpand(QStringLiteral("cxGrid_Catg_Net"));
        QVERIFY(b.Row(QStringLiteral("cxGrid_Catg_Net"))->isExpanded());
        QCOMPARE(released.count(), 1);
        QCOMPARE(QueuedWords(a), QStringList({"CMD3", "MASK"}));
        QCOMPARE(TParamGrid::CmdRowStyle(b.Row(QStringLiteral("cxGrid_Cmd_CMD3"))), csWaitResult);
        a->Queue().clear();

        b.ClickExpand(QStringLiteral("cxGrid_Catg_Lan"));
        QCOMPARE(QueuedWords(a), QStringList({"MODE"}));
        a->Queue().clear();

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
        b.Trx.PerformParseOrder(a, QStringLiteral("+OK=STATIC,c,a,b\r\n"));
        QCOMPARE(TParamGrid::CmdRowStyle(b.Row(QStringLiteral("cxGrid_Cmd_MODE"))), csSuccess);
        QCOMPARE(b.Values(QStringLiteral("cxGrid_Cmd_MODE")),
                 QStringList({"STATIC", "c", "a", "b"}));
        QCOMPARE(b.LinesEqual(QStringLiteral("Query success-AABBCCDDEE01-[MODE]")), 1);

        // An empty last value empties its editor.
        QCOMPARE(b.Trx.SentTo(a).last(), QStringLiteral("AT+CMD3\r\n"));
        b.Trx.PerformParseOrder(a, QStringLiteral("+OK=9,8,\r\n"));
        QCOMPARE(b.Values(QStringLiteral("cxGrid_Cmd_CMD3")), QStringList({"9", "8", ""}));

        QCOMPARE(b.Trx.SentTo(a).last(), QStringLiteral("AT+MASK\r\n"));
        b.Trx.PerformParseOrder(a, QStringLiteral("+ERR=-1\r\n"));
        QCOMPARE(TParamGrid::CmdRowStyle(b.Row(QStringLiteral("cxGrid_Cmd_MASK"))), csFailure);
        QCOMPARE(b.LinesEqual(QStringLiteral("Query fail-AABBCCDDEE01-[MASK]")), 1);
        QCOMPARE(b.Values(QStringLiteral("cxGrid_Cmd_MASK")), QStringList({""}));
    }

    void timeoutPaintsTheRowRedAndEmptiesItsEditors() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        b.RW.ReadDevParams(a);
        QCOMPARE(b.Values(QStringLiteral("cxGrid_Cmd_MODE")),
                 QStringList({"DHCP", "zz", "b", "1"}));
        // Resend count 0: sent, timed out, reported.
        b.Trx.SetQueueParams(TRecordingTrx::Hour, 0);
        for (int i = 0; i < 3; ++i)
            b.Trx.tmrSendTimer();
        QTreeWidgetItem *mode = b.Row(QStringLiteral("cxGrid_Cmd_MODE"));
        QCOMPARE(TParamGrid::CmdRowStyle(mode), csFailure);
        QCOMPARE(mode->background(1).color().red(), 255);
        QVERIFY(mode->background(1).color().green() < 128);
        QCOMPARE(b.Values(QStringLiteral("cxGrid_Cmd_MODE")), QStringList({"", "", "", ""}));
        QCOMPARE(b.LinesEqual(QStringLiteral("Request Timed Out-AABBCCDDEE01-[MODE]")), 1);
        QVERIFY(a->Queue().empty());
    }

    void editWritesTheWholeCommandToEverySelectedDevice() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        TDevice *bd = b.Trx.AddDevice(QStringLiteral("127.0.0.3"), cMacB, true);
        TDevice *c = b.Trx.AddDevice(QStringLiteral("127.0.0.4"), cMacC, false);
        b.Show();
        b.RW.ReadDevParams(a);
        a->Queue().clear();

        b.Type(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_b"), QStringLiteral("7"));
        const QString text = QStringLiteral("AT+CMD3=1,7,3\r\n");
        QCOMPARE(QueuedWords(a), QStringList({Save(text)}));
        QCOMPARE(QueuedWords(bd), QStringList({Save(text)}));
        QVERIFY(QueuedWords(c).isEmpty());
        QCOMPARE(b.LinesEqual(QStringLiteral("Second[CMD3]: -> 7")), 1);
        QCOMPARE(b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_b"))->Param()->sParamChanged,
                 QStringLiteral("7"));
        QCOMPARE(b.Icons, (QVector<QPair<TDevice *, int>>{{a, 1}, {bd, 1}}));

        b.Trx.tmrSendTimer();
        QCOMPARE(b.Trx.SentTo(a), QStringList({text}));
        QCOMPARE(b.Trx.SentTo(bd), QStringList({text}));
        b.Icons.clear();
        b.Trx.PerformParseOrder(a, QStringLiteral("+OK\r\n"));
        b.Trx.PerformParseOrder(bd, QStringLiteral("+ERR=-2\r\n"));
        QCOMPARE(b.LinesEqual(QStringLiteral("Set success-AABBCCDDEE01-[CMD3]")), 1);
        QCOMPARE(b.LinesEqual(QStringLiteral("Set fail-AABBCCDDEE02-[CMD3]")), 1);
        QCOMPARE(b.Icons, (QVector<QPair<TDevice *, int>>{{a, 1}, {bd, 5}}));

        // A new write restores the selection icon, and so does its success.
        b.Icons.clear();
        b.Type(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_c"), QStringLiteral("4"));
        QCOMPARE(QueuedWords(bd), QStringList({Save(QStringLiteral("AT+CMD3=1,7,34\r\n"))}));
        b.Trx.tmrSendTimer();
        b.Trx.PerformParseOrder(bd, QStringLiteral("+OK\r\n"));
        QCOMPARE(b.Icons, (QVector<QPair<TDevice *, int>>{{a, 1}, {bd, 1}, {bd, 1}}));
    }

    void editWithoutSelectionWarnsAndQueuesNothing() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, false);
        b.Show();
        b.RW.ReadDevParams(a);
        a->Queue().clear();
        TParamEditor *first = b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a"));
        first->Param()->sParamQueried = QStringLiteral("q");

        b.Type(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a"), QStringLiteral("5"));
        const QString warning = QStringLiteral(
            "Only send instruction to the selected devices,but none is selected now");
        QCOMPARE(b.LinesEqual(warning), 1);
        QCOMPARE(b.LinesEqual(QStringLiteral("First[CMD3]:q -> 15")), 1);
        QCOMPARE(first->Param()->sParamChanged, QStringLiteral("15"));
        QVERIFY(a->Queue().empty());

        // An emptied editor stands for the value last read.
        b.Type(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a"), QString(), true);
        QCOMPARE(first->Value(), QString());
        QCOMPARE(first->Param()->sParamChanged, QStringLiteral("q"));
        QCOMPARE(b.LinesEqual(QStringLiteral("First[CMD3]:q -> q")), 1);
        QCOMPARE(b.LinesEqual(warning), 2);
    }

    void setAllWritesEveryRowToTheCurrentDeviceOnly() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        TDevice *bd = b.Trx.AddDevice(QStringLiteral("127.0.0.3"), cMacB, true);
        b.RW.ReadDevParams(a);
        a->Queue().clear();
        b.RW.SetAll();
        QCOMPARE(QueuedWords(a), QStringList({Save("AT+MODE=DHCP,zz,b,1\r\n"),
                                              Save("AT+CMD3=1,,3\r\n"), Save("AT+MASK=\r\n"),
                                              Save("AT+BAUD=115200\r\n"), Save("AT+WTX=0\r\n")}));
        QVERIFY(QueuedWords(bd).isEmpty());
        for (TOrder *o : a->Queue())
            QCOMPARE(o->OrderStatus, osUnExecuted);
    }

    void lateResultOfAnotherDeviceIsPaintedByCommandWord() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        TDevice *bd = b.Trx.AddDevice(QStringLiteral("127.0.0.3"), cMacB, true);
        b.RW.ReadDevParams(a);
        b.Trx.tmrSendTimer();
        b.RW.ReadDevParams(bd);
        QCOMPARE(b.Trx.GetCurrentDev(), bd);
        QCOMPARE(b.Row(QStringLiteral("cxGrid_Dev_Dev"))->toolTip(0), cMacB);
        b.Trx.PerformParseOrder(a, QStringLiteral("+OK=STATIC,c,a,b\r\n"));
        QCOMPARE(b.Values(QStringLiteral("cxGrid_Cmd_MODE")),
                 QStringList({"STATIC", "c", "a", "b"}));
        QCOMPARE(TParamGrid::CmdRowStyle(b.Row(QStringLiteral("cxGrid_Cmd_MODE"))), csSuccess);
        QCOMPARE(b.LinesEqual(QStringLiteral("Query success-AABBCCDDEE01-[MODE]")), 1);
    }

    void readErrorLeavesTheGridEnabled() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        ExecOnDb(QStringLiteral("DROP TABLE param"));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, b.RW.ReadDevParams(a));
        QVERIFY(b.Grid.isEnabled());
    }

    void readValuesAreShownWhole_data() {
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
            b.Trx.PerformParseOrder(a, head->sCmdWord() == cmd ? reply : other);
        }
        QTreeWidgetItem *row = b.Row(QStringLiteral("cxGrid_Cmd_") + cmd);
        QCOMPARE(TParamGrid::CmdRowStyle(row), csSuccess);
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
        a->Queue().clear();
        QVERIFY(b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a")));
        ExecOnDb(QStringLiteral("DROP TABLE param"));
        QVERIFY_THROWS_EXCEPTION(EDatabaseError, b.RW.ReadDevParams(a));
        QVERIFY(b.Grid.isEnabled());
        QCOMPARE(b.Grid.topLevelItemCount(), 0);
        QVERIFY(!b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a")));
        QVERIFY(a->Queue().empty());
    }

    void echoModeSwitchesEchoOnBeforeReading() {
        TRWBench b;
        TDevice *a = b.Trx.AddDevice(QStringLiteral("127.0.0.2"), cMacA, true);
        gWaitModuleRespond = false;
        gSendIntervalMs = 1;
        b.RW.ReadDevParams(a);
        QCOMPARE(b.Trx.SentTo(a), QStringList({"AT+E=ON\r\n"}));
        QCOMPARE(QueuedWords(a), QStringList({"MODE", "CMD3", "MASK"}));
    }
};

QTEST_MAIN(TstParamRW)
#include "tst_paramrw.moc"
