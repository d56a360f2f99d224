#include "CliCommon.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uPublic.h"

#include <QCommandLineParser>
#include <QLoggingCategory>

void PrintTo(FILE *AStream, const QString &ALine) {
    std::fputs(ALine.toLocal8Bit().constData(), AStream);
    std::fputc('\n', AStream);
    std::fflush(AStream);
}

int UsageError(const QString &AsWhat, const char *AsHelp) {
    PrintTo(stderr, QStringLiteral("qavcfg-cli: %1 (see %2)").arg(AsWhat, QLatin1String(AsHelp)));
    return cExitUsage;
}

int Failure(const QString &AsWhat) {
    PrintTo(stderr, QStringLiteral("qavcfg-cli: %1").arg(AsWhat));
    return cExitFailed;
}

void ShowProgressNotes(bool AbVerbose) {
    if (!AbVerbose)
        QLoggingCategory::setFilterRules(QStringLiteral("qav.*.debug=false\nqav.*.info=false"));
}

bool ParseCliArgs(QCommandLineParser &AParser, const QStringList &AArgs, const char *AsHelp,
                  int &AiExit) {
    if (!AParser.parse(AArgs)) {
        AiExit = UsageError(AParser.errorText(), AsHelp);
        return false;
    }
    if (AParser.isSet(QStringLiteral("help"))) {
        PrintTo(stdout, AParser.helpText());
        AiExit = cExitOk;
        return false;
    }
    return true;
}

bool ReadQueueOptions(const QCommandLineParser &AParser, TrCliRunOptions &AOpt, QString &AsError) {
    if (!ReadIntOption(AParser, QStringLiteral("interval"), 1, 3600000, AOpt.iIntervalMs,
                       AsError) ||
        !ReadIntOption(AParser, QStringLiteral("resend"), 0, 1000, AOpt.iReSendNum, AsError))
        return false;
    if (AOpt.iIntervalMs < 1 || AOpt.iReSendNum < 0) {
        AsError = QStringLiteral("invalid send interval or resend count in Cfg.ini");
        return false;
    }
    return true;
}

bool ParseCliRequests(const QStringList &AArgs, bool AbSet, QList<TrCliRequest> &AReqs,
                      QString &AsError) {
    for (const QString &a : AArgs) {
        TrCliRequest r;
        if (!ParseCliRequest(a, AbSet, r, AsError))
            return false;
        AReqs << r;
    }
    return true;
}

int RunCliCommand(ISend *ATrx, TDevice *ADev, const QString &AsCommand, QList<TrCliRequest> AReqs,
                  const TrCliRunOptions &AOpt) {
    const bool dump = AsCommand == QLatin1String("dump");
    TDmDatabase db(GetShippedDataDbFile());
    try {
        db.DataModuleCreate();
        db.DefQueryOrders(ADev->Orders());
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
    return PrintCliResults(results, AOpt.bJson && dump);
}
