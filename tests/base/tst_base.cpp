// Base routines shared by the whole program: text, address, byte and path routines.

#include "TestHome.h"
#include "uAddress.h"
#include "uHexText.h"
#include "uPaths.h"
#include "uTextUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Unit tests for choosing the home folder and the file paths that follow it, for text helpers, MAC
// and IPv4 parsing, and for byte and hex conversions. Most checks come in pairs: a _data slot
// fills rows, and the matching slot fetches one row and compares one call against the expected
// result. initTestCase shows that the first use of the home folder, with no explicit choice, takes
// the QAVCFG_HOME environment variable. cleanup clears that variable after every test function, so
// a value set by one test cannot leak into the next. FEnvHome lives for the whole run, so the
// folder created in it during initTestCase stays in place.
class TestBase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void homeFromArgs_data();
    void homeFromArgs();
    void homeExplicitIsCreated();
    void homeFromEnvironment();
    void homeDefaultsToExecutableFolder();
    void homeExplicitBeatsEnvironment();
    void fileNamesFollowHome();
    void shippedDataDb();
    void installedProgramDir_data();
    void installedProgramDir();
    void userConfigDirIsSharedByThePrograms();

    void textContains_data();
    void textContains();
    void removeText_data();
    void removeText();
    void removeTexts();
    void cutPrefix_data();
    void cutPrefix();
    void cutSuffix_data();
    void cutSuffix();
    void splitText_data();
    void splitText();
    void isMacText_data();
    void isMacText();
    void canonicalMac_data();
    void canonicalMac();
    void isIPv4Text_data();
    void isIPv4Text();
    void printableText_data();
    void printableText();
    void elidedText_data();
    void elidedText();

    void bufToChars();
    void bufToHex_data();
    void bufToHex();
    void hexToBytes_data();
    void hexToBytes();
    void hexToBytesRejects_data();
    void hexToBytesRejects();

private:
    QTemporaryDir FEnvHome;
};

void TestBase::initTestCase() {
    // The very first use of the home folder, without any SetHomeDir call, must choose it like
    // SetHomeDir() would: here from the environment.
    QVERIFY(FEnvHome.isValid());
    // The nested path does not exist yet, so the isDir check afterwards shows that GetExeDir
    // creates every missing folder.
    const QString sHome = FEnvHome.filePath(QStringLiteral("first/use"));
    qputenv("QAVCFG_HOME", sHome.toLocal8Bit());
    // The home folder always comes back with a trailing separator.
    QCOMPARE(GetExeDir(), sHome + u'/');
    QVERIFY(QFileInfo(sHome).isDir());
    // Later tests start with no variable set, so each one decides the environment for itself.
    qunsetenv("QAVCFG_HOME");
}

void TestBase::cleanup() {
    // Also runs after a test that failed before undoing its own qputenv.
    qunsetenv("QAVCFG_HOME");
}

// ---- Home folder ----------------------------------------------------------------------------

void TestBase::homeFromArgs_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    // HomeDirFromArgs gives an empty string without --home, and the value either after a separate
    // --home or after "--home=". A relative value is returned unchanged. The last --home wins, a
    // --home with no value gives empty, and a longer option such as --homedir does not count.
    QTest::newRow("none") << QStringList{"qavcfg"} << QString();
    QTest::newRow("separate") << QStringList{"qavcfg", "--home", "/tmp/h"} << "/tmp/h";
    QTest::newRow("equals") << QStringList{"qavcfg", "--home=/tmp/h2"} << "/tmp/h2";
    QTest::newRow("among others") << QStringList{"qavcfg", "-x", "--home", "rel/dir", "trace=up"}
                                  << "rel/dir";
    QTest::newRow("last wins") << QStringList{"qavcfg", "--home=/a", "--home", "/b"} << "/b";
    QTest::newRow("missing value") << QStringList{"qavcfg", "--home"} << QString();
    QTest::newRow("similar option") << QStringList{"qavcfg", "--homedir", "/c"} << QString();
}

void TestBase::homeFromArgs() {
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QCOMPARE(HomeDirFromArgs(args), expected);
}

void TestBase::homeExplicitIsCreated() {
    QTemporaryDir Tmp;
    const QString sHome = Tmp.filePath(QStringLiteral("a/b/c"));
    QVERIFY(!QFileInfo::exists(sHome));
    // SetHomeDir creates the whole chain a/b/c and returns it with a trailing separator, and
    // GetExeDir reports the same folder afterwards.
    QCOMPARE(SetHomeDir(sHome), sHome + u'/');
    QVERIFY(QFileInfo(sHome).isDir());
    QCOMPARE(GetExeDir(), sHome + u'/');
    // A trailing separator is not doubled.
    QCOMPARE(SetHomeDir(sHome + u'/'), sHome + u'/');
}

void TestBase::homeFromEnvironment() {
    QTemporaryDir Tmp;
    qputenv("QAVCFG_HOME", Tmp.path().toLocal8Bit());
    // With no argument, SetHomeDir takes the environment variable.
    QCOMPARE(SetHomeDir(), Tmp.path() + u'/');
    QCOMPARE(GetExeDir(), Tmp.path() + u'/');
}

void TestBase::homeDefaultsToExecutableFolder() {
    // The build folder of the test is writable, so it is the home folder.
    QCOMPARE(SetHomeDir(), QCoreApplication::applicationDirPath() + u'/');
}

void TestBase::homeExplicitBeatsEnvironment() {
    QTemporaryDir EnvDir;
    QTemporaryDir ArgDir;
    qputenv("QAVCFG_HOME", EnvDir.path().toLocal8Bit());
    // An explicit folder wins over the environment. An empty string from HomeDirFromArgs counts as
    // no choice, so the next call falls back to QAVCFG_HOME.
    QCOMPARE(SetHomeDir(HomeDirFromArgs({"qavcfg", "--home", ArgDir.path()})),
             ArgDir.path() + u'/');
    // Without --home the environment decides.
    QCOMPARE(SetHomeDir(HomeDirFromArgs({"qavcfg"})), EnvDir.path() + u'/');
}

void TestBase::fileNamesFollowHome() {
    // The test expects a TTestHome to make its path the home folder, so every file name below is
    // that folder plus a fixed file name.
    TTestHome Home;
    const QString sHome = Home.Path() + u'/';
    QCOMPARE(GetExeDir(), sHome);
    QCOMPARE(GetCfgIniFile(), sHome + "Cfg.ini");
    QCOMPARE(GetSoftCfgIniFile(), sHome + "SoftCfg.ini");
    QCOMPARE(GetLanguageIniFile(), sHome + "Language.ini");
    QCOMPARE(GetDataDbFile(), sHome + "data.db");
    QCOMPARE(GetDevKeepDbFile(), sHome + "DevKeep.db");
}

void TestBase::shippedDataDb() {
    // The build puts data.db beside the programs; the home folder does not matter.
    TTestHome Home;
    // The shipped database is looked up beside the executable, whatever the home folder is.
    const QString sBeside = QCoreApplication::applicationDirPath() + "/data.db";
    if (!QFileInfo::exists(sBeside))
        QSKIP("data.db was not built beside the test");
    QCOMPARE(GetShippedDataDbFile(), sBeside);
}

void TestBase::installedProgramDir_data() {
    QTest::addColumn<QString>("exeDir");
    QTest::addColumn<QString>("binDir");
    QTest::addColumn<QString>("dataDir");
    QTest::addColumn<bool>("expected");
    // IsInstalledProgramDir is true only when the executable's folder resolves to the bin folder
    // and the data folder exists. A trailing separator does not matter, and a link on either side
    // is followed. A build folder, a missing data folder, or a bin folder that does not exist all
    // give false.
    QTest::newRow("installed") << "usr/bin"
                               << "usr/bin"
                               << "usr/share/qavcfg" << true;
    QTest::newRow("trailing separator") << "usr/bin/"
                                        << "usr/bin"
                                        << "usr/share/qavcfg" << true;
    QTest::newRow("run through a link") << "bin"
                                        << "usr/bin"
                                        << "usr/share/qavcfg" << true;
    QTest::newRow("installed through a link") << "usr/bin"
                                              << "bin"
                                              << "usr/share/qavcfg" << true;
    QTest::newRow("build folder") << "build/bin"
                                  << "usr/bin"
                                  << "usr/share/qavcfg" << false;
    QTest::newRow("no data folder") << "usr/bin"
                                    << "usr/bin"
                                    << "usr/share/none" << false;
    QTest::newRow("neither folder exists") << "gone/bin"
                                           << "gone/bin"
                                           << "usr/share/qavcfg" << false;
}

void TestBase::installedProgramDir() {
    QFETCH(QString, exeDir);
    QFETCH(QString, binDir);
    QFETCH(QString, dataDir);
    QFETCH(bool, expected);
    QTemporaryDir Tmp;
    QDir root(Tmp.path());
    // The layout has usr/bin, usr/share/qavcfg, build/bin and a link bin pointing to usr/bin;
    // "gone" and "usr/share/none" are never created.
    QVERIFY(root.mkpath("usr/bin") && root.mkpath("usr/share/qavcfg") && root.mkpath("build/bin"));
    // The link target is relative, so it resolves against the folder holding the link, giving
    // Tmp/usr/bin.
    QVERIFY(QFile::link("usr/bin", Tmp.filePath("bin")));
    QCOMPARE(
        IsInstalledProgramDir(Tmp.filePath(exeDir), Tmp.filePath(binDir), Tmp.filePath(dataDir)),
        expected);
}

void TestBase::userConfigDirIsSharedByThePrograms() {
    // The command-line program reads the Cfg.ini the window wrote, whatever each is called.
    QTemporaryDir Config;
    // Whether the variable was set is kept apart from its value, so that an unset variable is
    // unset again afterwards rather than set to empty.
    const bool hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    const QString oldName = QCoreApplication::applicationName();
    qputenv("XDG_CONFIG_HOME", Config.path().toLocal8Bit());
    for (const char *name : {"QavCfg", "qavcfg-cli", "qavsim"}) {
        QCoreApplication::setApplicationName(QString::fromLatin1(name));
        // Each program name maps to the same QavCfg folder under XDG_CONFIG_HOME, so the programs
        // share one configuration.
        QCOMPARE(UserConfigDir(), Config.path() + "/QavCfg");
    }
    QCoreApplication::setApplicationName(oldName);
    if (hadXdg)
        qputenv("XDG_CONFIG_HOME", oldXdg);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

// ---- Text routines --------------------------------------------------------------------------

void TestBase::textContains_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sub");
    QTest::addColumn<bool>("expected");
    // TextContains is case-sensitive, and an empty sub never matches, not even inside empty text.
    QTest::newRow("inside") << "+OK=1,2"
                            << "OK" << true;
    QTest::newRow("whole") << "ERR"
                           << "ERR" << true;
    QTest::newRow("case differs") << "+ok"
                                  << "OK" << false;
    QTest::newRow("absent") << "+OK"
                            << "ERR" << false;
    QTest::newRow("empty sub") << "+OK"
                               << "" << false;
    QTest::newRow("empty text") << ""
                                << "OK" << false;
    QTest::newRow("both empty") << ""
                                << "" << false;
    QTest::newRow("longer sub") << "OK"
                                << "OK=" << false;
}

void TestBase::textContains() {
    QFETCH(QString, text);
    QFETCH(QString, sub);
    QFETCH(bool, expected);
    QCOMPARE(TextContains(text, sub), expected);
}

void TestBase::removeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sub");
    QTest::addColumn<QString>("expected");
    // RemoveText removes every occurrence in one left-to-right pass without re-scanning. In "aabb"
    // the middle "ab" goes, and the "ab" that the removal joins stays. In "aaa" the first "aa" is
    // removed, leaving "a". An empty sub leaves the text unchanged.
    QTest::newRow("every occurrence") << "\r\n+OK\r\n\r\n"
                                      << "\r\n"
                                      << "+OK";
    QTest::newRow("no re-scan of joined text") << "aabb"
                                               << "ab"
                                               << "ab";
    QTest::newRow("overlapping candidates") << "aaa"
                                            << "aa"
                                            << "a";
    QTest::newRow("absent") << "+OK"
                            << "ERR"
                            << "+OK";
    QTest::newRow("empty sub") << "+OK"
                               << ""
                               << "+OK";
    QTest::newRow("case-sensitive") << "OKok"
                                    << "ok"
                                    << "OK";
    QTest::newRow("everything") << "xxxx"
                                << "x"
                                << "";
}

void TestBase::removeText() {
    QFETCH(QString, text);
    QFETCH(QString, sub);
    QFETCH(QString, expected);
    QCOMPARE(RemoveText(text, sub), expected);
}

void TestBase::removeTexts() {
    // Applied in list order: removing "\r" first leaves no "\r\n" for the second entry.
    QCOMPARE(RemoveTexts("a\r\nb\r\n", {"\r", "\r\n"}), QString("a\nb\n"));
    // In the other order, "\r\n" goes first and leaves no "\r" to remove, so "a\r\nb\r\n" becomes
    // "ab".
    QCOMPARE(RemoveTexts("a\r\nb\r\n", {"\r\n", "\r"}), QString("ab"));
    QCOMPARE(RemoveTexts("a-b_c", {}), QString("a-b_c"));
    // A later entry sees what earlier removals joined.
    QCOMPARE(RemoveTexts("aXbb", {"X", "ab"}), QString("b"));
}

void TestBase::cutPrefix_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("after");
    // CutPrefix returns whether text starts with prefix and removes the prefix from text in place
    // only when cut is true. ignoreCase works with either side in upper case. An empty prefix
    // always matches and leaves text unchanged, and a prefix longer than text never matches.
    QTest::newRow("match cut") << "+OK=1,2"
                               << "+OK=" << true << false << true << "1,2";
    QTest::newRow("match no cut") << "+OK=1,2"
                                  << "+OK=" << false << false << true << "+OK=1,2";
    QTest::newRow("case differs") << "+OK=1,2"
                                  << "+ok=" << true << false << false << "+OK=1,2";
    QTest::newRow("ignore case cut") << "+OK=1,2"
                                     << "+ok=" << true << true << true << "1,2";
    QTest::newRow("ignore case lower text") << "+ok=x"
                                            << "+OK=" << true << true << true << "x";
    QTest::newRow("no match") << "+ERR=-1"
                              << "+OK" << true << false << false << "+ERR=-1";
    QTest::newRow("only at start") << "x+OK"
                                   << "+OK" << true << false << false << "x+OK";
    QTest::newRow("text shorter") << "+O"
                                  << "+OK" << true << false << false << "+O";
    QTest::newRow("whole text") << "+OK"
                                << "+OK" << true << false << true << "";
    QTest::newRow("empty prefix") << "abc"
                                  << "" << true << false << true << "abc";
    QTest::newRow("empty both") << ""
                                << "" << true << true << true << "";
    QTest::newRow("empty text") << ""
                                << "+OK" << true << false << false << "";
}

void TestBase::cutPrefix() {
    QFETCH(QString, text);
    QFETCH(QString, prefix);
    QFETCH(bool, cut);
    QFETCH(bool, ignoreCase);
    QFETCH(bool, expected);
    QFETCH(QString, after);
    QCOMPARE(CutPrefix(text, prefix, cut, ignoreCase), expected);
    QCOMPARE(text, after);
}

void TestBase::cutSuffix_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("ignoreCase");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QString>("after");
    // CutSuffix follows the same rules at the end of text: the result tells whether it matched,
    // and only cut changes text. An empty suffix always matches, and a suffix longer than text
    // never does.
    QTest::newRow("match cut") << "+OK\r\n"
                               << "\r\n"
                               << true << false << true << "+OK";
    QTest::newRow("match no cut") << "+OK\r\n"
                                  << "\r\n"
                                  << false << false << true << "+OK\r\n";
    QTest::newRow("suffix longer") << "ABC"
                                   << "ABCD" << true << false << false << "ABC";
    QTest::newRow("empty suffix") << "ABC"
                                  << "" << true << false << true << "ABC";
    QTest::newRow("empty suffix no cut") << "ABC"
                                         << "" << false << false << true << "ABC";
    QTest::newRow("case differs") << "value=on"
                                  << "ON" << true << false << false << "value=on";
    QTest::newRow("ignore case") << "value=on"
                                 << "ON" << true << true << true << "value=";
    QTest::newRow("only at end") << "ONx"
                                 << "ON" << true << false << false << "ONx";
    QTest::newRow("whole text") << "ABC"
                                << "ABC" << true << false << true << "";
}

void TestBase::cutSuffix() {
    QFETCH(QString, text);
    QFETCH(QString, suffix);
    QFETCH(bool, cut);
    QFETCH(bool, ignoreCase);
    QFETCH(bool, expected);
    QFETCH(QString, after);
    QCOMPARE(CutSuffix(text, suffix, cut, ignoreCase), expected);
    QCOMPARE(text, after);
}

void TestBase::printableText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // PrintableText writes \r, \n and \t as those escapes, and other control characters, DEL and
    // C1 codes as \x plus two lower-case hex digits. A backslash is not doubled, and characters
    // outside ASCII, such as Chinese, are kept.
    QTest::newRow("plain") << "QAV-M1 1.0"
                           << "QAV-M1 1.0";
    QTest::newRow("line breaks") << "a\r\nb"
                                 << "a\\r\\nb";
    QTest::newRow("tab") << "a\tb"
                         << "a\\tb";
    QTest::newRow("escape") << QStringLiteral("\x1b[2J") << "\\x1b[2J";
    QTest::newRow("NUL") << QString(QChar(0)) << "\\x00";
    QTest::newRow("DEL") << QStringLiteral("a\x7f") << "a\\x7f";
    QTest::newRow("C1") << QString(QChar(0x85)) << "\\x85";
    QTest::newRow("backslash stays") << "a\\nb"
                                     << "a\\nb";
    QTest::newRow("Chinese stays") << "模块"
                                   << "模块";
}

void TestBase::printableText() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(PrintableText(text), expected);
}

void TestBase::elidedText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("max");
    QTest::addColumn<QString>("expected");
    // The mark is the single ellipsis character U+2026 and counts toward max. For "abcde" with max
    // 4, three characters plus the mark give four.
    const QString mark(QChar(0x2026));
    QTest::newRow("shorter") << "abc" << 4 << "abc";
    QTest::newRow("exactly") << "abcd" << 4 << "abcd";
    QTest::newRow("one more") << "abcde" << 4 << "abc" + mark;
    // Long input keeps only max - 1 characters plus the mark: 65000 characters with max 8 give
    // seven x and the mark.
    QTest::newRow("much longer") << QString(65000, u'x') << 8 << QString(7, u'x') + mark;
    QTest::newRow("empty") << "" << 4 << "";
}

void TestBase::elidedText() {
    QFETCH(QString, text);
    QFETCH(int, max);
    QFETCH(QString, expected);
    QCOMPARE(ElidedText(text, max), expected);
}

void TestBase::splitText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QChar>("delim");
    QTest::addColumn<QStringList>("expected");
    const QChar cDot(u'.');
    const QChar cBar(u'|');
    // SplitText trims blanks around each item. Any character up to code 32, control characters
    // included, also separates items, and a run of blanks counts as one. A blank next to a
    // delimiter adds no empty item, but two delimiters in a row do. Empty or all-blank text gives
    // an empty list, and quotes have no effect.
    QTest::newRow("address") << "192.168.0.7" << cDot << QStringList{"192", "168", "0", "7"};
    QTest::newRow("blanks around")
        << "  192.168. 0.7 " << cDot << QStringList{"192", "168", "0", "7"};
    QTest::newRow("empty between") << "1..2" << cDot << QStringList{"1", "", "2"};
    QTest::newRow("trailing delimiter") << "1.2." << cDot << QStringList{"1", "2", ""};
    QTest::newRow("leading delimiter") << ".1" << cDot << QStringList{"", "1"};
    QTest::newRow("only delimiter") << "." << cDot << QStringList{"", ""};
    QTest::newRow("empty") << "" << cDot << QStringList{};
    QTest::newRow("only blanks") << " \t\r\n" << cDot << QStringList{};
    QTest::newRow("blank separates") << "a b" << cBar << QStringList{"a", "b"};
    QTest::newRow("blank run separates") << "a \t\r\nb" << cBar << QStringList{"a", "b"};
    QTest::newRow("blank then delimiter") << "a |b" << cBar << QStringList{"a", "b"};
    QTest::newRow("delimiter then blank") << "a| b" << cBar << QStringList{"a", "b"};
    QTest::newRow("control chars") << QStringLiteral("a\x01"
                                                     "b\x1f"
                                                     "c")
                                   << cBar << QStringList{"a", "b", "c"};
    QTest::newRow("no quoting") << "\"a|b\"" << cBar << QStringList{"\"a", "b\""};
    QTest::newRow("batch row") << "true|AT+WANN|false|true|500" << cBar
                               << QStringList{"true", "AT+WANN", "false", "true", "500"};
    QTest::newRow("batch row trailing bar")
        << "true|AT|false|true|" << cBar << QStringList{"true", "AT", "false", "true", ""};
    // The space inside "AT+X a" splits it, so this row has four items rather than three.
    QTest::newRow("command with space")
        << "true|AT+X a|false" << cBar << QStringList{"true", "AT+X", "a", "false"};
    // "!" is code 33, the first character above the blank range, so it does not separate.
    QTest::newRow("char 33 is no blank") << "a!b" << cBar << QStringList{"a!b"};
}

void TestBase::splitText() {
    QFETCH(QString, text);
    QFETCH(QChar, delim);
    QFETCH(QStringList, expected);
    QCOMPARE(SplitText(text, delim), expected);
}

void TestBase::isMacText_data() {
    QTest::addColumn<QString>("mac");
    QTest::addColumn<bool>("expected");
    // IsMacText accepts exactly twelve ASCII hex digits of either case. Separators, other lengths,
    // a full-width digit and empty text are rejected.
    QTest::newRow("upper") << "ACCF23A1B2C3" << true;
    QTest::newRow("lower") << "accf23a1b2c3" << true;
    QTest::newRow("digits") << "000000000000" << true;
    QTest::newRow("colons") << "AC:CF:23:A1:B2:C3" << false;
    QTest::newRow("11 digits") << "ACCF23A1B2C" << false;
    QTest::newRow("13 digits") << "ACCF23A1B2C3D" << false;
    QTest::newRow("non hex") << "ACCF23A1B2CG" << false;
    QTest::newRow("space") << "ACCF23A1B2 3" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("full-width digit") << QString::fromUtf8("ACCF23A1B2C\uFF13") << false;
}

void TestBase::isMacText() {
    QFETCH(QString, mac);
    QFETCH(bool, expected);
    QCOMPARE(IsMacText(mac), expected);
}

void TestBase::canonicalMac_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("mac"); // empty: not a MAC
    // CanonicalMac trims blanks. It accepts twelve bare digits, six pairs joined by one kind of
    // separator, ':' or '-', or three groups of four joined by dots. It writes the digits in upper
    // case without separators. Mixed separators, dotted pairs, uneven groups and five pairs fail.
    QTest::newRow("bare") << "accf23a1b2c3"
                          << "ACCF23A1B2C3";
    QTest::newRow("colons") << " ac:cf:23:A1:B2:C3 "
                            << "ACCF23A1B2C3";
    QTest::newRow("dashes") << "AC-CF-23-A1-B2-C3"
                            << "ACCF23A1B2C3";
    QTest::newRow("dotted quads") << "accf.23a1.b2c3"
                                  << "ACCF23A1B2C3";
    QTest::newRow("mixed separators") << "AC:CF-23:A1:B2:C3"
                                      << "";
    QTest::newRow("pairs with dots") << "AC.CF.23.A1.B2.C3"
                                     << "";
    QTest::newRow("uneven groups") << "ACC:F23:A1:B2:C3"
                                   << "";
    QTest::newRow("an address range") << "127.0.0.2-127.0.0.3"
                                      << "";
    QTest::newRow("five pairs") << "AC:CF:23:A1:B2"
                                << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestBase::canonicalMac() {
    QFETCH(QString, text);
    QFETCH(QString, mac);
    // The sentinel shows that a failed call leaves the output untouched, while a successful one
    // overwrites it with the canonical form.
    QString got = QStringLiteral("unchanged");
    QCOMPARE(CanonicalMac(text, got), !mac.isEmpty());
    QCOMPARE(got, mac.isEmpty() ? QStringLiteral("unchanged") : mac);
}

void TestBase::isIPv4Text_data() {
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("expected");
    QTest::newRow("plain") << "192.168.0.1" << true;
    QTest::newRow("zeros") << "0.0.0.0" << true;
    QTest::newRow("broadcast") << "255.255.255.255" << true;
    QTest::newRow("blanks around") << " 10.0.0.1 " << true;
    QTest::newRow("leading zeros") << "010.001.000.007" << true;
    QTest::newRow("hex items") << "$C0.$a8.0.$1" << true;
    QTest::newRow("hex FF") << "$FF.0.0.0" << true;
    QTest::newRow("256") << "192.168.0.256" << false;
    QTest::newRow("hex 100") << "$100.0.0.0" << false;
    QTest::newRow("three items") << "192.168.0" << false;
    QTest::newRow("trailing dot") << "192.168.0.1." << false;
    QTest::newRow("five items") << "1.2.3.4.5" << false;
    QTest::newRow("empty item") << "1..2.3" << false;
    QTest::newRow("negative") << "192.168.-1.1" << false;
    QTest::newRow("plus sign") << "192.168.+1.1" << false;
    QTest::newRow("letters") << "192.168.a.1" << false;
    QTest::newRow("bare dollar") << "192.168.$.1" << false;
    QTest::newRow("hex without dollar") << "192.168.0A.1" << false;
    QTest::newRow("huge") << "192.168.4294967297.1" << false;
    QTest::newRow("blank inside item") << "192.16 8.0.1" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("host name") << "localhost" << false;
}

void TestBase::isIPv4Text() {
    QFETCH(QString, ip);
    QFETCH(bool, expected);
    QCOMPARE(IsIPv4Text(ip), expected);
}

// ---- Byte routines ------------------------------------------------------------------------

void TestBase::bufToChars() {
    // Each byte becomes the character with the same code, NUL included, so six bytes give a string
    // of length six.
    const char Bytes[] = {'A', '\0', '\x7f', '\x80', '\xe9', '\xff'};
    const QString sText = BufToChars(Bytes, sizeof Bytes);
    QCOMPARE(sText.size(), qsizetype(6));
    for (int i = 0; i < 6; ++i)
        QCOMPARE(int(sText.at(i).unicode()), int(static_cast<unsigned char>(Bytes[i])));
    // Every byte comes back unchanged.
    QCOMPARE(sText.toLatin1(), QByteArray(Bytes, sizeof Bytes));
    // A length of zero, or a null buffer with a nonzero length, gives an empty string.
    QCOMPARE(BufToChars(Bytes, 0), QString());
    QCOMPARE(BufToChars(nullptr, 3), QString());
}

void TestBase::bufToHex_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("sep");
    QTest::addColumn<QString>("expected");
    // BytesToHex and BufToHex give the same result: two upper-case digits per byte, each followed
    // by the separator, including after the last byte. No bytes give an empty string, whatever the
    // separator.
    QTest::newRow("space after each") << QByteArray("\x2b\x6f\x6b") << " "
                                      << "2B 6F 6B ";
    QTest::newRow("no separator") << QByteArray("\x2b\x6f\x6b") << ""
                                  << "2B6F6B";
    QTest::newRow("single byte") << QByteArray("\x0a") << " "
                                 << "0A ";
    QTest::newRow("none") << QByteArray() << " "
                          << "";
    QTest::newRow("upper case") << QByteArray("\xab\xcd\xef") << ""
                                << "ABCDEF";
    QTest::newRow("extremes") << QByteArray("\x00\xff", 2) << "-"
                              << "00-FF-";
    QTest::newRow("long separator") << QByteArray("\x01\x02") << ", "
                                    << "01, 02, ";
}

void TestBase::bufToHex() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, sep);
    QFETCH(QString, expected);
    QCOMPARE(BytesToHex(bytes, sep), expected);
    QCOMPARE(BufToHex(reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()),
                      sep),
             expected);
}

void TestBase::hexToBytes_data() {
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QByteArray>("expected");
    // HexToBytes skips plain spaces anywhere, even between the two digits of a byte, so "A B C D"
    // gives two bytes. It reads digits of either case in pairs and drops a trailing single digit,
    // even one that is not hex. "AA0" and "AAZ" both give one byte, and "F" alone gives none.
    QTest::newRow("eight groups") << "01 02 03 04 0A 0B FE FF"
                                  << QByteArray("\x01\x02\x03\x04\x0a\x0b\xfe\xff");
    QTest::newRow("unpaired last") << "AA0" << QByteArray("\xaa");
    QTest::newRow("lower case") << "abcdef" << QByteArray("\xab\xcd\xef");
    QTest::newRow("mixed case") << "aB" << QByteArray("\xab");
    QTest::newRow("spaces inside pairs") << "A B C D" << QByteArray("\xab\xcd");
    QTest::newRow("zero byte") << "00" << QByteArray(1, '\0');
    QTest::newRow("mac") << "ACCF23A1B2C3" << QByteArray("\xac\xcf\x23\xa1\xb2\xc3");
    QTest::newRow("empty") << "" << QByteArray();
    QTest::newRow("only spaces") << "   " << QByteArray();
    QTest::newRow("single digit") << "F" << QByteArray();
    QTest::newRow("unpaired non-hex last") << "AAZ" << QByteArray("\xaa");
}

void TestBase::hexToBytes() {
    QFETCH(QString, hex);
    QFETCH(QByteArray, expected);
    QCOMPARE(HexToBytes(hex), expected);
}

void TestBase::hexToBytesRejects_data() {
    QTest::addColumn<QString>("hex");
    // Each of these throws EConvertError: a non-hex character in a complete pair, a tab or line
    // break (only the space is skipped), a sign, or a "$" prefix.
    QTest::newRow("letters") << "ZZ";
    QTest::newRow("second pair") << "AAZZ";
    QTest::newRow("half bad") << "A G0";
    QTest::newRow("tab is no space") << "AA\tBB";
    QTest::newRow("line break is no space") << "AA\r\nBB";
    QTest::newRow("sign") << "-1";
    QTest::newRow("dollar") << "$A";
}

void TestBase::hexToBytesRejects() {
    QFETCH(QString, hex);
    QVERIFY_THROWS_EXCEPTION(EConvertError, HexToBytes(hex));
}

QTEST_GUILESS_MAIN(TestBase)
#include "tst_base.moc"
