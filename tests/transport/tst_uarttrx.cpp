// Serial transceiver and configuration-mode handshake over a socat pseudo-terminal pair, against
// the module simulator (qavsim --serial) and against a module played in-process where the
// timing must be exact.

#include "SimProcess.h"
#include "TestHome.h"
#include "TestSocat.h"
#include "uCfgMode.h"
#include "uGlobals.h"
#include "uJobPool.h"
#include "uUartTrx.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

namespace {
// Tests drive a TUartTrx on end A of a pseudo-terminal pair, with its log captured in a
// TMemoryLogView, while end B is served either by a simulator process or by a TCommCtrl that
// answers in-process. The early cases check how MakeOpenCom parses text fields, how SetTrxParam
// applies a record, opening and closing, and what a send puts on the wire. The later cases run
// TCfgModeHandshake and judge it by its Finished signal and by how often the success and failure
// lines appear in the log. The pair is started once in initTestCase and shared by every case.
// After each case, cleanup empties the global job pool and resets gDebugMode, so leftover jobs or
// debug logging cannot leak into the next case.
const QString cSucceed = "Enter config mode Succeed   (^_^) ";
const QString cFailure = "Enter config mode Failure!   T_T ";

// Counts exact whole-line matches, so a line that only contains the text is not counted; the
// handshake tests use it to prove that a result was logged exactly once.
int CountOf(const TMemoryLogView &AView, const QString &AsLine) {
    return int(AView.Texts().count(AsLine));
}

// The transceiver under test on one end of the pair, with its log in memory.
struct TUartFixture {
    // View is declared before Trx, so it is constructed first and destroyed last, and it outlives
    // the transceiver that logs into it.
    TMemoryLogView View;
    TUartTrx Trx;
    // Tests that pass 0 or 50 shorten the pause after each accepted send, so that the handshake's
    // own timeout decides the timing under test.
    TUartFixture(const QString &AsPort, int ASendWaitMs = TUartTrx::DefSendWaitMs) {
        Trx.CreatLogCtrl(&View);
        Trx.SetSendWaitMs(ASendWaitMs);
        // The port is only configured here, not opened; each test opens it with SetIsActive(true),
        // and handshakeFailsOnClosedPort relies on it staying closed.
        Trx.SetTrxParam(MakeOpenCom(AsPort, "115200", "None", "_8", "_1", "NFC"));
    }
};
// qavsim playing one module on the given end of the pair.
bool StartSim(TSimProcess &ASim, const QString &AsDevice, const QStringList &AExtra) {
    // The simulator reads its module data from data.db beside the test binary; extra flags such as
    // --serial-mute or --serial-join select a module that misbehaves.
    return ASim.Start(QStringList{"--serial", AsDevice, "--db", BinDir() + "/data.db"} + AExtra);
}
} // namespace

class TstUartTrx : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void makeOpenCom_data();
    void makeOpenCom();
    void singleDeviceAlwaysThere();
    void setTrxParamAppliesRecord();
    void flowControlOpensPort_data();
    void flowControlOpensPort();
    void activeFollowsPort();
    void debugModeLogsHexAndText();
    void sendIsLatin1AndWaitsOnlyWhenAccepted();
    void sendNamesReplacedCharacters_data();
    void sendNamesReplacedCharacters();
    void receivedBlocksRaiseHandshakeSignals();

    void handshakeSucceedsAgainstSimulator();
    void handshakeFailsWhenModuleNeverAnswers();
    void handshakeFailsWhenAnswerJoinedWithOtherBytes();
    void handshakeFailsOnClosedPort();
    void secondPressRestartsWithOneResult();
    void secondPressAgainstSimulatorSucceedsOnce();
    void fastAnswerIsNotFollowedByFailure();
    void handshakeDropsOtherPoolJobs();
    void getAndSetThroughSerial();
    void vanishedPortFailsQueuedOrders();

private:
    TTestHome FHome;
    // Shared by every case except vanishedPortFailsQueuedOrders, which kills a pair of its own so
    // that this one stays usable.
    TSocatPair FPair;
};

void TstUartTrx::initTestCase() {
    // A failure here skips every following case, since each serial test needs the pair.
    QVERIFY2(FPair.Start(), qPrintable(FPair.Error()));
}

void TstUartTrx::cleanup() {
    // Handshakes and signal waits register jobs in the global pool; clearing it keeps a leftover
    // delayed job from firing inside the next test.
    TJobPool::Global().Clear();
    gDebugMode = false;
}

void TstUartTrx::makeOpenCom_data() {
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<QString>("bits");
    QTest::addColumn<QString>("stops");
    QTest::addColumn<QString>("fc");
    QTest::addColumn<quint32>("eBaud");
    QTest::addColumn<int>("eParity");
    QTest::addColumn<int>("eBits");
    QTest::addColumn<int>("eStops");
    QTest::addColumn<int>("eFc");
    // Each row gives the five text fields and then the record they should parse to.
    QTest::newRow("bar defaults") << "115200"
                                  << "None"
                                  << "_8"
                                  << "_1"
                                  << "NFC" << 115200u << int(ptNone) << int(bs8) << int(sb1)
                                  << int(ftNone);
    // "abc" is not a number and falls back to 115200, while the other fields in the same row still
    // parse normally.
    QTest::newRow("baud abc -> 115200")
        << "abc"
        << "Even"
        << "_7"
        << "_2"
        << "FC" << 115200u << int(ptEven) << int(bs7) << int(sb2) << int(ftRtcCts);
    QTest::newRow("empty baud -> 115200")
        << ""
        << "Odd"
        << "_5"
        << "_1_5"
        << "FCR" << 115200u << int(ptOdd) << int(bs5) << int(sb1_5) << int(ftXonXoff);
    // Any numeric baud text is kept, even a value such as 43000 that is not a standard rate.
    QTest::newRow("free baud text")
        << "43000"
        << "Mark"
        << "_6"
        << "_1"
        << "NFC" << 43000u << int(ptMark) << int(bs6) << int(sb1) << int(ftNone);
    // Names are matched case-sensitively and need their leading underscore: "even", "8", "1" and
    // "fc" each fall back to the default, while the numeric 9600 is still kept.
    QTest::newRow("unknown names -> defaults")
        << "9600"
        << "even"
        << "8"
        << "1"
        << "fc" << 9600u << int(ptNone) << int(bs8) << int(sb1) << int(ftNone);
}

void TstUartTrx::makeOpenCom() {
    QFETCH(QString, baud);
    QFETCH(QString, parity);
    QFETCH(QString, bits);
    QFETCH(QString, stops);
    QFETCH(QString, fc);
    const TrOpenCom r = MakeOpenCom("ttyUSB3", baud, parity, bits, stops, fc);
    QCOMPARE(r.sComName, QString("ttyUSB3"));
    QTEST(r.BaudRate, "eBaud");
    QTEST(int(r.Parity), "eParity");
    QTEST(int(r.ByteSize), "eBits");
    QTEST(int(r.StopBits), "eStops");
    QTEST(int(r.FcType), "eFc");
    // Every record gets a read interval timeout of 50, whatever the input.
    QCOMPARE(r.iReadIntervalTimeout, 50u);
}

void TstUartTrx::singleDeviceAlwaysThere() {
    TUartTrx trx;
    // A fresh transceiver already holds exactly one device.
    QCOMPARE(trx.GetDevices()->Count(), 1);
    TDevice *dev = trx.GetCurrentDev();
    QVERIFY(dev);
    QVERIFY(dev->DbChecked);
    QCOMPARE(trx.GetCurrentDev(), dev);
    trx.SetCurrentDev(nullptr); // ignored
    QCOMPARE(trx.GetCurrentDev(), dev);

    // Clearing the list does not leave it empty: the next GetCurrentDev returns a DbChecked device
    // again, and the count is back to one.
    trx.GetDevices()->Clear();
    TDevice *again = trx.GetCurrentDev();
    QVERIFY(again);
    QVERIFY(again->DbChecked);
    QCOMPARE(trx.GetDevices()->Count(), 1);

    bool newDev = false;
    trx.RegisterOnNewDev([&](TDevice *) { newDev = true; });
    // Search finds nothing new on a serial line, so the new-device callback never runs and the
    // count stays at one.
    trx.Search();
    QCOMPARE(trx.GetDevices()->Count(), 1);
    QVERIFY(!newDev);
    QCOMPARE(trx.GetDevsRowCaption(), QString("After modify, please reboot to take effect."));
}

void TstUartTrx::setTrxParamAppliesRecord() {
    TUartTrx trx;
    TrOpenCom com = MakeOpenCom("ttyS7", "57600", "Space", "_6", "_2", "FC");
    // Changed after MakeOpenCom to show that SetTrxParam takes the interval from the record
    // instead of the fixed 50.
    com.iReadIntervalTimeout = 77;
    trx.SetTrxParam(com);
    TCommCtrl *c = trx.Comm();
    QCOMPARE(c->PortName(), QString("ttyS7"));
    QCOMPARE(c->BaudRate(), 57600u);
    QCOMPARE(c->Parity(), ptSpace);
    QCOMPARE(c->ByteSize(), bs6);
    QCOMPARE(c->StopBits(), sb2);
    // "FC" parses to ftRtcCts, which the control reports as CtsFlow.
    QVERIFY(c->CtsFlow());
    QCOMPARE(c->ReadIntervalTimeout(), 77u);

    trx.SetTrxParam(TrUdpTrxParam()); // another transport's record changes nothing
    trx.SetTrxParam(std::monostate());
    // The serial settings applied earlier survive both calls.
    QCOMPARE(c->PortName(), QString("ttyS7"));
    QVERIFY(c->CtsFlow());
}

void TstUartTrx::flowControlOpensPort_data() {
    QTest::addColumn<QString>("fc");
    QTest::addColumn<int>("flow");
    QTest::newRow("FC") << "FC" << int(QSerialPort::HardwareControl);
    QTest::newRow("NFC") << "NFC" << int(QSerialPort::NoFlowControl);
    // "FCR" parses to ftXonXoff in MakeOpenCom, yet the port is opened with no flow control.
    QTest::newRow("FCR configures like none") << "FCR" << int(QSerialPort::NoFlowControl);
}

void TstUartTrx::flowControlOpensPort() {
    QFETCH(QString, fc);
    QFETCH(int, flow);
    TUartTrx trx;
    trx.SetTrxParam(MakeOpenCom(FPair.A(), "115200", "None", "_8", "_1", fc));
    // Opening end A needs no peer, because the pseudo-terminal exists for as long as the pair
    // runs.
    QVERIFY(trx.SetIsActive(true));
    QCOMPARE(int(trx.Comm()->Port().flowControl()), flow);
    QVERIFY(trx.SetIsActive(false));
}

void TstUartTrx::activeFollowsPort() {
    // A path that cannot exist makes the open fail.
    TUartFixture f("/nonexistent/ttyQAV");
    QVERIFY(!f.Trx.GetIsActive());
    QVERIFY(!f.Trx.SetIsActive(true));
    // The failure is logged as the port name followed by "Open Failure ", trailing space included.
    QCOMPARE(f.View.Texts().last(), QString("/nonexistent/ttyQAV Open Failure "));
    QVERIFY(f.Trx.SetIsActive(false)); // closed is what was asked for

    f.Trx.SetTrxParam(MakeOpenCom(FPair.A(), "9600", "None", "_8", "_1", "NFC"));
    QVERIFY(f.Trx.SetIsActive(true));
    QVERIFY(f.Trx.GetIsActive());
    // On success the log line shows the port and the record's settings, followed by "Opend ".
    QCOMPARE(f.View.Texts().last(), FPair.A() + " (9600,None,_8,_1,148) Opend ");
    QVERIFY(f.Trx.SetIsActive(false));
    QVERIFY(!f.Trx.GetIsActive());
}

void TstUartTrx::debugModeLogsHexAndText() {
    TMemoryLogView view;
    TUartTrx trx;
    // With gDebugMode off, a new log control shows data as text; after it is turned on, the next
    // CreatLogCtrl returns a control in the haUnknow mode.
    QCOMPARE(trx.CreatLogCtrl(&view)->DataHexAscType, haAsc);
    gDebugMode = true;
    QCOMPARE(trx.CreatLogCtrl(&view)->DataHexAscType, haUnknow);
}

void TstUartTrx::sendIsLatin1AndWaitsOnlyWhenAccepted() {
    // A 2000 ms send wait makes any pause easy to detect: a refused send must finish in under 1000
    // ms.
    TUartFixture f(FPair.A(), 2000);
    QElapsedTimer t;
    t.start();
    f.Trx.SendStrToDev(f.Trx.GetCurrentDev(), "AT\r\n"); // closed: refused, no pause
    QVERIFY2(t.elapsed() < 1000, "a refused send must not wait");
    QCOMPARE(f.View.Texts().last(), QString("Send failure !"));

    // The peer on end B records every block it receives.
    TCommCtrl peer;
    QList<QByteArray> got;
    peer.SetOnMyRcvData([&](TCommCtrl *, const char *b, quint16 n) { got << QByteArray(b, n); });
    peer.SetPortName(FPair.B());
    QVERIFY(peer.Open());
    QVERIFY(f.Trx.SetIsActive(true));
    f.Trx.SetSendWaitMs(300);
    t.restart();
    // U+00E9 lies inside Latin-1, so it must reach the wire as the single byte 0xE9; the elapsed
    // time shows that the 300 ms wait ran, because this send was accepted.
    f.Trx.SendStrToDevs(QString("Caf") + QChar(0xE9)); // to the single selected device
    QVERIFY(t.elapsed() >= 300);
    // Blocks can arrive split, so they are joined before the comparison.
    QTRY_COMPARE_WITH_TIMEOUT(got.join(), QByteArray("Caf\xE9"), 5000);
}

void TstUartTrx::sendNamesReplacedCharacters_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("warning");
    QTest::newRow("Latin-1 goes out as it is") << QString("AT+NAME=Caf") + QChar(0xE9) + "\r\n"
                                               << QByteArray("AT+NAME=Caf\xE9\r\n") << QString();
    // '中' and '€' lie outside Latin-1, and each becomes '?'; the warning names each distinct
    // character once, in first-seen order, even though '中' occurs twice.
    QTest::newRow("others are named once")
        << QStringLiteral("AT+NAME=中€x中\r\n") << QByteArray("AT+NAME=??x?\r\n")
        << QStringLiteral(
               "Characters not sendable on the serial line were replaced by \"?\": 中, €");
}

void TstUartTrx::sendNamesReplacedCharacters() {
    QFETCH(QString, text);
    QFETCH(QByteArray, wire);
    QFETCH(QString, warning);
    TUartFixture f(FPair.A(), 0);
    TCommCtrl peer;
    QByteArray got;
    peer.SetOnMyRcvData([&](TCommCtrl *, const char *b, quint16 n) { got += QByteArray(b, n); });
    peer.SetPortName(FPair.B());
    QVERIFY(peer.Open());
    QVERIFY(f.Trx.SetIsActive(true));
    f.Trx.SendStrToDev(f.Trx.GetCurrentDev(), text);
    QTRY_COMPARE_WITH_TIMEOUT(got, wire, 5000);
    QStringList warnings;
    // Lines() keeps each text with its style, which is needed for the colour and neighbour checks
    // below.
    for (const auto &line : f.View.Lines())
        if (line.Text.contains(QLatin1String("not sendable")))
            warnings << line.Text;
    if (warning.isEmpty()) {
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('|')));
        return;
    }
    // Exactly one warning line is expected, with exactly this text.
    QCOMPARE(warnings, QStringList{warning});
    const int at = int(f.View.Texts().indexOf(warning));
    // The warning is drawn in red, and the line before it starts with the warn tag and the port
    // name.
    QCOMPARE(f.View.Lines().at(at).Style.Color, QColor(255, 0, 0));
    QVERIFY(f.View.Lines().at(at - 1).Text.startsWith(">[Warn][" + FPair.A() + "]"));
}

void TstUartTrx::receivedBlocksRaiseHandshakeSignals() {
    TUartFixture f(FPair.A(), 0);
    QVERIFY(f.Trx.SetIsActive(true));
    TCommCtrl peer;
    peer.SetPortName(FPair.B());
    QVERIFY(peer.Open());
    QStringList raw, signals_;
    // Each received block reaches the RcvStr registrant as one string, together with the single
    // device.
    f.Trx.RegisterOnRcvStr([&](TDevice *d, const QString &s) {
        QCOMPARE(d, f.Trx.GetCurrentDev());
        raw << s;
    });
    TJobPool &pool = TJobPool::Global();
    // Each job runs when its signal name is raised; the received blocks below decide which names
    // are raised.
    pool.WaitSignal(gSigUartA, [&] { signals_ << "a"; });
    pool.WaitSignal(gSigUartOk, [&] { signals_ << "+ok"; });

    // Only the exact blocks "a" and "+ok" raise signals; "a\r\n", the uppercase "+OK" and "x" are
    // still passed on as text but raise nothing.
    for (const QByteArray &block : {QByteArray("a"), QByteArray("a\r\n"), QByteArray("+ok"),
                                    QByteArray("+OK"), QByteArray("x")}) {
        const auto before = raw.size();
        QVERIFY(peer.SendStr(block));
        // Waiting for each block before sending the next keeps the pseudo-terminal from merging
        // two blocks into one read.
        QTRY_COMPARE_WITH_TIMEOUT(raw.size(), before + 1, 5000);
    }
    QTest::qWait(50); // signal jobs run from the event loop
    QCOMPARE(raw, QStringList({"a", "a\r\n", "+ok", "+OK", "x"}));
    QCOMPARE(signals_, QStringList({"a", "+ok"}));
}

void TstUartTrx::handshakeSucceedsAgainstSimulator() {
    TSimProcess sim;
    QVERIFY2(StartSim(sim, FPair.B(), {}), qPrintable(sim.Errors()));
    TUartFixture f(FPair.A());
    QVERIFY(f.Trx.SetIsActive(true));
    // The handshake shares the transceiver's log control, so its result lines land in the same
    // View.
    TCfgModeHandshake hs(&f.Trx);
    hs.SetLogCtrl(f.Trx.Comm()->LogCtrl());
    hs.SetTimeoutMs(2000);
    QSignalSpy finished(&hs, &TCfgModeHandshake::Finished);
    hs.Start();
    // The answer arrives after Start returns, so QTRY keeps the event loop running until Finished
    // is emitted.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(!hs.IsWaiting());
    QCOMPARE(CountOf(f.View, cSucceed), 1);
    // A finished handshake leaves no job behind in the global pool.
    QCOMPARE(TJobPool::Global().Count(), 0);
    QTest::qWait(2300); // past the timeout: nothing more
    QCOMPARE(CountOf(f.View, cFailure), 0);
    QCOMPARE(finished.count(), 1);

    // The module now answers AT commands; AT+ENTM takes it back to transparent mode.
    QStringList replies;
    f.Trx.RegisterOnRcvStr([&](TDevice *, const QString &s) { replies << s; });
    // SendExit is static and needs only the transceiver.
    TCfgModeHandshake::SendExit(&f.Trx);
    QTRY_VERIFY_WITH_TIMEOUT(replies.join("").contains("+OK"), 5000);
    // The command is logged as "AT+ENTM", without its line ending.
    QVERIFY(f.View.Texts().contains("AT+ENTM"));
    replies.clear();
    f.Trx.SendStrToDev(f.Trx.GetCurrentDev(), "AT+VER\r\n");
    QTest::qWait(500);
    QVERIFY2(replies.isEmpty(), "transparent mode answers no AT command");
}

void TstUartTrx::handshakeFailsWhenModuleNeverAnswers() {
    TSimProcess sim;
    // With --serial-mute the simulator reads the line but never replies.
    QVERIFY2(StartSim(sim, FPair.B(), {"--serial-mute"}), qPrintable(sim.Errors()));
    TUartFixture f(FPair.A(), 50);
    QVERIFY(f.Trx.SetIsActive(true));
    TCfgModeHandshake hs(&f.Trx);
    hs.SetLogCtrl(f.Trx.Comm()->LogCtrl());
    hs.SetTimeoutMs(400);
    QSignalSpy finished(&hs, &TCfgModeHandshake::Finished);
    QElapsedTimer t;
    t.start();
    hs.Start();
    QVERIFY(finished.wait(10000));
    // Failure is never reported before the 400 ms timeout has passed.
    QVERIFY(t.elapsed() >= 400);
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(CountOf(f.View, cFailure), 1);
    // The failure line is the last one logged, and it is red.
    QCOMPARE(f.View.Lines().last().Style.Color, QColor(255, 0, 0));
    QCOMPARE(CountOf(f.View, cSucceed), 0);
    QCOMPARE(TJobPool::Global().Count(), 0);
}

void TstUartTrx::handshakeFailsWhenAnswerJoinedWithOtherBytes() {
    TSimProcess sim;
    // With --serial-join the module answers in one block that carries more than the expected
    // bytes.
    QVERIFY2(StartSim(sim, FPair.B(), {"--serial-join"}), qPrintable(sim.Errors()));
    TUartFixture f(FPair.A());
    QVERIFY(f.Trx.SetIsActive(true));
    QStringList raw;
    f.Trx.RegisterOnRcvStr([&](TDevice *, const QString &s) { raw << s; });
    TCfgModeHandshake hs(&f.Trx);
    hs.SetLogCtrl(f.Trx.Comm()->LogCtrl());
    hs.SetTimeoutMs(1000);
    QSignalSpy finished(&hs, &TCfgModeHandshake::Finished);
    hs.Start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(raw, QStringList({"a\r\n"})); // the module did answer, just not with "a" alone
    QCOMPARE(CountOf(f.View, cFailure), 1);
}

void TstUartTrx::handshakeFailsOnClosedPort() {
    // The port is never opened; the 5000 ms wait would show up in the elapsed time if a refused
    // send still paused.
    TUartFixture f(FPair.A(), 5000);
    TCfgModeHandshake hs(&f.Trx);
    hs.SetLogCtrl(f.Trx.Comm()->LogCtrl());
    hs.SetTimeoutMs(200);
    QSignalSpy finished(&hs, &TCfgModeHandshake::Finished);
    QElapsedTimer t;
    t.start();
    hs.Start();
    QVERIFY2(t.elapsed() < 2000, "a refused send returns at once");
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    // The refused send is logged once, and the handshake then reports a single failure.
    QCOMPARE(CountOf(f.View, "Send failure !"), 1);
    QCOMPARE(CountOf(f.View, cFailure), 1);
}

void TstUartTrx::secondPressRestartsWithOneResult() {
    TSimProcess sim;
    QVERIFY2(StartSim(sim, FPair.B(), {"--serial-mute"}), qPrintable(sim.Errors()));
    TUartFixture f(FPair.A(), 50);
    QVERIFY(f.Trx.SetIsActive(true));
    TCfgModeHandshake hs(&f.Trx);
    hs.SetLogCtrl(f.Trx.Comm()->LogCtrl());
    hs.SetTimeoutMs(600);
    QSignalSpy finished(&hs, &TCfgModeHandshake::Finished);
    hs.Start();
    // This is halfway through the 600 ms timeout.
    QTest::qWait(300);
    QElapsedTimer t;
    t.start();
    hs.Start(); // restarts the wait
    QVERIFY(finished.wait(10000));
    QVERIFY2(t.elapsed() >= 600, "the timeout counts from the second press");
    // This waits past the end of both the first and the restarted timeout: a single Finished and a
    // single failure line show that the first wait was replaced, not run alongside the second.
    QTest::qWait(800);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(CountOf(f.View, cFailure), 1);
}

void TstUartTrx::secondPressAgainstSimulatorSucceedsOnce() {
    TSimProcess sim;
    QVERIFY2(StartSim(sim, FPair.B(), {}), qPrintable(sim.Errors()));
    TUartFixture f(FPair.A());
    QVERIFY(f.Trx.SetIsActive(true));
    TCfgModeHandshake hs(&f.Trx);
    hs.SetLogCtrl(f.Trx.Comm()->LogCtrl());
    hs.SetTimeoutMs(2500);
    QSignalSpy finished(&hs, &TCfgModeHandshake::Finished);
    hs.Start();
    // A second press that comes at once must still yield one success.
    hs.Start();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    // This waits past the 2500 ms timeout, so that a late failure from either press would show.
    QTest::qWait(2800);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(CountOf(f.View, cSucceed), 1);
    QCOMPARE(CountOf(f.View, cFailure), 0);
}

void TstUartTrx::fastAnswerIsNotFollowedByFailure() {
    // A module that answers while "+++" is still in its send pause: the whole handshake
    // completes inside Start, and the failure timer armed before the send is cleared with it.
    TUartFixture f(FPair.A(), 1000);
    QVERIFY(f.Trx.SetIsActive(true));
    // The module is played in-process so that it can reply while the transceiver is still in its
    // 1000 ms send pause.
    TCommCtrl module;
    module.SetPortName(FPair.B());
    // It answers only exact blocks, "a" to "+++" and "+ok" to "a"; any other block gets no reply.
    module.SetOnMyRcvData([&](TCommCtrl *c, const char *b, quint16 n) {
        const QByteArray block(b, n);
        if (block == "+++")
            c->SendStr("a");
        else if (block == "a")
            c->SendStr("+ok");
    });
    QVERIFY(module.Open());
    TCfgModeHandshake hs(&f.Trx);
    hs.SetLogCtrl(f.Trx.Comm()->LogCtrl());
    hs.SetTimeoutMs(1500);
    QSignalSpy finished(&hs, &TCfgModeHandshake::Finished);
    hs.Start();
    // Both replies arrived during Start's send pause, so Finished is already counted.
    QCOMPARE(finished.count(), 1); // done before Start returned
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    // 1800 ms is past the 1500 ms timeout, so a failure timer left armed would have fired by now.
    QTest::qWait(1800);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(CountOf(f.View, cSucceed), 1);
    QCOMPARE(CountOf(f.View, cFailure), 0);
}

void TstUartTrx::handshakeDropsOtherPoolJobs() {
    TUartFixture f(FPair.A(), 0);
    int other = 0;
    // A signal wait and a 100 ms delay that belong to some other caller.
    TJobPool::Global().WaitSignal("someone else", [&] { ++other; });
    TJobPool::Global().Delay(100, [&] { ++other; });
    TCfgModeHandshake hs(&f.Trx);
    hs.SetTimeoutMs(100);
    QSignalSpy finished(&hs, &TCfgModeHandshake::Finished);
    hs.Start();
    // Start empties the pool at once, so the foreign signal wait is already gone.
    QCOMPARE(TJobPool::Global().SignalWaitCount("someone else"), 0);
    QVERIFY(finished.wait(5000));
    // Raising the signal and then waiting past the delay shows that neither foreign job is left to
    // run.
    TJobPool::Global().Signal("someone else");
    QTest::qWait(150);
    QCOMPARE(other, 0);
}

void TstUartTrx::getAndSetThroughSerial() {
    TSimProcess sim;
    QVERIFY2(StartSim(sim, FPair.B(), {}), qPrintable(sim.Errors()));
    TUartFixture f(FPair.A());
    QVERIFY(f.Trx.SetIsActive(true));
    f.Trx.SetQueueParams(300, 3);
    TCfgModeHandshake hs(&f.Trx);
    hs.SetTimeoutMs(3000);
    QSignalSpy entered(&hs, &TCfgModeHandshake::Finished);
    hs.Start();
    QTRY_COMPARE_WITH_TIMEOUT(entered.count(), 1, 10000);
    QVERIFY(entered.at(0).at(0).toBool());

    // The module's echo switch: a set that changes how the next reply looks, read back.
    TDevice *dev = f.Trx.GetCurrentDev();
    // The save sets E to ON, and the query reads E back afterwards.
    TSaveOrder *save = dev->Orders().AddSave("E", "ON");
    TQueryOrder *query = dev->Orders().AddQuery("E");
    QList<TOrder *> done;
    f.Trx.RegisterOnRcvSave([&](TDevice *, TSaveOrder *o) { done << o; });
    f.Trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *o) { done << o; });
    // Orders are marked unexecuted and appended to the device queue, which the transceiver works
    // through in order.
    for (TOrder *o : {static_cast<TOrder *>(save), static_cast<TOrder *>(query)}) {
        o->OrderStatus = osUnExecuted;
        dev->Queue().push_back(o);
    }
    QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 15000);
    // The save completes before the query, as queued.
    QCOMPARE(done.at(0), save);
    QCOMPARE(save->OrderStatus, osSuccess);
    QCOMPARE(query->OrderStatus, osSuccess);
    // The echoed command line is taken out of the reply; the value is what was set.
    QCOMPARE(query->sNewRcv, QString("+OK=ON"));
    // The save goes out on the line as "AT+E=ON".
    QVERIFY(f.View.Texts().contains("AT+E=ON"));
}

void TstUartTrx::vanishedPortFailsQueuedOrders() {
    TSocatPair pair; // its own: this one is killed
    QVERIFY2(pair.Start(), qPrintable(pair.Error()));
    TUartFixture f(pair.A(), 0);
    QVERIFY(f.Trx.SetIsActive(true));
    f.Trx.SetQueueParams(300, 3);
    TDevice *dev = f.Trx.GetCurrentDev();
    QList<QPair<TOrder *, TOrderStatus>> results;
    // Each callback records the status at the moment of the event, since the order object may
    // change later.
    f.Trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *o) {
        results.append({o, o->OrderStatus});
    });
    f.Trx.RegisterOnRcvSave([&](TDevice *, TSaveOrder *o) { results.append({o, o->OrderStatus}); });
    QList<TOrder *> queued;
    // Three queries and one save are queued, and nothing answers on end B.
    for (const char *cmd : {"WANN", "MTU", "UART1"})
        queued << dev->Orders().AddQuery(cmd);
    queued << dev->Orders().AddSave("MTU", "1400");
    for (TOrder *o : queued) {
        o->OrderStatus = osUnExecuted;
        dev->Queue().push_back(o);
    }
    // Once the first query has gone out, the line is cut while that query waits for its reply.
    QTRY_VERIFY_WITH_TIMEOUT(f.View.Texts().contains("AT+WANN"), 5000);

    pair.Stop(); // the other end of the line is gone
    // Every queued order fails with its event, not one by one through resends and timeouts.
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), queued.size(), 5000);
    for (int i = 0; i < queued.size(); ++i) {
        // Events come in queue order, and each carries osFailure.
        QCOMPARE(results[i].first, queued[i]);
        QCOMPARE(results[i].second, osFailure);
    }
    // After the port vanishes, the queue is emptied and the transceiver reports itself inactive.
    QVERIFY(dev->Queue().empty());
    QVERIFY(!f.Trx.GetIsActive());

    // A command queued while the port is closed fails at once, without trying to send.
    TQueryOrder *late = dev->Orders().AddQuery("MID");
    late->OrderStatus = osUnExecuted;
    dev->Queue().push_back(late);
    // The send timer's handler is called directly instead of waiting for the timer to fire.
    f.Trx.tmrSendTimer();
    QCOMPARE(results.size(), queued.size() + 1);
    QCOMPARE(results.last().second, osFailure);
    // No send was attempted, so no send failure line was logged.
    QCOMPARE(CountOf(f.View, "Send failure !"), 0);
}

QTEST_GUILESS_MAIN(TstUartTrx)
#include "tst_uarttrx.moc"
