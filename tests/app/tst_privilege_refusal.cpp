// What the upgrade server and the command-line program say when the system refuses them a port
// below 1024: the binds really fail, in a child run as the user nobody with no capabilities
// (when the test runs as root; otherwise the test itself is unprivileged). Only loopback is
// named, and a refused bind sends nothing.

#include "FreeUdpPort.h"
#include "TestHome.h"
#include "Unprivileged.h"
#include "uFwUpSvr.h"
#include "uInterfaces.h"
#include "uLogView.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <cstdio>

using namespace qavtest;

namespace {

constexpr char cChildArg[] = "--refusal-child";

void PrintLine(const QString &AsLine) {
    std::printf("%s\n", AsLine.toLocal8Bit().constData());
}

/// The child's part: "server P9 P67 P69" starts the upgrade server on 127.0.0.1 with those ports
/// and prints its log and its refusal.
int RunChild(const QStringList &AArgs) {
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

} // namespace

class TstPrivilegeRefusal : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void upgradeServerNamesTheRefusedPort_data();
    void upgradeServerNamesTheRefusedPort();
    void cliSaysItOnStandardError_data();
    void cliSaysItOnStandardError();

private:
    QString FsSkip;
};

void TstPrivilegeRefusal::initTestCase() {
    FsSkip = UnprivilegedSkipReason();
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
    const QString line = BindRefusalText(refused, addr, self);
    const QStringList out = r.OutLines();
    QCOMPARE(out.value(0), QStringLiteral("not started"));
    // One line in the log, the same the command line prints; nothing of the old two-line text.
    QVERIFY2(out.contains(QStringLiteral("log: ") + line), qPrintable(r.Out));
    QCOMPARE(out.filter(QStringLiteral("setcap")).size(), 2);
    QCOMPARE(out.last(), QStringLiteral("refusal: ") + line);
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
    const TOpenFolder open;
    QVERIFY(open.IsValid());
    const QString fw = open.File(QStringLiteral("fw.bin"), "QV01image");
    QVERIFY(!fw.isEmpty());
    args.replaceInStrings(QRegularExpression(QStringLiteral("^FW$")), fw);
    const QString cli = QFileInfo(BinDir() + QStringLiteral("/qavcfg-cli")).canonicalFilePath();
    const TrCmd r = RunUnprivileged(cli, args + QStringList{"--home", open.Path()});
    QCOMPARE(r.Exit, 1);
    QVERIFY2(r.Out.isEmpty(), qPrintable(r.Out));
    QCOMPARE(r.ErrLines(),
             QStringList(QStringLiteral("qavcfg-cli: ") + BindRefusalText(port, addr, cli)));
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
