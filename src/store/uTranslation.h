#pragma once
// Translation store over Language.ini: one section per language (named by locale identifier),
// a "Custom Resource Strings" section with the source texts, an active language index (-1 for
// the English source texts).

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

struct TLanguage {
    int LocaleId = 0;
    QString DisplayName;         ///< e.g. "Chinese (PRC)"
    QMap<QString, QString> Texts; ///< resource name (or grid key) -> translated text
};

class TTranslationStore {
public:
    static constexpr const char *SourceSection = "Custom Resource Strings";

    /// Creates AFileName from the built-in default content when missing, then loads it.
    bool Prepare(const QString &AFileName);
    /// (Re)loads the file given to Prepare; in-memory additions are dropped.
    bool Reload();
    /// Writes every language and the source section back.
    bool Save() const;
    /// The built-in default file content (sections 2052 and the source texts).
    static QByteArray DefaultContent();

    const QVector<TLanguage> &Languages() const { return FLanguages; }
    int ActiveIndex() const { return FActive; }
    /// Clamped to -1 .. count-1.
    void SetActiveIndex(int AIndex);
    int LanguageIndexByLocale(int ALocaleId) const;
    TLanguage *CurrentLanguage();
    const TLanguage *CurrentLanguage() const;
    /// Adds the source text for every resource name the active language lacks
    /// (_Translator gets the language's display name).
    void FillMissingTranslations();
    /// Text of a name in the active language; empty and false when it has none.
    bool Lookup(const QString &AsName, QString &AsText) const;

    static QString LocaleDisplayName(int ALocaleId);

private:
    QString FFileName;
    QVector<TLanguage> FLanguages;
    int FActive = -1;
};

/// The process-wide translation store used by GetResText.
TTranslationStore &gTranslations();
