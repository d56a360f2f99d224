// The audit trail: one line per write whatever the values hold, passwords masked, the files
// bounded by rotation, and the filters of what is printed.

#include "TestHome.h"
#include "uAuditLog.h"
#include "uDmDatabase.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// Builds a successful entry from the apply source, with a default MAC and address that rows A and
// C of filters reuse; sWhy is left empty.
TrAuditEntry Entry(const QString &AsCmd, const QString &AsOld, const QString &AsNew,
                   const QString &AsMac = "025141560001", const QString &AsAddr = "127.0.0.2") {
    TrAuditEntry e;
    e.sSource = "apply";
    e.sMac = AsMac;
    e.sAddress = AsAddr;
    e.sCmd = AsCmd;
    e.sOld = AsOld;
    e.sNew = AsNew;
    e.bOk = true;
    return e;
}

// A missing or unreadable file reads as empty, so the checks on its content fail rather than
// throw.
QByteArray ReadAll(const QString &AsFile) {
    QFile f(AsFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TstAuditLog : public QObject {
    Q_OBJECT
private slots:
    void lineStaysOneLine_data();
    void lineStaysOneLine();
    void passwordsAreMasked();
    void rotationBoundsTheFiles();
    void filters_data();
    void filters();
};

void TstAuditLog::lineStaysOneLine_data() {
    QTest::addColumn<TrAuditEntry>("entry");
    QTest::addColumn<QString>("tail"); // the line from the command on

    QTest::newRow("plain") << Entry("MID", "A", "B") << "MID \"A\" -> \"B\" ok";
    QTest::newRow("old unknown") << Entry("MID", "", "B") << "MID \"\" -> \"B\" ok";
    // Quote and backslash get a backslash, CR and LF become \r and \n, and ESC becomes \x1b, so no
    // value can break the line or close its quotes early.
    QTest::newRow("quotes, backslashes, line breaks")
        << Entry("MID", "a\"b\\", "x\r\ny\x1b") << "MID \"a\\\"b\\\\\" -> \"x\\r\\ny\\x1b\" ok";
    TrAuditEntry failed = Entry("WANN", "DHCP,1,2,3", "STATIC,1,2,3");
    failed.bOk = false;
    failed.sWhy = "+ERR=-4\r\n";
    // The reason in sWhy is escaped the same way and follows "failed:" without quotes.
    QTest::newRow("failed") << failed
                            << "WANN \"DHCP,1,2,3\" -> \"STATIC,1,2,3\" failed: +ERR=-4\\r\\n";
    TrAuditEntry timeout = Entry("MID", "", "B");
    timeout.bOk = false;
    // With no reason given, a failure reads "no answer".
    QTest::newRow("no answer") << timeout << "MID \"\" -> \"B\" failed: no answer";
    // An empty MAC is written as "-" and a blank in the address as \x20, so the MAC and the
    // address each stay one field for the pattern below.
    TrAuditEntry serial = Entry("MID", "", "B", "", "/dev/my port");
    QTest::newRow("serial device with a blank") << serial << "MID \"\" -> \"B\" ok";
}

void TstAuditLog::lineStaysOneLine() {
    QFETCH(TrAuditEntry, entry);
    QFETCH(QString, tail);
    TTestHome home;
    TAuditLog log;
    QCOMPARE(log.FileName(), home.File("audit.log"));
    QVERIFY(log.Append(entry));
    QVERIFY(log.Append(entry));
    const QList<QByteArray> lines = ReadAll(log.FileName()).split('\n');
    QCOMPARE(lines.size(), 3); // two lines and the end of the last
    QCOMPARE(lines.at(0), lines.at(1));
    const QString line = QString::fromUtf8(lines.at(0));
    // A UTC timestamp to the second ending in Z, then user, source, MAC, address and the rest; MAC
    // and address must hold no blank to match \S+.
    const QRegularExpression head(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ (\\S+) apply (\\S+) (\\S+) (.*)$");
    const QRegularExpressionMatch m = head.match(line);
    QVERIFY2(m.hasMatch(), qPrintable(line));
    QCOMPARE(m.captured(1), AuditUserName());
    QCOMPARE(m.captured(2), entry.sMac.isEmpty() ? QStringLiteral("-") : entry.sMac);
    QCOMPARE(m.captured(3), QString(entry.sAddress).replace(" ", "\\x20"));
    QCOMPARE(m.captured(4), tail);
    // What was written is printed as it is.
    QCOMPARE(log.Read({}), (QStringList{line, line}));
}

// AppendAudit looks up the secret commands in the command database and writes both values of such
// a command as ***, while an empty old value stays empty; the three entries give two fully masked
// pairs and one with an empty old value.
void TstAuditLog::passwordsAreMasked() {
    TTestHome home;
    TDmDatabase db(BinDir() + "/data.db");
    db.DataModuleCreate(false);
    const QSet<QString> secrets = SecretCommands(db);
    QVERIFY(secrets.contains("WEBU"));
    QVERIFY(secrets.contains("CMDPW"));
    QVERIFY(!secrets.contains("MID"));
    QVERIFY(AppendAudit(Entry("CMDPW", "old-secret", "new-secret"), &db, nullptr));
    QVERIFY(AppendAudit(Entry("WEBU", "admin,admin", "admin,s3cret"), &db, nullptr));
    QVERIFY(AppendAudit(Entry("CMDPW", "", "new-secret"), &db, nullptr));
    const QByteArray text = ReadAll(home.File("audit.log"));
    QVERIFY(!text.contains("secret"));
    QVERIFY(!text.contains("s3cret"));
    QCOMPARE(text.count("\"***\" -> \"***\" ok"), 2);
    QCOMPARE(text.count("CMDPW \"\" -> \"***\" ok"), 1);
}

void TstAuditLog::rotationBoundsTheFiles() {
    TTestHome home;
    TAuditLog log;
    log.SetMaxBytes(TAuditLog::MinMaxBytes);
    const int count = 400; // about 100 bytes each: ten times what the four files keep
    for (int i = 0; i < count; ++i)
        QVERIFY(log.Append(Entry("MID", QString::number(i), QString::number(i + 1))));
    const QStringList files = QDir(home.Path()).entryList({"audit.log*"}, QDir::Files, QDir::Name);
    // QDir::Name sorting puts the current file first, then the rotated ones; exactly three rotated
    // copies are kept and nothing beyond .3 appears.
    QCOMPARE(files, (QStringList{"audit.log", "audit.log.1", "audit.log.2", "audit.log.3"}));
    for (const QString &f : files)
        QVERIFY2(QFileInfo(home.File(f)).size() <= TAuditLog::MinMaxBytes, qPrintable(f));
    // What is kept is the newest, in order, without a gap.
    const QStringList lines = log.Read({});
    QVERIFY(lines.size() > 100 && lines.size() < count);
    for (int i = 0; i < lines.size(); ++i) {
        const int n = count - int(lines.size()) + i;
        QVERIFY2(lines.at(i).endsWith(QStringLiteral("MID \"%1\" -> \"%2\" ok").arg(n).arg(n + 1)),
                 qPrintable(lines.at(i)));
    }
}

// filters writes four lines: A at 08:00, B at 11:59:59, C at 12:00 and D at 09:00 the next day,
// with B and D on a second MAC and address. The filter fields are since, MAC and address; an empty
// field does not filter.
void TstAuditLog::filters_data() {
    QTest::addColumn<TrAuditFilter>("filter");
    QTest::addColumn<QStringList>("cmds");

    const QDateTime noon(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    QTest::newRow("all") << TrAuditFilter{} << QStringList{"A", "B", "C", "D"};
    // C, written at exactly noon, is kept, so the since time is inclusive.
    QTest::newRow("since a time") << TrAuditFilter{noon, {}, {}} << QStringList{"C", "D"};
    QTest::newRow("since a day")
        << TrAuditFilter{QDateTime(QDate(2026, 3, 2), QTime(0, 0), Qt::UTC), {}, {}}
        << QStringList{"D"};
    QTest::newRow("by MAC") << TrAuditFilter{{}, "025141560002", {}} << QStringList{"B", "D"};
    QTest::newRow("by address") << TrAuditFilter{{}, {}, "127.0.0.3"} << QStringList{"B", "D"};
    QTest::newRow("both") << TrAuditFilter{noon, "025141560002", {}} << QStringList{"D"};
    // A MAC that no line carries leaves an empty result.
    QTest::newRow("none") << TrAuditFilter{{}, "025141560009", {}} << QStringList{};
}

void TstAuditLog::filters() {
    QFETCH(TrAuditFilter, filter);
    QFETCH(QStringList, cmds);
    TTestHome home;
    TAuditLog log;
    // Written as Append writes, at known times; a stray line is passed over.
    const QDate day(2026, 3, 1);
    QFile f(log.FileName());
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write((log.Line(Entry("A", "", "1"), QDateTime(day, QTime(8, 0), Qt::UTC)) + "\n").toUtf8());
    f.write((log.Line(Entry("B", "", "1", "025141560002", "127.0.0.3"),
                      QDateTime(day, QTime(11, 59, 59), Qt::UTC)) +
             "\nnot a line of the trail\n")
                .toUtf8());
    f.write((log.Line(Entry("C", "", "1"), QDateTime(day, QTime(12, 0), Qt::UTC)) + "\n").toUtf8());
    f.write((log.Line(Entry("D", "", "1", "025141560002", "127.0.0.3"),
                      QDateTime(day.addDays(1), QTime(9, 0), Qt::UTC)) +
             "\n")
                .toUtf8());
    f.close();
    QStringList got;
    // Split on blanks, a line's fields are time, user, source, MAC, address and command, so
    // section 5 is the command name A to D.
    for (const QString &line : log.Read(filter))
        got << line.section(' ', 5, 5);
    QCOMPARE(got, cmds);
}

QTEST_GUILESS_MAIN(TstAuditLog)
#include "tst_auditlog.moc"
