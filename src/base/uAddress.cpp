#include "uAddress.h"

#include "uHexText.h"
#include "uTextUtil.h"

#include <QStringList>
#include <QStringView>
#include <utility>

namespace {

bool IsDecDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

/// One address part: decimal digits, or "$" and hexadecimal digits. No sign, no blanks.
bool IsOctetText(const QString &AsItem) {
    if (AsItem.isEmpty())
        return false;
    const bool bHex = AsItem.startsWith(u'$');
    const QStringView sDigits = QStringView(AsItem).mid(bHex ? 1 : 0);
    if (sDigits.isEmpty())
        return false;
    unsigned iValue = 0;
    for (QChar c : sDigits) {
        const bool bDigit = bHex ? IsHexDigit(c) : IsDecDigit(c);
        if (!bDigit)
            return false;
        iValue = iValue * (bHex ? 16 : 10) + static_cast<unsigned>(HexValue(c));
        if (iValue > 255)
            return false;
    }
    return true;
}

} // namespace

bool IsMacText(const QString &AsMac) {
    if (AsMac.size() != 12)
        return false;
    for (QChar c : AsMac) {
        if (!IsHexDigit(c))
            return false;
    }
    return true;
}

bool CanonicalMac(const QString &AsText, QString &AsMac) {
    const QString t = AsText.trimmed();
    // Six pairs joined by ':' or '-', three quads joined by '.', or the bare twelve digits;
    // one separator throughout, so that no address range passes for a MAC.
    QString mac = t;
    for (const auto &[sep, group] : {std::pair{u':', 2}, std::pair{u'-', 2}, std::pair{u'.', 4}}) {
        if (!t.contains(QChar(sep)))
            continue;
        const QStringList parts = t.split(QChar(sep));
        if (parts.size() != 12 / group)
            return false;
        for (const QString &p : parts)
            if (p.size() != group)
                return false;
        mac = parts.join(QString());
        break;
    }
    if (!IsMacText(mac))
        return false;
    AsMac = mac.toUpper();
    return true;
}

bool IsIPv4Text(const QString &AsIp) {
    const QStringList Items = SplitText(AsIp, u'.');
    if (Items.size() != 4)
        return false;
    for (const QString &sItem : Items) {
        if (!IsOctetText(sItem))
            return false;
    }
    return true;
}
