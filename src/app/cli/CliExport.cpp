/*
 * Reads every command of a module's command database and turns the answers into an AT set list.
 * ReadExportValues opens the shipped database, builds ADev's query orders from it, runs one
 * request per order through the send queue and sorts each result into a value or a failure line.
 * RunCliExport reports the failures on standard error, then writes the values one line per command
 * to standard output, or all at once to AsFile.
 */
#include "CliExport.h"

#include "CliCommon.h"
#include "uBatchFile.h"
#include "uCmdSetOrders.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uPaths.h"

bool ReadExportValues(ISend *ATrx, TDevice *ADev, const TrCliRunOptions &AOpt, TrExportRead &ARead,
                      QString &AsError) {
    TDmDatabase db(GetShippedDataDbFile());
    try {
        db.DataModuleCreate();
        DefQueryOrders(db, ADev->Orders());
    } catch (const EDatabaseError &e) {
        AsError = e.Message();
        return false;
    }
    const QList<TrCliRequest> reqs = CliRequestsForAllOrders(ADev);
    if (reqs.isEmpty()) {
        AsError = QStringLiteral("the command database holds no commands");
        return false;
    }
    for (const TrCliResult &r : RunCliOrders(ATrx, ADev, reqs, AOpt.iIntervalMs, AOpt.iReSendNum)) {
        if (r.Outcome == coOk)
            ARead.Values.append({r.Request.sCmd, r.sText});
        else
            ARead.Failures << (r.Outcome == coTimeout
                                   ? QStringLiteral("%1 TIMEOUT").arg(r.Request.sCmd)
                                   : FailedLine(r.Request.sCmd, r.sText));
    }
    return true;
}

int RunCliExport(ISend *ATrx, TDevice *ADev, const TrCliRunOptions &AOpt, const QString &AsFile) {
    TrExportRead read;
    QString err;
    if (!ReadExportValues(ATrx, ADev, AOpt, read, err))
        return Failure(err);
    for (const QString &line : std::as_const(read.Failures))
        PrintTo(stderr, line);
    // A failed or timed-out command does not stop the export: the commands that answered are still
    // written, and only the exit status becomes cExitFailed.
    const int status = read.Failures.isEmpty() ? cExitOk : cExitFailed;
    const QList<QPair<QString, QString>> &values = read.Values;
    if (AsFile.isEmpty()) {
        // On a terminal a module's value must neither add lines nor drive the terminal: one
        // line per command, its control characters escaped.
        for (const auto &cmdValue : values) {
            QString line = ExportSetText({cmdValue});
            // PrintTo adds its own line end, so any trailing CR or LF from ExportSetText is
            // dropped to keep exactly one output line per command.
            while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            PrintTo(stdout, line);
        }
        return status;
    }
    if (!WriteExportFile(AsFile, ExportSetText(values), err))
        return Failure(err);
    return status;
}
