/*
 * Locates the program's home folder and the files kept there, and supplies text, address, byte and
 * hex helpers. The chosen folder lives in gHomeDir under gHomeMutex. SetHomeDir sets it outright,
 * while GetExeDir chooses it lazily on first use, so every Get...File path uses the same folder
 * once it is chosen. A later SetHomeDir replaces the folder for later calls only. IsIPv4Text
 * builds on SplitText and the octet test.
 */
#include "uPublic.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>

// ---- Home folder and the program's files ----------------------------------------------------

namespace {

// Guards gHomeDir; SetHomeDirLocked must run only while it is held.
std::mutex gHomeMutex;
QString gHomeDir; // empty until chosen; always ends with '/'

/// Folder of the running executable. Works before the application object exists too, because
/// settings may be located before it is created.
QString ExecutableDir() {
    // Before the application object exists, the kernel's link to the running executable is
    // resolved instead. section drops the file name, so "/opt/q/bin/app" gives "/opt/q/bin", and a
    // link that cannot be resolved gives an empty text.
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

QString WithTrailingSlash(const QString &AsDir) {
    // cleanPath drops a trailing slash (except for the root "/"), so one is added back. A relative
    // AsDir is taken against the current folder.
    QString sDir = QDir::cleanPath(QDir(AsDir).absolutePath());
    if (!sDir.endsWith(u'/'))
        sDir += u'/';
    return sDir;
}

QString ChooseHomeDir(const QString &AsDir) {
    // An empty --home value or an empty QAVCFG_HOME counts as not given and falls through to the
    // next choice.
    if (!AsDir.isEmpty())
        return AsDir;
    const QString sEnv = qEnvironmentVariable("QAVCFG_HOME");
    if (!sEnv.isEmpty())
        return sEnv;
    const QString sExeDir = ExecutableDir();
    // A build runs from its own folder. An installed program never writes among the installed
    // programs, not even where it may (as root in /usr/bin): each user keeps their own files.
    if (!sExeDir.isEmpty() && !RunsInstalled() && QFileInfo(sExeDir).isWritable())
        return sExeDir;
    return UserConfigDir();
}

QString SetHomeDirLocked(const QString &AsDir) {
    gHomeDir = WithTrailingSlash(ChooseHomeDir(AsDir));
    // mkpath also creates every missing parent folder.
    QDir().mkpath(gHomeDir);
    return gHomeDir;
}

} // namespace

bool IsInstalledProgramDir(const QString &AsExeDir, const QString &AsBinDir,
                           const QString &AsDataDir) {
    // canonicalFilePath is empty for a folder that does not exist, so a missing executable folder
    // never counts as installed.
    const QString sExeDir = QFileInfo(AsExeDir).canonicalFilePath();
    return !sExeDir.isEmpty() && sExeDir == QFileInfo(AsBinDir).canonicalFilePath() &&
           QFileInfo(AsDataDir).isDir();
}

bool RunsInstalled() {
    return IsInstalledProgramDir(ExecutableDir(), QStringLiteral(QAV_BIN_INSTALL_DIR),
                                 QStringLiteral(QAV_DATA_INSTALL_DIR));
}

QString UserConfigDir() {
    // One folder for all three programs, whatever each calls itself: the command-line program
    // reads the settings the window wrote.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/QavCfg");
}

QString SetHomeDir(const QString &AsDir) {
    std::lock_guard<std::mutex> lock(gHomeMutex);
    return SetHomeDirLocked(AsDir);
}

QString HomeDirFromArgs(const QStringList &AArgs) {
    static const QString sOption = QStringLiteral("--home");
    static const QString sOptionEq = QStringLiteral("--home=");
    QString sDir;
    // The last occurrence wins, as with other command-line options.
    for (qsizetype i = 0; i < AArgs.size(); ++i) {
        const QString &sArg = AArgs.at(i);
        if (sArg == sOption) {
            // A trailing "--home" with nothing after it is ignored, while "--home=" alone yields
            // an empty text, which SetHomeDir treats as not given. Example: ["--home", "/a",
            // "--home=/b"] gives "/b".
            if (i + 1 < AArgs.size())
                sDir = AArgs.at(++i);
        } else if (sArg.startsWith(sOptionEq)) {
            sDir = sArg.mid(sOptionEq.size());
        }
    }
    return sDir;
}

bool ParseIntInRange(const QString &AsText, int AMin, int AMax, int &AValue) {
    bool ok = false;
    const int v = AsText.toInt(&ok);
    // Example: "12" with range 1..10 fails and leaves AValue as it was; a text that is not a
    // number fails the same way.
    if (!ok || v < AMin || v > AMax)
        return false;
    AValue = v;
    return true;
}

bool ReadIntOption(const QCommandLineParser &AParser, const QString &AsName, int AMin, int AMax,
                   int &AValue, QString &AsError) {
    // An option that is not given counts as success with AValue untouched, so callers can preset
    // defaults.
    if (!AParser.isSet(AsName) || ParseIntInRange(AParser.value(AsName), AMin, AMax, AValue))
        return true;
    AsError = QStringLiteral("invalid --%1 %2").arg(AsName, AParser.value(AsName));
    return false;
}

QString GetExeDir() {
    std::lock_guard<std::mutex> lock(gHomeMutex);
    if (gHomeDir.isEmpty())
        return SetHomeDirLocked(QString());
    return gHomeDir;
}

QString GetCfgIniFile() {
    return GetExeDir() + QStringLiteral("Cfg.ini");
}
QString GetSoftCfgIniFile() {
    return GetExeDir() + QStringLiteral("SoftCfg.ini");
}
QString GetLanguageIniFile() {
    return GetExeDir() + QStringLiteral("Language.ini");
}
QString GetDataDbFile() {
    return GetExeDir() + QStringLiteral("data.db");
}
QString GetDevKeepDbFile() {
    return GetExeDir() + QStringLiteral("DevKeep.db");
}

QString GetShippedDataDbFile() {
    // The copy beside the executable wins over the installed one, so a build run from its own
    // folder uses its own data.db.
    const QString sBeside = ExecutableDir() + QStringLiteral("/data.db");
    if (QFileInfo(sBeside).isFile())
        return sBeside;
    const QString sInstalled = QStringLiteral(QAV_DATA_INSTALL_DIR "/data.db");
    if (QFileInfo(sInstalled).isFile())
        return sInstalled;
    return QString();
}

// ---- Text routines --------------------------------------------------------------------------

bool TextContains(const QString &AsText, const QString &AsSub) {
    // Unlike QString::contains, an empty AsSub gives false here.
    if (AsText.isEmpty() || AsSub.isEmpty())
        return false;
    return AsText.contains(AsSub);
}

QString RemoveText(const QString &AsText, const QString &AsSub) {
    if (AsSub.isEmpty())
        return AsText;
    // Matches are found in the original text only: what a removal joins together is not
    // searched again ("aabb" less "ab" is "ab").
    QString sResult;
    sResult.reserve(AsText.size());
    qsizetype iFrom = 0;
    for (qsizetype iAt = AsText.indexOf(AsSub); iAt >= 0; iAt = AsText.indexOf(AsSub, iFrom)) {
        sResult += QStringView(AsText).mid(iFrom, iAt - iFrom);
        // The search resumes after the removed match, so overlapping matches are not both removed:
        // "aaa" less "aa" is "a".
        iFrom = iAt + AsSub.size();
    }
    sResult += QStringView(AsText).mid(iFrom);
    return sResult;
}

QString RemoveTexts(const QString &AsText, const QStringList &ASubs) {
    QString sResult = AsText;
    // Removals run in list order on the already shortened text, so a later item may match text an
    // earlier removal joined: "abc" with ["b", "ac"] gives "".
    for (const QString &sSub : ASubs)
        sResult = RemoveText(sResult, sSub);
    return sResult;
}

namespace {

bool SameAffix(const QString &AsPart, const QString &AsAffix, bool AbIgnoreCase) {
    if (AbIgnoreCase)
        return AsPart.toUpper() == AsAffix.toUpper();
    return AsPart == AsAffix;
}

} // namespace

bool CutPrefix(QString &AsText, const QString &AsPrefix, bool AbCut, bool AbIgnoreCase) {
    const qsizetype n = AsPrefix.size();
    // left(n) returns the whole text when it is shorter than n, and an empty affix always matches
    // and cuts nothing. Example: "at+x" with "AT", cutting and ignoring case, becomes "+x".
    if (!SameAffix(AsText.left(n), AsPrefix, AbIgnoreCase))
        return false;
    // Exactly n characters go, also when case folding changed the compared lengths.
    if (AbCut)
        AsText.remove(0, n);
    return true;
}

bool CutSuffix(QString &AsText, const QString &AsSuffix, bool AbCut, bool AbIgnoreCase) {
    const qsizetype n = AsSuffix.size();
    if (!SameAffix(AsText.right(n), AsSuffix, AbIgnoreCase))
        return false;
    if (AbCut)
        AsText.chop(n);
    return true;
}

namespace {

bool IsBlank(QChar c) {
    // NUL (code 0) is not blank, so it stays inside items.
    return c.unicode() >= 1 && c.unicode() <= 32;
}

} // namespace

QStringList SplitText(const QString &AsText, QChar ADelim) {
    QStringList Items;
    const qsizetype iLen = AsText.size();
    qsizetype i = 0;
    while (i < iLen && IsBlank(AsText.at(i)))
        ++i;
    // Example with ',': "a, b ,c" gives a, b, c; "a,,b" gives a, an empty item, b; "a," gives a
    // and an empty item, but "a, " gives only a. Blanks alone also split, so "a b" gives a and b,
    // and an empty or all-blank text gives no items.
    while (i < iLen) {
        const qsizetype iStart = i;
        while (i < iLen && !IsBlank(AsText.at(i)) && AsText.at(i) != ADelim)
            ++i;
        Items.append(AsText.mid(iStart, i - iStart));
        while (i < iLen && IsBlank(AsText.at(i)))
            ++i;
        if (i < iLen && AsText.at(i) == ADelim) {
            // Only a delimiter that is the very last character adds the empty last item.
            if (i + 1 == iLen)
                Items.append(QString());
            ++i;
            while (i < iLen && IsBlank(AsText.at(i)))
                ++i;
        }
    }
    return Items;
}

namespace {

bool IsDecDigit(QChar c) {
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool IsHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F') || (u >= u'a' && u <= u'f');
}

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u <= u'9')
        return u - u'0';
    if (u <= u'F')
        return u - u'A' + 10;
    return u - u'a' + 10;
}

/// One address part: decimal digits, or "$" and hexadecimal digits. No sign, no blanks.
bool IsOctetText(const QString &AsItem) {
    if (AsItem.isEmpty())
        return false;
    // "$" marks hexadecimal, as in "$FF" for 255. Leading zeros are allowed, so "007" passes.
    const bool bHex = AsItem.startsWith(u'$');
    const QStringView sDigits = QStringView(AsItem).mid(bHex ? 1 : 0);
    if (sDigits.isEmpty())
        return false;
    unsigned iValue = 0;
    for (QChar c : sDigits) {
        const bool bDigit = bHex ? IsHexDigit(c) : IsDecDigit(c);
        if (!bDigit)
            return false;
        // HexValue also serves decimal digits, since '0'..'9' map to 0..9 either way. Stopping as
        // soon as the value passes 255 keeps long digit runs from overflowing.
        iValue = iValue * (bHex ? 16 : 10) + static_cast<unsigned>(HexValue(c));
        if (iValue > 255)
            return false;
    }
    return true;
}

} // namespace

bool IsMacText(const QString &AsMac) {
    // Exactly twelve hex digits with no separators: "001A2B3C4D5E" passes, "00:1A:2B:3C:4D:5E"
    // does not.
    if (AsMac.size() != 12)
        return false;
    for (QChar c : AsMac) {
        if (!IsHexDigit(c))
            return false;
    }
    return true;
}

bool IsIPv4Text(const QString &AsIp) {
    // SplitText lets blanks surround the dots, and a trailing dot adds an empty fifth item, so
    // "1.2.3.4." fails.
    const QStringList Items = SplitText(AsIp, u'.');
    if (Items.size() != 4)
        return false;
    for (const QString &sItem : Items) {
        if (!IsOctetText(sItem))
            return false;
    }
    return true;
}

QString PrintableText(const QString &AsText) {
    QString out;
    out.reserve(AsText.size());
    for (const QChar c : AsText) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u != 0x7F && (u < 0x80 || u > 0x9F)) {
            out += c;
            continue;
        }
        switch (u) {
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            // arg with base 16 writes lower-case digits, so ESC shows as "\x1b" and NUL as "\x00".
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
            break;
        }
    }
    return out;
}

QString ElidedText(const QString &AsText, qsizetype AiMax) {
    if (AsText.size() <= AiMax)
        return AsText;
    // Example: "abcdef" with AiMax 4 gives "abc" and the ellipsis, four characters in all.
    return AsText.left(qMax<qsizetype>(0, AiMax - 1)) + QChar(0x2026);
}

// ---- Byte routines ------------------------------------------------------------------------

QString BufToChars(const char *ABuf, int ACount) {
    if (ABuf == nullptr || ACount <= 0)
        return QString();
    return QString::fromLatin1(ABuf, ACount);
}

QString BufToHex(const unsigned char *ABuf, int ACount, const QString &ASep) {
    static const char sDigits[] = "0123456789ABCDEF";
    QString sResult;
    if (ABuf == nullptr || ACount <= 0)
        return sResult;
    sResult.reserve(ACount * (2 + ASep.size()));
    for (int i = 0; i < ACount; ++i) {
        // High nibble, then low nibble. Example: bytes 0x1A 0xFF with separator " " give "1A FF ".
        sResult += QLatin1Char(sDigits[ABuf[i] >> 4]);
        sResult += QLatin1Char(sDigits[ABuf[i] & 0x0F]);
        sResult += ASep;
    }
    return sResult;
}

QString BytesToHex(const QByteArray &ABytes, const QString &ASep) {
    return BufToHex(reinterpret_cast<const unsigned char *>(ABytes.constData()),
                    static_cast<int>(ABytes.size()), ASep);
}

QString BoundedText(const QString &AsText, qsizetype AiMax) {
    if (AsText.size() <= AiMax)
        return AsText;
    return AsText.left(AiMax) +
           QStringLiteral(" [... %1 more characters]").arg(AsText.size() - AiMax);
}

QString CurrentExceptionText() {
    try {
        // The bare throw rethrows the exception currently being handled, so this must be called
        // inside a catch block; outside one, the language calls std::terminate.
        throw;
    } catch (const std::exception &e) {
        return BoundedText(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

QByteArray HexToBytes(const QString &AsHex) {
    QString sHex = AsHex;
    // Spaces are removed before pairing, so "1 A" reads as the single byte 0x1A. An odd last digit
    // is dropped by the integer division, so "1AF" gives one byte.
    sHex.remove(u' ');
    const qsizetype n = sHex.size() / 2;
    QByteArray Bytes(n, '\0');
    for (qsizetype i = 0; i < n; ++i) {
        const QChar cHigh = sHex.at(2 * i);
        const QChar cLow = sHex.at(2 * i + 1);
        if (!IsHexDigit(cHigh) || !IsHexDigit(cLow)) {
            // Example: "1G" throws with the text "'1G' is not a valid hexadecimal byte".
            throw EConvertError(QStringLiteral("'%1' is not a valid hexadecimal byte")
                                    .arg(sHex.mid(2 * i, 2))
                                    .toStdString());
        }
        Bytes[i] = static_cast<char>(HexValue(cHigh) << 4 | HexValue(cLow));
    }
    return Bytes;
}
