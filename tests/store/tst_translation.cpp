// Resource texts and the translation store over Language.ini: the built-in content, languages in
// file order, filling missing names, saving what was added and reloading what is on disk.

#include "uIniFile.h"
#include "uLanguageRes.h"
#include "uTranslation.h"

#include "TestFiles.h"
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Scans the whole resource table for an entry whose C-string name matches exactly and returns its
// Chinese text decoded as UTF-8; an unknown name gives a null QString.
QString ZhOf(const char *AName) {
    for (const TResText &t : ResTexts())
        if (qstrcmp(t.Name, AName) == 0)
            return QString::fromUtf8(t.Zh);
    return QString();
}

/// A Language.ini with the built-in content plus a partial German section and a section that is
/// not a language.
QByteArray WithGerman() {
    // The [Notes] section has a non-numeric name, so the store does not treat it as a language.
    // The [1031] section holds only two keys, and the trailing space inside the quotes of resPort
    // is part of its value; later tests check that the space survives.
    return TTranslationStore::DefaultContent() +
           "\n[Notes]\nwho=\"me\"\n\n[1031]\nresBaud=\"Baudrate\"\nresPort=\"Anschluss \"\n";
}

} // namespace

// Several tests work on the global store from gTranslations(); the others build their own local
// stores.
class TstTranslation : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function. Assigning a default-constructed store clears the languages
    // and the active index of the global store, so a language chosen in one test cannot carry over
    // into the next.
    void cleanup() { gTranslations() = TTranslationStore(); }

    void resourceTable();
    void getResTextFollowsTheActiveLanguage();
    void prepareCreatesTheDefaultFile();
    void prepareKeepsAnExistingFile();
    void languagesInFileOrder();
    void activeIndexIsClamped();
    void fillMissingTranslations();
    void saveKeepsAddedKeys();
    void reloadDropsInMemoryAdditions();
    void refusedSaveNamesTheFile();
    void localeDisplayName_data();
    void localeDisplayName();
    void localeIdOf_data();
    void localeIdOf();
};

void TstTranslation::resourceTable() {
    const QVector<TResText> &t = ResTexts();
    // These checks pin the table's size and the names at both ends, so adding, removing or
    // reordering entries fails here first. Trailing spaces in the texts are part of the values.
    QCOMPARE(t.size(), 107);
    QCOMPARE(QString::fromLatin1(t.first().Name), QStringLiteral("_Translator"));
    QCOMPARE(QString::fromLatin1(t[1].Name), QStringLiteral("resBaud"));
    QCOMPARE(QString::fromLatin1(t.last().Name), QStringLiteral("resununited"));
    QSet<QString> names;
    for (const TResText &r : t) {
        names.insert(QString::fromLatin1(r.Name));
        // Dereferencing each pointer tests its first character, so both the English and the
        // Chinese text must be non-empty. The entry's name is the failure message.
        QVERIFY2(*r.En && *r.Zh, r.Name);
    }
    // The set holds only distinct names, so its size equals the table size only when no name
    // repeats.
    QCOMPARE(names.size(), t.size());
    QCOMPARE(ResSourceText("resCptcxdtw_10"), QStringLiteral("Connect status of CAN1 socketA "));
    QCOMPARE(ResSourceText("resCptActionSend"), QStringLiteral("Send(Ctrl+Enter)"));
    QCOMPARE(ZhOf("resCptActionSend"), QStringLiteral("发送(Ctrl+Enter)"));
    QCOMPARE(ZhOf("resCptcxdtw_13"), QStringLiteral("串口socketB连接状态 "));
    // An unknown name gives an empty string, not the name itself.
    QVERIFY(ResSourceText("noSuchName").isEmpty());
}

void TstTranslation::getResTextFollowsTheActiveLanguage() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Language.ini");
    // The file already exists, so Prepare loads this single Chinese section instead of writing the
    // defaults.
    WriteFile(file, "[2052]\nresBaud=\"波特率\"\n");
    TTranslationStore &store = gTranslations();
    QVERIFY(store.Prepare(file));
    // Prepare leaves no language active, so GetResText returns the English source text.
    QCOMPARE(GetResText("resBaud"), QStringLiteral("Baud Rate"));
    store.SetActiveIndex(store.LanguageIndexByLocale(2052));
    QCOMPARE(GetResText("resBaud"), QStringLiteral("波特率"));
    QCOMPARE(GetResText("resPort"), QStringLiteral("Port")); // not translated: the source
    QVERIFY(GetResText("noSuchName").isEmpty());
}

void TstTranslation::prepareCreatesTheDefaultFile() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Language.ini");
    TTranslationStore store;
    // On a missing file, Prepare writes DefaultContent to disk, loads it back and reports success.
    QVERIFY(store.Prepare(file));
    QVERIFY(QFile::exists(file));
    QCOMPARE(ReadFile(file), TTranslationStore::DefaultContent());

    TIniFile ini(file);
    // Both sections list every resource name in table order.
    QCOMPARE(ini.Sections(), (QStringList{"2052", "Custom Resource Strings"}));
    QStringList names;
    for (const TResText &t : ResTexts())
        names << QString::fromLatin1(t.Name);
    QCOMPARE(ini.Keys("2052"), names);
    QCOMPARE(ini.Keys("Custom Resource Strings"), names);
    // TIniFile returns the raw value with its quotes. The store strips the quotes when it loads,
    // as the comparison of zh.Texts below shows.
    QCOMPARE(ini.ReadString("2052", "resCptcxdtw_12", QString()),
             QStringLiteral("\"串口socketA连接状态 \""));
    QCOMPARE(ini.ReadString("Custom Resource Strings", "resBaud", QString()),
             QStringLiteral("\"Baud Rate\""));

    // Only numeric section names become languages, so "Custom Resource Strings" does not count and
    // one language remains.
    QCOMPARE(store.Languages().size(), 1);
    const TLanguage &zh = store.Languages().first();
    QCOMPARE(zh.LocaleId, 2052);
    QCOMPARE(zh.DisplayName, TTranslationStore::LocaleDisplayName(2052));
    QCOMPARE(zh.Texts.size(), ResTexts().size());
    QCOMPARE(zh.Texts.value("resCptcxdtw_12"), QStringLiteral("串口socketA连接状态 "));
    for (const TResText &t : ResTexts())
        QCOMPARE(zh.Texts.value(QString::fromLatin1(t.Name)), QString::fromUtf8(t.Zh));
    QCOMPARE(store.ActiveIndex(), -1);
}

void TstTranslation::prepareKeepsAnExistingFile() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Language.ini");
    // An existing file is neither overwritten nor merged with the defaults; only its 1036 section
    // is loaded.
    const QByteArray mine = "[1036]\nresBaud=\"Débit\"\n";
    WriteFile(file, mine);
    TTranslationStore store;
    QVERIFY(store.Prepare(file));
    QCOMPARE(ReadFile(file), mine);
    QCOMPARE(store.Languages().size(), 1);
    QCOMPARE(store.Languages().first().Texts.value("resBaud"), QStringLiteral("Débit"));
}

void TstTranslation::languagesInFileOrder() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Language.ini");
    // The non-numeric sections (Custom Resource Strings and Extra) are skipped. The empty [2052]
    // still counts as a language, and an unquoted value is taken as it stands.
    WriteFile(file, "[3082]\na=\"1\"\n[Custom Resource Strings]\nresBaud=\"Baud Rate\"\n"
                    "[Extra]\nb=\"2\"\n[1031]\nc=unquoted\n[2052]\n");
    TTranslationStore store;
    QVERIFY(store.Prepare(file));
    // Languages keep the order of their sections in the file (3082, 1031, 2052) and are not sorted
    // by id.
    QCOMPARE(store.Languages().size(), 3);
    QCOMPARE(store.Languages()[0].LocaleId, 3082);
    QCOMPARE(store.Languages()[1].LocaleId, 1031);
    QCOMPARE(store.Languages()[2].LocaleId, 2052);
    QCOMPARE(store.Languages()[1].Texts.value("c"), QStringLiteral("unquoted"));
    QCOMPARE(store.LanguageIndexByLocale(1031), 1);
    QCOMPARE(store.LanguageIndexByLocale(1049), -1);
    QCOMPARE(store.LanguageIndexByLocale(-1), -1);
}

void TstTranslation::activeIndexIsClamped() {
    QTemporaryDir dir;
    TTranslationStore store;
    QVERIFY(store.Prepare(dir.filePath("Language.ini")));
    QVERIFY(!store.CurrentLanguage());
    // SetActiveIndex clamps its argument. With one language, 5 becomes 0, the last index, and any
    // negative value becomes -1, meaning no language.
    store.SetActiveIndex(5);
    QCOMPARE(store.ActiveIndex(), 0);
    QCOMPARE(store.CurrentLanguage()->LocaleId, 2052);
    store.SetActiveIndex(-7);
    QCOMPARE(store.ActiveIndex(), -1);
    QVERIFY(!store.CurrentLanguage());
    QString s;
    // With no active language, Lookup returns false and leaves the output string empty.
    QVERIFY(!store.Lookup("resBaud", s));
    QVERIFY(s.isEmpty());

    TTranslationStore empty;
    // In a store with no languages even 0 is out of range, so it clamps to -1.
    empty.SetActiveIndex(0);
    QCOMPARE(empty.ActiveIndex(), -1);
    QCOMPARE(empty.LanguageIndexByLocale(2052), -1);
}

void TstTranslation::fillMissingTranslations() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Language.ini");
    WriteFile(file, WithGerman());
    TTranslationStore store;
    QVERIFY(store.Prepare(file));
    store.FillMissingTranslations(); // nothing active: nothing to fill
    // Index 1 is German: [2052] comes first in the file, and [Notes] is not a language.
    QCOMPARE(store.Languages()[1].Texts.size(), 2);

    store.SetActiveIndex(store.LanguageIndexByLocale(1031));
    // For each resource name missing from the active language, the store adds the English source
    // text. The exception is _Translator, which gets the locale's display name. Translations
    // already present are kept.
    store.FillMissingTranslations();
    const TLanguage *de = store.CurrentLanguage();
    QVERIFY(de);
    QCOMPARE(de->Texts.size(), ResTexts().size());
    QCOMPARE(de->Texts.value("resBaud"), QStringLiteral("Baudrate"));
    QCOMPARE(de->Texts.value("resPort"), QStringLiteral("Anschluss "));
    QCOMPARE(de->Texts.value("resParity"), QStringLiteral("Parity"));
    QCOMPARE(de->Texts.value("_Translator"), TTranslationStore::LocaleDisplayName(1031));
    QCOMPARE(de->Texts.value("_Translator"), QStringLiteral("German (Germany)"));
    // The Chinese section was not touched.
    QCOMPARE(store.Languages()[0].Texts.value("_Translator"), ZhOf("_Translator"));
}

void TstTranslation::saveKeepsAddedKeys() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Language.ini");
    WriteFile(file, WithGerman());
    TTranslationStore store;
    QVERIFY(store.Prepare(file));
    // Index 1 is German, for the same reason as in fillMissingTranslations.
    store.SetActiveIndex(1);
    store.FillMissingTranslations();
    // CurrentLanguage gives a non-const pointer, so this key, which is not in the resource table,
    // goes straight into the store and is written out by Save.
    store.CurrentLanguage()->Texts.insert("cxGrid_Catg_NET", " Netzwerk ");
    QVERIFY(store.Save());

    TIniFile ini(file);
    // Save keeps the non-language [Notes] section and its value, and keeps the order of the
    // sections.
    QCOMPARE(ini.Sections(), (QStringList{"2052", "Custom Resource Strings", "Notes", "1031"}));
    QCOMPARE(ini.ReadString("Notes", "who", QString()), QStringLiteral("\"me\""));
    // Keys that were already in the file stay first, in their order; the filled and added keys
    // come after them.
    QCOMPARE(ini.Keys("1031").mid(0, 2), (QStringList{"resBaud", "resPort"}));
    // Values are written in quotes, so leading and trailing spaces survive a round trip.
    QCOMPARE(ini.ReadString("1031", "cxGrid_Catg_NET", QString()),
             QStringLiteral("\" Netzwerk \""));

    TTranslationStore again;
    QVERIFY(again.Prepare(file));
    const TLanguage &de = again.Languages()[again.LanguageIndexByLocale(1031)];
    // The whole table plus the one added key: 107 + 1 = 108.
    QCOMPARE(de.Texts.size(), ResTexts().size() + 1);
    QCOMPARE(de.Texts.value("cxGrid_Catg_NET"), QStringLiteral(" Netzwerk "));
    QCOMPARE(de.Texts.value("resPort"), QStringLiteral("Anschluss "));
    QCOMPARE(de.Texts.value("_Translator"), QStringLiteral("German (Germany)"));
}

void TstTranslation::reloadDropsInMemoryAdditions() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Language.ini");
    WriteFile(file, WithGerman());
    TTranslationStore store;
    QVERIFY(store.Prepare(file));
    store.SetActiveIndex(1);
    store.FillMissingTranslations();
    store.CurrentLanguage()->Texts.insert("cxGrid_Catg_NET", "Netzwerk");
    // An edit made to the file while the program runs takes effect on reload.
    WriteFile(file, WithGerman() + "resParity=\"Parität\"\n");
    // Reload reads the file again, discarding the filled and added keys that were never saved, and
    // keeps the active index. The appended line lands in [1031] because that section is last in
    // the file.
    QVERIFY(store.Reload());
    QCOMPARE(store.ActiveIndex(), 1);
    const TLanguage *de = store.CurrentLanguage();
    // Three keys: the two German ones from the file plus the new resParity.
    QCOMPARE(de->Texts.size(), 3);
    QVERIFY(!de->Texts.contains("cxGrid_Catg_NET"));
    QCOMPARE(de->Texts.value("resParity"), QStringLiteral("Parität"));
}

void TstTranslation::refusedSaveNamesTheFile() {
    QTemporaryDir dir;
    // A regular file named "plain" makes it impossible to create plain/Language.ini.
    WriteFile(dir.filePath("plain"), "x");
    const QString file = dir.filePath("plain") + "/Language.ini";
    TTranslationStore store;
    QVERIFY(!store.Prepare(file));         // cannot be created ...
    QCOMPARE(store.Languages().size(), 1); // ... but the built-in languages are there
    try {
        // A refused write does not return false; it throws EIniWriteError, which carries the
        // file's path.
        store.Save();
        QFAIL("a refused write must raise an error");
    } catch (const EIniWriteError &e) {
        QCOMPARE(e.FileName(), file);
        QVERIFY2(QString::fromStdString(e.what()).contains(file), e.what());
    }
    QVERIFY(!TTranslationStore().Save()); // never prepared: nothing to save
}

void TstTranslation::localeDisplayName_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("1028") << 1028 << "Chinese (Taiwan)";
    QTest::newRow("1031") << 1031 << "German (Germany)";
    QTest::newRow("1033") << 1033 << "English (United States)";
    QTest::newRow("1036") << 1036 << "French (France)";
    QTest::newRow("1049") << 1049 << "Russian (Russia)";
    QTest::newRow("2052") << 2052 << "Chinese (China)";
    QTest::newRow("2070") << 2070 << "Portuguese (Portugal)";
    QTest::newRow("3082") << 3082 << "Spanish (Spain)";
    // Ids without an entry fall back to "Locale " followed by the number.
    QTest::newRow("unknown") << 12345 << "Locale 12345";
}

void TstTranslation::localeDisplayName() {
    QFETCH(int, id);
    QFETCH(QString, name);
    QCOMPARE(TTranslationStore::LocaleDisplayName(id), name);
}

void TstTranslation::localeIdOf_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("id");
    QTest::newRow("zh_CN") << "zh_CN" << 2052;
    QTest::newRow("zh_TW") << "zh_TW" << 1028;
    QTest::newRow("de_DE") << "de_DE" << 1031;
    // A region without its own id falls back to the id of its language, here German (Germany).
    QTest::newRow("de_AT falls back to the language") << "de_AT" << 1031;
    QTest::newRow("pt_BR") << "pt_BR" << 1046;
    QTest::newRow("en_US") << "en_US" << 1033;
    // The "C" locale maps to US English, 1033.
    QTest::newRow("C is English") << "C" << 1033;
}

void TstTranslation::localeIdOf() {
    QFETCH(QString, locale);
    QFETCH(int, id);
    QCOMPARE(TTranslationStore::LocaleIdOf(QLocale(locale)), id);
}

QTEST_GUILESS_MAIN(TstTranslation)
#include "tst_translation.moc"
