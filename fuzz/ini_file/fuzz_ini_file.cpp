// The bytes of an INI file (Cfg.ini, SoftCfg.ini, Language.ini) as they are read from disk, and
// what the settings classes and the translation store take from them.

#include "FuzzCommon.h"

#include "uIniFile.h"
#include "uIniFwUp.h"
#include "uIniOpt.h"
#include "uIniSearch.h"
#include "uIniSys.h"
#include "uSoftCfg.h"
#include "uTranslation.h"

#include <tuple>

namespace {

struct TEntry {
    QString Section, Key, Value;
    bool operator==(const TEntry &) const = default;
};

QList<TEntry> Entries(const TIniFile &AIni) {
    QList<TEntry> r;
    for (const QString &s : AIni.Sections())
        for (const QString &k : AIni.Keys(s))
            r.append({s, k, AIni.ReadString(s, k, QString())});
    return r;
}

/// Saved into an empty accessor and read back, the settings come out as they went in.
template <class TSettings, class TFields>
void CheckSettings(const TIniFile &AIni, TFields AFields) {
    TSettings loaded;
    loaded.LoadSettings(&AIni);
    TIniFile saved{QString()};
    loaded.SaveSettings(&saved);
    TIniFile reread{QString()};
    reread.LoadData(saved.ToData());
    TSettings again;
    again.LoadSettings(&reread);
    FUZZ_CHECK(AFields(loaded) == AFields(again));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    TIniFile ini{QString()};
    ini.Decode(fuzz::Bytes(AData, ASize));
    const QList<TEntry> entries = Entries(ini);
    if (!ini.Problem().isEmpty()) {
        FUZZ_CHECK(entries.isEmpty());
        return 0;
    }

    // Written back (settings are saved at exit), the file reads as it was read.
    TIniFile reread{QString()};
    reread.LoadData(ini.ToData());
    FUZZ_CHECK(Entries(reread) == entries);
    // Every value read can be written as it is and reads back the same.
    TIniFile written{QString()};
    for (const TEntry &e : entries)
        written.WriteString(e.Section, e.Key, e.Value);
    TIniFile writtenReread{QString()};
    writtenReread.LoadData(written.ToData());
    FUZZ_CHECK(Entries(writtenReread) == entries);

    for (const TEntry &e : entries) {
        int v = 0;
        if (TIniFile::ParseInteger(e.Value, v)) {
            int back = ~v;
            FUZZ_CHECK(TIniFile::ParseInteger(QString::number(v), back) && back == v);
        }
    }

    TIniOpt opt;
    opt.LoadSettings(&ini);
    CheckSettings<TIniSearch>(ini, [](const TIniSearch &s) {
        return std::tie(s.SearchWord, s.SearchPort, s.SearchTarget);
    });
    CheckSettings<TIniFwUp>(ini, [](const TIniFwUp &s) {
        return std::tie(s.FwUpDevMac, s.FwUpDevIp, s.FwUpLoIp, s.FwUpPath, s.FwUpChkMac);
    });
    CheckSettings<TIniSys>(ini, [](const TIniSys &s) { return s.SystemLocale; });

    TSoftCfg soft;
    soft.LoadSettings(ini);

    TTranslationStore store;
    store.LoadLanguages(ini);
    for (const TLanguage &lang : store.Languages())
        FUZZ_CHECK(store.LanguageIndexByLocale(lang.LocaleId) >= 0);
    store.SetActiveIndex(int(store.Languages().size()) - 1);
    store.FillMissingTranslations();
    QString text;
    store.Lookup(QStringLiteral("resPortBeOccupied"), text);
    return 0;
}
