#include "uSendText.h"
#include "uDmDatabase.h"
#include "uTextUtil.h"
#include <QSqlQuery>
#include <QVariant>

QList<TrPerformRow> LoadPerformRows(TDmDatabase &ADb) {
    QList<TrPerformRow> rows;
    QSqlQuery &q = ADb.QueryPfm();
    while (q.next()) {
        TrPerformRow r;
        r.sName = q.value(QStringLiteral("pfm_name")).toString();
        r.sContent = q.value(QStringLiteral("pfm_content")).toString();
        r.bBold = q.value(QStringLiteral("pfm_bolda")).toInt() == 1;
        r.sCaption = q.value(QStringLiteral("pfm_caption")).toString();
        r.sCaptionEn = q.value(QStringLiteral("pfm_caption_en")).toString();
        rows << r;
    }
    // A half-read statement keeps a read lock on the file.
    q.finish();
    return rows;
}

QString PerformSendText(const QString &AsName, const QString &AsContent) {
    if (AsContent.isEmpty())
        return QStringLiteral("AT+%1\r").arg(AsName);
    QString text = AsContent;
    text.replace(QLatin1String("[0d]"), QLatin1String("\r"), Qt::CaseInsensitive);
    text.replace(QLatin1String("[0a]"), QLatin1String("\n"), Qt::CaseInsensitive);
    return text;
}

QString ConsoleSendText(const QString &AsText) {
    // The box separates its lines with a bare line feed; modules end a command at "\r\n".
    QString text = AsText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    if (CutPrefix(text, QStringLiteral("AT"), false, true) &&
        !CutSuffix(text, QStringLiteral("\r"), false, false) &&
        !CutSuffix(text, QStringLiteral("\r\n"), false, false))
        text += QLatin1String("\r\n");
    return text;
}
