// qavcfg-cli apply, diff and audit against simulated modules on loopback addresses: only the
// commands that differ are written (counted at the simulator), a second run writes nothing,
// check mode writes nothing, a module that keeps its old value fails the run, and every write
// is in the audit trail with its old and new value.

#include "FreeUdpPort.h"
#include "RunProgram.h"
#include "SimProcess.h"
#include "TestHome.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <memory>

namespace {

TrCmd RunCli(const QStringList &AArgs) {
    return Run(BinDir() + QStringLiteral("/qavcfg-cli"), AArgs, 120000);
}

// The MAC of simulated module i as the program prints it: the index plus one as two hex digits
// after a fixed prefix, e.g. module 4 gives 025141560005.
QString Mac(int AiModule) {
    return QStringLiteral("0251415600%1").arg(AiModule + 1, 2, 16, QLatin1Char('0')).toUpper();
}

QString Ip(int AiModule) {
    return QStringLiteral("127.0.0.%1").arg(AiModule + 2);
}

// Output that is not a JSON object gives an empty object, so the lookups that follow fail their
// comparisons instead of crashing.
QJsonObject Json(const TrCmd &ARun) {
    return QJsonDocument::fromJson(ARun.Out.toUtf8()).object();
}

constexpr int cModules = 20;
// The desired WANN value; it differs from the DHCP value the simulator starts with, as the
// expected diffs show.
const QString cWann = QStringLiteral("STATIC,10.1.2.3,255.255.0.0,10.1.0.1");

} // namespace

class TstCliApply : public QObject {
    Q_OBJECT
private slots:
    void init();
    void appliesOnlyWhatDiffers();
    void moduleThatKeepsItsValueFails();
    void setAndBatchWritesAreAudited();
    void fileAndUsageErrors_data();
    void fileAndUsageErrors();

private:
    // Options that every run shares: this test's own home, the simulator's port and a 1500 ms
    // wait.
    QStringList Common() const {
        return {"--home", FHome->Path(), "--port", QString::number(FPort), "--wait", "1500"};
    }
    // An empty result means the file could not be written whole; callers check for it with
    // QVERIFY.
    QString WriteFile(const QString &AsName, const QByteArray &AText) const {
        QFile f(FHome->File(AsName));
        if (!f.open(QIODevice::WriteOnly) || f.write(AText) != AText.size())
            return QString();
        return f.fileName();
    }
    // The audit trail in the home, one entry per non-empty line; a missing log reads as no
    // entries.
    QStringList AuditLines() const {
        QFile f(FHome->File("audit.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    std::unique_ptr<TTestHome> FHome;
    quint16 FPort = 0;
};

// A new home and a new free port for each test function, so no audit log or simulator of one test
// reaches the next.
void TstCliApply::init() {
    FHome = std::make_unique<TTestHome>();
    FPort = FreeUdpPort();
    QVERIFY(FPort != 0);
}

void TstCliApply::appliesOnlyWhatDiffers() {
    TSimProcess sim;
    // --print-sets makes the simulator print a line for each write; every "set " count below
    // relies on it.
    QVERIFY(sim.Start(
        {"--count", QString::number(cModules), "--port", QString::number(FPort), "--print-sets"}));
    // Every module: LANDHCP differs, MID is the simulator's own value already; WANN differs on
    // the first ten; the fifth module also gets a name of its own (MAC over range over all).
    const QString file = WriteFile(
        "fleet.ini", ("; the fleet\n[*]\nLANDHCP=ON\nMID=QAV-M100\n[127.0.0.2-127.0.0.11]\nWANN=" +
                      cWann + "\nMID=QAV-M100\n[" + Mac(4).toLower() + "]\nMID=FIFTH\n")
                         .toUtf8());
    QVERIFY(!file.isEmpty());
    const QStringList target{"--target", "127.0.0.2-127.0.0.21"};
    QStringList expectChanged;
    // Parts are in the order LANDHCP, MID, WANN, the same order as the fifth module's JSON diff.
    for (int i = 0; i < cModules; ++i) {
        QStringList parts{"LANDHCP: OFF -> ON"};
        // MID appears only for module 4, because every other module already holds the desired
        // QAV-M100.
        if (i == 4)
            parts << "MID: QAV-M100 -> FIFTH";
        if (i < 10)
            parts << "WANN: DHCP,192.168.0.7,255.255.255.0,192.168.0.1 -> " + cWann;
        expectChanged << Ip(i) + " " + Mac(i) + " changed " + parts.join(", ");
    }

    // Check mode: what would change, nothing written.
    const TrCmd check = RunCli(QStringList{"apply", file, "--check", "--json"} + target + Common());
    QCOMPARE(check.Exit, 0);
    QVERIFY2(check.ErrLines().isEmpty(), qPrintable(check.Err));
    const QJsonObject plan = Json(check);
    QCOMPARE(plan.value("check").toBool(), true);
    QCOMPARE(plan.value("changed").toBool(), true);
    QCOMPARE(plan.value("failed").toBool(), false);
    const QJsonObject modules = plan.value("modules").toObject();
    // Modules are keyed by MAC, one entry for each of the 20 in the target range.
    QCOMPARE(modules.size(), cModules);
    const QJsonObject fifth = modules.value(Mac(4)).toObject();
    QCOMPARE(fifth.value("address").toString(), Ip(4));
    QCOMPARE(fifth.value("changed").toBool(), true);
    // A module that did not fail has a null failed value; a failed one holds the reason as a
    // string.
    QVERIFY(fifth.value("failed").isNull());
    QCOMPARE(fifth.value("diff").toArray(),
             (QJsonArray{QJsonObject{{"command", "LANDHCP"}, {"old", "OFF"}, {"new", "ON"}},
                         QJsonObject{{"command", "MID"}, {"old", "QAV-M100"}, {"new", "FIFTH"}},
                         QJsonObject{{"command", "WANN"},
                                     {"old", "DHCP,192.168.0.7,255.255.255.0,192.168.0.1"},
                                     {"new", cWann}}}));
    // Check mode must neither write to a module nor add to the trail.
    QCOMPARE(sim.CountLines("set "), 0);
    QVERIFY(AuditLines().isEmpty());

    // The run writes exactly the differing commands.
    const TrCmd first = RunCli(QStringList{"apply", file} + target + Common());
    QCOMPARE(first.Exit, 0);
    QCOMPARE(first.OutLines(), expectChanged);
    // Waits for the write to the last module before counting, since the simulator's output can lag
    // behind the CLI's exit.
    QVERIFY(sim.WaitForOutput("set " + Ip(19) + " LANDHCP=ON"));
    // 20 LANDHCP writes plus 10 WANN writes plus 1 MID write gives 31; MID=QAV-M100 is never
    // written, because it is already held.
    QCOMPARE(sim.CountLines("set "), cModules + 10 + 1);
    QCOMPARE(sim.CountLines("LANDHCP=ON"), cModules);
    QCOMPARE(sim.CountLines("WANN=" + cWann), 10);
    QCOMPARE(sim.CountLines("set " + Ip(4) + " MID=FIFTH"), 1);
    QCOMPARE(sim.CountLines("MID=QAV-M100"), 0);

    // One line per write, with the value before and after.
    const QStringList audit = AuditLines();
    QCOMPARE(audit.size(), cModules + 10 + 1);
    for (const QString &line : audit)
        QVERIFY2(line.contains(QRegularExpression(
                     "^\\S+Z \\S+ apply 0251415600[0-9A-F]{2} 127\\.0\\.0\\.\\d+ "
                     "(LANDHCP \"OFF\" -> \"ON\"|MID \"QAV-M100\" -> \"FIFTH\"|WANN "
                     "\"DHCP,192\\.168\\.0\\.7,255\\.255\\.255\\.0,192\\.168\\.0\\.1\" -> \"" +
                     QRegularExpression::escape(cWann) + "\") ok$")),
                 qPrintable(line));

    // A second run writes nothing and finds every module as the file says.
    const TrCmd second = RunCli(QStringList{"apply", file, "--json"} + target + Common());
    QCOMPARE(second.Exit, 0);
    const QJsonObject again = Json(second);
    QCOMPARE(again.value("changed").toBool(), false);
    QCOMPARE(again.value("failed").toBool(), false);
    QCOMPARE(again.value("check").toBool(), false);
    QCOMPARE(again.value("modules").toObject().size(), cModules);
    for (const QJsonValue &m : again.value("modules").toObject()) {
        QCOMPARE(m.toObject().value("changed").toBool(), false);
        QCOMPARE(m.toObject().value("diff").toArray().size(), 0);
    }
    // Still 31 writes and 31 trail entries: a run with nothing to change neither writes nor logs.
    QCOMPARE(sim.CountLines("set "), cModules + 10 + 1);
    QCOMPARE(AuditLines().size(), cModules + 10 + 1);

    // A value changed behind the file's back shows as drift, sorted and stable.
    const TrCmd behind = RunCli(QStringList{"set", Ip(12), "LANDHCP=OFF", "MID=ODD"} + Common());
    QCOMPARE(behind.Exit, 0);
    const TrCmd diff = RunCli(QStringList{"diff", file} + target + Common());
    QCOMPARE(diff.Exit, 0);
    QStringList expectDiff{"--- " + Mac(12) + " " + Ip(12) + " (current)",
                           "+++ " + Mac(12) + " " + Ip(12) + " (desired)",
                           "-LANDHCP=OFF",
                           "+LANDHCP=ON",
                           "-MID=ODD",
                           "+MID=QAV-M100"};
    QCOMPARE(diff.OutLines().mid(0, 6), expectDiff);
    // Six unified-diff lines for the one drifted module, then one summary line per module.
    QCOMPARE(diff.OutLines().size(), 6 + cModules);
    // The summaries follow the diff lines in module order, so module 12's summary is at index 6 +
    // 12.
    QCOMPARE(diff.OutLines().at(6 + 12),
             Ip(12) + " " + Mac(12) + " changed LANDHCP: OFF -> ON, MID: ODD -> QAV-M100");
    QCOMPARE(diff.OutLines().at(6), Ip(0) + " " + Mac(0) + " unchanged");
    QCOMPARE(RunCli(QStringList{"diff", file} + target + Common()).Out, diff.Out);
    // The set run above wrote 2 values (31 + 2 = 33); the two diff runs wrote nothing.
    QCOMPARE(sim.CountLines("set "), cModules + 10 + 1 + 2);

    // The trail printed: set's writes have no old value; filtered by module and time.
    const TrCmd byModule = RunCli({"audit", "--home", FHome->Path(), "--module", Ip(12)});
    QCOMPARE(byModule.Exit, 0);
    // Module 12 has three entries: the LANDHCP write of the first apply (it is past the ten WANN
    // modules) and the two set writes.
    QCOMPARE(byModule.OutLines().size(), 3);
    QVERIFY(byModule.OutLines().at(0).contains(" apply " + Mac(12) + " " + Ip(12) +
                                               " LANDHCP \"OFF\" -> \"ON\" ok"));
    QVERIFY(byModule.OutLines().at(1).contains(" set " + Mac(12) + " " + Ip(12) +
                                               " LANDHCP \"\" -> \"OFF\" ok"));
    QVERIFY(byModule.OutLines().at(2).contains(" set " + Mac(12) + " " + Ip(12) +
                                               " MID \"\" -> \"ODD\" ok"));
    const TrCmd byMac =
        RunCli({"audit", "--home", FHome->Path(), "--module", "02:51:41:56:00:05"}); // module 4
    QCOMPARE(byMac.OutLines().size(), 3);
    // A date long past selects the whole trail, line for line as in the file.
    const TrCmd all = RunCli({"audit", "--home", FHome->Path(), "--since", "2000-01-01"});
    QCOMPARE(all.OutLines(), AuditLines());
    // An hour ahead of now no entry can match, and an empty result still exits with 0.
    const QString later = QDateTime::currentDateTimeUtc().addSecs(3600).toString(Qt::ISODate);
    const TrCmd none = RunCli({"audit", "--home", FHome->Path(), "--since", later});
    QCOMPARE(none.Exit, 0);
    QVERIFY(none.Out.isEmpty());
}

void TstCliApply::moduleThatKeepsItsValueFails() {
    TSimProcess sim;
    QVERIFY(sim.Start({"--count", "2", "--port", QString::number(FPort), "--print-sets"}));
    // This one answers +OK to MID and keeps its old name.
    TSimProcess keeper;
    QVERIFY(keeper.Start({"--addr", "127.0.0.4", "--port", QString::number(FPort), "--mac-base",
                          "025141570000", "--ignore-set", "MID", "--print-sets"}));
    const QString file = WriteFile("fleet.ini", "[*]\nMID=NEW\nLANDHCP=ON\n[127.0.0.9]\nMID=X\n");
    const QStringList target{"--target", "127.0.0.2-127.0.0.9"};
    const TrCmd run = RunCli(QStringList{"apply", file} + target + Common());
    // Any failed module makes the exit code 1.
    QCOMPARE(run.Exit, 1);
    // The module that was not found is reported before the modules that answered.
    QCOMPARE(run.OutLines(),
             (QStringList{"127.0.0.9 - failed not found",
                          "127.0.0.2 025141560001 changed MID: QAV-M100 -> NEW, LANDHCP: OFF -> ON",
                          "127.0.0.3 025141560002 changed MID: QAV-M100 -> NEW, LANDHCP: OFF -> ON",
                          "127.0.0.4 025141570001 failed MID: written, but the module holds "
                          "QAV-M100"}));
    // Run again: the keeper still holds QAV-M100, so MID differs again and is written again, while
    // LANDHCP is already ON.
    const TrCmd json = RunCli(QStringList{"apply", file, "--json"} + target + Common());
    QCOMPARE(json.Exit, 1);
    const QJsonObject report = Json(json);
    QCOMPARE(report.value("failed").toBool(), true);
    QCOMPARE(report.value("changed").toBool(), true);
    const QJsonObject modules = report.value("modules").toObject();
    QCOMPARE(modules.value("127.0.0.9").toObject().value("failed").toString(), "not found");
    const QJsonObject kept = modules.value("025141570001").toObject();
    QCOMPARE(kept.value("failed").toString(), "MID: written, but the module holds QAV-M100");
    QCOMPARE(kept.value("diff").toArray(),
             (QJsonArray{QJsonObject{{"command", "MID"}, {"old", "QAV-M100"}, {"new", "NEW"}}}));
    // The two ordinary modules got everything in the first run, so the second run finds nothing to
    // change.
    QCOMPARE(modules.value("025141560001").toObject().value("changed").toBool(), false);
    // The module answered +OK each time: the trail holds both writes.
    QCOMPARE(keeper.CountLines("set "), 1); // LANDHCP only: MID was never stored
    // Two ok entries for the keeper's MID, one for each run, even though the value never stuck.
    QCOMPARE(AuditLines().filter(" 127.0.0.4 MID \"QAV-M100\" -> \"NEW\" ok").size(), 2);
}

void TstCliApply::setAndBatchWritesAreAudited() {
    TSimProcess sim;
    QVERIFY(sim.Start({"--count", "1", "--port", QString::number(FPort), "--print-sets"}));
    const QString batch = WriteFile("rows.ini", "true|AT+MID=B1|false|true|0\r\n"
                                                "true|AT+VER|false|true|0\r\n"
                                                "true|AT+NOPE=1|false|true|0\r\n");
    const TrCmd rows = RunCli(QStringList{"batch", batch, "127.0.0.2"} + Common());
    QCOMPARE(rows.Exit, 1); // NOPE is refused by the module
    const TrCmd set = RunCli(QStringList{"set", "127.0.0.2", "CMDPW=hush", "MID=S1"} + Common());
    QCOMPARE(set.Exit, 0);
    const QStringList audit = AuditLines();
    // Four entries: the two batch writes (MID and the refused NOPE) and the two set writes; the
    // AT+VER row leaves no entry.
    QCOMPARE(audit.size(), 4);
    QVERIFY2(audit.at(0).endsWith(" batch 025141560001 127.0.0.2 MID \"\" -> \"B1\" ok"),
             qPrintable(audit.at(0)));
    QVERIFY2(audit.at(1).contains(" batch 025141560001 127.0.0.2 NOPE \"\" -> \"1\" failed: "),
             qPrintable(audit.at(1)));
    // A password is never written into the trail.
    QVERIFY2(audit.at(2).endsWith(" set 025141560001 127.0.0.2 CMDPW \"\" -> \"***\" ok"),
             qPrintable(audit.at(2)));
    QVERIFY2(audit.at(3).endsWith(" set 025141560001 127.0.0.2 MID \"\" -> \"S1\" ok"),
             qPrintable(audit.at(3)));
    QVERIFY(!AuditLines().join('\n').contains("hush"));
    // Three writes reached the simulator: MID=B1, CMDPW and MID=S1; the refused NOPE is not among
    // them.
    QCOMPARE(sim.CountLines("set "), 3);
}

void TstCliApply::fileAndUsageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("errors"); // @F@ stands for the file's path

    QTest::newRow("unknown command")
        << QStringList{"apply", "@F@"} << QByteArray("[*]\nLANDHCP=ON\nNOPE=1\n")
        << QStringList{"qavcfg-cli: @F@:3: NOPE=1: unknown command "
                       "NOPE (not in the command database)"};
    // A value with a character outside 7-bit ASCII, given as UTF-8 bytes.
    QTest::newRow("value the network cannot carry")
        << QStringList{"diff", "@F@"} << QByteArray("[*]\nMID=\xE4\xB8\xAD\n")
        << QStringList{"qavcfg-cli: @F@:2: MID=\u4E2D: \"\u4E2D\" holds characters the network "
                       "(7-bit ASCII) cannot carry: \u4E2D"};
    // The ".none" suffix names a path that is never written.
    QTest::newRow("no file") << QStringList{"apply", "@F@.none"} << QByteArray()
                             << QStringList{"qavcfg-cli: @F@.none: No such file or directory"};
    QTest::newRow("no FILE") << QStringList{"apply"} << QByteArray()
                             << QStringList{
                                    "qavcfg-cli: apply and diff need one FILE (see --help)"};
    QTest::newRow("--check elsewhere")
        << QStringList{"get", "127.0.0.2", "MID", "--check"} << QByteArray()
        << QStringList{"qavcfg-cli: --check and --diff are for apply (see --help)"};
    QTest::newRow("bad --since") << QStringList{"audit", "--since", "yesterday"} << QByteArray()
                                 << QStringList{"qavcfg-cli: invalid --since yesterday (an ISO "
                                                "8601 date or time) (see --help)"};
}

void TstCliApply::fileAndUsageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, file);
    QFETCH(QStringList, errors);
    // A module listens: nothing may reach it.
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(FPort), "--verbose"}));
    const QString path = FHome->File("desired.ini");
    // Rows without file content write nothing, so that the path in their arguments stays missing
    // or is left unused.
    if (!file.isEmpty())
        QVERIFY(!WriteFile("desired.ini", file).isEmpty());
    args.replaceInStrings("@F@", path);
    errors.replaceInStrings("@F@", path);
    const TrCmd r = RunCli(args + QStringList{"--target", "127.0.0.2"} + Common());
    // Usage and file errors exit with 2, apart from the 1 for modules that fail.
    QCOMPARE(r.Exit, 2);
    QCOMPARE(r.ErrLines(), errors);
    QVERIFY(r.Out.isEmpty());
    // The simulator runs with --verbose; no " <- " line means no datagram reached it before the
    // error stopped the run.
    QCOMPARE(sim.CountLines(" <- "), 0);
}

QTEST_GUILESS_MAIN(TstCliApply)
#include "tst_cli_apply.moc"
