// The firewall decision on the answers of the firewall front-ends.

#include "uFirewall.h"
#include <QTest>

class TstFirewall : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void askingNeverFails();
};

// Each row gives the text ufw printed, the text firewalld printed, and the decision expected from
// the two together; rows whose answers are both empty, named as neither tool installed, expect
// off.
void TstFirewall::answers_data() {
    QTest::addColumn<QString>("ufw");
    QTest::addColumn<QString>("firewalld");
    QTest::addColumn<bool>("on");
    QTest::newRow("neither installed") << ""
                                       << "" << false;
    QTest::newRow("ufw active") << "Status: active\n\nTo Action From\n"
                                << "" << true;
    QTest::newRow("ufw inactive") << "Status: inactive\n"
                                  << "" << false;
    // An error from ufw, such as the one it prints without root, is expected to count as off and
    // not as an unknown that turns the firewall on.
    QTest::newRow("ufw needs root") << "ERROR: You need to be root to run this script\n"
                                    << "" << false;
    QTest::newRow("firewalld running") << ""
                                       << "running\n"
                                       << true;
    QTest::newRow("firewalld not running") << ""
                                           << "not running\n"
                                           << false;
    // firewalld's own "FirewallD is not running" message has to count as off, just like the plain
    // "not running" answer.
    QTest::newRow("firewalld no dbus") << ""
                                       << "FirewallD is not running\n"
                                       << false;
    QTest::newRow("both off") << "Status: inactive\n"
                              << "not running\n"
                              << false;
    // Either front-end reporting on is enough: here ufw says inactive and firewalld says running,
    // and the answer is on.
    QTest::newRow("one on") << "Status: inactive\n"
                            << "running\n"
                            << true;
}

void TstFirewall::answers() {
    QFETCH(QString, ufw);
    QFETCH(QString, firewalld);
    QFETCH(bool, on);
    QCOMPARE(FirewallOnFromAnswers(ufw, firewalld), on);
}

void TstFirewall::askingNeverFails() {
    // Whatever this machine has installed, the question comes back within its bound.
    QElapsedTimer t;
    t.start();
    // The result is ignored on purpose, since it depends on the machine; only the time taken is
    // checked, and 10000 ms leaves slack over the 3000 ms bound for starting the helper processes.
    IsFirewallOn(3000);
    QVERIFY(t.elapsed() < 10000);
}

QTEST_GUILESS_MAIN(TstFirewall)
#include "tst_firewall.moc"
