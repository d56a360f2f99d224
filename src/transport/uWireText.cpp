/*
 * Finds which characters of a text lie above a line's highest code, and words the refusal or size
 * message shown to the operator. UnsendableChars walks the text once and collects the distinct
 * characters that are too high. UnsendableRefusal builds its sentence on that list and on
 * WireName, and returns empty when nothing is refused.
 */
#include "uWireText.h"

#include <QStringList>
#include <QStringView>

QString UnsendableChars(const QString &AsText, char32_t AMaxCode) {
    QStringList named;
    const QStringView text(AsText);
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is one character; a lone surrogate is named as it stands.
        const qsizetype len =
            text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
                ? 2
                : 1;
        // A valid pair becomes one code point above 0xFFFF, which is over either limit. A lone
        // surrogate keeps its 16-bit value, which is above 0xFF as well.
        const char32_t code = len == 2 ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                                       : char32_t(text.at(i).unicode());
        // Checked on every text sent: a character is made a string only when it is named.
        if (code > AMaxCode) {
            const QString ch = text.mid(i, len).toString();
            // The linear search keeps the order of first appearance, and a character that repeats
            // is named only once.
            if (!named.contains(ch))
                named << ch;
        }
        i += len;
    }
    return named.join(QStringLiteral(", "));
}

QString TooLargeToSendText(qsizetype AiChars) {
    return QStringLiteral("too large to send (%1 characters; a datagram carries at most %2)")
        .arg(AiChars)
        .arg(cMaxDatagramChars);
}

QString WireName(char32_t AMaxCode) {
    // Any limit of 0xFF or more counts as the serial line; cUdpMaxChar and anything lower names
    // the network.
    return AMaxCode >= cSerialMaxChar ? QStringLiteral("the serial line (one byte per character)")
                                      : QStringLiteral("the network (7-bit ASCII)");
}

QString UnsendableRefusal(const QString &AsText, char32_t AMaxCode, const QString &AsShown) {
    const QString unsendable = UnsendableChars(AsText, AMaxCode);
    if (unsendable.isEmpty())
        return QString();
    return QStringLiteral("\"%1\" holds characters %2 cannot carry: %3")
        .arg(AsShown.isEmpty() ? AsText : AsShown, WireName(AMaxCode), unsendable);
}
