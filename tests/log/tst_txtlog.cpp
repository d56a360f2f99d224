// Text-line writer: field joining, CR LF endings, creation without truncation, errors raised to
// the caller, whole lines under concurrent writers.

#include "uTxtLog.h"

#include "TestFiles.h"
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

// Each private slot is one QTest case; a slot ending in _data fills the table of rows that the
// slot of the same name without that suffix then runs once per row.
class TstTxtLog : public QObject {
    Q_OBJECT
private slots:
    void joinsFieldsWithCrLf_data();
    void joinsFieldsWithCrLf();
    void ensureKeepsAnExistingFile();
    void errorsReachTheCaller();
    void concurrentWritersKeepWholeLines();
};

void TstTxtLog::joinsFieldsWithCrLf_data() {
    QTest::addColumn<QList<QByteArray>>("fields");
    QTest::addColumn<QByteArray>("line");
    // Fields are joined with '|' and the line ends in CR LF, so five fields give four separators,
    // and an empty field leaves two separators side by side.
    QTest::newRow("batch row") << QList<QByteArray>{"true", "AT+VER", "false", "true", "500"}
                               << QByteArray("true|AT+VER|false|true|500\r\n");
    QTest::newRow("empty row") << QList<QByteArray>{"false", "", "false", "false", ""}
                               << QByteArray("false||false|false|\r\n");
    // With no fields the line is only the CR LF.
    QTest::newRow("no fields") << QList<QByteArray>{} << QByteArray("\r\n");
    // Bytes above 0x7F must pass through unchanged, with no text conversion.
    QTest::newRow("8-bit bytes") << QList<QByteArray>{"\xb2\xe2", "x"}
                                 << QByteArray("\xb2\xe2|x\r\n");
}

void TstTxtLog::joinsFieldsWithCrLf() {
    QFETCH(QList<QByteArray>, fields);
    QFETCH(QByteArray, line);
    QTemporaryDir dir;
    const QString file = dir.filePath("batch.txt");
    WriteTxtLog(file, fields);
    QCOMPARE(ReadFile(file), line);
    // The second write must append, so the file then holds the same line twice.
    WriteTxtLog(file, fields);
    QCOMPARE(ReadFile(file), line + line);
}

void TstTxtLog::ensureKeepsAnExistingFile() {
    QTemporaryDir dir;
    const QString file = dir.filePath("t.txt");
    // On a missing file EnsureTxtFile creates it empty.
    EnsureTxtFile(file);
    QVERIFY(QFile::exists(file));
    QCOMPARE(ReadFile(file), QByteArray());
    WriteTxtLog(file, {"a"});
    // Called again on a file that already holds a line, it must leave the content as it is.
    EnsureTxtFile(file);
    QCOMPARE(ReadFile(file), QByteArray("a\r\n"));
}

void TstTxtLog::errorsReachTheCaller() {
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The path uses the ordinary file "plain" as a folder, so neither creating nor writing t.txt
    // can succeed.
    const QString file = dir.filePath("plain") + "/t.txt";
    QVERIFY_THROWS_EXCEPTION(ETxtLogError, EnsureTxtFile(file));
    try {
        WriteTxtLog(file, {"a"});
        // Reached only if WriteTxtLog returned without throwing.
        QFAIL("expected an error");
    } catch (const ETxtLogError &e) {
        // The error keeps the full path it failed on and repeats it in its message.
        QCOMPARE(e.FileName(), file);
        QVERIFY(QString::fromStdString(e.what()).contains(file));
    }
}

void TstTxtLog::concurrentWritersKeepWholeLines() {
    QTemporaryDir dir;
    const QString file = dir.filePath("t.txt");
    const int perThread = 200;
    auto run = [&](const QByteArray &who) {
        // Each line carries the writer's letter, its counter and 100 copies of the letter, so a
        // line torn by the other thread would show a wrong field count or a mixed run.
        for (int i = 0; i < perThread; ++i)
            WriteTxtLog(file, {who, QByteArray::number(i), QByteArray(100, who[0])});
    };
    std::thread a(run, QByteArray("A"));
    std::thread b(run, QByteArray("B"));
    a.join();
    b.join();
    // Two threads of 200 lines give 400 lines; since the file ends with '\n', the split yields one
    // more, empty, piece: 401.
    const QList<QByteArray> lines = ReadFile(file).split('\n');
    QCOMPARE(lines.size(), 2 * perThread + 1);
    QVERIFY(lines.last().isEmpty());
    for (int i = 0; i < 2 * perThread; ++i) {
        const QList<QByteArray> f = lines[i].split('|');
        QCOMPARE(f.size(), 3);
        // The '\r' stays on the last field because only '\n' was split on.
        QCOMPARE(f[2], QByteArray(100, f[0][0]) + '\r');
    }
}

QTEST_GUILESS_MAIN(TstTxtLog)
#include "tst_txtlog.moc"
