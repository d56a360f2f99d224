// SIGINT and SIGTERM reach the event loop as a Qt signal with their number, the first one is
// kept, only one instance takes the handlers, and the defaults come back when it goes.

#include "uStopSignal.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>

class TstStopSignal : public QObject {
    Q_OBJECT
private slots:
    void signalsReachTheEventLoop();
    void defaultsComeBack();
};

void TstStopSignal::signalsReachTheEventLoop() {
    TStopSignal stop;
    QVERIFY(stop.Installed());
    TStopSignal second; // takes nothing: the first one has the handlers
    QVERIFY(!second.Installed());
    QSignalSpy spy(&stop, &TStopSignal::stopRequested);
    QCOMPARE(stop.Received(), 0);
    QCOMPARE(::raise(SIGTERM), 0); // the process lives on: the handler only takes a note
    QVERIFY(spy.wait(5000));
    QCOMPARE(spy.at(0).at(0).toInt(), SIGTERM);
    QCOMPARE(::raise(SIGINT), 0);
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toInt(), SIGINT);
    QCOMPARE(stop.Received(), SIGTERM);
}

void TstStopSignal::defaultsComeBack() {
    {
        TStopSignal stop;
        QVERIFY(stop.Installed());
    }
    struct sigaction now = {};
    QCOMPARE(::sigaction(SIGINT, nullptr, &now), 0);
    QVERIFY(now.sa_handler == SIG_DFL);
    QCOMPARE(::sigaction(SIGTERM, nullptr, &now), 0);
    QVERIFY(now.sa_handler == SIG_DFL);
    // A new one takes the handlers again.
    TStopSignal again;
    QVERIFY(again.Installed());
}

QTEST_GUILESS_MAIN(TstStopSignal)
#include "tst_stopsignal.moc"
