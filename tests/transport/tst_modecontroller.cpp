// The mode controller without a window: every listener gets every transceiver event, the
// subscriptions survive mode switches, a retired transceiver stays mute, and the listeners hear
// of a release before its devices go. Events are fed through the network transceiver's receive
// handler, as its endpoint would deliver datagrams (no socket is opened).

#include "TestBinding.h"
#include "TestHome.h"
#include "uCfgMode.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uGlobals.h"
#include "uModeController.h"
#include "uUartTrx.h"
#include "uUdpTrx.h"
#include <QEventLoop>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

namespace {

const QString cIp = QStringLiteral("127.0.0.2");
const QString cMac = QStringLiteral("ACCF23000001");

/// The module as registered by an earlier search reply (no event).
TDevice *Registered(TUdpTrx *ATrx) {
    if (TDevice *dev = ATrx->Devices().GetDevByPeer(PeerBinding(cIp)))
        return dev;
    return ATrx->Devices().AddEx(cIp, cMac, "M", "1.0", PeerBinding(cIp));
}

/// Makes ATrx raise one event of AsKind, as the datagrams of a module would.
void Feed(TUdpTrx *ATrx, const QString &AsKind) {
    if (AsKind == QLatin1String("new device")) {
        ATrx->Devices().Clear();
        ATrx->UdpSvrUDPRead("127.0.0.2,ACCF23000001,QAV-M100,V1.0", PeerBinding(cIp));
        return;
    }
    TDevice *dev = Registered(ATrx);
    TOrder *order = nullptr;
    QByteArray reply = "hello";
    if (AsKind == QLatin1String("query result")) {
        TQueryOrder *q = dev->Orders().AddQuery(QStringLiteral("MTU"));
        q->Params().Add()->sParamName = QStringLiteral("MTU");
        order = q;
        reply = "+OK=1500\r\n";
    } else if (AsKind == QLatin1String("save result")) {
        order = dev->Orders().AddSave(QStringLiteral("MTU"), QStringLiteral("1400"));
        reply = "+OK\r\n";
    } else if (AsKind == QLatin1String("can status")) {
        reply = QByteArray::fromHex("aa000b0000002a55");
    }
    if (order) {
        order->OrderStatus = osWaitResult;
        dev->Queue().push_back(order);
    }
    ATrx->UdpSvrUDPRead(reply, PeerBinding(cIp));
}

/// One listener: counts the controller's signal of one kind.
class TListener : public QObject {
public:
    TListener(TModeController &AMode, const QString &AsKind) {
        auto count = [this] { ++Count; };
        if (AsKind == QLatin1String("new device"))
            connect(&AMode, &TModeController::NewDevice, this, count);
        else if (AsKind == QLatin1String("query result"))
            connect(&AMode, &TModeController::QueryResult, this, count);
        else if (AsKind == QLatin1String("save result"))
            connect(&AMode, &TModeController::SaveResult, this, count);
        else if (AsKind == QLatin1String("received text"))
            connect(&AMode, &TModeController::ReceivedText, this, count);
        else if (AsKind == QLatin1String("can status"))
            connect(&AMode, &TModeController::CanStatus, this, count);
    }
    int Count = 0;
};

TUdpTrx *UdpTrx(const TModeController &AMode) {
    return qobject_cast<TUdpTrx *>(AMode.CurrentTrx());
}

} // namespace

class TstModeController : public QObject {
    Q_OBJECT
private slots:
    void init() { gWaitModuleRespond = true; }

    void everyListenerGetsEveryEventAcrossSwitches_data();
    void everyListenerGetsEveryEventAcrossSwitches();
    void releaseIsAnnouncedBeforeTheDevicesGo();
    void retiredTransceiverOutlivesNestedLoops();
    void searchParamsReachEveryNetworkTransceiver();
    void serialModeWithoutDatabaseStillChangesTheMode();
    void serialModeBuildsTheDevicesOrders();
};

void TstModeController::everyListenerGetsEveryEventAcrossSwitches_data() {
    QTest::addColumn<QString>("kind");
    for (const char *kind :
         {"new device", "query result", "save result", "received text", "can status"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

void TstModeController::everyListenerGetsEveryEventAcrossSwitches() {
    QFETCH(QString, kind);
    TModeController mode;
    TListener a(mode, kind), b(mode, kind);
    mode.SwitchMode(tmUdp);
    TUdpTrx *first = UdpTrx(mode);
    QVERIFY(first);
    Feed(first, kind);
    QCOMPARE(a.Count, 1);
    QCOMPARE(b.Count, 1);

    // A new transceiver; nobody subscribes again.
    mode.SwitchMode(tmUdp);
    TUdpTrx *second = UdpTrx(mode);
    QVERIFY(second && second != first);
    Feed(second, kind);
    QCOMPARE(a.Count, 2);
    QCOMPARE(b.Count, 2);

    // The retired one lives until the event loop frees it, and nothing it raises gets out.
    const QPointer<TUdpTrx> retired(first);
    QCOMPARE(mode.RetiredCount(), 1);
    Feed(first, kind);
    QCOMPARE(a.Count, 2);
    QCOMPARE(b.Count, 2);
    QTRY_VERIFY(retired.isNull());
    QCOMPARE(mode.RetiredCount(), 0);
}

void TstModeController::releaseIsAnnouncedBeforeTheDevicesGo() {
    TModeController mode;
    mode.SwitchMode(tmUdp);
    QStringList steps;
    auto watch = [&](TUdpTrx *AOld, QObject *AContext) {
        TDevice *dev = Registered(AOld);
        connect(&mode, &TModeController::AboutToRelease, AContext,
                [&steps, &mode, AOld, dev](ISend *A) {
                    // Still the current transceiver, its registry and its device.
                    const bool alive = A == static_cast<ISend *>(AOld) && mode.Trx() == A &&
                                       A->GetDevices()->IndexOf(dev) == 0 && dev->DsMac == cMac;
                    steps << (alive ? "about to release" : "released too early");
                });
        connect(&mode, &TModeController::TrxChanged, AContext,
                [&steps](ISend *ANew) { steps << (ANew ? "changed" : "none"); });
        connect(AOld, &QObject::destroyed, AContext, [&steps] { steps << "freed"; });
    };
    {
        QObject context;
        watch(UdpTrx(mode), &context);
        mode.SwitchMode(tmUdp);
        QTRY_COMPARE(steps, (QStringList{"about to release", "changed", "freed"}));
    }
    // The shutdown release frees at once, after the same announcement.
    steps.clear();
    QObject context;
    watch(UdpTrx(mode), &context);
    mode.Release();
    QCOMPARE(steps, (QStringList{"about to release", "freed", "none"}));
    QVERIFY(!mode.Trx());
    QCOMPARE(mode.Mode(), tmNone);
}

void TstModeController::retiredTransceiverOutlivesNestedLoops() {
    TModeController mode;
    mode.SwitchMode(tmUdp);
    const QPointer<TTrx> old(mode.CurrentTrx());
    // As in the program: the outer loop runs, and the switch happens inside a nested loop (a
    // serial send's pause) that has the old transceiver on its call stack.
    QEventLoop outer;
    bool aliveInNested = false;
    QTimer::singleShot(0, &outer, [&] {
        QEventLoop nested;
        mode.SwitchMode(tmUdp);
        QTimer::singleShot(150, &nested, &QEventLoop::quit);
        nested.exec();
        aliveInNested = !old.isNull();
    });
    QTimer::singleShot(5000, &outer, &QEventLoop::quit);
    connect(old.data(), &QObject::destroyed, &outer, &QEventLoop::quit);
    outer.exec();
    QVERIFY(aliveInNested);
    QVERIFY(old.isNull());
}

void TstModeController::searchParamsReachEveryNetworkTransceiver() {
    TModeController mode;
    TrUdpTrxParam p;
    p._sSearchWord = QStringLiteral("FIND-ME");
    p._iSearchPort = 4464;
    p._iBindPort = 4464;
    p._sSearchTarget = QStringLiteral("127.0.0.2-4");
    mode.SetSearchParams(p);
    mode.SwitchMode(tmUdp);
    QCOMPARE(UdpTrx(mode)->sSearchWord(), p._sSearchWord);
    QCOMPARE(UdpTrx(mode)->iSearchPort(), quint16(4464));
    QCOMPARE(UdpTrx(mode)->sSearchTarget(), p._sSearchTarget);
    // Changed while current, and kept for the next one.
    p._sSearchWord = QStringLiteral("AGAIN");
    mode.SetSearchParams(p);
    QCOMPARE(UdpTrx(mode)->sSearchWord(), QStringLiteral("AGAIN"));
    mode.SwitchMode(tmUdp);
    QCOMPARE(UdpTrx(mode)->sSearchWord(), QStringLiteral("AGAIN"));
    QVERIFY(!mode.CfgMode());
    QVERIFY(!mode.StartCfgMode());
}

void TstModeController::serialModeWithoutDatabaseStillChangesTheMode() {
    DestroyDmDatabase();
    TModeController mode;
    TrOpenCom com;
    com.sComName = QStringLiteral("/dev/ttyQAV-none");
    mode.SetSerialParams(com);
    QSignalSpy changed(&mode, &TModeController::TrxChanged);
    mode.SwitchMode(tmUdp);
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, mode.SwitchMode(tmUart));
    // The listeners set up the serial mode all the same.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(mode.Mode(), tmUart);
    auto *uart = qobject_cast<TUartTrx *>(mode.CurrentTrx());
    QVERIFY(uart);
    QCOMPARE(uart->Comm()->PortName(), com.sComName);
    QVERIFY(mode.CfgMode());
    // The port is closed: no handshake.
    QVERIFY(!mode.StartCfgMode());
    QVERIFY(!mode.IsCfgModeRunning());
}

void TstModeController::serialModeBuildsTheDevicesOrders() {
    TTestHome home;
    CreateDmDatabase(BinDir() + QStringLiteral("/data.db"));
    QVERIFY(DmDatabase());
    TModeController mode;
    mode.SwitchMode(tmUart);
    TDevice *dev = mode.Trx()->GetCurrentDev();
    QVERIFY(dev && dev->DbChecked);
    QVERIFY(dev->Orders().Count() > 0);
    QVERIFY(dev->Orders().FindQueryCmd(QStringLiteral("MID")));
    DestroyDmDatabase();
}

QTEST_GUILESS_MAIN(TstModeController)
#include "tst_modecontroller.moc"
