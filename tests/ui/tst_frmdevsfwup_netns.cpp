// The window of the ticked modules end to end: this test in a network namespace of its own,
// simulated modules with their boot loaders in a peer namespace, BOOTP from 0.0.0.0:68 and TFTP
// crossing veth links. A hundred modules on one link all get the whole image; a module that
// never answers and one whose boot loader wants another firmware fail with their reasons while
// the others succeed. Needs root (skips otherwise).

#include "SimProcess.h"
#include "TestFiles.h"
#include "TestHome.h"
#include "TestNetns.h"
#include "UiTestUtil.h"
#include "uDevFwUp.h"
#include "uFrmDevsFwUp.h"
#include "uFwUpPart.h"
#include "uFwUpRows.h"
#include "uIniFwUp.h"
#include "uLogView.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

namespace {

constexpr int cImageSize = 100000;

/// The MAC of module AiIndex of a simulator started with --mac-base AsBase (12 hex digits).
QString SimMac(const QString &AsBase, int AiIndex) {
    return QStringLiteral("%1")
        .arg(AsBase.toULongLong(nullptr, 16) + quint64(AiIndex) + 1, 12, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

class TstFrmDevsFwUpNetns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() {
        gIniFwUp = TIniFwUp();
        gIniFwUp.FwUpChkMac = false; // each module's MAC is checked
    }
    void modulesOfLinks_data();
    void modulesOfLinks();

private:
    /// Starts a simulator in the peer namespace on a new link (AsHere here, the modules'
    /// addresses AModules there) with boot loaders given AOptions; the targets of its modules.
    bool StartLink(TSimProcess &ASim, const QString &AsHere, const QStringList &AModules,
                   const QString &AsMacBase, const QStringList &AOptions,
                   QList<TrFwUpTarget> &ATargets, QString &AsError);

    QTemporaryDir FDir;
    TTestHome FHome;
    QString FsNetnsError;
    std::unique_ptr<qavtest::TPeerNetns> FPeer;
    QString FsFirmware;
};

void TstFrmDevsFwUpNetns::initTestCase() {
    QVERIFY(FDir.isValid());
    if (qavtest::EnterOwnNetns(FsNetnsError)) {
        FPeer = std::make_unique<qavtest::TPeerNetns>();
        if (!FPeer->Create(FsNetnsError))
            FPeer.reset();
    }
    FsFirmware = FDir.filePath(QStringLiteral("fw.bin"));
    QFile f(FsFirmware);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(FirmwareImage("QV01", cImageSize));
}

bool TstFrmDevsFwUpNetns::StartLink(TSimProcess &ASim, const QString &AsHere,
                                    const QStringList &AModules, const QString &AsMacBase,
                                    const QStringList &AOptions, QList<TrFwUpTarget> &ATargets,
                                    QString &AsError) {
    QString here, there;
    if (!FPeer->AddLink(AsHere, QString(), here, there, AsError) ||
        !FPeer->AddThereAddresses(there, AModules, AsError))
        return false;
    if (!ASim.Start(FPeer->Exec(BinDir() + QStringLiteral("/qavsim"),
                                QStringList{"--iface", there, "--mac-base", AsMacBase, "--boot",
                                            "--boot-expect", FsFirmware} +
                                    AOptions),
                    QStringLiteral("ip"))) {
        AsError = ASim.Errors();
        return false;
    }
    for (int i = 0; i < AModules.size(); ++i)
        ATargets.append({AModules.at(i), SimMac(AsMacBase, i), AsHere});
    return true;
}

void TstFrmDevsFwUpNetns::modulesOfLinks_data() {
    QTest::addColumn<int>("good");         // modules on the first link, all upgraded
    QTest::addColumn<bool>("misbehaving"); // a silent module and one of another flag too
    QTest::newRow("a hundred on one link") << 100 << false;
    QTest::newRow("a silent one and one of another flag") << 6 << true;
}

void TstFrmDevsFwUpNetns::modulesOfLinks() {
    QFETCH(int, good);
    QFETCH(bool, misbehaving);
    if (!FPeer)
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + FsNetnsError));
    // Every row its own links and addresses: a namespace keeps the links of the rows before.
    static int row = 0;
    const QString net = QStringLiteral("10.%1.").arg(80 + 3 * row++);
    QStringList addrs;
    for (int i = 0; i < good; ++i)
        addrs << net + QStringLiteral("0.%1").arg(10 + i);
    QList<TrFwUpTarget> targets;
    QString err;
    TSimProcess sim, flagSim, silentSim;
    QVERIFY2(StartLink(sim, net + "0.1", addrs, "025141580000", {}, targets, err), qPrintable(err));
    if (misbehaving) {
        QVERIFY2(StartLink(flagSim, net + "1.1", {net + "1.2"}, "025141590000",
                           {"--boot-flag", "QV02"}, targets, err),
                 qPrintable(err));
        QVERIFY2(StartLink(silentSim, net + "2.1", {net + "2.2"}, "0251415A0000", {"--boot-silent"},
                           targets, err),
                 qPrintable(err));
    }

    QWidget host;
    QAction manual(&host);
    TMemoryLogView log;
    TFwUpPart part(&host, &manual, &log);
    TFrmDevsFwUp *w = part.OpenManyWindow(FsFirmware, targets);
    QVERIFY(w);
    w->Campaign()->SetCountdown(3, 1000);
    QSignalSpy finished(w->Campaign(), &TFwUpCampaign::finished);
    QVERIFY2(w->cxButtonStartUpClick(), qPrintable(w->SummaryText()));
    QVERIFY2(finished.wait(180000), qPrintable(w->SummaryText()));
    for (int i = 0; i < good; ++i) {
        const TFwUpRowsModel *rows = w->Rows();
        QCOMPARE(rows->ResultText(i), QStringLiteral("success"));
        QCOMPARE(
            rows->data(rows->index(i, TFwUpRowsModel::colProgress), TFwUpRowsModel::cPerMilleRole),
            QVariant(1000));
    }
    // Each module checked its image against the file.
    QTRY_COMPARE(sim.Output().count(QStringLiteral("boot image ok %1 bytes").arg(cImageSize)),
                 good);
    QVERIFY2(!sim.Output().contains(QLatin1String("MISMATCH")), qPrintable(sim.Output()));
    if (misbehaving) {
        QCOMPARE(w->Rows()->StepText(good),
                 QStringLiteral("2. Verify upgrade info(Firmware does not match)"));
        QCOMPARE(w->Rows()->ResultText(good), QStringLiteral("failure"));
        QCOMPARE(w->Rows()->StepText(good + 1),
                 QStringLiteral("1. Enter upgrade state(Timeout3s,failure)"));
        QCOMPARE(w->Rows()->ResultText(good + 1), QStringLiteral("failure"));
        QVERIFY(!flagSim.Output().contains(QLatin1String("boot image")));
        QVERIFY(!silentSim.Output().contains(QLatin1String("boot bootp request")));
    }
    QCOMPARE(
        w->SummaryText(),
        QStringLiteral("%1 succeeded, %2 failed, 0 cancelled").arg(good).arg(misbehaving ? 2 : 0));
    SaveWidgetScreenshot(w, misbehaving ? QStringLiteral("upgrade-many-failures")
                                        : QStringLiteral("upgrade-many-done"));
    part.Release();
}

QTEST_MAIN(TstFrmDevsFwUpNetns)
#include "tst_frmdevsfwup_netns.moc"
