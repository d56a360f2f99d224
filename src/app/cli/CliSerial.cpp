/*
 * Serves the serial-port command line. RunSerialCli checks every option and the command's
 * arguments, including loading a batch or apply file, before TCliSerial opens the port, so a usage
 * error never touches the device. enter and exit run only the handshake or AT+ENTM. The other
 * commands run inside InCfgMode: it enters configuration mode through a TCfgModeKeeper, runs the
 * work, and sends AT+ENTM afterwards only when this run did the entering. When the work and the
 * leave both yield statuses, the higher of the two is returned, so a failure in either is not
 * lost.
 */
#include "CliSerial.h"
#include "CliApply.h"
#include "CliBatch.h"
#include "CliCommon.h"
#include "CliLogView.h"
#include "CliOrders.h"
#include "CliVerify.h"
#include "uAddress.h"
#include "uCfgMode.h"
#include "uIniOpt.h"
#include "uOptionParse.h"
#include "uUartTrx.h"

#include <QCommandLineParser>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

// The command line takes the names the window shows ("Even", "_7", "_1_5") and the usual
// short forms ("e", "7", "1.5"); the result is the window's name, or empty when unknown.
QString ParityText(const QString &AsArg) {
    // Accepts a full name or its first letter, in any case, so "e" and "EVEN" both give "Even".
    // The five first letters differ, so no short form is ambiguous.
    for (const QString name : {"None", "Odd", "Even", "Mark", "Space"})
        if (AsArg.compare(name, Qt::CaseInsensitive) == 0 ||
            AsArg.compare(name.left(1), Qt::CaseInsensitive) == 0)
            return name;
    return QString();
}

QString ByteSizeText(const QString &AsArg) {
    // "7" becomes "_7", and "_7" stays as it is. ByteSizeByName alone decides validity.
    const QString t = AsArg.startsWith(QLatin1Char('_')) ? AsArg : QLatin1Char('_') + AsArg;
    return ByteSizeByName(t) >= 0 ? t : QString();
}

QString StopBitsText(const QString &AsArg) {
    QString t = AsArg;
    // "1.5" becomes "1_5", then "_1_5"; "2" becomes "_2".
    t.replace(QLatin1Char('.'), QLatin1Char('_'));
    if (!t.startsWith(QLatin1Char('_')))
        t.prepend(QLatin1Char('_'));
    return StopBitsByName(t) >= 0 ? t : QString();
}

// Values used when no option overrides them. iReplyWaitMs is both a batch row's reply wait and the
// batch's probe wait when entering configuration mode.
struct TrSerialOptions : TrCliRunOptions {
    TrOpenCom Com;
    int iSendWaitMs = TUartTrx::DefSendWaitMs;
    int iEnterTimeoutMs = TCfgModeHandshake::DefTimeoutMs;
    int iReplyWaitMs = 1000;
    bool bVerify = false;
    bool bStay = false;
};

/// The serial transceiver with the program's log and queue settings, its port open.
class TCliSerial {
public:
    // The log view is made before CreatLogCtrl receives its pointer.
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
        // Disconnecting before deactivating keeps the intended close from being reported as a lost
        // port.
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

private:
    TrSerialOptions FOpt;
    QMetaObject::Connection FLossReport;
    // Declared before FTrx, so it is destroyed after FTrx, and the transceiver never outlives the
    // log view it was given.
    std::unique_ptr<ILogView> FView;
    TUartTrx FTrx;
};

TCfgModeKeeper MakeKeeper(TCliSerial &ACli, const TrSerialOptions &AOpt, int AiReplyWaitMs) {
    // The keeper points at ACli's transceiver, so it must not outlive ACli.
    TCfgModeKeeper keeper(&ACli.Trx());
    keeper.SetEnterTimeoutMs(AOpt.iEnterTimeoutMs);
    keeper.SetReplyWaitMs(AiReplyWaitMs);
    return keeper;
}

/// How long AT+ENTM waits for its answer: one send period per send the queue would make.
int LeaveWaitMs(const TrSerialOptions &AOpt) {
    // Example: an interval of 300 ms with 2 resends gives 300 × 3 = 900 ms.
    return AOpt.iIntervalMs * (AOpt.iReSendNum + 1);
}

/// A module that is in configuration mode already does not take the handshake but answers "AT":
/// that is no failure.
int RunEnter(TCliSerial &ACli, const TrSerialOptions &AOpt) {
    // The probe waits one send interval for its reply.
    switch (MakeKeeper(ACli, AOpt, AOpt.iIntervalMs).Enter()) {
    case TCfgModeKeeper::cfTransparent:
        PrintTo(stdout, QStringLiteral("Enter config mode Succeed"));
        return cExitOk;
    case TCfgModeKeeper::cfConfig:
        PrintTo(stdout, QStringLiteral("Already in config mode"));
        return cExitOk;
    case TCfgModeKeeper::cfNoAnswer:
        break;
    }
    // Reached only through cfNoAnswer.
    PrintTo(stderr, QStringLiteral("Enter config mode Failure!"));
    return cExitFailed;
}

/// The outcome of AT+ENTM from its reply: "ENTM OK" on standard output when AbSayOk, else
/// "ENTM TIMEOUT" or "ENTM FAILED reply" on standard error.
int ReportEntm(const QString &AsReply, bool AbSayOk) {
    // A reply that is empty after CR and LF are removed counts as no reply. The +OK test looks at
    // the raw reply, while messages print the flattened text.
    QString text = AsReply;
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    if (text.isEmpty()) {
        PrintTo(stderr, QStringLiteral("ENTM TIMEOUT"));
        return cExitFailed;
    }
    if (!AsReply.contains(QLatin1String("+OK"), Qt::CaseInsensitive)) {
        PrintTo(stderr, FailedLine(QStringLiteral("ENTM"), text));
        return cExitFailed;
    }
    if (AbSayOk)
        PrintTo(stdout, QStringLiteral("ENTM OK"));
    return cExitOk;
}

int RunExit(TCliSerial &ACli, const TrSerialOptions &AOpt) {
    return ReportEntm(MakeKeeper(ACli, AOpt, LeaveWaitMs(AOpt)).Leave(), true);
}

/// Runs AWork with the module in configuration mode and leaves the module in the mode it was
/// found in: a module this run brought into configuration mode is returned to transparent mode
/// (unless --stay, or AbWorkLeaves: the work takes the module out itself).
int InCfgMode(TCliSerial &ACli, const TrSerialOptions &AOpt, int AiProbeWaitMs,
              const std::function<int()> &AWork, bool AbWorkLeaves = false) {
    TCfgModeKeeper keeper = MakeKeeper(ACli, AOpt, AiProbeWaitMs);
    const TCfgModeKeeper::TFound found = keeper.Enter();
    // Checked before the outcome, because a port lost during the handshake has already been
    // reported by the Closed handler.
    if (!ACli.Trx().GetIsActive())
        return cExitFailed; // the lost port is reported already
    if (found == TCfgModeKeeper::cfNoAnswer) {
        PrintTo(stderr, QStringLiteral("Enter config mode Failure!"));
        return cExitFailed;
    }
    const int status = AWork();
    // The leave is skipped when the module was found in configuration mode, under --stay, when the
    // work leaves by itself, or when the port was lost during the work.
    if (found != TCfgModeKeeper::cfTransparent || AOpt.bStay || AbWorkLeaves ||
        !ACli.Trx().GetIsActive())
        return status;
    // The keeper's wait changes from the probe wait to the longer leave wait before AT+ENTM is
    // sent.
    keeper.SetReplyWaitMs(LeaveWaitMs(AOpt));
    return qMax(status, ReportEntm(keeper.Leave(), false));
}

/// Whether a chosen row of the batch sends AT+ENTM: the batch then leaves configuration mode
/// itself, and a second AT+ENTM would reach a module in transparent mode as data.
bool BatchLeavesCfgMode(const QList<TrBatchStep> &ARows) {
    return std::any_of(ARows.begin(), ARows.end(), [](const TrBatchStep &ARow) {
        // Hex rows are never matched. A command row matches only when its trimmed text equals
        // AT+ENTM, ignoring case, so " at+entm " counts.
        return !ARow.Job.Hex && ARow.Job.Command.trimmed().compare(QLatin1String("AT+ENTM"),
                                                                   Qt::CaseInsensitive) == 0;
    });
}

/// apply and diff on the module on the line: it is named by its MAC, read first (sections for
/// addresses do not match it).
int RunSerialApply(TCliSerial &ACli, const TrSerialOptions &AOpt, const TrApplyPlan &APlan,
                   const TrApplyOptions &AApply) {
    TDevice *dev = ACli.Trx().GetCurrentDev();
    const QList<TrCliResult> mac = RunCliOrders(&ACli.Trx(), dev, {{crGet, "MAC", QString()}},
                                                AOpt.iIntervalMs, AOpt.iReSendNum);
    TrApplyModule module{dev, QString(), AOpt.Com.sComName};
    // The MAC is written into the device only when the read succeeded and is a valid MAC;
    // otherwise module.sMac stays empty and no section is matched by MAC.
    if (mac.first().Outcome == coOk && CanonicalMac(mac.first().sText, module.sMac))
        dev->DsMac = module.sMac;
    QStringList missing = APlan.State.NamedMacs();
    // Every other MAC the plan names is passed on as a module that is not on this line.
    missing.removeAll(module.sMac);
    return RunCliApply(&ACli.Trx(), {module}, missing, APlan, AApply, AOpt);
}

} // namespace

int RunSerialCli(const QStringList &AArgs) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Talks to the module on a serial port.\n\n"
        "  enter                      put the module into configuration mode (+++ / a / +ok);\n"
        "                             one that is there already says so\n"
        "  get CMD [CMD...]           read commands: CMD=values\n"
        "  set CMD=VALUES...          write commands: CMD OK\n"
        "  dump                       read every command of the command database\n"
        "  exit                       return the module to transparent mode (AT+ENTM)\n"
        "  batch FILE                 run the chosen rows of a batch file in order\n"
        "  apply FILE                 bring the module to the desired-state FILE (sections\n"
        "                             * and its MAC); --check, --diff, --json\n"
        "  diff FILE                  the drift from FILE (apply --check --diff)\n\n"
        "The module answers AT commands only in configuration mode. get, set, dump and batch "
        "bring a module that is in transparent mode into configuration mode first and return "
        "it to transparent mode (AT+ENTM) when they are done, unless --stay is given; a module "
        "found in configuration mode stays in it."));
    p.addHelpOption();
    p.addPositionalArgument(QStringLiteral("command"),
                            QStringLiteral("enter, get, set, dump, exit, batch, apply or diff"));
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
        {"json", "dump and apply: print JSON."},
        {"wait", "batch: how long a row waits for its reply, in ms (default 1000).", "MS"},
        {"verify", "set and batch: read every set command back and compare."},
        {"check", "apply: read and compare only, write nothing."},
        {"diff", "apply: print the drift before the module line."},
        {"stay",
         "get, set, dump and batch: leave the module in configuration mode even when it was "
         "in transparent mode before."},
        {"verbose", "Print the traffic log on standard error."},
    });
    int exitStatus = cExitOk;
    // Help and parse errors end here with the status ParseCliArgs set.
    if (!ParseCliArgs(p, AArgs, cSerialHelp, exitStatus))
        return exitStatus;
    ShowProgressNotes(p.isSet(QStringLiteral("verbose")));
    // Must come before the defaults below are read from gIniOpt.
    if (const int status = LoadCliSettings(p, true); status != cExitOk)
        return status;

    TrSerialOptions opt;
    opt.iIntervalMs = gIniOpt.ATUartSendIntervalMs;
    opt.iReSendNum = gIniOpt.ATMaxReSendNum;
    const QString device = p.value("serial");
    if (device.isEmpty())
        return UsageError(QStringLiteral("--serial needs a DEVICE"), cSerialHelp);
    int baud = 0;
    // The upper bound is INT_MAX, so this rejects only zero, negatives and text that is not a
    // number.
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
    // Uppercased first, so "fc" and "nfc" are accepted.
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
    opt.bStay = p.isSet("stay");
    opt.bJson = p.isSet("json");
    opt.bVerbose = p.isSet("verbose");
    opt.sSerialDevice = device;

    const QStringList pos = p.positionalArguments();
    if (pos.isEmpty())
        return UsageError(QStringLiteral("missing command"), cSerialHelp);
    const QString cmd = pos.first();
    QList<TrCliRequest> reqs;
    QList<TrBatchStep> rows;
    TrApplyPlan plan;
    if (cmd == QLatin1String("enter") || cmd == QLatin1String("exit") ||
        cmd == QLatin1String("dump")) {
        // dump is the one command of these three that accepts --stay, since it also runs through
        // InCfgMode.
        if (pos.size() > 1)
            return UsageError(QStringLiteral("%1 takes no arguments").arg(cmd), cSerialHelp);
        if (opt.bStay && cmd != QLatin1String("dump"))
            return UsageError(QStringLiteral("--stay is for get, set, dump and batch"),
                              cSerialHelp);
    } else if (cmd == QLatin1String("get") || cmd == QLatin1String("set")) {
        if (pos.size() < 2)
            return UsageError(QStringLiteral("%1 needs at least one command").arg(cmd),
                              cSerialHelp);
        // The set flag makes each argument parse as CMD=VALUES instead of a bare CMD.
        if (!ParseCliRequests(pos.mid(1), cmd == QLatin1String("set"), cSerialMaxChar, reqs, err))
            return UsageError(err, cSerialHelp);
    } else if (cmd == QLatin1String("batch")) {
        if (pos.size() != 2)
            return UsageError(QStringLiteral("batch needs one FILE"), cSerialHelp);
        // The file is checked before the port is touched.
        if (!LoadCliBatch(pos.at(1), cSerialMaxChar, rows, err))
            return UsageError(err, cSerialHelp);
    } else if (cmd == QLatin1String("apply") || cmd == QLatin1String("diff")) {
        if (pos.size() != 2)
            return UsageError(QStringLiteral("%1 needs one FILE").arg(cmd), cSerialHelp);
        if (!LoadApplyPlan(pos.at(1), cSerialMaxChar, plan))
            return cExitUsage;
    } else {
        return UsageError(QStringLiteral("unknown command %1").arg(cmd), cSerialHelp);
    }
    const bool diff = cmd == QLatin1String("diff");
    // diff is apply with both check and diff forced on. The value is built before the check below
    // but is used only when that check passes.
    const TrApplyOptions apply{diff || p.isSet("check"), diff || p.isSet("diff"), opt.bJson};
    if ((p.isSet("check") || p.isSet("diff")) && cmd != QLatin1String("apply") && !diff)
        return UsageError(QStringLiteral("--check and --diff are for apply"), cSerialHelp);

    // First point where the port is touched; every usage error has already returned.
    TCliSerial cli(opt);
    if (!cli.Open())
        return cExitFailed;
    if (cmd == QLatin1String("enter"))
        return RunEnter(cli, opt);
    if (cmd == QLatin1String("exit"))
        return RunExit(cli, opt);
    if (cmd == QLatin1String("apply") || diff)
        return InCfgMode(cli, opt, opt.iIntervalMs,
                         [&] { return RunSerialApply(cli, opt, plan, apply); });
    if (cmd == QLatin1String("batch"))
        return InCfgMode(
            cli, opt, opt.iReplyWaitMs,
            [&] {
                return RunCliBatch(&cli.Trx(), {{device, cli.Trx().GetCurrentDev()}}, rows,
                                   opt.iReplyWaitMs, opt.bVerify);
            },
            BatchLeavesCfgMode(rows));
    return InCfgMode(cli, opt, opt.iIntervalMs, [&] {
        TDevice *dev = cli.Trx().GetCurrentDev();
        const int status = RunCliCommand(&cli.Trx(), dev, cmd, reqs, opt);
        // Read-back verification here applies to set only; batch does its own through RunCliBatch.
        if (!opt.bVerify || cmd != QLatin1String("set"))
            return status;
        return qMax(status, VerifyCliSets(&cli.Trx(), dev, reqs, opt));
    });
}
