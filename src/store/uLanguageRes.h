#pragma once
// Named resource texts in the active language: the translation store's text when it has one,
// the English source text otherwise.

#include "uResTexts.h"
#include <QString>

/// The text in the active language, or its English source text when the active translation has
/// none (or no language is active).
QString GetResText(const QString &AsName);
