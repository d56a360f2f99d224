// Reply parsing: search replies into devices, order replies into orders and statuses.

#include "uDevice.h"
#include "uGlobals.h"
#include "uParseImpl.h"

#include <QTest>

namespace {

const QString cCrLf = QStringLiteral("\r\n");

/// A registered device with query orders A and B and the head of its queue waiting.
struct TDevFixture {
    TDevices Devs;
    // Members are initialized in declaration order, so Devs has to stay above Dev, and Dev above A
    // and B. Each of those initializers uses the member declared before it.
    TDevice *Dev = Devs.AddBlank();
    TQueryOrder *A = Dev->Orders().AddQuery(QStringLiteral("A"));
    TQueryOrder *B = Dev->Orders().AddQuery(QStringLiteral("B"));

    // Sets the status before appending the order, so the order is already in its state when it
    // enters the queue. The first call makes its order the queue head, which is the only entry
    // waiting mode looks at.
    void Queue(TOrder *AOrder, TOrderStatus AStatus) {
        AOrder->OrderStatus = AStatus;
        Dev->Queue().push_back(AOrder);
    }
};

/// Sets the matching mode for one test and restores it afterwards.
class TWaitModeGuard {
public:
    // Saves the global matching flag and replaces it for the guard's lifetime. The tests pass true
    // for waiting mode and false for echo mode. Copying is deleted so that only one destructor
    // puts the saved value back.
    explicit TWaitModeGuard(bool AbWait) : FOld(gWaitModuleRespond) { gWaitModuleRespond = AbWait; }
    ~TWaitModeGuard() { gWaitModuleRespond = FOld; }
    TWaitModeGuard(const TWaitModeGuard &) = delete;
    TWaitModeGuard &operator=(const TWaitModeGuard &) = delete;

private:
    bool FOld;
};

// Collects each parameter's sParamQueried in index order. A test can then compare every filled or
// kept value with one expected QStringList.
QStringList Queried(const TOdrParams &AParams) {
    QStringList values;
    for (int i = 0; i < AParams.Count(); ++i)
        values << AParams.Items(i)->sParamQueried;
    return values;
}

} // namespace

// QtTest pairs each slot with the slot of the same name plus "_data". It runs the test body once
// per row added there, and QFETCH reads that row's columns.
class TstParse : public QObject {
    Q_OBJECT

private slots:
    void readSearchItems_data();
    void readSearchItems();
    void addNewDev_data();
    void addNewDev();
    void addNewDevKeepsBinding();

    void waitingMode_data();
    void waitingMode();
    void waitingModeNeedsWaitingHead_data();
    void waitingModeNeedsWaitingHead();

    void splitLines_data();
    void splitLines();
    void echoModeSecondEchoWins();
    void echoModeAcrossDatagrams();
    void echoModeSeveralRepliesInOneText();
    void echoModeSameTextGoesToEarlierOrder();
    void echoModeBlankLinesKeepPriorLine();
    void echoModeNoPriorLineMatchesNothing();

    void queryReply_data();
    void queryReply();
    void queryReplyValueCount_data();
    void queryReplyValueCount();
    void saveReply_data();
    void saveReply();
};

// The rows set the splitting rules. Commas and blanks both separate items, and blanks around a
// comma are dropped. Double quotes group text that holds commas or blanks. A doubled quote inside
// quotes yields one quote character, and an unclosed quote runs to the end of the text.
void TstParse::readSearchItems_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("items");
    const QStringList four{"10.0.0.7", "ACCF23000001", "QAV-M1", "1.0.2"};
    QTest::newRow("commas") << "10.0.0.7,ACCF23000001,QAV-M1,1.0.2" << four;
    QTest::newRow("trailing CR LF") << "10.0.0.7,ACCF23000001,QAV-M1,1.0.2\r\n" << four;
    QTest::newRow("leading blanks") << " \t\r\n10.0.0.7,ACCF23000001,QAV-M1,1.0.2" << four;
    QTest::newRow("blanks as separators") << "10.0.0.7 ACCF23000001 QAV-M1 1.0.2" << four;
    QTest::newRow("blanks around commas") << "10.0.0.7 , ACCF23000001,\tQAV-M1 ,1.0.2" << four;
    QTest::newRow("unquoted blank splits")
        << "10.0.0.7,ACCF23000001,QAV M1,1.0.2"
        << QStringList{"10.0.0.7", "ACCF23000001", "QAV", "M1", "1.0.2"};
    QTest::newRow("quoted comma") << "10.0.0.7,ACCF23000001,\"QAV,M1\",1.0.2"
                                  << QStringList{"10.0.0.7", "ACCF23000001", "QAV,M1", "1.0.2"};
    QTest::newRow("quoted blank") << "10.0.0.7,ACCF23000001,\"QAV M1\",1.0.2"
                                  << QStringList{"10.0.0.7", "ACCF23000001", "QAV M1", "1.0.2"};
    QTest::newRow("doubled quote") << "\"a\"\"b\",c" << QStringList{"a\"b", "c"};
    QTest::newRow("unclosed quote") << "a,\"b, c" << QStringList{"a", "b, c"};
    QTest::newRow("empty middle") << "a,,b" << QStringList{"a", "", "b"};
    // A final comma yields a trailing empty item, as in "a,b," giving three items. The next row
    // shows this does not happen when only a line end follows the comma.
    QTest::newRow("comma at the very end") << "a,b," << QStringList{"a", "b", ""};
    QTest::newRow("comma then line end") << "a,b,\r\n" << QStringList{"a", "b"};
    // Text right after a closing quote starts a new item rather than joining the quoted one, so
    // "\"a\"b" gives "a" and "b".
    QTest::newRow("text after closing quote") << "\"a\"b" << QStringList{"a", "b"};
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("only blanks") << " \r\n " << QStringList();
    // Everything from the NUL character onward is ignored, so ",c" never becomes an item.
    QTest::newRow("NUL ends the text")
        << QStringLiteral("a,b") + QChar(0) + QStringLiteral(",c") << QStringList{"a", "b"};
}

void TstParse::readSearchItems() {
    QFETCH(QString, text);
    QFETCH(QStringList, items);
    QCOMPARE(TMultiOrderParse::ReadSearchItems(text), items);
}

// A reply becomes a device only with exactly four fields. The IP needs four dot-separated parts,
// each at most 255. The MAC field must be 12 characters with no colons. The MAC is found by its
// shape rather than its position, as the swapped row shows.
void TstParse::addNewDev_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("identity"); // ip, mac, name, version; empty: no device
    const QStringList dev{"10.0.0.7", "ACCF23000001", "QAV-M1", "1.0.2"};
    QTest::newRow("four fields") << "10.0.0.7,ACCF23000001,QAV-M1,1.0.2" << dev;
    QTest::newRow("trailing CR LF") << "10.0.0.7,ACCF23000001,QAV-M1,1.0.2\r\n" << dev;
    QTest::newRow("blanks as separators") << "10.0.0.7 ACCF23000001 QAV-M1 1.0.2" << dev;
    // The MAC and name are in swapped positions, yet the device gets the same identity as in the
    // four-field row.
    QTest::newRow("MAC and name swapped") << "10.0.0.7,QAV-M1,ACCF23000001,1.0.2" << dev;
    QTest::newRow("quoted name with comma")
        << "10.0.0.7,ACCF23000001,\"QAV,M1\",1.0.2"
        << QStringList{"10.0.0.7", "ACCF23000001", "QAV,M1", "1.0.2"};
    // The MAC is stored as received; its letter case is not changed.
    QTest::newRow("lower-case MAC") << "10.0.0.7,accf23000001,QAV-M1,1.0.2"
                                    << QStringList{"10.0.0.7", "accf23000001", "QAV-M1", "1.0.2"};
    // The blank splits the name into two items, which makes five fields, so no device is made.
    QTest::newRow("unquoted blank in name")
        << "10.0.0.7,ACCF23000001,QAV M1,1.0.2" << QStringList();
    QTest::newRow("three fields") << "10.0.0.7,ACCF23000001,QAV-M1" << QStringList();
    QTest::newRow("five fields") << "10.0.0.7,ACCF23000001,QAV-M1,1.0.2,x" << QStringList();
    QTest::newRow("IP with three parts") << "10.0.7,ACCF23000001,QAV-M1,1.0.2" << QStringList();
    QTest::newRow("IP with five parts") << "10.0.0.7.1,ACCF23000001,QAV-M1,1.0.2" << QStringList();
    QTest::newRow("IP part above 255") << "10.0.0.256,ACCF23000001,QAV-M1,1.0.2" << QStringList();
    QTest::newRow("MAC of 11") << "10.0.0.7,ACCF2300000,QAV-M1,1.0.2" << QStringList();
    QTest::newRow("MAC of 13") << "10.0.0.7,ACCF230000011,QAV-M1,1.0.2" << QStringList();
    QTest::newRow("MAC with colons") << "10.0.0.7,AC:CF:23:00:00:01,QAV-M1,1.0.2" << QStringList();
    QTest::newRow("empty") << QString() << QStringList();
    // A module's name and version are shown in lists: a very long one is cut, the cut marked.
    const QString name64(64, u'N');
    // A long name is cut to 63 characters plus one ellipsis character, so the shown text is 64
    // long. For example, a name of 65000 characters becomes 63 'N' followed by the ellipsis. A
    // name of exactly 64 is kept whole.
    const QString cut = QString(63, u'N') + QChar(0x2026);
    QTest::newRow("name of 64 kept") << "10.0.0.7,ACCF23000001," + name64 + ",1.0.2"
                                     << QStringList{"10.0.0.7", "ACCF23000001", name64, "1.0.2"};
    QTest::newRow("name of 65000 cut") << "10.0.0.7,ACCF23000001," + QString(65000, u'N') + ",1.0.2"
                                       << QStringList{"10.0.0.7", "ACCF23000001", cut, "1.0.2"};
    QTest::newRow("quoted long name cut")
        << "10.0.0.7,ACCF23000001,\"" + QString(5000, u'N') + "\",1.0.2"
        << QStringList{"10.0.0.7", "ACCF23000001", cut, "1.0.2"};
    // The 5000-character field before the MAC still ends up as the name, and the MAC comes from
    // the next field. So field roles follow the MAC's shape, and the cut applies to the name
    // wherever it stood.
    QTest::newRow("long name before the MAC cut")
        << "10.0.0.7," + QString(5000, u'N') + ",ACCF23000001,1.0.2"
        << QStringList{"10.0.0.7", "ACCF23000001", cut, "1.0.2"};
    QTest::newRow("version of 65000 cut")
        << "10.0.0.7,ACCF23000001,QAV-M1," + QString(65000, u'9')
        << QStringList{"10.0.0.7", "ACCF23000001", "QAV-M1", QString(63, u'9') + QChar(0x2026)};
}

// When a reply is rejected, AddNewDev returns nullptr and the list stays empty. When one is
// accepted, the returned device is the single item in the list.
void TstParse::addNewDev() {
    QFETCH(QString, text);
    QFETCH(QStringList, identity);
    TDevices devs;
    TMultiOrderParse parser;
    TDevice *dev = parser.AddNewDev(&devs, text, TBinding{});
    if (identity.isEmpty()) {
        QCOMPARE(dev, nullptr);
        QCOMPARE(devs.Count(), 0);
        return;
    }
    QVERIFY(dev);
    QCOMPARE(devs.Count(), 1);
    QCOMPARE(devs.Items(0), dev);
    QCOMPARE(dev->DsIp, identity.at(0));
    QCOMPARE(dev->DsMac, identity.at(1));
    QCOMPARE(dev->DsName, identity.at(2));
    QCOMPARE(dev->DsVer, identity.at(3));
}

// The binding given to AddNewDev is copied into the device: local IP and port, peer IP and port,
// and the index 3. Passing a null device list yields nullptr instead of a device.
void TstParse::addNewDevKeepsBinding() {
    TDevices devs;
    TMultiOrderParse parser;
    const TBinding binding{QStringLiteral("127.0.0.1"), 40001, QStringLiteral("127.0.0.2"), 48899,
                           3};
    TDevice *dev = parser.AddNewDev(&devs, QStringLiteral("127.0.0.2,ACCF23000001,M,1"), binding);
    QVERIFY(dev);
    QCOMPARE(dev->BindIP(), binding.IP);
    QCOMPARE(dev->BindPort(), binding.Port);
    QCOMPARE(dev->BindPeerIP(), binding.PeerIP);
    QCOMPARE(dev->BindPeerPort(), binding.PeerPort);
    QCOMPARE(dev->BindIndex(), 3);
    QCOMPARE(parser.AddNewDev(nullptr, QStringLiteral("127.0.0.2,ACCF23000001,M,1"), binding),
             nullptr);
}

// In waiting mode a text is matched only to the queue head. Here the head is A, whose echo is
// "AT+A". The echo is removed wherever it appears, even inside the reply, and the result is
// trimmed of line ends. Any remaining text that still reads as an answer, "+..." or "ERROR",
// becomes the head's new reply.
void TstParse::waitingMode_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<QString>("newRcv");
    QTest::newRow("only the echo") << "AT+A\r\n" << false << QString();
    QTest::newRow("echo without line end") << "AT+A" << false << QString();
    QTest::newRow("echo with extra line ends") << "\r\nAT+A\r\n\r\n" << false << QString();
    QTest::newRow("echo and OK") << "AT+A\r\n+OK\r\n" << true << "+OK";
    QTest::newRow("reply alone") << "\r\n+OK=1,2\r\n" << true << "+OK=1,2";
    // Both copies of "AT+A" are deleted from the reply value, so "+OK=AT+A,xAT+A" leaves "+OK=,x".
    QTest::newRow("echo removed everywhere") << "AT+A\r\n+OK=AT+A,xAT+A\r\n" << true << "+OK=,x";
    QTest::newRow("error text") << "+ERR=-2\r\n" << true << "+ERR=-2";
    QTest::newRow("error without plus") << "ERROR\r\n" << true << "ERROR";
    QTest::newRow("lower-case reply") << "+ok=1\r\n" << true << "+ok=1";
    // Only a text shaped as an answer completes the order; anything else would take the place
    // of the real reply, which would then complete the next command.
    QTest::newRow("empty text") << QString() << false << QString();
    QTest::newRow("line end alone") << "\r\n" << false << QString();
    QTest::newRow("search reply") << "127.0.0.2,025141560001,QAVSIM-01,V1.0.0" << false
                                  << QString();
    QTest::newRow("echo of another command") << "AT+B\r\n" << false << QString();
    // The text contains a real "+OK=1", but it follows another command's echo, so it is not given
    // to A.
    QTest::newRow("another command's echo and reply") << "AT+B\r\n\r\n+OK=1\r\n"
                                                      << false << QString();
    QTest::newRow("handshake answer") << "a" << false << QString();
}

// A is the waiting head, and B is queued behind it unsent. When there is a match, only A is
// returned, and only A's sNewRcv changes. Queue order, status and the device's prior line are left
// as they were.
void TstParse::waitingMode() {
    QFETCH(QString, reply);
    QFETCH(bool, matched);
    QFETCH(QString, newRcv);
    TWaitModeGuard mode(true);
    TDevFixture f;
    f.Queue(f.A, osWaitResult);
    f.Queue(f.B, osUnExecuted);
    f.A->sNewRcv = QStringLiteral("untouched");

    TMultiOrderParse parser;
    const QList<TOrder *> orders = parser.GetArrOrder(f.Dev, reply);
    if (!matched) {
        QVERIFY(orders.isEmpty());
        QCOMPARE(f.A->sNewRcv, QStringLiteral("untouched"));
        return;
    }
    QCOMPARE(orders, QList<TOrder *>{f.A});
    QCOMPARE(f.A->sNewRcv, newRcv);
    // The head stays queued; the status is set by the reply tests, not here.
    QCOMPARE(f.Dev->Queue().front(), f.A);
    QCOMPARE(f.A->OrderStatus, osWaitResult);
    QVERIFY(f.Dev->Orders().sPriorRcv.isEmpty());
}

// The head's status is passed as an int because it is a data column; the test converts it back to
// TOrderStatus.
void TstParse::waitingModeNeedsWaitingHead_data() {
    QTest::addColumn<int>("headStatus");
    QTest::addColumn<bool>("queueEmpty");
    QTest::newRow("queue empty") << int(osWaitResult) << true;
    QTest::newRow("head not sent yet") << int(osUnExecuted) << false;
    QTest::newRow("head timed out") << int(osRequestTimedOut) << false;
    QTest::newRow("head already answered") << int(osSuccess) << false;
}

// No order gets a reply unless the head is in osWaitResult. Another waiting order that is not
// queued is not enough, and neither is an empty queue.
void TstParse::waitingModeNeedsWaitingHead() {
    QFETCH(int, headStatus);
    QFETCH(bool, queueEmpty);
    TWaitModeGuard mode(true);
    TDevFixture f;
    f.B->OrderStatus = osWaitResult; // only the head counts, not other waiting orders
    if (!queueEmpty)
        f.Queue(f.A, TOrderStatus(headStatus));
    TMultiOrderParse parser;
    QVERIFY(parser.GetArrOrder(f.Dev, QStringLiteral("+OK=1\r\n")).isEmpty());
    QVERIFY(f.A->sNewRcv.isEmpty());
    QVERIFY(f.B->sNewRcv.isEmpty());
}

// Lines are split only on a full CR LF pair. A lone CR or LF stays inside its line. A delimiter at
// the start or end yields an empty line, so "\r\n+OK\r\n" gives three lines.
void TstParse::splitLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("empty") << QString() << QStringList();
    QTest::newRow("no delimiter") << "+OK" << QStringList{"+OK"};
    QTest::newRow("reply framed") << "\r\n+OK\r\n" << QStringList{"", "+OK", ""};
    QTest::newRow("only delimiter") << "\r\n" << QStringList{"", ""};
    QTest::newRow("lone CR and LF kept") << "a\rb\n\r\nc" << QStringList{"a\rb\n", "c"};
    QTest::newRow("three lines") << "AT+A\r\nAT+B\r\n+OK" << QStringList{"AT+A", "AT+B", "+OK"};
    // In "a\r\r\nb" the pair is found at the second CR, so the first CR stays in the line "a\r".
    QTest::newRow("CR CR LF") << "a\r\r\nb" << QStringList{"a\r", "b"};
}

void TstParse::splitLines() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QCOMPARE(TMultiOrderParse::SplitLines(text), lines);
}

// In echo mode, a line equal to an order's echo marks the next non-blank line as that order's
// reply. This holds even when the next line is itself another order's echo.
void TstParse::echoModeSecondEchoWins() {
    TWaitModeGuard mode(false);
    TDevFixture f;
    TMultiOrderParse parser;
    const QList<TOrder *> orders =
        parser.GetArrOrder(f.Dev, QStringLiteral("AT+A\r\nAT+B\r\n+OK\r\n"));
    // A's echo line is followed by B's echo, so B's echo line counts as A's reply; the "+OK"
    // after B's echo is B's.
    QCOMPARE(orders, (QList<TOrder *>{f.A, f.B}));
    QCOMPARE(f.A->sNewRcv, QStringLiteral("AT+B"));
    QCOMPARE(f.B->sNewRcv, QStringLiteral("+OK"));
    // The last non-blank line of the text is kept as the prior line. This lets a reply in the next
    // text pair with it.
    QCOMPARE(f.Dev->Orders().sPriorRcv, QStringLiteral("+OK"));
}

// The first text holds only A's echo, so nothing matches yet, but the echo is kept as the prior
// line. The first reply line of the second text then pairs with it.
void TstParse::echoModeAcrossDatagrams() {
    TWaitModeGuard mode(false);
    TDevFixture f;
    TMultiOrderParse parser;
    QVERIFY(parser.GetArrOrder(f.Dev, QStringLiteral("AT+A\r\n")).isEmpty());
    QCOMPARE(f.Dev->Orders().sPriorRcv, QStringLiteral("AT+A"));
    const QList<TOrder *> orders = parser.GetArrOrder(f.Dev, QStringLiteral("\r\n+OK=1,2\r\n"));
    QCOMPARE(orders, QList<TOrder *>{f.A});
    QCOMPARE(f.A->sNewRcv, QStringLiteral("+OK=1,2"));
}

// A blank line between one reply and the next echo does not break the pairing. Each order gets the
// line right after its own echo.
void TstParse::echoModeSeveralRepliesInOneText() {
    TWaitModeGuard mode(false);
    TDevFixture f;
    TMultiOrderParse parser;
    const QList<TOrder *> orders =
        parser.GetArrOrder(f.Dev, QStringLiteral("AT+A\r\n+OK=1\r\n\r\nAT+B\r\n+ERR=-1\r\n"));
    QCOMPARE(orders, (QList<TOrder *>{f.A, f.B}));
    QCOMPARE(f.A->sNewRcv, QStringLiteral("+OK=1"));
    QCOMPARE(f.B->sNewRcv, QStringLiteral("+ERR=-1"));
}

// Two query orders share the command "A". In both rounds the reply goes to f.A, the one added
// first, and the later duplicate never gets a value.
void TstParse::echoModeSameTextGoesToEarlierOrder() {
    TWaitModeGuard mode(false);
    TDevFixture f;
    TQueryOrder *again = f.Dev->Orders().AddQuery(QStringLiteral("A"));
    // Orders of every kind and status take part, here an answered save order.
    TSaveOrder *save = f.Dev->Orders().AddSave(QStringLiteral("E"), QStringLiteral("ON"));
    save->OrderStatus = osSuccess;
    TMultiOrderParse parser;
    for (int round = 0; round < 2; ++round) {
        const QList<TOrder *> orders =
            parser.GetArrOrder(f.Dev, QStringLiteral("AT+A\r\n+OK=%1\r\n").arg(round));
        QCOMPARE(orders, QList<TOrder *>{f.A});
        QCOMPARE(f.A->sNewRcv, QStringLiteral("+OK=%1").arg(round));
        QVERIFY(again->sNewRcv.isEmpty());
    }
    // A save order's echo includes "=" and its value, so "AT+E=ON" pairs with it. Its status of
    // osSuccess does not exclude it from matching.
    QCOMPARE(parser.GetArrOrder(f.Dev, QStringLiteral("AT+E=ON\r\n+OK\r\n")),
             QList<TOrder *>{save});
    QCOMPARE(save->sNewRcv, QStringLiteral("+OK"));
}

// Texts that are only line ends, or a lone CR or LF, add no line. So the kept prior line stays
// "AT+A". A later "+OK" with no line end still pairs with A.
void TstParse::echoModeBlankLinesKeepPriorLine() {
    TWaitModeGuard mode(false);
    TDevFixture f;
    TMultiOrderParse parser;
    QVERIFY(parser.GetArrOrder(f.Dev, QStringLiteral("AT+A\r\n\r\n\r\n")).isEmpty());
    QVERIFY(parser.GetArrOrder(f.Dev, QStringLiteral("\r\n\r\n")).isEmpty());
    QVERIFY(parser.GetArrOrder(f.Dev, QStringLiteral("\r")).isEmpty());
    QVERIFY(parser.GetArrOrder(f.Dev, QStringLiteral("\n")).isEmpty());
    QCOMPARE(f.Dev->Orders().sPriorRcv, QStringLiteral("AT+A"));
    QCOMPARE(parser.GetArrOrder(f.Dev, QStringLiteral("+OK")), QList<TOrder *>{f.A});
}

void TstParse::echoModeNoPriorLineMatchesNothing() {
    TWaitModeGuard mode(false);
    TDevFixture f;
    // An order with no text yet must not pair with the very first line of a device.
    TOrder *blank = f.Dev->Orders().AddEx(ocManagerOrder);
    // Checks the precondition that the manager order really has an empty send text.
    QVERIFY(blank->sToSendText().isEmpty());
    TMultiOrderParse parser;
    QVERIFY(parser.GetArrOrder(f.Dev, QStringLiteral("+OK\r\n")).isEmpty());
    QVERIFY(blank->sNewRcv.isEmpty());
}

// The reply must start with "+OK=" in any letter case, and it must give exactly as many values as
// the order has parameters, here three. Any failure leaves the old values in place and sets
// osFailure.
void TstParse::queryReply_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("values");
    const QStringList old{"o1", "o2", "o3"};
    QTest::newRow("three values") << "+OK=1,2,3" << int(osSuccess) << QStringList{"1", "2", "3"};
    QTest::newRow("lower case prefix")
        << "+ok=1,2,3" << int(osSuccess) << QStringList{"1", "2", "3"};
    QTest::newRow("mixed case prefix")
        << "+Ok=1,2,3" << int(osSuccess) << QStringList{"1", "2", "3"};
    QTest::newRow("line ends removed") << "+OK=1,\r\n2,3\r\n"
                                       << int(osSuccess) << QStringList{"1", "2", "3"};
    // "+OK=,," gives three empty values. That matches three parameters.
    QTest::newRow("empty values") << "+OK=,," << int(osSuccess) << QStringList{"", "", ""};
    QTest::newRow("quoted value") << "+OK=\"TCP Server\",2,3" << int(osSuccess)
                                  << QStringList{"TCP Server", "2", "3"};
    QTest::newRow("quoted comma") << "+OK=\"a,b\",2,3" << int(osSuccess)
                                  << QStringList{"a,b", "2", "3"};
    // The values of another command's reply never fill these parameters.
    QTest::newRow("exactly the prefix") << "+OK=" << int(osFailure) << old;
    QTest::newRow("fewer values") << "+OK=1" << int(osFailure) << old;
    QTest::newRow("more values") << "+OK=1,2,3,4" << int(osFailure) << old;
    QTest::newRow("no equals sign") << "+OK" << int(osFailure) << old;
    QTest::newRow("no plus sign") << "OK=1,2,3" << int(osFailure) << old;
    QTest::newRow("error") << "+ERR=-2" << int(osFailure) << old;
    // The prefix is checked on the text as given, so a leading CR LF fails. Line ends after the
    // prefix are dropped before splitting.
    QTest::newRow("leading line end") << "\r\n+OK=1,2,3" << int(osFailure) << old;
    QTest::newRow("empty") << QString() << int(osFailure) << old;
}

// Each parameter is preloaded with "o1".."o3" so a failure can be seen to keep them. The result
// must match both the return value and the order's stored status.
void TstParse::queryReply() {
    QFETCH(QString, reply);
    QFETCH(int, status);
    QFETCH(QStringList, values);
    TOrders orders;
    TQueryOrder *order = orders.AddQuery(QStringLiteral("Q"));
    order->OrderStatus = osWaitResult;
    for (const char *old : {"o1", "o2", "o3"})
        order->Params().Add()->sParamQueried = QString::fromLatin1(old);

    TMultiOrderParse parser;
    QCOMPARE(int(parser.GetQueryOrder(order, order->Params(), reply)), status);
    QCOMPARE(int(order->OrderStatus), status);
    QCOMPARE(Queried(order->Params()), values);
}

// The reply's value count must equal the number of parameters. With one parameter, "+OK=" is
// accepted as a single empty value.
void TstParse::queryReplyValueCount_data() {
    QTest::addColumn<int>("params");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("status");
    QTest::newRow("one parameter, empty value") << 1 << "+OK=" << int(osSuccess);
    QTest::newRow("one parameter, one value") << 1 << "+OK=1500" << int(osSuccess);
    QTest::newRow("one parameter, four values")
        << 1 << "+OK=DHCP,192.168.0.7,255.255.255.0,192.168.0.1" << int(osFailure);
    QTest::newRow("five parameters, one value") << 5 << "+OK=1500" << int(osFailure);
    // A command the database does not describe (the command line's own words) has no
    // parameters to fill and no count to check.
    QTest::newRow("no parameters, any values") << 0 << "+OK=V1.0.0,x" << int(osSuccess);
    // With no parameters any number of values is accepted, but the reply still needs the "=" after
    // "+OK".
    QTest::newRow("no parameters, no equals sign") << 0 << "+OK" << int(osFailure);
}

// Parameters are preloaded with "old". Their values are compared only on failure, where every one
// of them must be kept unchanged.
void TstParse::queryReplyValueCount() {
    QFETCH(int, params);
    QFETCH(QString, reply);
    QFETCH(int, status);
    TOrders orders;
    TQueryOrder *order = orders.AddQuery(QStringLiteral("Q"));
    for (int i = 0; i < params; ++i)
        order->Params().Add()->sParamQueried = QStringLiteral("old");
    TMultiOrderParse parser;
    QCOMPARE(int(parser.GetQueryOrder(order, order->Params(), reply)), status);
    if (status == osFailure)
        QCOMPARE(Queried(order->Params()), QStringList(params, QStringLiteral("old")));
}

// A set command succeeds only on "+OK" in any letter case, optionally followed by line ends.
// Anything else after it is a failure, such as "=1" or "AY".
void TstParse::saveReply_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("status");
    QTest::newRow("OK") << "+OK" << int(osSuccess);
    QTest::newRow("OK with line ends") << "+OK\r\n" << int(osSuccess);
    QTest::newRow("lower case") << "+ok" << int(osSuccess);
    // A query's reply ("+OK=values") is not the reply of a set command.
    QTest::newRow("OK with values") << "+OK=1" << int(osFailure);
    QTest::newRow("OK followed by text") << "+OKAY" << int(osFailure);
    QTest::newRow("no plus sign") << "OK" << int(osFailure);
    QTest::newRow("error") << "+ERR=-4" << int(osFailure);
    QTest::newRow("too short") << "+O" << int(osFailure);
    QTest::newRow("empty") << QString() << int(osFailure);
}

// The status GetSaveOrder returns must also be the one written into the order.
void TstParse::saveReply() {
    QFETCH(QString, reply);
    QFETCH(int, status);
    TOrders orders;
    TSaveOrder *order = orders.AddSave(QStringLiteral("E"), QStringLiteral("ON"));
    order->OrderStatus = osWaitResult;
    TMultiOrderParse parser;
    QCOMPARE(int(parser.GetSaveOrder(order, reply)), status);
    QCOMPARE(int(order->OrderStatus), status);
}

QTEST_GUILESS_MAIN(TstParse)
#include "tst_parse.moc"
