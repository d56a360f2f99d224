// Transceiver core: the send tick state machine, reply handling and the Send... operations,
// driven through a transport that records what would go on the wire.

#include "uBatchRunner.h"
#include "uDevice.h"
#include "uGlobals.h"
#include "uLogCtrl.h"
#include "uNestedWait.h"
#include "uTRX.h"
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {
class TRecordingTrx : public TTrx {
public:
    struct TSent {
        TDevice *Dev;
        QString Text;
    };
    void DoSendStr(TDevice *ADev, const QString &AsStr) override {
        Sent.append({ADev, AsStr});
        if (OnSent)
            OnSent(AsStr);
    }
    std::function<void(const QString &AsStr)> OnSent;
    int CountSent(const QString &AText) const {
        int n = 0;
        for (const auto &s : Sent)
            n += s.Text == AText;
        return n;
    }
    QVector<TSent> Sent;
    /// Whether the transport is there (a serial port that closed is not).
    bool Open = true;
    TMemoryLogView LogView;

protected:
    bool CanSend() const override { return Open; }
    TRichEditCtrl *TrafficLog() const override { return FLog.get(); }

private:
    std::unique_ptr<TRichEditCtrl> FLog = std::make_unique<TRichEditCtrl>(&LogView, QString());
};

/// A transport whose send pauses with the event loop running, as the serial one does after
/// each send: whatever the operator does meanwhile runs nested inside the send.
class TPausingTrx : public TRecordingTrx {
public:
    void DoSendStr(TDevice *ADev, const QString &AsStr) override {
        TRecordingTrx::DoSendStr(ADev, AsStr);
        WaitWithMessages(PauseMs);
    }
    int PauseMs = 0;
};

struct TEvents {
    QVector<QPair<TQueryOrder *, TOrderStatus>> Queries;
    QVector<QPair<TSaveOrder *, TOrderStatus>> Saves;
    QStringList Texts;
    QVector<TDevice *> NewDevs;
    void Attach(TTrx &ATrx) {
        ATrx.RegisterOnRcvQuery([this](TDevice *, TQueryOrder *o) {
            Queries.append({o, o->OrderStatus});
        });
        ATrx.RegisterOnRcvSave([this](TDevice *, TSaveOrder *o) {
            Saves.append({o, o->OrderStatus});
        });
        ATrx.RegisterOnRcvStr([this](TDevice *, const QString &s) { Texts << s; });
        ATrx.RegisterOnNewDev([this](TDevice *d) { NewDevs << d; });
    }
};

TBinding PeerBinding(const QString &APeer) {
    TBinding b;
    b.IP = "127.0.0.1";
    b.Port = 48899;
    b.PeerIP = APeer;
    b.PeerPort = 48899;
    return b;
}

TDevice *AddDevice(TTrx &ATrx, const QString &AIp, const QString &AMac) {
    return ATrx.Devices().AddEx(AIp, AMac, "M", "1.0", PeerBinding(AIp));
}

TQueryOrder *Queue(TDevice *ADev, const QString &ACmd, int AParams = 1) {
    TQueryOrder *q = ADev->Orders().AddQuery(ACmd);
    for (int i = 0; i < AParams; ++i)
        q->Params().Add()->sParamName = ACmd + QString::number(i);
    q->OrderStatus = osUnExecuted;
    ADev->Queue().push_back(q);
    return q;
}
} // namespace

class TstTrx : public QObject {
    Q_OBJECT
public:
    /// What happens while a send operation waits with the event loop running.
    enum TeMeanwhile { mwRegistryEmptied, mwOrdersRebuilt, mwRetired };
    Q_ENUM(TeMeanwhile)
    /// How the first command of a late-answer scenario ends.
    enum TeFirstEnd { feAnsweredAfterResend, feTimedOut };
    Q_ENUM(TeFirstEnd)

private slots:
    void init() { gWaitModuleRespond = true; }

    void unansweredOrderTimesOut_data() {
        QTest::addColumn<int>("resend");
        QTest::newRow("R=0") << 0;
        QTest::newRow("R=1") << 1;
        QTest::newRow("R=3") << 3;
    }
    void unansweredOrderTimesOut() {
        QFETCH(int, resend);
        TRecordingTrx trx;
        trx.SetQueueParams(3600000, resend); // ticks are driven by hand
        TEvents ev;
        ev.Attach(trx);
        TDevice *dev = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        TQueryOrder *q = Queue(dev, "WANN");

        // Tick k is the first transmission; k..k+R transmit, k+R+1 times out, k+R+2 raises.
        for (int tick = 0; tick <= resend; ++tick) {
            trx.tmrSendTimer();
            QCOMPARE(trx.CountSent("AT+WANN\r\n"), tick + 1);
            QCOMPARE(q->OrderStatus, osWaitResult);
            QCOMPARE(q->iSendedNum(), tick);
        }
        trx.tmrSendTimer();
        QCOMPARE(q->OrderStatus, osRequestTimedOut);
        QVERIFY(ev.Queries.isEmpty());
        QCOMPARE(dev->Queue().size(), size_t(1));
        trx.tmrSendTimer();
        QCOMPARE(ev.Queries.size(), 1);
        QCOMPARE(ev.Queries[0].first, q);
        QCOMPARE(ev.Queries[0].second, osRequestTimedOut);
        QVERIFY(dev->Queue().empty());
        QCOMPARE(trx.Sent.size(), resend + 1);
        trx.tmrSendTimer();
        QCOMPARE(ev.Queries.size(), 1);
    }

    void realTimerTimesOutAfterRPlusOneTransmissions() {
        TRecordingTrx trx;
        trx.SetQueueParams(20, 3);
        TEvents ev;
        ev.Attach(trx);
        TDevice *dev = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        Queue(dev, "WANN");
        QTRY_COMPARE_WITH_TIMEOUT(ev.Queries.size(), 1, 5000);
        QCOMPARE(ev.Queries[0].second, osRequestTimedOut);
        QCOMPARE(trx.Sent.size(), 4);
        QVERIFY(trx.SendTimer().isActive());
    }

    void successSendsNextOrderAtOnce() {
        TRecordingTrx trx;
        trx.SetQueueParams(3600000, 3);
        TEvents ev;
        ev.Attach(trx);
        TDevice *dev = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        TQueryOrder *a = Queue(dev, "WANN", 3);
        TQueryOrder *b = Queue(dev, "UART", 1);
        trx.tmrSendTimer();
        QCOMPARE(trx.Sent.size(), 1);
        trx.PerformParseOrder(dev, "\r\n+OK=STATIC,192.168.0.7,255.255.255.0\r\n");
        QCOMPARE(ev.Texts.size(), 1);
        QCOMPARE(ev.Queries.size(), 1);
        QCOMPARE(ev.Queries[0].second, osSuccess);
        QCOMPARE(a->Params().sParamsQueried(), QString("STATIC,192.168.0.7,255.255.255.0"));
        // The next order went out without waiting for a tick.
        QCOMPARE(trx.Sent.size(), 2);
        QCOMPARE(trx.Sent[1].Text, QString("AT+UART\r\n"));
        QCOMPARE(b->OrderStatus, osWaitResult);
        QCOMPARE(dev->Queue().front(), b);
    }

    void failureEmptiesTheQueue() {
        TRecordingTrx trx;
        trx.SetQueueParams(3600000, 3);
        TEvents ev;
        ev.Attach(trx);
        TDevice *dev = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        Queue(dev, "WANN");
        TQueryOrder *b = Queue(dev, "UART");
        TSaveOrder *s = dev->Orders().AddSave("E", "ON");
        dev->Queue().push_back(s);
        trx.tmrSendTimer();
        trx.PerformParseOrder(dev, "\r\n+ERR=-2\r\n");
        QCOMPARE(ev.Queries.size(), 1);
        QCOMPARE(ev.Queries[0].second, osFailure);
        QVERIFY(dev->Queue().empty());
        QCOMPARE(b->OrderStatus, osUnExecuted);
        QCOMPARE(s->OrderStatus, osUnExecuted);
        QVERIFY(ev.Saves.isEmpty());
        trx.tmrSendTimer();
        QCOMPARE(trx.Sent.size(), 1);
    }

    void saveReplyRaisesSaveEvent() {
        TRecordingTrx trx;
        trx.SetQueueParams(3600000, 3);
        TEvents ev;
        ev.Attach(trx);
        TDevice *dev = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        TSaveOrder *s = dev->Orders().AddSave("E", "ON");
        dev->Queue().push_back(s);
        trx.tmrSendTimer();
        QCOMPARE(trx.Sent[0].Text, QString("AT+E=ON\r\n"));
        trx.PerformParseOrder(dev, "\r\n+OK\r\n");
        QCOMPARE(ev.Saves.size(), 1);
        QCOMPARE(ev.Saves[0].second, osSuccess);
        QVERIFY(dev->Queue().empty());
    }

    void orderAnsweredBeforeItsTurn_data() {
        QTest::addColumn<int>("earlyStatus");
        QTest::addColumn<int>("sentAfter");
        QTest::addColumn<bool>("queueEmpty");
        // A success is dropped without being sent; a failure empties the queue when reached.
        QTest::newRow("success") << int(osSuccess) << 2 << false;
        QTest::newRow("failure") << int(osFailure) << 1 << true;
    }
    void orderAnsweredBeforeItsTurn() {
        QFETCH(int, earlyStatus);
        QFETCH(int, sentAfter);
        QFETCH(bool, queueEmpty);
        TRecordingTrx trx;
        trx.SetQueueParams(3600000, 3);
        TDevice *dev = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        Queue(dev, "WANN");
        TQueryOrder *b = Queue(dev, "UART");
        Queue(dev, "SOCKA");
        b->OrderStatus = TOrderStatus(earlyStatus);
        trx.tmrSendTimer();
        trx.PerformParseOrder(dev, "+OK=1");
        // The success above ran a tick: the head is now the early-answered order.
        trx.tmrSendTimer();
        QCOMPARE(trx.CountSent("AT+UART\r\n"), 0);
        QCOMPARE(trx.Sent.size(), sentAfter);
        QCOMPARE(dev->Queue().empty(), queueEmpty);
        if (!queueEmpty)
            QCOMPARE(trx.Sent.last().Text, QString("AT+SOCKA\r\n"));
    }

    void successAdvancesOnlyItsOwnDevice() {
        TRecordingTrx trx;
        trx.SetQueueParams(3600000, 1);
        TEvents ev;
        ev.Attach(trx);
        TDevice *a = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        TDevice *b = AddDevice(trx, "127.0.0.3", "AABBCCDDEE02");
        Queue(a, "WANN");
        TQueryOrder *a2 = Queue(a, "UART");
        TQueryOrder *qb = Queue(b, "WANN");
        trx.tmrSendTimer();
        QCOMPARE(trx.Sent.size(), 2);
        trx.PerformParseOrder(a, "+OK=1");
        // a's next order went out; b's waiting order was not resent behind the timer's back.
        QCOMPARE(trx.Sent.size(), 3);
        QCOMPARE(trx.Sent.last().Text, QString("AT+UART\r\n"));
        QCOMPARE(qb->iSendedNum(), 0);
        // The order sent between ticks gets a full period: the next tick resends b only.
        trx.tmrSendTimer();
        QCOMPARE(qb->iSendedNum(), 1);
        QCOMPARE(a2->iSendedNum(), 0);
        QCOMPARE(trx.Sent.size(), 4);
        trx.tmrSendTimer();
        QCOMPARE(qb->OrderStatus, osRequestTimedOut);
        QCOMPARE(a2->iSendedNum(), 1);
    }

    void duplicateReplyOfEarlyResendCannotHappen() {
        // Two modules answering in turn: each success must not cost the other a resend, or
        // the resend's duplicate reply would be taken as the answer to the next command.
        TRecordingTrx trx;
        trx.SetQueueParams(3600000, 3);
        TEvents ev;
        ev.Attach(trx);
        TDevice *a = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        TDevice *b = AddDevice(trx, "127.0.0.3", "AABBCCDDEE02");
        for (const char *cmd : {"WANN", "UART", "SOCKA"}) {
            Queue(a, cmd);
            Queue(b, cmd);
        }
        trx.tmrSendTimer();
        for (int round = 0; round < 3; ++round) {
            trx.PerformParseOrder(a, "+OK=a");
            trx.PerformParseOrder(b, "+OK=b");
        }
        QCOMPARE(trx.Sent.size(), 6);
        QCOMPARE(ev.Queries.size(), 6);
        for (const auto &q : ev.Queries)
            QCOMPARE(q.second, osSuccess);
    }

    void lateAnswersNeverCompleteTheNextCommand_data() {
        QTest::addColumn<TeFirstEnd>("firstEnd");
        QTest::addColumn<bool>("saves");
        // The first command is answered only after its resend (or never in time); then the
        // answer to its other transmission comes. With the same shape as the next command's
        // answer, only the hold of the queue keeps it from completing that command.
        QTest::newRow("query answered after resend") << feAnsweredAfterResend << false;
        QTest::newRow("set answered after resend") << feAnsweredAfterResend << true;
        QTest::newRow("query timed out") << feTimedOut << false;
        QTest::newRow("set timed out") << feTimedOut << true;
    }
    void lateAnswersNeverCompleteTheNextCommand() {
        QFETCH(TeFirstEnd, firstEnd);
        QFETCH(bool, saves);
        TRecordingTrx trx;
        trx.SetQueueParams(200, 1);
        TEvents ev;
        ev.Attach(trx);
        TDevice *dev = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        auto queue = [&](const char *ACmd) -> TOrder * {
            if (!saves)
                return Queue(dev, ACmd, 3);
            TSaveOrder *s = dev->Orders().AddSave(ACmd, "1");
            dev->Queue().push_back(s);
            return s;
        };
        auto resultsOf = [&](TOrder *AOrder) {
            QList<TOrderStatus> r;
            for (const auto &q : ev.Queries)
                if (q.first == AOrder)
                    r << q.second;
            for (const auto &q : ev.Saves)
                if (q.first == AOrder)
                    r << q.second;
            return r;
        };
        const QString answer = saves ? "\r\n+OK\r\n" : "\r\n+OK=1,2,3\r\n";
        TOrder *first = queue("WANN");
        TOrder *next = nullptr;
        bool held = false, duplicateIgnored = false;
        // Right after the first command ends, the next one is queued (and, as the command-line
        // program does, the tick run at once); then the answer to the first command's other
        // transmission arrives, shaped like the answer the next command expects.
        auto queueNextThenLateAnswer = [&] {
            next = queue("NOSUCH");
            trx.tmrSendTimer();
            held = trx.CountSent(next->sToSendText()) == 0;
            trx.PerformParseOrder(dev, answer);
            duplicateIgnored = next->OrderStatus == osUnExecuted && resultsOf(next).isEmpty();
        };
        auto onResult = [&](TOrder *AOrder) {
            if (AOrder == first)
                QTimer::singleShot(0, &trx, queueNextThenLateAnswer);
        };
        if (firstEnd == feAnsweredAfterResend) {
            trx.OnSent = [&](const QString &AsText) {
                if (AsText == first->sToSendText() && trx.CountSent(AsText) == 2)
                    QTimer::singleShot(0, &trx, [&] {
                        trx.PerformParseOrder(dev, answer);
                        queueNextThenLateAnswer();
                    });
            };
        } else {
            trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *o) {
                ev.Queries.append({o, o->OrderStatus});
                onResult(o);
            });
            trx.RegisterOnRcvSave([&](TDevice *, TSaveOrder *o) {
                ev.Saves.append({o, o->OrderStatus});
                onResult(o);
            });
        }
        QTRY_VERIFY_WITH_TIMEOUT(next, 5000);
        QCOMPARE(
            resultsOf(first),
            QList<TOrderStatus>{firstEnd == feAnsweredAfterResend ? osSuccess : osRequestTimedOut});
        QVERIFY2(held, "the next command went out while late answers could still come");
        QVERIFY2(duplicateIgnored, "a late answer completed the next command");
        // Once that time is over the next command goes out and gets its own answer.
        QTRY_COMPARE_WITH_TIMEOUT(trx.CountSent(next->sToSendText()), 1, 5000);
        trx.PerformParseOrder(dev, "\r\n+ERR=-2\r\n");
        QCOMPARE(resultsOf(next), QList<TOrderStatus>{osFailure});
    }

    void batchTextTakesOnlyItsOwnReply() {
        // A batch row that gave up before its answer came: the answer is dropped and logged, the
        // next row waits until no such answer can come and gets its own.
        TRecordingTrx trx;
        trx.SetQueueParams(40, 3);
        TEvents ev;
        ev.Attach(trx);
        TDevice *dev = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        TBatchExchange first(&trx, dev, "AT+VER\r\n", 0, 1000);
        QSignalSpy firstDone(&first, &TBatchExchange::Done);
        first.Start();
        QCOMPARE(trx.CountSent("AT+VER\r\n"), 1); // at once, not at the next tick
        QVERIFY(firstDone.isEmpty());             // never from inside Start
        QVERIFY(firstDone.wait(3000));
        QVERIFY(first.Sent() && !first.HasReply());
        QCOMPARE(trx.CountSent("AT+VER\r\n"), 1); // a batch row is never resent

        TBatchExchange second(&trx, dev, "AT+MTU=1300\r\n", 0, 3000);
        QSignalSpy secondDone(&second, &TBatchExchange::Done);
        second.Start();
        // The answer comes several send periods after the first row gave up, well within as
        // long again as it waited.
        QTest::qWait(200);
        QCOMPARE(trx.CountSent("AT+MTU=1300\r\n"), 0);
        trx.PerformParseOrder(dev, "\r\n+OK=V1.0\r\n");
        QCOMPARE(trx.LogView.Texts().filter("Dropped what came from 127.0.0.2").size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(trx.CountSent("AT+MTU=1300\r\n"), 1, 3000);
        QVERIFY(secondDone.isEmpty());
        trx.PerformParseOrder(dev, "AT+MTU=1300\r\n\r\n+OK\r\n"); // echo and answer
        QVERIFY(secondDone.wait(2000));
        QCOMPARE(second.Reply(), QStringLiteral("+OK"));
        QVERIFY(dev->Queue().empty());
        // The window's handlers never see a batch row.
        QVERIFY(ev.Queries.isEmpty() && ev.Saves.isEmpty());
    }

    void batchTextWaitsItsDelay_data() {
        QTest::addColumn<QString>("reply");
        QTest::newRow("answered") << "+OK=1500";
        QTest::newRow("error answer") << "+ERR=-2";
        QTest::newRow("no answer") << "";
    }
    void batchTextWaitsItsDelay() {
        QFETCH(QString, reply);
        TRecordingTrx trx;
        trx.SetQueueParams(3600000, 3);
        TDevice *dev = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        TBatchExchange ex(&trx, dev, "AT+MTU\r\n", 300, 100);
        QSignalSpy done(&ex, &TBatchExchange::Done);
        QElapsedTimer clock;
        clock.start();
        ex.Start();
        if (!reply.isEmpty())
            trx.PerformParseOrder(dev, reply);
        QVERIFY(done.wait(5000));
        QVERIFY2(clock.elapsed() >= 290, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(ex.Reply(), reply);
        QVERIFY(dev->Queue().empty());
    }

    void batchTextOfAGoneTransportEnds() {
        auto trx = std::make_unique<TRecordingTrx>();
        trx->SetQueueParams(3600000, 3);
        TDevice *dev = AddDevice(*trx, "127.0.0.2", "AABBCCDDEE01");
        TBatchExchange busy(trx.get(), dev, "AT+A\r\n", 0, 3600000);
        QSignalSpy busyDone(&busy, &TBatchExchange::Done);
        busy.Start();
        // Queued behind the first, it has not gone out when the port closes.
        TBatchExchange queued(trx.get(), dev, "AT+B\r\n", 0, 3600000);
        QSignalSpy queuedDone(&queued, &TBatchExchange::Done);
        queued.Start();
        trx->Open = false;
        trx->FailQueuedOrders();
        QVERIFY(queuedDone.wait(2000));
        QVERIFY(!queued.Sent() && !queued.HasReply());
        QTRY_COMPARE_WITH_TIMEOUT(busyDone.size(), 1, 2000);
        QVERIFY(busy.Sent() && !busy.HasReply());

        // A transceiver freed (a mode switch) while a text waits for its reply.
        trx->Open = true;
        TBatchExchange waiting(trx.get(), dev, "AT+C\r\n", 0, 3600000);
        QSignalSpy waitingDone(&waiting, &TBatchExchange::Done);
        waiting.Start();
        QCOMPARE(trx->CountSent("AT+C\r\n"), 1);
        trx.reset();
        QVERIFY(waitingDone.wait(2000));
        QVERIFY(!waiting.HasReply());
    }

    void commandSentOnceMovesOnAtOnce() {
        // The hold is for commands that went out more than once; a timely module is not slowed.
        TRecordingTrx trx;
        trx.SetQueueParams(3600000, 3);
        TEvents ev;
        ev.Attach(trx);
        TDevice *dev = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        for (const char *cmd : {"WANN", "UART", "SOCKA"})
            Queue(dev, cmd);
        trx.tmrSendTimer();
        for (int i = 0; i < 3; ++i)
            trx.PerformParseOrder(dev, "+OK=1");
        QCOMPARE(trx.Sent.size(), 3);
        QCOMPARE(ev.Queries.size(), 3);
    }

    void textReceivedBeforeTheCommandWentOutIsNoAnswer() {
        TRecordingTrx trx;
        trx.SetQueueParams(3600000, 3);
        TEvents ev;
        ev.Attach(trx);
        TDevice *dev = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        Queue(dev, "MTU");
        TQueryOrder *next = Queue(dev, "WEBPORT");
        trx.tmrSendTimer();
        // A module that repeats its answer: both copies were received before the next command
        // went out (the first completes MTU and sends WEBPORT).
        const auto received = TTrx::TClock::now();
        trx.PerformParseOrder(dev, "+OK=1500", received);
        QCOMPARE(trx.Sent.size(), 2);
        trx.PerformParseOrder(dev, "+OK=1500", received);
        QCOMPARE(next->OrderStatus, osWaitResult);
        QCOMPARE(ev.Queries.size(), 1);
        QCOMPARE(ev.Texts.size(), 2); // still seen as raw text
        trx.PerformParseOrder(dev, "+OK=80");
        QCOMPARE(next->OrderStatus, osSuccess);
        QCOMPARE(next->Params().sParamsQueried(), QStringLiteral("80"));
    }

    void failQueuedOrdersReportsEveryOrder() {
        TRecordingTrx trx;
        trx.SetQueueParams(3600000, 0);
        TEvents ev;
        ev.Attach(trx);
        TDevice *a = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        TDevice *b = AddDevice(trx, "127.0.0.3", "AABBCCDDEE02");
        TQueryOrder *timedOut = Queue(a, "WANN");
        trx.tmrSendTimer();
        TQueryOrder *waiting = Queue(b, "UART");
        trx.tmrSendTimer();
        QCOMPARE(timedOut->OrderStatus, osRequestTimedOut); // its event is still due
        QCOMPARE(waiting->OrderStatus, osWaitResult);
        TQueryOrder *unsent = Queue(a, "MTU");
        TSaveOrder *save = a->Orders().AddSave("E", "ON");
        a->Queue().push_back(save);
        ev.Queries.clear();
        trx.FailQueuedOrders();
        QVERIFY(a->Queue().empty());
        QVERIFY(b->Queue().empty());
        using TResult = QPair<TQueryOrder *, TOrderStatus>;
        QCOMPARE(ev.Queries,
                 (QVector<TResult>{
                     {timedOut, osRequestTimedOut}, {unsent, osFailure}, {waiting, osFailure}}));
        QCOMPARE(ev.Saves.size(), 1);
        QCOMPARE(ev.Saves[0].second, osFailure);
    }

    void orderReachingTheHeadWithoutTransportFailsAtOnce() {
        TRecordingTrx trx;
        trx.SetQueueParams(3600000, 3);
        TEvents ev;
        ev.Attach(trx);
        TDevice *dev = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        trx.Open = false;
        TQueryOrder *q = Queue(dev, "WANN");
        TQueryOrder *r = Queue(dev, "MTU");
        trx.tmrSendTimer();
        QVERIFY(trx.Sent.isEmpty());
        QVERIFY(dev->Queue().empty());
        using TResult = QPair<TQueryOrder *, TOrderStatus>;
        QCOMPARE(ev.Queries, (QVector<TResult>{{q, osFailure}, {r, osFailure}}));
    }

    void setQueueParamsKeepsResendCount() {
        TRecordingTrx trx;
        trx.SetQueueParams(3600000, 3);
        TDevice *dev = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        TQueryOrder *q = Queue(dev, "WANN");
        trx.tmrSendTimer();
        trx.tmrSendTimer();
        QCOMPARE(q->iSendedNum(), 1);
        trx.SetQueueParams(250, 5);
        QCOMPARE(q->iSendedNum(), 1);
        QCOMPARE(q->OrderStatus, osWaitResult);
        QCOMPARE(trx.ReSendNum(), 5);
        QCOMPARE(trx.SendTimer().interval(), 250);
        QVERIFY(trx.SendTimer().isActive());
    }

    void handlerEmptyingTheRegistryIsSafe() {
        TRecordingTrx trx;
        trx.SetQueueParams(3600000, 0);
        TDevice *dev = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        AddDevice(trx, "127.0.0.3", "AABBCCDDEE02");
        Queue(dev, "WANN");
        int raised = 0;
        trx.RegisterOnRcvQuery([&](TDevice *, TQueryOrder *) {
            ++raised;
            trx.Devices().Clear();
        });
        trx.tmrSendTimer();
        trx.tmrSendTimer();
        trx.tmrSendTimer();
        QCOMPARE(raised, 1);
        QCOMPARE(trx.Devices().Count(), 0);
    }

    void sendOrdersToDev() {
        TRecordingTrx trx;
        TDevice *dev = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        TOrders &orders = dev->Orders();
        orders.AddQuery("WANN")->bExpand = true;
        orders.AddQuery("UART")->bExpand = false;
        orders.AddSave("E", "ON");
        orders.AddQuery("SOCKA")->bExpand = true;
        trx.SendOrdersToDev(dev, &orders, 0, 0);
        QStringList texts;
        for (const auto &s : trx.Sent)
            texts << s.Text;
        QCOMPARE(texts, QStringList({"AT+WANN\r\n", "AT+E=ON\r\n", "AT+SOCKA\r\n"}));
        QCOMPARE(orders.Items(0)->OrderStatus, osUnExecuted);
        QVERIFY(dev->Queue().empty());

        trx.Sent.clear();
        trx.SendOrdersToDev(dev, &orders, 2, 0);
        QCOMPARE(trx.Sent.size(), 2);
    }

    void sendToSelectedDevicesOnly() {
        TRecordingTrx trx;
        TDevice *a = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        TDevice *b = AddDevice(trx, "127.0.0.3", "AABBCCDDEE02");
        trx.SendStrToDevs("AT+Z\r\n");
        QVERIFY(trx.Sent.isEmpty());
        b->DbChecked = true;
        trx.SendStrToDevs("AT+Z\r\n");
        QCOMPARE(trx.Sent.size(), 1);
        QCOMPARE(trx.Sent[0].Dev, b);
        a->DbChecked = true;
        trx.Sent.clear();
        TOrders orders;
        trx.SendOrderToDevs(orders.AddQuery("VER"));
        QCOMPARE(trx.Sent.size(), 2);
        QCOMPARE(trx.Sent[0].Dev, a);
        trx.SendStrToDev(nullptr, "x");
        QCOMPARE(trx.Sent.size(), 2);
    }

    void searchReplyRegistersOnce() {
        TRecordingTrx trx;
        TEvents ev;
        ev.Attach(trx);
        trx.PerformParseSearch("127.0.0.2,AABBCCDDEE01,M1,1.0\r\n", PeerBinding("127.0.0.2"));
        trx.PerformParseSearch("not a reply", PeerBinding("127.0.0.3"));
        QCOMPARE(ev.NewDevs.size(), 1);
        QCOMPARE(ev.NewDevs[0]->DsMac, QString("AABBCCDDEE01"));
        QCOMPARE(trx.Devices().Count(), 1);
    }

    void registryStopsAtItsLimit() {
        // A sender answering the search from ever-new addresses fills the registry up to its
        // limit and no further, with one warning for the whole flood.
        TRecordingTrx trx;
        TEvents ev;
        ev.Attach(trx);
        int next = 0;
        auto replies = [&](int ACount) {
            for (int end = next + ACount; next < end; ++next) {
                TBinding b =
                    PeerBinding(QStringLiteral("127.0.%1.%2").arg(next / 250).arg(next % 250 + 1));
                b.PeerPort = quint16(10000 + next);
                const QString mac =
                    QStringLiteral("AABB%1").arg(next, 8, 16, QLatin1Char('0')).toUpper();
                trx.PerformParseSearch(QStringLiteral("%1,%2,M,1.0").arg(b.PeerIP, mac), b);
            }
        };
        auto warnings = [&] {
            return trx.LogView.Texts().filter(QStringLiteral("The device list is full")).size();
        };
        replies(TDevices::MaxCount - 1);
        QCOMPARE(trx.Devices().Count(), TDevices::MaxCount - 1);
        QCOMPARE(warnings(), 0);
        replies(1 + 500);
        QCOMPARE(trx.Devices().Count(), TDevices::MaxCount);
        QCOMPARE(ev.NewDevs.size(), TDevices::MaxCount);
        QCOMPARE(warnings(), 1);
        QCOMPARE(trx.LogView.LineCount(), 2); // the warning's header and text, nothing else

        // Emptied by the operator, it takes devices again, and warns again when full again.
        trx.Devices().Clear();
        replies(TDevices::MaxCount + 3);
        QCOMPARE(trx.Devices().Count(), TDevices::MaxCount);
        QCOMPARE(warnings(), 2);
    }

    void retiredTransceiverStaysSilent() {
        TRecordingTrx trx;
        trx.SetQueueParams(10, 0);
        TEvents ev;
        ev.Attach(trx);
        TDevice *dev = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        Queue(dev, "WANN");
        trx.Retire();
        QTest::qWait(100);
        QVERIFY(trx.Sent.isEmpty());
        QVERIFY(!trx.SendTimer().isActive());
    }

    void retiredDuringSendPauseNeverTicksAgain() {
        // The mode switches while a tick sits in the pause after its first send.
        TPausingTrx trx;
        trx.PauseMs = 50;
        trx.SetQueueParams(20, 3);
        TDevice *a = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        TDevice *b = AddDevice(trx, "127.0.0.3", "AABBCCDDEE02");
        Queue(a, "WANN");
        Queue(b, "WANN");
        trx.SendTimer().stop();
        QTimer::singleShot(0, &trx, [&trx] { trx.Retire(); });
        trx.tmrSendTimer();
        QCOMPARE(trx.Sent.size(), 1);
        QVERIFY(!trx.SendTimer().isActive());
        // A late reply steps nothing either.
        trx.PerformParseOrder(a, "+OK=1");
        trx.SetQueueParams(20, 3);
        QTest::qWait(200); // ten periods: any tick would have resent by now
        QCOMPARE(trx.Sent.size(), 1);
        QVERIFY(!trx.SendTimer().isActive());
    }

    void sendOrdersSurvivesWhatHappensInItsWaits_data() {
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("toSelected");
        QTest::addColumn<TeMeanwhile>("meanwhile");
        // The wait is either the transport's pause after a send or the pacing delay; the
        // operation sends to one device or to every selected one.
        for (const bool all : {false, true}) {
            const QString to = all ? "to selected, " : "to one, ";
            QTest::newRow(qPrintable(to + "delay, registry emptied"))
                << 0 << 30 << all << mwRegistryEmptied;
            QTest::newRow(qPrintable(to + "send pause, registry emptied"))
                << 30 << 0 << all << mwRegistryEmptied;
            QTest::newRow(qPrintable(to + "delay, orders rebuilt"))
                << 0 << 30 << all << mwOrdersRebuilt;
            QTest::newRow(qPrintable(to + "send pause, orders rebuilt"))
                << 30 << 0 << all << mwOrdersRebuilt;
            QTest::newRow(qPrintable(to + "delay, retired")) << 0 << 30 << all << mwRetired;
        }
    }
    void sendOrdersSurvivesWhatHappensInItsWaits() {
        QFETCH(int, pauseMs);
        QFETCH(int, delayMs);
        QFETCH(bool, toSelected);
        QFETCH(TeMeanwhile, meanwhile);
        TPausingTrx trx;
        trx.PauseMs = pauseMs;
        trx.SetQueueParams(3600000, 3);
        TDevice *a = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        TDevice *b = AddDevice(trx, "127.0.0.3", "AABBCCDDEE02");
        a->DbChecked = b->DbChecked = true;
        // The device's own orders serve as the list for every device, as "set all" does.
        for (const char *cmd : {"WANN", "UART", "SOCKA"})
            a->Orders().AddQuery(cmd)->bExpand = true;
        QTimer::singleShot(0, &trx, [&] {
            switch (meanwhile) {
            case mwRegistryEmptied:
                trx.Devices().Clear();
                // A newcomer may take the freed place; it was not asked for anything.
                AddDevice(trx, "127.0.0.4", "AABBCCDDEE03")->DbChecked = true;
                break;
            case mwOrdersRebuilt:
                a->Orders().Clear();
                for (const char *cmd : {"VER", "MAC", "MTU", "WEBPORT"})
                    a->Orders().AddQuery(cmd)->bExpand = true;
                break;
            case mwRetired:
                trx.Retire();
                break;
            }
        });
        if (toSelected)
            trx.SendOrdersToDevs(&a->Orders(), 0, delayMs);
        else
            trx.SendOrdersToDev(a, &a->Orders(), 0, delayMs);
        QCOMPARE(trx.Sent.size(), 1);
        QCOMPARE(trx.Sent[0].Text, QString("AT+WANN\r\n"));
    }

    void sendOrdersToSelectedPacesEveryDevice() {
        TPausingTrx trx;
        trx.SetQueueParams(3600000, 3);
        TDevice *a = AddDevice(trx, "127.0.0.2", "AABBCCDDEE01");
        TDevice *b = AddDevice(trx, "127.0.0.3", "AABBCCDDEE02");
        a->DbChecked = b->DbChecked = true;
        TOrders orders;
        orders.AddQuery("WANN")->bExpand = true;
        orders.AddQuery("UART")->bExpand = true;
        trx.SendOrdersToDevs(&orders, 0, 1);
        QCOMPARE(trx.Sent.size(), 4);
        QCOMPARE(trx.Sent[1].Dev, a);
        QCOMPARE(trx.Sent[2].Dev, b);
        QCOMPARE(trx.Sent[3].Text, QString("AT+UART\r\n"));
    }
};

QTEST_GUILESS_MAIN(TstTrx)
#include "tst_trx.moc"
