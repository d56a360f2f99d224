// The device list when the system refuses this program ICMP sockets: the window's log says so in
// one line that names the capability and the command granting it, and the devices are listed
// without a probe. The refusal is real: the panel runs in a child as the user nobody with no
// capabilities (when the test runs as root).

#include "TestBinding.h"
#include "Unprivileged.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uLogCtrl.h"
#include "uLogView.h"
#include "uPingHost.h"
#include <QApplication>
#include <QTest>
#include <cstdio>

namespace {

constexpr char cChildArg[] = "--refusal-child";

/// The child's part: one device listed in a panel with a log; prints the log's lines.
int RunChild() {
    if (IcmpEchoProblem().isEmpty()) {
        std::printf("icmp permitted\n");
        return 0;
    }
    TMemoryLogView view;
    TRichEditCtrl log(&view, QString());
    TDevices devs;
    TDevListPanel panel;
    panel.SetLog(&log);
    panel.LvDevsAdd(devs.AddEx(QStringLiteral("127.0.0.2"), QStringLiteral("ACCF23000001"),
                               QStringLiteral("M"), QStringLiteral("1.0"),
                               PeerBinding(QStringLiteral("127.0.0.2"))));
    std::printf("rows %d\n", panel.List()->topLevelItemCount());
    for (const QString &line : view.Texts())
        std::printf("log: %s\n", line.toLocal8Bit().constData());
    return 0;
}

} // namespace

class TstDevListIcmpRefusal : public QObject {
    Q_OBJECT
private slots:
    void logNamesTheCapability();
};

void TstDevListIcmpRefusal::logNamesTheCapability() {
    if (const QString why = qavtest::UnprivilegedSkipReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    const QString self = QCoreApplication::applicationFilePath();
    const TrCmd r = qavtest::RunUnprivileged(self, {QLatin1String(cChildArg)});
    QVERIFY2(r.Exit == 0, qPrintable(r.Out + r.Err));
    if (r.OutLines().value(0) == QLatin1String("icmp permitted"))
        QSKIP("ICMP echo sockets are open to every group here (net.ipv4.ping_group_range)");
    QStringList lines = r.OutLines();
    QCOMPARE(lines.value(0), QStringLiteral("rows 1"));
    // Message lines only: each log line comes after a header line of its own.
    lines = lines.filter(QRegularExpression(QStringLiteral("^log: [^>]")));
    QCOMPARE(lines, (QStringList{QStringLiteral("log: ") + qavtest::IcmpRefusalText(self),
                                 QStringLiteral("log: Devices are listed without a reachability "
                                                "probe")}));
}

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    if (argc >= 2 && qstrcmp(argv[1], cChildArg) == 0)
        return RunChild();
    TstDevListIcmpRefusal test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_devlist_icmp_refusal.moc"
