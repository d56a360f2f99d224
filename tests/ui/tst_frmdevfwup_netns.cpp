// A firmware upgrade end to end through the upgrade window and its launcher: the window in this
// test's own network namespace, a simulated module with its boot loader in a second one, joined
// by a veth pair. The start button sends the restart command; BOOTP from 0.0.0.0:68 and TFTP
// really cross the link, and the window shows what happened. Needs root (skips otherwise).

#include "BootLoaderSim.h"
#include "TestFiles.h"
#include "TestNetns.h"
#include "UiTestUtil.h"
#include "uDevFwUp.h"
#include "uFrmDevFwUp.h"
#include "uFwUpPart.h"
#include "uFwUpSvr.h"
#include "uIniFwUp.h"
#include "uLogView.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

const QString cLocal = QStringLiteral("10.77.0.1");
const QString cModule = QStringLiteral("10.77.0.2");
const QString cMac = QStringLiteral("025141560001"); // the simulator's first module
constexpr int cImageSize = 200000;

} // namespace

class TstFrmDevFwUpNetns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void upgrade_data();
    void upgrade();
    void localAddressListIsRefreshedOnOpening();
    void closingTheWindowStopsTheTransfer();

private:
    // A short path: the window's picture shows it.
    QTemporaryDir FDir{QDir::tempPath() + QStringLiteral("/qav-XXXXXX")};
    TTestHome FHome;
    QString FsNetnsError;
    std::unique_ptr<qavtest::TPeerNetns> FPeer;
    QString FsThere;
};

void TstFrmDevFwUpNetns::initTestCase() {
    QVERIFY(FDir.isValid());
    FPeer = qavtest::JoinPeerNetns(cLocal, cModule, FsThere, FsNetnsError);
}

void TstFrmDevFwUpNetns::upgrade_data() {
    QTest::addColumn<QStringList>("sim");   // boot loader options of the simulator
    QTest::addColumn<QStringList>("steps"); // patterns of the three captions
    QTest::addColumn<QList<bool>>("marks");
    QTest::addColumn<QString>("simSays");
    const auto shown = [](const char *AsCaption) {
        return QRegularExpression::escape(QLatin1String(AsCaption));
    };
    QTest::newRow("image arrives intact")
        << QStringList{"--boot-blksize", "1468", "--boot-tsize"}
        << QStringList{shown("1. Enter upgrade state(success)"),
                       shown("2. Verify upgrade info(success)"),
                       shown("3. Transfer the file(success)")}
        << QList<bool>{false, false, false}
        << QStringLiteral("boot image ok %1 bytes").arg(cImageSize);
    // Step 0 may or may not have shown a countdown tick before the request came.
    QTest::newRow("firmware flag mismatch")
        << QStringList{"--boot-flag", "QV02"}
        << QStringList{shown("1. Enter upgrade state") +
                           QStringLiteral("(\\(\\d+s,Please wait a moment\\))?"),
                       shown("2. Verify upgrade info(Firmware does not match)"),
                       shown("3. Transfer the file")}
        << QList<bool>{false, true, false}
        << QStringLiteral("boot bootp request 1 mac %1 flag QV02").arg(cMac);
}

void TstFrmDevFwUpNetns::upgrade() {
    QFETCH(QStringList, sim);
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, marks);
    QFETCH(QString, simSays);
    if (!FPeer)
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + FsNetnsError));
    const QString fw = FDir.filePath(QStringLiteral("qav-fw.bin"));
    WriteFile(fw, FirmwareImage("QV01", cImageSize));
    TSimProcess simProc;
    QString err;
    QVERIFY2(StartBootLoader(simProc, *FPeer, FsThere, cModule, fw, sim, err), qPrintable(err));

    QWidget host;
    QAction manual(&host);
    TMemoryLogView log;
    TFwUpPart part(&host, &manual, &log);
    gIniFwUp = TIniFwUp();
    gIniFwUp.FwUpChkMac = false; // the MAC is checked
    // A second window upgrades a module that never answers, on the same server, meanwhile.
    TFrmDevFwUp *other = part.OpenWindow(fw, QStringLiteral("025141560099"),
                                         QStringLiteral("10.77.0.3"), cLocal, -1);
    QVERIFY(other && other->cxButtonStartUpClick());
    TFrmDevFwUp *w = part.OpenWindow(fw, cMac, cModule, cLocal, -1);
    QVERIFY(w && w != other);
    auto *start = Child<QPushButton>(w, "cxButtonStartUp");
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY2(!start->isEnabled(), qPrintable(log.Texts().join('\n')));
    QTRY_VERIFY_WITH_TIMEOUT(start->isEnabled(), 60000);
    for (int i = 0; i < TDevFwUp::cStepCount; ++i) {
        QVERIFY2(QRegularExpression(QLatin1Char('^') + steps[i] + QLatin1Char('$'))
                     .match(w->StepCaption(i))
                     .hasMatch(),
                 qPrintable(w->StepCaption(i)));
        QCOMPARE(w->StepErrorShown(i), marks[i]);
    }
    QVERIFY2(simProc.WaitForOutput(simSays, 10000), qPrintable(simProc.Output()));
    QVERIFY(!simProc.Output().contains(QLatin1String("MISMATCH")));
    auto *bar = Child<QProgressBar>(w, "ProgressBarFwUp");
    if (!marks.contains(true)) {
        QCOMPARE(bar->value(), 1000);
        QCOMPARE(bar->text(),
                 QStringLiteral("%1 / %1 bytes (100%)").arg(cImageSize)); // all of it acknowledged
        SaveWidgetScreenshot(w, QStringLiteral("upgrade-window-done"));
    } else {
        QVERIFY(bar->isHidden());
        SaveWidgetScreenshot(w, QStringLiteral("upgrade-window-failed"));
    }
    // The other window saw the simulated module's request too, not its own module's, and
    // still waits; the windows leave the server with their closing, and it stops when nobody
    // is left.
    QCOMPARE(other->StepCaption(1), QStringLiteral("2. Verify upgrade info(MAC does not match)"));
    QVERIFY(!Child<QPushButton>(other, "cxButtonStartUp")->isEnabled());
    w->close();
    QVERIFY(part.GetUpgradeServer()->GetbServerActive());
    other->close();
    QVERIFY(!part.GetUpgradeServer()->GetbServerActive());
}

void TstFrmDevFwUpNetns::localAddressListIsRefreshedOnOpening() {
    if (!FPeer)
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + FsNetnsError));
    TFwUpSvr svr;
    TFrmDevFwUp w(nullptr, &svr);
    w.show();
    auto *box = Child<QComboBox>(&w, "cxComboBoxLoIp");
    box->setEditText(QStringLiteral("10.77.0."));
    box->showPopup();
    // This namespace's only address besides loopback; the typed text stays.
    QCOMPARE(box->count(), 1);
    QCOMPARE(box->itemText(0), cLocal);
    QCOMPARE(box->currentText(), QStringLiteral("10.77.0."));
    box->hidePopup();
}

void TstFrmDevFwUpNetns::closingTheWindowStopsTheTransfer() {
    if (!FPeer)
        QSKIP(qPrintable(QStringLiteral("network namespaces unavailable: ") + FsNetnsError));
    const QString fw = FDir.filePath(QStringLiteral("qav-fw-closed.bin"));
    WriteFile(fw, FirmwareImage("QV01", cImageSize));
    TSimProcess simProc;
    QString err;
    // The module pauses mid-transfer, long enough for the operator to close the window.
    QVERIFY2(
        StartBootLoader(simProc, *FPeer, FsThere, cModule, fw, {"--boot-stall", "20:3000"}, err),
        qPrintable(err));
    QWidget host;
    QAction manual(&host);
    TMemoryLogView log;
    TFwUpPart part(&host, &manual, &log);
    gIniFwUp = TIniFwUp();
    TFrmDevFwUp *w = part.OpenWindow(fw, cMac, cModule, cLocal, -1);
    QVERIFY(w && w->cxButtonStartUpClick());
    QTRY_COMPARE_WITH_TIMEOUT(
        w->StepCaption(2), QStringLiteral("3. Transfer the file(Please wait patiently...)"), 30000);
    w->close();
    QCOMPARE(part.GetUpgradeServer()->TransferCount(), 0);
    // The module is told, and the image is never complete.
    QVERIFY2(simProc.WaitForOutput(
                 QStringLiteral("boot failed: server error 0: Transfer cancelled"), 10000),
             qPrintable(simProc.Output()));
    QVERIFY2(!simProc.Output().contains(QLatin1String("boot image")), qPrintable(simProc.Output()));
    QVERIFY2(log.Texts().join('\n').contains(QLatin1String("transfer cancelled: the upgrade was "
                                                           "closed")),
             qPrintable(log.Texts().join('\n')));
}

QTEST_MAIN(TstFrmDevFwUpNetns)
#include "tst_frmdevfwup_netns.moc"
