#include "CliExport.h"

#include "CliCommon.h"
#include "uBatchFile.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uPublic.h"

int RunCliExport(ISend *ATrx, TDevice *ADev, const TrCliRunOptions &AOpt, const QString &AsFile) {
    TDmDatabase db(GetShippedDataDbFile());
    try {
        db.DataModuleCreate();
        db.DefQueryOrders(ADev->Orders());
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
        PrintTo(stderr, r.Outcome == coTimeout
                            ? QStringLiteral("%1 TIMEOUT").arg(r.Request.sCmd)
                            : QStringLiteral("%1 FAILED %2").arg(r.Request.sCmd, r.sText));
    }
    const QString text = ExportSetText(values);
    if (AsFile.isEmpty()) {
        QString lines = text;
        lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        const QByteArray bytes = lines.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
        return status;
    }
    QString err;
    if (!WriteExportFile(AsFile, text, err))
        return Failure(err);
    return status;
}
