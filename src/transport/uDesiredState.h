#pragma once
// A desired-state file: the settings a fleet of modules should hold, as INI text. A section
// names the modules it is for ("[*]" every module found, "[MAC]", "[IP]", "[IP-IP]" a range of
// addresses) and holds CMD=VALUES lines, the values as the set command takes them. Where
// several sections give the same command to one module, the more specific one wins (every
// module < a range < one address or MAC); of two equally specific ones, the later.
//
// The whole file is checked before anything is sent: every command must be one of the command
// database with as many values as it has parameters, and every value must go over the line.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

struct TrCmdParam;

/// What the file needs to know of a command of the command database.
struct TrCmdShape {
    QString sCmd;    ///< as the database spells it
    int iParams = 0; ///< how many values a set of it takes
};

/// The commands of the command database by upper-case command word.
using TCmdShapes = QHash<QString, TrCmdShape>;

/// The shapes of the commands among ARows (rows of TDmDatabase::CommandParams).
TCmdShapes CmdShapes(const QList<TrCmdParam> &ARows);

/// One command and the values a module should hold.
struct TrDesiredSetting {
    QString sCmd;
    QString sValues; ///< as written in the file (the text a set sends)
    int iLine = 0;
};

/// The values of a set or query text for comparison: cut at commas as a module's reply is, so
/// that "A,B" and "\"A\",B" are the same values. A command of one parameter with an empty text
/// holds one empty value.
QStringList SettingValues(const QString &AsValues, int AiParams);

class TDesiredState {
public:
    /// Bounds of what is read: a desired-state file is written by hand or by a tool, and a few
    /// KiB long.
    static constexpr qint64 MaxFileSize = 1024 * 1024;
    static constexpr int MaxLineChars = 4096;
    static constexpr int MaxLines = 65536;
    static constexpr int MaxSections = 4096;
    /// Errors beyond this many are counted, not listed.
    static constexpr int MaxErrors = 20;

    /// Reads AsFile (a regular file, UTF-8 with or without a byte-order mark) and checks it
    /// against AShapes and the line of AMaxCode (characters above it cannot be sent). False
    /// with the errors in Errors(), each "FILE:LINE: TEXT: WHY" (or "FILE: WHY" for the file).
    bool Load(const QString &AsFile, const TCmdShapes &AShapes, char32_t AMaxCode);
    /// As Load, over the bytes AData of a file named AsFile.
    bool Parse(const QString &AsFile, const QByteArray &AData, const TCmdShapes &AShapes,
               char32_t AMaxCode);

    const QStringList &Errors() const { return FErrors; }

    /// The commands and values for the module with AsMac (twelve digits) answering from AsIp,
    /// in the order in which each command first appears in the file.
    QList<TrDesiredSetting> Resolve(const QString &AsMac, const QString &AsIp) const;

    /// The modules named one by one (MACs as twelve upper-case digits, addresses canonical), so
    /// that one the search did not find can be reported.
    QStringList NamedMacs() const;
    QStringList NamedIps() const;
    /// Whether a section names a range of addresses or every module.
    bool HasGroupSections() const;

private:
    enum TLevel { lvAll, lvRange, lvOne };
    struct TrSection {
        TLevel Level = lvAll;
        QString sMac;
        QString sIp;
        quint32 iFirst = 0;
        quint32 iLast = 0;
        QList<TrDesiredSetting> Settings;
        bool Matches(const QString &AsMac, quint32 AiIp, bool AbIpKnown) const;
    };

    /// Reads a section heading's selector into ASection; the reason it cannot be read otherwise.
    static QString ReadSelector(const QString &AsText, TrSection &ASection);
    void AddError(const QString &AsFile, int AiLine, const QString &AsText, const QString &AsWhy);

    QList<TrSection> FSections;
    /// Every command in order of its first line.
    QStringList FCmdOrder;
    QStringList FErrors;
    int FiMoreErrors = 0;
};
