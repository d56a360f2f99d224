#pragma once
// INI accessor over SimpleIni: keeps section and key order and keys it does not know, reads the
// typed encodings of the settings files and writes the whole file back safely (temporary file in
// the same folder, then rename), so a crash or a full disk never leaves a truncated file.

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

/// An INI file held in memory. Loading never writes; UpdateFile writes everything at once.
/// Texts are UTF-8 in the file. Sections and keys compare without regard to ASCII case.
class TIniFile {
public:
    /// Loads AFileName when it exists. A missing file gives an empty accessor; an unreadable one
    /// too, but then UpdateFile refuses to replace what it could not read.
    explicit TIniFile(const QString &AFileName);
    ~TIniFile();
    TIniFile(const TIniFile &) = delete;
    TIniFile &operator=(const TIniFile &) = delete;

    QString FileName() const { return FFileName; }
    /// False when the file exists but could not be read.
    bool Readable() const { return FReadable; }

    /// Replaces the content with AData (INI text); the file name is kept.
    void LoadData(const QByteArray &AData);
    /// The content as INI text.
    QByteArray ToData() const;
    /// Writes the content to the file through a temporary file and a rename.
    /// Throws EIniWriteError naming the file when the system refuses.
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

private:
    struct TImpl;
    QString FFileName;
    bool FReadable = true;
    std::unique_ptr<TImpl> F;
};

/// Base of the settings classes that own one section of Cfg.ini.
class TIniSettings {
public:
    virtual ~TIniSettings() = default;
    /// Reads the section into the fields, with their defaults; a null accessor does nothing.
    virtual void LoadSettings(const TIniFile *Ini) = 0;
    /// Writes the section's keys into the accessor; a null accessor does nothing.
    virtual void SaveSettings(TIniFile *Ini) const = 0;
    /// Loads from a file; a missing or unreadable file gives the defaults. Never writes.
    void LoadFromFile(const QString &FileName);
    /// Loads the file (keeping keys and sections it does not know), writes this section's keys
    /// and replaces the file safely. Throws EIniWriteError when the write is refused.
    void SaveToFile(const QString &FileName) const;
};
