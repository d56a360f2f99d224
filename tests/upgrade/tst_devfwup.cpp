// The upgrade procedure without widgets, against a recording stand-in for the server: its
// refusals, what it makes of BOOTP requests, read requests and the end of the transfer, its
// countdowns (in short units) and the step texts the operator sees.

#include "FwUpSubjectFake.h"
#include "TestFiles.h"
#include "uDevFwUp.h"
#include "uIniFwUp.h"
#include "uTftp.h"

#include <QBuffer>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace fwuptest;

// Drives TDevFwUp through its handler methods directly, with a fake server that records warnings,
// observers, restart commands and replies.
class TstDevFwUp : public QObject {
    Q_OBJECT
private slots:
    void init();
    void startRefusals_data();
    void startRefusals();
    void oneProcedurePerModuleAddress();
    void serverBindingOfLocalAddressWins();
    void wholeUpgrade();
    void bootpVerdicts_data();
    void bootpVerdicts();
    void fourByteFileIsRefusedAndTimesOut();
    void countdownAndTimeout();
    void failedTransferMarksStep();
    void onlyTheNewestTransferOfTheModuleCounts();
    void readRefusalSaysWhy_data();
    void readRefusalSaysWhy();

private:
    // Writes AContent to a new file under FFiles and returns its path.
    QString File(const QByteArray &AContent) { return FFiles->File(AContent); }
    // Replaced in init, so each test's files are let go when the next test starts.
    std::unique_ptr<TTestFiles> FFiles;
};

// Runs before each test. It gives new temporary files and a default gIniFwUp, because Start writes
// the procedure's inputs into that global and later checks read them back.
void TstDevFwUp::init() {
    FFiles = std::make_unique<TTestFiles>();
    gIniFwUp = TIniFwUp();
}

void TstDevFwUp::startRefusals_data() {
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("dev");
    QTest::addColumn<QString>("svr");
    QTest::addColumn<QByteArray>("content"); // null: no file
    QTest::addColumn<bool>("started");
    QTest::addColumn<QString>("reason"); // what the refusal says (and the server's log)
    const QByteArray fw("QV01firmware");
    // Rows cover Start's own refusals. A refused start must also leave the server with no observer
    // and no restart command.
    QTest::newRow("valid") << cMac << cDev << cSvr << fw << true << "";
    // Spaces in the MAC are accepted and dropped: the started row records cMac without them, both
    // in the restart command and in gIniFwUp.
    QTest::newRow("MAC with spaces") << "02 A0 C8 00 00 01" << cDev << cSvr << fw << true << "";
    QTest::newRow("MAC with colons") << "02:A0:C8:00:00:01" << cDev << cSvr << fw << false
                                     << "invalid MAC \"02:A0:C8:00:00:01\"";
    QTest::newRow("MAC too short")
        << "02A0C80000" << cDev << cSvr << fw << false << "invalid MAC \"02A0C80000\"";
    QTest::newRow("invalid module address")
        << cMac << "10.199.0" << cSvr << fw << false << "invalid module address \"10.199.0\"";
    QTest::newRow("invalid local address") << cMac << cDev << "10.199.0.256" << fw << false
                                           << "invalid local address \"10.199.0.256\"";
    // The path is never created. The reason begins with this text and goes on with the path.
    QTest::newRow("missing file") << cMac << cDev << cSvr << QByteArray() << false
                                  << "no firmware file ";
    QTest::newRow("3-byte file") << cMac << cDev << cSvr << QByteArray("QV0") << false
                                 << " is shorter than its 4-byte flag";
    // A file with only its flag still starts. The empty image is refused later, at the read
    // request, as fourByteFileIsRefusedAndTimesOut shows.
    QTest::newRow("4-byte file") << cMac << cDev << cSvr << QByteArray("QV01") << true << "";
}

void TstDevFwUp::startRefusals() {
    QFETCH(QString, mac);
    QFETCH(QString, dev);
    QFETCH(QString, svr);
    QFETCH(QByteArray, content);
    QFETCH(bool, started);
    QFETCH(QString, reason);
    TFwUpSubjectFake svrFake;
    TDevFwUp up(&svrFake);
    const QString file =
        content.isNull() ? FFiles->Path(QStringLiteral("none.bin")) : File(content);
    // The last argument is the binding position for the restart command; 2 appears as the last
    // field of the recorded command.
    QCOMPARE(up.Start(file, mac, dev, svr, 2), started);
    // Reasons hold the file path or the rejected text, so rows match only a part of them. A
    // started procedure has no refusal at all.
    QVERIFY2(reason.isEmpty() ? up.Refusal().isEmpty() : up.Refusal().contains(reason),
             qPrintable(up.Refusal()));
    // A refusal reaches the server as exactly one warning, naming the module address and repeating
    // Refusal().
    QCOMPARE(svrFake.Warnings,
             started ? QStringList()
                     : QStringList{"upgrade of " + dev + " refused: " + up.Refusal()});
    QCOMPARE(up.GetbEnable(), started);
    // A started procedure registers as one observer and sends one restart command, recorded as
    // MAC, module address and position.
    QCOMPARE(svrFake.Observers.size(), started ? 1 : 0);
    QCOMPARE(svrFake.UpModes, started ? QStringList{cMac + " " + dev + " 2"} : QStringList());
    // No step has text until a packet arrives.
    for (int i = 0; i < TDevFwUp::cStepCount; ++i)
        QCOMPARE(up.StepText(i), QString());
    // Only a started procedure saves its inputs in gIniFwUp.
    if (started) {
        QCOMPARE(gIniFwUp.FwUpDevMac, cMac);
        QCOMPARE(gIniFwUp.FwUpDevIp, dev);
        QCOMPARE(gIniFwUp.FwUpLoIp, svr);
        QCOMPARE(gIniFwUp.FwUpPath, file);
    }
}

void TstDevFwUp::oneProcedurePerModuleAddress() {
    TFwUpSubjectFake svrFake;
    // Three procedures on one fake server, which keeps one procedure per module address.
    TDevFwUp first(&svrFake), second(&svrFake), third(&svrFake);
    const QString file = File("QV01firmware");
    QVERIFY(first.Start(file, cMac, cDev, cSvr, -1));
    // Same module address as the first but another MAC, so it is refused.
    QVERIFY(!second.Start(file, QStringLiteral("02A0C8000002"), cDev, cSvr, -1));
    // Another MAC and another address, so it runs beside the first.
    QVERIFY(
        third.Start(file, QStringLiteral("02A0C8000003"), QStringLiteral("10.199.0.3"), cSvr, -1));
    // A failed start leaves the server off only when no procedure is left on it.
    QVERIFY(svrFake.bActive);
    // Closing both running procedures turns the server off.
    first.Close();
    third.Close();
    QVERIFY(!svrFake.bActive);
    // The fake server now fails to start, so Start fails.
    svrFake.bStartOk = false;
    QVERIFY(!first.Start(file, cMac, cDev, cSvr, -1));
    // Still two commands, from the first and third starts. Neither the refused start nor the one
    // whose server failed sent a restart command.
    QVERIFY(svrFake.UpModes.size() == 2);
}

void TstDevFwUp::serverBindingOfLocalAddressWins() {
    // The position handed over counts another list's addresses (the device list's search
    // bindings); the restart command must leave by the server's binding of the local address.
    TFwUpSubjectFake svrFake;
    // cSvr is the server's second binding, at position 1.
    svrFake.Bindings = {QStringLiteral("10.0.0.5"), cSvr};
    TDevFwUp up(&svrFake);
    const QString file = File("QV01firmware");
    // Position 0 is the one handed over.
    QVERIFY(up.Start(file, cMac, cDev, cSvr, 0));
    // The command carries position 1, where the server binds cSvr, not the 0 given.
    QCOMPARE(svrFake.UpModes, QStringList{cMac + " " + cDev + " 1"});
    QCOMPARE(up.BindingIndex(), 1);
    // An address the server does not bind keeps the position given (-1: every binding).
    up.Close();
    QVERIFY(up.Start(file, cMac, cDev, QStringLiteral("10.199.7.1"), -1));
    QCOMPARE(svrFake.UpModes.last(), cMac + " " + cDev + " -1");
}

void TstDevFwUp::wholeUpgrade() {
    TFwUpSubjectFake svrFake;
    TDevFwUp up(&svrFake);
    QSignalSpy steps(&up, &TDevFwUp::stepChanged);
    QSignalSpy ended(&up, &TDevFwUp::ended);
    QSignalSpy progress(&up, &TDevFwUp::progress);
    // A 4-byte flag followed by a 5000-byte image.
    const QByteArray content = "QV01" + QByteArray(5000, 'x');
    QVERIFY(up.Start(File(content), cMac, cDev, cSvr, -1));

    // The request arrives on interface 3. It moves step 0 to success and produces one reply.
    up.HandleBootpPkt(Request(), FromBootLoader(3));
    QCOMPARE(up.StepCaption(0), QStringLiteral("1. Enter upgrade state(success)"));
    QCOMPARE(svrFake.Replies.size(), 1);
    QCOMPARE(svrFake.Replies.first().second, 3); // out of the interface it came in on
    // The reply answers the request with the module address as client and your address, and the
    // local address as server.
    QCOMPARE(svrFake.Replies.first().first, BootpReply(Request(), cDev, cSvr));

    // A read request from another address changes nothing.
    bool grant = false;
    QIODevice *stream = nullptr;
    up.HandleReadFile(Peer(QStringLiteral("10.199.0.9")), grant, stream);
    QVERIFY(!grant && !stream);
    // The module's own address gets the stream. The caller owns it, hence the unique_ptr.
    up.HandleReadFile(Peer(), grant, stream);
    QVERIFY(grant && stream);
    std::unique_ptr<QIODevice> owned(stream);
    // The stream serves the file without its 4-byte flag.
    QCOMPARE(stream->readAll(), content.mid(4));
    QCOMPARE(up.StepText(1), QStringLiteral("success"));
    // Granting the read finishes step 1 and opens step 2.
    QCOMPARE(up.StepText(2), QStringLiteral("Please wait patiently..."));

    // Progress on the module's transfer is passed on as one progress signal.
    up.HandleTftpProgress(Peer(), 2500, 5000);
    QCOMPARE(progress.size(), 1);
    // A completion from another peer leaves the procedure enabled; only the module's own
    // completion ends it.
    up.HandleTftpTransferComplete(true, Peer(QStringLiteral("10.199.0.9")));
    QVERIFY(up.GetbEnable());
    up.HandleTftpTransferComplete(true, Peer());
    QVERIFY(!up.GetbEnable());
    QCOMPARE(up.StepCaption(2), QStringLiteral("3. Transfer the file(success)"));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toBool(), true);
    // Checks every recorded step change, not only the last, so a flag raised partway through also
    // fails the test.
    for (const auto &s : steps)
        QVERIFY(!s.at(2).toBool());
}

void TstDevFwUp::bootpVerdicts_data() {
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QByteArray>("flag");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<int>("port");
    // noChkMac turns the MAC check off. step1 is step 1's text after the packet. answered means a
    // reply was sent, and enabled means the procedure still runs.
    QTest::addColumn<bool>("noChkMac");
    QTest::addColumn<QString>("step1");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("enabled");
    const QString any = QStringLiteral("0.0.0.0");
    // Packets from port 67, or from a sender with an address, are dropped silently: no step text,
    // no reply, and the wait goes on.
    QTest::newRow("sender port 67")
        << cMac << QByteArray("QV01") << any << 67 << false << "" << false << true;
    QTest::newRow("sender with an address")
        << cMac << QByteArray("QV01") << cDev << 68 << false << "" << false << true;
    // A wrong MAC writes a step text but is no error and ends nothing.
    QTest::newRow("other MAC: the wait goes on")
        << "02A0C8000009" << QByteArray("QV01") << any << 68 << false << "MAC does not match"
        << false << true;
    // With the MAC check off, the other module is answered.
    QTest::newRow("other MAC, not verified")
        << "02A0C8000009" << QByteArray("QV01") << any << 68 << true << "" << true << true;
    // A wrong flag is final: step 1 errs, no reply goes out and ended fires once.
    QTest::newRow("other firmware flag ends it") << cMac << QByteArray("QV02") << any << 68 << false
                                                 << "Firmware does not match" << false << false;
}

void TstDevFwUp::bootpVerdicts() {
    QFETCH(QString, mac);
    QFETCH(QByteArray, flag);
    QFETCH(QString, sender);
    QFETCH(int, port);
    QFETCH(bool, noChkMac);
    QFETCH(QString, step1);
    QFETCH(bool, answered);
    QFETCH(bool, enabled);
    TFwUpSubjectFake svrFake;
    TDevFwUp up(&svrFake);
    QSignalSpy ended(&up, &TDevFwUp::ended);
    up.SetNoChkMac(noChkMac);
    QVERIFY(up.Start(File("QV01firmware"), cMac, cDev, cSvr, -1));
    // This Request overload builds the packet from the given MAC and flag. Sender and port say
    // where it came from.
    up.HandleBootpPkt(Request(mac, flag), FromBootLoader(0, sender, quint16(port)));
    QCOMPARE(up.StepText(1), step1);
    // Step 1 is marked as an error exactly when the procedure stopped.
    QCOMPARE(up.StepError(1), !enabled);
    QCOMPARE(svrFake.Replies.size(), answered ? 1 : 0);
    QCOMPARE(up.GetbEnable(), enabled);
    QCOMPARE(ended.size(), enabled ? 0 : 1);
    // The value given to SetNoChkMac is kept in gIniFwUp.FwUpChkMac unchanged.
    QCOMPARE(gIniFwUp.FwUpChkMac, noChkMac);
}

void TstDevFwUp::fourByteFileIsRefusedAndTimesOut() {
    TFwUpSubjectFake svrFake;
    TDevFwUp up(&svrFake);
    // A countdown of 2 in short units, so the text says 2s while the test waits only briefly.
    up.SetCountdown(2, 20);
    QVERIFY(up.Start(File("QV01"), cMac, cDev, cSvr, -1));
    up.HandleBootpPkt(Request(), FromBootLoader());
    bool grant = false;
    QIODevice *stream = nullptr;
    // The module asks for a file holding only its flag, gets no stream, and is left waiting.
    up.HandleReadFile(Peer(), grant, stream);
    QVERIFY(!grant && !stream);
    // With no grant, step 1 runs out its countdown. QTRY keeps the event loop turning until the
    // timer fires.
    QTRY_COMPARE(up.StepText(1), QStringLiteral("Timeout2s,failure"));
    QVERIFY(up.StepError(1));
    QVERIFY(!up.GetbEnable());
    // The transfer step never begins.
    QCOMPARE(up.StepText(2), QString());
}

void TstDevFwUp::countdownAndTimeout() {
    TFwUpSubjectFake svrFake;
    TDevFwUp up(&svrFake);
    up.SetCountdown(2, 200);
    QSignalSpy steps(&up, &TDevFwUp::stepChanged);
    QSignalSpy ended(&up, &TDevFwUp::ended);
    QVERIFY(up.Start(File("QV01firmware"), cMac, cDev, cSvr, -1));
    // No BOOTP request ever comes, so step 0's countdown runs out and ended fires.
    QVERIFY(ended.wait(5000));
    QCOMPARE(up.StepCaption(0), QStringLiteral("1. Enter upgrade state(Timeout2s,failure)"));
    QVERIFY(up.StepError(0));
    // Whole units counted down, never up (a late tick may skip one), before the timeout.
    QList<int> ticks;
    for (const auto &s : steps)
        if (s.at(3).toBool()) {
            const QString text = s.at(1).toString();
            QVERIFY2(text.endsWith(QLatin1String("s,Please wait a moment")), qPrintable(text));
            // The remaining units are the number before the first 's'; for example, "1s,Please
            // wait a moment" gives 1.
            ticks << text.section(QLatin1Char('s'), 0, 0).toInt();
        }
    QVERIFY(!ticks.isEmpty());
    for (int i = 0; i < ticks.size(); ++i) {
        // Each tick lies between 0 and the starting 2, and none rises above the one before it.
        QVERIFY(ticks.at(i) >= 0 && ticks.at(i) <= 2);
        QVERIFY(i == 0 || ticks.at(i) <= ticks.at(i - 1));
    }
    // After its timeout the procedure is no longer enabled, so the server would not call it.
    QVERIFY(!up.GetbEnable());
}

void TstDevFwUp::failedTransferMarksStep() {
    TFwUpSubjectFake svrFake;
    TDevFwUp up(&svrFake);
    QSignalSpy ended(&up, &TDevFwUp::ended);
    QVERIFY(up.Start(File("QV01firmware"), cMac, cDev, cSvr, -1));
    up.HandleBootpPkt(Request(), FromBootLoader());
    bool grant = false;
    QIODevice *stream = nullptr;
    up.HandleReadFile(Peer(), grant, stream);
    // The test owns the granted stream and deletes it before reporting a failed transfer.
    delete stream;
    // A failed completion from the module marks step 2 failed and ends the procedure with false.
    up.HandleTftpTransferComplete(false, Peer());
    QCOMPARE(up.StepCaption(2), QStringLiteral("3. Transfer the file(failure)"));
    QVERIFY(up.StepError(2));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toBool(), false);
}

void TstDevFwUp::onlyTheNewestTransferOfTheModuleCounts() {
    TFwUpSubjectFake svrFake;
    TDevFwUp up(&svrFake);
    QSignalSpy ended(&up, &TDevFwUp::ended);
    QSignalSpy progress(&up, &TDevFwUp::progress);
    QVERIFY(up.Start(File("QV01firmware"), cMac, cDev, cSvr, -1));
    up.HandleBootpPkt(Request(), FromBootLoader());
    // Same module address on ports one apart, so these are two separate transfers from one module.
    TPeerInfo first = Peer(), second = Peer();
    second.PeerPort = first.PeerPort + 1;
    for (const TPeerInfo &p : {first, second}) {
        bool grant = false;
        QIODevice *stream = nullptr;
        up.HandleReadFile(p, grant, stream);
        // Both read requests are granted.
        QVERIFY(grant);
        delete stream;
    }
    // The module asked again from another port: its first request is not the upgrade any more.
    up.HandleTftpProgress(first, 100, 5000);
    // The first transfer reports after the second request was made, so its progress and failure
    // are neither passed on nor end the procedure.
    up.HandleTftpTransferComplete(false, first);
    QVERIFY(up.GetbEnable());
    QCOMPARE(progress.size(), 0);
    QCOMPARE(ended.size(), 0);
    // The newest transfer's progress and success are counted.
    up.HandleTftpProgress(second, 5000, 5000);
    up.HandleTftpTransferComplete(true, second);
    QCOMPARE(progress.size(), 1);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().first().toBool(), true);
}

void TstDevFwUp::readRefusalSaysWhy_data() {
    QTest::addColumn<QString>("change"); // what happens to the file after the start
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");
    // Each row gives the TFTP error code and text the module receives, and a part of the reason
    // kept for the log.
    QTest::newRow("deleted") << "delete" << int(teFileNotFound) << "File not found"
                             << "no longer exists";
    QTest::newRow("a folder now") << "folder" << int(teAccessViolation) << "Access violation"
                                  << "cannot read ";
    QTest::newRow("cut to its flag") << "cut" << int(teAccessViolation) << "Access violation"
                                     << "holds no image after its 4-byte flag";
}

void TstDevFwUp::readRefusalSaysWhy() {
    QFETCH(QString, change);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    TFwUpSubjectFake svrFake;
    TDevFwUp up(&svrFake);
    const QString file = File("QV01firmware");
    QVERIFY(up.Start(file, cMac, cDev, cSvr, -1));
    // The file is removed first, so a folder or a shorter file can take the same path.
    QVERIFY(QFile::remove(file));
    if (change == "folder")
        QVERIFY(QDir().mkdir(file));
    else if (change == "cut")
        WriteFile(file, "QV01");
    bool grant = false;
    QIODevice *stream = nullptr;
    // The read is refused because the file changed after Start accepted it.
    up.HandleReadFile(Peer(), grant, stream);
    QVERIFY(!grant && !stream);
    TrReadRefusal refusal;
    // A refusal is kept only for the module's address; another peer finds none.
    QVERIFY(!up.ReadRefusal(Peer(QStringLiteral("10.199.0.9")), refusal));
    QVERIFY(up.ReadRefusal(Peer(), refusal));
    QCOMPARE(int(refusal.iCode), code);
    QCOMPARE(refusal.sMessage, message);
    // The reason names both the file and why it could not be sent.
    QVERIFY2(refusal.sReason.contains(file) && refusal.sReason.contains(reason),
             qPrintable(refusal.sReason));
}

// Runs on a core application with no GUI; the moc include serves the Q_OBJECT class declared here.
QTEST_GUILESS_MAIN(TstDevFwUp)
#include "tst_devfwup.moc"
