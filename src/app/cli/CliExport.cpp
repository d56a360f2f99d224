#include "CliExport.h"

#include "CliCommon.h"
#include "uBatchFile.h"
#include "uCmdSetOrders.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uPaths.h"

int RunCliExport(ISend *ATrx, TDevice *ADev, const TrCliRunOptions &AOpt, const QString &AsFile) {
    TDmDatabase db(GetShippedDataDbFile());
    try {
        db.DataModuleCreate();
        DefQueryOrders(db, ADev->Orders());
    } catch (const EDatabaseError &e) {
        return Failure(e.Message());
    }
    const QList<TrCliRequest> reqs = CliRequestsForAllOrders(ADev);
    if (reqs.isEmpty())
        return Failure(QStringLiteral("the command database holds no commands"));
    int status = cExitOk;
    QList<QPair<QString, QString>> values;
    for (const TrCliResult &r : RunCliOrders(ATrx, ADev, reqs, AOpt.iIntervalMs, AOpt.iReSendNum)) {
        if (r.Outcome == coOk) {
            values.append({r.Request.sCmd, r.sText});
            continue;
        }
        status = cExitFailed;
        PrintTo(stderr, r.Outcome == coTimeout ? QStringLiteral("%1 TIMEOUT").arg(r.Request.sCmd)
                                               : FailedLine(r.Request.sCmd, r.sText));
    }
    if (AsFile.isEmpty()) {
        // On a terminal a module's value must neither add lines nor drive the terminal: one
        // line per command, its control characters escaped.
        for (const auto &cmdValue : values) {
            QString line = ExportSetText({cmdValue});
            while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            PrintTo(stdout, line);
        }
        return status;
    }
    QString err;
    if (!WriteExportFile(AsFile, ExportSetText(values), err))
        return Failure(err);
    return status;
}
