// TFTP on bytes: the datagrams, option negotiation, and a sending and a receiving transfer run
// against each other on a simulated clock and link (delay, seeded loss), so retransmission,
// windows, block number rollover and duplicate acknowledgements are checked exactly.

#include "uTftpRecv.h"
#include "uTftpSend.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>
#include <deque>

namespace {

// Deterministic test content: each byte is computed from its own index, so every run and every
// comparison sees the same file for a given size. ASize 0 gives an empty array.
QByteArray Pattern(qint64 ASize) {
    QByteArray d(ASize, Qt::Uninitialized);
    for (qint64 i = 0; i < ASize; ++i)
        d[i] = char((i * 131 + i / 251) & 0xFF);
    return d;
}

// Builds an option list from space-separated "key=value" words, skipping empty words, so "" yields
// no options. The key is the text before the first '=' and the value is everything after it, so
// "blksize=1x" stays ("blksize", "1x") for the parser to reject. A word without '=' gets an empty
// value.
TTftpOptions Opts(const QString &AsText) {
    TTftpOptions r;
    for (const QString &kv : AsText.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        r.append({kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1)});
    return r;
}

// Inverse of Opts for comparisons: pairs are joined by single spaces in list order. An empty list
// gives an empty string, which is what rows expecting no OACK compare against.
QString OptsText(const TTftpOptions &AOpts) {
    QStringList l;
    for (const auto &o : AOpts)
        l << o.first + QLatin1Char('=') + o.second;
    return l.join(QLatin1Char(' '));
}

/// One sender and one receiver on a simulated link: every datagram takes ALinkUs, and each
/// direction loses datagrams at the given rate from a seeded generator.
struct TrPairRun {
    // Bytes the receiver held when the run ended, compared whole against the file.
    QByteArray Got;
    // bSenderDone is what ends the run. The two Ok flags take bSuccess from each side's final step
    // and stay false when a side never finishes.
    bool bSenderDone = false, bSenderOk = false, bReceiverOk = false;
    // Counters read from both ends after the loop; iEndUs is the simulated clock when the sender
    // finished or events ran out.
    qint64 iDataSent = 0, iDataResent = 0, iDataReceived = 0, iEndUs = 0;
    QString sStatus;
};

// Drives a whole read transfer as a discrete event simulation. The receiver's request goes
// straight to the sender. Each loop turn then moves the clock to the earliest of the next arrival
// and the two wake times and feeds that one event in. It stops when the sender reports done, no
// event is left, or the step cap is hit.
TrPairRun RunPair(const QByteArray &AFile, const TrTftpFetch &AFetch, double ALoss,
                  const TrTftpLimits &ALimits = TrTftpLimits(), qint64 ALinkUs = 1000) {
    QBuffer src;
    src.setData(AFile);
    src.open(QIODevice::ReadOnly);
    TTftpSender sender;
    TTftpReceiver receiver(AFetch);
    // Fixed seed: the same datagrams are dropped on every run, so the lossy rows are reproducible.
    QRandomGenerator rnd(4711);
    struct TrInTransit {
        qint64 iAtUs;
        bool bToSender;
        QByteArray Data;
    };
    // Datagrams in flight, each due ALinkUs after it was sent. Since the clock never goes back,
    // pushing at the back keeps the deque sorted by arrival, so the front is always the next one
    // due.
    std::deque<TrInTransit> link;
    qint64 now = 0, senderWake = -1, receiverWake = -1;
    TrPairRun r;
    // Routes one step's output. Each datagram is kept when the draw is at least ALoss and is
    // queued for the other side; with ALoss 0, generateDouble's [0,1) range never falls below it,
    // so nothing is lost. Done clears that side's wake, a non-negative iWakeAtUs replaces it, and
    // -1 leaves it as it was.
    auto apply = [&](const TrTftpStep &AStep, bool AbFromSender) {
        for (const QByteArray &d : AStep.Send)
            if (rnd.generateDouble() >= ALoss)
                link.push_back({now + ALinkUs, !AbFromSender, d});
        qint64 &wake = AbFromSender ? senderWake : receiverWake;
        if (AStep.bDone)
            wake = -1;
        else if (AStep.iWakeAtUs >= 0)
            wake = AStep.iWakeAtUs;
        if (AStep.bDone && AbFromSender) {
            r.bSenderDone = true;
            r.bSenderOk = AStep.bSuccess;
            r.sStatus = AStep.sStatus;
        }
        if (AStep.bDone && !AbFromSender)
            r.bReceiverOk = AStep.bSuccess;
    };
    // The receiver's first step carries the request; only its first datagram is used.
    const TrTftpStep first = receiver.Start(now);
    // The request itself is taken as delivered; loss starts with the answers.
    TrTftpRequest req;
    // Without a parsable request, r is returned untouched with all flags false, so the caller's
    // checks fail.
    if (!ParseTftpRequest(first.Send.value(0), req))
        return r;
    receiverWake = first.iWakeAtUs;
    apply(sender.Start(req, &src, ALimits, now), true);
    // The step cap bounds a run that would otherwise never end; the blksize 8 rollover rows need
    // over 70000 blocks plus acknowledgements and resends.
    for (int steps = 0; steps < 5000000 && !r.bSenderDone; ++steps) {
        qint64 next = link.empty() ? -1 : link.front().iAtUs;
        for (qint64 w : {senderWake, receiverWake})
            if (w >= 0 && (next < 0 || w < next))
                next = w;
        // Nothing is in flight and no timer is set: the pair is stuck, and the results are read as
        // they stand.
        if (next < 0)
            break;
        now = next;
        // On a tie an arrival goes first, then the sender's timer, then the receiver's. A wake is
        // cleared before its timer call, so a step returning -1 leaves no stale timer behind.
        if (!link.empty() && link.front().iAtUs == now) {
            const TrInTransit t = link.front();
            link.pop_front();
            if (t.bToSender)
                apply(sender.OnDatagram(t.Data, now), true);
            else
                apply(receiver.OnDatagram(t.Data, now), false);
        } else if (senderWake == now) {
            senderWake = -1;
            apply(sender.OnTimer(now), true);
        } else {
            receiverWake = -1;
            apply(receiver.OnTimer(now), false);
        }
    }
    // Read after the loop whatever the outcome, so a failed run still reports how far it got.
    r.Got = receiver.Data();
    r.iDataSent = sender.DataSent();
    r.iDataResent = sender.DataResent();
    r.iDataReceived = receiver.DataReceived();
    r.iEndUs = now;
    return r;
}

} // namespace

// QTest runs each private slot as a test. A slot with a _data partner runs once per row that the
// partner adds, reading the row with QFETCH.
class TstTftp : public QObject {
    Q_OBJECT
private slots:
    void datagramsRoundTrip();
    void errorMessageIsForShowing_data();
    void errorMessageIsForShowing();
    void negotiation_data();
    void negotiation();
    void transfers_data();
    void transfers();
    void duplicateAcksCauseNoResend();
    void retransmissionAdaptsAndBacksOff();
    void backoffBoundedThenAbandoned_data();
    void backoffBoundedThenAbandoned();
    void duplicateAckUndoesBackoffWithoutSending();
    void gapInWindowGoesBack();
    void silenceAbandonsTransfer();
    void refusedRequests_data();
    void refusedRequests();
    void mtuCapsBlockSize_data();
    void mtuCapsBlockSize();
};

void TstTftp::datagramsRoundTrip() {
    TrTftpRequest req;
    req.sFileName = QStringLiteral("fw.bin");
    req.sMode = QStringLiteral("octet");
    req.Options = Opts(QStringLiteral("blksize=1468 tsize=0"));
    // Expected 36 bytes: opcode 1 (2 bytes), then "fw.bin" (7), "octet" (6), "blksize" (8), "1468"
    // (5), "tsize" (6) and "0" (2), each string counted with its NUL.
    const QByteArray bytes = TftpRequestBytes(req);
    QCOMPARE(bytes, QByteArray("\x00\x01"
                               "fw.bin\0octet\0blksize\0"
                               "1468\0tsize\0"
                               "0\0",
                               36));
    TrTftpRequest back;
    QVERIFY(ParseTftpRequest(bytes, back));
    QCOMPARE(back.sFileName, req.sFileName);
    QCOMPARE(OptsText(back.Options), QStringLiteral("blksize=1468 tsize=0"));
    // A request whose last string is not terminated, or with an option without value.
    QVERIFY(!ParseTftpRequest(bytes.chopped(1), back));
    // The 17 bytes stop at the 'e' of "blksize", before its NUL, so the option name is
    // unterminated and no value follows.
    QVERIFY(!ParseTftpRequest(QByteArray("\x00\x01"
                                         "f\0octet\0blksize\0",
                                         17),
                              back));
    // Block numbers are written high byte first: 65535 gives FF FF after opcode 3.
    QCOMPARE(TftpDataBytes(65535, "ab"), QByteArray("\x00\x03\xFF\xFF"
                                                    "ab",
                                                    6));
    quint16 code = 0;
    QString msg;
    // A round trip through builder and parser keeps both the code and the text.
    QVERIFY(ParseTftpError(TftpErrorBytes(teUnknownTid, "Unknown transfer ID"), code, msg));
    QCOMPARE(code, quint16(teUnknownTid));
    QCOMPARE(msg, QStringLiteral("Unknown transfer ID"));
}

void TstTftp::errorMessageIsForShowing_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("Disk full") << "Disk full";
    // Control characters come back as visible backslash escapes, so a peer's message cannot start
    // a new log line or reach a terminal as an escape sequence.
    QTest::newRow("line breaks and escape")
        << QByteArray("bad\r\nFAKE LINE\x1b[2J") << "bad\\r\\nFAKE LINE\\x1b[2J";
    // A 60000-byte message is cut to cMaxTftpErrorMessage characters, the last of which is an
    // ellipsis.
    QTest::newRow("long") << QByteArray(60000, 'x')
                          << QString(cMaxTftpErrorMessage - 1, u'x') + QChar(0x2026);
}

void TstTftp::errorMessageIsForShowing() {
    QFETCH(QByteArray, message);
    QFETCH(QString, shown);
    // An ERROR datagram built by hand: opcode 5, error code 3, then the message and its NUL
    // terminator.
    QByteArray datagram("\x00\x05\x00\x03", 4);
    datagram += message;
    datagram += '\0';
    quint16 code = 0;
    QString msg;
    QVERIFY(ParseTftpError(datagram, code, msg));
    QCOMPARE(code, quint16(3));
    QCOMPARE(msg, shown);
}

void TstTftp::negotiation_data() {
    QTest::addColumn<QString>("asked");
    QTest::addColumn<int>("maxBlk");
    QTest::addColumn<QString>("oack");
    QTest::addColumn<int>("blksize");
    QTest::addColumn<int>("window");
    // Columns: the requested options, the interface's block size limit, the expected OACK text,
    // and the block and window sizes taken. With nothing asked, 512 and 1 apply and the OACK list
    // stays empty.
    QTest::newRow("none") << "" << 65464 << "" << 512 << 1;
    QTest::newRow("blksize within the interface")
        << "blksize=1468" << 1468 << "blksize=1468" << 1468 << 1;
    QTest::newRow("blksize above the interface's MTU")
        << "blksize=9000" << 1468 << "blksize=1468" << 1468 << 1;
    QTest::newRow("blksize below 8 is ignored") << "blksize=7" << 65464 << "" << 512 << 1;
    QTest::newRow("blksize above 65464 is ignored") << "blksize=65465" << 65464 << "" << 512 << 1;
    QTest::newRow("blksize 8") << "blksize=8" << 65464 << "blksize=8" << 8 << 1;
    // The file size passed to NegotiateTftpOptions below is 1234, so tsize=0 is answered with
    // tsize=1234.
    QTest::newRow("tsize answered with the size") << "tsize=0" << 65464 << "tsize=1234" << 512 << 1;
    QTest::newRow("timeout echoed as written")
        << "timeout=007" << 65464 << "timeout=007" << 512 << 1;
    QTest::newRow("timeout 0 ignored") << "timeout=0" << 65464 << "" << 512 << 1;
    QTest::newRow("timeout 256 ignored") << "timeout=256" << 65464 << "" << 512 << 1;
    QTest::newRow("windowsize capped at 64")
        << "windowsize=100" << 65464 << "windowsize=64" << 512 << 64;
    QTest::newRow("windowsize 0 ignored") << "windowsize=0" << 65464 << "" << 512 << 1;
    QTest::newRow("unknown and malformed options ignored, order kept")
        << "multicast=1 tsize=-1 windowsize=16 blksize=1x timeout=3" << 65464
        << "windowsize=16 timeout=3" << 512 << 16;
    // Only the first occurrence of each option counts: timeout 1, blksize 1024 and windowsize 4
    // are taken, and the OACK lists them in the order first asked.
    QTest::newRow("a repeated option is answered once, as first asked")
        << "timeout=1 blksize=1024 timeout=2 windowsize=4 blksize=512 tsize=0 windowsize=8 tsize=9"
        << 65464 << "timeout=1 blksize=1024 windowsize=4 tsize=1234" << 1024 << 4;
    QTest::newRow("a repeat does not stand in for an invalid first")
        << "blksize=7 blksize=1024" << 65464 << "" << 512 << 1;
}

void TstTftp::negotiation() {
    QFETCH(QString, asked);
    QFETCH(int, maxBlk);
    QFETCH(QString, oack);
    QFETCH(int, blksize);
    QFETCH(int, window);
    TrTftpLimits limits;
    limits.iMaxBlkSize = maxBlk;
    const TrTftpSettings s = NegotiateTftpOptions(Opts(asked), 1234, limits);
    QCOMPARE(OptsText(s.Oack), oack);
    QCOMPARE(s.iBlkSize, blksize);
    QCOMPARE(s.iWindowSize, window);
}

void TstTftp::transfers_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("options");
    QTest::addColumn<double>("loss");
    QTest::newRow("lock-step, no options") << qint64(5000) << "" << 0.0;
    QTest::newRow("empty file") << qint64(0) << "tsize=0" << 0.0;
    // 2048 bytes is exactly four 512-byte blocks, so a fifth, empty block has to end the transfer.
    QTest::newRow("exact multiple: empty last block") << qint64(2048) << "blksize=512" << 0.0;
    QTest::newRow("blksize 1468 and tsize") << qint64(1 << 20) << "blksize=1468 tsize=0" << 0.0;
    QTest::newRow("window 16") << qint64(300000) << "windowsize=16" << 0.0;
    QTest::newRow("10% loss both ways") << qint64(65536) << "" << 0.1;
    QTest::newRow("10% loss both ways, window 8")
        << qint64(200000) << "windowsize=8 blksize=1024" << 0.1;
    QTest::newRow("30% loss both ways") << qint64(20000) << "timeout=1" << 0.3;
    // 70000 blocks: numbers roll over from 65535 to 0 and the data stays in order.
    QTest::newRow("block numbers roll over") << qint64(70000 * 8 + 3) << "blksize=8" << 0.0;
    // Rollover under loss: resends and windows have to cross the wrap from 65535 to 0 as well.
    QTest::newRow("rollover with loss and window")
        << qint64(70000 * 8) << "blksize=8 windowsize=4" << 0.02;
}

void TstTftp::transfers() {
    QFETCH(qint64, size);
    QFETCH(QString, options);
    QFETCH(double, loss);
    const QByteArray file = Pattern(size);
    TrTftpFetch fetch;
    fetch.Options = Opts(options);
    // The link delay is the default 1000 us, so a loss-free round trip takes 2 ms.
    const TrPairRun r = RunPair(file, fetch, loss);
    QVERIFY2(r.bSenderOk, qPrintable(r.sStatus));
    QVERIFY(r.bReceiverOk);
    QCOMPARE(r.Got.size(), file.size());
    QVERIFY(r.Got == file);
    // Without loss every block must arrive the first time, so any resend counts as a failure.
    if (loss == 0) {
        QCOMPARE(r.iDataResent, 0);
    } else {
        // Beyond the loss-free round trips (2 ms each), a resend costs a few round trips on
        // average (doubling on repeated losses), well under a fixed second.
        TrTftpSettings s = NegotiateTftpOptions(fetch.Options, size, TrTftpLimits());
        // Loss-free round trips, plus two. For example, 200000 bytes at blksize 1024 and window 8
        // gives 200000/1024 = 195, then 195/8 = 24, so 26 trips or 52 ms.
        const qint64 trips = size / s.iBlkSize / s.iWindowSize + 2;
        // The time beyond those trips is spread over the resends; qMax keeps the divisor at least
        // 1 when a lossy run happened to need no resend.
        const qint64 perResendUs = (r.iEndUs - trips * 2000) / qMax<qint64>(1, r.iDataResent);
        QVERIFY2(perResendUs < 500000, qPrintable(QString::number(perResendUs)));
    }
}

void TstTftp::duplicateAcksCauseNoResend() {
    const QByteArray file = Pattern(100 * 512 + 17);
    TrTftpFetch fetch;
    fetch.bAckTwice = true;
    const TrPairRun r = RunPair(file, fetch, 0.0);
    QVERIFY(r.bSenderOk);
    QVERIFY(r.Got == file);
    // 100 × 512 + 17 bytes is 100 full blocks plus one of 17, so 101 DATA datagrams each way: the
    // duplicates caused no extra send.
    QCOMPARE(r.iDataSent, qint64(101));
    QCOMPARE(r.iDataReceived, qint64(101));
}

void TstTftp::retransmissionAdaptsAndBacksOff() {
    QBuffer src;
    src.setData(Pattern(4096));
    src.open(QIODevice::ReadOnly);
    TrTftpTiming t; // initial 500 ms, bounds 50 ms .. 2 s
    t.iMaxRtoMs = 2000;
    TTftpSender s(t);
    TrTftpRequest req;
    req.sMode = QStringLiteral("octet");
    TrTftpStep st = s.Start(req, &src, TrTftpLimits(), 0);
    // Default timing starts at 500 ms, so block 1, sent at 0, is due for resend at 500000 us.
    QCOMPARE(st.iWakeAtUs, qint64(500000));
    // Block 1 is lost: resent at 500 ms, the timeout doubled.
    st = s.OnTimer(500000);
    QCOMPARE(st.Send.size(), 1);
    // 500 ms plus the doubled timeout of 1000 ms.
    QCOMPARE(st.iWakeAtUs, qint64(1500000));
    // Its acknowledgement may answer either send, so it gives no round-trip sample (Karn: the
    // 10 ms would bring the floor); the path works again, so half the backoff goes.
    st = s.OnDatagram(TftpAckBytes(1), 510000);
    QCOMPARE(s.RtoMs(), 500);
    // The next wake falls at 510000 + 500000, using the halved timeout.
    QCOMPARE(st.iWakeAtUs, qint64(1010000));
    // Block 2 answered after 2 ms: the timeout falls to its lower bound.
    st = s.OnDatagram(TftpAckBytes(2), 512000);
    // The 2 ms sample lies below the 50 ms lower bound, so the bound is taken.
    QCOMPARE(s.RtoMs(), 50);
    // Repeated losses double it up to the upper bound, not beyond.
    qint64 now = 512000;
    // From 50 ms the doublings give 100, 200, 400, 800, 1600, then 3200 capped to 2000. Eight
    // timeouts go past the cap and show that it holds.
    for (int i = 0; i < 8; ++i) {
        st = s.OnTimer(now = st.iWakeAtUs);
        QCOMPARE(st.Send.size(), 1);
    }
    QCOMPARE(s.RtoMs(), 2000);
    // The last pause equals the capped timeout.
    QCOMPARE(st.iWakeAtUs - now, qint64(2000000));
}

void TstTftp::backoffBoundedThenAbandoned_data() {
    QTest::addColumn<QString>("options");
    QTest::addColumn<qint64>("capUs");
    QTest::addColumn<qint64>("silenceUs");
    // Without a timeout option the pauses grow past the 5 s clients commonly wait.
    QTest::newRow("no timeout option") << "tsize=0" << qint64(10000000) << qint64(45000000);
    // Rows: the requested options, the longest pause expected between resends, and the silence
    // after the last acknowledgement at which the sender gives up.
    QTest::newRow("timeout 2: twice that") << "timeout=2" << qint64(4000000) << qint64(45000000);
    QTest::newRow("timeout 25: three of them before giving up")
        << "timeout=25" << qint64(50000000) << qint64(75000000);
}

void TstTftp::backoffBoundedThenAbandoned() {
    QFETCH(QString, options);
    QFETCH(qint64, capUs);
    QFETCH(qint64, silenceUs);
    QBuffer src;
    src.setData(Pattern(4096));
    src.open(QIODevice::ReadOnly);
    TTftpSender s;
    TrTftpRequest req;
    req.sMode = QStringLiteral("octet");
    req.Options = Opts(options);
    TrTftpStep st = s.Start(req, &src, TrTftpLimits(), 0);
    // Options are present, so the first answer is an OACK, and block 1 waits for its
    // acknowledgement.
    QCOMPARE(TftpOpcode(st.Send.value(0)), quint16(toOack));
    // The option acknowledgement answered after 2 ms: the floor of 50 ms, then silence.
    st = s.OnDatagram(TftpAckBytes(0), 2000);
    QCOMPARE(st.Send.size(), 1);
    // gap is the pause before the first resend; the 2 ms round trip puts it at the 50 ms floor.
    qint64 at = 2000, gap = st.iWakeAtUs - at, longest = 0;
    QCOMPARE(gap, qint64(50000));
    int sends = 0;
    // Without a timeout option, resends go out at 52, 152, 352 and 752 ms, then every 10 s until
    // 40.752 s. The next would pass 45.002 s, so the wake is cut to that time and the sender gives
    // up there after eight resends. The 100 limit only stops a sender that never quits.
    while (sends < 100) {
        at = st.iWakeAtUs;
        st = s.OnTimer(at);
        if (st.bDone)
            break;
        QCOMPARE(st.Send.size(), 1); // block 1 again, alone
        ++sends;
        const qint64 next = st.iWakeAtUs - at;
        // Doubled three times, then the cap: four resends unanswered mean a peer that is gone
        // or waits for its own timeout. Only the end of the patience cuts a pause short.
        if (st.iWakeAtUs != 2000 + silenceUs)
            QCOMPARE(next, sends >= 4 ? capUs : 2 * gap);
        longest = qMax(longest, next);
        gap = next;
    }
    QVERIFY(st.bDone && !st.bSuccess);
    QCOMPARE(at, 2000 + silenceUs); // given up exactly at the bound
    QCOMPARE(longest, capUs);
    QVERIFY(sends < 30);
    // The peer is told, and nothing follows.
    quint16 code = 0;
    QString msg;
    QVERIFY(ParseTftpError(st.Send.value(0), code, msg));
    QVERIFY(st.sStatus.contains(QLatin1String("abandoned")));
    // After giving up, a late acknowledgement or timer produces nothing.
    QVERIFY(s.OnDatagram(TftpAckBytes(1), at + 1000).Send.isEmpty());
    QVERIFY(s.OnTimer(at + 2000).Send.isEmpty());
}

void TstTftp::duplicateAckUndoesBackoffWithoutSending() {
    QBuffer src;
    src.setData(Pattern(4096));
    src.open(QIODevice::ReadOnly);
    TTftpSender s;
    TrTftpRequest req;
    req.sMode = QStringLiteral("octet");
    TrTftpStep st = s.Start(req, &src, TrTftpLimits(), 0);
    // Block 1's acknowledgement after 2 ms sets the 50 ms floor, and block 2 goes out.
    st = s.OnDatagram(TftpAckBytes(1), 2000); // a 2 ms round trip: the 50 ms floor
    QCOMPARE(st.Send.size(), 1);
    // Block 2 lost again and again: the timeout doubles to 800 ms, and after four unanswered
    // resends the pause is the cap.
    qint64 at = 0;
    for (int i = 0; i < 4; ++i)
        st = s.OnTimer(at = st.iWakeAtUs);
    // 50 doubled four times is 800.
    QCOMPARE(s.RtoMs(), 800);
    // A cap of 10 s, as in the row without a timeout option.
    QCOMPARE(st.iWakeAtUs - at, qint64(10000000));
    // The peer, on its own timeout, acknowledges block 1 again (any number of times): nothing
    // is sent in answer, the next retransmission comes one floor later instead of 10 s.
    for (int i = 0; i < 3; ++i) {
        // Only the first duplicate changes the wake, to one floor after its arrival. Later ones
        // return -1, which keeps the wake already set.
        st = s.OnDatagram(TftpAckBytes(1), at + 10000 + i);
        QVERIFY(st.Send.isEmpty());
        if (i == 0)
            QCOMPARE(st.iWakeAtUs, at + 10000 + 50000);
        else
            QCOMPARE(st.iWakeAtUs, qint64(-1)); // as before
    }
    QCOMPARE(s.RtoMs(), 50);
    st = s.OnTimer(at + 60000);
    QCOMPARE(st.Send.size(), 1);
    quint16 b = 0;
    QVERIFY(ParseTftpBlock(st.Send.value(0), toData, b));
    QCOMPARE(b, quint16(2));
    // Four timer resends plus this one.
    QCOMPARE(s.DataResent(), qint64(5));
}

void TstTftp::gapInWindowGoesBack() {
    QBuffer src;
    src.setData(Pattern(512 * 20));
    src.open(QIODevice::ReadOnly);
    TTftpSender s;
    TrTftpRequest req;
    req.sMode = QStringLiteral("octet");
    req.Options = Opts(QStringLiteral("windowsize=4"));
    TrTftpStep st = s.Start(req, &src, TrTftpLimits(), 0);
    QCOMPARE(TftpOpcode(st.Send.value(0)), quint16(toOack));
    // Acknowledging block 0 confirms the OACK and opens a window of four.
    st = s.OnDatagram(TftpAckBytes(0), 1000);
    QCOMPARE(st.Send.size(), 4); // blocks 1..4
    // The peer got 1 and 2, missed 3: it acknowledges 2 and drops 4.
    st = s.OnDatagram(TftpAckBytes(2), 2000);
    // The window restarts after the highest block acknowledged: blocks 3 to 6.
    QCOMPARE(st.Send.size(), 4);
    quint16 b = 0;
    QVERIFY(ParseTftpBlock(st.Send.first(), toData, b));
    QCOMPARE(b, quint16(3));
    QVERIFY(ParseTftpBlock(st.Send.last(), toData, b));
    QCOMPARE(b, quint16(6));
    // The same acknowledgement again moves nothing and sends nothing.
    st = s.OnDatagram(TftpAckBytes(2), 2100);
    QVERIFY(st.Send.isEmpty());
    // Two acknowledged blocks of 512 bytes.
    QCOMPARE(s.BytesAcked(), qint64(1024));
}

void TstTftp::silenceAbandonsTransfer() {
    QBuffer src;
    src.setData(Pattern(2000));
    src.open(QIODevice::ReadOnly);
    TrTftpTiming t;
    t.iSilenceMs = 3000;
    TTftpSender s(t);
    TrTftpRequest req;
    req.sMode = QStringLiteral("octet");
    TrTftpStep st = s.Start(req, &src, TrTftpLimits(), 0);
    int sends = 0;
    // No datagram is ever answered here; only timers drive the sender until it gives up.
    while (!st.bDone && sends < 100) {
        st = s.OnTimer(st.iWakeAtUs);
        // Counts every datagram sent, including whatever the final step carries.
        sends += int(st.Send.size());
    }
    QVERIFY(st.bDone);
    QVERIFY(!st.bSuccess);
    QVERIFY(st.sStatus.contains(QLatin1String("abandoned")));
    // The 3000 ms silence bound keeps the count small.
    QVERIFY(sends >= 2 && sends < 10);
    // After giving up, a late acknowledgement gets no reply.
    QVERIFY(s.OnDatagram(TftpAckBytes(1), 4000000).Send.isEmpty());
}

void TstTftp::refusedRequests_data() {
    QTest::addColumn<QByteArray>("request");
    // Both requests parse; the refusal comes from the sender. The 9 bytes are opcode 1, then "f"
    // and "mail" with their NULs; the write request uses opcode 2.
    QTest::newRow("mail mode") << QByteArray("\x00\x01"
                                             "f\0mail\0",
                                             9);
    QTest::newRow("write request") << QByteArray("\x00\x02"
                                                 "f\0octet\0",
                                                 10);
}

void TstTftp::refusedRequests() {
    QFETCH(QByteArray, request);
    TrTftpRequest req;
    QVERIFY(ParseTftpRequest(request, req));
    QBuffer src;
    src.open(QIODevice::ReadOnly);
    TTftpSender s;
    // Start alone settles it: done, failed, with an ERROR as the first datagram.
    const TrTftpStep st = s.Start(req, &src, TrTftpLimits(), 0);
    QVERIFY(st.bDone && !st.bSuccess);
    QCOMPARE(TftpOpcode(st.Send.value(0)), quint16(toError));
}

void TstTftp::mtuCapsBlockSize_data() {
    QTest::addColumn<int>("mtu");
    QTest::addColumn<int>("blk");
    // Expected block sizes per interface MTU: 1500 gives 1468, 65536 gives 65464 (the largest
    // accepted in the negotiation rows), 0 gives the default 512, and 30 gives 8, the smallest
    // accepted.
    QTest::newRow("Ethernet") << 1500 << 1468;
    QTest::newRow("loopback") << 65536 << 65464;
    QTest::newRow("unknown") << 0 << 512;
    QTest::newRow("tiny") << 30 << 8;
}

void TstTftp::mtuCapsBlockSize() {
    QFETCH(int, mtu);
    QFETCH(int, blk);
    QCOMPARE(TftpBlkSizeForMtu(mtu), blk);
}

// Generates a main with a QCoreApplication and no GUI that runs every slot.
QTEST_GUILESS_MAIN(TstTftp)
#include "tst_tftp.moc"
