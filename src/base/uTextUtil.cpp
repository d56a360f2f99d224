/*
 * Small text helpers: substring tests and removal, prefix and suffix cutting with optional case
 * folding, splitting with blanks trimmed, and shortening or escaping text for display.
 * CurrentExceptionText shortens an exception's message through BoundedText.
 */
#include "uTextUtil.h"

#include <QStringView>
#include <exception>

bool TextContains(const QString &AsText, const QString &AsSub) {
    // An empty AsSub never counts as contained.
    if (AsText.isEmpty() || AsSub.isEmpty())
        return false;
    return AsText.contains(AsSub);
}

QString RemoveText(const QString &AsText, const QString &AsSub) {
    // An empty pattern would be found again at iFrom without advancing, so the text is returned as
    // is.
    if (AsSub.isEmpty())
        return AsText;
    // Matches are found in the original text only: what a removal joins together is not
    // searched again ("aabb" less "ab" is "ab").
    QString sResult;
    sResult.reserve(AsText.size());
    qsizetype iFrom = 0;
    for (qsizetype iAt = AsText.indexOf(AsSub); iAt >= 0; iAt = AsText.indexOf(AsSub, iFrom)) {
        sResult += QStringView(AsText).mid(iFrom, iAt - iFrom);
        iFrom = iAt + AsSub.size();
    }
    sResult += QStringView(AsText).mid(iFrom);
    return sResult;
}

QString RemoveTexts(const QString &AsText, const QStringList &ASubs) {
    QString sResult = AsText;
    // Each pattern works on the previous result, so it can match what an earlier removal joined:
    // "aXbb" less ["X","ab"] is "b".
    for (const QString &sSub : ASubs)
        sResult = RemoveText(sResult, sSub);
    return sResult;
}

namespace {

bool SameAffix(const QString &AsPart, const QString &AsAffix, bool AbIgnoreCase) {
    if (AbIgnoreCase)
        return AsPart.toUpper() == AsAffix.toUpper();
    return AsPart == AsAffix;
}

} // namespace

// An empty prefix always matches and cuts nothing.
bool CutPrefix(QString &AsText, const QString &AsPrefix, bool AbCut, bool AbIgnoreCase) {
    const qsizetype n = AsPrefix.size();
    if (!SameAffix(AsText.left(n), AsPrefix, AbIgnoreCase))
        return false;
    // Exactly n characters go, also when case folding changed the compared lengths.
    if (AbCut)
        AsText.remove(0, n);
    return true;
}

bool CutSuffix(QString &AsText, const QString &AsSuffix, bool AbCut, bool AbIgnoreCase) {
    const qsizetype n = AsSuffix.size();
    if (!SameAffix(AsText.right(n), AsSuffix, AbIgnoreCase))
        return false;
    if (AbCut)
        AsText.chop(n);
    return true;
}

namespace {

bool IsBlank(QChar c) {
    // Code units 1 to 32, which include space, tab and line ends; NUL is not a blank.
    return c.unicode() >= 1 && c.unicode() <= 32;
}

} // namespace

// Blanks at the ends and around delimiters are skipped, and empty or all-blank text gives an empty
// list. For example, " a , b ," gives ["a","b",""].
QStringList SplitText(const QString &AsText, QChar ADelim) {
    QStringList Items;
    const qsizetype iLen = AsText.size();
    qsizetype i = 0;
    while (i < iLen && IsBlank(AsText.at(i)))
        ++i;
    while (i < iLen) {
        const qsizetype iStart = i;
        // A blank also ends an item, so "a b" gives ["a","b"], and "a,,b" gives an empty middle
        // item.
        while (i < iLen && !IsBlank(AsText.at(i)) && AsText.at(i) != ADelim)
            ++i;
        Items.append(AsText.mid(iStart, i - iStart));
        while (i < iLen && IsBlank(AsText.at(i)))
            ++i;
        if (i < iLen && AsText.at(i) == ADelim) {
            // Only a delimiter that is the very last character adds the empty last item.
            if (i + 1 == iLen)
                Items.append(QString());
            ++i;
            while (i < iLen && IsBlank(AsText.at(i)))
                ++i;
        }
    }
    return Items;
}

QString PrintableText(const QString &AsText) {
    QString out;
    out.reserve(AsText.size());
    for (const QChar c : AsText) {
        const char16_t u = c.unicode();
        // Control characters are below 0x20, plus DEL (0x7F) and the C1 range 0x80-0x9F.
        if (u >= 0x20 && u != 0x7F && (u < 0x80 || u > 0x9F)) {
            out += c;
            continue;
        }
        switch (u) {
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            // Two lower-case hex digits: 0x1B gives \x1b.
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
            break;
        }
    }
    return out;
}

QString ElidedText(const QString &AsText, qsizetype AiMax) {
    if (AsText.size() <= AiMax)
        return AsText;
    // The ellipsis takes one place, so "abcdef" with 4 gives "abc…". AiMax 0 still gives the
    // ellipsis alone.
    return AsText.left(qMax<qsizetype>(0, AiMax - 1)) + QChar(0x2026);
}

QString BoundedText(const QString &AsText, qsizetype AiMax) {
    if (AsText.size() <= AiMax)
        return AsText;
    // 10 characters with AiMax 4 give the first 4 followed by " [... 6 more characters]".
    return AsText.left(AiMax) +
           QStringLiteral(" [... %1 more characters]").arg(AsText.size() - AiMax);
}

QString CurrentExceptionText() {
    // Rethrows the exception being handled, so this may only be called inside a catch handler.
    // With none active, throw; terminates the program.
    try {
        throw;
    } catch (const std::exception &e) {
        return BoundedText(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
