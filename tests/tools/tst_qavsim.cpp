// The module simulator's identities: two simulators running at once never give two modules the
// same MAC, while a given base (option or environment) numbers them the same on every run.

#include "FreeUdpPort.h"
#include "RunProgram.h"
#include "SimProcess.h"
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

// Each test runs qavsim as an external process, either through TSimProcess or through Run, and
// checks what it prints or its exit status.
class TstQavSim : public QObject {
    Q_OBJECT
private slots:
    void macBase_data();
    void macBase();
    void badMacBaseIsAUsageError_data();
    void badMacBaseIsAUsageError();

private:
    /// The MACs of the modules a simulator on AsAddrs announces, in module order.
    static QStringList MacsOf(TSimProcess &ASim);
};

// Collects the third field of every output line that starts with "module <n> <address>", written
// as 12 uppercase hex digits. Lines are read in output order, which is module order.
QStringList TstQavSim::MacsOf(TSimProcess &ASim) {
    QStringList macs;
    // The expression is static, so it is compiled once. MultilineOption lets ^ match at the start
    // of every line.
    static const QRegularExpression line(QStringLiteral("^module \\d+ \\S+ ([0-9A-F]{12}) "),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(ASim.Output()); it.hasNext();)
        macs << it.next().captured(1);
    return macs;
}

void TstQavSim::macBase_data() {
    QTest::addColumn<QString>("env");      // QAVSIM_MAC_BASE, empty: unset
    QTest::addColumn<QStringList>("args"); // of both simulators
    QTest::addColumn<QStringList>("macs"); // of each, empty: any, as long as all differ
    QTest::newRow("no base: each simulator its own") << "" << QStringList{} << QStringList{};
    QTest::newRow("base from the environment")
        << "025141560000" << QStringList{} << QStringList{"025141560001", "025141560002"};
    QTest::newRow("--mac-base wins over the environment")
        << "025141560000" << QStringList{"--mac-base", "02:AB:00:00:10:00"}
        << QStringList{"02AB00001001", "02AB00001002"};
}

void TstQavSim::macBase() {
    QFETCH(QString, env);
    QFETCH(QStringList, args);
    QFETCH(QStringList, macs);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // The inherited variable is removed first, so a value set in the environment running the tests
    // cannot affect the row without a base.
    e.remove(QStringLiteral("QAVSIM_MAC_BASE"));
    if (!env.isEmpty())
        e.insert(QStringLiteral("QAVSIM_MAC_BASE"), env);
    TSimProcess a, b;
    a.Process().setProcessEnvironment(e);
    b.Process().setProcessEnvironment(e);
    // Both simulators share one UDP port and differ only in their loopback addresses. A zero port
    // fails the test.
    const quint16 port = FreeUdpPort();
    QVERIFY(port);
    QVERIFY2(a.Start(QStringList{"--addr", "127.0.0.2,127.0.0.3", "--port", QString::number(port)} +
                     args),
             qPrintable(a.Errors()));
    QVERIFY2(b.Start(QStringList{"--addr", "127.0.0.4,127.0.0.5", "--port", QString::number(port)} +
                     args),
             qPrintable(b.Errors()));
    const QStringList first = MacsOf(a), second = MacsOf(b);
    QCOMPARE(first.size(), 2);
    QCOMPARE(second.size(), 2);
    if (macs.isEmpty()) {
        const QSet<QString> all{first.at(0), first.at(1), second.at(0), second.at(1)};
        QCOMPARE(all.size(), 4);
        for (const QString &mac : all) // locally administered unicast
            QCOMPARE(mac.left(2).toInt(nullptr, 16) & 3, 2);
    } else {
        QCOMPARE(first, macs);
        QCOMPARE(second, macs);
    }
}

void TstQavSim::badMacBaseIsAUsageError_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("message");
    // Only ten hex digits, two short of a MAC.
    QTest::newRow("not a MAC") << "0251415600"
                               << "invalid MAC base";
    // The first octet 0x03 has bit 0 set, which marks a group address.
    QTest::newRow("group address") << "035141560000"
                                   << "is a group address";
    // The base is already the highest value, so there is no higher address left to give to even
    // one module.
    QTest::newRow("no room left") << "02FFFFFFFFFF"
                                  << "leaves no room";
}

void TstQavSim::badMacBaseIsAUsageError() {
    QFETCH(QString, base);
    QFETCH(QString, message);
    const TrCmd r = Run(BinDir() + QStringLiteral("/qavsim"),
                        {"--addr", "127.0.0.2", "--mac-base", base}, 10000);
    // A usage error must end the simulator with exit code 2 within the 10-second limit.
    QCOMPARE(r.Exit, 2);
    QVERIFY2(r.Err.contains(message), qPrintable(r.Err));
}

QTEST_GUILESS_MAIN(TstQavSim)
#include "tst_qavsim.moc"
