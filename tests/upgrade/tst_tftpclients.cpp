// The upgrade server's retransmission against real TFTP clients and a raw peer: atftp, tftp-hpa
// and curl finish under random loss both ways (a network namespace of the test's own, nftables
// dropping on arrival; needs root), and a repeated acknowledgement is never answered by a resend
// (loopback).

#include "FwUpObserverStub.h"
#include "LoopFwUpServer.h"
#include "TestNetns.h"
#include "uFwUpSvr.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray Image(qint64 ASize) {
    QByteArray d(ASize, Qt::Uninitialized);
    for (qint64 i = 0; i < ASize; ++i)
        d[i] = char((i * 13 + i / 511) & 0xFF);
    d.replace(0, 4, "QV01");
    return d;
}

class TServeAll : public TFwUpObserverStub {
public:
    QByteArray File;
    void HandleReadFile(const TPeerInfo &, bool &AGrant, QIODevice *&AStream) override {
        Serve(File, AGrant, AStream);
    }
};

/// The next datagram on ASocket, invalid when none comes within ATimeoutMs.
QNetworkDatagram NextDatagram(QUdpSocket &ASocket, int ATimeoutMs = 5000) {
    if (!ASocket.hasPendingDatagrams()) {
        QSignalSpy spy(&ASocket, &QUdpSocket::readyRead);
        spy.wait(ATimeoutMs);
    }
    return ASocket.hasPendingDatagrams() ? ASocket.receiveDatagram() : QNetworkDatagram();
}

/// The block of a DATA datagram, -1 when it is none.
int DataBlock(const QNetworkDatagram &ADatagram) {
    quint16 b = 0;
    return ParseTftpBlock(ADatagram.data(), toData, b) ? int(b) : -1;
}

const QString cServer = QStringLiteral("10.212.0.1");
const QString cClient = QStringLiteral("10.212.0.2");

} // namespace

class TstTftpClients : public QObject {
    Q_OBJECT
private slots:
    void duplicateAcksNotAnsweredByResend_data();
    void duplicateAcksNotAnsweredByResend();
    void clientsFinishUnderLoss_data();
    void clientsFinishUnderLoss();
};

void TstTftpClients::duplicateAcksNotAnsweredByResend_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<int>("window");
    QTest::newRow("lock-step") << "" << 1;
    QTest::newRow("window 4") << "windowsize=4" << 4;
}

void TstTftpClients::duplicateAcksNotAnsweredByResend() {
    QFETCH(QString, options);
    QFETCH(int, window);
    TLoopServer s;
    // No retransmission timer can fire while the test talks: what comes is the answer to it.
    TrTftpTiming t;
    t.iInitialRtoMs = t.iMinRtoMs = 20000;
    s.Svr.SetTftpTiming(t);
    TServeAll obs;
    obs.File = Image(4 + 512 * 40);
    s.Svr.RegisterObserver(&obs);
    QVERIFY(s.Svr.StartServer());
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
    TrTftpRequest req;
    req.sFileName = QStringLiteral("fw.bin");
    req.sMode = QStringLiteral("octet");
    if (!options.isEmpty())
        req.Options.append(
            {options.section(QLatin1Char('='), 0, 0), options.section(QLatin1Char('='), 1)});
    peer.writeDatagram(TftpRequestBytes(req), QHostAddress::LocalHost, s.Ports.iTftp);
    QNetworkDatagram first = NextDatagram(peer);
    QVERIFY(first.isValid());
    const QHostAddress from = first.senderAddress();
    const quint16 port = quint16(first.senderPort());
    auto ack = [&](int ABlock) { peer.writeDatagram(TftpAckBytes(quint16(ABlock)), from, port); };
    int next = 1; // the first block of the window that follows the next acknowledgement
    if (window > 1) {
        QCOMPARE(TftpOpcode(first.data()), quint16(toOack));
        ack(0);
    } else {
        QCOMPARE(DataBlock(first), 1);
        next = 2;
        ack(1);
    }
    // Each window in order, then its last acknowledgement four more times and a stale one:
    // the next datagram is always the first of the next window, never one sent again.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < window; ++i)
            QCOMPARE(DataBlock(NextDatagram(peer)), next + i);
        const int last = next + window - 1;
        for (int i = 0; i < 4; ++i)
            ack(next - 1);
        ack(next - 2);
        ack(last);
        next = last + 1;
    }
    QCOMPARE(DataBlock(NextDatagram(peer)), next);
}

void TstTftpClients::clientsFinishUnderLoss_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args"); // %H host, %O output file
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("loss"); // percent, both ways
    // atftp answers a repeated block once and then ignores repeats until its own 5 s timeout.
    QTest::newRow("atftp, 5% loss")
        << "atftp" << QStringList{"-g", "-r", "fw.bin", "-l", "%O", "%H"} << qint64(256 << 10) << 5;
    QTest::newRow("atftp, 10% loss")
        << "atftp" << QStringList{"-g", "-r", "fw.bin", "-l", "%O", "%H"} << qint64(64 << 10) << 10;
    QTest::newRow("tftp-hpa, 10% loss")
        << "tftp" << QStringList{"-m", "binary", "%H", "-c", "get", "fw.bin", "%O"}
        << qint64(64 << 10) << 10;
    QTest::newRow("curl, 10% loss")
        << "curl" << QStringList{"-s", "-S", "-o", "%O", "tftp://%H/fw.bin"} << qint64(64 << 10)
        << 10;
}

void TstTftpClients::clientsFinishUnderLoss() {
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(qint64, size);
    QFETCH(int, loss);
    if (QStandardPaths::findExecutable(program).isEmpty())
        QSKIP(qPrintable(program + QStringLiteral(" is not installed (scripts/setup.sh --test)")));
    QString err, there;
    std::unique_ptr<qavtest::TPeerNetns> peer =
        qavtest::JoinPeerNetns(cServer, cClient, there, err);
    if (!peer)
        QSKIP(qPrintable(err));
    if (!peer->DropUdp(loss))
        QSKIP("nftables cannot drop datagrams here");
    TFwUpSvr svr;
    TServeAll obs;
    obs.File = Image(size + 4);
    svr.SetLocalAddresses({cServer});
    svr.RegisterObserver(&obs);
    QVERIFY(svr.StartServer()); // port 69 of this test's own namespace
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("got.bin"));
    for (QString &a : args)
        a.replace(QLatin1String("%H"), cServer).replace(QLatin1String("%O"), out);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QSignalSpy ended(&p, &QProcess::finished);
    p.start(QStringLiteral("ip"), peer->Exec(program, args));
    QVERIFY(p.waitForStarted());
    // The server runs on this thread's event loop: wait in an event loop.
    QVERIFY(ended.wait(200000));
    QVERIFY2(p.exitCode() == 0, p.readAll().right(400).constData());
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll() == obs.File.mid(4));
    // The server's own report is not waited for: a client that leaves without dallying may
    // take its lost last acknowledgement with it, and the server then gives up after its
    // patience, as it must when it cannot tell that from a client that vanished.
}

QTEST_GUILESS_MAIN(TstTftpClients)
#include "tst_tftpclients.moc"
