// A firmware upgrade end to end through qavcfg-cli: the program in this test's own network
// namespace, a simulated module with its boot loader in a second one, joined by a veth pair.
// Restart command, broadcast BOOTP from 0.0.0.0:68 and TFTP really cross the link; the module
// misbehaves as each row asks. Needs root (skips otherwise). The usage errors need nothing.

#include "BootLoaderSim.h"
#include "RunProgram.h"
#include "TestFiles.h"
#include "TestHome.h"
#include "TestNetns.h"
#include "Unprivileged.h"
#include "uInterfaces.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Drives the upgrade command of qavcfg-cli against a boot loader simulator in a peer network
// namespace, then checks the exit code, the step lines on standard output and what the simulator
// printed. initTestCase joins the peer namespace once and keeps it in FPeer, with the peer
// interface in FsThere. When joining fails, FsNetnsError keeps the reason and every networked test
// skips with it, while usageErrors still runs. Firmware writes images into the shared folder FDir.
// Each networked test starts its own TSimProcess before running the program with a fresh
// TTestHome, then waits for the simulator's lines.
TrCmd RunCli(const QStringList &AArgs) {
    return Run(BinDir() + QStringLiteral("/qavcfg-cli"), AArgs, 60000);
}

const QString cModule = QStringLiteral("10.203.0.2");
const QString cMac = QStringLiteral("025141560001"); // the simulator's first module

} // namespace

class TstUpgradeNetns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void usageErrors_data();
    void usageErrors();
    void upgrade_data();
    void upgrade();
    void refusedPrivilegedPortSaysHowToGrantIt();
    void twoModulesOnOneInterface();

private:
    QString Firmware(const QByteArray &AFlag, int ASize);
    // Holds every firmware image for the whole run, so files written by one test stay available
    // until the test object goes away.
    QTemporaryDir FDir;
    // Filled by JoinPeerNetns and shown in each skip message when FPeer is null.
    QString FsNetnsError;
    // Null when network namespaces cannot be used; every networked test checks it before touching
    // the peer.
    std::unique_ptr<qavtest::TPeerNetns> FPeer;
    // Filled by JoinPeerNetns and passed as "dev" to ip, so it names the interface on the peer
    // side of the link.
    QString FsThere;
};

// The file name depends only on the size, so two calls with the same size write the same file;
// usageErrors rewrites fw100.bin and fw0.bin for each row.
QString TstUpgradeNetns::Firmware(const QByteArray &AFlag, int ASize) {
    const QString path = FDir.filePath(QStringLiteral("fw%1.bin").arg(ASize));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(FirmwareImage(AFlag, ASize));
    return path;
}

void TstUpgradeNetns::initTestCase() {
    QVERIFY(FDir.isValid());
    // A failed join does not fail the test case; only the temporary folder must be valid, and the
    // networked tests decide for themselves to skip.
    FPeer = qavtest::JoinPeerNetns(QStringLiteral("10.203.0.1"), cModule, FsThere, FsNetnsError);
}

// The %FW and %FLAG placeholders stand for files that exist only at run time; usageErrors swaps in
// their paths. Each row expects exit code 2 and its message somewhere on standard error.
void TstUpgradeNetns::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("MAC of five bytes")
        << QStringList{cModule, "%FW", "--mac", "02:51:41:56:00"} << "invalid MAC";
    QTest::newRow("--mac with a MAC as MODULE")
        << QStringList{cMac, "%FW", "--mac", cMac} << "--mac needs MODULE to be an IP";
    QTest::newRow("missing file") << QStringList{cModule, "/nonexistent/fw.bin"}
                                  << "no firmware file";
    QTest::newRow("file of only a flag") << QStringList{cModule, "%FLAG"} << "too short";
    QTest::newRow("module neither IP nor MAC")
        << QStringList{"module7", "%FW"} << "neither an IPv4 address nor a MAC";
    QTest::newRow("no FILE") << QStringList{cModule} << "needs MODULE and FILE";
    QTest::newRow("bad --timeout")
        << QStringList{cModule, "%FW", "--timeout", "0"} << "invalid --timeout";
}

void TstUpgradeNetns::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    TTestHome home;
    const QString fw = Firmware("QV01", 100);
    // A size of zero writes a file holding only the flag, which the program must reject as too
    // short.
    const QString flagOnly = Firmware("QV01", 0);
    // Replaces the placeholders inside each argument in place; arguments without them pass through
    // unchanged.
    for (QString &a : args)
        a.replace(QLatin1String("%FW"), fw).replace(QLatin1String("%FLAG"), flagOnly);
    // A fresh home per row keeps rows from seeing one another's settings.
    const TrCmd r = RunCli(QStringList{"upgrade"} + args + QStringList{"--home", home.Path()});
    // Usage errors exit with 2, unlike the failed upgrades in upgrade_data, which exit with 1.
    QCOMPARE(r.Exit, 2);
    QVERIFY2(r.Err.contains(message), qPrintable(r.Err));
    QCOMPARE(r.Out, QString());
}

// Rows with exit 0 expect the full list of successful steps. Failing rows list the lines the
// program prints before giving up. simSays is one line the simulator must print.
void TstUpgradeNetns::upgrade_data() {
    QTest::addColumn<QStringList>("sim"); // boot loader options of the simulator
    QTest::addColumn<QStringList>("cli"); // after "upgrade MODULE FILE"
    QTest::addColumn<QString>("module");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("simSays");
    // Step 3 shows up twice, first as the waiting line and then as its success line.
    const QStringList ok{"1. Enter upgrade state (success)", "2. Verify upgrade info (success)",
                         "3. Transfer the file (Please wait patiently...)",
                         "3. Transfer the file (success)"};
    QTest::newRow("found by address, blksize and tsize")
        << QStringList{"--boot-blksize", "1468", "--boot-tsize"} << QStringList{} << cModule << 0
        << ok << "boot tftp blksize 1468 windowsize 1 tsize 200000";
    QTest::newRow("found by MAC, windowsize 8, module pauses mid-transfer")
        << QStringList{"--boot-windowsize", "8", "--boot-stall", "40:1500", "--boot-timeout", "2"}
        << QStringList{} << "02-51-41-56-00-01" << 0 << ok << "boot tftp blksize 512 windowsize 8";
    // The module's reply names another address, yet the program still finds it at cModule, the
    // address the reply comes from.
    QTest::newRow("reply claims another address: found by the one it answers from")
        << QStringList{"--claim-ip", "10.99.0.9"} << QStringList{} << cModule << 0 << ok
        << "boot image ok 200000 bytes";
    // --mac with an IP as MODULE skips the search, and --no-mac-check lets the boot loader's
    // request carry a different MAC. The MAC given with spaces is accepted.
    QTest::newRow("--mac without search, MAC not verified")
        << QStringList{"--boot-mac", "02A0C8000099"}
        << QStringList{"--mac", "02 51 41 56 00 01", "--no-mac-check"} << cModule << 0 << ok
        << "boot image ok 200000 bytes";
    // The request carries a different MAC, so verification fails and the program keeps waiting
    // until --timeout 2 runs out. With --boot-retry-ms 300 the simulator sends its request again,
    // which is why a second request is expected.
    QTest::newRow("another MAC in the request: the wait runs out")
        << QStringList{"--boot-mac", "02A0C8000099", "--boot-retry-ms", "300"}
        << QStringList{"--timeout", "2"} << cModule << 1
        << QStringList{"2. Verify upgrade info (MAC does not match)",
                       "1. Enter upgrade state (Timeout2s,failure)"}
        << "boot bootp request 2 mac 02A0C8000099";
    QTest::newRow("another firmware flag")
        << QStringList{"--boot-flag", "QV02"} << QStringList{} << cModule << 1
        << QStringList{"2. Verify upgrade info (Firmware does not match)"}
        << "boot bootp request 1 mac 025141560001 flag QV02";
    // The simulator never answers the restart, so only step 1 is printed, with the one-second
    // timeout.
    QTest::newRow("module never restarts")
        << QStringList{"--boot-silent"} << QStringList{"--timeout", "1"} << cModule << 1
        << QStringList{"1. Enter upgrade state (Timeout1s,failure)"}
        << "boot restart 025141560001 (silent)";
}

void TstUpgradeNetns::upgrade() {
    QFETCH(QStringList, sim);
    QFETCH(QStringList, cli);
    QFETCH(QString, module);
    QFETCH(int, exit);
    QFETCH(QStringList, steps);
    QFETCH(QString, simSays);
    if (!FPeer)
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + FsNetnsError));
    // 200000 bytes matches both the "tsize 200000" and the "boot image ok 200000 bytes" lines the
    // simulator prints.
    const QString fw = Firmware("QV01", 200000);
    TSimProcess simProc;
    QString err;
    // The simulator must be running before the program is started, so that the restart and the
    // BOOTP request have somewhere to go.
    QVERIFY2(StartBootLoader(simProc, *FPeer, FsThere, cModule, fw, sim, err), qPrintable(err));
    TTestHome home;
    const TrCmd r = RunCli(QStringList{"upgrade", module, fw, "--home", home.Path()} + cli);
    // QVERIFY2 rather than QCOMPARE so that a wrong exit code prints everything the program wrote.
    QVERIFY2(r.Exit == exit, qPrintable(r.Out + r.Err));
    // Empty lines are dropped, so the comparison is with the step lines only and in their order.
    QCOMPARE(r.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), steps);
    // No progress line: standard error is not a terminal here.
    QVERIFY2(!r.Err.contains(QLatin1String("bytes (")), qPrintable(r.Err));
    // The simulator may print after the program has exited, so its output is waited for, for up to
    // 10000, instead of being read once.
    QVERIFY2(simProc.WaitForOutput(simSays, 10000), qPrintable(simProc.Output()));
    if (exit == 0)
        QVERIFY2(simProc.WaitForOutput(QStringLiteral("boot image ok 200000 bytes"), 10000),
                 qPrintable(simProc.Output()));
    // No row may make the simulator report a MISMATCH, not even the failing ones.
    QVERIFY(!simProc.Output().contains(QLatin1String("MISMATCH")));
}

// Runs the program through setpriv without its capabilities and expects exit 1 with one exact line
// on standard error.
void TstUpgradeNetns::refusedPrivilegedPortSaysHowToGrantIt() {
    if (!FPeer)
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + FsNetnsError));
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("setpriv (util-linux) is missing");
    // Everything the unprivileged program needs must be readable by it.
    const qavtest::TOpenFolder open;
    QVERIFY(open.IsValid());
    const QString fw = open.File(QStringLiteral("fw.bin"), "QV01image");
    QVERIFY(!fw.isEmpty());
    // The canonical path is used because the expected message names the program that is to be
    // granted the capability.
    const QString cli = QFileInfo(BinDir() + QStringLiteral("/qavcfg-cli")).canonicalFilePath();
    const TrCmd r = qavtest::RunUnprivileged(
        cli, {"upgrade", cModule, fw, "--mac", cMac, "--home", open.Path()});
    QCOMPARE(r.Exit, 1);
    // One line: the first listener refused (port 9 on the first local address), the capability
    // and the command that grants it to this very program.
    QStringList local;
    // The expected message names the first local IPv4 address of this namespace, so at least one
    // must exist.
    GetLocalIPv4List(local);
    QVERIFY(!local.isEmpty());
    QCOMPARE(r.Err, QStringLiteral("qavcfg-cli: ") +
                        qavtest::BindRefusalText(9, local.first(), cli) + QLatin1Char('\n'));
}

// Puts a second address on the peer interface, so the simulator serves two modules on one
// interface.
void TstUpgradeNetns::twoModulesOnOneInterface() {
    if (!FPeer)
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + FsNetnsError));
    // A second module on the same interface: its address is the interface's second one.
    const QString second = QStringLiteral("10.203.0.3");
    QString err;
    QVERIFY2(
        qavtest::Ip({"-n", FPeer->Name, "addr", "replace", second + "/24", "dev", FsThere}, err),
        qPrintable(err));
    // Removes the second address when the test ends, even when a check returns early; an error
    // from that removal is ignored.
    const auto dropSecond = qScopeGuard([&] {
        QString ignored;
        qavtest::Ip({"-n", FPeer->Name, "addr", "del", second + "/24", "dev", FsThere}, ignored);
    });
    const QString fw = Firmware("QV01", 200000);
    TSimProcess simProc;
    QVERIFY2(StartBootLoader(simProc, *FPeer, FsThere, cModule, fw, {}, err), qPrintable(err));
    // One "module " line per address on the interface: the original one and the second.
    QCOMPARE(simProc.CountLines(QStringLiteral("module ")), 2);
    // Each module's upgrade leaves the other's address in place, whichever goes first, and
    // each boot loader's request comes from 0.0.0.0 although the other address stays.
    for (const QString &module : {second, cModule, second}) {
        TTestHome home;
        const TrCmd r = RunCli(QStringList{"upgrade", module, fw, "--home", home.Path()});
        QVERIFY2(r.Exit == 0, qPrintable(module + ": " + r.Out + r.Err + simProc.Output()));
        QString addrs;
        // After each upgrade both addresses must still be on the peer interface.
        QCOMPARE(qavtest::RunCmd(QStringLiteral("ip"),
                                 {"-n", FPeer->Name, "-4", "addr", "show", "dev", FsThere}, &addrs),
                 0);
        QVERIFY2(addrs.contains(cModule + "/24") && addrs.contains(second + "/24"),
                 qPrintable(addrs));
    }
    // Three upgrades mean three complete transfers; QTRY polls for up to 10000 because the
    // simulator may lag behind the program.
    QTRY_COMPARE_WITH_TIMEOUT(simProc.CountLines(QStringLiteral("boot image ok 200000 bytes")), 3,
                              10000);
}

QTEST_GUILESS_MAIN(TstUpgradeNetns)
#include "tst_upgrade_netns.moc"
