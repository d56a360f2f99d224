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

#include "TestFiles.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

/// Non-empty, non-comment lines of an INI text, with line ends stripped.
QStringList Lines(const QByteArray &AData) {
    QStringList r;
    for (const QString &l : QString::fromUtf8(AData).split(u'\n')) {
        const QString t = l.trimmed();
        if (!t.isEmpty())
            r << t;
    }
    return r;
}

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
};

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
    WriteFile(file, "[AT]\nATMaxReSendNum=" + value.toUtf8() + "\n");
    TIniOpt opt;
    opt.LoadFromFile(file);
    QCOMPARE(opt.ATMaxReSendNum, expected);
    QCOMPARE(opt.ATUartSendIntervalMs, 1200);
}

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
    TIniFile ini{QString()};
    ini.LoadData("[S]\nB=" + value.toUtf8() + "\n");
    QCOMPARE(ini.ReadBool("S", "B", defaultValue), expected);
    QCOMPARE(ini.ReadBool("S", "Missing", defaultValue), defaultValue);
}

void TstSettings::defaultsWithoutFile() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Cfg.ini");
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
    QVERIFY(std::all_of(gIniSearch.SearchWord.begin(), gIniSearch.SearchWord.end(),
                        [](QChar c) { return c.unicode() > 32 && c.unicode() < 127; }));
    QCOMPARE(gIniSearch.SearchPort, 48899);
    QVERIFY(gIniSearch.SearchTarget.isEmpty());
    QVERIFY(gIniFwUp.FwUpDevMac.isEmpty() && gIniFwUp.FwUpPath.isEmpty());
    QVERIFY(gIniFwUp.FwUpChkMac);
    QCOMPARE(gIniSys.SystemLocale, -1);
    QVERIFY2(!QFile::exists(file), "loading must never create the file");
}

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
                                  "Locale=2052"};
    QCOMPARE(Lines(ReadFile(file)), expected);
    QVERIFY(!ReadFile(file).contains("WaitModuleRespond"));
    // The temporary file of the safe write is gone.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"Cfg.ini"});
}

void TstSettings::unknownKeysStayInPlace() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Cfg.ini");
    WriteFile(file, "; operator notes\n"
                    "[Extra]\nKeep=me\n\n"
                    "[AT]\nWaitModuleRespond=0\nShowStream=yes\nFuture=42\nATMaxReSendNum=0x0A\n");
    LoadAllSettings(file);
    QCOMPARE(gIniOpt.ATMaxReSendNum, 10);
    QVERIFY(gIniOpt.ATShowStream);
    QVERIFY(!gIniOpt.ATWaitModuleRespond);
    QVERIFY2(gWaitModuleRespond, "the key is read but does not drive the reply matching");

    gShowStream = gIniOpt.ATShowStream;
    SaveAllSettings(file);
    const QStringList lines = Lines(ReadFile(file));
    QCOMPARE(lines.mid(0, 3), (QStringList{"; operator notes", "[Extra]", "Keep=me"}));
    QCOMPARE(lines.mid(3, 8),
             (QStringList{"[AT]", "WaitModuleRespond=0", "ShowStream=1", "Future=42",
                          "ATMaxReSendNum=10", "ATUartSendIntervalMs=1200",
                          "ATUdpSendIntervalMs=1000", "[Search]"}));
}

void TstSettings::singleSectionSaveKeepsTheOthers() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Cfg.ini");
    WriteFile(file, "[AT]\nATMaxReSendNum=5\n[System]\nLocale=1031\n");
    TIniSys sys;
    sys.LoadFromFile(file);
    QCOMPARE(sys.SystemLocale, 1031);
    sys.SystemLocale = 0;
    sys.SaveToFile(file);
    QCOMPARE(Lines(ReadFile(file)),
             (QStringList{"[AT]", "ATMaxReSendNum=5", "[System]", "Locale=0"}));
}

void TstSettings::stringsRoundTrip() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Cfg.ini");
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
    for (int i = 0; i < 4096; ++i)
        garbage += char((i * 131 + 7) % 256);
    garbage.replace('=', '#');
    garbage.replace('[', '#');
    WriteFile(file, garbage);
    const QDateTime before = QFileInfo(file).lastModified();
    LoadAllSettings(file);
    QCOMPARE(gIniOpt.ATMaxReSendNum, 3);
    QCOMPARE(gIniSearch.SearchPort, 48899);
    QCOMPARE(gIniSys.SystemLocale, -1);
    QCOMPARE(ReadFile(file), garbage);
    QCOMPARE(QFileInfo(file).lastModified(), before);
}

void TstSettings::unreadableFileIsNotReplaced() {
    QTemporaryDir dir;
    const QString file = dir.filePath("Cfg.ini");
    WriteFile(file, "[AT]\nATMaxReSendNum=5\n");
    QFile::setPermissions(file, QFileDevice::Permissions());
    if (QFile(file).open(QIODevice::ReadOnly))
        QSKIP("running with rights that read any file");
    LoadAllSettings(file);
    QCOMPARE(gIniOpt.ATMaxReSendNum, 3);
    QVERIFY_THROWS_EXCEPTION(EIniWriteError, SaveAllSettings(file));
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(ReadFile(file), QByteArray("[AT]\nATMaxReSendNum=5\n"));
}

void TstSettings::refusedWriteNamesTheFile_data() {
    QTest::addColumn<bool>("readOnlyDir");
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
        WriteFile(dir.filePath("plain"), "x");
        file = dir.filePath("plain") + "/Cfg.ini";
    }
    try {
        SaveAllSettings(file);
        QFAIL("a refused write must raise an error");
    } catch (const EIniWriteError &e) {
        QCOMPARE(e.FileName(), file);
        QVERIFY2(QString::fromStdString(e.what()).contains(file), e.what());
    }
    if (readOnlyDir) {
        QCOMPARE(ReadFile(file), original);
        QFile::setPermissions(dir.filePath("ro"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
    }
}

void TstSettings::softCfgRoundTrip() {
    QTemporaryDir dir;
    const QString file = dir.filePath("SoftCfg.ini");
    TSoftCfg empty;
    empty.LoadFromFile(file);
    QVERIFY(empty.Baud.isEmpty() && empty.LocalIp.isEmpty());
    QVERIFY(!QFile::exists(file));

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
    TTestHome home;
    gIniSys.SystemLocale = 1049;
    SaveAllSettings();
    QVERIFY(QFile::exists(home.File("Cfg.ini")));
    QCOMPARE(GetCfgIniFile(), home.File("Cfg.ini"));
    gIniSys.SystemLocale = -1;
    LoadAllSettings();
    QCOMPARE(gIniSys.SystemLocale, 1049);
}

QTEST_GUILESS_MAIN(TstSettings)
#include "tst_settings.moc"
