// What the programs say when the system refuses them a port below 1024 or an ICMP socket: the
// binds and the probe really fail, in a child run as the user nobody with no capabilities (when
// the test runs as root; otherwise the test itself is unprivileged). Only loopback is named,
// and a refused bind sends nothing.

#include "FreeUdpPort.h"
#include "RunProgram.h"
#include "TestHome.h"
#include "uFwUpSvr.h"
#include "uLogView.h"
#include "uPingHost.h"
#include "uProFun.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr char cChildArg[] = "--refusal-child";

QString Grant(const QString &AsProgram) {
    return QStringLiteral("(the package sets it; after a build: sudo setcap "
                          "cap_net_bind_service,cap_net_raw+ep %1)")
        .arg(AsProgram);
}

QString BindLine(int APort, const QString &AsAddr, const QString &AsProgram) {
    return QStringLiteral("cannot bind UDP port %1 on %2: permission denied; ports below 1024 "
                          "need the capability cap_net_bind_service %3")
        .arg(APort)
        .arg(AsAddr, Grant(AsProgram));
}

void PrintLine(const QString &AsLine) {
    std::printf("%s\n", AsLine.toLocal8Bit().constData());
}

/// The child's part: "server P9 P67 P69" starts the upgrade server on 127.0.0.1 with those ports
/// and prints its log and its refusal; "icmp" prints why the reachability probe cannot work.
int RunChild(const QStringList &AArgs) {
    if (AArgs.value(0) == QLatin1String("icmp")) {
        PrintLine(QStringLiteral("icmp: ") + IcmpEchoProblem());
        return 0;
    }
    if (AArgs.value(0) != QLatin1String("server") || AArgs.size() != 4)
        return 2;
    TMemoryLogView view;
    TFwUpSvr svr;
    svr.CreatLogCtrl(&view);
    svr.SetLocalAddresses({QStringLiteral("127.0.0.1")});
    TrFwUpPorts ports;
    ports.iUpMode = quint16(AArgs.at(1).toUInt());
    ports.iBootpServer = quint16(AArgs.at(2).toUInt());
    ports.iTftp = quint16(AArgs.at(3).toUInt());
    svr.SetPorts(ports);
    PrintLine(svr.StartServer() ? QStringLiteral("started") : QStringLiteral("not started"));
    for (const QString &line : view.Texts())
        PrintLine(QStringLiteral("log: ") + line);
    PrintLine(QStringLiteral("refusal: ") + svr.BindRefusal());
    return 0;
}

/// Where ports stop being privileged here.
int FirstUnprivilegedPort() {
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 1024;
}

} // namespace

class TstPrivilegeRefusal : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void upgradeServerNamesTheRefusedPort_data();
    void upgradeServerNamesTheRefusedPort();
    void probeSaysWhyItCannotRun();
    void cliSaysItOnStandardError_data();
    void cliSaysItOnStandardError();

private:
    /// AProgram with AArgs as the user nobody without capabilities (as it is, when the test is
    /// not root).
    TrCmd RunUnprivileged(const QString &AProgram, const QStringList &AArgs);

    QString FsSkip;
};

void TstPrivilegeRefusal::initTestCase() {
    if (::geteuid() == 0 && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        FsSkip = QStringLiteral("setpriv (util-linux) is missing");
    else if (FirstUnprivilegedPort() <= 500)
        FsSkip = QStringLiteral("ports below 1024 are not privileged here "
                                "(net.ipv4.ip_unprivileged_port_start)");
}

TrCmd TstPrivilegeRefusal::RunUnprivileged(const QString &AProgram, const QStringList &AArgs) {
    if (::geteuid() != 0)
        return Run(AProgram, AArgs);
    return Run(QStringLiteral("setpriv"),
               QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                           AProgram} +
                   AArgs);
}

void TstPrivilegeRefusal::upgradeServerNamesTheRefusedPort_data() {
    QTest::addColumn<int>("port9");
    QTest::addColumn<int>("port67");
    QTest::addColumn<int>("refused");
    QTest::addColumn<QString>("addr");
    // 0: a free unprivileged port, so that the next listener is the one refused.
    QTest::newRow("restart command, port 9") << 9 << 67 << 9 << "127.0.0.1";
    QTest::newRow("BOOTP, port 67") << 0 << 67 << 67 << "0.0.0.0";
    QTest::newRow("TFTP, port 69") << 0 << 0 << 69 << "0.0.0.0";
}

void TstPrivilegeRefusal::upgradeServerNamesTheRefusedPort() {
    if (!FsSkip.isEmpty())
        QSKIP(qPrintable(FsSkip));
    QFETCH(int, port9);
    QFETCH(int, port67);
    QFETCH(int, refused);
    QFETCH(QString, addr);
    const QString p9 = QString::number(port9 ? port9 : FreeUdpPort());
    const QString p67 = QString::number(port67 ? port67 : FreeUdpPort());
    const QString self = QCoreApplication::applicationFilePath();
    const TrCmd r =
        RunUnprivileged(self, {QLatin1String(cChildArg), "server", p9, p67, QStringLiteral("69")});
    QVERIFY2(r.Exit == 0, qPrintable(r.Out + r.Err));
    const QString line = BindLine(refused, addr, self);
    const QStringList out = r.OutLines();
    QCOMPARE(out.value(0), QStringLiteral("not started"));
    // One line in the log, the same the command line prints; nothing of the old two-line text.
    QVERIFY2(out.contains(QStringLiteral("log: ") + line), qPrintable(r.Out));
    QCOMPARE(out.filter(QStringLiteral("setcap")).size(), 2);
    QCOMPARE(out.last(), QStringLiteral("refusal: ") + line);
}

void TstPrivilegeRefusal::probeSaysWhyItCannotRun() {
    if (!FsSkip.isEmpty())
        QSKIP(qPrintable(FsSkip));
    const QString self = QCoreApplication::applicationFilePath();
    const TrCmd r = RunUnprivileged(self, {QLatin1String(cChildArg), "icmp"});
    QVERIFY2(r.Exit == 0, qPrintable(r.Out + r.Err));
    if (r.OutLines().value(0) == QLatin1String("icmp: "))
        QSKIP("ICMP echo sockets are open to every group here (net.ipv4.ping_group_range)");
    QCOMPARE(r.OutLines(),
             QStringList(QStringLiteral("icmp: cannot send ICMP echo: permission denied; the "
                                        "probe needs the capability cap_net_raw ") +
                         Grant(self)));
}

void TstPrivilegeRefusal::cliSaysItOnStandardError_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("addr");
    // The upgrade server binds port 9 on the first local address, or, with none, 67 on all.
    QStringList local;
    GetLocalIPv4List(local);
    QTest::newRow("upgrade") << QStringList{"upgrade",   "127.0.0.2",    "FW",
                                            "--mac",     "025141560001", "--local",
                                            "127.0.0.1", "--timeout",    "2"}
                             << (local.isEmpty() ? 67 : 9)
                             << (local.isEmpty() ? QStringLiteral("0.0.0.0") : local.first());
    QTest::newRow("search from a privileged port")
        << QStringList{"search", "--port", "500", "--target", "127.0.0.2", "--wait", "200"} << 500
        << "127.0.0.1";
}

void TstPrivilegeRefusal::cliSaysItOnStandardError() {
    if (!FsSkip.isEmpty())
        QSKIP(qPrintable(FsSkip));
    QFETCH(QStringList, args);
    QFETCH(int, port);
    QFETCH(QString, addr);
    // Everything the unprivileged program reads or writes is open to it.
    QTemporaryDir open(QStringLiteral("/tmp/qavcap-XXXXXX"));
    QVERIFY(open.isValid());
    QVERIFY(QFile::setPermissions(
        open.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QString fw = open.filePath(QStringLiteral("fw.bin"));
    QFile f(fw);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("QV01image");
    f.close();
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadOther));
    args.replaceInStrings(QRegularExpression(QStringLiteral("^FW$")), fw);
    const QString cli = QFileInfo(BinDir() + QStringLiteral("/qavcfg-cli")).canonicalFilePath();
    const TrCmd r = RunUnprivileged(cli, args + QStringList{"--home", open.path()});
    QCOMPARE(r.Exit, 1);
    QVERIFY2(r.Out.isEmpty(), qPrintable(r.Out));
    QCOMPARE(r.ErrLines(), QStringList(QStringLiteral("qavcfg-cli: ") + BindLine(port, addr, cli)));
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc >= 2 && qstrcmp(argv[1], cChildArg) == 0)
        return RunChild(app.arguments().mid(2));
    TstPrivilegeRefusal test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_privilege_refusal.moc"
