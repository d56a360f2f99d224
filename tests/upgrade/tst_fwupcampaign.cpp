// Many modules upgraded from one real server on loopback: the firmware file checked before any
// restart command, the parallel limit kept, a silent module failing with its reason while the
// others get the whole image, a cancel that stops every running transfer, the guarded rollout
// (canaries, failure limit) and the work beside each upgrade (settings saved before the restart
// command, version read back after the transfer).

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

/// Loaders for AiCount modules, those in ASilent silent.
std::vector<std::unique_ptr<TLoopBootLoader>> Loaders(int AiCount, const QList<int> &ASilent,
                                                      const TrFwUpPorts &APorts) {
    std::vector<std::unique_ptr<TLoopBootLoader>> l;
    // Module i gets ModuleIp(i) and ModuleMac(i). The fourth argument true makes it acknowledge
    // data blocks, and it stays silent when i is listed in ASilent.
    for (int i = 0; i < AiCount; ++i)
        l.push_back(std::make_unique<TLoopBootLoader>(ModuleIp(i), ModuleMac(i), APorts, true,
                                                      ASilent.contains(i)));
    return l;
}

/// The most modules running at once during a campaign.
struct TrConcurrency {
    // iNow counts modules between moduleStarted and moduleEnded, and iMost keeps its peak. For
    // example, start, start, end, start gives iMost 2.
    int iNow = 0, iMost = 0;
    explicit TrConcurrency(TFwUpCampaign &ACampaign) {
        // The lambdas capture this, so the object must stay in place for as long as the campaign
        // emits.
        QObject::connect(&ACampaign, &TFwUpCampaign::moduleStarted,
                         [this] { iMost = qMax(iMost, ++iNow); });
        QObject::connect(&ACampaign, &TFwUpCampaign::moduleEnded, [this] { --iNow; });
    }
};

} // namespace

class TstFwUpCampaign : public QObject {
    Q_OBJECT
private slots:
    // Resets the global settings before each test.
    void init() { gIniFwUp = TIniFwUp(); }
    void fileChecks_data();
    void fileChecks();
    void badFileRestartsNoModule();
    void silentModuleFailsOthersSucceed();
    void cancelStopsEveryTransfer();
    void guardedRollout_data();
    void guardedRollout();
    void workBesideEachUpgrade();
    void readBackHoldsNoPlace();
    void modulesAddedWhileOpen();
    void cancelDuringSettingsSave();
    void lostRestartCommandIsSentAgain();
};

void TstFwUpCampaign::fileChecks_data() {
    QTest::addColumn<QByteArray>("content"); // null: no file
    // The largest image that may be sent, in bytes, with the flag not counted.
    QTest::addColumn<qint64>("maxImage");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<QString>("reason"); // the end of the reason; empty: the file may be sent
    QTest::newRow("image") << FirmwareImage("QV01", 3000) << cMaxFwImageSize << "QV01"
                           << "";
    // An image exactly at the limit passes. One byte more is refused, with both sizes in the
    // reason.
    QTest::newRow("image of the largest size")
        << FirmwareImage("QV02", 100) << qint64(100) << "QV02"
        << "";
    QTest::newRow("image one byte too large")
        << FirmwareImage("QV02", 101) << qint64(100) << "QV02"
        << " is too large: an image of 101 bytes, at most 100 can be sent";
    // The reason column is empty here, but fileChecks expects "no firmware file " plus the path
    // for a file that does not exist.
    QTest::newRow("missing") << QByteArray() << cMaxFwImageSize << ""
                             << "";
    // Files under 4 bytes have no flag, so the flag is empty and the image size is 0.
    QTest::newRow("empty") << QByteArray("") << cMaxFwImageSize << ""
                           << " is empty";
    QTest::newRow("3 bytes") << QByteArray("QV0") << cMaxFwImageSize << ""
                             << " is shorter than its 4-byte flag";
    // Only the flag: it is read, but the file is refused, unlike TDevFwUp::Start, which accepts
    // it.
    QTest::newRow("flag only") << QByteArray("QV01") << cMaxFwImageSize << "QV01"
                               << " holds no image after its 4-byte flag";
    // Control bytes in the flag come back as escaped text, and the file still passes.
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
    // Every other reason is the path followed by the row's text.
    const QString expected = content.isNull()   ? QStringLiteral("no firmware file ") + file
                             : reason.isEmpty() ? QString()
                                                : file + reason;
    QCOMPARE(c.sReason, expected);
    QCOMPARE(c.bOk, expected.isEmpty());
    QCOMPARE(c.sFlag, flag);
    // The image size is the file size less the 4-byte flag; for example, 3004 bytes give 3000, and
    // anything under 4 bytes gives 0.
    QCOMPARE(c.iImageSize, content.size() >= 4 ? qint64(content.size() - 4) : 0);
}

void TstFwUpCampaign::badFileRestartsNoModule() {
    // TLoopServer runs a real server on loopback, and the loader answers it as a module would.
    TLoopServer s;
    TLoopBootLoader loader(ModuleIp(0), ModuleMac(0), s.Ports, true);
    QVERIFY(loader.bBound);
    TTestFiles files;
    TFwUpCampaign campaign(&s.Svr);
    QSignalSpy started(&campaign, &TFwUpCampaign::moduleStarted);
    // Each refusal below comes from checks made before any restart command.
    QVERIFY(!campaign.Start(files.File("QV01"), Targets(1)));
    QVERIFY2(campaign.Refusal().endsWith(" holds no image after its 4-byte flag"),
             qPrintable(campaign.Refusal()));
    QVERIFY(!campaign.Start(files.File(FirmwareImage("QV01", 10)), {}));
    QCOMPARE(campaign.Refusal(), QStringLiteral("no module to upgrade"));
    // The same target named twice is refused by its module address.
    QVERIFY(!campaign.Start(files.File(FirmwareImage("QV01", 10)), Targets(1) + Targets(1)));
    QCOMPARE(campaign.Refusal(), ModuleIp(0) + QStringLiteral(" is named twice"));
    QVERIFY(!campaign.IsRunning());
    // Nothing reached the module, not even later.
    QTest::qWait(50);
    QCOMPARE(started.size(), 0);
    QCOMPARE(loader.iRestarts, 0);
    // A refused campaign never turned the server on.
    QVERIFY(!s.Svr.GetbServerActive());
}

void TstFwUpCampaign::silentModuleFailsOthersSucceed() {
    TLoopServer s;
    // The first module never answers; it holds one of the two places until its wait runs out,
    // while the others pass one after the other through the second.
    std::vector<std::unique_ptr<TLoopBootLoader>> loaders;
    // Only modules 1 and 2 get a loader; nothing on loopback answers for module 0.
    for (int i = 1; i < 3; ++i) {
        loaders.push_back(
            std::make_unique<TLoopBootLoader>(ModuleIp(i), ModuleMac(i), s.Ports, true));
        QVERIFY(loaders.back()->bBound);
    }
    TTestFiles files;
    const QByteArray fw = FirmwareImage("QV01", 20000);
    TFwUpCampaign campaign(&s.Svr);
    // Two modules at once, restart commands sent without pacing, and a short countdown.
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
    // Three modules ran, but never more than two at once.
    QCOMPARE(running.iMost, 2);
    QVERIFY(!campaign.IsRunning());
    const TrFwUpModuleState &silent = campaign.Module(0);
    QCOMPARE(silent.State, fsFailure);
    // The silent module's reason is the caption of the step that timed out.
    QCOMPARE(silent.sReason, QStringLiteral("1. Enter upgrade state(Timeout2s,failure)"));
    QCOMPARE(silent.iSent, 0);
    for (int i = 1; i < 3; ++i) {
        const TrFwUpModuleState &m = campaign.Module(i);
        QCOMPARE(m.State, fsSuccess);
        QVERIFY(m.sReason.isEmpty());
        // Sent and total both count image bytes, which is the file less its flag.
        QCOMPARE(m.iSent, fw.size() - 4);
        QCOMPARE(m.iTotal, fw.size() - 4);
        // Loader index is i - 1 because module 0 has no loader.
        const TLoopBootLoader &l = *loaders.at(size_t(i - 1));
        // Each answering module received one restart command and the whole image.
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
    // false: these loaders acknowledge no data block, so each transfer stalls after its first
    // block.
    for (int i = 0; i < 3; ++i) {
        loaders.push_back(
            std::make_unique<TLoopBootLoader>(ModuleIp(i), ModuleMac(i), s.Ports, false));
        QVERIFY(loaders.back()->bBound);
    }
    TTestFiles files;
    TFwUpCampaign campaign(&s.Svr);
    campaign.SetParallel(2);
    // Restart commands go out at least 150 ms apart.
    campaign.SetPaceMs(150);
    QSignalSpy finished(&campaign, &TFwUpCampaign::finished);
    QVERIFY(campaign.Start(files.File(FirmwareImage("QV01", 20000)), Targets(3)));
    // The first two hold their transfers (they acknowledge nothing); the third waits its turn.
    QTRY_VERIFY(loaders[0]->iDataBlocks > 0 && loaders[1]->iDataBlocks > 0);
    // Two transfers, the parallel limit; the third module waits for a place.
    QCOMPARE(s.Svr.TransferCount(), 2);
    // The restart commands left paced.
    QVERIFY2(loaders[1]->iRestartMs - loaders[0]->iRestartMs >= 140,
             qPrintable(QString::number(loaders[1]->iRestartMs - loaders[0]->iRestartMs)));
    // Cancel acts at once: finished is emitted and both transfers are dropped before it returns.
    campaign.Cancel();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(s.Svr.TransferCount(), 0);
    // All three count as cancelled, including the third, which never started.
    QCOMPARE(campaign.CountOf(fsCancelled), 3);
    QCOMPARE(campaign.Module(0).sReason, QStringLiteral("cancelled"));
    // The loaders receive the cancel as an error over the network, so QTRY waits for it.
    QTRY_COMPARE(loaders[0]->sError, QStringLiteral("Transfer cancelled"));
    QTRY_COMPARE(loaders[1]->sError, QStringLiteral("Transfer cancelled"));
    // An acknowledgement brings no more of the file, and the third module is never restarted.
    const int blocks = loaders[0]->iDataBlocks;
    // Acknowledges block 1 to the old transfer's data port, which would normally ask for the next
    // block.
    loaders[0]->Tftp.writeDatagram(TftpAckBytes(1), loaders[0]->DataFrom, loaders[0]->iDataPort);
    // Leaves 300 ms for any answer to arrive.
    QTest::qWait(300);
    QCOMPARE(loaders[0]->iDataBlocks, blocks);
    QCOMPARE(loaders[2]->iRestarts, 0);
    QCOMPARE(finished.size(), 1);
    QVERIFY(!s.Svr.GetbServerActive());
}

void TstFwUpCampaign::guardedRollout_data() {
    QTest::addColumn<int>("canary");
    QTest::addColumn<int>("maxFailures");
    QTest::addColumn<int>("parallel");
    QTest::addColumn<QList<int>>("silent"); // modules that never ask for the file
    QTest::addColumn<QList<int>>("states"); // TeFwUpState of each module at the end
    QTest::addColumn<QList<int>>("restarts");
    QTest::addColumn<QString>("skipReason"); // of the modules not started
    // Short names for the expected end states.
    const int S = fsSuccess, F = fsFailure, N = fsNotStarted;
    // Canaries run first even with 8 places. The silent second canary is restarted once but never
    // asks for the file, and that holds back modules 2-4.
    QTest::newRow("canary 2, the second fails: no other module restarted")
        << 2 << 0 << 8 << QList<int>{1} << QList<int>{S, F, N, N, N} << QList<int>{1, 1, 0, 0, 0}
        << "not started: canary failed";
    // After both canaries succeed the rest run. Module 3 is last, so its failure has nothing left
    // to stop.
    QTest::newRow("canary 2, both succeed: the others follow, one failing")
        << 2 << 0 << 8 << QList<int>{3} << QList<int>{S, S, S, F} << QList<int>{1, 1, 1, 1} << "";
    // With a canary count above the fleet size, module 0's failure does not keep module 1 from
    // upgrading.
    QTest::newRow("canary larger than the fleet")
        << 9 << 0 << 8 << QList<int>{0} << QList<int>{F, S} << QList<int>{1, 1} << "";
    // One place: module 1's failure reaches the limit of 1, so modules 2 and 3 never start.
    QTest::newRow("failure limit 1, one at a time")
        << 0 << 1 << 1 << QList<int>{1} << QList<int>{S, F, N, N} << QList<int>{1, 1, 0, 0}
        << "not started: failure limit (1) reached";
    // Both places fail together and reach the limit of 2. They end as failures rather than being
    // cancelled.
    QTest::newRow("failure limit 2, two at a time: both running ones end")
        << 0 << 2 << 2 << QList<int>{0, 1} << QList<int>{F, F, N, N} << QList<int>{1, 1, 0, 0}
        << "not started: failure limit (2) reached";
    // One failure stays under the limit of 2, so module 3 still succeeds after module 2 fails.
    QTest::newRow("failure limit not reached")
        << 0 << 2 << 2 << QList<int>{2} << QList<int>{S, S, F, S} << QList<int>{1, 1, 1, 1} << "";
}

void TstFwUpCampaign::guardedRollout() {
    QFETCH(int, canary);
    QFETCH(int, maxFailures);
    QFETCH(int, parallel);
    QFETCH(QList<int>, silent);
    QFETCH(QList<int>, states);
    QFETCH(QList<int>, restarts);
    QFETCH(QString, skipReason);
    TLoopServer s;
    // One loader per expected state; the silent ones never ask for the file.
    const auto loaders = Loaders(int(states.size()), silent, s.Ports);
    for (const auto &l : loaders)
        QVERIFY(l->bBound);
    TTestFiles files;
    TFwUpCampaign campaign(&s.Svr);
    campaign.SetParallel(parallel);
    campaign.SetPaceMs(0);
    campaign.SetCountdown(2, 150);
    campaign.SetCanary(canary);
    campaign.SetMaxFailures(maxFailures);
    QSignalSpy finished(&campaign, &TFwUpCampaign::finished);
    QVERIFY(campaign.Start(files.File(FirmwareImage("QV01", 3000)), Targets(int(states.size()))));
    QVERIFY(finished.wait(10000));
    for (int i = 0; i < states.size(); ++i) {
        const TrFwUpModuleState &m = campaign.Module(i);
        QVERIFY2(m.State == states.at(i),
                 qPrintable(QStringLiteral("module %1: %2 %3").arg(i).arg(m.State).arg(m.sReason)));
        // Restart counts show which modules the campaign reached at all.
        QCOMPARE(loaders.at(size_t(i))->iRestarts, restarts.at(i));
        if (m.State == fsNotStarted) {
            QCOMPARE(m.sReason, skipReason);
            // A module that never started has spent no time.
            QCOMPARE(m.iMs, 0);
        }
    }
    // Nothing starts later either.
    QTest::qWait(100);
    for (int i = 0; i < states.size(); ++i)
        QCOMPARE(loaders.at(size_t(i))->iRestarts, restarts.at(i));
}

void TstFwUpCampaign::workBesideEachUpgrade() {
    TLoopServer s;
    const auto loaders = Loaders(3, {}, s.Ports);
    TTestFiles files;
    const QByteArray fw = FirmwareImage("QV01", 5000);
    TFwUpCampaign campaign(&s.Svr);
    campaign.SetPaceMs(0);
    QList<TrFwUpTarget> targets = Targets(3);
    // sVersion is the version the module has now, and it is kept as sVersionBefore.
    for (int i = 0; i < 3; ++i)
        targets[i].sVersion = QStringLiteral("V1.%1").arg(i);
    // Module 1's settings cannot be saved; module 2 does not come back after its transfer.
    // Both answers come later from the event loop, as the network's do.
    QList<int> restartsAtSave, completeAtRead;
    // Records each module's restart count when its save begins, then answers 20 ms later: the
    // first string is the saved file, the second an error.
    campaign.SetSaveSettings([&](int AiIndex, const TrFwUpTarget &ATarget, TFwUpDoneFn ADone) {
        restartsAtSave << loaders.at(size_t(AiIndex))->iRestarts;
        QTimer::singleShot(20, [AiIndex, ATarget, ADone] {
            if (AiIndex == 1)
                ADone(QString(), QStringLiteral("AT+NAME TIMEOUT"));
            else
                ADone(ATarget.sMac + QStringLiteral(".txt"), QString());
        });
    });
    // Records whether the module's transfer had completed when its read began.
    campaign.SetReadVersion([&](int AiIndex, const TrFwUpTarget &, TFwUpDoneFn ADone) {
        completeAtRead << (loaders.at(size_t(AiIndex))->bComplete ? 1 : 0);
        QTimer::singleShot(20, [AiIndex, ADone] {
            if (AiIndex == 2)
                ADone(QString(), QStringLiteral("no search reply in 2 s"));
            else
                ADone(QStringLiteral("V2.0"), QString());
        });
    });
    QSignalSpy work(&campaign, &TFwUpCampaign::moduleWork);
    QSignalSpy finished(&campaign, &TFwUpCampaign::finished);
    QVERIFY(campaign.Start(files.File(fw), targets));
    QVERIFY(finished.wait(10000));
    // No module had been restarted when its settings were saved, so saving comes before the
    // restart command.
    QCOMPARE(restartsAtSave, (QList<int>{0, 0, 0}));
    // Only modules 0 and 2 are read, each after its transfer; module 1 never reached that point.
    QCOMPARE(completeAtRead, (QList<int>{1, 1}));
    QCOMPARE(work.size(), 5); // three saves, two reads
    const TrFwUpModuleState &ok = campaign.Module(0);
    QCOMPARE(ok.State, fsSuccess);
    QCOMPARE(ok.sVersionBefore, QStringLiteral("V1.0"));
    QCOMPARE(ok.sVersionAfter, QStringLiteral("V2.0"));
    QCOMPARE(ok.sSettingsFile, targets[0].sMac + QStringLiteral(".txt"));
    QCOMPARE(loaders[0]->Image, fw.mid(4));
    const TrFwUpModuleState &unsaved = campaign.Module(1);
    QCOMPARE(unsaved.State, fsFailure);
    // The save error follows a fixed prefix, and the module is never restarted.
    QCOMPARE(unsaved.sReason, QStringLiteral("settings not saved: AT+NAME TIMEOUT"));
    QCOMPARE(unsaved.sSettingsFile, QString());
    QCOMPARE(loaders[1]->iRestarts, 0);
    const TrFwUpModuleState &gone = campaign.Module(2);
    QCOMPARE(gone.State, fsFailure);
    // A failed read after a full transfer still fails the module, and the reason says the image
    // went out.
    QCOMPARE(gone.sReason, QStringLiteral("image sent, but no search reply in 2 s"));
    QCOMPARE(gone.sVersionAfter, QString());
    QVERIFY(loaders[2]->bComplete);
}

void TstFwUpCampaign::readBackHoldsNoPlace() {
    // One place: a module waiting for its new firmware to answer lets the next one's transfer
    // begin; the campaign ends only with the last read-back.
    TLoopServer s;
    const auto loaders = Loaders(2, {}, s.Ports);
    TTestFiles files;
    const QByteArray fw = FirmwareImage("QV01", 5000);
    TFwUpCampaign campaign(&s.Svr);
    // One place, with read-backs kept unanswered in reads.
    campaign.SetParallel(1);
    campaign.SetPaceMs(0);
    QList<TFwUpDoneFn> reads;
    campaign.SetReadVersion([&](int, const TrFwUpTarget &, TFwUpDoneFn ADone) { reads << ADone; });
    QSignalSpy finished(&campaign, &TFwUpCampaign::finished);
    QVERIFY(campaign.Start(files.File(fw), Targets(2)));
    // Both transfers finish while neither read-back has an answer, so waiting for a read does not
    // hold the place.
    QTRY_COMPARE_WITH_TIMEOUT(reads.size(), 2, 10000);
    QVERIFY(loaders[0]->bComplete && loaders[1]->bComplete);
    // Both count as running until their read-back is answered.
    QCOMPARE(campaign.CountOf(fsRunning), 2);
    QVERIFY(campaign.IsRunning());
    // Answering the second module first ends only that one; finished waits for the other.
    reads.at(1)(QStringLiteral("V2.0"), QString());
    QCOMPARE(campaign.CountOf(fsSuccess), 1);
    QVERIFY(finished.isEmpty());
    reads.at(0)(QStringLiteral("V2.0"), QString());
    // finished may be emitted inside the call or later from the event loop.
    QVERIFY(finished.size() == 1 || finished.wait(2000));
    QCOMPARE(campaign.CountOf(fsSuccess), 2);
}

void TstFwUpCampaign::modulesAddedWhileOpen() {
    // Modules come as a search finds them: the first is upgraded before the others answer, the
    // campaign ends only once no more can come, and a module is taken once.
    TLoopServer s;
    const auto loaders = Loaders(3, {}, s.Ports);
    TTestFiles files;
    const QByteArray fw = FirmwareImage("QV01", 5000);
    const QList<TrFwUpTarget> targets = Targets(3);
    TFwUpCampaign campaign(&s.Svr);
    campaign.SetPaceMs(0);
    QSignalSpy finished(&campaign, &TFwUpCampaign::finished);
    QSignalSpy ended(&campaign, &TFwUpCampaign::moduleEnded);
    // Opens a campaign with the file and no modules yet.
    QVERIFY(campaign.StartOpen(files.File(fw)));
    QVERIFY(campaign.Add(targets[0]));
    // Adding the same target again is refused.
    QVERIFY(!campaign.Add(targets[0]));
    QVERIFY(ended.wait(10000));
    QCOMPARE(campaign.Module(0).State, fsSuccess);
    // Module 0 is done, but the campaign stays open for more until EndOfModules.
    QVERIFY(campaign.IsRunning());
    QVERIFY(campaign.Add(targets[1]));
    QVERIFY(campaign.Add(targets[2]));
    campaign.EndOfModules();
    QVERIFY(finished.wait(10000));
    QCOMPARE(campaign.CountOf(fsSuccess), 3);
    for (const auto &l : loaders)
        QCOMPARE(l->Image, fw.mid(4));
    // Once the campaign has ended, no target is taken.
    QVERIFY(!campaign.Add(targets[0]));

    // Nothing found: the campaign ends when the search does.
    QVERIFY(campaign.StartOpen(files.File(fw)));
    campaign.EndOfModules();
    QVERIFY(finished.wait(2000));
    QCOMPARE(campaign.Count(), 0);
}

void TstFwUpCampaign::cancelDuringSettingsSave() {
    TLoopServer s;
    const auto loaders = Loaders(2, {}, s.Ports);
    TTestFiles files;
    TFwUpCampaign campaign(&s.Svr);
    campaign.SetPaceMs(0);
    QList<TFwUpDoneFn> pending;
    // Saves are held open, so the cancel comes while both modules wait for their settings.
    campaign.SetSaveSettings(
        [&](int, const TrFwUpTarget &, TFwUpDoneFn ADone) { pending << ADone; });
    QSignalSpy finished(&campaign, &TFwUpCampaign::finished);
    QVERIFY(campaign.Start(files.File(FirmwareImage("QV01", 3000)), Targets(2)));
    QTRY_COMPARE(pending.size(), 2);
    campaign.Cancel();
    // finished is emitted from within Cancel.
    QCOMPARE(finished.size(), 1);
    // Saves that end after the cancel restart nothing.
    for (const TFwUpDoneFn &done : pending)
        done(QStringLiteral("late.txt"), QString());
    // Time for any restart command that a late save could have queued.
    QTest::qWait(100);
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(campaign.Module(i).State, fsCancelled);
        QCOMPARE(loaders.at(size_t(i))->iRestarts, 0);
    }
    QVERIFY(!campaign.IsRunning());
}

void TstFwUpCampaign::lostRestartCommandIsSentAgain() {
    TLoopServer s;
    // Module 0 misses its first two restart commands, module 1 every one, module 2 none.
    const auto loaders = Loaders(3, {1}, s.Ports);
    // Module 0 ignores its first two restart commands.
    loaders[0]->iIgnoreRestarts = 2;
    TTestFiles files;
    const QByteArray fw = FirmwareImage("QV01", 3000);
    TFwUpCampaign campaign(&s.Svr);
    campaign.SetPaceMs(0);
    campaign.SetCountdown(4, 400);
    // The restart command is resent every 400 while the module has not asked for the file, at most
    // 2 more times.
    campaign.SetRestartRetry(400, 2);
    QSignalSpy finished(&campaign, &TFwUpCampaign::finished);
    QVERIFY(campaign.Start(files.File(fw), Targets(3)));
    QVERIFY(finished.wait(10000));
    QCOMPARE(campaign.Module(0).State, fsSuccess);
    QCOMPARE(loaders[0]->Image, fw.mid(4));
    // One command plus two resends; the third is answered and the transfer succeeds.
    QCOMPARE(loaders[0]->iRestarts, 3);
    // At most twice more, and never once the module asked for the file.
    QCOMPARE(campaign.Module(1).State, fsFailure);
    // A module that never asks receives 3 commands and then fails.
    QCOMPARE(loaders[1]->iRestarts, 3);
    QCOMPARE(campaign.Module(2).State, fsSuccess);
    // Module 2 asked at once, so it was never sent a resend.
    QCOMPARE(loaders[2]->iRestarts, 1);
    // 900 outlasts two 400-long retry intervals, so any resend still pending would show up here.
    QTest::qWait(900);
    QCOMPARE(loaders[0]->iRestarts, 3);
    QCOMPARE(loaders[2]->iRestarts, 1);
}

// Runs on a core application with no GUI; the moc include serves the Q_OBJECT class declared here.
QTEST_GUILESS_MAIN(TstFwUpCampaign)
#include "tst_fwupcampaign.moc"
