/*
 * Reads back each set request as a get and compares the reply with the value sent, exactly.
 * VerifyCliSets builds the gets and the sent values in step, runs them through RunCliOrders with
 * the run's interval and resend count, and pairs result i with sent value i.
 */
#include "CliVerify.h"

#include "CliCommon.h"

QString CliMismatch(const QString &AsCmd, const QString &AsSent, const QString &AsRead) {
    // Compared exactly: a module that changes the case of a value did not keep what was sent.
    if (AsSent == AsRead)
        return QString();
    return QStringLiteral("%1 MISMATCH sent=%2 read=%3").arg(AsCmd, AsSent, AsRead);
}

int VerifyCliSets(ISend *ATrx, TDevice *ADev, const QList<TrCliRequest> &AReqs,
                  const TrCliRunOptions &AOpt) {
    QList<TrCliRequest> reads;
    QList<QString> sent;
    for (const TrCliRequest &r : AReqs)
        if (r.Kind == crSet) {
            reads.append({crGet, r.sCmd, QString()});
            sent.append(r.sValues);
        }
    int status = cExitOk;
    const QList<TrCliResult> results =
        RunCliOrders(ATrx, ADev, reads, AOpt.iIntervalMs, AOpt.iReSendNum);
    // Each result is matched to sent.at(i) by position, so results must come back in the order of
    // reads.
    for (int i = 0; i < results.size(); ++i) {
        const TrCliResult &r = results.at(i);
        QString line;
        if (r.Outcome == coTimeout)
            line = QStringLiteral("%1 VERIFY TIMEOUT").arg(r.Request.sCmd);
        else if (r.Outcome == coFailed)
            line = FailedLine(r.Request.sCmd + QLatin1String(" VERIFY"), r.sText);
        else
            line = CliMismatch(r.Request.sCmd, sent.at(i), r.sText);
        if (!line.isEmpty()) {
            PrintTo(stderr, line);
            // One bad command fails the run, but the loop goes on so that every command is checked
            // and reported.
            status = cExitFailed;
        }
    }
    return status;
}
