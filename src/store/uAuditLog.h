#pragma once
// The audit trail: one line per setting written to a module, by the window, `set`, `batch` or
// `apply`, in audit.log of the home folder, so that who changed what on which module, from
// which value to which, can be told afterwards. Bounded: past the size limit the file moves to
// audit.log.1 (and .1 to .2, .2 to .3; the oldest goes).
//
// A line: TIME USER SOURCE MAC ADDRESS CMD "OLD" -> "NEW" RESULT
//   TIME    ISO 8601 UTC to the second ("2026-12-14T10:42:07Z")
//   USER    the login name; SOURCE window, set, batch or apply
//   MAC     twelve digits ("-" when unknown); ADDRESS the module's address or serial device
//   OLD     the value read before ("" when none was read); NEW the value sent
//   RESULT  "ok" or "failed: WHY"
// Values are quoted with \" and \\ and control characters escaped, so a line stays one line.
// The values of a command with a password parameter are written as "***".

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

struct TrCmdParam;

/// One write to a module.
struct TrAuditEntry {
    QString sSource;
    QString sMac;
    QString sAddress;
    QString sCmd;
    QString sOld;
    QString sNew;
    bool bOk = false;
    QString sWhy; ///< why it failed
};

/// What the printed trail is cut down to.
struct TrAuditFilter {
    QDateTime Since;  ///< lines from this moment on (invalid: all)
    QString sMac;     ///< twelve upper-case digits, or empty
    QString sAddress; ///< or empty
};

/// Upper-case words of the commands that carry a password: a parameter whose name or English
/// caption says password (or whose name ends in _pw, _pwd or _pass).
QSet<QString> SecretCommands(const QList<TrCmdParam> &ARows);

class TDmDatabase;
/// SecretCommands of ADb's command set; none when it cannot be read.
QSet<QString> SecretCommands(TDmDatabase &ADb);

/// Appends AEntry to the home folder's trail, with the passwords of ADb's command set masked
/// (ADb may be null). False with the reason in AsError when the trail cannot be written.
bool AppendAudit(const TrAuditEntry &AEntry, TDmDatabase *ADb, QString *AsError);

/// The login name of the user running the program.
QString AuditUserName();

class TAuditLog {
public:
    /// How large audit.log grows before it is rotated, unless Cfg.ini's [System]
    /// AuditLogMaxBytes says otherwise; and how many older files are kept.
    static constexpr int DefMaxBytes = 1024 * 1024;
    static constexpr int MinMaxBytes = 4096;
    static constexpr int Keep = 3;
    /// Longest value written; the rest is counted ("[... N more characters]").
    static constexpr int MaxValueChars = 1024;

    /// AsFile: the trail's file; empty means audit.log in the home folder.
    explicit TAuditLog(const QString &AsFile = QString());

    QString FileName() const { return FsFile; }
    void SetSecretCommands(const QSet<QString> &ACmds) { FSecrets = ACmds; }
    /// Defaults to Cfg.ini's value as loaded (kept at MinMaxBytes or more).
    void SetMaxBytes(qint64 AiBytes) { FiMaxBytes = qMax<qint64>(MinMaxBytes, AiBytes); }

    /// Appends the line of AEntry (rotating first when it would pass the limit). False with the
    /// reason in AsError when the file cannot be written; the write to the module stands.
    bool Append(const TrAuditEntry &AEntry, QString *AsError = nullptr) const;
    /// The line Append writes, at ATime.
    QString Line(const TrAuditEntry &AEntry, const QDateTime &ATime) const;

    /// The lines of the trail, oldest first (audit.log.3 ... audit.log), that pass AFilter.
    /// Each file is read up to twice the limit; lines that are not the trail's are skipped.
    QStringList Read(const TrAuditFilter &AFilter) const;

private:
    QString FsFile;
    QSet<QString> FSecrets;
    qint64 FiMaxBytes;
};
