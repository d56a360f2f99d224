// qavcfg-cli --serial end to end: the program against qavsim --serial on a socat pair.

#include "SimProcess.h"
#include "TestFiles.h"
#include "TestHome.h"
#include "TestSocat.h"
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {
// Outcome of one qavcfg-cli run. Exit stays -1 when the process was killed for running too long or
// did not end normally, so a crash is never mistaken for an exit code.
struct TRun {
    int Exit = -1;
    QString Out;
    QString Err;
};

// qavsim playing one module on the given end of the pair.
bool StartSim(TSimProcess &ASim, const QString &AsDevice, const QStringList &AExtra) {
    // The simulator takes the other end of the socat pair and reads the data.db next to the test
    // binaries. AExtra picks its behaviour, such as --verbose, --serial-config, --serial-mute or
    // --ignore-set.
    return ASim.Start(QStringList{"--serial", AsDevice, "--db", BinDir() + "/data.db"} + AExtra);
}

// The mode the module is in by its own account (qavsim --verbose prints each change); ABefore
// when it has not changed.
QString SimMode(TSimProcess &ASim, const QString &ABefore) {
    // The last "serial mode: " line in the simulator's output wins, so the result is the mode
    // after the latest change. With no such line, ABefore comes back unchanged, which is why
    // callers pass the mode the simulator was started in.
    QString mode = ABefore;
    for (const QString &l : ASim.Output().split('\n'))
        if (l.startsWith("serial mode: "))
            mode = l.mid(13);
    return mode;
}
} // namespace

// Every test drives the program on end A of one shared socat pair, while the simulator it starts
// plays the module on end B. Each test creates its own TSimProcess, so the module state does not
// carry over between tests.
class TstCliSerial : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void usageErrors_data();
    void usageErrors();
    void unopenablePortFails();
    void enterGetSetDumpExit();
    void commandsLeaveTheModuleInTheModeTheyFound_data();
    void commandsLeaveTheModuleInTheModeTheyFound();
    void shortWaitsEndOnAMuteModule_data();
    void shortWaitsEndOnAMuteModule();
    void enterFailsWhenModuleNeverAnswers();
    void batchEntersConfigModeAndRunsRowsInOrder();
    void batchOnAModuleAlreadyInConfigMode();
    void batchVerifyCatchesAKeptValue();
    void batchFailsWhenModuleNeverAnswers();
    void applyWritesOnlyWhatDiffers();
    void freshHomeIsQuietUnlessVerbose_data();
    void freshHomeIsQuietUnlessVerbose();
    void vanishedPortEndsTheRunAtOnce();

private:
    // Runs qavcfg-cli with --home and --serial already filled in, followed by AArgs. An empty
    // AsHome means the shared FHome.
    TRun Cli(const QStringList &AArgs, int ATimeoutMs = 120000, const QString &AsHome = {});

    // Shared home for all tests, so files written here, such as the batch files and audit.log,
    // live side by side for the whole run.
    TTestHome FHome;
    // Started once in initTestCase. Every test except vanishedPortEndsTheRunAtOnce uses it,
    // because that test needs a pair it can kill.
    TSocatPair FPair;
};

void TstCliSerial::initTestCase() {
    QVERIFY2(FPair.Start(), qPrintable(FPair.Error()));
}

TRun TstCliSerial::Cli(const QStringList &AArgs, int ATimeoutMs, const QString &AsHome) {
    QProcess p;
    // --home and --serial come before AArgs, so option-only rows such as "--stay enter" still see
    // the port options.
    p.start(BinDir() + "/qavcfg-cli",
            QStringList{"--home", AsHome.isEmpty() ? FHome.Path() : AsHome, "--serial", FPair.A()} +
                AArgs);
    TRun r;
    // On timeout the process is killed and given 3 s to go. The result keeps Exit -1 and reports
    // "did not finish" in Err, so the failing comparison shows why.
    if (!p.waitForFinished(ATimeoutMs)) {
        p.kill();
        p.waitForFinished(3000);
        r.Err = "did not finish";
        return r;
    }
    // A crash has no meaningful exit code, so it is mapped to -1 as well.
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.Err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// Each row must be rejected on the command line itself. No simulator is started in usageErrors, so
// nothing can answer on the line.
void TstCliSerial::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"search"};
    QTest::newRow("get without command") << QStringList{"get"};
    QTest::newRow("set without values") << QStringList{"set", "VER"};
    QTest::newRow("enter with arguments") << QStringList{"enter", "now"};
    QTest::newRow("bad baud") << QStringList{"--baud", "fast", "enter"};
    QTest::newRow("bad parity") << QStringList{"--parity", "Sometimes", "enter"};
    QTest::newRow("bad data bits") << QStringList{"--databits", "9", "enter"};
    QTest::newRow("bad stop bits") << QStringList{"--stopbits", "3", "enter"};
    QTest::newRow("bad flow") << QStringList{"--flow", "FCR", "enter"};
    QTest::newRow("batch without file") << QStringList{"batch"};
    QTest::newRow("batch with two files") << QStringList{"batch", "a.ini", "b.ini"};
    QTest::newRow("batch file missing") << QStringList{"batch", "/nonexistent/qav.ini"};
    // --wait needs a number. "a.ini" need not exist, because the bad option must be caught first.
    QTest::newRow("bad wait") << QStringList{"--wait", "soon", "batch", "a.ini"};
    // --stay is refused with enter and exit, the commands whose whole purpose is to change the
    // mode.
    QTest::newRow("--stay with enter") << QStringList{"--stay", "enter"};
    QTest::newRow("--stay with exit") << QStringList{"--stay", "exit"};
}

void TstCliSerial::usageErrors() {
    QFETCH(QStringList, args);
    const TRun r = Cli(args);
    // Usage errors exit with 2, apart from the 1 used for run-time failures.
    QCOMPARE(r.Exit, 2);
    QVERIFY2(r.Err.startsWith("qavcfg-cli: "), qPrintable(r.Err));
    // Exactly one newline means a single error line with nothing else printed after it.
    QCOMPARE(r.Err.count('\n'), 1);
}

void TstCliSerial::unopenablePortFails() {
    // Builds the process by hand, because Cli always passes the pair's end A as --serial.
    QProcess p;
    p.start(BinDir() + "/qavcfg-cli",
            {"--home", FHome.Path(), "--serial", "/nonexistent/ttyQAV", "enter"});
    QVERIFY(p.waitForFinished(30000));
    // A port that cannot be opened is a run-time failure (1), not a usage error (2). The message
    // names the device.
    QCOMPARE(p.exitCode(), 1);
    QVERIFY(QString::fromLocal8Bit(p.readAllStandardError()).contains("/nonexistent/ttyQAV"));
}

void TstCliSerial::enterGetSetDumpExit() {
    TSimProcess sim;
    QVERIFY2(StartSim(sim, FPair.B(), {"--verbose"}), qPrintable(sim.Errors()));
    // A module in configuration mode does not take the handshake: each command finds it there
    // after this wait, and leaves it there.
    const QStringList fast{"--interval", "400", "--send-wait", "20", "--enter-timeout", "500"};

    // The first enter uses the default pace with every line setting spelled out. The settings are
    // valid values, so this run must succeed and actually put the module into configuration mode.
    TRun r = Cli(QStringList{"--baud", "115200", "--parity", "None", "--databits", "8",
                             "--stopbits", "1", "--flow", "NFC", "enter"});
    QCOMPARE(r.Exit, 0);
    QCOMPARE(r.Out, QString("Enter config mode Succeed\n"));
    // With the module already configured, the shorter enter timeout is enough, and the reply
    // differs from a fresh entry.
    r = Cli(fast + QStringList{"enter"});
    QCOMPARE(r.Exit, 0);
    QCOMPARE(r.Out, QString("Already in config mode\n"));

    // Every command of the database, one line each, values as the module holds them.
    r = Cli(fast + QStringList{"dump"});
    QVERIFY2(r.Exit == 0, qPrintable(r.Err));
    // At least 10 commands are expected from the shipped database. Every line must have the form
    // NAME=VALUE.
    const QStringList lines = r.Out.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 10, qPrintable(r.Out));
    QString cmd;
    for (const QString &l : lines) {
        QVERIFY2(l.contains('='), qPrintable(l));
        // Picks the first command that has a non-empty value, so the set/get pair below works on a
        // command the module really answers. section('=', 1) is everything after the first '='.
        if (cmd.isEmpty() && !l.section('=', 1).isEmpty())
            cmd = l.section('=', 0, 0);
    }
    QVERIFY(!cmd.isEmpty());

    // The value contains a comma, so it also checks that multi-part values travel whole and come
    // back unchanged from get.
    r = Cli(fast + QStringList{"set", cmd + "=QAV,42"});
    QVERIFY2(r.Exit == 0, qPrintable(r.Err));
    QCOMPARE(r.Out, cmd + " OK\n");
    r = Cli(fast + QStringList{"get", cmd});
    QVERIFY2(r.Exit == 0, qPrintable(r.Err));
    QCOMPARE(r.Out, cmd + "=QAV,42\n");

    // An unknown command fails with exit 1. Even after this failure the module must still be in
    // configuration mode, and so far nothing may have sent AT+ENTM.
    r = Cli(fast + QStringList{"get", "NOSUCHCMD"});
    QCOMPARE(r.Exit, 1);
    QVERIFY2(r.Err.startsWith("NOSUCHCMD FAILED"), qPrintable(r.Err));
    QCOMPARE(SimMode(sim, "transparent"), QString("configuration"));
    QCOMPARE(sim.CountLines("serial rx: AT+ENTM"), 0);

    // exit is the first command here that leaves configuration mode. The simulator's mode line
    // must turn back to transparent.
    r = Cli(fast + QStringList{"exit"});
    QCOMPARE(r.Exit, 0);
    QCOMPARE(r.Out, QString("ENTM OK\n"));
    QCOMPARE(SimMode(sim, "transparent"), QString("transparent"));

    // In transparent mode the module answers no AT command, and exit says so.
    r = Cli(QStringList{"--interval", "200", "--resend", "0", "--send-wait", "20", "exit"});
    QCOMPARE(r.Exit, 1);
    QCOMPARE(r.Err, QString("ENTM TIMEOUT\n"));
}

void TstCliSerial::commandsLeaveTheModuleInTheModeTheyFound_data() {
    // Whether the simulator starts in configuration mode (--serial-config) or in transparent mode.
    QTest::addColumn<bool>("startInConfig");
    QTest::addColumn<QStringList>("args"); // FILE: the batch file below
    QTest::addColumn<QByteArray>("batch");
    // One line the run must print on standard output. For batch rows it has the form "<device>
    // <row number> <command>: <reply>".
    QTest::addColumn<QString>("outLine");
    // The mode the simulator must report once the run is over.
    QTest::addColumn<QString>("modeAfter");
    QTest::addColumn<int>("entmSent"); // the program's own AT+ENTM lines the module got

    // Batch output lines start with the device name, so expectations are built from the pair's end
    // A.
    const QString dev = FPair.A();
    QTest::newRow("transparent: get")
        << false << QStringList{"get", "VER"} << QByteArray() << "VER=V1.0.0"
        << "transparent" << 1;
    // --stay skips the way back, so no AT+ENTM is sent and the module is left configured.
    QTest::newRow("transparent: get --stay")
        << false << QStringList{"--stay", "get", "VER"} << QByteArray() << "VER=V1.0.0"
        << "configuration" << 0;
    QTest::newRow("transparent: set")
        << false << QStringList{"set", "MTU=1400"} << QByteArray() << "MTU OK"
        << "transparent" << 1;
    // Any dump must include MTU=1500, the simulator's stored MTU, because this row's own simulator
    // starts fresh.
    QTest::newRow("transparent: dump") << false << QStringList{"dump"} << QByteArray() << "MTU=1500"
                                       << "transparent" << 1;
    QTest::newRow("transparent: batch")
        << false << QStringList{"batch", "FILE"} << QByteArray("true|AT+VER|false|true|0\r\n")
        << dev + " 1 AT+VER: +OK=V1.0.0"
        << "transparent" << 1;
    QTest::newRow("transparent: batch --stay")
        << false << QStringList{"--stay", "batch", "FILE"}
        << QByteArray("true|AT+VER|false|true|0\r\n") << dev + " 1 AT+VER: +OK=V1.0.0"
        << "configuration" << 0;
    // The batch's own AT+ENTM returns the module; a second one would reach it as data.
    QTest::newRow("transparent: batch that leaves by itself")
        << false << QStringList{"batch", "FILE"}
        << QByteArray("true|AT+VER|false|true|0\r\ntrue|at+entm|false|true|0\r\n")
        << dev + " 2 at+entm: +OK"
        << "transparent" << 0;
    // A module found in configuration mode gets no AT+ENTM from the program, whether or not --stay
    // is given.
    QTest::newRow("configuration: get")
        << true << QStringList{"get", "VER"} << QByteArray() << "VER=V1.0.0"
        << "configuration" << 0;
    QTest::newRow("configuration: set --stay")
        << true << QStringList{"--stay", "set", "MTU=1400"} << QByteArray() << "MTU OK"
        << "configuration" << 0;
    QTest::newRow("configuration: batch")
        << true << QStringList{"batch", "FILE"} << QByteArray("true|AT+VER|false|true|0\r\n")
        << dev + " 1 AT+VER: +OK=V1.0.0"
        << "configuration" << 0;
}

void TstCliSerial::commandsLeaveTheModuleInTheModeTheyFound() {
    QFETCH(bool, startInConfig);
    QFETCH(QStringList, args);
    QFETCH(QByteArray, batch);
    QFETCH(QString, outLine);
    QFETCH(QString, modeAfter);
    QFETCH(int, entmSent);
    TSimProcess sim;
    QVERIFY2(StartSim(sim, FPair.B(),
                      startInConfig ? QStringList{"--verbose", "--serial-config"}
                                    : QStringList{"--verbose"}),
             qPrintable(sim.Errors()));
    const QString before = startInConfig ? "configuration" : "transparent";
    // Only batch rows carry a file. It is written into the shared home, and the exact "FILE"
    // argument is replaced by its path.
    if (!batch.isEmpty()) {
        const QString file = FHome.File("mode.ini");
        WriteFile(file, batch);
        // The anchors match only an argument that is exactly "FILE", so other arguments are never
        // rewritten.
        args.replaceInStrings(QRegularExpression("^FILE$"), file);
    }
    // This enter timeout (800 ms) is longer than in the other fast runs. It is the wait for the
    // handshake reply that a configured module never sends.
    const TRun r =
        Cli(QStringList{"--interval", "400", "--send-wait", "20", "--enter-timeout", "800"} + args);
    QVERIFY2(r.Exit == 0, qPrintable(r.Out + r.Err));
    QVERIFY2(r.Out.split('\n').contains(outLine), qPrintable(r.Out));
    // Errors must be empty, because entering and leaving the mode may print nothing to standard
    // error.
    QVERIFY2(r.Err.isEmpty(), qPrintable(r.Err)); // nothing to report on the way in or out
    // The handshake went out exactly once; it is taken only in transparent mode.
    QCOMPARE(sim.CountLines("serial rx: +++"), 1);
    // QTRY_COMPARE polls, because the simulator's last mode line can reach its output after the
    // CLI has already exited.
    QTRY_COMPARE(SimMode(sim, before), modeAfter);
    QCOMPARE(sim.CountLines("serial rx: AT+ENTM"), entmSent);
}

// The simulator is mute here, so every row must end in failure. The point is that a wait shorter
// than the pause still ends the run, instead of hanging or stalling it.
void TstCliSerial::shortWaitsEndOnAMuteModule_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    // Waits shorter than the send's own pause (200 ms).
    QTest::newRow("batch --wait 50")
        << QStringList{"--enter-timeout", "300", "--wait", "50", "batch", "FILE"}
        << "Enter config mode Failure!\n";
    QTest::newRow("get --interval 50")
        << QStringList{"--enter-timeout", "300", "--interval", "50", "--resend", "0", "get", "VER"}
        << "Enter config mode Failure!\n";
    // exit sends no handshake, so its failure is the ENTM timeout and not the enter failure.
    QTest::newRow("exit --interval 50")
        << QStringList{"--interval", "50", "--resend", "0", "exit"} << "ENTM TIMEOUT\n";
}

void TstCliSerial::shortWaitsEndOnAMuteModule() {
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    TSimProcess sim;
    // --serial-mute makes the simulator answer nothing at all, neither the handshake nor AT.
    QVERIFY2(StartSim(sim, FPair.B(), {"--serial-mute"}), qPrintable(sim.Errors()));
    const QString file = FHome.File("short-wait.ini");
    // Every row writes this file, but only the batch row passes it on.
    WriteFile(file, "true|AT+VER|false|true|0\r\n");
    args.replaceInStrings(QRegularExpression("^FILE$"), file);
    // The 30 s limit is far shorter than Cli's default. A wait that never ends therefore shows up
    // quickly as "did not finish" with Exit -1.
    const TRun r = Cli(args, 30000);
    QCOMPARE(r.Exit, 1);
    // Nothing reaches standard output, not even a partial result.
    QVERIFY(r.Out.isEmpty());
    QCOMPARE(r.Err, err);
}

void TstCliSerial::enterFailsWhenModuleNeverAnswers() {
    TSimProcess sim;
    QVERIFY2(StartSim(sim, FPair.B(), {"--serial-mute"}), qPrintable(sim.Errors()));
    const TRun r = Cli({"--enter-timeout", "500", "enter"});
    QCOMPARE(r.Exit, 1);
    QVERIFY(r.Out.isEmpty());
    QCOMPARE(r.Err, QString("Enter config mode Failure!\n"));
}

void TstCliSerial::batchEntersConfigModeAndRunsRowsInOrder() {
    TSimProcess sim;
    QVERIFY2(StartSim(sim, FPair.B(), {"--verbose"}), qPrintable(sim.Errors()));
    const QString file = FHome.File("serial-clone.ini");
    // Row 2 has false in its first field and must never be sent. Row 4 has true in its third field
    // and goes out in hex form. The 300 in row 1's last field is checked below as at least 300 ms
    // of run time.
    WriteFile(file, "true|AT+MTU=1280|false|true|300\r\n"
                    "false|AT+MTU=999|false|true|\r\n"
                    "true|AT+MTU|false|true|\r\n"
                    "true|AT+VER|true|true|0\r\n");
    // The line's own pause after each send (200 ms): the replies come while it lasts.
    const QStringList fast{"--interval", "400", "--wait", "1500"};
    // The module starts in transparent mode: the batch enters configuration mode itself.
    QElapsedTimer clock;
    clock.start();
    // Neither --send-wait nor --enter-timeout is given, so the handshake and the pause after each
    // send run at their defaults.
    TRun r = Cli(fast + QStringList{"batch", file});
    QVERIFY(clock.elapsed() >= 300);
    // Exit is 1 because row 4 timed out. The earlier rows still print, and the run still leaves
    // configuration mode.
    QCOMPARE(r.Exit, 1); // the hex row reaches the module as a line it does not answer
    const QString dev = FPair.A();
    // Row numbers follow the file, so the skipped row 2 leaves a gap. Row 3 reads back 1280, which
    // shows row 1 was applied first.
    QCOMPARE(r.Out.split('\n', Qt::SkipEmptyParts),
             (QStringList{dev + " 1 AT+MTU=1280: +OK", dev + " 3 AT+MTU: +OK=1280",
                          dev + " 4 AT+VER: TIMEOUT"}));
    QCOMPARE(sim.CountLines("AT+MTU=999"), 0);
    // The simulator logs the hex row as received, in the same hex text that was sent.
    QVERIFY(sim.CountLines("serial rx: 41542B564552") == 1);
    // ... and returns the module to transparent mode when done.
    QCOMPARE(sim.CountLines("serial mode: configuration"), 1);
    QTRY_COMPARE(SimMode(sim, "transparent"), QString("transparent"));
}

void TstCliSerial::applyWritesOnlyWhatDiffers() {
    TSimProcess sim;
    QVERIFY2(StartSim(sim, FPair.B(), {"--verbose"}), qPrintable(sim.Errors()));
    // The module is named by the MAC it reports; a range of addresses does not name it.
    const QString file = FHome.File("serial-desired.ini");
    // [*] applies to every module and the MAC section overrides its MID. The address-range section
    // must not match a module reached over serial.
    WriteFile(file, "[*]\nLANDHCP=ON\nMID=QAV-M100\n[02:51:41:56:00:01]\nMID=SERIAL\n"
                    "[10.0.0.1-10.0.0.9]\nMID=NOT-THIS\n");
    const QStringList fast{"--interval", "400", "--send-wait", "20"};
    const QString dev = FPair.A();
    TRun r = Cli(fast + QStringList{"apply", file});
    QVERIFY2(r.Exit == 0, qPrintable(r.Out + r.Err));
    // Only the keys whose values differ are written. Each one is reported as old -> new, under the
    // module's MAC without colons.
    QCOMPARE(
        r.Out.split('\n', Qt::SkipEmptyParts),
        QStringList{dev + " 025141560001 changed LANDHCP: OFF -> ON, MID: QAV-M100 -> SERIAL"});
    QCOMPARE(sim.CountLines("AT+LANDHCP=ON"), 1);
    QCOMPARE(sim.CountLines("AT+MID=SERIAL"), 1);
    QCOMPARE(sim.CountLines("AT+MID=NOT-THIS"), 0);
    // The module is back in transparent mode, and a second run writes nothing.
    QTRY_COMPARE(SimMode(sim, "transparent"), QString("transparent"));
    // The second run finds nothing to change. Its JSON says so, and the write counts below stay at
    // 1.
    r = Cli(fast + QStringList{"apply", file, "--json"});
    QVERIFY2(r.Exit == 0, qPrintable(r.Out + r.Err));
    QVERIFY2(r.Out.contains("\"changed\":false,\"check\":false,\"failed\":false"),
             qPrintable(r.Out));
    QCOMPARE(sim.CountLines("AT+LANDHCP=ON"), 1);
    QCOMPARE(sim.CountLines("AT+MID=SERIAL"), 1);
    // The trail names the module by its MAC and the serial device.
    QFile trail(FHome.File("audit.log"));
    QVERIFY(trail.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(trail.readAll())
                .contains(" apply 025141560001 " + dev + " MID \"QAV-M100\" -> \"SERIAL\" ok"));
}

void TstCliSerial::batchOnAModuleAlreadyInConfigMode() {
    // This module takes "+++" as line data while it is configured: the handshake gets no
    // answer, "AT" does, and the batch runs.
    TSimProcess sim;
    // The simulator starts already in configuration mode.
    QVERIFY2(StartSim(sim, FPair.B(), {"--serial-config"}), qPrintable(sim.Errors()));
    const QString file = FHome.File("serial-config.ini");
    WriteFile(file, "true|AT+MTU=1500|false|true|0\r\ntrue|AT+MTU|false|true|0\r\n");
    // The enter timeout is short so the unanswered handshake gives up quickly before the AT probe.
    const TRun r = Cli({"--interval", "400", "--send-wait", "20", "--enter-timeout", "500",
                        "--wait", "1500", "batch", file});
    QVERIFY2(r.Exit == 0, qPrintable(r.Out + r.Err));
    const QString dev = FPair.A();
    QCOMPARE(r.Out.split('\n', Qt::SkipEmptyParts),
             (QStringList{dev + " 1 AT+MTU=1500: +OK", dev + " 2 AT+MTU: +OK=1500"}));
}

void TstCliSerial::batchVerifyCatchesAKeptValue() {
    TSimProcess sim;
    // --ignore-set MTU makes the simulator reply +OK to an MTU write while it keeps 1500.
    QVERIFY2(StartSim(sim, FPair.B(), {"--ignore-set", "MTU"}), qPrintable(sim.Errors()));
    const QString file = FHome.File("serial-verify.ini");
    WriteFile(file, "true|AT+MTU=1280|false|true|0\r\n");
    const QStringList fast{"--interval", "400", "--send-wait", "20", "--wait", "1500"};
    TRun r = Cli(fast + QStringList{"batch", file});
    QVERIFY2(r.Exit == 0, qPrintable(r.Out + r.Err)); // +OK is all a batch sees
    // --verify reads each value back after writing it. The mismatch makes the run fail with exit 1
    // and is reported on standard output for batch.
    r = Cli(fast + QStringList{"--verify", "batch", file});
    QCOMPARE(r.Exit, 1);
    QVERIFY2(r.Out.contains(FPair.A() + " 1 MTU MISMATCH sent=1280 read=1500"), qPrintable(r.Out));
    // set --verify on the serial line too.
    r = Cli(fast + QStringList{"--verify", "set", "MTU=1280"});
    QCOMPARE(r.Exit, 1);
    QVERIFY2(r.Err.contains("MTU MISMATCH sent=1280 read=1500"), qPrintable(r.Err));
    // Each run returned the module to transparent mode, where AT+ENTM gets no answer.
    r = Cli(fast + QStringList{"--resend", "0", "exit"});
    QCOMPARE(r.Exit, 1);
    QCOMPARE(r.Err, QString("ENTM TIMEOUT\n"));
}

void TstCliSerial::batchFailsWhenModuleNeverAnswers() {
    TSimProcess sim;
    QVERIFY2(StartSim(sim, FPair.B(), {"--serial-mute"}), qPrintable(sim.Errors()));
    const QString file = FHome.File("serial-mute.ini");
    WriteFile(file, "true|AT+MTU|false|true|0\r\n");
    // A mute module fails the batch at the entry step. No row runs, and no output line is printed.
    const TRun r = Cli({"--enter-timeout", "500", "--wait", "300", "batch", file});
    QCOMPARE(r.Exit, 1);
    QVERIFY(r.Out.isEmpty());
    QCOMPARE(r.Err, QString("Enter config mode Failure!\n"));
}

void TstCliSerial::freshHomeIsQuietUnlessVerbose_data() {
    QTest::addColumn<bool>("verbose");
    QTest::newRow("quiet") << false;
    QTest::newRow("--verbose") << true;
}

void TstCliSerial::freshHomeIsQuietUnlessVerbose() {
    // The first read in a fresh home copies the shipped command set; standard error stays empty
    // unless the details are asked for.
    QFETCH(bool, verbose);
    TSimProcess sim;
    QVERIFY2(StartSim(sim, FPair.B(), {}), qPrintable(sim.Errors()));
    // A new, empty home separate from FHome, so the first read has to copy the shipped command set
    // into it.
    const TTestHome fresh;
    const QStringList fast{"--interval", "400", "--send-wait", "20", "--enter-timeout", "500"};
    const QStringList more = verbose ? QStringList{"--verbose"} : QStringList();
    // Cli's default timeout is passed explicitly only to reach the AsHome argument.
    TRun r = Cli(fast + more + QStringList{"enter"}, 120000, fresh.Path());
    QCOMPARE(r.Exit, 0);
    r = Cli(fast + more + QStringList{"get", "VER"}, 120000, fresh.Path());
    QCOMPARE(r.Exit, 0);
    QCOMPARE(r.Out, QStringLiteral("VER=V1.0.0\n"));
    // The copy lands in the fresh home as data.db.
    QVERIFY(QFile::exists(fresh.File("data.db")));
    if (verbose)
        QVERIFY2(r.Err.contains(QLatin1String("shipped command set")), qPrintable(r.Err));
    else
        QVERIFY2(r.Err.isEmpty(), qPrintable(r.Err));
    // The module is still in configuration mode after get, so exit gets an answer. The final exit
    // uses no --verbose.
    QCOMPARE(Cli(fast + QStringList{"exit"}, 120000, fresh.Path()).Exit, 0);
}

void TstCliSerial::vanishedPortEndsTheRunAtOnce() {
    // A local pair, so killing it leaves FPair working for the other tests.
    TSocatPair pair; // its own: this one is killed
    QVERIFY2(pair.Start(), qPrintable(pair.Error()));
    TSimProcess sim;
    QVERIFY2(StartSim(sim, pair.B(), {"--verbose"}), qPrintable(sim.Errors()));
    QProcess enter;
    // Runs enter at the default pace to put the module into configuration mode first. Cli cannot
    // be used because it targets FPair.
    enter.start(BinDir() + "/qavcfg-cli", {"--home", FHome.Path(), "--serial", pair.A(), "enter"});
    QVERIFY(enter.waitForFinished(30000));
    QCOMPARE(enter.exitCode(), 0);

    // A dump at the default pace takes about a minute; the line goes away once its first
    // command has reached the module.
    QProcess dump;
    // dump runs asynchronously so the port can be removed while it is still working.
    dump.start(BinDir() + "/qavcfg-cli",
               {"--home", FHome.Path(), "--serial", pair.A(), "--enter-timeout", "500", "dump"});
    QVERIFY(dump.waitForStarted(10000));
    // The first received "AT+" line shows the dump has reached the command phase. The dump must
    // still be running at that point, or the test would prove nothing.
    QVERIFY2(sim.WaitForOutput("serial rx: AT+", 30000), qPrintable(sim.Output()));
    QCOMPARE(dump.state(), QProcess::Running);
    // Stopping the pair removes the device under the running dump.
    pair.Stop();
    QElapsedTimer t;
    t.start();
    QVERIFY2(dump.waitForFinished(30000), "the dump went on after the port was gone");
    // Generous: the point is seconds, not the minutes of resends and timeouts.
    QVERIFY2(t.elapsed() < 10000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(dump.exitCode(), 1);
    const QStringList err = QString::fromLocal8Bit(dump.readAllStandardError()).split('\n');
    // The first error line names the closed port. No TIMEOUT line may follow, which shows the run
    // stopped instead of working through the remaining commands.
    QCOMPARE(err.first(), "qavcfg-cli: serial port closed: " + pair.A());
    QVERIFY(!err.join('\n').contains("TIMEOUT"));
}

QTEST_GUILESS_MAIN(TstCliSerial)
#include "tst_cli_serial.moc"
