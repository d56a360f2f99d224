#pragma once
// The program's named resource texts: English source and built-in simplified Chinese. Plain
// data below the translation store (which writes them into Language.ini) and the lookup in the
// active language (uLanguageRes), so neither of the two needs the other.

#include <QString>
#include <QVector>

struct TResText {
    const char *Name;
    const char *En; ///< UTF-8 English source text
    const char *Zh; ///< UTF-8 built-in simplified Chinese text
};

/// Every resource text, in registration order.
const QVector<TResText> &ResTexts();
/// English source text of a name; empty when the name is unknown.
QString ResSourceText(const QString &AsName);
