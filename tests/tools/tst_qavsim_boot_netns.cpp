// The simulator's boot loaders in a peer namespace of this test: a module told to restart drops
// only its own address, from its own interface; every other module keeps its address and
// answers meanwhile, whether the restarted one held its interface's first address or not and
// whether the modules share one link or sit on two. No BOOTP server answers, so each restarted
// module gives up and takes its address back. Upgraded by the command-line program, a module
// keeps the image it received and its search reply gives the new firmware's version. Needs root
// (skips otherwise).

#include "RunProgram.h"
#include "SimProcess.h"
#include "TestFiles.h"
#include "TestNetns.h"
#include "bootp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

namespace {

const QByteArray cWord = "qavtest-bootsim";

struct TrSimModuleSeen {
    QString sIp, sMac;
};

/// The modules a simulator announced, in module order.
QList<TrSimModuleSeen> ModulesOf(TSimProcess &ASim) {
    QList<TrSimModuleSeen> modules;
    static const QRegularExpression line(QStringLiteral("^module \\d+ (\\S+):\\d+ ([0-9A-F]{12}) "),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(ASim.Output()); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        modules.append({m.captured(1), m.captured(2)});
    }
    return modules;
}

/// The search reply of the module at AsIp, empty when none comes within a second.
QByteArray SearchReply(const QString &AsIp) {
    QUdpSocket s;
    if (!s.bind(QHostAddress::AnyIPv4, 0))
        return {};
    QSignalSpy spy(&s, &QUdpSocket::readyRead);
    s.writeDatagram(cWord, QHostAddress(AsIp), 48899);
    if (!s.hasPendingDatagrams() && !spy.wait(1000))
        return {};
    return s.receiveDatagram().data();
}

} // namespace

class TstQavSimBootNetns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void restartKeepsTheOthersAddresses_data();
    void restartKeepsTheOthersAddresses();
    void upgradeKeepsImageAndVersion_data();
    void upgradeKeepsImageAndVersion();
    void refusedBootOptions_data();
    void refusedBootOptions();

private:
    /// Only the addresses AAddrs on the peer's end of link ALink.
    void SetThereAddresses(int ALink, const QStringList &AAddrs);
    /// The peer's addresses of interface AsThere ("10.205.0.2/24" ...).
    QString ThereAddresses(const QString &AsThere);
    QString FsNetnsError;
    std::unique_ptr<qavtest::TPeerNetns> FPeer;
    QStringList FThere; ///< the peer's end of each link
};

void TstQavSimBootNetns::initTestCase() {
    QString there;
    FPeer = qavtest::JoinPeerNetns(QStringLiteral("10.205.0.1"), QString(), there, FsNetnsError);
    if (!FPeer)
        return;
    FThere << there;
    QString here;
    QVERIFY2(FPeer->AddLink(QStringLiteral("10.206.0.1"), QString(), here, there, FsNetnsError),
             qPrintable(FsNetnsError));
    FThere << there;
}

void TstQavSimBootNetns::SetThereAddresses(int ALink, const QStringList &AAddrs) {
    QString err;
    QVERIFY2(qavtest::Ip({"-n", FPeer->Name, "addr", "flush", "dev", FThere.at(ALink)}, err),
             qPrintable(err));
    if (!AAddrs.isEmpty())
        QVERIFY2(FPeer->AddThereAddresses(FThere.at(ALink), AAddrs, err), qPrintable(err));
}

QString TstQavSimBootNetns::ThereAddresses(const QString &AsThere) {
    QString out;
    qavtest::RunCmd(QStringLiteral("ip"), {"-n", FPeer->Name, "-4", "addr", "show", "dev", AsThere},
                    &out);
    return out;
}

void TstQavSimBootNetns::restartKeepsTheOthersAddresses_data() {
    QTest::addColumn<int>("links");          // 1: four modules on one link; 2: two on each
    QTest::addColumn<QList<int>>("restart"); // indices of the modules told to restart
    QTest::newRow("one link, the first address restarts") << 1 << QList<int>{0};
    QTest::newRow("one link, a later address restarts") << 1 << QList<int>{2};
    QTest::newRow("one link, all but one restart") << 1 << QList<int>{0, 1, 3};
    QTest::newRow("two links, the first of each restarts") << 2 << QList<int>{0, 2};
    QTest::newRow("two links, the second link's last restarts") << 2 << QList<int>{3};
}

void TstQavSimBootNetns::restartKeepsTheOthersAddresses() {
    QFETCH(int, links);
    QFETCH(QList<int>, restart);
    const int perLink = 4 / links;
    if (!FPeer)
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + FsNetnsError));
    // Fresh addresses for every row: four modules on the first link, or two on each.
    const QStringList nets{QStringLiteral("10.205.0."), QStringLiteral("10.206.0.")};
    for (int l = 0; l < 2; ++l) {
        QStringList addrs;
        for (int i = 0; l < links && i < perLink; ++i)
            addrs << nets.at(l) + QString::number(2 + i);
        SetThereAddresses(l, addrs);
        if (QTest::currentTestFailed())
            return;
    }
    TSimProcess sim;
    QVERIFY2(sim.Start(FPeer->Exec(BinDir() + QStringLiteral("/qavsim"),
                                   {"--iface", FThere.mid(0, links).join(','), "--boot", "--word",
                                    QString::fromLatin1(cWord), "--boot-retries", "10",
                                    "--boot-retry-ms", "300"}),
                       QStringLiteral("ip")),
             qPrintable(sim.Errors()));
    const QList<TrSimModuleSeen> modules = ModulesOf(sim);
    QCOMPARE(modules.size(), 4);
    // Each module's own MAC, and its link's addresses in order: the first is the primary one.
    QSet<QString> macs;
    for (int i = 0; i < 4; ++i) {
        macs.insert(modules.at(i).sMac);
        QCOMPARE(modules.at(i).sIp, nets.at(i / perLink) + QString::number(2 + i % perLink));
    }
    QCOMPARE(macs.size(), 4);

    QUdpSocket cmd;
    QVERIFY(cmd.bind(QHostAddress::AnyIPv4, 0));
    for (int i : restart)
        cmd.writeDatagram(UpModeCommand(QByteArray::fromHex(modules.at(i).sMac.toLatin1())),
                          QHostAddress(modules.at(i).sIp), 9);
    // A module sends its first request once its address is gone.
    for (int i : restart)
        QVERIFY2(sim.WaitForOutput(QStringLiteral("boot bootp request 1 mac ") + modules.at(i).sMac,
                                   5000),
                 qPrintable(sim.Output()));
    for (int i = 0; i < 4; ++i) {
        const TrSimModuleSeen &m = modules.at(i);
        const QString addrs = ThereAddresses(FThere.at(i / perLink));
        const QString own = QStringLiteral("inet %1/24").arg(m.sIp);
        if (restart.contains(i)) {
            QVERIFY2(!addrs.contains(own), qPrintable(m.sIp + ":\n" + addrs));
        } else {
            QVERIFY2(addrs.contains(own), qPrintable(m.sIp + ":\n" + addrs));
            const QByteArray reply = SearchReply(m.sIp);
            QVERIFY2(reply.startsWith((m.sIp + ',' + m.sMac + ',').toLatin1()),
                     qPrintable(m.sIp + ": " + QString::fromLatin1(reply)));
        }
    }
    // Without a BOOTP server every restarted module gives up and is back at its address.
    QTRY_COMPARE_WITH_TIMEOUT(sim.CountLines(QStringLiteral("boot failed: no BOOTP reply")),
                              int(restart.size()), 10000);
    // It prints that line just before taking its address back.
    for (int i : restart)
        QTRY_VERIFY_WITH_TIMEOUT(
            SearchReply(modules.at(i).sIp).startsWith(modules.at(i).sIp.toLatin1() + ','), 5000);
}

void TstQavSimBootNetns::upgradeKeepsImageAndVersion_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("version"); // after the upgrade; empty: the image's own
    QTest::newRow("version from the image") << QStringList{} << QString();
    QTest::newRow("version given, the module takes 300 ms to restart")
        << QStringList{"--boot-version", "V2.0.1", "--boot-restart-ms", "300"} << "V2.0.1";
}

void TstQavSimBootNetns::upgradeKeepsImageAndVersion() {
    QFETCH(QStringList, options);
    QFETCH(QString, version);
    if (!FPeer)
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + FsNetnsError));
    const QString ip = QStringLiteral("10.205.0.2");
    SetThereAddresses(0, {ip});
    SetThereAddresses(1, {});
    QTemporaryDir dir;
    QVERIFY(dir.isValid() && QDir(dir.path()).mkdir(QStringLiteral("kept")));
    const QByteArray fw = FirmwareImage("QV01", 70000);
    const QString fwFile = dir.filePath(QStringLiteral("fw.bin"));
    WriteFile(fwFile, fw);
    const QString kept = dir.filePath(QStringLiteral("kept"));
    TSimProcess sim;
    QVERIFY2(sim.Start(FPeer->Exec(BinDir() + QStringLiteral("/qavsim"),
                                   QStringList{"--iface", FThere.at(0), "--boot", "--word",
                                               QString::fromLatin1(cWord), "--boot-save", kept} +
                                       options),
                       QStringLiteral("ip")),
             qPrintable(sim.Errors()));
    const QList<TrSimModuleSeen> modules = ModulesOf(sim);
    QCOMPARE(modules.size(), 1);
    const QString mac = modules.first().sMac;
    QVERIFY(SearchReply(ip).endsWith(",V1.0.0"));
    if (version.isEmpty())
        version = QStringLiteral("UP-") +
                  QString::fromLatin1(
                      QCryptographicHash::hash(fw.mid(4), QCryptographicHash::Sha256).toHex())
                      .left(8)
                      .toUpper();

    TTestHome home;
    const TrCmd r =
        Run(BinDir() + QStringLiteral("/qavcfg-cli"),
            {"upgrade", ip, fwFile, "--home", home.Path(), "--word", QString::fromLatin1(cWord)},
            60000);
    QVERIFY2(r.Exit == 0, qPrintable(r.Out + r.Err + sim.Output()));
    // The line names the module, and the image is kept (before the line) under its MAC.
    QVERIFY2(sim.WaitForOutput(QStringLiteral("bytes sha256 "), 10000), qPrintable(sim.Output()));
    QVERIFY2(sim.Output().contains(QStringLiteral("boot image 70000 bytes sha256 ")) &&
                 sim.Output().contains(QStringLiteral(" mac ") + mac),
             qPrintable(sim.Output()));
    QCOMPARE(ReadFile(QDir(kept).filePath(mac + QStringLiteral(".bin"))), fw.mid(4));
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromLatin1(SearchReply(ip)),
                              QStringLiteral("%1,%2,QAVSIM-01,%3").arg(ip, mac, version), 5000);
}

void TstQavSimBootNetns::refusedBootOptions_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("message");
    QTest::newRow("no such folder")
        << QStringList{"--boot-save", "/nonexistent/kept"} << "--boot-save: no folder";
    QTest::newRow("version with a comma")
        << QStringList{"--boot-version", "V2,0"} << "--boot-version needs";
    QTest::newRow("version too long")
        << QStringList{"--boot-version", QString(33, QLatin1Char('V'))} << "--boot-version needs";
    QTest::newRow("version beyond ASCII")
        << QStringList{"--boot-version", QStringLiteral("V2\u00e9")} << "--boot-version needs";
    QTest::newRow("negative restart time")
        << QStringList{"--boot-restart-ms", "-1"} << "--boot-restart-ms";
}

void TstQavSimBootNetns::refusedBootOptions() {
    QFETCH(QStringList, options);
    QFETCH(QString, message);
    if (!FPeer)
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + FsNetnsError));
    SetThereAddresses(0, {QStringLiteral("10.205.0.2")});
    const TrCmd r = Run(QStringLiteral("ip"),
                        FPeer->Exec(BinDir() + QStringLiteral("/qavsim"),
                                    QStringList{"--iface", FThere.at(0), "--boot"} + options));
    QVERIFY2(r.Exit != 0 && r.Err.contains(message), qPrintable(r.Err));
    QVERIFY2(!r.Out.contains(QLatin1String("qavsim ready")), qPrintable(r.Out));
}

QTEST_GUILESS_MAIN(TstQavSimBootNetns)
#include "tst_qavsim_boot_netns.moc"
