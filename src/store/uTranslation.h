#pragma once
// Translation store over Language.ini: one section per language (named by locale identifier),
// a "Custom Resource Strings" section with the source texts, an active language index (-1 for
// the English source texts).

#include <QLocale>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

class TIniFile;

struct TLanguage {
    int LocaleId = 0;
    QString DisplayName;          ///< e.g. "Chinese (China)"
    QMap<QString, QString> Texts; ///< resource name (or grid key) -> translated text
};

class TTranslationStore {
public:
    static constexpr const char *SourceSection = "Custom Resource Strings";

    /// Creates AFileName from the built-in default content when missing, then loads it.
    /// False when the file could not be created or read; the built-in languages are then
    /// still available in memory.
    bool Prepare(const QString &AFileName);
    /// (Re)loads the file given to Prepare; in-memory additions are dropped. A missing or
    /// unreadable file gives the built-in default content. False when the file exists but
    /// cannot be read (the reason is in Problem()).
    bool Reload();
    /// Takes the languages from the sections of AIni whose names are locale identifiers; the
    /// active index is kept where it still exists.
    void LoadLanguages(const TIniFile &AIni);
    /// Why the file could not be read at the last Reload (TIniFile::Problem); empty when it was.
    QString Problem() const { return FProblem; }
    /// Writes every language and the source section back, keeping anything else the file
    /// holds. False when Prepare was never called; throws EIniWriteError (uIniFile.h) naming
    /// the file when the write is refused.
    bool Save() const;
    QString FileName() const { return FFileName; }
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

    /// English name of a locale identifier, e.g. "Chinese (China)" for 2052; "Locale <id>" for
    /// identifiers the program does not know.
    static QString LocaleDisplayName(int ALocaleId);
    /// Locale identifier of a Qt locale: exact language and territory, else the first known
    /// identifier of the language, else 1033 (English, United States).
    static int LocaleIdOf(const QLocale &ALocale);
    /// LocaleIdOf the system locale: the default language when none is stored yet.
    static int SystemLocaleId() { return LocaleIdOf(QLocale::system()); }

private:
    QString FFileName;
    QString FProblem;
    QVector<TLanguage> FLanguages;
    QStringList FSectionNames; ///< section of each language as spelled in the file
    int FActive = -1;
};

/// The process-wide translation store used by GetResText.
TTranslationStore &gTranslations();
