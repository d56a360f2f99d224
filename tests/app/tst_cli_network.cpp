// qavcfg-cli in network mode against the module simulator on loopback addresses: outputs,
// exit statuses, settings from Cfg.ini, resends, timeouts and usage errors.

#include "FreeUdpPort.h"
#include "RunProgram.h"
#include "SimProcess.h"
#include "TestFiles.h"
#include "TestHome.h"
#include "uIniSearch.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTest>
#include <QUdpSocket>
#include <memory>
#include <vector>

namespace {

// Runs the qavcfg-cli binary found in BinDir() with the given arguments and returns its exit
// status and output as a TrCmd. Most tests append Common() so that each run uses the test's own
// home directory and free port. A run that hangs is held to the one-minute default unless the
// caller passes another limit.
TrCmd RunCli(const QStringList &AArgs, int ATimeoutMs = 60000) {
    return Run(BinDir() + QStringLiteral("/qavcfg-cli"), AArgs, ATimeoutMs);
}

/// Standard error, line by line: only the failures, nothing else.
QStringList CliErrors(const TrCmd &ARun) {
    // Every test that counts or compares failure lines goes through here, so if the way failures
    // reach standard error changes, only this one place needs to change.
    return ARun.ErrLines();
}

/// A module made by hand on loopback, for replies the simulator never gives: it answers the
/// search keyword with ASearchReply, sent once from its own socket and once more from each of
/// AiExtraPorts further sockets on other ports, a query with AQueryReply and a set with
/// ASetReply.
class THandModule {
public:
    // Bound() turns false if the main bind or any extra bind fails, so a test must check it before
    // counting on replies. For example, AiExtraPorts = 3 means each search is answered four times:
    // once from the main socket and once from each extra socket.
    THandModule(const QString &AsIp, quint16 APort, const QByteArray &ASearchReply,
                int AiExtraPorts = 0, const QByteArray &AQueryReply = QByteArray(),
                const QByteArray &ASetReply = QByteArray()) {
        // Binds to the port the command line searches on (the test passes FPort), so the module
        // answers on the same address and port as a simulated one.
        FbBound = FSocket.bind(QHostAddress(AsIp), APort);
        // Port 0 lets the system pick a free port for each extra socket. The `&&` keeps a single
        // failed bind sticky across the later ones.
        for (int i = 0; i < AiExtraPorts; ++i) {
            FExtra.push_back(std::make_unique<QUdpSocket>());
            FbBound = FbBound && FExtra.back()->bind(QHostAddress(AsIp), 0);
        }
        // The lambda copies the three reply arrays and AiExtraPorts. Passing FSocket as the
        // context object ties the connection to the socket's lifetime. Replies go back to the
        // sender's own address and port, wherever the command line sent from.
        QObject::connect(&FSocket, &QUdpSocket::readyRead, &FSocket, [=, this] {
            // Drains every pending datagram in one signal, because a single readyRead can stand
            // for several datagrams.
            while (FSocket.hasPendingDatagrams()) {
                const QNetworkDatagram dg = FSocket.receiveDatagram();
                const QByteArray data = dg.data();
                // Only an exact match with the default search keyword, taken as Latin-1, counts as
                // a search. A datagram that is neither this keyword nor starts with AT+ gets no
                // answer at all.
                if (data == DefaultSearchWord().toLatin1()) {
                    FSocket.writeDatagram(ASearchReply, dg.senderAddress(),
                                          quint16(dg.senderPort()));
                    // Each extra socket sends the identical reply from a different source port.
                    // This is the case repliesFromManyPortsAreListedOnce uses to check that one
                    // module is listed only once.
                    for (const auto &extra : FExtra)
                        extra->writeDatagram(ASearchReply, dg.senderAddress(),
                                             quint16(dg.senderPort()));
                } else if (data.startsWith("AT+")) {
                    // Counts AT+ requests only; searches are not counted.
                    ++FiRequests;
                    // An '=' anywhere in the datagram makes it a set. So "AT+MID=x" gets ASetReply
                    // and "AT+MID" gets AQueryReply. If a reply was left at its empty default, an
                    // empty datagram is sent.
                    FSocket.writeDatagram(data.contains('=') ? ASetReply : AQueryReply,
                                          dg.senderAddress(), quint16(dg.senderPort()));
                }
            }
        });
    }
    // False if any of the sockets failed to bind.
    bool Bound() const { return FbBound; }
    // The number of AT+ datagrams received so far, sets and queries together.
    int Requests() const { return FiRequests; }

private:
    // The socket bound to the search port. Its handler also sends through every socket in FExtra.
    QUdpSocket FSocket;
    // Held through unique_ptr because a QUdpSocket can be neither copied nor moved, so it cannot
    // sit in a vector by value.
    std::vector<std::unique_ptr<QUdpSocket>> FExtra;
    // Stays false unless every bind in the constructor succeeds.
    bool FbBound = false;
    int FiRequests = 0;
};

/// True when AsText holds a control character other than the line breaks between lines.
bool HasControlChars(const QString &AsText) {
    // Checks each UTF-16 unit against three ranges: C0 controls other than '\n', DEL (0x7F) and
    // the C1 range 0x80 to 0x9F. For example, "a\tb" gives true, "a\nb" gives false and "x\x7f"
    // gives true.
    for (const QChar c : AsText)
        if ((c.unicode() < 0x20 && c != QLatin1Char('\n')) ||
            (c.unicode() >= 0x7F && c.unicode() <= 0x9F))
            return true;
    return false;
}

} // namespace

// Each private slot is one test. Qt runs init() before each of them, so every test gets a new home
// directory and a newly chosen free UDP port.
class TstCliNetwork : public QObject {
    Q_OBJECT
private slots:
    // The `_data` slots feed rows to the slot of the same name without the suffix, which runs once
    // per row.
    void init();
    void searchListsEachModuleOnce();
    void searchJson();
    void searchFindingNothingFails();
    void setThenGetByMacAndAddress();
    void freshHomeIsQuietUnlessVerbose_data();
    void freshHomeIsQuietUnlessVerbose();
    void failedCommandDoesNotStopTheOthers();
    void droppedRequestIsResent();
    void slowModuleAnswersAreNotShifted();
    void silentModuleTimesOutAfterAllResends();
    void settingsComeFromCfgIni();
    void echoModeWorks();
    void dumpReadsEveryCommand();
    void exportWritesTheSetList();
    void batchRunsChosenRowsInOrder();
    void batchSeesThroughEcho();
    void batchRowTooLargeToSend();
    void batchFileErrors_data();
    void batchFileErrors();
    void lateRepliesStayWithTheirRows_data();
    void lateRepliesStayWithTheirRows();
    void batchRefusesRowsTheLineCannotCarry_data();
    void batchRefusesRowsTheLineCannotCarry();
    void batchNotesLinesThatGiveNoRow();
    void verifyFindsAKeptValue_data();
    void verifyFindsAKeptValue();
    void addressWithoutTargetProbesThatAddressAlone();
    void moduleNotFound();
    void busyPortIsWorkedAround();
    void usageErrors_data();
    void usageErrors();
    void upgradeTakesBindAndMacWithColons_data();
    void upgradeTakesBindAndMacWithColons();
    void moduleAddressFormsAreOneModule_data();
    void moduleAddressFormsAreOneModule();
    void claimedAddressIsListedAndNeverChosen();
    void repliesFromManyPortsAreListedOnce();
    void moduleTextsCannotForgeOutput();
    void unsendableValuesAreRefused_data();
    void unsendableValuesAreRefused();
    void badCfgIniValueNamesCfgIni_data();
    void badCfgIniValueNamesCfgIni();

private:
    // Points the command line at this test's home directory and port. Tests add it after the
    // command's own arguments; the Cfg.ini tests leave it out on purpose.
    QStringList Common() const {
        return {QStringLiteral("--home"), FHome->Path(), QStringLiteral("--port"),
                QString::number(FPort)};
    }
    // Replaced in each init(), which destroys the previous test's home when the new one is
    // assigned.
    std::unique_ptr<TTestHome> FHome;
    // FreeUdpPort() returning 0 means no port was found, and init() fails the test on that.
    quint16 FPort = 0;
};

void TstCliNetwork::init() {
    FHome = std::make_unique<TTestHome>();
    // The simulator and the command line must agree on this port; every TSimProcess::Start call
    // passes it as --port.
    FPort = FreeUdpPort();
    QVERIFY(FPort != 0);
}

// Three simulated modules, a target range of eight addresses: only the three that exist may
// appear, each exactly once, as "address MAC name version".
void TstCliNetwork::searchListsEachModuleOnce() {
    TSimProcess sim;
    QVERIFY(sim.Start({"--count", "3", "--port", QString::number(FPort)}));
    const TrCmd r =
        RunCli(QStringList{"search", "--target", "127.0.0.2-9", "--wait", "1000"} + Common());
    QCOMPARE(r.Exit, 0);
    QStringList lines = r.OutLines();
    // Sorted because the modules answer in no fixed order.
    lines.sort();
    QCOMPARE(lines, (QStringList{"127.0.0.2 025141560001 QAVSIM-01 V1.0.0",
                                 "127.0.0.3 025141560002 QAVSIM-02 V1.0.0",
                                 "127.0.0.4 025141560003 QAVSIM-03 V1.0.0"}));
}

// With --json the whole result is a single line holding an array, one object for each module
// found.
void TstCliNetwork::searchJson() {
    TSimProcess sim;
    QVERIFY(sim.Start({"--count", "2", "--port", QString::number(FPort)}));
    const TrCmd r = RunCli(
        QStringList{"search", "--target", "127.0.0.2-9", "--wait", "800", "--json"} + Common());
    QCOMPARE(r.Exit, 0);
    QCOMPARE(r.OutLines().size(), 1);
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(r.Out.toUtf8(), &err);
    QCOMPARE(err.error, QJsonParseError::NoError);
    QVERIFY(doc.isArray());
    QCOMPARE(doc.array().size(), 2);
    QStringList ips;
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        // QJsonObject::keys() returns the keys sorted, so this comparison pins down exactly these
        // four keys, with none added or missing.
        QCOMPARE(o.keys(), (QStringList{"ip", "mac", "name", "version"}));
        ips << o.value("ip").toString();
        QCOMPARE(o.value("version").toString(), QStringLiteral("V1.0.0"));
        QVERIFY(o.value("mac").toString().startsWith(QLatin1String("0251415600")));
    }
    ips.sort();
    QCOMPARE(ips, (QStringList{"127.0.0.2", "127.0.0.3"}));
}

// No simulator runs here, so nothing answers. A plain search exits 1 with one error line and an
// empty standard output.
void TstCliNetwork::searchFindingNothingFails() {
    const TrCmd r =
        RunCli(QStringList{"search", "--target", "127.0.0.2-9", "--wait", "300"} + Common());
    QCOMPARE(r.Exit, 1);
    QVERIFY(r.Out.isEmpty());
    QCOMPARE(CliErrors(r).size(), 1);
    const TrCmd j = RunCli(
        QStringList{"search", "--target", "127.0.0.2", "--wait", "300", "--json"} + Common());
    QCOMPARE(j.Exit, 1);
    // In JSON mode, finding nothing still prints an empty array, with exit status 1. The value is
    // trimmed to drop the line break at the end.
    QCOMPARE(j.Out.trimmed(), QStringLiteral("[]"));
}

void TstCliNetwork::setThenGetByMacAndAddress() {
    TSimProcess sim;
    QVERIFY(sim.Start({"--count", "2", "--port", QString::number(FPort), "--verbose"}));
    const TrCmd set =
        RunCli(QStringList{"set", "02:51:41:56:00:02", "--target", "127.0.0.2-3",
                           "WANN=STATIC,10.1.2.3,255.255.0.0,10.1.0.1", "LANDHCP=ON"} +
               Common());
    QCOMPARE(set.Exit, 0);
    QCOMPARE(set.OutLines(), (QStringList{"WANN OK", "LANDHCP OK"}));
    QVERIFY(CliErrors(set).isEmpty());
    // The simulator's log line has the form "module <- sender:port datagram". The expected line
    // shows the command line sending from FPort itself.
    QVERIFY(
        sim.WaitForOutput("127.0.0.3 <- 127.0.0.1:" + QString::number(FPort) + " AT+LANDHCP=ON"));

    // Get prints "COMMAND=value" lines in the order the commands were named, not in the order the
    // module stores them.
    const TrCmd get =
        RunCli(QStringList{"get", "127.0.0.3", "LANDHCP", "WANN", "VER", "MAC"} + Common());
    QCOMPARE(get.Exit, 0);
    QCOMPARE(get.OutLines(), (QStringList{"LANDHCP=ON", "WANN=STATIC,10.1.2.3,255.255.0.0,10.1.0.1",
                                          "VER=V1.0.0", "MAC=025141560002"}));
    // The other module kept its defaults.
    const TrCmd other = RunCli(QStringList{"get", "127.0.0.2", "LANDHCP"} + Common());
    QCOMPARE(other.Exit, 0);
    QCOMPARE(other.OutLines(), QStringList{"LANDHCP=OFF"});
}

// One row runs with --verbose, one without, against the same fresh home.
void TstCliNetwork::freshHomeIsQuietUnlessVerbose_data() {
    QTest::addColumn<bool>("verbose");
    QTest::newRow("quiet") << false;
    QTest::newRow("--verbose") << true;
}

void TstCliNetwork::freshHomeIsQuietUnlessVerbose() {
    // A fresh home gets a copy of the shipped command set; a script reading the output sees
    // only the values, and the note about the copy only when it asks for the details.
    QFETCH(bool, verbose);
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(FPort)}));
    // The home directory starts without data.db; the run must create it.
    QVERIFY(!QFile::exists(FHome->File("data.db")));
    const TrCmd r = RunCli(QStringList{"get", "127.0.0.2", "MTU", "VER"} + Common() +
                           (verbose ? QStringList{"--verbose"} : QStringList()));
    QCOMPARE(r.Exit, 0);
    // Compares the whole standard output, not just its lines, so any extra text or blank line
    // fails the test.
    QCOMPARE(r.Out, QStringLiteral("MTU=1500\nVER=V1.0.0\n"));
    QVERIFY(QFile::exists(FHome->File("data.db")));
    if (verbose)
        QVERIFY2(r.Err.contains(QLatin1String("shipped command set")), qPrintable(r.Err));
    else
        QVERIFY2(r.Err.isEmpty(), qPrintable(r.Err));
}

// An unknown command gives "+ERR=-2" and a FAILED line on standard error. The commands after it
// still run and print. Exit status 1 marks that at least one command failed; set behaves the same
// way.
void TstCliNetwork::failedCommandDoesNotStopTheOthers() {
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(FPort)}));
    const TrCmd r = RunCli(QStringList{"get", "127.0.0.2", "MTU", "NOSUCH", "LANDHCP"} + Common());
    QCOMPARE(r.Exit, 1);
    QCOMPARE(r.OutLines(), (QStringList{"MTU=1500", "LANDHCP=OFF"}));
    QCOMPARE(CliErrors(r), QStringList{"NOSUCH FAILED +ERR=-2"});
    const TrCmd s = RunCli(QStringList{"set", "127.0.0.2", "NOSUCH=1", "MTU=1400"} + Common());
    QCOMPARE(s.Exit, 1);
    QCOMPARE(s.OutLines(), QStringList{"MTU OK"});
    QCOMPARE(CliErrors(s), QStringList{"NOSUCH FAILED +ERR=-2"});
}

// The simulator is told to drop one request. The value still arrives, and the simulator logs
// AT+MTU twice: the lost request and its resend.
void TstCliNetwork::droppedRequestIsResent() {
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(FPort), "--drop", "1", "--verbose"}));
    const TrCmd r = RunCli(QStringList{"get", "127.0.0.2", "MTU", "--interval", "100"} + Common());
    QCOMPARE(r.Exit, 0);
    QCOMPARE(r.OutLines(), QStringList{"MTU=1500"});
    // Polls for up to five seconds, because the simulator's log can lag behind the command line's
    // exit.
    QTRY_COMPARE_WITH_TIMEOUT(
        sim.CountLines(QStringLiteral("127.0.0.2 <- 127.0.0.1:%1 AT+MTU").arg(FPort)), 2, 5000);
}

void TstCliNetwork::slowModuleAnswersAreNotShifted() {
    // Every answer comes later than the send interval, so every command goes out twice and
    // the second answer arrives while the next command waits for its own.
    TSimProcess sim;
    // A delay of 300 ms against a send interval of 200 ms forces every command to be resent before
    // its answer comes.
    QVERIFY(sim.Start({"--port", QString::number(FPort), "--delay", "300"}));
    const QStringList slow{"--interval", "200"};
    const TrCmd g =
        RunCli(QStringList{"get", "127.0.0.2", "WANN", "MTU", "UART1"} + slow + Common());
    // Each value must match its own command. A late answer to one command taken as the answer to
    // the next would shift every value down by one line here.
    QCOMPARE(g.Exit, 0);
    QCOMPARE(g.OutLines(), (QStringList{"WANN=DHCP,192.168.0.7,255.255.255.0,192.168.0.1",
                                        "MTU=1500", "UART1=115200,8,1,NONE,NFC"}));
    const TrCmd s =
        RunCli(QStringList{"set", "127.0.0.2", "MTU=1400", "NOSUCH=1"} + slow + Common());
    QCOMPARE(s.Exit, 1);
    QCOMPARE(s.OutLines(), QStringList{"MTU OK"});
    QCOMPARE(CliErrors(s), QStringList{"NOSUCH FAILED +ERR=-2"});
}

void TstCliNetwork::silentModuleTimesOutAfterAllResends() {
    TSimProcess sim;
    QVERIFY(
        sim.Start({"--count", "2", "--port", QString::number(FPort), "--mute", "0", "--verbose"}));
    const TrCmd r = RunCli(
        QStringList{"get", "127.0.0.2", "MTU", "LANDHCP", "--interval", "50", "--resend", "2"} +
        Common());
    QCOMPARE(r.Exit, 1);
    QVERIFY(r.Out.isEmpty());
    QCOMPARE(CliErrors(r), (QStringList{"MTU TIMEOUT", "LANDHCP TIMEOUT"}));
    const QString from = QStringLiteral("127.0.0.2 <- 127.0.0.1:%1 ").arg(FPort);
    // LANDHCP is polled first because it is sent last; once its three copies are logged, MTU's
    // count is already final.
    QTRY_COMPARE_WITH_TIMEOUT(sim.CountLines(from + "AT+LANDHCP"), 3, 5000);
    QCOMPARE(sim.CountLines(from + "AT+MTU"), 3);
}

void TstCliNetwork::settingsComeFromCfgIni() {
    TSimProcess sim;
    QVERIFY(sim.Start({"--count", "2", "--port", QString::number(FPort), "--mute", "1", "--verbose",
                       "--word", "OTHERWORD1"}));
    QFile cfg(FHome->File("Cfg.ini"));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.write(QStringLiteral("[AT]\nATUdpSendIntervalMs=40\nATMaxReSendNum=1\n"
                             "[Search]\nWord=OTHERWORD1\nPort=%1\nTarget=127.0.0.2-3\n")
                  .arg(FPort)
                  .toLatin1());
    cfg.close();
    // No Common() here: the port, the target and the keyword all come from Cfg.ini.
    const QStringList home{QStringLiteral("--home"), FHome->Path()};
    const TrCmd found = RunCli(QStringList{"search", "--wait", "500"} + home);
    QCOMPARE(found.Exit, 0);
    QCOMPARE(found.OutLines().size(), 2);
    // The MAC is given without separators. With ATMaxReSendNum=1, AT+MTU goes out twice, once plus
    // one resend, as the poll below expects.
    const TrCmd r = RunCli(QStringList{"get", "025141560002", "MTU"} + home);
    QCOMPARE(r.Exit, 1);
    QCOMPARE(CliErrors(r), QStringList{"MTU TIMEOUT"});
    QTRY_COMPARE_WITH_TIMEOUT(
        sim.CountLines(QStringLiteral("127.0.0.3 <- 127.0.0.1:%1 AT+MTU").arg(FPort)), 2, 5000);
    // Options win over the file.
    const TrCmd more =
        RunCli(QStringList{"get", "025141560002", "LANDHCP", "--resend", "3"} + home);
    QCOMPARE(more.Exit, 1);
    QTRY_COMPARE_WITH_TIMEOUT(
        sim.CountLines(QStringLiteral("127.0.0.3 <- 127.0.0.1:%1 AT+LANDHCP").arg(FPort)), 4, 5000);
}

// With the simulator in echo mode, set and get must still print the same lines as without it, and
// E reads ON.
void TstCliNetwork::echoModeWorks() {
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(FPort), "--echo"}));
    const TrCmd set = RunCli(QStringList{"set", "127.0.0.2", "MTU=1280"} + Common());
    QCOMPARE(set.Exit, 0);
    QCOMPARE(set.OutLines(), QStringList{"MTU OK"});
    const TrCmd get = RunCli(QStringList{"get", "127.0.0.2", "MTU", "E"} + Common());
    QCOMPARE(get.Exit, 0);
    QCOMPARE(get.OutLines(), (QStringList{"MTU=1280", "E=ON"}));
}

// Dump must read at least ten commands, each as "COMMAND=value", with no command twice. The JSON
// form must hold the same number of entries, with the values kept as strings.
void TstCliNetwork::dumpReadsEveryCommand() {
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(FPort)}));
    const TrCmd r = RunCli(QStringList{"dump", "127.0.0.2"} + Common());
    QCOMPARE(r.Exit, 0);
    const QStringList lines = r.OutLines();
    QVERIFY2(lines.size() >= 10, qPrintable(r.Out));
    QVERIFY(lines.contains(QStringLiteral("MTU=1500")));
    QSet<QString> cmds;
    for (const QString &l : lines) {
        QVERIFY2(l.contains(QLatin1Char('=')), qPrintable(l));
        cmds.insert(l.section(QLatin1Char('='), 0, 0));
    }
    // A command that appeared twice would collapse in the set and make its size smaller than the
    // line count.
    QCOMPARE(cmds.size(), lines.size()); // each command once

    const TrCmd j = RunCli(QStringList{"dump", "127.0.0.2", "--json"} + Common());
    QCOMPARE(j.Exit, 0);
    const QJsonDocument doc = QJsonDocument::fromJson(j.Out.toUtf8());
    QVERIFY(doc.isObject());
    QCOMPARE(doc.object().size(), lines.size());
    QCOMPARE(doc.object().value("MTU").toString(), QStringLiteral("1500"));
}

// Export prints the dump's lines with AT+ in front, including the MTU=1280 just set. With -o it
// writes the same lines to the file and prints nothing.
void TstCliNetwork::exportWritesTheSetList() {
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(FPort)}));
    QCOMPARE(RunCli(QStringList{"set", "127.0.0.2", "MTU=1280"} + Common()).Exit, 0);
    const TrCmd dump = RunCli(QStringList{"dump", "127.0.0.2"} + Common());
    const TrCmd r = RunCli(QStringList{"export", "127.0.0.2"} + Common());
    QCOMPARE(r.Exit, 0);
    QStringList expected;
    for (const QString &l : dump.OutLines())
        expected << QStringLiteral("AT+") + l;
    QCOMPARE(r.OutLines(), expected);
    QVERIFY(expected.contains(QStringLiteral("AT+MTU=1280")));

    const QString file = FHome->File("20231107_142500.txt");
    const TrCmd f = RunCli(QStringList{"export", "127.0.0.2", "-o", file} + Common());
    QCOMPARE(f.Exit, 0);
    QVERIFY(f.Out.isEmpty());
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // The file starts with the UTF-16 little-endian byte order mark.
    QVERIFY(bytes.startsWith("\xFF\xFE"));
    // After the mark the text is UTF-16LE, with CR LF after every line, the last one included.
    QCOMPARE(QStringDecoder(QStringDecoder::Utf16LE)(bytes.mid(2)).operator QString(),
             expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
}

void TstCliNetwork::batchRunsChosenRowsInOrder() {
    TSimProcess sim;
    QVERIFY(sim.Start({"--count", "2", "--port", QString::number(FPort), "--verbose"}));
    const QString file = FHome->File("clone.ini");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("true|AT+MTU=1280|false|true|400\r\n"
            "false|AT+MTU=999|false|true|\r\n"
            "true|AT+MTU|false|true|\r\n");
    f.close();
    QElapsedTimer clock;
    clock.start();
    const TrCmd ok = RunCli(QStringList{"batch", file, "127.0.0.2", "025141560002", "--target",
                                        "127.0.0.2-3", "--wait", "3000"} +
                            Common());
    // Row 1's 400 ms delay means the run cannot end sooner than that.
    QVERIFY(clock.elapsed() >= 400); // the first row's delay before the second row
    QCOMPARE(ok.Exit, 0);
    for (const QString &module : {QStringLiteral("127.0.0.2"), QStringLiteral("025141560002")}) {
        // Output lines are "module row command: reply" and start with the module as it was named
        // on the command line.
        QStringList lines = ok.OutLines().filter(QRegularExpression("^" + module + " "));
        QCOMPARE(lines,
                 (QStringList{module + " 1 AT+MTU=1280: +OK", module + " 3 AT+MTU: +OK=1280"}));
    }
    // The unchosen row never reaches any module.
    QCOMPARE(sim.CountLines("AT+MTU=999"), 0);
    for (const QString &ip : {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")}) {
        const QStringList got = sim.Output().split('\n').filter(ip + " <- ").filter("AT+MTU");
        QCOMPARE(got.size(), 2);
        // The simulator logs CR and LF as backslash escapes; the check expects both chosen rows to
        // end with CR LF, in file order.
        QVERIFY2(got.at(0).endsWith(" AT+MTU=1280\\r\\n") && got.at(1).endsWith(" AT+MTU\\r\\n"),
                 qPrintable(got.join('\n')));
    }

    // An error reply and a row without any reply fail the batch; the rows after them still run.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // "1" and "0" are accepted as booleans as well as true and false. Row 2 gets no reply and
    // shows TIMEOUT; row 3 still runs after it.
    f.write("1|AT+BOGUS|0|1|0\r\n1|AT+VER|1|0|0\r\n1|AT+LANDHCP|0|1|0\r\n");
    f.close();
    // --wait 300 keeps the row that gets no reply short.
    const TrCmd bad = RunCli(QStringList{"batch", file, "127.0.0.3", "--wait", "300"} + Common());
    QCOMPARE(bad.Exit, 1);
    QCOMPARE(bad.OutLines(),
             (QStringList{"127.0.0.3 1 AT+BOGUS: +ERR=-2", "127.0.0.3 2 AT+VER: TIMEOUT",
                          "127.0.0.3 3 AT+LANDHCP: +OK=OFF"}));
    QVERIFY(
        sim.WaitForOutput("127.0.0.3 <- 127.0.0.1:" + QString::number(FPort) + " 41542B564552"));
}

// In echo mode the batch must still report the reply itself, +OK=1500 or +ERR=-2, and not the
// echoed command. The error row makes the exit status 1.
void TstCliNetwork::batchSeesThroughEcho() {
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(FPort), "--echo"}));
    const QString file = FHome->File("echo.ini");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("true|AT+MTU|false|true|0\r\ntrue|AT+BOGUS|false|true|0\r\n");
    f.close();
    const TrCmd r = RunCli(QStringList{"batch", file, "127.0.0.2"} + Common());
    QCOMPARE(r.Exit, 1);
    QCOMPARE(r.OutLines(),
             (QStringList{"127.0.0.2 1 AT+MTU: +OK=1500", "127.0.0.2 2 AT+BOGUS: +ERR=-2"}));
}

// Row 2 has its third field set, so it would go out as hex. Its 40005 characters become 2 × 40005
// + 2 = 80012, more than 65507. That row alone is reported, with the count, and rows 1 and 3 still
// run.
void TstCliNetwork::batchRowTooLargeToSend() {
    // In hex every character takes two: a row that fits the file can outgrow a datagram.
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(FPort), "--verbose"}));
    const QString file = FHome->File("large.ini");
    const QString large = "AT+X=" + QString(40000, u'A');
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("true|AT+MTU|false|true|0\r\ntrue|" + large.toLatin1() +
            "|true|true|0\r\ntrue|AT+MTU|false|true|0\r\n");
    f.close();
    const TrCmd r = RunCli(QStringList{"batch", file, "127.0.0.2", "--wait", "3000"} + Common());
    QCOMPARE(r.Exit, 1);
    QCOMPARE(r.OutLines(),
             (QStringList{"127.0.0.2 1 AT+MTU: +OK=1500",
                          QStringLiteral("127.0.0.2 2 %1: too large to send (%2 characters; "
                                         "a datagram carries at most 65507)")
                              .arg(large)
                              .arg(2 * large.size() + 2),
                          "127.0.0.2 3 AT+MTU: +OK=1500"}));
}

// Each file must be refused as a whole, with exit status 2, nothing on standard output and nothing
// sent, and the error must contain the text in "named".
void TstCliNetwork::batchFileErrors_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("named");
    QTest::newRow("bad boolean") << QByteArray("true|AT+MTU|maybe|true|0\r\n") << "\"maybe\"";
    QTest::newRow("bad delay") << QByteArray("true|AT+MTU|false|true|5s\r\n") << "\"5s\"";
    QTest::newRow("nothing chosen")
        << QByteArray("false|AT+MTU|false|true|0\r\n") << "no chosen row";
    QTest::newRow("missing file") << QByteArray() << "no such file";
    // "AT+X=" (5) plus 65503 characters gives 65508, one more than a datagram carries. The row is
    // not hex, so the file is refused before anything is sent.
    QTest::newRow("command longer than a datagram")
        << "true|AT+X=" + QByteArray(65503, 'A') + "|false|true|0\r\n"
        << "The command of line 1 has 65508 characters";
}

void TstCliNetwork::batchFileErrors() {
    QFETCH(QByteArray, content);
    QFETCH(QString, named);
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(FPort), "--verbose"}));
    const QString file = FHome->File("batch.ini");
    // An empty content stands for "write no file", which gives the missing-file case.
    if (!content.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    const TrCmd r = RunCli(QStringList{"batch", file, "127.0.0.2"} + Common());
    QCOMPARE(r.Exit, 2);
    QVERIFY(r.Out.isEmpty());
    QVERIFY2(r.Err.contains(named), qPrintable(r.Err));
    // The simulator logged no AT+MTU at all, so nothing was sent, not even the first row.
    QCOMPARE(sim.CountLines("AT+MTU"), 0); // nothing was sent
}

// The simulator answers 1.3 s late. With a wait of 800 ms every row gives up before its answer;
// with 3000 ms every row gets its own answer, and no answer moves to the next row.
void TstCliNetwork::lateRepliesStayWithTheirRows_data() {
    QTest::addColumn<QString>("wait");
    QTest::addColumn<QStringList>("lines"); // "VERSION": the module's version
    const QString m = QStringLiteral("127.0.0.2 ");
    // Every answer comes 1.3 s after its row went out.
    QTest::newRow("rows give up first")
        << "800"
        << QStringList{m + "1 AT+VER: TIMEOUT", m + "2 AT+MTU=1300: TIMEOUT",
                       m + "3 AT+MTU: TIMEOUT"};
    QTest::newRow("rows wait long enough")
        << "3000"
        << QStringList{m + "1 AT+VER: +OK=VERSION", m + "2 AT+MTU=1300: +OK",
                       m + "3 AT+MTU: +OK=1300"};
}

void TstCliNetwork::lateRepliesStayWithTheirRows() {
    QFETCH(QString, wait);
    QFETCH(QStringList, lines);
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(FPort), "--delay", "1300", "--verbose"}));
    const QString file = FHome->File("late.ini");
    WriteFile(file, "true|AT+VER|false|true|0\r\ntrue|AT+MTU=1300|false|true|0\r\n"
                    "true|AT+MTU|false|true|0\r\n");
    const TrCmd r = RunCli(
        QStringList{"batch", file, "127.0.0.2", "--wait", wait, "--interval", "200", "--verbose"} +
        Common());
    // The version is taken from the line it is compared with, so only "+OK=" and the text before
    // it are really checked there. "?" stands in for an empty version.
    const QString version =
        r.OutLines().value(0).section(QStringLiteral("+OK="), 1); // checked by the line
    QCOMPARE(r.OutLines(), lines.replaceInStrings("VERSION", version.isEmpty() ? "?" : version));
    // Exit status 1 exactly when the rows timed out.
    QCOMPARE(r.Exit, lines.first().endsWith("TIMEOUT") ? 1 : 0);
    // Each row went out once; an answer that came after its row gave up was dropped, and said
    // (the last row's comes after the program ended).
    for (const char *row : {"AT+VER\r\n", "AT+MTU=1300\r\n", "AT+MTU\r\n"})
        QCOMPARE(sim.Received("127.0.0.2", row), 1);
    // In the timeout case the answers to rows 1 and 2 arrive while the run is still going and are
    // dropped with a note each. Row 3's answer arrives after exit, so the count is 2.
    QCOMPARE(r.Err.count("Dropped what came from 127.0.0.2"), r.Exit == 1 ? 2 : 0);
}

// A value the line cannot carry refuses the whole file, on the network side and on the serial
// side, even a single Latin-1 letter. "named" lists the characters the error must name.
void TstCliNetwork::batchRefusesRowsTheLineCannotCarry_data() {
    QTest::addColumn<QStringList>("args"); // FILE: the batch file
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("named");
    const QStringList network{"batch", "FILE", "127.0.0.2"};
    QTest::newRow("network: CJK") << network << QByteArray("中文") << "中, 文";
    QTest::newRow("network: Latin-1 letter") << network << QByteArray("pässwort") << "ä";
    // The serial side refuses before it opens the port.
    QTest::newRow("serial: CJK") << QStringList{"--serial", "/nonexistent/tty", "batch", "FILE"}
                                 << QByteArray("p€ss中") << "€, 中";
}

void TstCliNetwork::batchRefusesRowsTheLineCannotCarry() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, value);
    QFETCH(QString, named);
    TSimProcess sim;
    // --print-sets lets the check below see whether the simulator stored any set.
    QVERIFY(sim.Start({"--port", QString::number(FPort), "--verbose", "--print-sets"}));
    const QString file = FHome->File("wide.ini");
    WriteFile(file, "true|AT+MTU=1300|false|true|0\r\nfalse|AT+MTU=1400|false|true|0\r\n"
                    "true|AT+CMDPW=" +
                        value + "|false|true|0\r\n");
    const bool serial = args.first() == QLatin1String("--serial");
    // Only an argument that is exactly "FILE" is replaced by the batch file's path.
    args.replaceInStrings(QRegularExpression("^FILE$"), file);
    // The serial side takes no search options, so it gets only --home.
    const TrCmd r = RunCli(args + (serial ? QStringList{"--home", FHome->Path()} : Common()));
    QCOMPARE(r.Exit, 2);
    QVERIFY(r.Out.isEmpty());
    QCOMPARE(CliErrors(r).size(), 1);
    const QString err = CliErrors(r).first();
    QVERIFY2(err.contains("line 3: ") && err.contains(QString::fromUtf8(value)) &&
                 err.endsWith(": " + named + " (see " +
                              (serial ? "--serial DEVICE --help" : "--help") + ")"),
             qPrintable(err));
    // Nothing went out: a later run's datagrams arrive after anything the batch had sent.
    const TrCmd get = RunCli(QStringList{"get", "127.0.0.2", "MTU"} + Common());
    QCOMPARE(get.OutLines(), QStringList{"MTU=1500"});
    // The later get's AT+MTU is in the simulator's log, so any datagram the batch had sent earlier
    // would already be logged before the counts below.
    QVERIFY(sim.WaitForOutput("AT+MTU\\r\\n"));
    QCOMPARE(sim.CountLines("AT+MTU=1300"), 0);
    QCOMPARE(sim.CountLines("set 127.0.0.2 "), 0);
}

// Lines that are not rows are noted on standard error with the file, the line and how many of the
// five fields they have, and the run goes on with exit status 0. A blank line gets no note.
void TstCliNetwork::batchNotesLinesThatGiveNoRow() {
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(FPort)}));
    const QString file = FHome->File("notes.ini");
    // A bare command, a blank line (nothing to note) and a row that lost its delay field.
    WriteFile(file,
              "true|AT+MTU|false|true|0\r\nAT+MTU=1300\r\n\r\ntrue|AT+MTU=1400|false|true\r\n");
    const TrCmd r = RunCli(QStringList{"batch", file, "127.0.0.2"} + Common());
    QCOMPARE(r.Exit, 0);
    QCOMPARE(r.OutLines(), QStringList{"127.0.0.2 1 AT+MTU: +OK=1500"});
    QCOMPARE(r.ErrLines(),
             (QStringList{file + ": line 2: not a batch row (1 of 5 fields); row 2 stays empty",
                          file + ": line 4: not a batch row (4 of 5 fields); row 4 stays empty"}));
}

// Set reports a mismatch on standard error; batch reports it on standard output, prefixed with the
// module and the row.
void TstCliNetwork::verifyFindsAKeptValue_data() {
    QTest::addColumn<bool>("batch");
    QTest::addColumn<QString>("mismatch");
    QTest::newRow("set") << false << "MTU MISMATCH sent=1280 read=1500";
    QTest::newRow("batch") << true << "127.0.0.2 1 MTU MISMATCH sent=1280 read=1500";
}

void TstCliNetwork::verifyFindsAKeptValue() {
    QFETCH(bool, batch);
    QFETCH(QString, mismatch);
    TSimProcess sim;
    // The module answers +OK to MTU but keeps 1500.
    QVERIFY(sim.Start({"--port", QString::number(FPort), "--ignore-set", "MTU"}));
    const QString file = FHome->File("verify.ini");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("true|AT+MTU=1280|false|true|0\r\ntrue|AT+LANDHCP=ON|false|true|0\r\n");
    f.close();
    const QStringList args = batch ? QStringList{"batch", file, "127.0.0.2"}
                                   : QStringList{"set", "127.0.0.2", "MTU=1280", "LANDHCP=ON"};
    const TrCmd plain = RunCli(args + Common());
    // The same arguments are run twice, first without --verify and then with it.
    QCOMPARE(plain.Exit, 0); // without --verify the +OK is believed
    const TrCmd r = RunCli(args + QStringList{"--verify"} + Common());
    QCOMPARE(r.Exit, 1);
    // Exactly one MISMATCH line, for MTU, giving the value sent and the value read back.
    QCOMPARE((batch ? r.OutLines() : r.ErrLines()).filter("MISMATCH"), QStringList{mismatch});
    QVERIFY(!(r.Out + r.Err).contains("LANDHCP MISMATCH")); // the value it took passes
}

void TstCliNetwork::addressWithoutTargetProbesThatAddressAlone() {
    TSimProcess sim;
    QVERIFY(sim.Start({"--count", "3", "--port", QString::number(FPort), "--verbose"}));
    const TrCmd r = RunCli(QStringList{"get", "127.0.0.3", "MTU"} + Common());
    QCOMPARE(r.Exit, 0);
    QCOMPARE(r.OutLines(), QStringList{"MTU=1500"});
    QTRY_COMPARE_WITH_TIMEOUT(sim.CountLines("127.0.0.3 <- "), 2, 5000); // probe and query
    QCOMPARE(sim.CountLines("127.0.0.2 <- "), 0);
    QCOMPARE(sim.CountLines("127.0.0.4 <- "), 0);
}

void TstCliNetwork::moduleNotFound() {
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(FPort)}));
    const TrCmd r = RunCli(QStringList{"get", "127.0.0.9", "MTU", "--wait", "300"} + Common());
    QCOMPARE(r.Exit, 1);
    QVERIFY(r.Out.isEmpty());
    QCOMPARE(CliErrors(r).size(), 1);
    QVERIFY(CliErrors(r).first().contains(QLatin1String("127.0.0.9")));
}

// With the simulator holding the port on every address, the search must still succeed, with no
// error text unless --verbose asks for it.
void TstCliNetwork::busyPortIsWorkedAround() {
    // A simulator on the wildcard address holds the port for every address, as the window
    // does: the command line searches from a port of its own, and the module answers there.
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(FPort), "--any"}));
    const QStringList search{"search", "--target", "127.0.0.2", "--wait", "300"};
    const TrCmd r = RunCli(search + Common());
    QVERIFY2(r.Exit == 0, qPrintable(r.Err));
    QCOMPARE(r.OutLines().size(), 1);
    QVERIFY2(r.Err.isEmpty(), qPrintable(r.Err));
    // --verbose says so, naming the port and its holder.
    const TrCmd v = RunCli(search + Common() + QStringList{"--verbose"});
    QCOMPARE(v.Exit, 0);
    // The note about the own port, or an empty string if no line mentions it.
    const QString note = v.ErrLines().filter(QStringLiteral("searching from port")).value(0);
    // The note must name the held port, its holder's process ID (the simulator's) and the text
    // "Port is occupied".
    QVERIFY2(note.contains(QStringLiteral("UDP port %1 is held").arg(FPort)) &&
                 note.contains(QLatin1String("Port is occupied")) &&
                 note.contains(QStringLiteral("Process ID: %1").arg(sim.Process().processId())),
             qPrintable(v.Err));
    // Takes the next-to-last space-separated word of the note as the command line's own port. It
    // must parse to a nonzero number other than FPort.
    const quint16 own = quint16(note.section(QLatin1Char(' '), -2, -2).toUInt());
    QVERIFY2(own != 0 && own != FPort, qPrintable(note));
}

// Each row is one way to misuse the command line: commands, modules, MACs, options and targets
// that must all be refused.
void TstCliNetwork::usageErrors_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"scan"};
    QTest::newRow("unknown option") << QStringList{"search", "--bogus"};
    QTest::newRow("search with an argument") << QStringList{"search", "127.0.0.2"};
    QTest::newRow("get without module") << QStringList{"get"};
    QTest::newRow("get without command") << QStringList{"get", "127.0.0.2"};
    QTest::newRow("module neither address nor MAC") << QStringList{"get", "modulex", "MTU"};
    QTest::newRow("module at 0.0.0.0") << QStringList{"get", "0.0.0.0", "MTU"};
    QTest::newRow("module at the broadcast address")
        << QStringList{"get", "255.255.255.255", "MTU"};
    QTest::newRow("module at a multicast address") << QStringList{"get", "224.0.0.1", "MTU"};
    QTest::newRow("module address in hex parts") << QStringList{"get", "$7f.0.0.2", "MTU"};
    QTest::newRow("module address with five parts") << QStringList{"set", "127.0.0.2.1", "MTU=1"};
    QTest::newRow("broadcast MAC") << QStringList{"get", "FF:FF:FF:FF:FF:FF", "MTU"};
    QTest::newRow("zero MAC") << QStringList{"dump", "00-00-00-00-00-00"};
    QTest::newRow("group MAC") << QStringList{"get", "01:00:5E:00:00:01", "MTU"};
    QTest::newRow("set without value") << QStringList{"set", "127.0.0.2", "MTU"};
    QTest::newRow("get with a value") << QStringList{"get", "127.0.0.2", "MTU=1"};
    QTest::newRow("dump with a command") << QStringList{"dump", "127.0.0.2", "MTU"};
    QTest::newRow("bad port") << QStringList{"search", "--port", "70000"};
    QTest::newRow("bad wait") << QStringList{"search", "--wait", "soon"};
    QTest::newRow("bad resend") << QStringList{"get", "127.0.0.2", "MTU", "--resend", "-1"};
    QTest::newRow("bad interval") << QStringList{"get", "127.0.0.2", "MTU", "--interval", "0"};
    QTest::newRow("target too big") << QStringList{"search", "--target", "127.0.0.0/8"};
    QTest::newRow("target malformed") << QStringList{"search", "--target", "127.0.0.2-1"};
    QTest::newRow("bad bind address") << QStringList{"search", "--bind", "localhost"};
}

// Every row must end with exit status 2, no standard output and a single error line starting with
// "qavcfg-cli: ".
void TstCliNetwork::usageErrors() {
    QFETCH(QStringList, args);
    // A loopback target first: should a usage error go unnoticed, nothing is broadcast. A row's
    // own --target comes later and wins.
    const TrCmd r = RunCli(QStringList{"--target", "127.0.0.99", "--port", QString::number(FPort)} +
                           args + QStringList{"--home", FHome->Path()});
    QCOMPARE(r.Exit, 2);
    QVERIFY(r.Out.isEmpty());
    const QStringList err = CliErrors(r);
    QCOMPARE(err.size(), 1);
    QVERIFY(err.first().startsWith(QLatin1String("qavcfg-cli: ")));
}

// Bind addresses come as a comma-separated list, and a bad entry is named. MACs with colons,
// dashes or spaces are accepted, so the error moves on to the bad --local value; a five-part MAC
// is refused.
void TstCliNetwork::upgradeTakesBindAndMacWithColons_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::newRow("bad bind address")
        << QStringList{"--bind", "127.0.0.1,localhost"} << "invalid --bind address localhost";
    // Each of these MACs is taken: the usage error is the later one, the local address.
    QTest::newRow("MAC with colons")
        << QStringList{"--mac", "AA:BB:CC:DD:EE:01", "--local", "x"} << "invalid --local x";
    QTest::newRow("MAC with dashes")
        << QStringList{"--mac", "aa-bb-cc-dd-ee-01", "--local", "x"} << "invalid --local x";
    QTest::newRow("MAC with spaces")
        << QStringList{"--mac", "AA BB CC DD EE 01", "--local", "x"} << "invalid --local x";
    QTest::newRow("MAC too short") << QStringList{"--mac", "AA:BB:CC:DD:EE"} << "invalid MAC";
}

void TstCliNetwork::upgradeTakesBindAndMacWithColons() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    // Usage errors only: nothing is searched or served.
    const QString image = FHome->File(QStringLiteral("fw.bin"));
    QFile f(image);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("FLAGimage");
    f.close();
    // Only usage errors are expected here; --timeout 1 limits the run in case one slips through.
    const TrCmd r = RunCli(
        QStringList{"upgrade", "127.0.0.99", image, "--home", FHome->Path(), "--timeout", "1"} +
        args);
    QCOMPARE(r.Exit, 2);
    QVERIFY2(r.Err.contains(error), qPrintable(r.Err));
}

// Each form must reach the same module: a leading zero in a part, blanks around the address, or
// the module's MAC with colons.
void TstCliNetwork::moduleAddressFormsAreOneModule_data() {
    QTest::addColumn<QString>("module");
    QTest::newRow("plain") << "127.0.0.2";
    QTest::newRow("leading zero") << "127.0.0.02";
    QTest::newRow("blanks around") << " 127.0.0.2 ";
    QTest::newRow("MAC with colons") << "02:51:41:56:00:01";
}

void TstCliNetwork::moduleAddressFormsAreOneModule() {
    QFETCH(QString, module);
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(FPort)}));
    const TrCmd r = RunCli(QStringList{"get", module, "MTU", "--target", "127.0.0.2"} + Common());
    QCOMPARE(r.Exit, 0);
    QCOMPARE(r.OutLines(), QStringList{"MTU=1500"});
}

// Both answer from their own addresses. Search lists the liar by its real address with the claim
// added, and JSON gives "claimed_ip" to the liar only.
void TstCliNetwork::claimedAddressIsListedAndNeverChosen() {
    // The module on 127.0.0.2 answers late; one on 127.0.0.60 answers at once and claims to be
    // 127.0.0.2.
    TSimProcess real;
    QVERIFY(real.Start({"--port", QString::number(FPort), "--delay", "300", "--verbose"}));
    TSimProcess liar;
    QVERIFY(liar.Start({"--addr", "127.0.0.60", "--port", QString::number(FPort), "--claim-ip",
                        "127.0.0.2", "--verbose"}));
    const QStringList both{"--target", "127.0.0.2,127.0.0.60"};

    const TrCmd found = RunCli(QStringList{"search", "--wait", "1000"} + both + Common());
    QCOMPARE(found.Exit, 0);
    QStringList lines = found.OutLines();
    lines.sort();
    QCOMPARE(lines, (QStringList{"127.0.0.2 025141560001 QAVSIM-01 V1.0.0",
                                 "127.0.0.60 025141560001 QAVSIM-01 V1.0.0 claims=127.0.0.2"}));
    const TrCmd json = RunCli(QStringList{"search", "--wait", "1000", "--json"} + both + Common());
    QCOMPARE(json.Exit, 0);
    QMap<QString, QJsonObject> byIp;
    for (const QJsonValue &v : QJsonDocument::fromJson(json.Out.toUtf8()).array())
        byIp.insert(v.toObject().value("ip").toString(), v.toObject());
    QCOMPARE(byIp.keys(), (QStringList{"127.0.0.2", "127.0.0.60"}));
    // The real module's object must have no claimed_ip key at all, not even an empty one.
    QVERIFY(!byIp["127.0.0.2"].contains("claimed_ip"));
    QCOMPARE(byIp["127.0.0.60"].value("claimed_ip").toString(), QStringLiteral("127.0.0.2"));

    // Named by address, the module is the one that answers from it.
    const TrCmd set = RunCli(QStringList{"set", "127.0.0.2", "MTU=1400"} + both + Common());
    QCOMPARE(set.Exit, 0);
    QCOMPARE(set.OutLines(), QStringList{"MTU OK"});
    QVERIFY(real.WaitForOutput("AT+MTU=1400"));
    // The claim alone never makes a module of it.
    const TrCmd alone =
        RunCli(QStringList{"get", "127.0.0.2", "MTU", "--target", "127.0.0.60", "--wait", "500"} +
               Common());
    QCOMPARE(alone.Exit, 1);
    QVERIFY(alone.Out.isEmpty());
    QCOMPARE(CliErrors(alone).size(), 1);
    QVERIFY2(CliErrors(alone).first().contains("127.0.0.60 claims"), qPrintable(alone.Err));
    QCOMPARE(liar.CountLines("AT+"), 0);
}

void TstCliNetwork::repliesFromManyPortsAreListedOnce() {
    // Three extra sockets give four identical search replies, each from a different port; plain
    // output and JSON must both list the module once.
    THandModule module("127.0.0.61", FPort, "127.0.0.61,0251415600AA,CHATTY,V2.0\r\n", 3);
    QVERIFY(module.Bound());
    const TrCmd r =
        RunCli(QStringList{"search", "--target", "127.0.0.61", "--wait", "800"} + Common());
    QCOMPARE(r.Exit, 0);
    QCOMPARE(r.OutLines(), QStringList{"127.0.0.61 0251415600AA CHATTY V2.0"});
    const TrCmd j = RunCli(
        QStringList{"search", "--target", "127.0.0.61", "--wait", "800", "--json"} + Common());
    QCOMPARE(QJsonDocument::fromJson(j.Out.toUtf8()).array().size(), 1);
}

// Module texts carrying control characters must come out escaped, as \n and \xNN, in search, get
// and set output and in the verbose traffic log. JSON keeps them exactly, escaped the JSON way.
void TstCliNetwork::moduleTextsCannotForgeOutput() {
    // A name that would start a new line, clear the screen and ring the bell; a value that
    // colours the terminal; an error text that sets the window title.
    const QByteArray name("EVIL\nOTHER 1.2.3.4\x1b[2J\x07\x7f");
    THandModule module("127.0.0.62", FPort, "127.0.0.62,02514156EE01,\"" + name + "\",V1\r\n", 0,
                       "\r\n+OK=a\x1b[31mb\x07\r\n", "\r\n+ERR=\x1b]0;pwned\x07\r\n");
    QVERIFY(module.Bound());
    const QStringList target{"--target", "127.0.0.62", "--wait", "800"};

    const TrCmd found = RunCli(QStringList{"search"} + target + Common());
    QCOMPARE(found.Exit, 0);
    // The name keeps its characters but is shown escaped, so it stays on one output line.
    QCOMPARE(found.OutLines(),
             QStringList{"127.0.0.62 02514156EE01 EVIL\\nOTHER 1.2.3.4\\x1b[2J\\x07\\x7f V1"});
    QVERIFY(!HasControlChars(found.Out));
    // JSON keeps the text exactly (escaped the JSON way).
    const TrCmd json = RunCli(QStringList{"search", "--json"} + target + Common());
    QCOMPARE(json.OutLines().size(), 1);
    // Compared against the raw name read as Latin-1, so JSON changes nothing in it.
    QCOMPARE(QJsonDocument::fromJson(json.Out.toUtf8()).array().at(0).toObject().value("name"),
             QJsonValue(QString::fromLatin1(name)));

    const TrCmd get = RunCli(QStringList{"get", "127.0.0.62", "MID", "--verbose"} + Common());
    QCOMPARE(get.Exit, 0);
    QCOMPARE(get.OutLines(), QStringList{"MID=a\\x1b[31mb\\x07"});
    // The verbose traffic log on standard error is checked for control characters too.
    QVERIFY2(!HasControlChars(get.Err), qPrintable(get.Err)); // the traffic log too
    const TrCmd set = RunCli(QStringList{"set", "127.0.0.62", "MID=x"} + Common());
    QCOMPARE(set.Exit, 1);
    // The error reply is escaped in the FAILED line the same way as values are.
    QCOMPARE(CliErrors(set), QStringList{"MID FAILED +ERR=\\x1b]0;pwned\\x07"});
}

// Values and command words the line cannot carry must be refused as usage errors, naming each
// refused character; MTU=1400 in the first row must not go out alone.
void TstCliNetwork::unsendableValuesAreRefused_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named");
    QTest::newRow("network: euro sign and CJK")
        << QStringList{"set", "127.0.0.2", "MTU=1400", "CMDPW=p€ssw中rd"} << "€, 中";
    QTest::newRow("network: Latin-1 letter")
        << QStringList{"set", "127.0.0.2", "CMDPW=pässwort"} << "ä";
    QTest::newRow("network: in a command word") << QStringList{"get", "127.0.0.2", "MTÜ"} << "Ü";
    // The serial side refuses before it opens the port.
    QTest::newRow("serial: euro sign")
        << QStringList{"--serial", "/nonexistent/tty", "set", "CMDPW=p€ss"} << "€";
}

void TstCliNetwork::unsendableValuesAreRefused() {
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    TSimProcess sim;
    QVERIFY(sim.Start({"--port", QString::number(FPort), "--verbose"}));
    // The serial side takes no search options.
    const bool serial = args.first() == QLatin1String("--serial");
    // The serial rows run with only --home, as in batchRefusesRowsTheLineCannotCarry.
    const TrCmd r = RunCli(args + (serial ? QStringList{"--home", FHome->Path()} : Common()));
    QCOMPARE(r.Exit, 2);
    QVERIFY(r.Out.isEmpty());
    QCOMPARE(CliErrors(r).size(), 1);
    // The error must name the refused characters; the next check shows that nothing reached the
    // simulator, not even a search.
    QVERIFY2(CliErrors(r).first().contains(named), qPrintable(r.Err));
    // Nothing was sent, not even the search.
    QCOMPARE(sim.CountLines("127.0.0.2 <- "), 0);
}

// A bad value in Cfg.ini is a usage error that names the file and quotes the section, the key and
// the value as written; an empty Word counts as bad.
void TstCliNetwork::badCfgIniValueNamesCfgIni_data() {
    QTest::addColumn<QByteArray>("cfg");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("key");
    QTest::newRow("send interval")
        << QByteArray("[AT]\nATUdpSendIntervalMs=0\n") << QStringList{"get", "127.0.0.2", "MTU"}
        << "[AT] ATUdpSendIntervalMs=0";
    QTest::newRow("serial send interval")
        << QByteArray("[AT]\nATUartSendIntervalMs=-5\n")
        << QStringList{"--serial", "/nonexistent/tty", "get", "MTU"}
        << "[AT] ATUartSendIntervalMs=-5";
    QTest::newRow("resend count") << QByteArray("[AT]\nATMaxReSendNum=-1\n")
                                  << QStringList{"get", "127.0.0.2", "MTU"}
                                  << "[AT] ATMaxReSendNum=-1";
    QTest::newRow("search port") << QByteArray("[Search]\nPort=70000\n") << QStringList{"search"}
                                 << "[Search] Port=70000";
    QTest::newRow("search target") << QByteArray("[Search]\nTarget=127.0.0.0/8\n")
                                   << QStringList{"search"} << "[Search] Target=127.0.0.0/8";
    QTest::newRow("empty keyword")
        << QByteArray("[Search]\nWord=\n") << QStringList{"search"} << "[Search] Word=";
}

void TstCliNetwork::badCfgIniValueNamesCfgIni() {
    QFETCH(QByteArray, cfg);
    QFETCH(QStringList, args);
    QFETCH(QString, key);
    QFile f(FHome->File("Cfg.ini"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A loopback target, so that nothing is broadcast should the value be taken after all.
    f.write(cfg + (cfg.contains("Target") ? "" : "[Search]\nTarget=127.0.0.99\n"));
    f.close();
    // Only --home is passed, so every setting under test comes from the file.
    const TrCmd r = RunCli(args + QStringList{"--home", FHome->Path()});
    QCOMPARE(r.Exit, 2);
    QCOMPARE(CliErrors(r).size(), 1);
    const QString err = CliErrors(r).first();
    QVERIFY2(err.contains(FHome->File("Cfg.ini")) && err.contains(key), qPrintable(err));
    // The error must not mention an option, because the bad value was in Cfg.ini and not on the
    // command line.
    QVERIFY2(!err.contains("--"), qPrintable(err)); // it is not about the command line
}

QTEST_GUILESS_MAIN(TstCliNetwork)
#include "tst_cli_network.moc"
