// The upgrade server with real sockets: real TFTP clients (tftp-hpa, atftp, curl) fetch from
// it on loopback, its BOOTP and TFTP handlers filter and log what they must, it refuses what it
// must, and it names the holder of an occupied port. With root, in a network namespace of the
// test's own: BOOTP replies leave through the interface the request came in on whatever the
// default route says, and each transfer answers from the address its request went to.

#include "FwUpObserverStub.h"
#include "LoopFwUpServer.h"
#include "TestHome.h"
#include "TestNetns.h"
#include "uDevFwUp.h"
#include "uFwUpSvr.h"
#include "uTftpLink.h"

#include <QBuffer>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Runs the upgrade server, either on loopback test ports through TLoopServer or on the real ports
// inside a network namespace, with one or more TFakeObserver instances registered as the upgrade
// side. Each test drives the server through QUdpSocket datagrams, the TTftpClient link or an
// external program, then checks three things: what the observers recorded, what the server logged
// (through Count and LineAfter on the captured view), and how many transfers it still holds. The
// server works on this thread's event loop, so every wait spins that loop with QSignalSpy or a
// QTRY macro. Image builds a payload whose first four bytes are the "QV01" header and whose
// remaining bytes follow a pattern that does not repeat every 256 bytes. Only the part after the
// header is served, so received data is always compared with Serve.mid(4).
QByteArray Image(qint64 ASize) {
    QByteArray d(ASize, Qt::Uninitialized);
    for (qint64 i = 0; i < ASize; ++i)
        d[i] = char((i * 7 + i / 509) & 0xFF);
    d.replace(0, 4, "QV01");
    return d;
}

/// An observer that serves AServe (from byte 4) to whoever asks, and records every call.
class TFakeObserver : public TFwUpObserverStub {
public:
    // The loopback address matches the peers used here; ObserverDevIpExists is checked against it,
    // and a second observer needs a different one.
    TFakeObserver() { DevIp = QStringLiteral("127.0.0.1"); }
    // A null array means HandleReadFile leaves the grant alone, so the request ends refused
    // although the observer was asked.
    QByteArray Serve;
    // One entry per BOOTP packet the server passed on; filtered packets never appear here.
    QList<TBinding> Bootps;
    QList<TPeerInfo> Reads;
    // One entry per finished transfer: true for a complete upgrade, false for an abandoned one.
    QList<bool> Completes;
    ISubject_FwUp *Server = nullptr; ///< answers each BOOTP request through it when set

    // Records the binding first, so a test can see which interface a request came in on even when
    // no reply is sent.
    void HandleBootpPkt(const TBootpPacket &APkt, const TBinding &ABinding) override {
        Bootps << ABinding;
        if (Server) {
            const QByteArray reply = BootpReply(APkt, QStringLiteral("10.201.1.2"), ABinding.IP);
            // Passing ABinding.Index back makes the server send the reply out of the interface the
            // request arrived on.
            Server->RespondBootp(reply.constData(), int(reply.size()), ABinding.Index);
        }
    }
    void HandleTftpTransferComplete(bool Success, const TPeerInfo &) override {
        Completes << Success;
    }
    void HandleReadFile(const TPeerInfo &APeer, bool &AGrant, QIODevice *&AStream) override {
        Reads << APeer;
        // Grants only when nothing earlier has granted, so the first granting observer's stream
        // stands.
        if (!Serve.isNull() && !AGrant)
            TFwUpObserverStub::Serve(Serve, AGrant, AStream);
    }
};

/// Waits for one datagram on ASocket.
QNetworkDatagram NextDatagram(QUdpSocket &ASocket, int ATimeoutMs = 5000) {
    // A datagram already queued is returned at once instead of waiting for a further readyRead.
    if (!ASocket.hasPendingDatagrams()) {
        QSignalSpy spy(&ASocket, &QUdpSocket::readyRead);
        spy.wait(ATimeoutMs);
    }
    // On timeout this gives an invalid datagram; callers test isValid to prove that nothing
    // arrived.
    return ASocket.hasPendingDatagrams() ? ASocket.receiveDatagram() : QNetworkDatagram();
}

/// The code and text of a TFTP error datagram; code -1 when it is none.
std::pair<int, QString> TftpError(const QNetworkDatagram &ADatagram) {
    quint16 code = 0;
    QString msg;
    // Returning -1 makes any comparison with an expected error pair fail visibly for data blocks,
    // OACKs or timeouts.
    if (!ParseTftpError(ADatagram.data(), code, msg))
        return {-1, QString()};
    return {int(code), msg};
}

/// A raw TFTP peer on a loopback address.
std::unique_ptr<QUdpSocket> LoopPeer(const QString &AsAddr = QStringLiteral("127.0.0.1")) {
    auto s = std::make_unique<QUdpSocket>();
    return s->bind(QHostAddress(AsAddr), 0) ? std::move(s) : nullptr;
}

// Builds an octet-mode read request for fw.bin. AsOptions holds name and value pairs separated by
// spaces, so "blksize 9000" becomes one option, blksize=9000.
QByteArray Rrq(const QString &AsOptions = QString()) {
    TrTftpRequest r;
    r.sFileName = QStringLiteral("fw.bin");
    r.sMode = QStringLiteral("octet");
    const QStringList l = AsOptions.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // A trailing word without a value is dropped because the loop needs both i and i + 1.
    for (int i = 0; i + 1 < l.size(); i += 2)
        r.Options.append({l.at(i), l.at(i + 1)});
    return TftpRequestBytes(r);
}

} // namespace

// Each private slot is one test case; a slot ending in _data supplies the rows that its namesake
// runs once per row.
class TstFwUpSvr : public QObject {
    Q_OBJECT
private slots:
    void realClients_data();
    void realClients();
    void unknownTidAnsweredWithoutDisturbing();
    void silentPeerAbandonedAndReported();
    void requestsRefused_data();
    void requestsRefused();
    void requestFileNameLoggedOnOneLine();
    void bootpFilteredAndLogged_data();
    void bootpFilteredAndLogged();
    void onlyEnabledObserversCalled();
    void restartCommandAndStop();
    void occupiedPortNamedAndCheckedOnlyOnNewAddresses();
    void netnsBootpAndTftpByInterface();
    void oversizedDatagramsLoggedInPart_data();
    void oversizedDatagramsLoggedInPart();
    void newerRequestOfAPeerReplacesTheOlder();
    void transfersBoundedInTotal();
    void closingStopsTheTransfer_data();
    void closingStopsTheTransfer();
    void fileProblemsAnsweredWithTheirError();
};

// Each row names the client, its argument template, the image size and the option text the server
// must log exactly once. For example, 300001 bytes leave 299997 served, which is 585 full 512-byte
// blocks plus a final one of 477 bytes. The rollover row serves 67000 * 512 + 100 bytes, which is
// 67001 blocks.
void TstFwUpSvr::realClients_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args"); // %H host, %P port, %O output file
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("negotiated");
    QTest::newRow("tftp-hpa") << "tftp" << QStringList{"-m", "binary", "%H",     "%P",
                                                       "-c", "get",    "fw.bin", "%O"}
                              << qint64(300001) << "blksize 512,";
    QTest::newRow("atftp blksize tsize")
        << "atftp" << QStringList{"--option", "blksize 1428", "--option", "tsize 0", "-g", "-r",
                                  "fw.bin",   "-l",           "%O",       "%H",      "%P"}
        << qint64(300001) << "blksize 1428,";
    QTest::newRow("curl blksize") << "curl" << QStringList{"-s", "-S", "--tftp-blksize",     "1024",
                                                           "-o", "%O", "tftp://%H:%P/fw.bin"}
                                  << qint64(200000) << "blksize 1024,";
    // 67000 blocks of 512 bytes: block numbers roll over past 65535 with a real client.
    QTest::newRow("tftp-hpa, block numbers roll over")
        << "tftp" << QStringList{"-m", "binary", "%H", "%P", "-c", "get", "fw.bin", "%O"}
        << qint64(67000) * 512 + 4 + 100 << "blksize 512,";
}

void TstFwUpSvr::realClients() {
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(qint64, size);
    QFETCH(QString, negotiated);
    // Missing clients skip the row instead of failing it.
    if (QStandardPaths::findExecutable(program).isEmpty())
        QSKIP(qPrintable(program + QStringLiteral(" is not installed (scripts/setup.sh)")));
    TLoopServer s;
    TFakeObserver obs;
    obs.Serve = Image(size);
    s.Svr.RegisterObserver(&obs);
    QVERIFY(s.Svr.StartServer());
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("got.bin"));
    // The placeholders are filled in place in the fetched copy, so every argument holds the real
    // port and output path.
    for (QString &a : args)
        a.replace(QLatin1String("%H"), QLatin1String("127.0.0.1"))
            .replace(QLatin1String("%P"), QString::number(s.Ports.iTftp))
            .replace(QLatin1String("%O"), out);
    QProcess p;
    // Merging the channels lets a failing exit code print the client's stderr together with its
    // stdout.
    p.setProcessChannelMode(QProcess::MergedChannels);
    QSignalSpy ended(&p, &QProcess::finished);
    p.start(program, args);
    QVERIFY(p.waitForStarted());
    // The server runs on this thread's event loop: wait in an event loop, not in steps.
    QVERIFY(ended.wait(120000));
    QVERIFY2(p.exitCode() == 0, p.readAll().constData());
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray got = f.readAll();
    // The file must be exactly the served part, with no padding and no missing final partial
    // block.
    QCOMPARE(got.size(), obs.Serve.size() - 4);
    QVERIFY(got == obs.Serve.mid(4));
    // QTRY because the completion can be reported after the client process has already exited.
    QTRY_COMPARE(obs.Completes, QList<bool>{true});
    QCOMPARE(obs.Reads.size(), 1);
    // A single request and a single negotiation line show that the client did not have to retry.
    QCOMPARE(s.Count(QStringLiteral(" Request file fw.bin")), 1);
    QCOMPARE(s.Count(negotiated), 1);
    QCOMPARE(s.Count(QStringLiteral(" firmware upgrade success")), 1);
    // Only what reaches port 69 is logged, not the transfer's own datagrams.
    QCOMPARE(s.Count(QStringLiteral("[BOOTP] 127.0.0.1:%1 <- 127.0.0.1:").arg(s.Ports.iTftp)), 1);
}

// A second socket acknowledges to the transfer's own port. It must get an unknown-TID error, and
// the real client must still finish with every byte.
void TstFwUpSvr::unknownTidAnsweredWithoutDisturbing() {
    TLoopServer s;
    TFakeObserver obs;
    obs.Serve = Image(40000);
    s.Svr.RegisterObserver(&obs);
    QVERIFY(s.Svr.StartServer());
    TrTftpFetch fetch;
    fetch.iStallAtBlock = 10; // the client pauses mid-transfer while a stranger talks
    fetch.iStallMs = 300;
    TTftpClient client(QHostAddress::LocalHost, s.Ports.iTftp, fetch);
    QString err;
    QVERIFY(client.Open(QHostAddress::LocalHost, err));
    QSignalSpy done(&client, &TTftpLink::finished);
    client.Start();
    // The client only knows the transfer's port once the first reply has arrived, so this waits
    // for it.
    QTRY_VERIFY(client.PeerPort() != 0);
    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress::LocalHost, 0));
    stranger.writeDatagram(TftpAckBytes(1), QHostAddress::LocalHost, client.PeerPort());
    const QNetworkDatagram answer = NextDatagram(stranger);
    quint16 code = 0;
    QString msg;
    QVERIFY(ParseTftpError(answer.data(), code, msg));
    QCOMPARE(code, quint16(teUnknownTid));
    // The spy may already have caught finished while NextDatagram ran the event loop, so an
    // already filled spy counts as success.
    QVERIFY(done.wait(10000) || !done.isEmpty());
    QCOMPARE(done.first().first().toBool(), true);
    QVERIFY(client.Receiver().Data() == obs.Serve.mid(4));
    QTRY_COMPARE(obs.Completes, QList<bool>{true});
}

// With a silence limit of 600 ms and a client that stops acknowledging at block 5, the server must
// give up on its own. It then reports one failure and drops the transfer.
void TstFwUpSvr::silentPeerAbandonedAndReported() {
    TLoopServer s;
    TrTftpTiming t;
    t.iSilenceMs = 600;
    s.Svr.SetTftpTiming(t);
    TFakeObserver obs;
    obs.Serve = Image(20000);
    s.Svr.RegisterObserver(&obs);
    QVERIFY(s.Svr.StartServer());
    TrTftpFetch fetch;
    fetch.iStallAtBlock = 5; // and never again
    // 600000 ms is far beyond the 10 s wait, so the client never resumes within the test.
    fetch.iStallMs = 600000;
    TTftpClient client(QHostAddress::LocalHost, s.Ports.iTftp, fetch);
    QString err;
    QVERIFY(client.Open(QHostAddress::LocalHost, err));
    client.Start();
    QTRY_COMPARE_WITH_TIMEOUT(obs.Completes, QList<bool>{false}, 10000);
    QCOMPARE(s.Count(QStringLiteral(" firmware upgrade failure")), 1);
    QCOMPARE(s.Count(QStringLiteral("transfer abandoned")), 1);
    QCOMPARE(s.Svr.TransferCount(), 0);
}

// Each row pairs a request with the observer setup and the number of read callbacks expected
// before the access-violation refusal.
void TstFwUpSvr::requestsRefused_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("serves");
    QTest::addColumn<int>("reads");
    // The length of 15 is given explicitly because the literal holds NULs: 2 opcode bytes, 7 for
    // "fw.bin\0" and 6 for "octet\0".
    QTest::newRow("write request") << QByteArray("\x00\x02"
                                                 "fw.bin\0octet\0",
                                                 15)
                                   << true << true << 0;
    QTest::newRow("no enabled observer") << Rrq() << false << true << 0;
    // The enabled observer is consulted once but leaves AGrant false, hence one read callback and
    // still a refusal.
    QTest::newRow("no observer serves the peer") << Rrq() << true << false << 1;
}

void TstFwUpSvr::requestsRefused() {
    QFETCH(QByteArray, request);
    QFETCH(bool, enabled);
    QFETCH(bool, serves);
    QFETCH(int, reads);
    TLoopServer s;
    TFakeObserver obs;
    obs.bEnable = enabled;
    if (serves)
        obs.Serve = Image(1000);
    s.Svr.RegisterObserver(&obs);
    QVERIFY(s.Svr.StartServer());
    QUdpSocket c;
    QVERIFY(c.bind(QHostAddress::LocalHost, 0));
    c.writeDatagram(request, QHostAddress::LocalHost, s.Ports.iTftp);
    const QNetworkDatagram answer = NextDatagram(c);
    quint16 code = 0;
    QString msg;
    QVERIFY(ParseTftpError(answer.data(), code, msg));
    QCOMPARE(code, quint16(teAccessViolation));
    // Refusals come from the listening port itself, so no per-transfer socket was opened.
    QCOMPARE(answer.senderPort(), int(s.Ports.iTftp));
    QCOMPARE(obs.Reads.size(), reads);
    QCOMPARE(s.Svr.TransferCount(), 0);
}

void TstFwUpSvr::requestFileNameLoggedOnOneLine() {
    // The file name is the peer's text: its line break must not make a log line of its own.
    TLoopServer s;
    TFakeObserver obs;
    s.Svr.RegisterObserver(&obs);
    QVERIFY(s.Svr.StartServer());
    QUdpSocket c;
    QVERIFY(c.bind(QHostAddress::LocalHost, 0));
    // 22 bytes: a 2-byte opcode, 14 for the name with CR, LF and ESC inside plus its NUL, and 6
    // for "octet\0".
    c.writeDatagram(QByteArray("\x00\x01"
                               "fw\r\nFAKE\x1b.bin\0octet\0",
                               22),
                    QHostAddress::LocalHost, s.Ports.iTftp);
    // Any reply shows the request was handled, so the log line already exists when it is counted.
    QVERIFY(NextDatagram(c).isValid());
    // The control characters must appear as escape text on the request line.
    QCOMPARE(s.Count(QStringLiteral(" Request file fw\\r\\nFAKE\\x1b.bin")), 1);
    // No line may start with the text that came after the line break.
    for (const QString &line : s.View.Texts())
        QVERIFY2(!line.startsWith(QLatin1String("FAKE")), qPrintable(line));
}

// The module request passes. Sizes one byte short and one byte long fail, as does the flags byte
// at offset 10 set to 0x80 (flags 0x8000) and the hops byte at offset 3 set to 1.
void TstFwUpSvr::bootpFilteredAndLogged_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("passed");
    const QByteArray ok = BootpRequest(QByteArray::fromHex("02A0C8000001"), "QV01", 7);
    QTest::newRow("module request") << ok << true;
    QTest::newRow("299 bytes") << ok.left(299) << false;
    QTest::newRow("301 bytes") << ok + QByteArray(1, '\0') << false;
    // The copy is needed because replace changes the array in place and ok is reused by later
    // rows.
    QTest::newRow("flags 0x8000") << QByteArray(ok).replace(10, 1, "\x80") << false;
    QTest::newRow("hops 1") << QByteArray(ok).replace(3, 1, "\x01") << false;
}

// Every datagram on the BOOTP port is logged with its header and hex line whether or not it
// passes; only passing ones reach the observer.
void TstFwUpSvr::bootpFilteredAndLogged() {
    QFETCH(QByteArray, data);
    QFETCH(bool, passed);
    TLoopServer s;
    TFakeObserver obs;
    s.Svr.RegisterObserver(&obs);
    QVERIFY(s.Svr.StartServer());
    QUdpSocket c;
    QVERIFY(c.bind(QHostAddress::LocalHost, 0));
    c.writeDatagram(data, QHostAddress::LocalHost, s.Ports.iBootpServer);
    const QString head = QStringLiteral("[BOOTP] 127.0.0.1:%1 <- 127.0.0.1:%2")
                             .arg(s.Ports.iBootpServer)
                             .arg(c.localPort());
    QTRY_COMPARE(s.Count(head), 1);
    // The data line follows its header: every byte in hex.
    QCOMPARE(s.LineAfter(head), QString::fromLatin1(data.toHex(' ').toUpper() + ' '));
    QCOMPARE(obs.Bootps.size(), passed ? 1 : 0);
    if (passed) {
        // Loopback has a single binding, so the index is 0 and the source address is 127.0.0.1.
        QCOMPARE(obs.Bootps.first().Index, 0);
        QCOMPARE(obs.Bootps.first().IP, QStringLiteral("127.0.0.1"));
        QCOMPARE(obs.Bootps.first().PeerPort, c.localPort());
    }
}

// A disabled observer gets neither BOOTP nor read callbacks. Registering the same observer twice
// leaves one entry, shown by exactly one BOOTP call.
void TstFwUpSvr::onlyEnabledObserversCalled() {
    TLoopServer s;
    TFakeObserver off, on;
    off.bEnable = false;
    off.Serve = Image(600);
    on.Serve = Image(600);
    s.Svr.RegisterObserver(&off);
    s.Svr.RegisterObserver(&on);
    s.Svr.RegisterObserver(&on); // once only
    QVERIFY(s.Svr.StartServer());
    QUdpSocket c;
    QVERIFY(c.bind(QHostAddress::LocalHost, 0));
    c.writeDatagram(BootpRequest(QByteArray::fromHex("02A0C8000001"), "QV01", 1),
                    QHostAddress::LocalHost, s.Ports.iBootpServer);
    QTRY_COMPARE(on.Bootps.size(), 1);
    c.writeDatagram(Rrq(), QHostAddress::LocalHost, s.Ports.iTftp);
    // The first data block shows that the enabled observer granted the read.
    QVERIFY(NextDatagram(c).isValid()); // the first data block
    QCOMPARE(on.Reads.size(), 1);
    QCOMPARE(off.Bootps.size() + off.Reads.size(), 0);
    QVERIFY(s.Svr.ObserverDevIpExists(QStringLiteral("127.0.0.1")));
    QVERIFY(!s.Svr.ObserverDevIpExists(QStringLiteral("127.0.0.10")));
}

// A MAC text containing spaces must send nothing, while the plain hex form sends one command from
// the up-mode port to the module port. Unregistering the only observer then deactivates the
// server.
void TstFwUpSvr::restartCommandAndStop() {
    TLoopServer s;
    TFakeObserver obs;
    s.Svr.RegisterObserver(&obs);
    QVERIFY(s.Svr.StartServer());
    QVERIFY(s.Svr.GetbServerActive());
    QUdpSocket module;
    // Binding the module's port is what lets the test receive the command.
    QVERIFY(module.bind(QHostAddress::LocalHost, s.Ports.iModuleUpMode));
    s.Svr.TurnToUpMode(QStringLiteral("02 A0 C8 00 00 01"), QStringLiteral("127.0.0.1"), -1);
    s.Svr.TurnToUpMode(QStringLiteral("02A0C8000001"), QStringLiteral("127.0.0.1"), 0);
    const QNetworkDatagram dg = NextDatagram(module);
    QCOMPARE(dg.data(), UpModeCommand(QByteArray::fromHex("02A0C8000001")));
    QCOMPARE(dg.senderPort(), int(s.Ports.iUpMode));
    // Only one datagram arrived, so the call with the spaced MAC was rejected rather than sent.
    QVERIFY(!module.hasPendingDatagrams()); // the MAC with spaces was not a MAC text
    QCOMPARE(s.Count(QStringLiteral("127.0.0.1:%1 -> 127.0.0.1:%2")
                         .arg(s.Ports.iUpMode)
                         .arg(s.Ports.iModuleUpMode)),
             1);
    s.Svr.UnregisterObserver(&obs);
    QVERIFY(!s.Svr.GetbServerActive());
}

// This process holds the BOOTP port, so the warning must name the port and also this process's id
// and path. A failed start must bind nothing else.
void TstFwUpSvr::occupiedPortNamedAndCheckedOnlyOnNewAddresses() {
    TLoopServer s;
    {
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, s.Ports.iBootpServer,
                            QAbstractSocket::DontShareAddress));
        QVERIFY(!s.Svr.StartServer());
        QCOMPARE(s.Count(QStringLiteral("Port is occupied")), 1);
        const QString warn = s.View.Texts().join(QLatin1Char('\n'));
        QVERIFY(warn.contains(QStringLiteral("Port: %1").arg(s.Ports.iBootpServer)));
        QVERIFY(warn.contains(
            QStringLiteral("Process ID: %1").arg(QCoreApplication::applicationPid())));
        QVERIFY(warn.contains(QStringLiteral("Path: ") + QCoreApplication::applicationFilePath()));
        QVERIFY(!s.Svr.GetbServerActive());
        // Neither port 9 nor 69 was taken.
        QUdpSocket probe9, probe69;
        // Binding both other ports exclusively shows the failed start released them or never took
        // them.
        QVERIFY(probe9.bind(QHostAddress::LocalHost, s.Ports.iUpMode,
                            QAbstractSocket::DontShareAddress));
        QVERIFY(
            probe69.bind(QHostAddress::AnyIPv4, s.Ports.iTftp, QAbstractSocket::DontShareAddress));
    }
    // Same addresses again: no port check, the start now succeeds.
    QVERIFY(s.Svr.StartServer());
    s.Svr.StopServer();
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::AnyIPv4, s.Ports.iBootpServer,
                        QAbstractSocket::DontShareAddress));
    // After a stop, the held port makes the start fail again. The log still shows one occupancy
    // report and one UDP line for the port, so this start ran no port check.
    QVERIFY(!s.Svr.StartServer());
    QCOMPARE(s.Count(QStringLiteral("Port is occupied")), 1);
    QCOMPARE(s.Count(QStringLiteral("UDP 0.0.0.0:%1:").arg(s.Ports.iBootpServer)), 1);
}

void TstFwUpSvr::netnsBootpAndTftpByInterface() {
    QString err;
    // Entering a namespace needs root; without it the test skips.
    if (!qavtest::EnterOwnNetns(err))
        QSKIP(qPrintable(err));
    // Boot loaders without an address in one namespace, a module with one in another.
    qavtest::TPeerNetns peer, other;
    // AddLink fills in the interface names on this side and on the peer side. The peer links have
    // no peer address, like boot loaders, while the other link gives the module 10.201.3.2.
    QString here1, there1, here2, there2, here3, there3;
    if (!peer.Create(err) || !other.Create(err) ||
        !peer.AddLink("10.201.1.1", "", here1, there1, err) ||
        !peer.AddLink("10.201.2.1", "", here2, there2, err) ||
        !other.AddLink("10.201.3.1", "10.201.3.2", here3, there3, err))
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + err));
    // The default route points at the second link; replies for the first must not follow it.
    QVERIFY2(qavtest::Ip({"route", "add", "default", "via", "10.201.2.254"}, err), qPrintable(err));
    // A second address on the module's link is used for the per-address reply check.
    QVERIFY2(qavtest::Ip({"addr", "add", "10.201.3.9/24", "dev", here3}, err), qPrintable(err));

    // This server runs on its real ports inside the namespace instead of through TLoopServer.
    TMemoryLogView view;
    TFwUpSvr svr;
    svr.CreatLogCtrl(&view);
    TFakeObserver obs;
    // Setting Server makes the observer answer each BOOTP request through the binding it came in
    // on.
    obs.Server = &svr;
    obs.DevIp = QStringLiteral("10.201.3.2");
    obs.Serve = Image(100000);
    svr.RegisterObserver(&obs);
    QVERIFY(svr.StartServer()); // the real ports 9, 67, 69
    const int idx1 = svr.BindingIndexOf(QStringLiteral("10.201.1.1"));
    const int idx2 = svr.BindingIndexOf(QStringLiteral("10.201.2.1"));
    QVERIFY(idx1 >= 0 && idx2 >= 0);

    std::unique_ptr<QUdpSocket> c1(peer.UdpSocket("0.0.0.0", 68, there1, nullptr));
    std::unique_ptr<QUdpSocket> c2(peer.UdpSocket("0.0.0.0", 68, there2, nullptr));
    QVERIFY(c1 && c2);
    const QByteArray req = BootpRequest(QByteArray::fromHex("02A0C8000001"), "QV01", 99);
    c1->writeDatagram(req, QHostAddress::Broadcast, 67);
    QTRY_COMPARE(obs.Bootps.size(), 1);
    QCOMPARE(obs.Bootps.first().Index, idx1);
    // The boot loader has no address yet, so the request's source is 0.0.0.0.
    QCOMPARE(obs.Bootps.first().PeerIP, QStringLiteral("0.0.0.0"));
    QCOMPARE(obs.Bootps.first().PeerPort, quint16(68));
    const QNetworkDatagram reply = NextDatagram(*c1);
    QCOMPARE(reply.data().size(), cBootpSize);
    QCOMPARE(quint8(reply.data().at(0)), quint8(2));
    QCOMPARE(reply.senderAddress(), QHostAddress(QStringLiteral("10.201.1.1")));
    QCOMPARE(reply.senderPort(), 67);
    // Link 2 holds the default route, yet the reply must not leak onto it.
    QVERIFY(!NextDatagram(*c2, 300).isValid());

    // Without a binding position the reply goes out of every interface, once each.
    svr.RespondBootp(reply.data().constData(), cBootpSize, -1);
    QCOMPARE(NextDatagram(*c1).senderAddress(), QHostAddress(QStringLiteral("10.201.1.1")));
    QCOMPARE(NextDatagram(*c2).senderAddress(), QHostAddress(QStringLiteral("10.201.2.1")));
    // A second datagram on link 1 would mean the reply was sent twice.
    QVERIFY(!NextDatagram(*c1, 300).isValid());

    // A read request to the second address of an interface is answered from that address,
    // with a block size that fits the link's 1500-byte MTU.
    std::unique_ptr<QUdpSocket> t(other.UdpSocket("10.201.3.2", 0, QString(), nullptr));
    QVERIFY(t);
    t->writeDatagram(Rrq(QStringLiteral("blksize 9000")),
                     QHostAddress(QStringLiteral("10.201.3.9")), 69);
    QNetworkDatagram oack = NextDatagram(*t);
    QCOMPARE(oack.senderAddress(), QHostAddress(QStringLiteral("10.201.3.9")));
    TTftpOptions opts;
    QVERIFY(ParseTftpOack(oack.data(), opts));
    // 1468 is the 1500-byte MTU minus 20 for IP, 8 for UDP and 4 for the TFTP header, capping the
    // requested 9000.
    QCOMPARE(TftpOptionValue(opts, QStringLiteral("blksize")), QStringLiteral("1468"));
    // Acknowledging block 0 accepts the OACK and starts the data.
    t->writeDatagram(TftpAckBytes(0), oack.senderAddress(), quint16(oack.senderPort()));
    const QNetworkDatagram data1 = NextDatagram(*t);
    QCOMPARE(data1.senderAddress(), QHostAddress(QStringLiteral("10.201.3.9")));
    // The 4-byte header plus a full negotiated block.
    QCOMPARE(data1.data().size(), 4 + 1468);

    // A read request to a broadcast address is answered from the server's own address on the
    // link, so the module's acknowledgements reach the transfer.
    for (const char *broadcast : {"10.201.3.255", "255.255.255.255"}) {
        std::unique_ptr<QUdpSocket> b(other.UdpSocket("10.201.3.2", 0, there3, nullptr));
        QVERIFY(b);
        b->writeDatagram(Rrq(), QHostAddress(QString::fromLatin1(broadcast)), 69);
        const QNetworkDatagram first = NextDatagram(*b);
        QVERIFY2(first.isValid(), broadcast);
        // The sender must be a unicast address on the module's subnet, not the broadcast address
        // the request went to.
        QVERIFY2(first.senderAddress().isInSubnet(QHostAddress(QStringLiteral("10.201.3.0")), 24) &&
                     first.senderAddress() != QHostAddress(QStringLiteral("10.201.3.255")),
                 qPrintable(first.senderAddress().toString()));
        QCOMPARE(TftpOpcode(first.data()), quint16(toData));
        b->writeDatagram(TftpAckBytes(1), first.senderAddress(), quint16(first.senderPort()));
        const QNetworkDatagram second = NextDatagram(*b);
        quint16 block = 0;
        // Block 2 shows that the acknowledgement sent to that unicast sender reached the transfer.
        QVERIFY2(ParseTftpBlock(second.data(), toData, block) && block == 2, broadcast);
    }
}

void TstFwUpSvr::oversizedDatagramsLoggedInPart_data() {
    QTest::addColumn<bool>("tftp"); // else BOOTP
    QTest::newRow("port 67") << false;
    QTest::newRow("port 69") << true;
}

// A 65000-byte datagram to either port logs its first 1024 bytes in hex followed by the total
// size. Both ports log under the [BOOTP] tag.
void TstFwUpSvr::oversizedDatagramsLoggedInPart() {
    QFETCH(bool, tftp);
    TLoopServer s;
    TFakeObserver obs;
    s.Svr.RegisterObserver(&obs);
    QVERIFY(s.Svr.StartServer());
    auto c = LoopPeer();
    QVERIFY(c);
    const quint16 port = tftp ? s.Ports.iTftp : s.Ports.iBootpServer;
    const QByteArray junk(65000, '\x5A');
    c->writeDatagram(junk, QHostAddress::LocalHost, port);
    const QString head =
        QStringLiteral("[BOOTP] 127.0.0.1:%1 <- 127.0.0.1:%2").arg(port).arg(c->localPort());
    QTRY_COMPARE(s.Count(head), 1);
    QCOMPARE(s.LineAfter(head), QString("5A ").repeated(1024) + " ... (65000 bytes)");
}

// One peer address starts a transfer and then asks again from a new port. The newer transfer must
// complete, the older must be cancelled with an error, and only the newer one may report
// completion.
void TstFwUpSvr::newerRequestOfAPeerReplacesTheOlder() {
    TLoopServer s;
    TFakeObserver obs;
    obs.Serve = Image(30000);
    s.Svr.RegisterObserver(&obs);
    QVERIFY(s.Svr.StartServer());
    // The module's first request is abandoned after its first block...
    auto first = LoopPeer();
    QVERIFY(first);
    first->writeDatagram(Rrq(), QHostAddress::LocalHost, s.Ports.iTftp);
    const QNetworkDatagram data1 = NextDatagram(*first);
    QVERIFY(data1.isValid());
    QCOMPARE(s.Svr.TransferCount(), 1);
    // ... and it asks again from another port and completes.
    TTftpClient client(QHostAddress::LocalHost, s.Ports.iTftp, TrTftpFetch());
    QString err;
    QVERIFY(client.Open(QHostAddress::LocalHost, err));
    QSignalSpy done(&client, &TTftpLink::finished);
    client.Start();
    QVERIFY(done.wait(10000));
    QCOMPARE(done.first().first().toBool(), true);
    QVERIFY(client.Receiver().Data() == obs.Serve.mid(4));
    // The older transfer was told it is over and never ends the upgrade later.
    QNetworkDatagram last;
    // Retransmissions from the old transfer may come first, so the loop drains until 300 ms of
    // silence and keeps the last datagram.
    for (QNetworkDatagram d = NextDatagram(*first); d.isValid(); d = NextDatagram(*first, 300))
        last = d;
    QCOMPARE(TftpError(last),
             std::make_pair(int(teNotDefined), QStringLiteral("Transfer cancelled")));
    QTRY_COMPARE(obs.Completes, QList<bool>{true});
    // Zero transfers left shows that the cancelled one was removed and not just paused.
    QCOMPARE(s.Svr.TransferCount(), 0);
    QCOMPARE(s.Count(QStringLiteral("transfer cancelled: replaced by a newer request")), 1);
}

void TstFwUpSvr::transfersBoundedInTotal() {
    TLoopServer s;
    TrTftpServeLimits limits;
    limits.iMaxTransfers = 3;
    s.Svr.SetTftpLimits(limits);
    TFakeObserver obs;
    obs.Serve = Image(30000);
    s.Svr.RegisterObserver(&obs);
    QVERIFY(s.Svr.StartServer());
    // Each peer address may have its transfer, up to the limit in all; the rest are refused.
    std::vector<std::unique_ptr<QUdpSocket>> peers;
    for (int i = 0; i < 5; ++i) {
        peers.push_back(LoopPeer(QStringLiteral("127.0.0.%1").arg(10 + i)));
        QVERIFY(peers.back());
        peers.back()->writeDatagram(Rrq(), QHostAddress::LocalHost, s.Ports.iTftp);
        const QNetworkDatagram answer = NextDatagram(*peers.back());
        QVERIFY(answer.isValid());
        if (i < 3) {
            QCOMPARE(TftpOpcode(answer.data()), quint16(toData));
        } else {
            QCOMPARE(TftpError(answer),
                     std::make_pair(int(teNotDefined), QStringLiteral("Too many transfers, try "
                                                                      "again later")));
            QCOMPARE(answer.senderPort(), int(s.Ports.iTftp));
        }
    }
    QCOMPARE(s.Svr.TransferCount(), 3);
    // Refused requests never reach the observer, so only three read callbacks occur.
    QCOMPARE(obs.Reads.size(), 3);
    QCOMPARE(s.Count(QStringLiteral("refused: 3 transfers are running")), 2);
}

void TstFwUpSvr::closingStopsTheTransfer_data() {
    QTest::addColumn<bool>("otherObserverStays");
    QTest::newRow("the last upgrade closes") << false;
    QTest::newRow("one of two upgrades closes") << true;
}

// Unregistering the serving observer during a transfer cancels it at once. The server stays active
// only while another observer is registered.
void TstFwUpSvr::closingStopsTheTransfer() {
    QFETCH(bool, otherObserverStays);
    TLoopServer s;
    TFakeObserver obs, other;
    obs.Serve = Image(30000);
    // The other observer has its own address and nothing to serve, so it cannot take over the
    // transfer.
    other.DevIp = QStringLiteral("127.0.0.99");
    s.Svr.RegisterObserver(&obs);
    if (otherObserverStays)
        s.Svr.RegisterObserver(&other);
    QVERIFY(s.Svr.StartServer());
    auto c = LoopPeer();
    QVERIFY(c);
    c->writeDatagram(Rrq(), QHostAddress::LocalHost, s.Ports.iTftp);
    const QNetworkDatagram data1 = NextDatagram(*c);
    QCOMPARE(TftpOpcode(data1.data()), quint16(toData));
    s.Svr.UnregisterObserver(&obs);
    QCOMPARE(s.Svr.TransferCount(), 0);
    QCOMPARE(TftpError(NextDatagram(*c)),
             std::make_pair(int(teNotDefined), QStringLiteral("Transfer cancelled")));
    // Acknowledging brings no more data: the file does not go on to the module.
    c->writeDatagram(TftpAckBytes(1), data1.senderAddress(), quint16(data1.senderPort()));
    const QNetworkDatagram more = NextDatagram(*c, 500);
    // A repeated error is allowed, but any further data block fails the test.
    QVERIFY(!more.isValid() || TftpOpcode(more.data()) != toData);
    // A cancelled transfer reports neither success nor failure.
    QVERIFY(obs.Completes.isEmpty());
    QCOMPARE(s.Svr.GetbServerActive(), otherObserverStays);
}

// The firmware file is deleted after the upgrade starts, so the next read request must be refused
// with file-not-found and logged with the path.
void TstFwUpSvr::fileProblemsAnsweredWithTheirError() {
    TLoopServer s;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fw.bin"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(Image(3000));
    f.close();
    TDevFwUp up(&s.Svr);
    QVERIFY(up.Start(file, QStringLiteral("02A0C8000001"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("127.0.0.1"), -1));
    QVERIFY(QFile::remove(file));
    auto c = LoopPeer();
    QVERIFY(c);
    c->writeDatagram(Rrq(), QHostAddress::LocalHost, s.Ports.iTftp);
    QCOMPARE(TftpError(NextDatagram(*c)),
             std::make_pair(int(teFileNotFound), QStringLiteral("File not found")));
    QCOMPARE(s.Count(QStringLiteral("refused: the firmware file %1 no longer exists").arg(file)),
             1);
    QCOMPARE(s.Svr.TransferCount(), 0);
}

// QTEST_GUILESS_MAIN provides the QCoreApplication that the event loop and the pid and path checks
// rely on.
QTEST_GUILESS_MAIN(TstFwUpSvr)
#include "tst_fwupsvr.moc"
