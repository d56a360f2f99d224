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

#include <QMap>
#include <tuple>

namespace {

/// Keys and values of every section, in file order within a section. The order of sections is
/// not compared: keys before any section are always written first.
using TEntries = QMap<QString, QList<QPair<QString, QString>>>;

TEntries Entries(const TIniFile &AIni) {
    TEntries r;
    for (const QString &s : AIni.Sections()) {
        const QStringList keys = AIni.Keys(s);
        // Keys before any section have no header to write; when there are none, nothing is.
        if (s.isEmpty() && keys.isEmpty())
            continue;
        auto &pairs = r[s];
        for (const QString &k : keys)
            pairs.append({k, AIni.ReadString(s, k, QString())});
    }
    return r;
}

/// Only sections that hold keys: writing keys creates no empty section.
TEntries WithKeys(TEntries AEntries) {
    AEntries.removeIf([](const auto &AIt) { return AIt.value().isEmpty(); });
    return AEntries;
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
    const TEntries entries = Entries(ini);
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
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        for (const auto &[key, value] : it.value())
            written.WriteString(it.key(), key, value);
    TIniFile writtenReread{QString()};
    writtenReread.LoadData(written.ToData());
    FUZZ_CHECK(Entries(writtenReread) == WithKeys(entries));

    for (const auto &keys : entries) {
        for (const auto &[key, value] : keys) {
            int v = 0;
            if (TIniFile::ParseInteger(value, v)) {
                int back = ~v;
                FUZZ_CHECK(TIniFile::ParseInteger(QString::number(v), back) && back == v);
            }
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
