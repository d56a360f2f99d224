#pragma once
// Named resource texts in the active language: the translation store's text when it has one,
// the English source text otherwise.

#include "uResTexts.h"
#include <QString>

/// The text in the active language, or its English source text when the active translation has
/// none (or no language is active).
QString GetResText(const QString &AsName);

/// A caption kept in the database in Chinese and English: English without a language or for
/// locale 1033, Chinese for 2052, else the active language's text under AsKey; a missing text
/// is taken from English and added to the language's table (written to Language.ini at exit).
QString CaptionByLanguage(const QString &AsKey, const QString &AsZh, const QString &AsEn);
/// The same with the built-in Chinese and English texts given in UTF-8.
QString CaptionByLanguage(const char *AsKey, const char *AsZh, const char *AsEn);
