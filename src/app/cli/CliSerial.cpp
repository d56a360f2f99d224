#include "CliSerial.h"
#include "CliBatch.h"
#include "CliCommon.h"
#include "CliLogView.h"
#include "CliOrders.h"
#include "CliVerify.h"
#include "uCfgMode.h"
#include "uIniOpt.h"
#include "uPublic.h"
#include "uUartTrx.h"

#include <QCommandLineParser>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

// The command line takes the names the window shows ("Even", "_7", "_1_5") and the usual
// short forms ("e", "7", "1.5"); the result is the window's name, or empty when unknown.
QString ParityText(const QString &AsArg) {
    for (const QString name : {"None", "Odd", "Even", "Mark", "Space"})
        if (AsArg.compare(name, Qt::CaseInsensitive) == 0 ||
            AsArg.compare(name.left(1), Qt::CaseInsensitive) == 0)
            return name;
    return QString();
}

QString ByteSizeText(const QString &AsArg) {
    const QString t = AsArg.startsWith(QLatin1Char('_')) ? AsArg : QLatin1Char('_') + AsArg;
    return ByteSizeByName(t) >= 0 ? t : QString();
}

QString StopBitsText(const QString &AsArg) {
    QString t = AsArg;
    t.replace(QLatin1Char('.'), QLatin1Char('_'));
    if (!t.startsWith(QLatin1Char('_')))
        t.prepend(QLatin1Char('_'));
    return StopBitsByName(t) >= 0 ? t : QString();
}

struct TrSerialOptions : TrCliRunOptions {
    TrOpenCom Com;
    int iSendWaitMs = TUartTrx::DefSendWaitMs;
    int iEnterTimeoutMs = TCfgModeHandshake::DefTimeoutMs;
    int iReplyWaitMs = 1000;
    bool bVerify = false;
};

/// The serial transceiver with the program's log and queue settings, its port open.
class TCliSerial {
public:
    explicit TCliSerial(const TrSerialOptions &AOpt) : FOpt(AOpt) {
        FView = MakeCliLogView(AOpt.bVerbose);
        FTrx.SetQueueParams(quint32(AOpt.iIntervalMs), AOpt.iReSendNum);
        FTrx.SetSendWaitMs(AOpt.iSendWaitMs);
        FTrx.CreatLogCtrl(FView.get());
        FTrx.SetTrxParam(AOpt.Com);
        // The adapter or the other end vanished: the transceiver fails what is queued, and
        // the cause stands above the failures it brings.
        FLossReport = QObject::connect(FTrx.Comm(), &TCommCtrl::Closed, FTrx.Comm(), [this] {
            Failure(QStringLiteral("serial port closed: %1").arg(FOpt.Com.sComName));
        });
    }
    ~TCliSerial() {
        QObject::disconnect(FLossReport);
        if (FTrx.GetIsActive())
            FTrx.SetIsActive(false);
    }

    bool Open() {
        if (FTrx.SetIsActive(true))
            return true;
        Failure(QStringLiteral("cannot open serial port %1: %2")
                    .arg(FOpt.Com.sComName, FTrx.Comm()->Port().errorString()));
        return false;
    }

    TUartTrx &Trx() { return FTrx; }
    /// Ends ALoop when the port closes by itself: nothing can be answered any more.
    void QuitOnLoss(QEventLoop &ALoop) {
        QObject::connect(FTrx.Comm(), &TCommCtrl::Closed, &ALoop, &QEventLoop::quit);
    }

private:
    TrSerialOptions FOpt;
    QMetaObject::Connection FLossReport;
    std::unique_ptr<ILogView> FView;
    TUartTrx FTrx;
};

/// Runs the configuration-mode handshake; true when the module answered it.
bool EnterCfgMode(TCliSerial &ACli, const TrSerialOptions &AOpt) {
    TCfgModeHandshake handshake(&ACli.Trx());
    handshake.SetLogCtrl(ACli.Trx().Comm()->LogCtrl());
    handshake.SetTimeoutMs(AOpt.iEnterTimeoutMs);
    QEventLoop loop;
    bool succeeded = false;
    QObject::connect(&handshake, &TCfgModeHandshake::Finished, &loop, [&](bool AbOk) {
        succeeded = AbOk;
        loop.quit();
    });
    ACli.QuitOnLoss(loop);
    handshake.Start();
    if (handshake.IsWaiting() && ACli.Trx().GetIsActive())
        loop.exec();
    return succeeded;
}

int RunEnter(TCliSerial &ACli, const TrSerialOptions &AOpt) {
    if (!EnterCfgMode(ACli, AOpt)) {
        PrintTo(stderr, QStringLiteral("Enter config mode Failure!"));
        return cExitFailed;
    }
    PrintTo(stdout, QStringLiteral("Enter config mode Succeed"));
    return cExitOk;
}

/// Whether the module answers "AT" with "+OK" within AiWaitMs: it is in configuration mode. A
/// line end goes first: it ends whatever the failed handshake left in the module's line.
bool AnswersAt(TCliSerial &ACli, int AiWaitMs) {
    QString reply;
    QEventLoop loop;
    const auto answered = [&reply] { return reply.contains(QLatin1String("+OK")); };
    ACli.Trx().RegisterOnRcvStr([&](TDevice *, const QString &AsStr) {
        reply += AsStr;
        if (answered())
            loop.quit();
    });
    QTimer::singleShot(AiWaitMs, &loop, &QEventLoop::quit);
    ACli.Trx().SendStrToDev(ACli.Trx().GetCurrentDev(), QStringLiteral("\r\nAT\r\n"));
    if (!answered())
        loop.exec();
    ACli.Trx().RegisterOnRcvStr(TRcvStrEvent());
    return answered();
}

/// batch FILE: into configuration mode first (a module that does not take the handshake but
/// answers "AT" is there already), then the rows as on the network.
int RunBatch(TCliSerial &ACli, const TrSerialOptions &AOpt, const QString &AsDevice,
             const QList<TrCliBatchRow> &ARows) {
    if (!EnterCfgMode(ACli, AOpt) && !AnswersAt(ACli, AOpt.iReplyWaitMs)) {
        PrintTo(stderr, QStringLiteral("Enter config mode Failure!"));
        return cExitFailed;
    }
    return RunCliBatch(&ACli.Trx(), {{AsDevice, ACli.Trx().GetCurrentDev()}}, ARows,
                       AOpt.iReplyWaitMs, AOpt.bVerify);
}

/// Sends AT+ENTM once (a module already in transparent mode would pass a resend on as data)
/// and waits one send period for the answer.
int RunExit(TCliSerial &ACli, const TrSerialOptions &AOpt) {
    QString reply;
    QEventLoop loop;
    ACli.Trx().RegisterOnRcvStr([&](TDevice *, const QString &AsStr) {
        reply += AsStr;
        if (reply.contains(QLatin1String("+OK"), Qt::CaseInsensitive) ||
            reply.contains(QLatin1String("+ERR"), Qt::CaseInsensitive))
            loop.quit();
    });
    QTimer::singleShot(AOpt.iIntervalMs * (AOpt.iReSendNum + 1), &loop, &QEventLoop::quit);
    ACli.QuitOnLoss(loop);
    TCfgModeHandshake::SendExit(&ACli.Trx());
    if (!reply.contains(QLatin1String("+OK"), Qt::CaseInsensitive) &&
        !reply.contains(QLatin1String("+ERR"), Qt::CaseInsensitive) && ACli.Trx().GetIsActive())
        loop.exec();
    ACli.Trx().RegisterOnRcvStr(TRcvStrEvent());
    QString text = reply;
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    if (text.isEmpty()) {
        PrintTo(stderr, QStringLiteral("ENTM TIMEOUT"));
        return cExitFailed;
    }
    if (!reply.contains(QLatin1String("+OK"), Qt::CaseInsensitive)) {
        PrintTo(stderr, QStringLiteral("ENTM FAILED ") + text);
        return cExitFailed;
    }
    PrintTo(stdout, QStringLiteral("ENTM OK"));
    return cExitOk;
}

} // namespace

int RunSerialCli(const QStringList &AArgs) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Talks to the module on a serial port.\n\n"
        "  enter                      put the module into configuration mode (+++ / a / +ok)\n"
        "  get CMD [CMD...]           read commands: CMD=values\n"
        "  set CMD=VALUES...          write commands: CMD OK\n"
        "  dump                       read every command of the command database\n"
        "  exit                       return the module to transparent mode (AT+ENTM)\n"
        "  batch FILE                 enter configuration mode when needed, then run the\n"
        "                             chosen rows of a batch file in order\n\n"
        "The module answers get, set and dump only in configuration mode."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("command"),
                            QStringLiteral("enter, get, set, dump, exit or batch"));
    p.addOptions({
        {"serial", "Serial port: a name as the system lists it (ttyUSB0) or a device path.",
         "DEVICE"},
        {"baud", "Baud rate (default 115200).", "B", "115200"},
        {"parity", "None, Odd, Even, Mark or Space (default None).", "P", "None"},
        {"databits", "5, 6, 7 or 8 (default 8).", "D", "8"},
        {"stopbits", "1, 1.5 or 2 (default 1).", "S", "1"},
        {"flow", "NFC (none, default) or FC (RTS/CTS).", "NFC|FC", "NFC"},
        {"home", "Folder of Cfg.ini and data.db.", "DIR"},
        {"interval", "Send interval in ms (default from Cfg.ini).", "MS"},
        {"resend", "Resends of an unanswered command (default from Cfg.ini).", "N"},
        {"send-wait", "Pause after each send in ms (default 200).", "MS"},
        {"enter-timeout", "How long enter waits for the module, in ms (default 3000).", "MS"},
        {"json", "dump: print JSON."},
        {"wait", "batch: how long a row waits for its reply, in ms (default 1000).", "MS"},
        {"verify", "set and batch: read every set command back and compare."},
        {"verbose", "Print the traffic log on standard error."},
    });
    int exitStatus = cExitOk;
    if (!ParseCliArgs(p, AArgs, cSerialHelp, exitStatus))
        return exitStatus;
    ShowProgressNotes(p.isSet(QStringLiteral("verbose")));
    if (const int status = LoadCliSettings(p, true); status != cExitOk)
        return status;

    TrSerialOptions opt;
    opt.iIntervalMs = gIniOpt.ATUartSendIntervalMs;
    opt.iReSendNum = gIniOpt.ATMaxReSendNum;
    const QString device = p.value("serial");
    if (device.isEmpty())
        return UsageError(QStringLiteral("--serial needs a DEVICE"), cSerialHelp);
    int baud = 0;
    if (!ParseIntInRange(p.value("baud"), 1, 0x7FFFFFFF, baud))
        return UsageError(QStringLiteral("invalid --baud %1").arg(p.value("baud")), cSerialHelp);
    const QString parity = ParityText(p.value("parity"));
    if (parity.isEmpty())
        return UsageError(QStringLiteral("invalid --parity %1").arg(p.value("parity")),
                          cSerialHelp);
    const QString byteSize = ByteSizeText(p.value("databits"));
    if (byteSize.isEmpty())
        return UsageError(QStringLiteral("invalid --databits %1").arg(p.value("databits")),
                          cSerialHelp);
    const QString stopBits = StopBitsText(p.value("stopbits"));
    if (stopBits.isEmpty())
        return UsageError(QStringLiteral("invalid --stopbits %1").arg(p.value("stopbits")),
                          cSerialHelp);
    const QString flow = p.value("flow").toUpper();
    if (flow != QLatin1String("NFC") && flow != QLatin1String("FC"))
        return UsageError(QStringLiteral("invalid --flow %1").arg(p.value("flow")), cSerialHelp);
    opt.Com = MakeOpenCom(device, QString::number(baud), parity, byteSize, stopBits, flow);

    QString err;
    if (!ReadQueueOptions(p, opt, err) ||
        !ReadIntOption(p, "send-wait", 0, 60000, opt.iSendWaitMs, err) ||
        !ReadIntOption(p, "enter-timeout", 1, 3600000, opt.iEnterTimeoutMs, err) ||
        !ReadIntOption(p, "wait", 0, 3600000, opt.iReplyWaitMs, err))
        return UsageError(err, cSerialHelp);
    opt.bVerify = p.isSet("verify");
    opt.bJson = p.isSet("json");
    opt.bVerbose = p.isSet("verbose");

    const QStringList pos = p.positionalArguments();
    if (pos.isEmpty())
        return UsageError(QStringLiteral("missing command"), cSerialHelp);
    const QString cmd = pos.first();
    QList<TrCliRequest> reqs;
    QList<TrCliBatchRow> rows;
    if (cmd == QLatin1String("enter") || cmd == QLatin1String("exit") ||
        cmd == QLatin1String("dump")) {
        if (pos.size() > 1)
            return UsageError(QStringLiteral("%1 takes no arguments").arg(cmd), cSerialHelp);
    } else if (cmd == QLatin1String("get") || cmd == QLatin1String("set")) {
        if (pos.size() < 2)
            return UsageError(QStringLiteral("%1 needs at least one command").arg(cmd),
                              cSerialHelp);
        if (!ParseCliRequests(pos.mid(1), cmd == QLatin1String("set"), cSerialMaxChar, reqs, err))
            return UsageError(err, cSerialHelp);
    } else if (cmd == QLatin1String("batch")) {
        if (pos.size() != 2)
            return UsageError(QStringLiteral("batch needs one FILE"), cSerialHelp);
        // The file is checked before the port is touched.
        if (!LoadCliBatch(pos.at(1), rows, err))
            return UsageError(err, cSerialHelp);
    } else {
        return UsageError(QStringLiteral("unknown command %1").arg(cmd), cSerialHelp);
    }

    TCliSerial cli(opt);
    if (!cli.Open())
        return cExitFailed;
    if (cmd == QLatin1String("enter"))
        return RunEnter(cli, opt);
    if (cmd == QLatin1String("exit"))
        return RunExit(cli, opt);
    if (cmd == QLatin1String("batch"))
        return RunBatch(cli, opt, device, rows);
    TDevice *dev = cli.Trx().GetCurrentDev();
    const int status = RunCliCommand(&cli.Trx(), dev, cmd, reqs, opt);
    if (!opt.bVerify || cmd != QLatin1String("set"))
        return status;
    return qMax(status, VerifyCliSets(&cli.Trx(), dev, reqs, opt));
}
