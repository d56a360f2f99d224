/*
 * Holds helpers shared by the command-line modes: printing to standard streams, usage and failure
 * exits, option parsing with --help and --version, and checking Cfg.ini values. It also parses get
 * and set requests and runs them on one device with every set audited. Audit entries are appended
 * with the database's secret commands, which are read once per process.
 */
#include "CliCommon.h"
#include "uAddress.h"
#include "uAuditLog.h"
#include "uCmdSetOrders.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uIniOpt.h"
#include "uIniSearch.h"
#include "uOptionParse.h"
#include "uPaths.h"
#include "uSearchTarget.h"
#include "uSettings.h"
#include "uTextUtil.h"
#include "uWireText.h"

#include <QCommandLineParser>
#include <QLoggingCategory>

// Writes the text as-is in the local 8-bit encoding plus a newline, and flushes so that stdout and
// stderr lines keep their order. Help text and JSON go through here so they are not altered.
void PrintRawTo(FILE *AStream, const QString &AsText) {
    std::fputs(AsText.toLocal8Bit().constData(), AStream);
    std::fputc('\n', AStream);
    std::fflush(AStream);
}

void PrintTo(FILE *AStream, const QString &ALine) {
    PrintRawTo(AStream, PrintableText(ALine));
}

// Returns cExitUsage so callers can write "return UsageError(...)".
int UsageError(const QString &AsWhat, const char *AsHelp) {
    PrintTo(stderr, QStringLiteral("qavcfg-cli: %1 (see %2)").arg(AsWhat, QLatin1String(AsHelp)));
    return cExitUsage;
}

int Failure(const QString &AsWhat) {
    PrintTo(stderr, QStringLiteral("qavcfg-cli: %1").arg(AsWhat));
    return cExitFailed;
}

// For example, ("X VERIFY", "+ERR") gives "X VERIFY FAILED +ERR"; an empty reply leaves no
// trailing space.
QString FailedLine(const QString &AsWhat, const QString &AsReply) {
    const QString line = AsWhat + QLatin1String(" FAILED");
    return AsReply.isEmpty() ? line : line + QLatin1Char(' ') + AsReply;
}

// Without verbose output, debug and info messages of every "qav." category are switched off while
// warnings still print.
void ShowProgressNotes(bool AbVerbose) {
    if (!AbVerbose)
        QLoggingCategory::setFilterRules(QStringLiteral("qav.*.debug=false\nqav.*.info=false"));
}

// Returns false both on a parse error and after printing help or the version; AiExit tells the
// caller which exit status to use. --help is answered only if the caller's parser defines it.
bool ParseCliArgs(QCommandLineParser &AParser, const QStringList &AArgs, const char *AsHelp,
                  int &AiExit) {
    // Every mode answers --version, as it answers --help.
    AParser.addOption(QCommandLineOption(QStringLiteral("version"),
                                         QStringLiteral("Print the program's version and exit.")));
    if (!AParser.parse(AArgs)) {
        AiExit = UsageError(AParser.errorText(), AsHelp);
        return false;
    }
    if (AParser.isSet(QStringLiteral("help"))) {
        PrintRawTo(stdout, AParser.helpText());
        AiExit = cExitOk;
        return false;
    }
    if (AParser.isSet(QStringLiteral("version"))) {
        PrintRawTo(stdout, QStringLiteral("qavcfg-cli " QAV_VERSION_TEXT));
        AiExit = cExitOk;
        return false;
    }
    return true;
}

namespace {

// These bounds come from TIniOpt, so values read from the file and from options are checked
// against the same range.
constexpr int cMinIntervalMs = TIniOpt::MinIntervalMs;
constexpr int cMaxIntervalMs = TIniOpt::MaxIntervalMs;
constexpr int cMaxReSendNum = TIniOpt::MaxReSendNum;

/// "qavcfg-cli: Cfg.ini "PATH": [SECTION] KEY=VALUE: WHY" on standard error.
int SettingsError(const char *AsSection, const char *AsKey, const QString &AsValue,
                  const QString &AsWhy) {
    PrintTo(stderr, QStringLiteral("qavcfg-cli: Cfg.ini \"%1\": [%2] %3=%4: %5")
                        .arg(GetCfgIniFile(), QLatin1String(AsSection), QLatin1String(AsKey),
                             AsValue, AsWhy));
    return cExitUsage;
}

QString NotInRange(int AMin, int AMax) {
    return QStringLiteral("not a whole number from %1 to %2").arg(AMin).arg(AMax);
}

} // namespace

// A problem loading the settings is only a warning. Each file value is range-checked only when its
// option is not given, and the first bad value returns cExitUsage. Serial mode stops after the
// queue checks because port, keyword and target only concern the network search.
int LoadCliSettings(const QCommandLineParser &AParser, bool AbSerial) {
    SetHomeDir(AParser.value(QStringLiteral("home")));
    const QString problem = LoadAllSettings();
    if (!problem.isEmpty())
        PrintTo(stderr, QStringLiteral("qavcfg-cli: warning: %1").arg(problem));

    // A value the file holds is checked only when no option replaces it.
    const auto fromFile = [&AParser](const char *AsOption) {
        return !AParser.isSet(QLatin1String(AsOption));
    };
    const char *intervalKey = AbSerial ? "ATUartSendIntervalMs" : "ATUdpSendIntervalMs";
    const int interval = AbSerial ? gIniOpt.ATUartSendIntervalMs : gIniOpt.ATUdpSendIntervalMs;
    if (fromFile("interval") && (interval < cMinIntervalMs || interval > cMaxIntervalMs))
        return SettingsError(TIniOpt::Section, intervalKey, QString::number(interval),
                             NotInRange(cMinIntervalMs, cMaxIntervalMs));
    if (fromFile("resend") &&
        (gIniOpt.ATMaxReSendNum < 0 || gIniOpt.ATMaxReSendNum > cMaxReSendNum))
        return SettingsError(TIniOpt::Section, "ATMaxReSendNum",
                             QString::number(gIniOpt.ATMaxReSendNum), NotInRange(0, cMaxReSendNum));
    if (AbSerial)
        return cExitOk;
    if (fromFile("port") && (gIniSearch.SearchPort < 1 || gIniSearch.SearchPort > 65535))
        return SettingsError(TIniSearch::Section, "Port", QString::number(gIniSearch.SearchPort),
                             NotInRange(1, 65535));
    if (fromFile("word") && gIniSearch.SearchWord.isEmpty())
        return SettingsError(TIniSearch::Section, "Word", QString(),
                             QStringLiteral("the search keyword is empty"));
    // addrs and why are only needed for the call; the parsed target is not kept here.
    QStringList addrs;
    QString why;
    if (fromFile("target") && !ParseSearchTarget(gIniSearch.SearchTarget, addrs, why))
        return SettingsError(TIniSearch::Section, "Target", gIniSearch.SearchTarget, why);
    return cExitOk;
}

// The && short-circuits, so resend is not read once interval fails, and AsError holds that first
// reason.
bool ReadQueueOptions(const QCommandLineParser &AParser, TrCliRunOptions &AOpt, QString &AsError) {
    return ReadIntOption(AParser, QStringLiteral("interval"), cMinIntervalMs, cMaxIntervalMs,
                         AOpt.iIntervalMs, AsError) &&
           ReadIntOption(AParser, QStringLiteral("resend"), 0, cMaxReSendNum, AOpt.iReSendNum,
                         AsError);
}

// Each argument is parsed and then refused if it holds characters above AMaxCode. The first error
// stops the loop, with the requests already parsed left in AReqs.
bool ParseCliRequests(const QStringList &AArgs, bool AbSet, char32_t AMaxCode,
                      QList<TrCliRequest> &AReqs, QString &AsError) {
    for (const QString &a : AArgs) {
        TrCliRequest r;
        if (!ParseCliRequest(a, AbSet, r, AsError))
            return false;
        AsError = UnsendableRefusal(a, AMaxCode);
        if (!AsError.isEmpty())
            return false;
        AReqs << r;
    }
    return true;
}

// A database error is fatal only for dump, which needs the database to list its requests; get and
// set go on without it. Every set result is audited with an empty old value, and JSON output is
// used only for dump.
int RunCliCommand(ISend *ATrx, TDevice *ADev, const QString &AsCommand, QList<TrCliRequest> AReqs,
                  const TrCliRunOptions &AOpt) {
    const bool dump = AsCommand == QLatin1String("dump");
    TDmDatabase db(GetShippedDataDbFile());
    try {
        db.DataModuleCreate();
        DefQueryOrders(db, ADev->Orders());
    } catch (const EDatabaseError &e) {
        // get and set also work for commands the database does not describe.
        if (dump)
            return Failure(e.Message());
        if (AOpt.bVerbose)
            PrintTo(stderr, QStringLiteral("qavcfg-cli: %1").arg(e.Message()));
    }
    if (dump) {
        AReqs = CliRequestsForAllOrders(ADev);
        if (AReqs.isEmpty())
            return Failure(QStringLiteral("the command database holds no commands"));
    }
    const QList<TrCliResult> results =
        RunCliOrders(ATrx, ADev, AReqs, AOpt.iIntervalMs, AOpt.iReSendNum);
    for (const TrCliResult &r : results)
        if (r.Request.Kind == crSet)
            AuditCliWrite(QStringLiteral("set"), ADev, AOpt, r.Request.sCmd, QString(),
                          r.Request.sValues, r.Outcome == coOk, CliOutcomeText(r));
    return PrintCliResults(results, AOpt.bJson && dump);
}

// The value is split on commas with empty pieces dropped, and each piece is trimmed. An unset
// --bind yields an empty list, and after an error AAddrs keeps the addresses accepted before the
// bad one.
bool ReadBindOption(const QCommandLineParser &AParser, QStringList &AAddrs, QString &AsError) {
    AAddrs.clear();
    for (const QString &a :
         AParser.value(QStringLiteral("bind")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!IsIPv4Text(a.trimmed())) {
            AsError = QStringLiteral("invalid --bind address %1").arg(a);
            return false;
        }
        AAddrs << a.trimmed();
    }
    return true;
}

// The peer IP identifies a network module; without one, the serial device name stands in as the
// address.
QString CliModuleAddress(const TDevice *ADev, const TrCliRunOptions &AOpt) {
    return ADev && !ADev->BindPeerIP().isEmpty() ? ADev->BindPeerIP() : AOpt.sSerialDevice;
}

// The static initializer reads the database only on the first call, and every later caller gets
// the same set. A database error is ignored here.
const QSet<QString> &CliSecretCommands() {
    static const QSet<QString> secrets = [] {
        TDmDatabase db(GetShippedDataDbFile());
        try {
            db.DataModuleCreate(false);
        } catch (const EDatabaseError &) {
            // apply and dump report the database themselves.
        }
        return SecretCommands(db);
    }();
    return secrets;
}

void AuditCliWrite(const QString &AsSource, const TDevice *ADev, const TrCliRunOptions &AOpt,
                   const QString &AsCmd, const QString &AsOld, const QString &AsNew, bool AbOk,
                   const QString &AsWhy) {
    TrAuditEntry e;
    e.sSource = AsSource;
    e.sMac = ADev ? ADev->DsMac : QString();
    e.sAddress = CliModuleAddress(ADev, AOpt);
    e.sCmd = AsCmd;
    e.sOld = AsOld;
    e.sNew = AsNew;
    e.bOk = AbOk;
    e.sWhy = AsWhy;
    AppendCliAudit(e);
}

// A failed append prints a warning but does not change the exit status, so a write that reached
// the module is not reported as failed.
void AppendCliAudit(const TrAuditEntry &AEntry) {
    TAuditLog log;
    log.SetSecretCommands(CliSecretCommands());
    QString err;
    if (!log.Append(AEntry, &err))
        PrintTo(stderr, QStringLiteral("qavcfg-cli: warning: %1").arg(err));
}
