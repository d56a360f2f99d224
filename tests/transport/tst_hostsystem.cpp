// System routines: version, local addresses, console runner, the message-pumping wait, ICMP echo
// on loopback and the owner of a local UDP port.

#include "uConsoleRun.h"
#include "uInterfaces.h"
#include "uNestedWait.h"
#include "uPingHost.h"
#include "uProcPorts.h"
#include "uVersion.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <QtConcurrent>

class TestHostSystem : public QObject {
    Q_OBJECT

private slots:
    void fileVersionText();
    void localIPv4List();

    void runConsoleMergesOutput();
    void runConsoleLongOutput();
    void runConsoleCannotStart();
    void runConsoleTimeout();
    void runConsoleNoShell();

    void waitZeroProcessesNothing_data();
    void waitZeroProcessesNothing();
    void waitProcessesEvents();
    void waitNested();

    void pingLoopback();
    void pingConcurrent();
    void pingRejectsBadAddress_data();
    void pingRejectsBadAddress();

    void udpOwnerOwnSocket();
    void udpOwnerFreePort();
    void udpOwnerOtherAddressDoesNotCount();
    void udpOwnerWildcardCounts();
    void processPath();
};

void TestHostSystem::fileVersionText() {
    static const QRegularExpression Re(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
    QVERIFY(Re.match(GetFileVersionText()).hasMatch());
    QCOMPARE(GetFileVersionText(QStringLiteral("anything")), GetFileVersionText());
}

void TestHostSystem::localIPv4List() {
    // The machine's addresses are whatever they are; what must hold is the shape of the answer.
    const QStringList Sentinel{"sentinel"};
    QStringList List = Sentinel;
    const int n = GetLocalIPv4List(List);
    QVERIFY(n >= 0);
    if (n == 0) {
        QCOMPARE(List, Sentinel);
        return;
    }
    QCOMPARE(List.size(), qsizetype(n));
    for (const QString &sIp : List) {
        const QHostAddress Ip(sIp);
        QVERIFY2(Ip.protocol() == QAbstractSocket::IPv4Protocol, qPrintable(sIp));
        QVERIFY2(!Ip.isLoopback(), qPrintable(sIp));
    }
    QCOMPARE(QSet<QString>(List.begin(), List.end()).size(), List.size());
}

void TestHostSystem::runConsoleMergesOutput() {
    const QString sOut =
        RunConsole(QStringLiteral("sh"), {"-c", "echo Status: ON; echo warning >&2"});
    QVERIFY2(sOut.contains("Status: ON"), qPrintable(sOut));
    QVERIFY2(sOut.contains("warning"), qPrintable(sOut));
}

void TestHostSystem::runConsoleLongOutput() {
    // More than one pipe read's worth: nothing is lost.
    const QString sOut = RunConsole(QStringLiteral("sh"), {"-c", "seq 1 5000"});
    QVERIFY(sOut.startsWith("1\n2\n"));
    QVERIFY(sOut.endsWith("4999\n5000\n"));
}

void TestHostSystem::runConsoleCannotStart() {
    QCOMPARE(RunConsole(QStringLiteral("/nonexistent/qav-no-such-program"), {}), QString());
    QCOMPARE(RunConsole(QString(), {}), QString());
}

void TestHostSystem::runConsoleTimeout() {
    QElapsedTimer Clock;
    Clock.start();
    const QString sOut = RunConsole(QStringLiteral("sh"), {"-c", "echo early; exec sleep 30"}, 300);
    QVERIFY2(Clock.elapsed() < 20000, "the timeout did not stop the command");
    QVERIFY2(sOut.contains("early"), qPrintable(sOut));
}

void TestHostSystem::runConsoleNoShell() {
    // Arguments reach the program as they are; nothing is interpreted by a shell.
    const QString sOut = RunConsole(QStringLiteral("echo"), {"a;b", "$HOME", "`id`"});
    QCOMPARE(sOut, QStringLiteral("a;b $HOME `id`\n"));
}

void TestHostSystem::waitZeroProcessesNothing_data() {
    QTest::addColumn<int>("ms");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -5;
}

void TestHostSystem::waitZeroProcessesNothing() {
    QFETCH(int, ms);
    bool bRan = false;
    QMetaObject::invokeMethod(
        this, [&bRan] { bRan = true; }, Qt::QueuedConnection);
    WaitWithMessages(ms);
    QVERIFY(!bRan);
    QTRY_VERIFY(bRan); // handled by the normal loop afterwards
}

void TestHostSystem::waitProcessesEvents() {
    bool bRan = false;
    QMetaObject::invokeMethod(
        this, [&bRan] { bRan = true; }, Qt::QueuedConnection);
    QElapsedTimer Clock;
    Clock.start();
    WaitWithMessages(100);
    QVERIFY(Clock.elapsed() >= 100);
    QVERIFY(bRan);
}

void TestHostSystem::waitNested() {
    // An event handled during a wait may start another wait; both end and the outer one lasts
    // at least its own time.
    bool bInnerDone = false;
    QTimer::singleShot(10, this, [&bInnerDone] {
        WaitWithMessages(50);
        bInnerDone = true;
    });
    QElapsedTimer Clock;
    Clock.start();
    WaitWithMessages(150);
    QVERIFY(Clock.elapsed() >= 150);
    QVERIFY(bInnerDone);
}

void TestHostSystem::pingLoopback() {
    if (!IcmpEchoAvailable())
        QSKIP("ICMP sockets are not permitted here (ping_group_range and no CAP_NET_RAW)");
    QVERIFY(PingHost(QStringLiteral("127.0.0.1")));
    QVERIFY(PingHost(QStringLiteral("127.0.0.1"), 3000));
}

void TestHostSystem::pingConcurrent() {
    // Probes run on a thread pool; each must take only its own reply.
    if (!IcmpEchoAvailable())
        QSKIP("ICMP sockets are not permitted here (ping_group_range and no CAP_NET_RAW)");
    QStringList Targets;
    for (int i = 1; i <= 16; ++i)
        Targets.append(QStringLiteral("127.0.0.%1").arg(i));
    const QList<bool> Results =
        QtConcurrent::blockingMapped(Targets, [](const QString &sIp) { return PingHost(sIp); });
    for (qsizetype i = 0; i < Results.size(); ++i)
        QVERIFY2(Results.at(i), qPrintable(Targets.at(i)));
}

void TestHostSystem::pingRejectsBadAddress_data() {
    QTest::addColumn<QString>("ip");
    QTest::newRow("empty") << "";
    QTest::newRow("name") << "localhost";
    QTest::newRow("out of range") << "127.0.0.256";
    QTest::newRow("short") << "127.1";
    QTest::newRow("ipv6") << "::1";
}

void TestHostSystem::pingRejectsBadAddress() {
    QFETCH(QString, ip);
    QElapsedTimer Clock;
    Clock.start();
    QVERIFY(!PingHost(ip));
    // Rejected before anything is sent, not after waiting for a reply.
    QVERIFY(Clock.elapsed() < 900);
}

namespace {

/// A UDP socket of this test, bound to AAddr on an ephemeral port.
quint16 BindOwn(QUdpSocket &ASock, const QHostAddress &AAddr) {
    if (!ASock.bind(AAddr, 0))
        return 0;
    return ASock.localPort();
}

} // namespace

void TestHostSystem::udpOwnerOwnSocket() {
    QUdpSocket Sock;
    const quint16 iPort = BindOwn(Sock, QHostAddress(QStringLiteral("127.0.0.1")));
    QVERIFY(iPort != 0);
    const int iPid = static_cast<int>(QCoreApplication::applicationPid());
    QCOMPARE(GetUdpPortOwnerPid(iPort), iPid);
    QCOMPARE(GetUdpPortOwnerPid(iPort, {"127.0.0.1"}), iPid);
    QCOMPARE(GetUdpPortOwnerPid(iPort, {"10.1.2.3", "127.0.0.1"}), iPid);
    // Binding the wildcard address would collide with it too.
    QCOMPARE(GetUdpPortOwnerPid(iPort, {"0.0.0.0"}), iPid);
}

void TestHostSystem::udpOwnerFreePort() {
    quint16 iPort = 0;
    {
        QUdpSocket Sock;
        iPort = BindOwn(Sock, QHostAddress(QStringLiteral("127.0.0.1")));
        QVERIFY(iPort != 0);
    }
    // Released just now; another test process would have to pick the very same port to differ.
    QCOMPARE(GetUdpPortOwnerPid(iPort), 0);
}

void TestHostSystem::udpOwnerOtherAddressDoesNotCount() {
    QUdpSocket Sock;
    const quint16 iPort = BindOwn(Sock, QHostAddress(QStringLiteral("127.0.0.1")));
    QVERIFY(iPort != 0);
    QCOMPARE(GetUdpPortOwnerPid(iPort, {"127.0.0.2"}), 0);
}

void TestHostSystem::udpOwnerWildcardCounts() {
    QUdpSocket Sock;
    const quint16 iPort = BindOwn(Sock, QHostAddress(QHostAddress::AnyIPv4));
    QVERIFY(iPort != 0);
    const int iPid = static_cast<int>(QCoreApplication::applicationPid());
    QCOMPARE(GetUdpPortOwnerPid(iPort, {"127.0.0.2"}), iPid);
    QCOMPARE(GetUdpPortOwnerPid(iPort), iPid);
}

void TestHostSystem::processPath() {
    const int iPid = static_cast<int>(QCoreApplication::applicationPid());
    QCOMPARE(GetProcessPath(iPid),
             QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    QCOMPARE(GetProcessPath(0), QString());
    QCOMPARE(GetProcessPath(-1), QString());
    QCOMPARE(GetProcessPath(0x7FFFFFFF), QString());
}

QTEST_GUILESS_MAIN(TestHostSystem)
#include "tst_hostsystem.moc"
