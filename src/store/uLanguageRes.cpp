/*
 * Resolves display texts in the active language. Named resource texts come from the translation
 * store, with the source text as fallback. Database captions pick the built-in English or Chinese
 * text by locale, or else the active language's own table.
 */
#include "uLanguageRes.h"
#include "uTranslation.h"

namespace {
constexpr int LocaleEnglish = 1033;
constexpr int LocaleChinese = 2052;
} // namespace

QString GetResText(const QString &AsName) {
    QString s;
    if (gTranslations().Lookup(AsName, s))
        return s;
    return ResSourceText(AsName);
}

QString CaptionByLanguage(const QString &AsKey, const QString &AsZh, const QString &AsEn) {
    TLanguage *lang = gTranslations().CurrentLanguage();
    if (!lang || lang->LocaleId == LocaleEnglish)
        return AsEn;
    if (lang->LocaleId == LocaleChinese)
        return AsZh;
    const auto it = lang->Texts.constFind(AsKey);
    if (it != lang->Texts.constEnd())
        return *it;
    // A missing key is stored with the English text, so later calls find it in the table and the
    // table ends up holding every caption asked for.
    lang->Texts.insert(AsKey, AsEn);
    return AsEn;
}

QString CaptionByLanguage(const char *AsKey, const char *AsZh, const char *AsEn) {
    return CaptionByLanguage(QLatin1String(AsKey), QString::fromUtf8(AsZh),
                             QString::fromUtf8(AsEn));
}
