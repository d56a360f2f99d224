// The default broadcast search end to end, where a broadcast cannot reach any real network: the
// program in one network namespace, the simulated modules in a second one, joined only by a
// veth pair. Needs root (and working "ip netns"); skips with a message otherwise.

#include "RunProgram.h"
#include "SimProcess.h"
#include "TestHome.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTest>
#include <unistd.h>

namespace {

/// Two namespaces joined by a veth pair; removed again in the destructor, whatever happened.
class TNetnsPair {
public:
    TNetnsPair() {
        const QString tag =
            QStringLiteral("%1%2")
                .arg(::getpid())
                .arg(QRandomGenerator::global()->bounded(1000), 3, 10, QLatin1Char('0'));
        App = QStringLiteral("qavapp") + tag;
        Mod = QStringLiteral("qavmod") + tag;
        AppIf = QStringLiteral("qa") + tag.right(10);
        ModIf = QStringLiteral("qm") + tag.right(10);
    }
    ~TNetnsPair() { Remove(); }

    /// Creates both namespaces and the link; false with the reason in AsError.
    bool Create(const QStringList &AModAddrs, QString &AsError) {
        if (!Ip({"netns", "add", App}, AsError))
            return false;
        FbApp = true;
        if (!Ip({"netns", "add", Mod}, AsError))
            return false;
        FbMod = true;
        if (!Ip({"link", "add", AppIf, "netns", App, "type", "veth", "peer", "name", ModIf, "netns",
                 Mod},
                AsError) ||
            !Ip({"-n", App, "addr", "add", "10.199.0.1/24", "dev", AppIf}, AsError) ||
            !Ip({"-n", App, "link", "set", "lo", "up"}, AsError) ||
            !Ip({"-n", App, "link", "set", AppIf, "up"}, AsError) ||
            !Ip({"-n", Mod, "link", "set", "lo", "up"}, AsError))
            return false;
        for (const QString &a : AModAddrs)
            if (!Ip({"-n", Mod, "addr", "add", a + "/24", "dev", ModIf}, AsError))
                return false;
        return Ip({"-n", Mod, "link", "set", ModIf, "up"}, AsError);
    }

    void Remove() {
        QString ignored;
        if (FbApp)
            Ip({"netns", "del", App}, ignored);
        if (FbMod)
            Ip({"netns", "del", Mod}, ignored);
        FbApp = FbMod = false;
    }

    /// Arguments that run AProgram inside namespace ANs.
    static QStringList Exec(const QString &ANs, const QString &AProgram, const QStringList &AArgs) {
        return QStringList{"netns", "exec", ANs, AProgram} + AArgs;
    }

    QString App, Mod, AppIf, ModIf;

private:
    static bool Ip(const QStringList &AArgs, QString &AsError) {
        const TrCmd r = Run(QStringLiteral("ip"), AArgs);
        if (r.Exit == 0)
            return true;
        AsError = QStringLiteral("ip %1: %2").arg(AArgs.join(' '), r.Err.trimmed());
        return false;
    }
    bool FbApp = false;
    bool FbMod = false;
};

} // namespace

class TstBroadcastNetns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void defaultBroadcastSearchFindsEveryModule();
};

void TstBroadcastNetns::initTestCase() {
    if (::geteuid() != 0)
        QSKIP("needs root to create network namespaces; the broadcast search is not run");
    if (QStandardPaths::findExecutable(QStringLiteral("ip")).isEmpty())
        QSKIP("the ip command (iproute2) is missing");
}

void TstBroadcastNetns::defaultBroadcastSearchFindsEveryModule() {
    const QStringList modAddrs{"10.199.0.2", "10.199.0.3", "10.199.0.4"};
    TNetnsPair ns;
    QString err;
    if (!ns.Create(modAddrs, err))
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + err));

    TSimProcess sim;
    // Default port and keyword on both sides: nothing but the namespaces keeps this apart.
    QVERIFY2(sim.Start(TNetnsPair::Exec(ns.Mod, BinDir() + "/qavsim", {"--iface", ns.ModIf}),
                       QStringLiteral("ip")),
             qPrintable(sim.Errors()));
    QCOMPARE(sim.CountLines(QStringLiteral("module ")), 3);

    TTestHome home;
    const QString cli = BinDir() + QStringLiteral("/qavcfg-cli");
    const TrCmd found =
        Run(QStringLiteral("ip"),
            TNetnsPair::Exec(ns.App, cli,
                             {"search", "--home", home.Path(), "--wait", "1500", "--json"}));
    QVERIFY2(found.Exit == 0, qPrintable(found.Err));
    const QJsonArray arr = QJsonDocument::fromJson(found.Out.toUtf8()).array();
    QStringList ips;
    QString macOfThird;
    for (const QJsonValue &v : arr) {
        ips << v.toObject().value("ip").toString();
        if (ips.last() == QLatin1String("10.199.0.4"))
            macOfThird = v.toObject().value("mac").toString();
    }
    ips.sort();
    QCOMPARE(ips, modAddrs);

    // A module picked by MAC through the same broadcast search answers a command too.
    QVERIFY(!macOfThird.isEmpty());
    const TrCmd got = Run(
        QStringLiteral("ip"),
        TNetnsPair::Exec(ns.App, cli,
                         {"get", macOfThird, "MTU", "--home", home.Path(), "--interval", "200"}));
    QVERIFY2(got.Exit == 0, qPrintable(got.Err));
    QCOMPARE(got.Out.trimmed(), QStringLiteral("MTU=1500"));

    sim.Stop();
    ns.Remove();
}

QTEST_GUILESS_MAIN(TstBroadcastNetns)
#include "tst_broadcast_netns.moc"
