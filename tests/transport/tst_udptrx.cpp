// The UDP transceiver against the module simulator and hand-played modules on loopback
// addresses: search, reading and writing through the queue, resends, timeouts, echo, CAN status
// reports and the routing of datagrams.

#include "SimProcess.h"
#include "TestHome.h"
#include "UdpTestUtil.h"
#include "uCmdSetOrders.h"
#include "uDmDatabase.h"
#include "uGlobals.h"
#include "uHexText.h"
#include "uUdpTrx.h"

#include <QNetworkDatagram>
#include <QTest>

namespace {

/// A module played by the test itself, for exact control over what it sends.
class TFakeModule {
public:
    // Binds on a module address at the search port, so probes the transceiver sends to that
    // address arrive here.
    TFakeModule(const QString &AsAddr, quint16 APort) {
        FSock.bind(QHostAddress(AsAddr), APort, QAbstractSocket::DontShareAddress);
    }
    bool IsBound() const { return FSock.state() == QAbstractSocket::BoundState; }
    /// Waits for one datagram and remembers its sender.
    QByteArray Receive(int ATimeoutMs = 5000) {
        // Polls with QTest::qWait, which runs the event loop, so the transceiver keeps sending and
        // reading while the test waits. A timeout gives an empty array.
        QElapsedTimer t;
        t.start();
        while (!FSock.hasPendingDatagrams() && t.elapsed() < ATimeoutMs)
            QTest::qWait(5);
        if (!FSock.hasPendingDatagrams())
            return QByteArray();
        const QNetworkDatagram dg = FSock.receiveDatagram();
        // Remembers the plain IPv4 sender so Send can answer the transceiver's binding.
        FPeer = QHostAddress(dg.senderAddress().toIPv4Address());
        FPeerPort = quint16(dg.senderPort());
        return dg.data();
    }
    // Answers whoever sent the datagram that Receive last returned.
    void Send(const QByteArray &AData) { FSock.writeDatagram(AData, FPeer, FPeerPort); }

private:
    QUdpSocket FSock;
    QHostAddress FPeer;
    quint16 FPeerPort = 0;
};

// Builds an eight-byte status frame: 0xAA first, a zero byte, the code, the value in four
// big-endian bytes, then 0x55. CanFrame(0x0B, 300) gives AA 00 0B 00 00 01 2C 55.
QByteArray CanFrame(quint8 ACode, quint32 AValue) {
    QByteArray f(8, '\0');
    f[0] = char(0xAA);
    f[2] = char(ACode);
    f[3] = char(AValue >> 24);
    f[4] = char(AValue >> 16);
    f[5] = char(AValue >> 8);
    f[6] = char(AValue);
    f[7] = 0x55;
    return f;
}

} // namespace

class TstUdpTrx : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void searchRegistersEachModuleOnce();
    void searchAgainRaisesRawTextOnly();
    void queryAndSaveChangeTheSimulator();
    void droppedRequestIsResent();
    void silentModuleTimesOutAfterAllResends();
    void echoedCommandsAreParsed();
    void canStatusFromSimulator();
    void canStatusFrameBypassesReplyParsing();
    void eightBytesThatAreNoFrameTakeTheReplyPath();
    void canFrameFromUnknownSenderRegistersNothing();
    void sameSenderRegistersOnce();
    void invalidSearchReplyIsOnlyLogged();
    void changedPortRebindsButDevicesKeepTheirPath();
    void currentDeviceForgottenWithTheRegistry();
    void setTrxParam();
    void activeState();
    void invalidTargetIsReportedAndNothingSent();
    void slowModuleIsReadWithoutShift_data();
    void slowModuleIsReadWithoutShift();
    void strayDatagramsCompleteNothing_data();
    void strayDatagramsCompleteNothing();
    void sendNamesReplacedCharacters_data();
    void sendNamesReplacedCharacters();
    void thousandModulesAnswerInBursts();

private:
    /// Searches the fake module on 127.0.0.6 and returns its device.
    TDevice *FindFake(TFakeModule &AMod);
    /// Registers the handlers that record events, with loopback bindings and a short period.
    void Prepare(quint16 APort, const QString &AsTarget, int AiIntervalMs = 200, int AiReSend = 3);
    /// Builds the device's orders from the shipped command database.
    void LoadOrders(TDevice *ADev);
    /// Queues AOrder on ADev and waits for its result event.
    TOrderStatus RunOrder(TDevice *ADev, TOrder *AOrder, int ATimeoutMs = 10000);
    // Counts Tx log entries whose text equals AsText exactly, line end included.
    int TxCount(const QString &AsText) const;

    std::unique_ptr<TTestHome> FHome;
    std::unique_ptr<TMemoryLogView> FView;
    std::unique_ptr<TUdpTrx> FTrx;
    // Opened lazily by LoadOrders and reused for every device in the same test.
    std::unique_ptr<TDmDatabase> FDb;
    // Event recorders filled by the handlers in Prepare, in the order the events arrive.
    QList<TDevice *> FNewDevs;
    QList<QPair<TDevice *, QString>> FRawTexts;
    QList<TOrder *> FResults;
    // One status report: the device, the frame's code and its value.
    struct TCan {
        TDevice *Dev;
        quint8 Cmd;
        quint32 Value;
    };
    QList<TCan> FCan;
};

// The recorders are cleared because each test counts events from zero.
void TstUdpTrx::init() {
    gDebugMode = false;
    gShowStream = true;
    gWaitModuleRespond = true;
    FHome = std::make_unique<TTestHome>();
    FView = std::make_unique<TMemoryLogView>();
    FTrx = std::make_unique<TUdpTrx>();
    FNewDevs.clear();
    FRawTexts.clear();
    FResults.clear();
    FCan.clear();
}

// The transceiver goes first: its log controller points at FView, and it may refer to devices and
// orders built from FDb.
void TstUdpTrx::cleanup() {
    FTrx.reset();
    FDb.reset();
    FView.reset();
    FHome.reset();
}

void TstUdpTrx::Prepare(quint16 APort, const QString &AsTarget, int AiIntervalMs, int AiReSend) {
    FTrx->SetQueueParams(quint32(AiIntervalMs), AiReSend);
    FTrx->CreatLogCtrl(FView.get());
    FTrx->RegisterOnNewDev([this](TDevice *d) { FNewDevs << d; });
    FTrx->RegisterOnRcvStr([this](TDevice *d, const QString &s) { FRawTexts << qMakePair(d, s); });
    FTrx->RegisterOnRcvQuery([this](TDevice *, TQueryOrder *o) { FResults << o; });
    FTrx->RegisterOnRcvSave([this](TDevice *, TSaveOrder *o) { FResults << o; });
    FTrx->RegisterOnCanStatus([this](TDevice *d, quint8 c, quint32 v) { FCan << TCan{d, c, v}; });
    TrUdpTrxParam p;
    p._sSearchWord = QStringLiteral("QAV-SEARCH");
    p._iSearchPort = APort;
    p._iBindPort = APort;
    p._sSearchTarget = AsTarget;
    FTrx->SetTrxParam(p);
    FTrx->UdpSvr()->SetLocalAddresses({QStringLiteral("127.0.0.1")});
}

// The database is taken from the test binary's directory and built only once per test. A second
// device reuses it.
void TstUdpTrx::LoadOrders(TDevice *ADev) {
    if (!FDb) {
        FDb = std::make_unique<TDmDatabase>(BinDir() + QStringLiteral("/data.db"));
        FDb->DataModuleCreate();
    }
    DefQueryOrders(*FDb, ADev->Orders());
}

// Resets the status so an order that already ran, such as a query repeated after a save, is taken
// up again. Only results recorded after `before` count, so an earlier completion of the same order
// does not end the wait. On timeout the status is returned as it stands.
TOrderStatus TstUdpTrx::RunOrder(TDevice *ADev, TOrder *AOrder, int ATimeoutMs) {
    const int before = int(FResults.size());
    AOrder->OrderStatus = osUnExecuted;
    ADev->Queue().push_back(AOrder);
    QElapsedTimer t;
    t.start();
    while (!FResults.mid(before).contains(AOrder) && t.elapsed() < ATimeoutMs)
        QTest::qWait(5);
    return AOrder->OrderStatus;
}

int TstUdpTrx::TxCount(const QString &AsText) const {
    int n = 0;
    for (const TLogEntry &e : LogEntries(*FView))
        if (e.Header.startsWith(QLatin1String(">[Tx ->]")) && e.Text() == AsText)
            ++n;
    return n;
}

void TstUdpTrx::searchRegistersEachModuleOnce() {
    const quint16 port = FreeUdpPort();
    TSimProcess sim;
    QVERIFY2(sim.Start({"--count", "3", "--port", QString::number(port)}),
             qPrintable(sim.Errors()));
    Prepare(port, QStringLiteral("127.0.0.2-9"));
    FTrx->Search();
    QTRY_COMPARE_WITH_TIMEOUT(FNewDevs.size(), 3, 10000);
    // Gives late or duplicate replies time to arrive before counting.
    QTest::qWait(200); // nothing else arrives
    TDevices *devs = FTrx->GetDevices();
    QCOMPARE(devs->Count(), 3);
    QStringList ips;
    for (int i = 0; i < 3; ++i) {
        const TDevice *d = devs->Items(i);
        ips << d->DsIp;
        const int n = d->DsIp.section(QLatin1Char('.'), 3).toInt() - 1; // 127.0.0.2 is module 1
        QCOMPARE(d->DsMac, QStringLiteral("0251415600%1").arg(n, 2, 10, QLatin1Char('0')));
        QCOMPARE(d->DsName, QStringLiteral("QAVSIM-%1").arg(n, 2, 10, QLatin1Char('0')));
        QCOMPARE(d->DsVer, QStringLiteral("V1.0.0"));
        QCOMPARE(d->BindPeerIP(), d->DsIp);
        QCOMPARE(d->BindPeerPort(), port);
        QCOMPARE(d->BindIP(), QStringLiteral("127.0.0.1"));
        QCOMPARE(d->BindPort(), port);
        QCOMPARE(d->BindIndex(), 0);
    }
    ips.sort();
    QCOMPARE(ips, (QStringList{"127.0.0.2", "127.0.0.3", "127.0.0.4"}));
    // Eight probes went out, one per target address.
    QCOMPARE(TxCount(QStringLiteral("QAV-SEARCH")), 8);
}

// A second search finds the same two modules. They raise no new-device event; their reply text
// "ip,mac,name,ver" comes as raw text instead. The unchanged binding logs no second hint.
void TstUdpTrx::searchAgainRaisesRawTextOnly() {
    const quint16 port = FreeUdpPort();
    TSimProcess sim;
    QVERIFY(sim.Start({"--count", "2", "--port", QString::number(port)}));
    Prepare(port, QStringLiteral("127.0.0.2-3"));
    FTrx->Search();
    QTRY_COMPARE_WITH_TIMEOUT(FNewDevs.size(), 2, 10000);
    FTrx->Search();
    QTRY_COMPARE_WITH_TIMEOUT(FRawTexts.size(), 2, 10000);
    QCOMPARE(FTrx->GetDevices()->Count(), 2);
    QCOMPARE(FNewDevs.size(), 2);
    for (const auto &r : FRawTexts)
        QCOMPARE(
            r.second,
            QStringLiteral("%1,%2,%3,V1.0.0").arg(r.first->DsIp, r.first->DsMac, r.first->DsName));
    QCOMPARE(CountContaining(*FView, QStringLiteral("Local IP:")), 1);
}

void TstUdpTrx::queryAndSaveChangeTheSimulator() {
    const quint16 port = FreeUdpPort();
    TSimProcess sim;
    QVERIFY(sim.Start({"--count", "2", "--port", QString::number(port), "--verbose"}));
    Prepare(port, QStringLiteral("127.0.0.3"));
    FTrx->Search();
    QTRY_COMPARE_WITH_TIMEOUT(FNewDevs.size(), 1, 10000);
    TDevice *dev = FNewDevs.first();
    QCOMPARE(dev->DsIp, QStringLiteral("127.0.0.3"));
    LoadOrders(dev);
    TQueryOrder *wann = dev->Orders().FindQueryCmd(QStringLiteral("WANN"));
    QVERIFY(wann);
    QVERIFY(wann->Params().Count() >= 2);
    const QString defaults = wann->Params().sParamsDef();

    QCOMPARE(RunOrder(dev, wann), osSuccess);
    QCOMPARE(wann->Params().sParamsQueried(), defaults);

    QStringList values = SplitCommaText(defaults);
    // The first field flips between STATIC and DHCP and the second gets a new address, so the
    // saved text always differs from the defaults.
    values[0] =
        values[0] == QLatin1String("STATIC") ? QStringLiteral("DHCP") : QStringLiteral("STATIC");
    values[1] = QStringLiteral("10.20.30.40");
    const QString changed = values.join(QLatin1Char(','));
    TSaveOrder *save = dev->Orders().AddSave(QStringLiteral("WANN"), changed);
    QCOMPARE(RunOrder(dev, save), osSuccess);
    QVERIFY(sim.WaitForOutput(QStringLiteral("AT+WANN=") + changed));

    QCOMPARE(RunOrder(dev, wann), osSuccess);
    QCOMPARE(wann->Params().sParamsQueried(), changed);
    // The other module kept its values.
    QCOMPARE(sim.CountLines(QStringLiteral("127.0.0.2 <- ")), 0);

    // An unknown command fails the order, and the module's error reply is kept in sNewRcv.
    TQueryOrder *unknown = dev->Orders().AddQuery(QStringLiteral("NOSUCHCMD"));
    QCOMPARE(RunOrder(dev, unknown), osFailure);
    QCOMPARE(unknown->sNewRcv, QStringLiteral("+ERR=-2"));
}

void TstUdpTrx::droppedRequestIsResent() {
    const quint16 port = FreeUdpPort();
    TSimProcess sim;
    // The simulator leaves one request unanswered. The assertions show two copies sent and both
    // received, with the order still succeeding and iSendedNum counting the one resend.
    QVERIFY(sim.Start({"--port", QString::number(port), "--drop", "1", "--verbose"}));
    Prepare(port, QStringLiteral("127.0.0.2"), 100, 3);
    FTrx->Search();
    QTRY_COMPARE_WITH_TIMEOUT(FNewDevs.size(), 1, 10000);
    TDevice *dev = FNewDevs.first();
    LoadOrders(dev);
    TQueryOrder *mtu = dev->Orders().FindQueryCmd(QStringLiteral("MTU"));
    QVERIFY(mtu);
    QCOMPARE(RunOrder(dev, mtu), osSuccess);
    QCOMPARE(TxCount(QStringLiteral("AT+MTU\r\n")), 2);
    QTRY_COMPARE_WITH_TIMEOUT(sim.CountLines(QStringLiteral("<- 127.0.0.1:%1 AT+MTU").arg(port)), 2,
                              5000);
    QCOMPARE(mtu->iSendedNum(), 1);
}

void TstUdpTrx::silentModuleTimesOutAfterAllResends() {
    const quint16 port = FreeUdpPort();
    TSimProcess sim;
    QVERIFY(
        sim.Start({"--count", "2", "--port", QString::number(port), "--mute", "1", "--verbose"}));
    // Each request goes out once plus `resend` more times, 50 ms apart, before the order times out
    // and leaves the queue.
    const int resend = 2;
    Prepare(port, QStringLiteral("127.0.0.2-3"), 50, resend);
    FTrx->Search();
    QTRY_COMPARE_WITH_TIMEOUT(FNewDevs.size(), 2, 10000); // a muted module still answers the search
    // The registry order depends on which reply arrived first, so the muted module is picked by
    // its address.
    TDevice *dev = FTrx->GetDevices()->Items(0)->DsIp == QLatin1String("127.0.0.3")
                       ? FTrx->GetDevices()->Items(0)
                       : FTrx->GetDevices()->Items(1);
    QCOMPARE(dev->DsIp, QStringLiteral("127.0.0.3"));
    TQueryOrder *q = dev->Orders().AddQuery(QStringLiteral("MTU"));
    QCOMPARE(RunOrder(dev, q), osRequestTimedOut);
    QCOMPARE(TxCount(QStringLiteral("AT+MTU\r\n")), resend + 1);
    QTRY_COMPARE_WITH_TIMEOUT(
        sim.CountLines(QStringLiteral("127.0.0.3 <- 127.0.0.1:%1 AT+MTU").arg(port)), resend + 1,
        5000);
    QCOMPARE(sim.CountLines(QStringLiteral("127.0.0.3 -> ")), 1); // the search reply only
    QVERIFY(dev->Queue().empty());
}

// The module echoes each command before its answer. The raw text therefore starts with
// "AT+MTU\r\n", yet the values are parsed and a save followed by a query returns 1400.
void TstUdpTrx::echoedCommandsAreParsed() {
    const quint16 port = FreeUdpPort();
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(port), "--echo"}));
    Prepare(port, QStringLiteral("127.0.0.2"));
    FTrx->Search();
    QTRY_COMPARE_WITH_TIMEOUT(FNewDevs.size(), 1, 10000);
    TDevice *dev = FNewDevs.first();
    LoadOrders(dev);
    TQueryOrder *mtu = dev->Orders().FindQueryCmd(QStringLiteral("MTU"));
    QVERIFY(mtu);
    QCOMPARE(RunOrder(dev, mtu), osSuccess);
    QCOMPARE(mtu->Params().sParamsQueried(), mtu->Params().sParamsDef());
    QVERIFY(FRawTexts.last().second.startsWith(QLatin1String("AT+MTU\r\n\r\n+OK=")));
    TSaveOrder *save = dev->Orders().AddSave(QStringLiteral("MTU"), QStringLiteral("1400"));
    QCOMPARE(RunOrder(dev, save), osSuccess);
    QCOMPARE(RunOrder(dev, mtu), osSuccess);
    QCOMPARE(mtu->Params().sParamsQueried(), QStringLiteral("1400"));
}

void TstUdpTrx::canStatusFromSimulator() {
    const quint16 port = FreeUdpPort();
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(port), "--can-status", "20"}));
    Prepare(port, QStringLiteral("127.0.0.2"));
    FTrx->Search();
    QTRY_COMPARE_WITH_TIMEOUT(FNewDevs.size(), 1, 10000);
    // At least four frames are awaited so that both expected codes have a chance to appear. Each
    // frame is attributed to the single registered device.
    QTRY_VERIFY_WITH_TIMEOUT(FCan.size() >= 4, 10000);
    QSet<int> codes;
    for (const TCan &c : FCan) {
        QCOMPARE(c.Dev, FNewDevs.first());
        codes.insert(c.Cmd);
    }
    QVERIFY(codes.contains(0x0B) && codes.contains(0x10));
    // Status frames are not replies: they raise no raw-text event and register nothing.
    QCOMPARE(FRawTexts.size(), 0);
    QCOMPARE(FTrx->GetDevices()->Count(), 1);
}

void TstUdpTrx::canStatusFrameBypassesReplyParsing() {
    const quint16 port = FreeUdpPort();
    TFakeModule mod(QStringLiteral("127.0.0.6"), port);
    QVERIFY(mod.IsBound());
    // A 5000 ms interval keeps resends out of the test, and tmrSendTimer is called directly to
    // send the queued query at once.
    Prepare(port, QStringLiteral("127.0.0.6"), 5000, 3);
    FTrx->Search();
    QCOMPARE(mod.Receive(), QByteArray("QAV-SEARCH"));
    mod.Send("127.0.0.6,0251415600AA,FAKE,V9");
    QTRY_COMPARE_WITH_TIMEOUT(FNewDevs.size(), 1, 5000);
    TDevice *dev = FNewDevs.first();
    // A query waits for its reply while the module reports its status in between.
    TQueryOrder *q = dev->Orders().AddQuery(QStringLiteral("MTU"));
    // One parameter, so a one-value reply fits the query.
    q->Params().Add();
    q->OrderStatus = osUnExecuted;
    dev->Queue().push_back(q);
    FTrx->tmrSendTimer();
    QCOMPARE(mod.Receive(), QByteArray("AT+MTU\r\n"));
    // A status frame arrives while the query waits. It raises the status event with the decoded
    // code and value, but leaves the query in osWaitResult and produces no result.
    mod.Send(CanFrame(0x0B, 300));
    QTRY_COMPARE_WITH_TIMEOUT(FCan.size(), 1, 5000);
    QCOMPARE(FCan.first().Dev, dev);
    QCOMPARE(int(FCan.first().Cmd), 0x0B);
    QCOMPARE(FCan.first().Value, quint32(300));
    QCOMPARE(q->OrderStatus, osWaitResult);
    QVERIFY(FResults.isEmpty());
    // The endpoint logged the frame once, in hexadecimal: as text it is unreadable.
    QVERIFY(FView->Texts().contains(BytesToHex(CanFrame(0x0B, 300), QStringLiteral(" "))));
    QVERIFY(!FView->Texts().contains(AsciiBytesToStr(CanFrame(0x0B, 300))));
    // The real reply arriving afterwards still completes the waiting query.
    mod.Send("\r\n+OK=1500\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(FResults.size(), 1, 5000);
    QCOMPARE(q->OrderStatus, osSuccess);
    QCOMPARE(q->Params().sParamsQueried(), QStringLiteral("1500"));
}

void TstUdpTrx::eightBytesThatAreNoFrameTakeTheReplyPath() {
    const quint16 port = FreeUdpPort();
    TFakeModule mod(QStringLiteral("127.0.0.6"), port);
    Prepare(port, QStringLiteral("127.0.0.6"));
    FTrx->Search();
    QCOMPARE(mod.Receive(), QByteArray("QAV-SEARCH"));
    mod.Send("127.0.0.6,0251415600AA,FAKE,V9");
    QTRY_COMPARE_WITH_TIMEOUT(FNewDevs.size(), 1, 5000);
    // Changing the end byte from 0x55 to 0x56 makes the eight bytes no frame. They go the reply
    // path as raw text, as does the eight-byte text that follows: recognising a frame needs the
    // markers as well as the length.
    const QByteArray almost = CanFrame(0x0B, 1).replace(7, 1, "\x56");
    mod.Send(almost);
    mod.Send("+OK=1,2\r"); // 8 bytes of text
    QTRY_COMPARE_WITH_TIMEOUT(FRawTexts.size(), 2, 5000);
    QCOMPARE(FRawTexts.at(0).second, AsciiBytesToStr(almost));
    QCOMPARE(FRawTexts.at(1).second, QStringLiteral("+OK=1,2\r"));
    QVERIFY(FCan.isEmpty());
}

void TstUdpTrx::canFrameFromUnknownSenderRegistersNothing() {
    const quint16 port = FreeUdpPort();
    TFakeModule mod(QStringLiteral("127.0.0.6"), port);
    Prepare(port, QStringLiteral("127.0.0.6"));
    FTrx->Search();
    QCOMPARE(mod.Receive(), QByteArray("QAV-SEARCH"));
    // The frame arrives before the search reply, while its sender is still unknown. It raises no
    // status event and registers no device; only the search reply that follows registers one.
    mod.Send(CanFrame(0x10, 1));
    mod.Send("127.0.0.6,0251415600AA,FAKE,V9");
    QTRY_COMPARE_WITH_TIMEOUT(FNewDevs.size(), 1, 5000);
    QVERIFY(FCan.isEmpty());
    QCOMPARE(FTrx->GetDevices()->Count(), 1);
}

void TstUdpTrx::sameSenderRegistersOnce() {
    const quint16 port = FreeUdpPort();
    TFakeModule mod(QStringLiteral("127.0.0.6"), port);
    Prepare(port, QStringLiteral("127.0.0.6"));
    FTrx->Search();
    QCOMPARE(mod.Receive(), QByteArray("QAV-SEARCH"));
    // Both replies come from the same address and port with different MACs. The first registers a
    // device; the second only raises raw text for that same device.
    mod.Send("127.0.0.6,0251415600AA,FIRST,V1");
    mod.Send("127.0.0.6,0251415600BB,SECOND,V1");
    QTRY_COMPARE_WITH_TIMEOUT(FRawTexts.size(), 1, 5000);
    QCOMPARE(FNewDevs.size(), 1);
    QCOMPARE(FTrx->GetDevices()->Count(), 1);
    QCOMPARE(FRawTexts.first().first->DsName, QStringLiteral("FIRST"));
    QCOMPARE(FRawTexts.first().second, QStringLiteral("127.0.0.6,0251415600BB,SECOND,V1"));
}

void TstUdpTrx::invalidSearchReplyIsOnlyLogged() {
    const quint16 port = FreeUdpPort();
    TFakeModule mod(QStringLiteral("127.0.0.6"), port);
    Prepare(port, QStringLiteral("127.0.0.6"));
    FTrx->Search();
    QCOMPARE(mod.Receive(), QByteArray("QAV-SEARCH"));
    // A reply whose MAC field does not parse is logged but registers nothing.
    mod.Send("127.0.0.6,NOTAMAC,FAKE,V9");
    QTRY_VERIFY_WITH_TIMEOUT(FView->Texts().contains(QStringLiteral("127.0.0.6,NOTAMAC,FAKE,V9")),
                             5000);
    QCOMPARE(FTrx->GetDevices()->Count(), 0);
    QVERIFY(FNewDevs.isEmpty());
}

void TstUdpTrx::changedPortRebindsButDevicesKeepTheirPath() {
    const quint16 port = FreeUdpPort();
    quint16 other = FreeUdpPort();
    while (other == port)
        other = FreeUdpPort();
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(port)}));
    Prepare(port, QStringLiteral("127.0.0.2"));
    FTrx->Search();
    QTRY_COMPARE_WITH_TIMEOUT(FNewDevs.size(), 1, 10000);
    TDevice *dev = FNewDevs.first();

    // _iBindPort is left unset here, and the binding moves to the new search port, logging a
    // second hint. The device keeps the module's peer port and binding index, so commands still
    // reach it.
    TrUdpTrxParam p;
    p._sSearchWord = QStringLiteral("QAV-SEARCH");
    p._iSearchPort = other;
    p._sSearchTarget = QStringLiteral("127.0.0.2");
    FTrx->SetTrxParam(p);
    FTrx->Search();
    QCOMPARE(FTrx->UdpSvr()->Binding(0).Port, other);
    QCOMPARE(CountContaining(*FView, QStringLiteral("Local IP:")), 2);
    QCOMPARE(dev->BindPeerPort(), port);
    QCOMPARE(dev->BindIndex(), 0);
    // Commands still reach the module, now from the new port.
    TQueryOrder *q = dev->Orders().AddQuery(QStringLiteral("MTU"));
    QCOMPARE(RunOrder(dev, q), osSuccess);
}

void TstUdpTrx::currentDeviceForgottenWithTheRegistry() {
    // Registers a device directly, with no network involved; the binding needs only a peer.
    QVERIFY(!FTrx->GetCurrentDev());
    TBinding b;
    b.PeerIP = QStringLiteral("127.0.0.6");
    b.PeerPort = 1;
    TDevice *dev =
        FTrx->GetDevices()->AddEx(QStringLiteral("127.0.0.6"), QStringLiteral("0251415600AA"),
                                  QStringLiteral("N"), QStringLiteral("V"), b);
    QVERIFY(dev);
    FTrx->SetCurrentDev(dev);
    QCOMPARE(FTrx->GetCurrentDev(), dev);
    // Clearing the registry also clears the current device. A device added later with the same
    // address and MAC does not become current.
    FTrx->GetDevices()->Clear();
    QVERIFY(!FTrx->GetCurrentDev());
    // A device registered afterwards is not taken for the old one.
    TDevice *again =
        FTrx->GetDevices()->AddEx(QStringLiteral("127.0.0.6"), QStringLiteral("0251415600AA"),
                                  QStringLiteral("N"), QStringLiteral("V"), b);
    QVERIFY(again);
    QVERIFY(!FTrx->GetCurrentDev());
}

void TstUdpTrx::setTrxParam() {
    // The defaults before any parameters are set.
    QCOMPARE(FTrx->sSearchWord(), QStringLiteral("QAV-SEARCH"));
    QCOMPARE(FTrx->iSearchPort(), quint16(48899));
    QVERIFY(FTrx->sSearchTarget().isEmpty());
    TrUdpTrxParam p;
    p._sSearchWord = QStringLiteral("FINDME1234");
    p._iSearchPort = 40000;
    p._iBindPort = 1;
    p._sSearchTarget = QStringLiteral("127.0.0.2-9");
    FTrx->SetTrxParam(p);
    QCOMPARE(FTrx->sSearchWord(), QStringLiteral("FINDME1234"));
    QCOMPARE(FTrx->iSearchPort(), quint16(40000));
    QCOMPARE(FTrx->sSearchTarget(), QStringLiteral("127.0.0.2-9"));
    // Parameter objects of other kinds leave the UDP settings as they were.
    FTrx->SetTrxParam(TTrxParam());
    FTrx->SetTrxParam(TTrxParam(TrOpenCom()));
    QCOMPARE(FTrx->sSearchWord(), QStringLiteral("FINDME1234"));
    QCOMPARE(FTrx->iSearchPort(), quint16(40000));
}

void TstUdpTrx::activeState() {
    const quint16 port = FreeUdpPort();
    Prepare(port, QStringLiteral("127.0.0.2"));
    // Inactive until the first search binds.
    QVERIFY(!FTrx->GetIsActive());
    FTrx->Search();
    QVERIFY(FTrx->GetIsActive());
    QVERIFY(FTrx->SetIsActive(false));
    QVERIFY(!FTrx->GetIsActive());
    QVERIFY(FTrx->SetIsActive(true));
    QVERIFY(FTrx->GetIsActive());
}

void TstUdpTrx::invalidTargetIsReportedAndNothingSent() {
    const quint16 port = FreeUdpPort();
    // A prefix-style target is rejected. Search then sends no probe, stays inactive and logs a
    // warning that names the target.
    Prepare(port, QStringLiteral("127.0.0.0/8"));
    FTrx->Search();
    QVERIFY(!FTrx->GetIsActive());
    QCOMPARE(TxCount(QStringLiteral("QAV-SEARCH")), 0);
    bool warned = false;
    for (const auto &e : LogEntries(*FView))
        warned = warned || (e.Header.startsWith(QLatin1String(">[Warn]")) &&
                            e.Text().contains(QLatin1String("127.0.0.0/8")));
    QVERIFY(warned);
}

// Returns nullptr if the probe never reaches the fake module, or if no device registers within 5 s
// (value(0) on an empty list).
TDevice *TstUdpTrx::FindFake(TFakeModule &AMod) {
    FTrx->Search();
    if (AMod.Receive() != QByteArray("QAV-SEARCH"))
        return nullptr;
    AMod.Send("127.0.0.6,0251415600AA,FAKE,V9");
    QElapsedTimer t;
    t.start();
    while (FNewDevs.isEmpty() && t.elapsed() < 5000)
        QTest::qWait(5);
    return FNewDevs.value(0);
}

// Statuses are stored as ints so QList<int> can carry them as test data.
void TstUdpTrx::slowModuleIsReadWithoutShift_data() {
    QTest::addColumn<QStringList>("commands"); // CMD (query) or CMD=VALUES (set)
    QTest::addColumn<QList<int>>("statuses");  // the result of each, in order
    // The module answers later than the send interval, so each command goes out twice and its
    // second answer comes while the next command waits. Same-shaped answers (one value, or
    // "+OK") tell nothing apart; the late one must not complete the next command.
    QTest::newRow("queries") << QStringList{"WANN", "MTU", "WEBPORT", "UART1", "TCPTOA"}
                             << QList<int>(5, osSuccess);
    QTest::newRow("sets") << QStringList{"MTU=1400", "NOSUCH=1"}
                          << QList<int>{osSuccess, osFailure};
}

void TstUdpTrx::slowModuleIsReadWithoutShift() {
    QFETCH(QStringList, commands);
    QFETCH(QList<int>, statuses);
    const quint16 port = FreeUdpPort();
    TSimProcess sim;
    // Answers come 250 ms late while the send interval is 100 ms. Each command is resent, and the
    // answer to its first copy arrives while the next command waits.
    QVERIFY(sim.Start({"--port", QString::number(port), "--delay", "250", "--verbose"}));
    Prepare(port, QStringLiteral("127.0.0.2"), 100, 3);
    FTrx->Search();
    QTRY_COMPARE_WITH_TIMEOUT(FNewDevs.size(), 1, 10000);
    TDevice *dev = FNewDevs.first();
    LoadOrders(dev);
    QList<TOrder *> orders;
    for (const QString &c : commands) {
        // section splits at the first '=': the command word, then everything after it as the
        // values.
        TOrder *o = c.contains(QLatin1Char('=')) ? static_cast<TOrder *>(dev->Orders().AddSave(
                                                       c.section('=', 0, 0), c.section('=', 1)))
                                                 : dev->Orders().FindQueryCmd(c);
        QVERIFY2(o, qPrintable(c));
        o->OrderStatus = osUnExecuted;
        dev->Queue().push_back(o);
        orders << o;
    }
    QTRY_COMPARE_WITH_TIMEOUT(FResults.size(), orders.size(), 30000);
    // Equal lists mean every order completed exactly once and in queue order. Query values must
    // equal the simulator's defaults, which a shifted answer would break.
    QCOMPARE(FResults, orders);
    for (int i = 0; i < orders.size(); ++i) {
        QCOMPARE(int(orders[i]->OrderStatus), statuses[i]);
        if (orders[i]->OrderClass == ocQueryOrder) {
            const auto *q = static_cast<TQueryOrder *>(orders[i]);
            QCOMPARE(q->Params().sParamsQueried(), q->Params().sParamsDef());
        }
    }
    // Slow, not silent: every command went out more than once.
    QVERIFY(TxCount(orders.first()->sToSendText()) >= 2);
}

// "R" is replaced by the real reply for the requested command when it is sent.
void TstUdpTrx::strayDatagramsCompleteNothing_data() {
    QTest::addColumn<QList<QByteArray>>("answer"); // "R" stands for the real reply
    QTest::newRow("answer sent three times") << QList<QByteArray>{"R", "R", "R"};
    QTest::newRow("answer with its line ends apart") << QList<QByteArray>{"\r\n", "R", "\r\n"};
    QTest::newRow("search reply before the answer")
        << QList<QByteArray>{"127.0.0.6,0251415600AA,FAKE,V9", "R"};
    QTest::newRow("another command's echo and answer first")
        << QList<QByteArray>{"AT+SOCKA\r\n\r\n+OK=9\r\n", "R"};
}

void TstUdpTrx::strayDatagramsCompleteNothing() {
    QFETCH(QList<QByteArray>, answer);
    const quint16 port = FreeUdpPort();
    TFakeModule mod(QStringLiteral("127.0.0.6"), port);
    QVERIFY(mod.IsBound());
    // The 5000 ms interval means no resends happen, which is why each iSendedNum stays 0.
    Prepare(port, QStringLiteral("127.0.0.6"), 5000, 3);
    TDevice *dev = FindFake(mod);
    QVERIFY(dev);
    // Three commands of one value each: the value count cannot tell their answers apart.
    const QMap<QByteArray, QByteArray> values{
        {"MTU", "1500"}, {"WEBPORT", "80"}, {"TCPTOA", "300"}};
    QList<TOrder *> orders;
    for (const char *cmd : {"MTU", "WEBPORT", "TCPTOA"}) {
        TQueryOrder *q = dev->Orders().AddQuery(QString::fromLatin1(cmd));
        q->Params().Add();
        q->OrderStatus = osUnExecuted;
        dev->Queue().push_back(q);
        orders << q;
    }
    // Sends the first queued order now. The module answers each request before waiting for the
    // next, so each order goes out only after the one before it completes.
    FTrx->tmrSendTimer();
    for (int i = 0; i < orders.size(); ++i) {
        const QByteArray request = mod.Receive();
        // "AT+MTU\r\n" with its "AT+" removed and then trimmed gives "MTU".
        const QByteArray word = request.mid(3).trimmed();
        QVERIFY2(values.contains(word), request.constData());
        // Every datagram of the answer is on its way before the transceiver sees the first.
        for (const QByteArray &part : answer)
            mod.Send(part == "R" ? "\r\n+OK=" + values.value(word) + "\r\n" : part);
    }
    QTRY_COMPARE_WITH_TIMEOUT(FResults.size(), orders.size(), 10000);
    QCOMPARE(FResults, orders);
    for (TOrder *o : orders) {
        auto *q = static_cast<TQueryOrder *>(o);
        QCOMPARE(q->OrderStatus, osSuccess);
        QCOMPARE(q->Params().sParamsQueried(),
                 QString::fromLatin1(values.value(q->sCmdWord().toLatin1())));
        QCOMPARE(q->iSendedNum(), 0);
    }
}

// Each replaced character becomes '?' on the wire. The warning names each distinct character once,
// in order of first use, so "€" appears once even though it occurs twice.
void TstUdpTrx::sendNamesReplacedCharacters_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("onWire");
    QTest::addColumn<QString>("warning");
    QTest::newRow("ASCII goes out as it is") << "admin,pass"
                                             << "admin,pass" << QString();
    QTest::newRow("others are named once")
        << QStringLiteral("admin,p€ssw中rd€") << "admin,p?ssw?rd?"
        << QStringLiteral("Characters not sendable over UDP (7-bit ASCII) were replaced by "
                          "\"?\": €, 中");
}

void TstUdpTrx::sendNamesReplacedCharacters() {
    QFETCH(QString, value);
    QFETCH(QString, onWire);
    QFETCH(QString, warning);
    const quint16 port = FreeUdpPort();
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(port), "--verbose"}));
    Prepare(port, QStringLiteral("127.0.0.2"));
    FTrx->Search();
    QTRY_COMPARE_WITH_TIMEOUT(FNewDevs.size(), 1, 10000);
    TDevice *dev = FNewDevs.first();
    // Cleared so that only warnings from this save are collected.
    FView->Clear();
    TSaveOrder *save = dev->Orders().AddSave(QStringLiteral("WEBU"), value);
    QCOMPARE(RunOrder(dev, save), osSuccess);
    // The simulator's output shows the line end as the escaped text "\r\n".
    QVERIFY(sim.WaitForOutput(QStringLiteral("AT+WEBU=") + onWire + QStringLiteral("\\r\\n")));
    QStringList warnings;
    for (const TLogEntry &e : LogEntries(*FView))
        if (e.Header.startsWith(QLatin1String(">[Warn]")))
            warnings << e.Text();
    QCOMPARE(warnings, warning.isEmpty() ? QStringList() : QStringList{warning});
}

void TstUdpTrx::thousandModulesAnswerInBursts() {
    // A thousand search replies in one burst, then one send tick to all of them and a burst of
    // answers: the bursts are handed on in slices and the tick is split, and still every
    // module registers once, in the order it answered, gets its command exactly once and has
    // its answer taken.
    const int n = 1000;
    const quint16 port = FreeUdpPort();
    // Search is never called here, so the bindings are made directly. The modules' replies alone
    // register them.
    Prepare(port, QStringLiteral("127.0.0.1"), 1000, 3);
    QVERIFY(FTrx->UdpSvr()->F5Bindings(port));
    std::vector<std::unique_ptr<QUdpSocket>> mods;
    for (int i = 0; i < n; ++i) {
        mods.push_back(std::make_unique<QUdpSocket>());
        QVERIFY(mods.back()->bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        mods.back()->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    }
    // The MAC field is "0251415" followed by the index in five digits, so every reply is distinct.
    for (int i = 0; i < n; ++i)
        mods[size_t(i)]->writeDatagram(QStringLiteral("127.0.0.1,0251415%1,M%2,V1")
                                           .arg(i, 5, 10, QLatin1Char('0'))
                                           .arg(i)
                                           .toLatin1(),
                                       QHostAddress(QStringLiteral("127.0.0.1")), port);
    QTRY_COMPARE_WITH_TIMEOUT(FNewDevs.size(), n, 30000);
    TDevices *devs = FTrx->GetDevices();
    QCOMPARE(devs->Count(), n);
    for (int i = 0; i < n; ++i) {
        // Registry position i belongs to module i, so devices register in the order their replies
        // were sent.
        QCOMPARE(devs->Items(i)->BindPeerPort(), mods[size_t(i)]->localPort());
        QCOMPARE(devs->IndexOf(devs->Items(i)), i);
    }

    QList<TOrder *> orders;
    for (int i = 0; i < n; ++i) {
        TDevice *dev = devs->Items(i);
        orders << dev->Orders().AddSave(QStringLiteral("MTU"), QString::number(1000 + i));
        orders.last()->OrderStatus = osUnExecuted;
        dev->Queue().push_back(orders.last());
    }
    // The tick's sends may be split over several slices; this waits until every module holds a
    // datagram.
    const auto allSent = [&] {
        return std::all_of(mods.begin(), mods.end(),
                           [](const auto &m) { return m->hasPendingDatagrams(); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allSent(), 30000);
    for (int i = 0; i < n; ++i) {
        QUdpSocket &m = *mods[size_t(i)];
        // Each module gets exactly its own save command, once, and every order carries the same
        // SendTick however many slices the tick took.
        QCOMPARE(m.receiveDatagram().data(),
                 QStringLiteral("AT+MTU=%1\r\n").arg(1000 + i).toLatin1());
        QVERIFY(!m.hasPendingDatagrams());
        // One tick, however many slices it took.
        QCOMPARE(orders[i]->SendTick, orders[0]->SendTick);
    }
    for (int i = 0; i < n; ++i)
        mods[size_t(i)]->writeDatagram("\r\n+OK\r\n", QHostAddress(QStringLiteral("127.0.0.1")),
                                       port);
    // Every answer is matched to its module's order, which succeeds and leaves that device's queue
    // empty.
    QTRY_COMPARE_WITH_TIMEOUT(FResults.size(), n, 30000);
    for (int i = 0; i < n; ++i) {
        QCOMPARE(orders[i]->OrderStatus, osSuccess);
        QVERIFY(devs->Items(i)->Queue().empty());
    }
}

// Same test main as the endpoint tests; the .moc include serves the Q_OBJECT class defined in this
// file.
QTEST_GUILESS_MAIN(TstUdpTrx)
#include "tst_udptrx.moc"
