// Many modules upgraded from one real server on loopback: the firmware file checked before any
// restart command, the parallel limit kept, a silent module failing with its reason while the
// others get the whole image, and a cancel that stops every running transfer.

#include "LoopBootLoader.h"
#include "LoopFwUpServer.h"
#include "TestFiles.h"
#include "uDevFwUp.h"
#include "uFwUpCampaign.h"
#include "uFwUpSvr.h"
#include "uIniFwUp.h"
#include "uLogView.h"
#include "uTftp.h"

#include <QDateTime>
#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>
#include <memory>
#include <vector>

using namespace loopboot;

namespace {

/// The most modules running at once during a campaign.
struct TrConcurrency {
    int iNow = 0, iMost = 0;
    explicit TrConcurrency(TFwUpCampaign &ACampaign) {
        QObject::connect(&ACampaign, &TFwUpCampaign::moduleStarted,
                         [this] { iMost = qMax(iMost, ++iNow); });
        QObject::connect(&ACampaign, &TFwUpCampaign::moduleEnded, [this] { --iNow; });
    }
};

} // namespace

class TstFwUpCampaign : public QObject {
    Q_OBJECT
private slots:
    void init() { gIniFwUp = TIniFwUp(); }
    void fileChecks_data();
    void fileChecks();
    void badFileRestartsNoModule();
    void silentModuleFailsOthersSucceed();
    void cancelStopsEveryTransfer();
};

void TstFwUpCampaign::fileChecks_data() {
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<qint64>("maxImage");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("reason"); // the end of the reason; empty: the file may be sent
    QTest::newRow("image") << FirmwareImage("QV01", 3000) << cMaxFwImageSize << "QV01"
                           << "";
    QTest::newRow("image of the largest size")
        << FirmwareImage("QV02", 100) << qint64(100) << "QV02"
        << "";
    QTest::newRow("image one byte too large")
        << FirmwareImage("QV02", 101) << qint64(100) << "QV02"
        << " is too large: an image of 101 bytes, at most 100 can be sent";
    QTest::newRow("missing") << QByteArray() << cMaxFwImageSize << ""
                             << "";
    QTest::newRow("empty") << QByteArray("") << cMaxFwImageSize << ""
                           << " is empty";
    QTest::newRow("3 bytes") << QByteArray("QV0") << cMaxFwImageSize << ""
                             << " is shorter than its 4-byte flag";
    QTest::newRow("flag only") << QByteArray("QV01") << cMaxFwImageSize << "QV01"
                               << " holds no image after its 4-byte flag";
    QTest::newRow("flag of control bytes")
        << QByteArray("\x01\x02\x03\x04image", 9) << cMaxFwImageSize << "\\x01\\x02\\x03\\x04"
        << "";
}

void TstFwUpCampaign::fileChecks() {
    QFETCH(QByteArray, content);
    QFETCH(qint64, maxImage);
    QFETCH(QString, flag);
    QFETCH(QString, reason);
    TTestFiles files;
    const QString file =
        content.isNull() ? files.Path(QStringLiteral("none.bin")) : files.File(content);
    const TrFwFileCheck c = CheckFirmwareFile(file, maxImage);
    const QString expected = content.isNull()   ? QStringLiteral("no firmware file ") + file
                             : reason.isEmpty() ? QString()
                                                : file + reason;
    QCOMPARE(c.sReason, expected);
    QCOMPARE(c.bOk, expected.isEmpty());
    QCOMPARE(c.sFlag, flag);
    QCOMPARE(c.iImageSize, content.size() >= 4 ? qint64(content.size() - 4) : 0);
}

void TstFwUpCampaign::badFileRestartsNoModule() {
    TLoopServer s;
    TLoopBootLoader loader(ModuleIp(0), ModuleMac(0), s.Ports, true);
    QVERIFY(loader.bBound);
    TTestFiles files;
    TFwUpCampaign campaign(&s.Svr);
    QSignalSpy started(&campaign, &TFwUpCampaign::moduleStarted);
    QVERIFY(!campaign.Start(files.File("QV01"), Targets(1)));
    QVERIFY2(campaign.Refusal().endsWith(" holds no image after its 4-byte flag"),
             qPrintable(campaign.Refusal()));
    QVERIFY(!campaign.Start(files.File(FirmwareImage("QV01", 10)), {}));
    QCOMPARE(campaign.Refusal(), QStringLiteral("no module to upgrade"));
    QVERIFY(!campaign.Start(files.File(FirmwareImage("QV01", 10)), Targets(1) + Targets(1)));
    QCOMPARE(campaign.Refusal(), ModuleIp(0) + QStringLiteral(" is named twice"));
    QVERIFY(!campaign.IsRunning());
    // Nothing reached the module, not even later.
    QTest::qWait(50);
    QCOMPARE(started.size(), 0);
    QCOMPARE(loader.iRestarts, 0);
    QVERIFY(!s.Svr.GetbServerActive());
}

void TstFwUpCampaign::silentModuleFailsOthersSucceed() {
    TLoopServer s;
    // The first module never answers; it holds one of the two places until its wait runs out,
    // while the others pass one after the other through the second.
    std::vector<std::unique_ptr<TLoopBootLoader>> loaders;
    for (int i = 1; i < 3; ++i) {
        loaders.push_back(
            std::make_unique<TLoopBootLoader>(ModuleIp(i), ModuleMac(i), s.Ports, true));
        QVERIFY(loaders.back()->bBound);
    }
    TTestFiles files;
    const QByteArray fw = FirmwareImage("QV01", 20000);
    TFwUpCampaign campaign(&s.Svr);
    campaign.SetParallel(2);
    campaign.SetPaceMs(0);
    campaign.SetCountdown(2, 200);
    TrConcurrency running(campaign);
    QSignalSpy finished(&campaign, &TFwUpCampaign::finished);
    QSignalSpy ended(&campaign, &TFwUpCampaign::moduleEnded);
    QVERIFY(campaign.Start(files.File(fw), Targets(3)));
    QCOMPARE(campaign.FileCheck().sFlag, QStringLiteral("QV01"));
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(ended.size(), 3);
    QCOMPARE(running.iMost, 2);
    QVERIFY(!campaign.IsRunning());
    const TrFwUpModuleState &silent = campaign.Module(0);
    QCOMPARE(silent.State, fsFailure);
    QCOMPARE(silent.sReason, QStringLiteral("1. Enter upgrade state(Timeout2s,failure)"));
    QCOMPARE(silent.iSent, 0);
    for (int i = 1; i < 3; ++i) {
        const TrFwUpModuleState &m = campaign.Module(i);
        QCOMPARE(m.State, fsSuccess);
        QVERIFY(m.sReason.isEmpty());
        QCOMPARE(m.iSent, fw.size() - 4);
        QCOMPARE(m.iTotal, fw.size() - 4);
        const TLoopBootLoader &l = *loaders.at(size_t(i - 1));
        QCOMPARE(l.iRestarts, 1);
        QVERIFY(l.bComplete);
        QCOMPARE(l.Image, fw.mid(4));
    }
    QCOMPARE(campaign.CountOf(fsSuccess), 2);
    QCOMPARE(campaign.CountOf(fsFailure), 1);
    // The campaign left the server when it ended.
    QVERIFY(!s.Svr.GetbServerActive());
}

void TstFwUpCampaign::cancelStopsEveryTransfer() {
    TLoopServer s;
    std::vector<std::unique_ptr<TLoopBootLoader>> loaders;
    for (int i = 0; i < 3; ++i) {
        loaders.push_back(
            std::make_unique<TLoopBootLoader>(ModuleIp(i), ModuleMac(i), s.Ports, false));
        QVERIFY(loaders.back()->bBound);
    }
    TTestFiles files;
    TFwUpCampaign campaign(&s.Svr);
    campaign.SetParallel(2);
    campaign.SetPaceMs(150);
    QSignalSpy finished(&campaign, &TFwUpCampaign::finished);
    QVERIFY(campaign.Start(files.File(FirmwareImage("QV01", 20000)), Targets(3)));
    // The first two hold their transfers (they acknowledge nothing); the third waits its turn.
    QTRY_VERIFY(loaders[0]->iDataBlocks > 0 && loaders[1]->iDataBlocks > 0);
    QCOMPARE(s.Svr.TransferCount(), 2);
    // The restart commands left paced.
    QVERIFY2(loaders[1]->iRestartMs - loaders[0]->iRestartMs >= 140,
             qPrintable(QString::number(loaders[1]->iRestartMs - loaders[0]->iRestartMs)));
    campaign.Cancel();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(s.Svr.TransferCount(), 0);
    QCOMPARE(campaign.CountOf(fsCancelled), 3);
    QCOMPARE(campaign.Module(0).sReason, QStringLiteral("cancelled"));
    QTRY_COMPARE(loaders[0]->sError, QStringLiteral("Transfer cancelled"));
    QTRY_COMPARE(loaders[1]->sError, QStringLiteral("Transfer cancelled"));
    // An acknowledgement brings no more of the file, and the third module is never restarted.
    const int blocks = loaders[0]->iDataBlocks;
    loaders[0]->Tftp.writeDatagram(TftpAckBytes(1), loaders[0]->DataFrom, loaders[0]->iDataPort);
    QTest::qWait(300);
    QCOMPARE(loaders[0]->iDataBlocks, blocks);
    QCOMPARE(loaders[2]->iRestarts, 0);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!s.Svr.GetbServerActive());
}

QTEST_GUILESS_MAIN(TstFwUpCampaign)
#include "tst_fwupcampaign.moc"
