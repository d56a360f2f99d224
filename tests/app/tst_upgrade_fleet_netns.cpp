// Many modules upgraded by one qavcfg-cli call: the program in this test's own network
// namespace, simulated modules with their boot loaders on one interface of a second one (one
// module per address), joined by a veth pair. Some modules misbehave by index; the simulator's
// lines count what each module got (restart commands, images). Needs root (skips otherwise).
// The usage errors need nothing.

#include "RunProgram.h"
#include "SimProcess.h"
#include "TestFiles.h"
#include "TestHome.h"
#include "TestNetns.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

TrCmd RunCli(const QStringList &AArgs) {
    return Run(BinDir() + QStringLiteral("/qavcfg-cli"), AArgs, 90000);
}

constexpr int cModules = 5;

QString ModuleIp(int AiIndex) {
    return QStringLiteral("10.204.0.%1").arg(2 + AiIndex);
}

/// Where the search goes: every module's address.
const QString cTarget = QStringLiteral("10.204.0.2-6");

/// A home whose command queue gives up quickly, so a module that never answers its commands
/// does not hold the test for minutes.
void QuickQueue(const TTestHome &AHome) {
    QFile cfg(AHome.File(QStringLiteral("Cfg.ini")));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write("[AT]\nATUdpSendIntervalMs=100\nATMaxReSendNum=0\n");
}

} // namespace

class TstUpgradeFleetNetns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void usageErrors_data();
    void usageErrors();
    void mixedFleet();
    void jsonDocument();
    void guardedRollout_data();
    void guardedRollout();
    void signalStopsEveryTransfer_data();
    void signalStopsEveryTransfer();
    void signalDuringSettingsSave();

private:
    /// Gives the peer interface the module addresses again, in order (a boot loader that was
    /// stopped mid-way may have dropped its own), and starts the simulator on them with its
    /// boot loaders and AOptions. Fills FMacs.
    bool StartModules(TSimProcess &ASim, int AiCount, const QStringList &AOptions);
    QString Firmware(const QByteArray &AFlag, int ASize);
    QTemporaryDir FDir;
    QString FsNetnsError;
    std::unique_ptr<qavtest::TPeerNetns> FPeer;
    QString FsThere;
    QStringList FMacs;
};

QString TstUpgradeFleetNetns::Firmware(const QByteArray &AFlag, int ASize) {
    const QString path = FDir.filePath(QStringLiteral("fw%1.bin").arg(ASize));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(FirmwareImage(AFlag, ASize));
    return path;
}

void TstUpgradeFleetNetns::initTestCase() {
    QVERIFY(FDir.isValid());
    FPeer = qavtest::JoinPeerNetns(QStringLiteral("10.204.0.1"), QString(), FsThere, FsNetnsError);
}

bool TstUpgradeFleetNetns::StartModules(TSimProcess &ASim, int AiCount,
                                        const QStringList &AOptions) {
    QString err;
    QStringList addrs;
    for (int i = 0; i < AiCount; ++i)
        addrs << ModuleIp(i);
    if (!qavtest::Ip({"-n", FPeer->Name, "addr", "flush", "dev", FsThere}, err) ||
        !FPeer->AddThereAddresses(FsThere, addrs, err)) {
        qWarning("%s", qPrintable(err));
        return false;
    }
    const QString fw = Firmware("QV01", 200000);
    if (!ASim.Start(FPeer->Exec(BinDir() + QStringLiteral("/qavsim"),
                                QStringList{"--iface", FsThere, "--boot", "--boot-expect", fw,
                                            "--mac-base", "025141560000", "--boot-retries", "2",
                                            "--boot-retry-ms", "300"} +
                                    AOptions),
                    QStringLiteral("ip"))) {
        qWarning("%s", qPrintable(ASim.Errors()));
        return false;
    }
    // "module N IP:PORT MAC NAME VERSION": the module of each address.
    FMacs.clear();
    const QRegularExpression line(QStringLiteral("^module (\\d+) ([0-9.]+):\\d+ (\\w+) "),
                                  QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(ASim.Output()); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (m.captured(2) != ModuleIp(m.captured(1).toInt()))
            return false;
        FMacs << m.captured(3);
    }
    return FMacs.size() == AiCount;
}

void TstUpgradeFleetNetns::usageErrors_data() {
    QTest::addColumn<QStringList>("args"); // after "upgrade"
    QTest::addColumn<QString>("message");
    const QString a = QStringLiteral("10.204.0.2"), b = QStringLiteral("10.204.0.3");
    QTest::newRow("--all without FILE") << QStringList{"--all"} << "needs MODULE... and FILE";
    QTest::newRow("--all with a MODULE")
        << QStringList{"--all", a, "%FW"} << "--all takes no MODULE";
    QTest::newRow("--mac with several modules")
        << QStringList{a, b, "%FW", "--mac", "025141560001"} << "--mac takes one MODULE";
    QTest::newRow("module named twice")
        << QStringList{a, "10.204.000.2", "%FW"} << "10.204.000.2 is named twice";
    QTest::newRow("MAC named twice")
        << QStringList{"02:51:41:56:00:01", "025141560001", "%FW"} << "025141560001 is named twice";
    QTest::newRow("not a module") << QStringList{a, "module7", "%FW"}
                                  << "module7 is neither an IPv4 address nor a MAC";
    QTest::newRow("--parallel 0") << QStringList{a, b, "%FW", "--parallel", "0"}
                                  << "invalid --parallel";
    QTest::newRow("--canary -1") << QStringList{a, b, "%FW", "--canary", "-1"}
                                 << "invalid --canary";
    QTest::newRow("--max-failures x")
        << QStringList{a, b, "%FW", "--max-failures", "x"} << "invalid --max-failures";
    QTest::newRow("--save-dir not writable") << QStringList{a, b, "%FW", "--save-dir", "/proc/qav"}
                                             << "cannot write settings into --save-dir /proc/qav";
    // The file's check comes before any search: these need no module.
    QTest::newRow("missing file") << QStringList{a, b, "/nonexistent/fw.bin"}
                                  << "no firmware file /nonexistent/fw.bin";
    QTest::newRow("file of only a flag")
        << QStringList{"--all", "%FLAG"} << " holds no image after its 4-byte flag";
    QTest::newRow("image too large for one module as for many")
        << QStringList{a, "%HUGE"} << " is too large: an image of 33553921 bytes";
    QTest::newRow("image too large")
        << QStringList{a, b, "%HUGE", "--json"} << " is too large: an image of 33553921 bytes";
}

void TstUpgradeFleetNetns::usageErrors() {
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    TTestHome home;
    const QString fw = Firmware("QV01", 100);
    const QString flagOnly = Firmware("QV01", 0);
    const QString huge = FDir.filePath(QStringLiteral("huge.bin"));
    {
        // One byte more than the largest image, as a sparse file.
        QFile f(huge);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(4 + 65535LL * 512 + 1));
    }
    for (QString &s : args)
        s.replace(QLatin1String("%FW"), fw)
            .replace(QLatin1String("%FLAG"), flagOnly)
            .replace(QLatin1String("%HUGE"), huge);
    const TrCmd r = RunCli(QStringList{"upgrade"} + args + QStringList{"--home", home.Path()});
    QCOMPARE(r.Exit, 2);
    QVERIFY2(r.Err.contains(message), qPrintable(r.Err));
    QCOMPARE(r.Out, QString());
}

void TstUpgradeFleetNetns::mixedFleet() {
    if (!FPeer)
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + FsNetnsError));
    // 0 and 3 fine; 1 never restarts (no BOOTP request); 2 asks for another firmware type;
    // 4 never answers its commands, so its settings cannot be saved.
    TSimProcess sim;
    QVERIFY(StartModules(sim, cModules,
                         {"--boot-silent-at", "1", "--boot-flag-at", "2:QV02", "--mute", "4",
                          "--boot-version", "V2.0.0"}));
    TTestHome home;
    QuickQueue(home);
    const QString saves = home.File(QStringLiteral("saved"));
    const QString fw = Firmware("QV01", 200000);
    const TrCmd r = RunCli({"upgrade", "--all", fw, "--target", cTarget, "--timeout", "3",
                            "--save-dir", saves, "--home", home.Path()});
    QVERIFY2(r.Exit == 1, qPrintable(r.Out + r.Err));
    QVERIFY2(r.Err.startsWith(
                 QStringLiteral("firmware %1: type flag QV01, image of 200000 bytes\n").arg(fw)),
             qPrintable(r.Err));
    // One line per module as it ends: ADDRESS MAC success|failure REASON SECONDS.
    const QStringList lines = r.OutLines();
    QCOMPARE(lines.size(), cModules);
    const QStringList expected{
        "success V1.0.0->V2.0.0",
        "failure 1. Enter upgrade state(Timeout3s,failure)",
        "failure 2. Verify upgrade info(Firmware does not match)",
        "success V1.0.0->V2.0.0",
        "failure settings not saved: ",
    };
    for (int i = 0; i < cModules; ++i) {
        const QString head = ModuleIp(i) + QLatin1Char(' ') + FMacs.at(i) + QLatin1Char(' ');
        const auto line = std::find_if(lines.begin(), lines.end(),
                                       [&](const QString &l) { return l.startsWith(head); });
        QVERIFY2(line != lines.end(), qPrintable(head + "\n" + r.Out));
        QVERIFY2(line->mid(head.size()).startsWith(expected.at(i)), qPrintable(*line));
        QVERIFY2(QRegularExpression(QStringLiteral(" \\d+\\.\\d$")).match(*line).hasMatch(),
                 qPrintable(*line));
    }
    // The two good modules got the whole image; the one whose settings were not saved was
    // never restarted; each other module's settings were saved before its restart command.
    QTRY_COMPARE_WITH_TIMEOUT(sim.CountLines(QStringLiteral("boot image ok 200000 bytes")), 2,
                              10000);
    QVERIFY(!sim.Output().contains(QLatin1String("MISMATCH")));
    // (The silent module may get its command again before its wait runs out.)
    for (int i = 0; i < cModules; ++i)
        QVERIFY2(sim.Output().contains(QStringLiteral("boot restart ") + FMacs.at(i)) == (i < 4),
                 qPrintable(sim.Output()));
    QCOMPARE(sim.CountLines(QStringLiteral("boot restart ") + FMacs.at(0)), 1);
    QCOMPARE(sim.CountLines(QStringLiteral("boot restart ") + FMacs.at(3)), 1);
    const QStringList files = QDir(saves).entryList(QDir::Files, QDir::Name);
    QCOMPARE(files.size(), 4);
    for (int i = 0; i < 4; ++i)
        QVERIFY2(files.at(i).startsWith(FMacs.at(i) + QLatin1Char('_') + ModuleIp(i) + '_'),
                 qPrintable(files.join(' ')));
    // A saved file restores its module through batch.
    const TrCmd restore = RunCli({"batch", QDir(saves).filePath(files.first()), ModuleIp(0),
                                  "--target", ModuleIp(0), "--home", home.Path()});
    QVERIFY2(restore.Exit == 0, qPrintable(restore.Out + restore.Err));
    QVERIFY2(restore.OutLines().size() >= 40, qPrintable(restore.Out));
}

void TstUpgradeFleetNetns::jsonDocument() {
    if (!FPeer)
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + FsNetnsError));
    TSimProcess sim;
    QVERIFY(StartModules(sim, 2, {"--boot-flag-at", "1:QV02"}));
    TTestHome home;
    const QString saves = home.File(QStringLiteral("saved"));
    const QString fw = Firmware("QV01", 200000);
    // Modules named by address and by MAC, in that order.
    const TrCmd r = RunCli({"upgrade", ModuleIp(0), FMacs.at(1), fw, "--target", cTarget, "--json",
                            "--save-dir", saves, "--home", home.Path()});
    QVERIFY2(r.Exit == 1, qPrintable(r.Out + r.Err));
    QCOMPARE(r.OutLines().size(), 1);
    QJsonParseError perr;
    const QJsonObject doc = QJsonDocument::fromJson(r.Out.toUtf8(), &perr).object();
    QVERIFY2(perr.error == QJsonParseError::NoError, qPrintable(r.Out));
    QCOMPARE(doc.keys(),
             (QStringList{"failed", "file", "flag", "image_bytes", "modules", "succeeded"}));
    QCOMPARE(doc.value("flag").toString(), QStringLiteral("QV01"));
    QCOMPARE(doc.value("image_bytes").toInteger(), 200000);
    QCOMPARE(doc.value("file").toString(), fw);
    QCOMPARE(doc.value("succeeded").toInt(), 1);
    QCOMPARE(doc.value("failed").toInt(), 1);
    const QJsonArray modules = doc.value("modules").toArray();
    QCOMPARE(modules.size(), 2);
    const QStringList keys{"address", "bytes",         "mac",           "reason",        "result",
                           "seconds", "settings_file", "version_after", "version_before"};
    const QJsonObject ok = modules.at(0).toObject(), bad = modules.at(1).toObject();
    QCOMPARE(ok.keys(), keys);
    QCOMPARE(bad.keys(), keys);
    QCOMPARE(ok.value("address").toString(), ModuleIp(0));
    QCOMPARE(ok.value("mac").toString(), FMacs.at(0));
    QCOMPARE(ok.value("result").toString(), QStringLiteral("success"));
    // The simulated module reports "UP-" and the start of its new image's SHA-256 after it.
    QFile image(fw);
    QVERIFY(image.open(QIODevice::ReadOnly));
    const QString after = QStringLiteral("UP-") +
                          QString::fromLatin1(QCryptographicHash::hash(image.readAll().mid(4),
                                                                       QCryptographicHash::Sha256)
                                                  .toHex()
                                                  .left(8)
                                                  .toUpper());
    QCOMPARE(ok.value("reason").toString(), QStringLiteral("V1.0.0->") + after);
    QCOMPARE(ok.value("bytes").toInteger(), 200000);
    QCOMPARE(ok.value("version_before").toString(), QStringLiteral("V1.0.0"));
    QCOMPARE(ok.value("version_after").toString(), after);
    QVERIFY(ok.value("seconds").toDouble() > 0);
    QVERIFY(QFileInfo(ok.value("settings_file").toString()).isFile());
    QCOMPARE(QFileInfo(ok.value("settings_file").toString()).absolutePath(),
             QFileInfo(saves).absoluteFilePath());
    QCOMPARE(bad.value("address").toString(), ModuleIp(1));
    QCOMPARE(bad.value("result").toString(), QStringLiteral("failure"));
    QCOMPARE(bad.value("reason").toString(),
             QStringLiteral("2. Verify upgrade info(Firmware does not match)"));
    QCOMPARE(bad.value("bytes").toInteger(), 0);
    QCOMPARE(bad.value("version_after").toString(), QString());
}

void TstUpgradeFleetNetns::guardedRollout_data() {
    QTest::addColumn<QStringList>("sim");
    QTest::addColumn<QStringList>("cli");
    QTest::addColumn<int>("restarts"); // restart commands the modules got
    QTest::addColumn<int>("images");
    QTest::addColumn<QString>("skipReason"); // of the modules never started
    QTest::newRow("canary 2, the second fails: no other module restarted")
        << QStringList{"--boot-flag-at", "1:QV02"} << QStringList{"--canary", "2"} << 2 << 1
        << "not started: canary failed";
    QTest::newRow("canary 2, both succeed: the others follow")
        << QStringList{"--boot-flag-at", "3:QV02"} << QStringList{"--canary", "2"} << 5 << 4 << "";
    QTest::newRow("failure limit 1, one at a time")
        << QStringList{"--boot-flag-at", "1:QV02"}
        << QStringList{"--max-failures", "1", "--parallel", "1"} << 2 << 1
        << "not started: failure limit (1) reached";
}

void TstUpgradeFleetNetns::guardedRollout() {
    QFETCH(QStringList, sim);
    QFETCH(QStringList, cli);
    QFETCH(int, restarts);
    QFETCH(int, images);
    QFETCH(QString, skipReason);
    if (!FPeer)
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + FsNetnsError));
    TSimProcess simProc;
    QVERIFY(StartModules(simProc, cModules, sim));
    TTestHome home;
    QStringList modules;
    for (int i = 0; i < cModules; ++i)
        modules << ModuleIp(i);
    const TrCmd r = RunCli(
        QStringList{"upgrade"} + modules +
        QStringList{Firmware("QV01", 200000), "--target", cTarget, "--home", home.Path()} + cli);
    QVERIFY2(r.Exit == 1, qPrintable(r.Out + r.Err));
    QCOMPARE(r.OutLines().size(), cModules);
    QTRY_COMPARE_WITH_TIMEOUT(simProc.CountLines(QStringLiteral("boot image ok")), images, 10000);
    QCOMPARE(simProc.CountLines(QStringLiteral("boot restart ")), restarts);
    int skipped = 0;
    for (const QString &line : r.OutLines())
        skipped += line.endsWith(QStringLiteral(" failure ") + skipReason + QStringLiteral(" 0.0"))
                       ? 1
                       : 0;
    QCOMPARE(skipped, skipReason.isEmpty() ? 0 : cModules - restarts);
    // Later, still no other module is restarted.
    QTest::qWait(300);
    QCOMPARE(simProc.CountLines(QStringLiteral("boot restart ")), restarts);
}

void TstUpgradeFleetNetns::signalStopsEveryTransfer_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<int>("exit");
    QTest::addColumn<QString>("waitMs");
    QTest::newRow("SIGINT") << SIGINT << 130 << QString();
    QTest::newRow("SIGTERM") << SIGTERM << 143 << QString();
    // The upgrades start while the search still listens: a signal ends that wait too.
    QTest::newRow("SIGINT during a long search") << SIGINT << 130 << QStringLiteral("600000");
}

void TstUpgradeFleetNetns::signalStopsEveryTransfer() {
    QFETCH(int, signal);
    QFETCH(int, exit);
    QFETCH(QString, waitMs);
    if (!FPeer)
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + FsNetnsError));
    // Every module pauses mid-transfer for a long while; three run at once, the others wait.
    TSimProcess sim;
    QVERIFY(StartModules(sim, cModules, {"--boot-stall", "60:20000", "--boot-timeout", "30"}));
    TTestHome home;
    QProcess cli;
    QStringList args{"upgrade",  "--all",  Firmware("QV01", 200000),
                     "--target", cTarget,  "--parallel",
                     "3",        "--home", home.Path()};
    if (!waitMs.isEmpty())
        args << "--wait" << waitMs;
    cli.start(BinDir() + QStringLiteral("/qavcfg-cli"), args);
    QVERIFY(cli.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(sim.CountLines(QStringLiteral("boot bootp reply")), 3, 20000);
    // Let the transfers get going, then stop them.
    QTest::qWait(500);
    QCOMPARE(sim.CountLines(QStringLiteral("boot failed")), 0);
    ::kill(pid_t(cli.processId()), signal);
    QElapsedTimer since;
    since.start();
    // Each running transfer ends at the module (the server says it was cancelled) within 2 s.
    QTRY_COMPARE_WITH_TIMEOUT(sim.CountLines(QStringLiteral("boot failed")), 3, 2000);
    // It may have ended while the events above were handled.
    QVERIFY(cli.state() == QProcess::NotRunning || cli.waitForFinished(10000));
    const QString out = QString::fromLocal8Bit(cli.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
    QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
    QVERIFY2(cli.exitCode() == exit, qPrintable(out + err));
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), cModules);
    for (const QString &l : lines)
        QVERIFY2(l.contains(QLatin1String(" failure cancelled ")), qPrintable(l));
    QVERIFY2(err.contains(QLatin1String("cancelled by a signal")), qPrintable(err));
    // No module got the image afterwards, and the waiting ones were never restarted.
    QTest::qWait(500);
    QCOMPARE(sim.CountLines(QStringLiteral("boot image")), 0);
    QCOMPARE(sim.CountLines(QStringLiteral("boot restart ")), 3);
}

void TstUpgradeFleetNetns::signalDuringSettingsSave() {
    if (!FPeer)
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + FsNetnsError));
    // The modules never answer their commands: with the usual queue (1 s, 3 resends) a save
    // would wait minutes for them.
    TSimProcess sim;
    QVERIFY(StartModules(sim, 2, {"--mute-at"}));
    TTestHome home;
    QProcess cli;
    cli.start(BinDir() + QStringLiteral("/qavcfg-cli"),
              {"upgrade", "--all", Firmware("QV01", 2000), "--target", cTarget, "--wait", "300",
               "--save-dir", home.File(QStringLiteral("saved")), "--verbose", "--home",
               home.Path()});
    QVERIFY(cli.waitForStarted());
    // The traffic log on standard error shows the first command of the save going out.
    QString err;
    QTRY_VERIFY_WITH_TIMEOUT(
        (err += QString::fromLocal8Bit(cli.readAllStandardError())).contains(QLatin1String("AT+")),
        20000);
    ::kill(pid_t(cli.processId()), SIGINT);
    QVERIFY(cli.state() == QProcess::NotRunning || cli.waitForFinished(3000));
    QCOMPARE(cli.exitCode(), 130);
    const QStringList lines =
        QString::fromLocal8Bit(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    for (const QString &l : lines)
        QVERIFY2(l.contains(QLatin1String(" failure cancelled ")), qPrintable(l));
    QCOMPARE(sim.CountLines(QStringLiteral("boot restart ")), 0);
    QVERIFY(QDir(home.File(QStringLiteral("saved"))).isEmpty());
}

QTEST_GUILESS_MAIN(TstUpgradeFleetNetns)
#include "tst_upgrade_fleet_netns.moc"
