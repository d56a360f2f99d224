#pragma once
// INI accessor over SimpleIni: keeps section and key order and keys it does not know, reads the
// typed encodings of the settings files and writes the whole file back safely (temporary file in
// the same folder, written unbuffered and synced, then a rename), so a crash or a full disk never
// leaves a truncated or empty file.
//
// What it reads: only a regular file (a FIFO would block the program, a device such as /dev/zero
// never ends) of at most MaxFileSize bytes, in UTF-8 (with or without a byte-order mark) or in
// UTF-16 with a byte-order mark. Anything else gives an empty accessor and a Problem() naming
// the file and the reason. A file that could not be read at all is never replaced; a file that
// was read but is not text in those encodings is kept beside it as NAME.bad (NAME.bad.2, ... when
// that exists) before it is replaced, so nothing the user wrote is lost.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

/// A settings or translation file could not be written. The message names the file.
class EIniWriteError : public std::runtime_error {
public:
    EIniWriteError(const QString &AFileName, const QString &AReason);
    QString FileName() const { return FFileName; }

private:
    QString FFileName;
};

/// Keeps the content of AsFileName beside it as NAME.bad (NAME.bad.2, ... when that exists),
/// never replacing a file; returns the name it is kept under. Throws EIniWriteError.
QString KeepBadCopyOf(const QString &AsFileName);

/// An INI file held in memory. Loading never writes; UpdateFile writes everything at once, in
/// the encoding the file was read in (UTF-8 for a new file). Sections and keys compare without
/// regard to ASCII case.
class TIniFile {
public:
    /// The largest file read (1 MiB); settings and translation files are a few KiB.
    static constexpr qint64 MaxFileSize = 1024 * 1024;

    /// Loads AFileName when it exists. A missing file gives an empty accessor; an unreadable one
    /// too, with the reason in Problem().
    explicit TIniFile(const QString &AFileName);
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    QString FileName() const { return FFileName; }
    /// False when the file exists but could not be read (see Problem).
    bool Readable() const { return FState == stRead || FState == stMissing; }
    /// Empty when the file was read or does not exist; else one line naming the file, why it
    /// was not read and what happens to it, for the log or standard error.
    QString Problem() const;

    /// Replaces the content with AData (INI text); the file name is kept.
    void LoadData(const QByteArray &AData);
    /// Reads AData as the file's bytes are read: the encoding rules above, then the INI text;
    /// content that is not such text leaves the accessor empty with the reason in Problem().
    void Decode(const QByteArray &AData);
    /// The content as INI text.
    QByteArray ToData() const;
    /// Writes the content to the file through a temporary file and a rename; an existing file
    /// whose content was not readable text is first kept as a .bad copy. Throws EIniWriteError
    /// naming the file when the system refuses (the old file is then as it was), and when the
    /// existing file could not be read at all.
    void UpdateFile() const;

    bool SectionExists(const QString &ASection) const;
    bool ValueExists(const QString &ASection, const QString &AKey) const;
    /// Section names in file order (sections added later come last).
    QStringList Sections() const;
    /// Key names of a section in file order.
    QStringList Keys(const QString &ASection) const;

    /// The raw text of a key, or ADefault when the key is missing.
    QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const;
    /// Decimal, or hexadecimal after "0x"/"0X" (text longer than 2); ADefault when the key is
    /// missing, empty or not a 32-bit integer.
    int ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const;
    /// Read as an integer with ADefault's 1 or 0; any nonzero value is true.
    bool ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const;

    /// Sets a key, creating the section when missing; an existing key keeps its place.
    /// Line breaks in AValue become spaces (a value is one line of the file).
    void WriteString(const QString &ASection, const QString &AKey, const QString &AValue);
    void WriteInteger(const QString &ASection, const QString &AKey, int AValue);
    /// Written as "1" or "0".
    void WriteBool(const QString &ASection, const QString &AKey, bool AValue);

    /// The integer encoding used by ReadInteger, for texts that do not come from a file.
    static bool ParseInteger(const QString &AsText, int &AValue);

    /// The text of AFileName read by the rules above (a regular file of at most MaxFileSize
    /// bytes, UTF-8 or UTF-16 with a byte-order mark), for INI files that are read line by
    /// line. False with the reason in AsWhy ("it does not exist", "it is a FIFO, not a
    /// regular file", ...).
    static bool ReadText(const QString &AFileName, QString &AText, QString &AsWhy);

private:
    enum TState {
        stMissing,   ///< no file: written as new
        stRead,      ///< read as text
        stUnusable,  ///< not read at all (not a regular file, too large, refused): never replaced
        stBadContent ///< read, but not text in a known encoding: kept as .bad, then replaced
    };
    enum TEncoding { enUtf8, enUtf8Bom, enUtf16LE, enUtf16BE };

    void Read();
    /// AData as text by the encoding rules; false when it is not such text.
    static bool DecodeText(const QByteArray &AData, QString &AText, TEncoding &AEncoding);
    void Refuse(TState AState, const QString &AsReason);
    QByteArray Encoded(const QByteArray &AUtf8) const;
    void KeepBadCopy() const;

    struct TImpl;
    QString FFileName;
    TState FState = stMissing;
    TEncoding FEncoding = enUtf8;
    QString FReason; ///< why the file was not read (stUnusable, stBadContent)
    std::unique_ptr<TImpl> F;
};
