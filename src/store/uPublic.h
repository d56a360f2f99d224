#pragma once
// Small stateless routines shared by the whole program: the program's own file paths, text tests
// and edits used by the reply parser, byte/hex conversions and MAC/IPv4 validity tests.
// None of them logs.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <stdexcept>

class QCommandLineParser;

/// Raised by HexToBytes on a pair that is not hexadecimal; callers catch it or check first.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- Home folder and the program's files ----------------------------------------------------

/// Chooses the home folder: AsDir when not empty, else $QAVCFG_HOME, else the executable's
/// folder when it is writable and not the installed programs' folder, else UserConfigDir().
/// Creates it when missing. Returns the folder chosen (with a trailing '/').
QString SetHomeDir(const QString &AsDir = QString());
/// Whether AsExeDir is the programs' folder AsBinDir of an installation whose data folder
/// AsDataDir exists. Folders compare by their real paths (/bin may be a link to /usr/bin).
bool IsInstalledProgramDir(const QString &AsExeDir, const QString &AsBinDir,
                           const QString &AsDataDir);
/// IsInstalledProgramDir for the running program and the folders the build installs to.
bool RunsInstalled();
/// The user's configuration folder, shared by the window, the command-line program and the
/// simulator: "QavCfg" in $XDG_CONFIG_HOME (~/.config). Not created here.
QString UserConfigDir();
/// Picks the value of a "--home DIR" or "--home=DIR" argument out of an argument list.
QString HomeDirFromArgs(const QStringList &AArgs);
/// The home folder ("beside the executable"), with a trailing '/'.
QString GetExeDir();
QString GetCfgIniFile();
QString GetSoftCfgIniFile();
QString GetLanguageIniFile();
QString GetDataDbFile();
QString GetDevKeepDbFile();
/// Where the shipped data.db is found: beside the executable, else the installed data folder.
/// Empty when there is none.
QString GetShippedDataDbFile();

// ---- Text routines (exact, case-sensitive unless an argument says otherwise) -----------------

bool TextContains(const QString &AsText, const QString &AsSub);
QString RemoveText(const QString &AsText, const QString &AsSub);
QString RemoveTexts(const QString &AsText, const QStringList &ASubs);
bool CutPrefix(QString &AsText, const QString &AsPrefix, bool AbCut, bool AbIgnoreCase);
bool CutSuffix(QString &AsText, const QString &AsSuffix, bool AbCut, bool AbIgnoreCase);
/// Splits at ADelim and at runs of characters with codes 1..32; no quoting.
QStringList SplitText(const QString &AsText, QChar ADelim);
bool IsMacText(const QString &AsMac);
bool IsIPv4Text(const QString &AsIp);
/// AsText with every control character (C0, DEL and C1) written as an escape: "\n", "\r",
/// "\t", else "\xHH". What a module or a peer sends can then neither add lines nor drive a
/// terminal, and shows as one row in a list. A backslash stays as it is, so values show as they
/// are.
QString PrintableText(const QString &AsText);
/// AsText when it has at most AiMax characters, else its first AiMax - 1 followed by "…", so a
/// cut never passes for the whole text (for fields shown in a list; logs use BoundedText).
QString ElidedText(const QString &AsText, qsizetype AiMax);

// ---- Command-line options ---------------------------------------------------------------------

/// AsText as a whole number from AMin to AMax into AValue; false, AValue unchanged, otherwise.
bool ParseIntInRange(const QString &AsText, int AMin, int AMax, int &AValue);
/// The value of option AsName into AValue when the option is given (AValue unchanged when not).
/// False, with "invalid --NAME VALUE" in AsError, when it is not a whole number from AMin to AMax.
bool ReadIntOption(const QCommandLineParser &AParser, const QString &AsName, int AMin, int AMax,
                   int &AValue, QString &AsError);

// ---- Byte routines ------------------------------------------------------------------------

/// Each byte as one Latin-1 character (every byte maps to itself).
QString BufToChars(const char *ABuf, int ACount);
/// Each byte as two upper-case hex digits followed by ASep (also after the last byte).
QString BufToHex(const unsigned char *ABuf, int ACount, const QString &ASep);
QString BytesToHex(const QByteArray &ABytes, const QString &ASep);

/// The most bytes of one datagram a log line shows: every datagram of the protocols fits,
/// while junk of any size costs a bounded line.
constexpr int cLogDatagramBytes = 1024;
/// ARender's text of AData, or of its first cLogDatagramBytes followed by " ... (N bytes)"
/// when it is longer.
template <class TRender> QString LoggedDatagram(const QByteArray &AData, TRender &&ARender) {
    if (AData.size() <= cLogDatagramBytes)
        return ARender(AData);
    return ARender(AData.left(cLogDatagramBytes)) +
           QStringLiteral(" ... (%1 bytes)").arg(AData.size());
}

/// The most characters kept of a text that came from outside (an exception's message).
constexpr int cMaxOutsideText = 500;
/// AsText, or its first AiMax characters followed by " [... N more characters]".
QString BoundedText(const QString &AsText, qsizetype AiMax = cMaxOutsideText);
/// The text of the exception being handled (inside a catch block), bounded.
QString CurrentExceptionText();
/// Spaces ignored, pairs of hex digits, an unpaired last digit ignored.
/// Throws EConvertError on a pair that is not hexadecimal.
QByteArray HexToBytes(const QString &AsHex);
