#pragma once
// Small flag pictures of the interface languages, drawn at run time (named "_" and the locale
// identifier in decimal, as the language menu asks for them).

#include <QIcon>

/// The flag of a locale identifier; a null icon for a locale without a picture.
QIcon LocaleFlag(int ALocaleId);
/// The locale identifiers that have a flag, ascending.
QList<int> FlaggedLocales();
