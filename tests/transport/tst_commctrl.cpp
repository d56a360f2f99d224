// Serial port endpoint over a real pseudo-terminal pair: log lines of open, close and send,
// block cutting of received bytes, and the name/value routines of the serial-parameter bar.

#include "TestSocat.h"
#include "uCommCtrl.h"
#include <QEventLoop>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTest>
#include <QTimer>

namespace {
// Collects what an endpoint delivers.
struct TBlocks {
    // Holds the delivered blocks in arrival order, one entry per callback.
    QList<QByteArray> Items;
    // Sets AComm's receive callback. Each callback's ACount bytes are copied into a new entry.
    void Attach(TCommCtrl &AComm) {
        AComm.SetOnMyRcvData([this](TCommCtrl *, const char *ABuf, quint16 ACount) {
            Items << QByteArray(ABuf, ACount);
        });
    }
};

// Last lines of a view, for comparing a header and its message.
QStringList Tail(const TMemoryLogView &AView, int ACount) {
    const QStringList all = AView.Texts();
    return all.mid(std::max<qsizetype>(0, all.size() - ACount));
}
} // namespace

// FPair is one socat pseudo-terminal pair started once in initTestCase and shared by all tests.
// One side opens end A and the peer opens end B.
class TstCommCtrl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void readIntervalForBaud_data();
    void readIntervalForBaud();
    void lineSettingNames();
    void fillNamesSelectsValueOrDefault_data();
    void fillNamesSelectsValueOrDefault();
    void fcTypeByName_data();
    void fcTypeByName();
    void dataRenderings();
    void commNamesComeFromSystemList();
    void creatLogCtrlSettingsAndReplacement();

    void openUnknownDeviceFails();
    void openCloseReopenLogLines();
    void vanishedAdapterClosesThePort();
    void sendWhileClosedOrEmptyFails();
    void sendLogsInControllerRendering_data();
    void sendLogsInControllerRendering();
    void pauseSplitsBlocks();
    void bytesWithoutPauseJoin();
    void longDataCutAt1024();
    void receivedBlockLoggedHexFirst();
    void subscriberSeesOneBlockAtATime();
    void flowControlFollowsSetting();

private:
    TSocatPair FPair;
};

// If the pair cannot start, this fails before any other test runs.
void TstCommCtrl::initTestCase() {
    QVERIFY2(FPair.Start(), qPrintable(FPair.Error()));
}

// The table pins the result: 250 ms at 1200 baud and below, values from 251 down to 21 between
// 1201 and 20000 baud, and 100 ms from 20001 baud up.
void TstCommCtrl::readIntervalForBaud_data() {
    QTest::addColumn<quint32>("baud");
    QTest::addColumn<quint32>("ms");
    QTest::newRow("300") << 300u << 250u;
    QTest::newRow("1200") << 1200u << 250u;
    QTest::newRow("1201") << 1201u << 251u;
    QTest::newRow("2400") << 2400u << 236u;
    QTest::newRow("4800") << 4800u << 207u;
    QTest::newRow("9600") << 9600u << 148u;
    QTest::newRow("19200") << 19200u << 31u;
    QTest::newRow("20000 (last of the slope)") << 20000u << 21u;
    QTest::newRow("20001") << 20001u << 100u;
    QTest::newRow("38400") << 38400u << 100u;
    QTest::newRow("115200") << 115200u << 100u;
}

void TstCommCtrl::readIntervalForBaud() {
    QFETCH(quint32, baud);
    QFETCH(quint32, ms);
    QCOMPARE(ReadIntervalForBaud(baud), ms);
}

// Name lookups are exact and case-sensitive. An unknown name gives -1, and an unknown value gives
// an empty name.
void TstCommCtrl::lineSettingNames() {
    QCOMPARE(ParityName(ptMark), QString("Mark"));
    QCOMPARE(ByteSizeName(bs7), QString("_7"));
    QCOMPARE(StopBitsName(sb1_5), QString("_1_5"));
    QCOMPARE(ParityByName("Space"), int(ptSpace));
    QCOMPARE(ByteSizeByName("_5"), int(bs5));
    QCOMPARE(StopBitsByName("_2"), int(sb2));
    // Names are exact: other spellings are no names.
    QCOMPARE(ParityByName("none"), -1);
    QCOMPARE(ByteSizeByName("8"), -1);
    QCOMPARE(StopBitsByName(""), -1);
    QCOMPARE(ParityName(TParity(-1)), QString());
}

// index is the expected return value: the position of value in names, or the position of the
// default (None, _8 or _1) when the value is unknown.
void TstCommCtrl::fillNamesSelectsValueOrDefault_data() {
    QTest::addColumn<int>("kind"); // 0 parity, 1 data bits, 2 stop bits
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("index");
    const QStringList parity{"None", "Odd", "Even", "Mark", "Space"};
    const QStringList bytes{"_5", "_6", "_7", "_8"};
    const QStringList stops{"_1", "_1_5", "_2"};
    QTest::newRow("parity Even") << 0 << int(ptEven) << parity << 2;
    QTest::newRow("parity unknown -> None") << 0 << -1 << parity << 0;
    QTest::newRow("data bits _6") << 1 << int(bs6) << bytes << 1;
    QTest::newRow("data bits unknown -> _8") << 1 << 9 << bytes << 3;
    QTest::newRow("stop bits _2") << 2 << int(sb2) << stops << 2;
    QTest::newRow("stop bits unknown -> _1") << 2 << -1 << stops << 0;
}

void TstCommCtrl::fillNamesSelectsValueOrDefault() {
    QFETCH(int, kind);
    QFETCH(int, value);
    QFETCH(QStringList, names);
    QFETCH(int, index);
    // The list starts with a stale entry, so the comparison shows that filling replaces the list
    // rather than appending to it.
    QStringList list{"left over"};
    const int got = kind == 0   ? FillParityNames(list, value)
                    : kind == 1 ? FillByteSizeNames(list, value)
                                : FillStopBitsNames(list, value);
    QCOMPARE(list, names);
    QCOMPARE(got, index);
}

// Only the exact upper-case names map to a flow type. Lower case and empty text fall back to
// ftNone.
void TstCommCtrl::fcTypeByName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("type");
    QTest::newRow("FC") << "FC" << int(ftRtcCts);
    QTest::newRow("FCR") << "FCR" << int(ftXonXoff);
    QTest::newRow("NFC") << "NFC" << int(ftNone);
    QTest::newRow("fc lower case") << "fc" << int(ftNone);
    QTest::newRow("empty") << "" << int(ftNone);
}

void TstCommCtrl::fcTypeByName() {
    QFETCH(QString, name);
    QFETCH(int, type);
    QCOMPARE(int(FcTypeByName(name)), type);
}

// In the hex rendering each byte becomes two uppercase digits and a space, with the trailing space
// kept. In the text rendering each byte becomes one character, including NUL, so the length has to
// be passed in.
void TstCommCtrl::dataRenderings() {
    QCOMPARE(BytesToHexText("+ok", 3), QString("2B 6F 6B "));
    QCOMPARE(BytesToHexText("", 0), QString());
    const char bytes[] = {'A', '\r', '\n', char(0xC4), '\0', 'z'};
    const QString text = BytesToAscText(bytes, 6);
    QCOMPARE(text.size(), 6);
    QCOMPARE(text.at(3), QChar(0xC4)); // every byte is one character, unchanged
    QCOMPARE(text.left(3), QString("A\r\n"));
}

// GetCommNames lists the system's port names in the system's order. FillCommNames replaces the
// list and returns the index of the given name, or -1 when the name is empty or not present.
void TstCommCtrl::commNamesComeFromSystemList() {
    QStringList expected;
    for (const auto &info : QSerialPortInfo::availablePorts())
        expected << info.portName();
    QCOMPARE(GetCommNames(), expected);

    QStringList list{"stale"};
    QCOMPARE(FillCommNames(list, ""), -1);
    QCOMPARE(list, expected);
    QCOMPARE(FillCommNames(list, "no-such-port"), -1);
    if (!expected.isEmpty())
        QCOMPARE(FillCommNames(list, expected.last()), int(expected.size() - 1));
}

// Before CreatLogCtrl there is no controller. The first call sets the header filter, font size 12
// and text rendering. A second call moves logging to the new view, so the first view receives
// nothing more.
void TstCommCtrl::creatLogCtrlSettingsAndReplacement() {
    TCommCtrl comm;
    QCOMPARE(comm.LogCtrl(), nullptr);
    TMemoryLogView first, second;
    TRichEditCtrl *ctrl = comm.CreatLogCtrl(&first);
    QCOMPARE(comm.LogCtrl(), ctrl);
    QVERIFY(ctrl->HeadFilter == TsetHeadType({htLineType, htWhois, htTime}));
    QCOMPARE(ctrl->MsgFontSize, 12);
    QCOMPARE(ctrl->DataHexAscType, haAsc);
    QVERIFY(ctrl->Whois.isEmpty());

    comm.CreatLogCtrl(&second);
    comm.SendStr("x"); // closed: logged on the new view only
    QCOMPARE(first.LineCount(), 0);
    QCOMPARE(second.Texts().last(), QString("Send failure !"));
}

// The default name is "COM1". A failed open writes a red line with the name and a trailing space,
// and leaves Whois empty.
void TstCommCtrl::openUnknownDeviceFails() {
    TCommCtrl comm;
    TMemoryLogView view;
    comm.CreatLogCtrl(&view);
    QCOMPARE(comm.PortName(), QString("COM1"));
    QVERIFY(!comm.Open()); // the default name is no device here
    QVERIFY(!comm.OpenStatus());
    QCOMPARE(view.Texts().last(), QString("COM1 Open Failure "));

    comm.SetPortName("/nonexistent/ttyQAV9");
    QVERIFY(!comm.Open());
    QCOMPARE(view.Texts().last(), QString("/nonexistent/ttyQAV9 Open Failure "));
    QCOMPARE(view.Lines().last().Style.Color, QColor(255, 0, 0));
    QVERIFY(comm.LogCtrl()->Whois.isEmpty());
}

// The open message lists baud, parity, data bits, stop bits and the read interval. The 148 comes
// from 9600 baud, as in the interval table. Whois holds the port name while the port is open.
void TstCommCtrl::openCloseReopenLogLines() {
    TCommCtrl comm;
    TMemoryLogView view;
    comm.CreatLogCtrl(&view);
    comm.SetPortName(FPair.A());
    QVERIFY(comm.Open());
    QVERIFY(comm.OpenStatus());
    QCOMPARE(comm.ReadIntervalTimeout(), 148u);
    const QString opened = FPair.A() + " (9600,None,_8,_1,148) Opend ";
    QStringList tail = Tail(view, 2);
    QVERIFY2(tail.at(0).startsWith(">[Success][" + FPair.A() + "]["), qPrintable(tail.at(0)));
    QCOMPARE(tail.at(1), opened);
    QCOMPARE(comm.LogCtrl()->Whois, FPair.A());

    // Reopening closes quietly first: one new success line, no "closed" line.
    comm.SetBaudRate(115200);
    comm.SetParity(ptEven);
    const int before = view.LineCount();
    QVERIFY(comm.Open());
    QCOMPARE(view.LineCount(), before + 2);
    QCOMPARE(view.Texts().last(), FPair.A() + " (115200,Even,_8,_1,100) Opend ");

    QVERIFY(comm.Close());
    QVERIFY(!comm.OpenStatus());
    tail = Tail(view, 2);
    QVERIFY2(tail.at(0).startsWith(">[Success][" + FPair.A() + "]["), qPrintable(tail.at(0)));
    QCOMPARE(tail.at(1), "Serial port " + FPair.A() + " closed");
    QVERIFY(comm.LogCtrl()->Whois.isEmpty());
    QVERIFY(comm.Close()); // closing a closed port still answers true

    // The pair survives our close: the port opens again.
    QVERIFY(comm.Open());
    QVERIFY(comm.Close());
}

// Stopping the adapter pair removes the device. The endpoint must notice on its own, close itself,
// log the same two lines Close writes, and clear Whois.
void TstCommCtrl::vanishedAdapterClosesThePort() {
    // The pair of its own stands for a USB adapter that is pulled out while the port is open.
    TSocatPair adapter;
    QVERIFY2(adapter.Start(), qPrintable(adapter.Error()));
    TCommCtrl comm;
    TMemoryLogView view;
    comm.CreatLogCtrl(&view);
    comm.SetPortName(adapter.A());
    QVERIFY(comm.Open());
    const int before = view.LineCount();
    adapter.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!comm.OpenStatus(), 10000);
    QVERIFY(!comm.Port().isOpen());
    // Exactly one header and one message are added, with no failure lines.
    QCOMPARE(view.LineCount(), before + 2);
    const QStringList tail = Tail(view, 2);
    QVERIFY2(tail.at(0).startsWith(">[Success][" + adapter.A() + "]["), qPrintable(tail.at(0)));
    QCOMPARE(tail.at(1), "Serial port " + adapter.A() + " closed");
    QVERIFY(comm.LogCtrl()->Whois.isEmpty());
    // Closed for good: a send is refused like on any closed port, and no second line follows.
    QVERIFY(!comm.SendStr("AT\r\n"));
    QCOMPARE(view.Texts().last(), QString("Send failure !"));
    QCOMPARE(view.Texts().count("Serial port " + adapter.A() + " closed"), 1);
}

// On an open port, SendPbuf with zero bytes also fails and logs a header plus "Send failure !".
void TstCommCtrl::sendWhileClosedOrEmptyFails() {
    TCommCtrl bare; // no log controller: just the result
    QVERIFY(!bare.SendStr("AT\r\n"));

    TCommCtrl comm;
    TMemoryLogView view;
    comm.CreatLogCtrl(&view);
    QVERIFY(!comm.SendStr("AT\r\n"));
    QCOMPARE(view.Texts().last(), QString("Send failure !"));

    comm.SetPortName(FPair.A());
    QVERIFY(comm.Open());
    const int before = view.LineCount();
    QVERIFY(!comm.SendPbuf("", 0));
    QCOMPARE(view.LineCount(), before + 2);
    QCOMPARE(view.Texts().last(), QString("Send failure !"));
    comm.Close();
}

// hat is a THexAscType. haUnknow logs both renderings, hex first, each under its own header.
void TstCommCtrl::sendLogsInControllerRendering_data() {
    QTest::addColumn<int>("hat");
    QTest::addColumn<QStringList>("lines"); // message lines written for "AT"
    QTest::newRow("text") << int(haAsc) << QStringList{"AT"};
    QTest::newRow("hex") << int(haHex) << QStringList{"41 54 "};
    QTest::newRow("both, hex first") << int(haUnknow) << QStringList{"41 54 ", "AT"};
}

// The peer opens on B, so the bytes really cross the pair. The final check waits until "AT"
// arrives.
void TstCommCtrl::sendLogsInControllerRendering() {
    QFETCH(int, hat);
    QFETCH(QStringList, lines);
    TCommCtrl comm, peer;
    TBlocks got;
    got.Attach(peer);
    TMemoryLogView view;
    comm.CreatLogCtrl(&view)->DataHexAscType = THexAscType(hat);
    comm.SetPortName(FPair.A());
    peer.SetPortName(FPair.B());
    QVERIFY(peer.Open());
    QVERIFY(comm.Open());
    const int before = view.LineCount();
    QVERIFY(comm.SendStr("AT"));
    QStringList messages;
    const QStringList texts = view.Texts().mid(before);
    // Headers sit at the even indexes and messages at the odd ones.
    for (int i = 1; i < texts.size(); i += 2) // header, message, header, message ...
        messages << texts.at(i);
    QCOMPARE(messages, lines);
    QVERIFY(texts.at(0).startsWith(">[Tx ->][" + FPair.A() + "]"));
    QTRY_COMPARE_WITH_TIMEOUT(got.Items.join(), QByteArray("AT"), 5000);
}

// At 115200 baud the read interval is 100 ms.
void TstCommCtrl::pauseSplitsBlocks() {
    TCommCtrl comm, peer;
    TBlocks got;
    got.Attach(comm);
    comm.SetPortName(FPair.A());
    comm.SetBaudRate(115200); // 100 ms read interval
    peer.SetPortName(FPair.B());
    QVERIFY(peer.Open());
    QVERIFY(comm.Open());
    QVERIFY(peer.SendStr("a"));
    // The block is delivered only once the line has been idle for the read interval, so
    // waiting for it is the pause.
    QTRY_COMPARE_WITH_TIMEOUT(got.Items.size(), 1, 5000);
    QVERIFY(peer.SendStr("+ok"));
    QTRY_COMPARE_WITH_TIMEOUT(got.Items.size(), 2, 5000);
    QCOMPARE(got.Items, QList<QByteArray>({"a", "+ok"}));
}

// At 1200 baud the interval is 250 ms. The 400 ms wait after the first block shows that no second
// block follows.
void TstCommCtrl::bytesWithoutPauseJoin() {
    TCommCtrl comm, peer;
    TBlocks got;
    got.Attach(comm);
    comm.SetPortName(FPair.A());
    comm.SetBaudRate(1200); // 250 ms read interval: two writes in a row stay well inside it
    peer.SetPortName(FPair.B());
    QVERIFY(peer.Open());
    QVERIFY(comm.Open());
    QVERIFY(peer.SendStr("a"));
    QVERIFY(peer.SendStr("\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(got.Items.size(), 1, 5000);
    QTest::qWait(400);
    QCOMPARE(got.Items, QList<QByteArray>({"a\r\n"}));
}

// There are 2500 bytes, cycling through 43 characters so that misplaced bytes would show. They
// must arrive in order as blocks of 1024, 1024 and 452.
void TstCommCtrl::longDataCutAt1024() {
    TCommCtrl comm, peer;
    TBlocks got;
    got.Attach(comm);
    comm.SetPortName(FPair.A());
    comm.SetBaudRate(1200);
    peer.SetPortName(FPair.B());
    QVERIFY(peer.Open());
    QVERIFY(comm.Open());
    QByteArray data;
    for (int i = 0; i < 2500; ++i)
        data += char('0' + i % 43);
    QVERIFY(peer.SendStr(data));
    QTRY_COMPARE_WITH_TIMEOUT(got.Items.join().size(), data.size(), 5000);
    QCOMPARE(got.Items.join(), data);
    QCOMPARE(got.Items.size(), 3);
    QCOMPARE(got.Items.at(0).size(), 1024);
    QCOMPARE(got.Items.at(1).size(), 1024);
    QCOMPARE(got.Items.at(2).size(), 452);
}

// With haUnknow, one received block gives four lines: header, hex, header, text. The text line is
// green.
void TstCommCtrl::receivedBlockLoggedHexFirst() {
    TCommCtrl comm, peer;
    TMemoryLogView view;
    comm.CreatLogCtrl(&view)->DataHexAscType = haUnknow;
    TBlocks got;
    got.Attach(comm);
    comm.SetPortName(FPair.A());
    comm.SetBaudRate(115200);
    peer.SetPortName(FPair.B());
    QVERIFY(peer.Open());
    QVERIFY(comm.Open());
    const int before = view.LineCount();
    QVERIFY(peer.SendStr("+ok"));
    QTRY_COMPARE_WITH_TIMEOUT(got.Items.size(), 1, 5000);
    const QStringList texts = view.Texts().mid(before);
    QCOMPARE(texts.size(), 4);
    QVERIFY(texts.at(0).startsWith(">[Rx <-][" + FPair.A() + "]"));
    QCOMPARE(texts.at(1), QString("2B 6F 6B "));
    QCOMPARE(texts.at(3), QString("+ok"));
    QCOMPARE(view.Lines().at(before + 3).Style.Color, QColor(0, 128, 0));
}

// The first callback runs a nested event loop while blocks "2" and "3" arrive 300 ms apart, more
// than the 100 ms interval. A depth of at most 1 proves the callback is never re-entered. The
// later blocks arrive in order after it returns.
void TstCommCtrl::subscriberSeesOneBlockAtATime() {
    TCommCtrl comm, peer;
    comm.SetPortName(FPair.A());
    comm.SetBaudRate(115200);
    peer.SetPortName(FPair.B());
    QVERIFY(peer.Open());
    QVERIFY(comm.Open());
    QList<QByteArray> got;
    int depth = 0, maxDepth = 0;
    comm.SetOnMyRcvData([&](TCommCtrl *, const char *ABuf, quint16 ACount) {
        maxDepth = std::max(maxDepth, ++depth);
        got << QByteArray(ABuf, ACount);
        if (got.size() == 1) {
            // Like a send with its pause: the event loop runs while the next blocks arrive.
            QEventLoop loop;
            QTimer::singleShot(150, [&] { peer.SendStr("2"); });
            QTimer::singleShot(450, [&] { peer.SendStr("3"); });
            QTimer::singleShot(800, &loop, &QEventLoop::quit);
            loop.exec();
        }
        --depth;
    });
    QVERIFY(peer.SendStr("1"));
    QTRY_COMPARE_WITH_TIMEOUT(got.size(), 3, 5000);
    QCOMPARE(got, QList<QByteArray>({"1", "2", "3"}));
    QCOMPARE(maxDepth, 1);
}

// SetCtsFlow switches hardware flow control on the open port at once, and the setting carries over
// to the next Open.
void TstCommCtrl::flowControlFollowsSetting() {
    TCommCtrl comm;
    comm.SetPortName(FPair.A());
    comm.SetCtsFlow(true);
    QVERIFY(comm.Open());
    QCOMPARE(comm.Port().flowControl(), QSerialPort::HardwareControl);
    comm.SetCtsFlow(false); // takes effect at once on the open port
    QCOMPARE(comm.Port().flowControl(), QSerialPort::NoFlowControl);
    comm.Close();
    QVERIFY(comm.Open());
    QCOMPARE(comm.Port().flowControl(), QSerialPort::NoFlowControl);
    comm.Close();
}

// This defines main, which runs every slot without a GUI application.
QTEST_GUILESS_MAIN(TstCommCtrl)
#include "tst_commctrl.moc"
