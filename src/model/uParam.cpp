/*
 * Implements the parameter value columns and their comma-text form. TOdrParams reads or writes one
 * column across all parameters at once, through SplitCommaText and JoinCommaText. NeedsQuotes
 * links the two: a value is quoted whenever an unquoted split would not return it unchanged.
 */
#include "uParam.h"

#include <QStringList>
#include <algorithm>

namespace {

const QChar cQuote = QLatin1Char('"');
const QChar cComma = QLatin1Char(',');

/// A value that would not survive a split unchanged must be quoted.
bool NeedsQuotes(const QString &AValue) {
    // Blanks and control characters are quoted too, although SplitCommaText cuts at commas only.
    return std::any_of(AValue.cbegin(), AValue.cend(),
                       [](QChar c) { return c.unicode() <= 32 || c == cComma || c == cQuote; });
}

} // namespace

QString TOdrParam::Value(int AIndex) const {
    switch (AIndex) {
    case vcQueried:
        return sParamQueried;
    case vcChanged:
        return sParamChanged;
    default:
        return sParamDef;
    }
}

void TOdrParam::SetValue(int AIndex, const QString &AValue) {
    switch (AIndex) {
    case vcDefault:
        sParamDef = AValue;
        break;
    case vcQueried:
        sParamQueried = AValue;
        break;
    case vcChanged:
        sParamChanged = AValue;
        break;
    default:
        break;
    }
}

TOdrParam *TOdrParams::Add() {
    FItems.push_back(std::make_unique<TOdrParam>());
    return FItems.back().get();
}

QString TOdrParams::sParams(int AColumn) const {
    QStringList values;
    values.reserve(Count());
    for (const auto &param : FItems)
        values << param->Value(AColumn);
    return JoinCommaText(values);
}

void TOdrParams::SetsParams(int AColumn, const QString &AText) {
    if (FItems.empty())
        return;
    const QStringList values = SplitCommaText(AText);
    for (int i = 0; i < Count(); ++i)
        FItems[size_t(i)]->SetValue(AColumn, i < values.size() ? values.at(i) : QString());
}

bool TOdrParams::bIsParamsChanged() const {
    return std::any_of(FItems.cbegin(), FItems.cend(),
                       [](const auto &param) { return param->bIsChanged(); });
}

QStringList SplitCommaText(const QString &AText) {
    QStringList values;
    // Empty text gives no values, not one empty value. That is why JoinCommaText writes a single
    // empty value as a pair of quotes: the pair splits back to one empty value.
    if (AText.isEmpty())
        return values;

    const int n = int(AText.size());
    int i = 0;
    while (true) {
        QString value;
        // For example, "a,b"x,c yields a,bx and then c: the quoted part keeps its comma and the
        // stray x is appended.
        if (AText.at(i) == cQuote) {
            // Quoted: runs to the lone closing quote (or the end of the text).
            ++i;
            while (i < n) {
                const QChar c = AText.at(i);
                if (c == cQuote) {
                    if (i + 1 < n && AText.at(i + 1) == cQuote) {
                        value += cQuote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += c;
                ++i;
            }
        }
        // Whatever follows (the whole value when unquoted, stray text after a closing quote)
        // belongs to this value up to the next comma: values are cut at commas only.
        const int end = int(AText.indexOf(cComma, i));
        const int stop = end < 0 ? n : end;
        value += AText.mid(i, stop - i);
        values << value;
        if (end < 0)
            break;
        i = end + 1;
        if (i == n) {
            values << QString(); // a trailing comma ends with one empty value
            break;
        }
    }
    return values;
}

QString JoinCommaText(const QStringList &AValues) {
    if (AValues.size() == 1 && AValues.first().isEmpty())
        return QStringLiteral("\"\"");

    // An empty list joins to empty text, which SplitCommaText turns back into no values.
    QStringList parts;
    parts.reserve(AValues.size());
    for (const QString &value : AValues) {
        if (NeedsQuotes(value)) {
            QString quoted = value;
            // Inner quotes are doubled so SplitCommaText's doubled-quote rule restores them; for
            // example, a"b becomes "a""b".
            quoted.replace(cQuote, QStringLiteral("\"\""));
            parts << cQuote + quoted + cQuote;
        } else {
            parts << value;
        }
    }
    return parts.join(cComma);
}
