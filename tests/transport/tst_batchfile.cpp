// Batch files of the command runner: reading (fields, booleans, encodings), saving, the jobs of
// a run and the text each row sends; the AT set list of an export.

#include "TestFiles.h"
#include "uBatchFile.h"
#include "uBatchRunner.h"
#include "uTxtLog.h"

#include <QTemporaryDir>
#include <QTest>

// Qt Test runs each private slot as one test, and a slot named X_data supplies the rows that X
// reads with QFETCH. Every file these tests write goes into FDir, under names that do not clash
// between tests.
class TestBatchFile : public QObject {
    Q_OBJECT

private slots:
    void readBool_data();
    void readBool();
    void parseLines_data();
    void parseLines();
    void badBooleanStopsAndKeepsEarlierRows();
    void overlongCommandStopsUncut();
    void hugeFileReadOnlyAsFarAsTheRowsGo_data();
    void hugeFileReadOnlyAsFarAsTheRowsGo();
    void decodesFiles_data();
    void decodesFiles();
    void missingFileGivesEmptyRows();
    void saveTwiceAppendsAndLoadsFirst24();
    void jobs_data();
    void jobs();
    void sendText_data();
    void sendText();
    void exportText();
    void exportFileIsUtf16WithMark();
    void batchStepsFromEitherFile_data();
    void batchStepsFromEitherFile();

private:
    // One temporary directory lives as long as the test object. batchStepsFromEitherFile reuses
    // the name steps.txt for every row, so each row writes the file before it loads it.
    QTemporaryDir FDir;
};

// The rows show the rule. "true" and "false" are accepted in any letter case. Any decimal number
// is also accepted, even with a point, an exponent or more digits than 64 bits hold, and it reads
// true exactly when it is nonzero. Words, empty text, a lone sign, a lone exponent, two points and
// hex are refused.
void TestBatchFile::readBool_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("value");
    QTest::newRow("true") << "true" << true << true;
    QTest::newRow("FALSE") << "FALSE" << true << false;
    QTest::newRow("True") << "True" << true << true;
    QTest::newRow("zero") << "0" << true << false;
    QTest::newRow("number") << "7" << true << true;
    QTest::newRow("negative") << "-1" << true << true;
    QTest::newRow("word") << "yes" << false << false;
    QTest::newRow("empty") << "" << false << false;
    // Any number: with a point, an exponent, or beyond 64 bits.
    QTest::newRow("1.0") << "1.0" << true << true;
    QTest::newRow("0.0") << "0.0" << true << false;
    QTest::newRow("point five") << ".5" << true << true;
    QTest::newRow("beyond 64 bits") << "99999999999999999999999" << true << true;
    QTest::newRow("zero beyond 64 bits") << "-000000000000000000000000" << true << false;
    QTest::newRow("exponent") << "1e400" << true << true;
    QTest::newRow("zero with exponent") << "0E+5" << true << false;
    QTest::newRow("two points") << "1.2.3" << false << false;
    QTest::newRow("exponent alone") << "e5" << false << false;
    QTest::newRow("sign alone") << "+" << false << false;
    QTest::newRow("hex") << "0x1" << false << false;
}

// got starts at false, so a refused text cannot pass the test by chance.
void TestBatchFile::readBool() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(bool, value);
    bool got = false;
    QCOMPARE(ReadBatchBool(text, got), ok);
    // The value is only defined when the text was accepted, so it is only checked then.
    if (ok)
        QCOMPARE(got, value);
}

// Each row names one row index to inspect. The notes column lists the whole of load.Notes: one
// note for each line that is not blank and does not make a batch row, in line order.
void TestBatchFile::parseLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("delay");
    QTest::addColumn<QStringList>("notes"); // one per line that is not blank and gives no row
    const auto note = [](int ALine, int AFields) {
        return QStringLiteral("line %1: not a batch row (%2 of 5 fields); row %1 stays empty")
            .arg(ALine)
            .arg(AFields);
    };
    QTest::newRow("example") << "true|AT+WANN|false|true|500\r\n"
                             << 0 << true << "AT+WANN"
                             << "500" << QStringList();
    QTest::newRow("empty delay") << "1|AT+VER|0|1|" << 0 << true << "AT+VER"
                                 << "" << QStringList();
    // The command holds a space, and the expected note counts six fields for this line, so the row
    // is refused and left empty.
    QTest::newRow("six fields") << "true|AT+X a|false|true|5\r\n"
                                << 0 << false << ""
                                << "" << QStringList{note(1, 6)};
    QTest::newRow("four fields") << "true|AT+X|false|true" << 0 << false << ""
                                 << "" << QStringList{note(1, 4)};
    QTest::newRow("second line") << "x\r\nfalse|AT+Z|true|false|10\r\n"
                                 << 1 << true << "AT+Z"
                                 << "10" << QStringList{note(1, 1)};
    // Blank and whitespace-only lines still use up a row position, which is why the row lands at
    // index 2, but they add no note.
    QTest::newRow("blank lines are no note") << "\r\n  \r\nfalse|AT+Z|1|0|3\r\n\r\n"
                                             << 2 << true << "AT+Z"
                                             << "3" << QStringList();
    // A lone CR and a lone LF each end a line, just as CRLF does, so there are two one-field notes
    // and the row is at index 2.
    QTest::newRow("lone CR and LF") << "x\ry\nfalse|AT+Z|1|0|3" << 2 << true << "AT+Z"
                                    << "3" << QStringList{note(1, 1), note(2, 1)};
    // There are 30 valid lines but only cBatchRowCount rows. Index 23 must still hold the 24th
    // line, and the extra lines must give neither an error nor notes.
    QString thirty;
    for (int i = 0; i < 30; ++i)
        thirty += QStringLiteral("true|AT+C%1|false|true|0\r\n").arg(i);
    QTest::newRow("30 lines, row 24") << thirty << 23 << true << "AT+C23"
                                      << "0" << QStringList();
}

// Rows always has cBatchRowCount entries, whatever the text held. An unfilled row must equal a
// default TrBatchRow in every field, not just have an empty command.
void TestBatchFile::parseLines() {
    QFETCH(QString, text);
    QFETCH(int, row);
    QFETCH(bool, filled);
    QFETCH(QString, command);
    QFETCH(QString, delay);
    const TrBatchLoad load = ParseBatchText(text);
    QVERIFY2(load.Ok(), qPrintable(load.sError));
    QCOMPARE(load.Rows.size(), cBatchRowCount);
    QCOMPARE(load.Rows.at(row).sCommand, command);
    QCOMPARE(load.Rows.at(row).sDelay, delay);
    if (!filled)
        QCOMPARE(load.Rows.at(row), TrBatchRow());
    // QTEST compares load.Notes with the "notes" column of the current row.
    QTEST(load.Notes, "notes");
}

void TestBatchFile::badBooleanStopsAndKeepsEarlierRows() {
    const TrBatchLoad load =
        ParseBatchText("true|AT+A|false|true|1\r\ntrue|AT+B|maybe|true|2\r\ntrue|AT+C|0|0|3\r\n");
    QVERIFY(!load.Ok());
    QVERIFY2(load.sError.contains("maybe"), qPrintable(load.sError));
    QCOMPARE(load.Rows.at(0).sCommand, QString("AT+A"));
    QVERIFY(load.Rows.at(0).bEnter);
    // The failing line's row stays whole empty: no chosen row with a half-read line.
    QCOMPARE(load.Rows.at(1), TrBatchRow());
    QCOMPARE(load.Rows.at(2), TrBatchRow());
}

// A command of exactly cMaxBatchCommandLength characters is accepted whole.
void TestBatchFile::overlongCommandStopsUncut() {
    const QString longest(cMaxBatchCommandLength, u'A');
    TrBatchLoad load = ParseBatchText("true|" + longest + "|false|true|0\r\n");
    QVERIFY2(load.Ok(), qPrintable(load.sError));
    QCOMPARE(load.Rows.at(0).sCommand, longest);
    // One more: refused with a message, never kept cut.
    load = ParseBatchText("true|AT+A|false|true|1\r\ntrue|" + longest + "B|false|true|0\r\n");
    // A command one character longer fails the load. The message names the line and the refused
    // length.
    QVERIFY(!load.Ok());
    QVERIFY2(load.sError.contains(QStringLiteral("line 2")), qPrintable(load.sError));
    QVERIFY2(load.sError.contains(QString::number(cMaxBatchCommandLength + 1)),
             qPrintable(load.sError));
    // The row before the long line survives, and the long line's row stays default.
    QCOMPARE(load.Rows.at(0).sCommand, QStringLiteral("AT+A"));
    QCOMPARE(load.Rows.at(1), TrBatchRow());
}

// Each head is followed by 24 MiB with no line end. The rows column counts the leading rows that
// end up filled.
void TestBatchFile::hugeFileReadOnlyAsFarAsTheRowsGo_data() {
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<int>("rows");       // rows the head fills
    QTest::addColumn<QString>("stopAt"); // in the message; empty: no message
    QByteArray all;
    for (int i = 0; i < 30; ++i)
        all += QStringLiteral("true|AT+C%1|false|true|0\r\n").arg(i).toUtf8();
    QTest::newRow("24 rows, then junk") << all << 24 << QString();
    // "中" is three bytes: the limit cuts one in two, which must not turn the file into the
    // 8-bit code page.
    QTest::newRow("a line longer than the limit")
        << QStringLiteral("true|AT+NAME=\u4E2D|false|true|0\r\ntrue|AT+B|0|1|2\r\n").toUtf8() << 2
        << "line 3";
}

void TestBatchFile::hugeFileReadOnlyAsFarAsTheRowsGo() {
    QFETCH(QByteArray, head);
    QFETCH(int, rows);
    QFETCH(QString, stopAt);
    const QString name = FDir.filePath(QStringLiteral("huge.ini"));
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(head);
        // Each write is 1024 * 1024 copies of a three-byte character, or 3 MiB. Eight writes make
        // 24 MiB.
        const QByteArray junk = QStringLiteral("\u4E2D").toUtf8().repeated(1024 * 1024);
        for (int i = 0; i < 8; ++i) // 24 MiB without a line end
            f.write(junk);
    }
    const TrBatchLoad load = LoadBatchFile(name);
    // There is an error exactly when the row expects one. QString::contains with an empty stopAt
    // is always true, so the next check passes trivially for the no-error row.
    QCOMPARE(load.sError.isEmpty(), stopAt.isEmpty());
    QVERIFY2(load.sError.contains(stopAt), qPrintable(load.sError));
    // Rows before the `rows` count are filled and every later row is empty.
    for (int i = 0; i < cBatchRowCount; ++i)
        QCOMPARE(load.Rows.at(i).sCommand.isEmpty(), i >= rows);
    if (rows == 2)
        QCOMPARE(load.Rows.at(0).sCommand, QStringLiteral("AT+NAME=\u4E2D"));
    else
        QCOMPARE(load.Rows.at(23).sCommand, QStringLiteral("AT+C23"));
}

// The same three data lines are stored in different encodings. The loader must choose the right
// decoding so that row 1 becomes secondCommand.
void TestBatchFile::decodesFiles_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("secondCommand");
    const QString chinese = QStringLiteral("AT+NAME=\u4E2D\u6587");
    const QByteArray first = "true|AT+VER|false|true|0\r\n";
    const QByteArray third = "\r\nfalse|AT+WANN|false|true|100\r\n";
    QTest::newRow("utf-8") << first + "true|" + chinese.toUtf8() + "|false|true|0" + third
                           << chinese;
    // "中文" in the 8-bit Chinese code page, as an older operator's file holds it.
    QTest::newRow("gbk") << first + "true|AT+NAME=\xD6\xD0\xCE\xC4|false|true|0" + third << chinese;
    QTest::newRow("utf-8 with mark")
        << "\xEF\xBB\xBF" + first + "true|" + chinese.toUtf8() + "|false|true|0" + third << chinese;
    const QString text =
        QString::fromUtf8(first) + "true|" + chinese + "|false|true|0" + QString::fromUtf8(third);
    // This builds UTF-16LE by hand: the FF FE mark, then each code unit as low byte, high byte.
    // The text lies entirely in the BMP, so each QChar is one code unit.
    QByteArray utf16("\xFF\xFE");
    for (QChar c : text) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    QTest::newRow("utf-16le with mark") << utf16 << chinese;
    // A byte the code page cannot map costs a character, never a line.
    QTest::newRow("broken byte") << first + "true|AT+N=\xFF|false|true|0" + third
                                 << QStringLiteral("AT+N=\uFFFD");
}

void TestBatchFile::decodesFiles() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, secondCommand);
    // The file is named after the data tag, so each row reads its own file.
    const QString name = FDir.filePath(QTest::currentDataTag() + QStringLiteral(".ini"));
    WriteFile(name, bytes);
    const TrBatchLoad load = LoadBatchFile(name);
    QVERIFY2(load.Ok(), qPrintable(load.sError));
    QCOMPARE(load.Rows.at(0).sCommand, QString("AT+VER"));
    QCOMPARE(load.Rows.at(1).sCommand, secondCommand);
    QCOMPARE(load.Rows.at(2).sCommand, QString("AT+WANN"));
    QCOMPARE(load.Rows.at(2).sDelay, QString("100"));
    QCOMPARE(load.Rows.at(3), TrBatchRow());
}

// An absent file is not an error. It gives a full set of default rows.
void TestBatchFile::missingFileGivesEmptyRows() {
    const TrBatchLoad load = LoadBatchFile(FDir.filePath("none.ini"));
    QVERIFY(load.Ok());
    QCOMPARE(load.Rows, QList<TrBatchRow>(cBatchRowCount));
}

// SaveBatchRows appends. After two saves the file has 2 * cBatchRowCount CRLF lines, one for every
// row including empty ones, and a load reads only the first save's rows.
void TestBatchFile::saveTwiceAppendsAndLoadsFirst24() {
    QList<TrBatchRow> rows(cBatchRowCount);
    // Field order is chosen, command, hex, enter, delay, which is the same order the line format
    // uses.
    rows[0] = {true, QStringLiteral("AT+NAME=\u4E2D\u6587"), false, true, "500"};
    rows[5] = {false, "AT+VER", true, false, ""};
    const QString name = FDir.filePath("saved.ini");
    SaveBatchRows(name, rows);
    rows[0].sDelay = "999"; // the second save must not be what a load shows
    SaveBatchRows(name, rows);
    const QByteArray bytes = ReadFile(name);
    QCOMPARE(bytes.count("\r\n"), 2 * cBatchRowCount);
    // Booleans are saved as true/false and the text as UTF-8, with no byte-order mark before the
    // first row.
    QVERIFY(
        bytes.startsWith(QStringLiteral("true|AT+NAME=\u4E2D\u6587|false|true|500\r\n").toUtf8()));
    const TrBatchLoad load = LoadBatchFile(name);
    QVERIFY(load.Ok());
    // This brings the expectation back to the first save, which is what the load must show.
    rows[0].sDelay = "500";
    QCOMPARE(load.Rows, rows);
}

// Only chosen rows become jobs. Row b's unreadable delay "x" is never checked because b is not
// chosen, and c's empty delay becomes 0. One bad delay among chosen rows fails the whole call and
// returns no jobs.
void TestBatchFile::jobs_data() {
    QTest::addColumn<QList<TrBatchRow>>("rows");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QList<int>>("delays");
    QTest::addColumn<QString>("error");
    const TrBatchRow a{true, "AT+A", false, true, "200"};
    const TrBatchRow b{false, "AT+B", false, true, "x"};
    const TrBatchRow c{true, "AT+C", true, false, ""};
    const TrBatchRow bad{true, "AT+D", false, true, "1.5"};
    QTest::newRow("chosen in order")
        << QList<TrBatchRow>{a, b, c} << QStringList{"AT+A", "AT+C"} << QList<int>{200, 0} << "";
    QTest::newRow("bad delay") << QList<TrBatchRow>{a, bad} << QStringList{} << QList<int>{}
                               << "1.5";
}

void TestBatchFile::jobs() {
    QFETCH(QList<TrBatchRow>, rows);
    QFETCH(QStringList, commands);
    QFETCH(QList<int>, delays);
    QFETCH(QString, error);
    QList<TCommands> got;
    QString err;
    // BatchJobs returns true exactly when no error is expected. got is still compared on failure,
    // where it must be empty.
    QCOMPARE(BatchJobs(rows, got, err), error.isEmpty());
    if (!error.isEmpty())
        QVERIFY2(err.contains(error), qPrintable(err));
    QStringList gotCommands;
    QList<int> gotDelays;
    for (const TCommands &j : got) {
        gotCommands << j.Command;
        gotDelays << j.Delay;
    }
    QCOMPARE(gotCommands, commands);
    QCOMPARE(gotDelays, delays);
}

// In hex mode each character becomes its code in uppercase hex with no spaces. For example,
// "AT+VER" gives 41 54 2B 56 45 52, a tab gives the padded "09", and a character above 255 gives
// four digits. Enter adds a plain CRLF after the hex, not encoded.
void TestBatchFile::sendText_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("enter");
    QTest::addColumn<QString>("sent");
    QTest::newRow("enter") << "AT+VER" << false << true << "AT+VER\r\n";
    QTest::newRow("hex") << "AT+VER" << true << false << "41542B564552";
    QTest::newRow("hex and enter") << "at" << true << true << "6174\r\n";
    QTest::newRow("control char") << "\t" << true << false << "09";
    QTest::newRow("above 255") << QStringLiteral("\u4E2D") << true << false << "4E2D";
    QTest::newRow("plain") << "AT+X" << false << false << "AT+X";
}

void TestBatchFile::sendText() {
    QFETCH(QString, command);
    QFETCH(bool, hex);
    QFETCH(bool, enter);
    QFETCH(QString, sent);
    QCOMPARE(BatchSendText(command, hex, enter), sent);
}

// Each name/value pair becomes "AT+name=value" plus CRLF, and an empty list gives an empty string.
void TestBatchFile::exportText() {
    QCOMPARE(ExportSetText({}), QString());
    QCOMPARE(ExportSetText({{"WANN", "static,192.168.0.7"}, {"UART", "115200,8,1,None,NFC"}}),
             QString("AT+WANN=static,192.168.0.7\r\nAT+UART=115200,8,1,None,NFC\r\n"));
}

// WriteExportFile writes UTF-16LE with the FF FE mark and replaces the 100 bytes already there.
// The lone LF that ends the second line is written as CR LF.
void TestBatchFile::exportFileIsUtf16WithMark() {
    const QString name = FDir.filePath("20231107_142500.txt");
    QString err;
    WriteFile(name, QByteArray(100, 'x')); // replaced, not appended to
    QVERIFY2(WriteExportFile(name, QStringLiteral("AT+NAME=\u4E2D\r\nAT+MTU=1500\n"), err),
             qPrintable(err));
    // The explicit length, 2 + 2 * 24, is needed because the literal holds NUL bytes. The 24 units
    // are 11 for the first line and 13 for the second. "\000" is used before digits so the digit
    // is not read as part of the escape.
    QCOMPARE(ReadFile(name), QByteArray("\xFF\xFE"
                                        "A\0T\0+\0N\0A\0M\0E\0=\0\x2D\x4E\r\0\n\0"
                                        "A\0T\0+\0M\0T\0U\0=\0001\0005\0000\0000\0\r\0\n\0",
                                        2 + 2 * 24));
    // Writing into a missing directory returns false, and the error names the path.
    QVERIFY(!WriteExportFile(FDir.filePath("no/such/dir.txt"), "AT+X=1\r\n", err));
    QVERIFY2(err.contains("no/such/dir.txt"), qPrintable(err));
}

// This defines main, which runs every slot declared in the class. Slot bodies defined below this
// line are still part of the run.
QTEST_GUILESS_MAIN(TestBatchFile)
void TestBatchFile::batchStepsFromEitherFile_data() {
    // A nonnegative count writes an export of that many commands through WriteExportFile. A count
    // of -1 writes the text bytes as they are.
    QTest::addColumn<int>("exportCommands"); // -1: ATEXT is the file
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("steps");
    QTest::addColumn<QString>("error"); // the end of the reason; empty: loaded
    // The file holds two rows but only one is chosen, so there is one step.
    QTest::newRow("batch rows, one chosen")
        << -1 << QByteArray("true|AT+MTU|false|true|50\r\nfalse|AT+VER|false|true|0\r\n") << 1
        << "";
    // An export restores a whole module: every command a step, not the panel's 24 rows.
    QTest::newRow("export of 46 commands") << 46 << QByteArray() << 46 << "";
    // Exactly cMaxExportSteps commands all load as steps.
    QTest::newRow("export of the most commands")
        << cMaxExportSteps << QByteArray() << cMaxExportSteps << "";
    // One command over the limit makes LoadBatchSteps fail with no steps. The reason states the
    // limit and the one command left out.
    QTest::newRow("export of one command too many")
        << cMaxExportSteps + 1 << QByteArray() << 0
        << QStringLiteral(": the first %1 commands were loaded, 1 more did not fit (a batch "
                          "holds %1 rows)")
               .arg(cMaxExportSteps);
    // A line that is neither a five-field row nor an AT command gives no step and fails the load.
    QTest::newRow("neither") << -1 << QByteArray("hello\r\n") << 0
                             << ": no row: no line is a batch row (chosen|text|hex|enter|delay) "
                                "or an AT command";
}

void TestBatchFile::batchStepsFromEitherFile() {
    QFETCH(int, exportCommands);
    QFETCH(QByteArray, text);
    QFETCH(int, steps);
    QFETCH(QString, error);
    const QString file = FDir.filePath(QStringLiteral("steps.txt"));
    if (exportCommands >= 0) {
        QList<QPair<QString, QString>> values;
        // Command i is "CMD<i>" with value i, so ExportSetText produces lines such as "AT+CMD3=3".
        for (int i = 0; i < exportCommands; ++i)
            values.append({QStringLiteral("CMD%1").arg(i), QString::number(i)});
        QString err;
        QVERIFY2(WriteExportFile(file, ExportSetText(values), err), qPrintable(err));
    } else {
        WriteFile(file, text);
    }
    QList<TrBatchStep> loaded;
    QStringList notes;
    QString err;
    QCOMPARE(LoadBatchSteps(file, loaded, notes, err), error.isEmpty());
    // The error text is compared exactly: the file path followed by the row's reason.
    QCOMPARE(err, error.isEmpty() ? QString() : file + error);
    QCOMPARE(loaded.size(), steps);
    // Steps are only inspected when an export was actually loaded, which leaves out the overflow
    // row where nothing loaded.
    if (exportCommands > 0 && steps > 0) {
        // An export's notes would be one per line: it has none.
        QCOMPARE(notes, QStringList());
        for (int i = 0; i < steps; ++i) {
            const TrBatchStep &st = loaded.at(i);
            // iRow counts from 1, so the first command is row 1.
            QCOMPARE(st.iRow, i + 1);
            QCOMPARE(st.Job.Command, QStringLiteral("AT+CMD%1=%1").arg(i));
            QVERIFY(st.Job.Enter && !st.Job.Hex);
            QCOMPARE(st.Job.Delay, cExportRowDelayMs);
        }
    }
}

#include "tst_batchfile.moc"
