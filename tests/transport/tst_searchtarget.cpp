// Search targets: which addresses a search probes, and which texts are refused.

#include "uSearchTarget.h"
#include <QTest>

// Checks the parser that turns a search target text into the IPv4 addresses a search probes, and
// the check of whether such a list is loopback only. Each data-driven slot gets its rows from the
// matching _data table through QFETCH. The parses rows must give exactly the listed addresses in
// order, with no error text. The refuses rows must fail with an emptied list and a one-line
// reason. limitIsInclusive pins the address cap at its exact edge.
class TstSearchTarget : public QObject {
    Q_OBJECT
private slots:
    void parses_data();
    void parses();
    void refuses_data();
    void refuses();
    void limitIsInclusive();
    void loopbackOnly_data();
    void loopbackOnly();
};

void TstSearchTarget::parses_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("expected");
    // A null or blank text stands for the limited broadcast address rather than being refused.
    QTest::newRow("empty is the limited broadcast") << QString() << QStringList{"255.255.255.255"};
    QTest::newRow("blanks only") << QStringLiteral("  ") << QStringList{"255.255.255.255"};
    QTest::newRow("single address") << QStringLiteral("127.0.0.5") << QStringList{"127.0.0.5"};
    QTest::newRow("directed broadcast")
        << QStringLiteral("192.168.5.255") << QStringList{"192.168.5.255"};
    QTest::newRow("trimmed") << QStringLiteral(" 127.0.0.5 ") << QStringList{"127.0.0.5"};
    QTest::newRow("short range") << QStringLiteral("127.0.0.2-4")
                                 << QStringList{"127.0.0.2", "127.0.0.3", "127.0.0.4"};
    QTest::newRow("range of one") << QStringLiteral("127.0.0.9-9") << QStringList{"127.0.0.9"};
    // A full range counts across part boundaries: after .255 of 10.0.0 comes .0 of 10.0.1.
    QTest::newRow("full range across a /24 boundary")
        << QStringLiteral("10.0.0.254-10.0.1.1")
        << QStringList{"10.0.0.254", "10.0.0.255", "10.0.1.0", "10.0.1.1"};
    // A /30 spans .8 to .11; the network .8 and broadcast .11 are dropped, leaving two hosts.
    QTest::newRow("/30 without network and broadcast")
        << QStringLiteral("127.0.0.8/30") << QStringList{"127.0.0.9", "127.0.0.10"};
    // The base is masked first, so .10/30 names the same block as .8/30.
    QTest::newRow("host bits of a block are ignored")
        << QStringLiteral("127.0.0.10/30") << QStringList{"127.0.0.9", "127.0.0.10"};
    // /31 and /32 have no network or broadcast to drop, so every address in them is kept.
    QTest::newRow("/31 keeps both")
        << QStringLiteral("127.0.0.8/31") << QStringList{"127.0.0.8", "127.0.0.9"};
    QTest::newRow("/32 is the address")
        << QStringLiteral("127.0.0.8/32") << QStringList{"127.0.0.8"};
    // The range 2-3 yields .2 and .3; .3 came earlier, so only .2 is added, and first-seen order
    // holds. Spaces after commas are allowed.
    QTest::newRow("list, duplicates dropped in order")
        << QStringLiteral("127.0.0.3, 127.0.0.2-3,127.0.0.7")
        << QStringList{"127.0.0.3", "127.0.0.2", "127.0.0.7"};
}

void TstSearchTarget::parses() {
    QFETCH(QString, target);
    QFETCH(QStringList, expected);
    QStringList addrs;
    QString err;
    QVERIFY2(ParseSearchTarget(target, addrs, err), qPrintable(err));
    QCOMPARE(addrs, expected);
    QVERIFY(err.isEmpty());
}

void TstSearchTarget::refuses_data() {
    QTest::addColumn<QString>("target");
    QTest::newRow("three parts") << QStringLiteral("127.0.0");
    QTest::newRow("five parts") << QStringLiteral("127.0.0.1.1");
    QTest::newRow("part above 255") << QStringLiteral("127.0.0.256");
    QTest::newRow("letters") << QStringLiteral("modules.local");
    QTest::newRow("signed part") << QStringLiteral("127.0.0.+1");
    QTest::newRow("range ends before it begins") << QStringLiteral("127.0.0.9-2");
    QTest::newRow("range end above 255") << QStringLiteral("127.0.0.2-300");
    QTest::newRow("range without end") << QStringLiteral("127.0.0.2-");
    QTest::newRow("block without bits") << QStringLiteral("127.0.0.0/");
    QTest::newRow("block bits above 32") << QStringLiteral("127.0.0.0/33");
    // A /21 holds 2048 addresses, 2046 hosts, well over the 1024 cap.
    QTest::newRow("/21 is more than 1024 addresses") << QStringLiteral("10.0.0.0/21");
    QTest::newRow("/8 is far too many") << QStringLiteral("10.0.0.0/8");
    QTest::newRow("long range") << QStringLiteral("10.0.0.0-10.0.8.0");
    // The cap applies to the whole list: 1022 hosts from the /22 plus 9 from the range makes 1031.
    QTest::newRow("the sum of a list counts") << QStringLiteral("10.0.0.0/22,10.0.8.1-9");
    QTest::newRow("empty list item") << QStringLiteral("127.0.0.2,,127.0.0.3");
}

void TstSearchTarget::refuses() {
    QFETCH(QString, target);
    // Pre-filled so the test shows a refusal clears the output instead of leaving old entries.
    QStringList addrs{"left over"};
    QString err;
    QVERIFY(!ParseSearchTarget(target, addrs, err));
    QVERIFY(addrs.isEmpty());
    QVERIFY(!err.isEmpty());
    QVERIFY2(!err.contains(QLatin1Char('\n')), "the reason is one line");
}

void TstSearchTarget::limitIsInclusive() {
    QStringList addrs;
    QString err;
    // A /22 has 1022 host addresses; a range of exactly 1024 is still accepted.
    QVERIFY(ParseSearchTarget(QStringLiteral("10.0.0.0/22"), addrs, err));
    QCOMPARE(addrs.size(), 1022);
    QCOMPARE(addrs.first(), QStringLiteral("10.0.0.1"));
    QCOMPARE(addrs.last(), QStringLiteral("10.0.3.254"));
    QVERIFY(ParseSearchTarget(QStringLiteral("10.0.0.0-10.0.3.255"), addrs, err));
    QCOMPARE(addrs.size(), cMaxSearchTargets);
    // One more address, 1025, is refused.
    QVERIFY(!ParseSearchTarget(QStringLiteral("10.0.0.0-10.0.4.0"), addrs, err));
}

void TstSearchTarget::loopbackOnly_data() {
    QTest::addColumn<QStringList>("addrs");
    QTest::addColumn<bool>("expected");
    QTest::newRow("none") << QStringList{} << false;
    QTest::newRow("loopback") << QStringList{"127.0.0.2", "127.1.2.3"} << true;
    QTest::newRow("broadcast") << QStringList{"255.255.255.255"} << false;
    QTest::newRow("mixed") << QStringList{"127.0.0.2", "10.0.0.1"} << false;
}

void TstSearchTarget::loopbackOnly() {
    QFETCH(QStringList, addrs);
    QFETCH(bool, expected);
    QCOMPARE(IsLoopbackOnly(addrs), expected);
}

QTEST_GUILESS_MAIN(TstSearchTarget)
#include "tst_searchtarget.moc"
