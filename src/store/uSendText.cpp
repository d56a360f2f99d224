/*
 * Builds the exact text sent to a module. PerformSendText expands the stored tags, and
 * ConsoleSendText normalises line ends before adding the closing "\r\n" an AT command needs.
 */
#include "uSendText.h"
#include "uTextUtil.h"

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
    // Collapsing "\r\n" first keeps the next step from turning it into "\r\r\n". Example: "at+x"
    // becomes "at+x\r\n".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    if (CutPrefix(text, QStringLiteral("AT"), false, true) &&
        !CutSuffix(text, QStringLiteral("\r"), false, false) &&
        !CutSuffix(text, QStringLiteral("\r\n"), false, false))
        text += QLatin1String("\r\n");
    return text;
}
