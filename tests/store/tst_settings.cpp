// Cfg.ini and SoftCfg.ini: value encodings, defaults, what is kept and what is written, and that
// neither a corrupt file nor a refused write loses anything.

#include "TestHome.h"
#include "uGlobals.h"
#include "uIniFile.h"
#include "uIniFwUp.h"
#include "uIniOpt.h"
#include "uIniSearch.h"
#include "uIniSys.h"
#include "uSettings.h"
#include "uSoftCfg.h"
#include "uTranslation.h"

#include "SmallDisk.h"
#include "TestFiles.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

namespace {

/// Non-empty, non-comment lines of an INI text, with line ends stripped.
QStringList Lines(const QByteArray &AData) {
    // Splits on line feeds only; trimming also drops a trailing carriage return, so CR LF files
    // compare like LF ones. Lines starting with ';' are kept, and the tests compare them too.
    QStringList r;
    for (const QString &l : QString::fromUtf8(AData).split(u'\n')) {
        const QString t = l.trimmed();
        if (!t.isEmpty())
            r << t;
    }
    return r;
}

/// The three settings files, each through its own reader and writer.
class TNamedFile {
public:
    // Chooses the reader and writer by the name alone: Cfg.ini goes through the global settings,
    // SoftCfg.ini through TSoftCfg, and any other name through the translation store.
    TNamedFile(const QString &AName, const QString &AFile) : FName(AName), FFile(AFile) {}
    /// Reads the file as the program does at start; returns the warning about it.
    QString Load() {
        // Cfg.ini loads into the global section objects, and the loader's return value is the
        // warning.
        if (FName == QLatin1String("Cfg.ini"))
            return LoadAllSettings(FFile);
        if (FName == QLatin1String("SoftCfg.ini"))
            return FSoft.LoadFromFile(FFile);
        // The translation store reads the file in Prepare and reports any trouble through Problem.
        FLang.Prepare(FFile);
        return FLang.Problem();
    }
    /// Writes it as the program does at exit, with something new in it.
    void Save() {
        // Each branch changes one value first, so the save has something new to write and really
        // touches the file.
        if (FName == QLatin1String("Cfg.ini")) {
            gIniSys.SystemLocale = 1031;
            SaveAllSettings(FFile);
        } else if (FName == QLatin1String("SoftCfg.ini")) {
            FSoft.Baud = QStringLiteral("9600");
            FSoft.SaveToFile(FFile);
        } else {
            // For the translation file, index 0 is made active and missing entries are filled in
            // before Save.
            FLang.SetActiveIndex(0);
            FLang.FillMissingTranslations();
            FLang.Save();
        }
    }

private:
    QString FName;
    QString FFile;
    // Every TNamedFile holds both FSoft and FLang, but only the one that matches FName is ever
    // used.
    TSoftCfg FSoft;
    TTranslationStore FLang;
};

/// Cfg.ini in ADir holding AContent.
QString CfgFileWith(const QTemporaryDir &ADir, const QByteArray &AContent) {
    // Writes AContent as Cfg.ini in ADir and returns its path.
    const QString file = ADir.filePath(QStringLiteral("Cfg.ini"));
    WriteFile(file, AContent);
    return file;
}

/// Every value the sections of Cfg.ini hold outside what their entries allow, as
/// "Section/Key=value" in table order.
QStringList CfgProblems() {
    // If any problem carries a different section or an empty reason, this returns one marker line
    // instead. The marker cannot equal any expected list, so the comparison fails and names the
    // section.
    QStringList r;
    for (const TIniSettings *s : CfgSections()) {
        for (const TrIniProblem &p : s->Problems()) {
            if (p.sSection != s->SectionName() || p.sWhy.isEmpty())
                return {QStringLiteral("unnamed problem in ") + s->SectionName()};
            r << p.sSection + u'/' + p.sKey + u'=' + p.sValue;
        }
    }
    return r;
}

// Puts every global section object back to its default-constructed state and sets gShowStream to
// true. It runs before each test and once after them all, so no test sees what an earlier one
// left.
void ResetGlobals() {
    gIniOpt = TIniOpt();
    gIniSearch = TIniSearch();
    gIniFwUp = TIniFwUp();
    gIniSys = TIniSys();
    gShowStream = true;
}

} // namespace

class TstSettings : public QObject {
    Q_OBJECT
private slots:
    void init() { ResetGlobals(); }
    void cleanupTestCase() { ResetGlobals(); }

    void integerEncoding_data();
    void integerEncoding();
    void booleanEncoding_data();
    void booleanEncoding();
    void defaultsWithoutFile();
    void nullAccessorDoesNothing();
    void createdFromNothing();
    void unknownKeysStayInPlace();
    void singleSectionSaveKeepsTheOthers();
    void stringsRoundTrip();
    void corruptFileGivesDefaultsAndIsNotRewritten();
    void unreadableFileIsNotReplaced();
    void refusedWriteNamesTheFile_data();
    void refusedWriteNamesTheFile();
    void softCfgRoundTrip();
    void defaultFileIsInTheHomeFolder();
    void fullDiskKeepsEveryFile_data();
    void fullDiskKeepsEveryFile();
    void unusableFilesAreNeitherReadNorReplaced_data();
    void unusableFilesAreNeitherReadNorReplaced();
    void strayLinesAreReadAndSavedStably_data();
    void strayLinesAreReadAndSavedStably();
    void otherEncodingsAreReadAndKept_data();
    void otherEncodingsAreReadAndKept();
    void unreadableContentIsKeptAsBadCopy_data();
    void unreadableContentIsKeptAsBadCopy();
    void everyKeyIsDeclaredOnce();
    void valuesOutsideTheirLimitsAreLoadedAndNamed_data();
    void valuesOutsideTheirLimitsAreLoadedAndNamed();
};

// The hex prefix is accepted in either case. "0xFFFFFFFF" gives -1, the same 32 bits read as
// signed. Anything that is not a whole decimal or hex number within 32 bits falls back to the
// default 3.
void TstSettings::integerEncoding_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("decimal") << "5" << 5;
    QTest::newRow("negative") << "-7" << -7;
    QTest::newRow("hex lower x") << "0x0A" << 10;
    QTest::newRow("hex upper X") << "0X1f" << 31;
    QTest::newRow("hex all bits") << "0xFFFFFFFF" << -1;
    QTest::newRow("letters") << "ten" << 3;
    QTest::newRow("empty") << "" << 3;
    QTest::newRow("bare 0x") << "0x" << 3;
    QTest::newRow("bad hex digits") << "0xZZ" << 3;
    QTest::newRow("hex too long") << "0x100000000" << 3;
    QTest::newRow("decimal overflow") << "99999999999" << 3;
    QTest::newRow("trailing junk") << "12ab" << 3;
}

void TstSettings::integerEncoding() {
    QFETCH(QString, value);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString file = dir.filePath("Cfg.ini");
    // Only ATMaxReSendNum is written. ATUartSendIntervalMs staying at its default of 1200 shows
    // that a bad value affects only its own key.
    WriteFile(file, "[AT]\nATMaxReSendNum=" + value.toUtf8() + "\n");
    TIniOpt opt;
    opt.LoadFromFile(file);
    QCOMPARE(opt.ATMaxReSendNum, expected);
    QCOMPARE(opt.ATUartSendIntervalMs, 1200);
}

// Any whole number other than zero is true, hex included. A word or an empty value gives the
// default passed in; rows with both defaults show that "yes" is no value of its own.
void TstSettings::booleanEncoding_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("defaultValue");
    QTest::addColumn<bool>("expected");
    QTest::newRow("1") << "1" << false << true;
    QTest::newRow("0") << "0" << true << false;
    QTest::newRow("2 is true") << "2" << false << true;
    QTest::newRow("-1 is true") << "-1" << false << true;
    QTest::newRow("hex zero") << "0x0" << true << false;
    QTest::newRow("yes is the default (true)") << "yes" << true << true;
    QTest::newRow("yes is the default (false)") << "yes" << false << false;
    QTest::newRow("empty is the default") << "" << true << true;
}

void TstSettings::booleanEncoding() {
    QFETCH(QString, value);
    QFETCH(bool, defaultValue);
    QFETCH(bool, expected);
    // An accessor with an empty file name, filled from memory by LoadData.
    TIniFile ini{QString()};
    ini.LoadData("[S]\nB=" + value.toUtf8() + "\n");
    QCOMPARE(ini.ReadBool("S", "B", defaultValue), expected);
    // A key that is absent also gives the default.
    QCOMPARE(ini.ReadBool("S", "Missing", defaultValue), defaultValue);
}

void TstSettings::defaultsWithoutFile() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Cfg.ini");
    // The globals are first set away from their defaults, so loading must actively put the
    // defaults back rather than leave the values alone.
    gIniOpt.ATMaxReSendNum = 9;
    gIniSearch.SearchPort = 1;
    gIniSys.SystemLocale = 2052;
    LoadAllSettings(file);
    QCOMPARE(gIniOpt.ATUartSendIntervalMs, 1200);
    QCOMPARE(gIniOpt.ATUdpSendIntervalMs, 1000);
    QCOMPARE(gIniOpt.ATMaxReSendNum, 3);
    QVERIFY(gIniOpt.ATShowStream);
    QVERIFY(gIniOpt.ATWaitModuleRespond);
    QCOMPARE(gIniSearch.SearchWord, DefaultSearchWord());
    QCOMPARE(gIniSearch.SearchWord.size(), 10);
    // The default search word is 10 characters, each printable ASCII from 33 to 126, so it has no
    // spaces or control characters.
    QVERIFY(std::all_of(gIniSearch.SearchWord.begin(), gIniSearch.SearchWord.end(),
                        [](QChar c) { return c.unicode() > 32 && c.unicode() < 127; }));
    QCOMPARE(gIniSearch.SearchPort, 48899);
    QVERIFY(gIniSearch.SearchTarget.isEmpty());
    QVERIFY(gIniFwUp.FwUpDevMac.isEmpty() && gIniFwUp.FwUpPath.isEmpty());
    QVERIFY(gIniFwUp.FwUpChkMac);
    QCOMPARE(gIniSys.SystemLocale, -1);
    // Loading without a file must not leave one behind.
    QVERIFY2(!QFile::exists(file), "loading must never create the file");
}

// A null accessor is ignored by both load and save, and the value set before stays.
void TstSettings::nullAccessorDoesNothing() {
    TIniOpt opt;
    opt.ATMaxReSendNum = 7;
    opt.LoadSettings(nullptr);
    opt.SaveSettings(nullptr);
    QCOMPARE(opt.ATMaxReSendNum, 7);
    TIniSys sys;
    sys.SystemLocale = 5;
    sys.LoadSettings(nullptr);
    QCOMPARE(sys.SystemLocale, 5);
}

// Saving with no file present writes all four sections in the order shown. ShowStream=0 comes from
// gShowStream, not from gIniOpt.ATShowStream, which is still true. WaitModuleRespond is not
// written when it was never in the file.
void TstSettings::createdFromNothing() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Cfg.ini");
    gIniFwUp.FwUpChkMac = false;
    gIniSys.SystemLocale = 2052;
    gShowStream = false;
    SaveAllSettings(file);
    const QStringList expected = {"[AT]",
                                  "ATUartSendIntervalMs=1200",
                                  "ATUdpSendIntervalMs=1000",
                                  "ATMaxReSendNum=3",
                                  "ShowStream=0",
                                  "[Search]",
                                  "Word=" + DefaultSearchWord(),
                                  "Port=48899",
                                  "Target=",
                                  "[FwUp]",
                                  "DevMac=",
                                  "DevIp=",
                                  "LoIp=",
                                  "Path=",
                                  "ChkMac=0",
                                  "[System]",
                                  "Locale=2052",
                                  "AskBeforeBoldPerform=1"};
    QCOMPARE(Lines(ReadFile(file)), expected);
    QVERIFY(!ReadFile(file).contains("WaitModuleRespond"));
    // The temporary file of the safe write is gone.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Cfg.ini"});
}

void TstSettings::unknownKeysStayInPlace() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Cfg.ini");
    // The file holds a comment, an unknown section and an unknown key. ShowStream=yes is no
    // number, and ATMaxReSendNum is written in hex.
    WriteFile(file, "; operator notes\n"
                    "[Extra]\nKeep=me\n\n"
                    "[AT]\nWaitModuleRespond=0\nShowStream=yes\nFuture=42\nATMaxReSendNum=0x0A\n");
    LoadAllSettings(file);
    QCOMPARE(gIniOpt.ATMaxReSendNum, 10);
    QVERIFY(gIniOpt.ATShowStream);
    QVERIFY(!gIniOpt.ATWaitModuleRespond);
    // WaitModuleRespond=0 is read into gIniOpt, but gWaitModuleRespond stays true.
    QVERIFY2(gWaitModuleRespond, "the key is read but does not drive the reply matching");

    // gShowStream takes the value read from the file, so ShowStream is written back as 1.
    gShowStream = gIniOpt.ATShowStream;
    SaveAllSettings(file);
    const QStringList lines = Lines(ReadFile(file));
    // Known keys are rewritten where they stood, hex as decimal (0x0A becomes 10), and keys that
    // were absent are added at the end of their section.
    QCOMPARE(lines.mid(0, 3), (QStringList{"; operator notes", "[Extra]", "Keep=me"}));
    QCOMPARE(lines.mid(3, 8),
             (QStringList{"[AT]", "WaitModuleRespond=0", "ShowStream=1", "Future=42",
                          "ATMaxReSendNum=10", "ATUartSendIntervalMs=1200",
                          "ATUdpSendIntervalMs=1000", "[Search]"}));
}

void TstSettings::singleSectionSaveKeepsTheOthers() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Cfg.ini");
    // Only the [System] section is loaded and saved. [AT] must come through untouched, and
    // [System] gains its absent AskBeforeBoldPerform=1.
    WriteFile(file, "[AT]\nATMaxReSendNum=5\n[System]\nLocale=1031\n");
    TIniSys sys;
    sys.LoadFromFile(file);
    QCOMPARE(sys.SystemLocale, 1031);
    sys.SystemLocale = 0;
    sys.SaveToFile(file);
    QCOMPARE(Lines(ReadFile(file)), (QStringList{"[AT]", "ATMaxReSendNum=5", "[System]", "Locale=0",
                                                 "AskBeforeBoldPerform=1"}));
}

void TstSettings::stringsRoundTrip() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Cfg.ini");
    // Non-ASCII text together with ';' and '=' in a value must come back unchanged after a save
    // and a load.
    gIniFwUp.FwUpPath = QStringLiteral("/home/操作员/固件 v2;1=a.bin");
    gIniFwUp.FwUpDevMac = "AC:CF:23:00:11:22";
    gIniSearch.SearchWord = "HELLO";
    gIniSearch.SearchTarget = "127.0.0.1";
    gIniSearch.SearchPort = 4464;
    SaveAllSettings(file);
    ResetGlobals();
    LoadAllSettings(file);
    QCOMPARE(gIniFwUp.FwUpPath, QStringLiteral("/home/操作员/固件 v2;1=a.bin"));
    QCOMPARE(gIniFwUp.FwUpDevMac, QStringLiteral("AC:CF:23:00:11:22"));
    QCOMPARE(gIniSearch.SearchWord, QStringLiteral("HELLO"));
    QCOMPARE(gIniSearch.SearchTarget, QStringLiteral("127.0.0.1"));
    QCOMPARE(gIniSearch.SearchPort, 4464);
}

void TstSettings::corruptFileGivesDefaultsAndIsNotRewritten() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Cfg.ini");
    QByteArray garbage;
    // 131 is odd, so (i * 131 + 7) % 256 runs through all 256 byte values in every block of 256,
    // and 4096 bytes cover each value 16 times.
    for (int i = 0; i < 4096; ++i)
        garbage += char((i * 131 + 7) % 256);
    // Taking out every '=' and '[' means no line can be read as a key or a section, so only the
    // defaults remain.
    garbage.replace('=', '#');
    garbage.replace('[', '#');
    WriteFile(file, garbage);
    const QDateTime before = QFileInfo(file).lastModified();
    LoadAllSettings(file);
    QCOMPARE(gIniOpt.ATMaxReSendNum, 3);
    QCOMPARE(gIniSearch.SearchPort, 48899);
    QCOMPARE(gIniSys.SystemLocale, -1);
    // Both the bytes and the modification time are unchanged: loading never rewrites a file it
    // could not use.
    QCOMPARE(ReadFile(file), garbage);
    QCOMPARE(QFileInfo(file).lastModified(), before);
}

void TstSettings::unreadableFileIsNotReplaced() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Cfg.ini");
    WriteFile(file, "[AT]\nATMaxReSendNum=5\n");
    // All permission bits are cleared. If the file can still be opened, the process has rights to
    // read any file and the test cannot run.
    QFile::setPermissions(file, QFileDevice::Permissions());
    if (QFile(file).open(QIODevice::ReadOnly))
        QSKIP("running with rights that read any file");
    LoadAllSettings(file);
    QCOMPARE(gIniOpt.ATMaxReSendNum, 3);
    // Saving over a file it could not read throws EIniWriteError instead of replacing it.
    // Permissions are then restored so the content can be checked.
    QVERIFY_THROWS_EXCEPTION(EIniWriteError, SaveAllSettings(file));
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(ReadFile(file), QByteArray("[AT]\nATMaxReSendNum=5\n"));
}

void TstSettings::refusedWriteNamesTheFile_data() {
    QTest::addColumn<bool>("readOnlyDir");
    // The two ways a write is refused: the parent path is an ordinary file, or the folder is
    // read-only.
    QTest::newRow("folder is a file") << false;
    QTest::newRow("read-only folder") << true;
}

void TstSettings::refusedWriteNamesTheFile() {
    QFETCH(bool, readOnlyDir);
    QTemporaryDir dir;
    QString file;
    QByteArray original;
    if (readOnlyDir) {
        const QString sub = dir.filePath("ro");
        QVERIFY(QDir().mkdir(sub));
        file = sub + "/Cfg.ini";
        original = "[AT]\nATMaxReSendNum=5\n";
        WriteFile(file, original);
        // The folder is left with owner read and execute only. The probe file shows whether the
        // process can write anyway; write access is restored before skipping so the temporary
        // folder can still be removed.
        QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QFile probe(sub + "/probe");
        if (probe.open(QIODevice::WriteOnly)) {
            probe.close();
            probe.remove();
            QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
            QSKIP("running with rights that write into any folder");
        }
    } else {
        // "plain" is an ordinary file, so no file can be created below it.
        WriteFile(dir.filePath("plain"), "x");
        file = dir.filePath("plain") + "/Cfg.ini";
    }
    try {
        SaveAllSettings(file);
        // QFAIL is reached only if no exception was thrown. The exception carries the file name,
        // and what() must mention it.
        QFAIL("a refused write must raise an error");
    } catch (const EIniWriteError &e) {
        QCOMPARE(e.FileName(), file);
        QVERIFY2(QString::fromStdString(e.what()).contains(file), e.what());
    }
    if (readOnlyDir) {
        QCOMPARE(ReadFile(file), original);
        // Write access is given back so QTemporaryDir can remove the folder.
        QFile::setPermissions(dir.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
    }
}

void TstSettings::softCfgRoundTrip() {
    QTemporaryDir dir;
    const QString file = dir.filePath("SoftCfg.ini");
    TSoftCfg empty;
    // Loading a SoftCfg.ini that does not exist leaves every field empty and creates no file.
    empty.LoadFromFile(file);
    QVERIFY(empty.Baud.isEmpty() && empty.LocalIp.isEmpty());
    QVERIFY(!QFile::exists(file));

    // An unrelated section placed first must still open the file after the save.
    WriteFile(file, "[Other]\nx=1\n");
    TSoftCfg cfg;
    cfg.Baud = "57600";
    cfg.ByteSize = "_7";
    cfg.CommName = "/dev/ttyUSB0";
    cfg.FC = "FC";
    cfg.Parity = "Even";
    cfg.StopBits = "_2";
    cfg.LocalIp = "127.0.0.1";
    cfg.SaveToFile(file);

    TSoftCfg back;
    back.LoadFromFile(file);
    QCOMPARE(back.Baud, cfg.Baud);
    QCOMPARE(back.ByteSize, cfg.ByteSize);
    QCOMPARE(back.CommName, cfg.CommName);
    QCOMPARE(back.FC, cfg.FC);
    QCOMPARE(back.Parity, cfg.Parity);
    QCOMPARE(back.StopBits, cfg.StopBits);
    QCOMPARE(back.LocalIp, cfg.LocalIp);
    QVERIFY(ReadFile(file).startsWith("[Other]\nx=1\n"));
}

void TstSettings::defaultFileIsInTheHomeFolder() {
    // TTestHome provides a home folder. Without a file argument, save and load use Cfg.ini there,
    // the path GetCfgIniFile reports.
    TTestHome home;
    gIniSys.SystemLocale = 1049;
    SaveAllSettings();
    QVERIFY(QFile::exists(home.File("Cfg.ini")));
    QCOMPARE(GetCfgIniFile(), home.File("Cfg.ini"));
    gIniSys.SystemLocale = -1;
    LoadAllSettings();
    QCOMPARE(gIniSys.SystemLocale, 1049);
}

// One row for each settings file, each with content that file's reader understands.
void TstSettings::fullDiskKeepsEveryFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("Cfg.ini") << "Cfg.ini"
                             << QByteArray("[AT]\nATMaxReSendNum=5\n[System]\nLocale=2052\n");
    QTest::newRow("SoftCfg.ini") << "SoftCfg.ini"
                                 << QByteArray("[TfrmMain]\ndxBarComboBaud=57600\n");
    QTest::newRow("Language.ini") << "Language.ini"
                                  << QByteArray("[1036]\nresBaud=\"D\xc3\xa9\x62it\"\n");
}

void TstSettings::fullDiskKeepsEveryFile() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    const QString dir = SmallDiskDir();
    // The rest of the body runs only when SmallDiskDir names a folder. Otherwise the work is
    // handed to RunOnSmallDisk(64), whose skip reason, exit code and output decide this run.
    if (dir.isEmpty()) {
        const TrSmallDiskRun run = RunOnSmallDisk(64);
        if (!run.sSkip.isEmpty())
            QSKIP(qPrintable(run.sSkip));
        QVERIFY2(run.iExit == 0, qPrintable(run.sOutput));
        return;
    }
    const QString file = dir + QLatin1Char('/') + name;
    // The file is loaded before the disk is filled, so that Save has loaded state to write when it
    // fails.
    WriteFile(file, content);
    TNamedFile named(name, file);
    named.Load();
    QVERIFY(FillDisk(dir));
    try {
        named.Save();
        QFAIL("a write to a full disk must raise an error");
    } catch (const EIniWriteError &e) {
        QCOMPARE(e.FileName(), file);
        QVERIFY2(QString::fromUtf8(e.what()).contains(file), e.what());
    }
    // The refused write leaves the old content as it was.
    QCOMPARE(ReadFile(file), content);
    // No temporary file is left to take the space.
    QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{name, "filler"}));
}

// Each row gives a file name, the kind of entry to put at that path, and the text the warning must
// contain.
void TstSettings::unusableFilesAreNeitherReadNorReplaced_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("Cfg.ini a FIFO") << "Cfg.ini"
                                    << "fifo"
                                    << "FIFO";
    QTest::newRow("Cfg.ini linked to /dev/zero") << "Cfg.ini"
                                                 << "zero"
                                                 << "device";
    QTest::newRow("Cfg.ini too large") << "Cfg.ini"
                                       << "huge"
                                       << "larger than 1 MiB";
    QTest::newRow("Cfg.ini a folder") << "Cfg.ini"
                                      << "folder"
                                      << "folder";
    QTest::newRow("SoftCfg.ini a FIFO") << "SoftCfg.ini"
                                        << "fifo"
                                        << "FIFO";
    QTest::newRow("Language.ini linked to /dev/zero") << "Language.ini"
                                                      << "zero"
                                                      << "device";
}

void TstSettings::unusableFilesAreNeitherReadNorReplaced() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    // MaxFileSize 'x' characters after a short header, so the file is larger than the limit by the
    // header's length.
    const QByteArray huge = "[AT]\nATMaxReSendNum=5\n;" + QByteArray(TIniFile::MaxFileSize, 'x');
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    else if (kind == "zero")
        QVERIFY(QFile::link("/dev/zero", file));
    else if (kind == "huge")
        WriteFile(file, huge);
    else
        QVERIFY(QDir().mkdir(file));

    TNamedFile named(name, file);
    // The warning names both the path and the reason. The globals keep their defaults, shown by
    // ATMaxReSendNum staying 3, and Save throws rather than replace the entry.
    const QString warning = named.Load();
    QVERIFY2(warning.contains(file) && warning.contains(reason), qPrintable(warning));
    QCOMPARE(gIniOpt.ATMaxReSendNum, 3);
    QVERIFY_THROWS_EXCEPTION(EIniWriteError, named.Save());

    const QFileInfo info(file);
    if (kind == "fifo") {
        struct stat st {};
        // lstat examines the entry itself, so a FIFO is checked without ever being opened.
        QCOMPARE(::lstat(QFile::encodeName(file).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    } else if (kind == "zero") {
        QCOMPARE(info.symLinkTarget(), QStringLiteral("/dev/zero"));
    } else if (kind == "huge") {
        QCOMPARE(ReadFile(file), huge);
    } else {
        QVERIFY(info.isDir());
    }
    // Nothing was put beside it either.
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{name});
}

// A "[Search" line left open puts Port=4464 into [AT], so the port stays 48899. A byte-order mark
// in the middle of the file, before a section or before a key, is passed over, and the port is
// read as 4464.
void TstSettings::strayLinesAreReadAndSavedStably_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("port");
    // A section line left open opens no section: what follows stays in the section before it.
    QTest::newRow("section line left open")
        << QByteArray("[AT]\nATMaxReSendNum=5\n[Search\nPort=4464\n[System]\nLocale=1031\n")
        << 48899;
    QTest::newRow("section line left open, CR LF and blanks")
        << QByteArray("[AT]\r\nATMaxReSendNum=5\r\n  [Search\r\nPort=4464\r\n[System]\r\n"
                      "Locale=1031\r\n")
        << 48899;
    QTest::newRow("files joined, each with its byte-order mark")
        << QByteArray("\xEF\xBB\xBF[AT]\nATMaxReSendNum=5\n\xEF\xBB\xBF[Search]\nPort=4464\n"
                      "[System]\nLocale=1031\n")
        << 4464;
    QTest::newRow("byte-order mark before a key")
        << QByteArray("[AT]\nATMaxReSendNum=5\n[Search]\n\xEF\xBB\xBFPort=4464\n[System]\n"
                      "Locale=1031\n")
        << 4464;
}

void TstSettings::strayLinesAreReadAndSavedStably() {
    QFETCH(QByteArray, content);
    QFETCH(int, port);
    QTemporaryDir dir;
    const QString file = CfgFileWith(dir, content);
    // The same three values must hold after the first load and after the reload.
    const auto check = [&] {
        QCOMPARE(gIniOpt.ATMaxReSendNum, 5);
        QCOMPARE(gIniSearch.SearchPort, port);
        QCOMPARE(gIniSys.SystemLocale, 1031);
    };
    QCOMPARE(LoadAllSettings(file), QString());
    check();
    SaveAllSettings(file);
    const QByteArray first = ReadFile(file);
    // Read again and saved again, the file neither changes nor loses what it held.
    ResetGlobals();
    QCOMPARE(LoadAllSettings(file), QString());
    check();
    SaveAllSettings(file);
    // A second load and save must give exactly the bytes of the first save, so nothing shifts from
    // one save to the next.
    QCOMPARE(ReadFile(file), first);
    // A section line left open is saved commented out, as ";[Search".
    if (content.contains("[Search\n") || content.contains("[Search\r"))
        QVERIFY(Lines(first).contains(QStringLiteral(";[Search")));
}

void TstSettings::otherEncodingsAreReadAndKept_data() {
    // The encoding is stored as a plain int and cast back to QStringConverter::Encoding.
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QByteArray>("bom");
    QTest::newRow("UTF-16LE") << int(QStringConverter::Utf16LE) << QByteArray("\xff\xfe");
    QTest::newRow("UTF-16BE") << int(QStringConverter::Utf16BE) << QByteArray("\xfe\xff");
    QTest::newRow("UTF-8 with BOM") << int(QStringConverter::Utf8) << QByteArray("\xef\xbb\xbf");
}

void TstSettings::otherEncodingsAreReadAndKept() {
    QFETCH(int, encoding);
    QFETCH(QByteArray, bom);
    const auto enc = QStringConverter::Encoding(encoding);
    QTemporaryDir dir;
    const QString file = dir.filePath("Cfg.ini");
    const QString path = QStringLiteral("C:\\固件\\v2.bin");
    // CR LF line ends, a comment and an unknown section, so that all three must survive in a
    // foreign encoding.
    const QString text =
        "; written elsewhere\r\n[AT]\r\nATMaxReSendNum=7\r\n[FwUp]\r\nPath=" + path +
        "\r\n[Extra]\r\nKeep=me\r\n";
    QStringEncoder encoder(enc);
    // The byte-order mark is written explicitly in front of the encoded text.
    WriteFile(file, bom + QByteArray(encoder(text)));

    QCOMPARE(LoadAllSettings(file), QString());
    QCOMPARE(gIniOpt.ATMaxReSendNum, 7);
    QCOMPARE(gIniFwUp.FwUpPath, path);
    SaveAllSettings(file);

    // Written back in the encoding it came in, with everything the file held.
    const QByteArray saved = ReadFile(file);
    // The save keeps the mark and the encoding. The rest must decode without errors and still hold
    // every line, plus [System], which the save adds.
    QVERIFY(saved.startsWith(bom));
    QStringDecoder decoder(enc);
    const QString back = decoder(saved.mid(bom.size()));
    QVERIFY(!decoder.hasError());
    const QStringList lines = Lines(back.toUtf8());
    for (const QString &line :
         {QStringLiteral("; written elsewhere"), QStringLiteral("Keep=me"), "Path=" + path,
          QStringLiteral("ATMaxReSendNum=7"), QStringLiteral("[System]")})
        QVERIFY2(lines.contains(line), qPrintable(line));
    ResetGlobals();
    QCOMPARE(LoadAllSettings(file), QString());
    QCOMPARE(gIniFwUp.FwUpPath, path);
    // Reading the file back gives the same path, and no temporary or bad copy is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Cfg.ini"});
}

// One row per settings file, since each reader must deal with unreadable content the same way.
void TstSettings::unreadableContentIsKeptAsBadCopy_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("Cfg.ini") << "Cfg.ini";
    QTest::newRow("SoftCfg.ini") << "SoftCfg.ini";
    QTest::newRow("Language.ini") << "Language.ini";
}

void TstSettings::unreadableContentIsKeptAsBadCopy() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString file = dir.filePath(name);
    // Not UTF-8 (a legacy code page, then binary), and no byte-order mark.
    const QByteArray first("[AT]\nATMaxReSendNum=5\nPath=C:\\\xb9\xcc\xbc\xfe\n", 35);
    const QByteArray second("\x00\x01[AT]\n\x00\x80\xff", 10);
    WriteFile(file, first);
    TNamedFile named(name, file);
    const QString warning = named.Load();
    // The warning names the file and the ".bad" copy. The defaults stay, and Save copies the
    // original bytes to file.bad and writes a fresh file that reads without problems.
    QVERIFY2(warning.contains(file) && warning.contains(".bad"), qPrintable(warning));
    QCOMPARE(gIniOpt.ATMaxReSendNum, 3);
    named.Save();
    QCOMPARE(ReadFile(file + ".bad"), first);
    const TIniFile now(file);
    QCOMPARE(now.Problem(), QString());
    QVERIFY(!now.Sections().isEmpty());

    // A later unreadable file gets a copy of its own; the first copy stays as it was.
    WriteFile(file, second);
    // A second bad file goes to ".bad.2", and the earlier ".bad" copy keeps its bytes.
    TNamedFile again(name, file);
    QVERIFY(!again.Load().isEmpty());
    again.Save();
    QCOMPARE(ReadFile(file + ".bad"), first);
    QCOMPARE(ReadFile(file + ".bad.2"), second);
    QCOMPARE(TIniFile(file).Problem(), QString());
}

void TstSettings::everyKeyIsDeclaredOnce() {
    TSoftCfg soft;
    QList<const TIniSettings *> sections{&soft};
    for (const TIniSettings *s : CfgSections())
        sections << s;
    // Sections and keys compare without regard to case, as the file accessor does.
    QStringList seen;
    QStringList keys;
    for (const TIniSettings *s : sections) {
        // An empty key list would let a section pass without checking anything.
        QVERIFY2(!s->KeyNames().isEmpty(), qPrintable(s->SectionName()));
        for (const QString &key : s->KeyNames()) {
            const QString id = (s->SectionName() + u'/' + key).toLower();
            QVERIFY2(!seen.contains(id), qPrintable(id));
            seen << id;
            keys << key;
        }
    }

    // In the settings units' sources each key is written exactly once: in its table.
    QByteArray sources;
    // QAV_SOURCE_DIR is joined with the literal at compile time. The files matching these patterns
    // are read into one buffer.
    QDirIterator it(QStringLiteral(QAV_SOURCE_DIR "/src/store"),
                    {"uIni*.cpp", "uIni*.h", "uSettings.*", "uSoftCfg.*"}, QDir::Files);
    while (it.hasNext())
        sources += ReadFile(it.next());
    // Shows that the patterns found the settings sources before any counting.
    QVERIFY(sources.contains("TIniSection"));
    for (const QString &key : keys) {
        // Each key, in double quotes, must occur exactly once across those sources; the message
        // gives the count otherwise.
        const QByteArray literal = '"' + key.toUtf8() + '"';
        QVERIFY2(
            sources.count(literal) == 1,
            qPrintable(
                QStringLiteral("%1 is written %2 times").arg(key).arg(sources.count(literal))));
    }
}

void TstSettings::valuesOutsideTheirLimitsAreLoadedAndNamed_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("problems"); // "Section/Key=value", in table order
    // With no content every value is at its default, and there are no problems.
    QTest::newRow("defaults") << QByteArray() << QStringList();
    // Each boundary value is allowed. Locale=-99 is no problem at all.
    QTest::newRow("all at their limits")
        << QByteArray("[AT]\nATUartSendIntervalMs=1\nATUdpSendIntervalMs=3600000\n"
                      "ATMaxReSendNum=0\n[Search]\nPort=65535\n[System]\nLocale=-99\n")
        << QStringList();
    // One step past each limit is named: UART interval below 1, UDP interval above 3600000,
    // resends below 0, port below 1.
    QTest::newRow("one past each limit")
        << QByteArray("[AT]\nATUartSendIntervalMs=0\nATUdpSendIntervalMs=3600001\n"
                      "ATMaxReSendNum=-1\n[Search]\nPort=0\n")
        << QStringList{"AT/ATUartSendIntervalMs=0", "AT/ATUdpSendIntervalMs=3600001",
                       "AT/ATMaxReSendNum=-1", "Search/Port=0"};
    // The problem gives the value in decimal: 0x7FFFFFFF appears as 2147483647. It is above the
    // resend maximum of 1000, and 70000 is above 65535.
    QTest::newRow("far out, hexadecimal")
        << QByteArray("[AT]\nATMaxReSendNum=0x7FFFFFFF\n[Search]\nPort=70000\n")
        << QStringList{"AT/ATMaxReSendNum=2147483647", "Search/Port=70000"};
    // An empty Word is a problem, but an empty Target is not.
    QTest::newRow("empty search word")
        << QByteArray("[Search]\nWord=\nTarget=\n") << QStringList{"Search/Word="};
}

void TstSettings::valuesOutsideTheirLimitsAreLoadedAndNamed() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, problems);
    QTemporaryDir dir;
    const QString file = CfgFileWith(dir, content);
    // Out-of-range values give no load warning; they only show up among the sections' problems.
    QCOMPARE(LoadAllSettings(file), QString());
    QCOMPARE(CfgProblems(), problems);

    // Loading keeps what the file says; the value is named where it is used.
    const TIniFile ini(file);
    // The globals hold exactly the raw values ReadInteger gives with the same defaults, so nothing
    // was clamped.
    QCOMPARE(gIniOpt.ATMaxReSendNum, ini.ReadInteger("AT", "ATMaxReSendNum", 3));
    QCOMPARE(gIniSearch.SearchPort, ini.ReadInteger("Search", "Port", 48899));
    // ProblemOf finds the port's problem exactly when the expected list names the port with its
    // current value, and its reason states the allowed range.
    const auto port = gIniSearch.ProblemOf(&TIniSearch::SearchPort);
    QCOMPARE(bool(port),
             problems.contains("Search/Port=" + QString::number(gIniSearch.SearchPort)));
    if (port)
        QCOMPARE(port->sWhy, QStringLiteral("not a whole number from 1 to 65535"));
    QCOMPARE(TIniSearch::KeyOf(&TIniSearch::SearchPort), QStringLiteral("Port"));
    QCOMPARE(TIniOpt::LimitsOf(&TIniOpt::ATMaxReSendNum).iMax, 1000);

    // Saved and read again, nothing is brought into its limits behind the user's back.
    SaveAllSettings(file);
    ResetGlobals();
    LoadAllSettings(file);
    QCOMPARE(CfgProblems(), problems);
}

QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
