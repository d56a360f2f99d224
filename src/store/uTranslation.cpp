/*
 * Keeps the translations of Language.ini in memory: one TLanguage per numeric section, with its
 * texts unquoted, plus the index of the active language. Prepare writes the built-in content when
 * the file is missing. Reload then reads the file, or the built-in content when the file is
 * missing or unreadable, and LoadLanguages rebuilds the list. Lookup and FillMissingTranslations
 * work on the active language only. Save writes the languages back with the source section
 * refreshed from the built-in English, and gTranslations holds the one shared store.
 */
#include "uTranslation.h"
#include "uIniFile.h"
#include "uResTexts.h"

#include <QFile>
#include <algorithm>
#include <limits>

namespace {

struct TLocaleEntry {
    int Id;
    QLocale::Language Language;
    QLocale::Territory Territory;
};

// Windows locale identifiers as found in Language.ini section names. The first entry of a
// language is its usual default (2052 before 1028 for Chinese, and so on).
const TLocaleEntry KnownLocales[] = {
    {1033, QLocale::English, QLocale::UnitedStates},
    {2057, QLocale::English, QLocale::UnitedKingdom},
    {2052, QLocale::Chinese, QLocale::China},
    {1028, QLocale::Chinese, QLocale::Taiwan},
    {3076, QLocale::Chinese, QLocale::HongKong},
    {4100, QLocale::Chinese, QLocale::Singapore},
    {1031, QLocale::German, QLocale::Germany},
    {1036, QLocale::French, QLocale::France},
    {1049, QLocale::Russian, QLocale::Russia},
    {2070, QLocale::Portuguese, QLocale::Portugal},
    {1046, QLocale::Portuguese, QLocale::Brazil},
    {3082, QLocale::Spanish, QLocale::Spain},
    {1040, QLocale::Italian, QLocale::Italy},
    {1041, QLocale::Japanese, QLocale::Japan},
    {1042, QLocale::Korean, QLocale::SouthKorea},
    {1043, QLocale::Dutch, QLocale::Netherlands},
    {1045, QLocale::Polish, QLocale::Poland},
    {1029, QLocale::Czech, QLocale::CzechRepublic},
    {1030, QLocale::Danish, QLocale::Denmark},
    {1035, QLocale::Finnish, QLocale::Finland},
    {1053, QLocale::Swedish, QLocale::Sweden},
    {1044, QLocale::NorwegianBokmal, QLocale::Norway},
    {1032, QLocale::Greek, QLocale::Greece},
    {1038, QLocale::Hungarian, QLocale::Hungary},
    {1055, QLocale::Turkish, QLocale::Turkey},
    {1058, QLocale::Ukrainian, QLocale::Ukraine},
    {1025, QLocale::Arabic, QLocale::SaudiArabia},
    {1037, QLocale::Hebrew, QLocale::Israel},
    {1054, QLocale::Thai, QLocale::Thailand},
    {1057, QLocale::Indonesian, QLocale::Indonesia},
    {1066, QLocale::Vietnamese, QLocale::Vietnam},
};

// Linear search. An unknown id gives null, which LocaleDisplayName turns into a generic name.
const TLocaleEntry *FindLocale(int AId) {
    for (const TLocaleEntry &e : KnownLocales)
        if (e.Id == AId)
            return &e;
    return nullptr;
}

const QString TranslatorName = QStringLiteral("_Translator");

// Values sit in double quotes so that leading and trailing spaces survive the file.
QString Quote(const QString &A) {
    return u'"' + A + u'"';
}

QString Unquote(const QString &A) {
    // Only an enclosing pair is stripped; a value of one quote character, or one quoted on a
    // single side, stays as it is.
    if (A.size() >= 2 && A.startsWith(u'"') && A.endsWith(u'"'))
        return A.mid(1, A.size() - 2);
    return A;
}

bool IsLanguageSection(const QString &ASection, int &AId) {
    if (ASection.compare(QLatin1String(TTranslationStore::SourceSection), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    // Section names read as decimal numbers, so "02052" counts as 2052, and "abc" or "-1" is no
    // language section.
    const uint id = ASection.toUInt(&ok, 10);
    if (!ok || id > uint(std::numeric_limits<int>::max()))
        return false;
    AId = int(id);
    return true;
}

} // namespace

QByteArray TTranslationStore::DefaultContent() {
    TIniFile ini{QString()};
    const QString zh = QStringLiteral("2052");
    for (const TResText &t : ResTexts())
        ini.WriteString(zh, QString::fromLatin1(t.Name), Quote(QString::fromUtf8(t.Zh)));
    for (const TResText &t : ResTexts())
        ini.WriteString(QLatin1String(SourceSection), QString::fromLatin1(t.Name),
                        Quote(QString::fromUtf8(t.En)));
    return ini.ToData();
}

bool TTranslationStore::Prepare(const QString &AFileName) {
    FFileName = AFileName;
    bool created = true;
    if (!QFile::exists(AFileName)) {
        try {
            TIniFile ini(AFileName);
            ini.LoadData(DefaultContent());
            ini.UpdateFile();
        } catch (const EIniWriteError &) {
            created = false; // Reload falls back to the built-in content
        }
    }
    // True only when the file existed or was just created, and the reload reports it readable.
    return Reload() && created;
}

bool TTranslationStore::Reload() {
    TIniFile ini(FFileName);
    // The problem is taken from the file itself, before any fallback content is loaded.
    FProblem = ini.Problem();
    // A missing or unreadable file: the built-in languages, as a fresh file would hold them.
    if (!QFile::exists(FFileName) || !ini.Readable())
        ini.LoadData(DefaultContent());
    LoadLanguages(ini);
    return ini.Readable();
}

void TTranslationStore::LoadLanguages(const TIniFile &AIni) {
    FLanguages.clear();
    FSectionNames.clear();
    for (const QString &section : AIni.Sections()) {
        int id = 0;
        if (!IsLanguageSection(section, id))
            continue;
        TLanguage lang;
        lang.LocaleId = id;
        lang.DisplayName = LocaleDisplayName(id);
        for (const QString &key : AIni.Keys(section))
            lang.Texts.insert(key, Unquote(AIni.ReadString(section, key, QString())));
        FLanguages.append(lang);
        // Section names are kept beside the languages at the same index, so Save writes each back
        // under its own spelling, such as "02052".
        FSectionNames.append(section);
    }
    // Re-clamps the previous index against the new list, so the same position stays active when it
    // still exists.
    SetActiveIndex(FActive);
}

bool TTranslationStore::Save() const {
    if (FFileName.isEmpty())
        return false;
    TIniFile ini(FFileName);
    for (qsizetype i = 0; i < FLanguages.size(); ++i) {
        const TLanguage &lang = FLanguages[i];
        for (auto it = lang.Texts.cbegin(); it != lang.Texts.cend(); ++it)
            ini.WriteString(FSectionNames.value(i, QString::number(lang.LocaleId)), it.key(),
                            Quote(it.value()));
    }
    // The source section is rewritten from the built-in English on every save, so edits to it in
    // the file do not last.
    for (const TResText &t : ResTexts())
        ini.WriteString(QLatin1String(SourceSection), QString::fromLatin1(t.Name),
                        Quote(QString::fromUtf8(t.En)));
    ini.UpdateFile();
    return true;
}

void TTranslationStore::SetActiveIndex(int AIndex) {
    // Example: index 5 with three languages gives 2. With no languages every index gives -1,
    // meaning none is active.
    FActive = std::clamp(AIndex, -1, int(FLanguages.size()) - 1);
}

int TTranslationStore::LanguageIndexByLocale(int ALocaleId) const {
    if (ALocaleId < 0)
        return -1;
    for (qsizetype i = 0; i < FLanguages.size(); ++i)
        if (FLanguages[i].LocaleId == ALocaleId)
            return int(i);
    return -1;
}

TLanguage *TTranslationStore::CurrentLanguage() {
    return FActive >= 0 && FActive < FLanguages.size() ? &FLanguages[FActive] : nullptr;
}

const TLanguage *TTranslationStore::CurrentLanguage() const {
    return FActive >= 0 && FActive < FLanguages.size() ? &FLanguages[FActive] : nullptr;
}

void TTranslationStore::FillMissingTranslations() {
    TLanguage *lang = CurrentLanguage();
    if (!lang)
        return;
    for (const TResText &t : ResTexts()) {
        const QString name = QString::fromLatin1(t.Name);
        if (lang->Texts.contains(name))
            continue;
        // Missing names get the English source text, except the translator entry, which gets the
        // language's display name, such as "Chinese (China)".
        lang->Texts.insert(name,
                           name == TranslatorName ? lang->DisplayName : QString::fromUtf8(t.En));
    }
}

bool TTranslationStore::Lookup(const QString &AsName, QString &AsText) const {
    const TLanguage *lang = CurrentLanguage();
    if (lang) {
        const auto it = lang->Texts.constFind(AsName);
        if (it != lang->Texts.cend()) {
            AsText = it.value();
            return true;
        }
    }
    // A miss clears AsText, so callers need not reset it.
    AsText.clear();
    return false;
}

QString TTranslationStore::LocaleDisplayName(int ALocaleId) {
    const TLocaleEntry *e = FindLocale(ALocaleId);
    if (!e)
        return QStringLiteral("Locale %1").arg(ALocaleId);
    return QStringLiteral("%1 (%2)").arg(QLocale::languageToString(e->Language),
                                         QLocale::territoryToString(e->Territory));
}

int TTranslationStore::LocaleIdOf(const QLocale &ALocale) {
    for (const TLocaleEntry &e : KnownLocales)
        if (e.Language == ALocale.language() && e.Territory == ALocale.territory())
            return e.Id;
    // Without an exact match, the first entry of the same language wins, so zh_MO gives 2052 and
    // de_AT gives 1031; any other language falls back to 1033.
    for (const TLocaleEntry &e : KnownLocales)
        if (e.Language == ALocale.language())
            return e.Id;
    return 1033;
}

TTranslationStore &gTranslations() {
    // Built on first call; C++ makes that first construction thread-safe.
    static TTranslationStore store;
    return store;
}
