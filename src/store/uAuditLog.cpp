/*
 * Writes and reads the audit trail. Line turns an entry into one line of blank-free tokens plus
 * two quoted values, and Append adds it to the file under an exclusive flock, rotating first when
 * the line would pass the size limit. Read goes back through the rotated files, oldest first, and
 * filters the lines by time, MAC and address. The commands that carry a password are found from
 * the command database's parameter rows and cached per database file. AppendAudit hands them to a
 * fresh TAuditLog, which then writes their values as "***".
 */
#include "uAuditLog.h"

#include "uDmDatabase.h"
#include "uIniSys.h"
#include "uPaths.h"
#include "uTextUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// The name is matched lower-cased and the English caption with any letter case. Command names are
// upper-cased so that Line's lookup of the entry's command, also upper-cased, works in any case.
// Example: a parameter "wifi_pwd" of command "wann" puts "WANN" in the set.
QSet<QString> SecretCommands(const QList<TrCmdParam> &ARows) {
    QSet<QString> cmds;
    for (const TrCmdParam &r : ARows) {
        const QString name = r.sParamName.toLower();
        if (name.contains(QLatin1String("password")) || name.contains(QLatin1String("passwd")) ||
            name.endsWith(QLatin1String("_pw")) || name.endsWith(QLatin1String("_pwd")) ||
            name.endsWith(QLatin1String("_pass")) ||
            r.sCaptionEn.contains(QLatin1String("password"), Qt::CaseInsensitive))
            cmds.insert(r.sCmdName.toUpper());
    }
    return cmds;
}

QSet<QString> SecretCommands(TDmDatabase &ADb) {
    try {
        return SecretCommands(ADb.CommandParams());
    } catch (const EDatabaseError &) {
        // Nothing known to hold a password; whoever needs the command set reports the error.
        return QSet<QString>();
    }
}

namespace {

/// SecretCommands of ADb, read once per database file: the window writes a line per saved
/// value, and each would otherwise read the whole command table. A failed read is not kept.
QSet<QString> KnownSecretCommands(TDmDatabase &ADb) {
    // Keyed by the database's file path, so another TDmDatabase on the same file reuses the set. A
    // thrown read adds no entry, and the next call reads again.
    static QHash<QString, QSet<QString>> known;
    if (const auto it = known.constFind(ADb.DbFile()); it != known.constEnd())
        return *it;
    try {
        return *known.insert(ADb.DbFile(), SecretCommands(ADb.CommandParams()));
    } catch (const EDatabaseError &) {
        return QSet<QString>();
    }
}

} // namespace

// A TAuditLog per entry, so each call takes the default file and Cfg.ini's limit as loaded at that
// moment.
bool AppendAudit(const TrAuditEntry &AEntry, TDmDatabase *ADb, QString *AsError) {
    TAuditLog log;
    if (ADb)
        log.SetSecretCommands(KnownSecretCommands(*ADb));
    return log.Append(AEntry, AsError);
}

// Takes the name of the real user id from the password database, then USER, then the numeric id,
// so the field is never empty.
QString AuditUserName() {
    if (const passwd *pw = ::getpwuid(::getuid()); pw && pw->pw_name && *pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    const QString user = qEnvironmentVariable("USER");
    return user.isEmpty() ? QString::number(::getuid()) : user;
}

namespace {

/// A field that holds no blanks: escaped control characters and blanks; "-" for nothing.
QString AuditToken(const QString &AsText) {
    // "-" keeps a field in place for an empty text, since Read splits lines at single blanks.
    if (AsText.isEmpty())
        return QStringLiteral("-");
    // Cut to 256 characters before escaping. Blanks become \x20 afterwards, so the token holds no
    // blank.
    QString t = PrintableText(BoundedText(AsText, 256));
    t.replace(QLatin1Char(' '), QLatin1String("\\x20"));
    return t;
}

/// A value in double quotes; backslashes and quotes escaped first, so the escapes of control
/// characters cannot be taken for text.
QString AuditQuoted(const QString &AsText) {
    // The value is cut before any escaping, so the cut never splits an escape sequence.
    QString t = BoundedText(AsText, TAuditLog::MaxValueChars);
    t.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    t.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + PrintableText(t) + QLatin1Char('"');
}

// Number 0 is the live file; 1 to Keep are its rotated copies, for example "audit.log.2".
QString RotatedName(const QString &AsFile, int AiN) {
    return AiN == 0 ? AsFile : QStringLiteral("%1.%2").arg(AsFile).arg(AiN);
}

// Reads errno as it is now, so it has to be called straight after the failed call, before another
// call can change errno.
QString SysError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

/// The fields of one line of the trail: time, MAC and address; false for a line that is not one.
bool ReadAuditFields(const QString &AsLine, QDateTime &ATime, QString &AsMac, QString &AsAddr) {
    // Only the first five fields are read. They are tokens without blanks, so their positions hold
    // even when the quoted values contain blanks. A trail line has at least ten fields, so fewer
    // than eight cannot be one.
    const QStringList f = AsLine.split(QLatin1Char(' '));
    if (f.size() < 8)
        return false;
    // Qt::ISODate parsing; an unreadable time marks the line as not part of the trail.
    ATime = QDateTime::fromString(f.at(0), Qt::ISODate);
    AsMac = f.at(3);
    AsAddr = f.at(4);
    return ATime.isValid();
}

} // namespace

// An empty path means audit.log in the folder GetExeDir gives. The limit never drops below
// MinMaxBytes, whatever Cfg.ini says.
TAuditLog::TAuditLog(const QString &AsFile)
    : FsFile(AsFile.isEmpty() ? GetExeDir() + QStringLiteral("audit.log") : AsFile),
      FiMaxBytes(qMax<qint64>(MinMaxBytes, gIniSys.AuditLogMaxBytes)) {}

// Only non-empty values of secret commands are masked, so the line still shows when no old value
// was read.
QString TAuditLog::Line(const TrAuditEntry &AEntry, const QDateTime &ATime) const {
    const bool secret = FSecrets.contains(AEntry.sCmd.toUpper());
    const auto value = [secret](const QString &AsValue) {
        return AuditQuoted(secret && !AsValue.isEmpty() ? QStringLiteral("***") : AsValue);
    };
    const QString result =
        AEntry.bOk
            ? QStringLiteral("ok")
            : QStringLiteral("failed: ") +
                  PrintableText(BoundedText(
                      AEntry.sWhy.isEmpty() ? QStringLiteral("no answer") : AEntry.sWhy, 256));
    return QStringList{ATime.toUTC().toString(Qt::ISODate),
                       AuditToken(AuditUserName()),
                       AuditToken(AEntry.sSource),
                       AuditToken(AEntry.sMac.toUpper()),
                       AuditToken(AEntry.sAddress),
                       AuditToken(AEntry.sCmd),
                       value(AEntry.sOld),
                       QStringLiteral("->"),
                       value(AEntry.sNew),
                       result}
        .join(QLatin1Char(' '));
}

bool TAuditLog::Append(const TrAuditEntry &AEntry, QString *AsError) const {
    // The time is taken at the moment of writing and converted to UTF-8 together with the line
    // end.
    const QByteArray line = (Line(AEntry, QDateTime::currentDateTimeUtc()) + '\n').toUtf8();
    const QByteArray path = QFile::encodeName(FsFile);
    QString why;
    // Another program (the window, a second command line) may write at the same time: the
    // lock on the file orders the rotation and the write, and a file rotated away meanwhile
    // is opened again under its name.
    for (int attempt = 0; attempt < 4 && why.isEmpty(); ++attempt) {
        // O_APPEND puts the line at the end even while another process writes. O_NOFOLLOW refuses
        // a symbolic link at the name. O_NONBLOCK keeps the open of a FIFO from waiting. A new
        // file gets mode 0600.
        const int fd = ::open(
            path.constData(),
            O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY, 0600);
        if (fd < 0) {
            why = SysError();
            break;
        }
        struct stat st {
        }, named{};
        // flock waits until any other writer lets go. Once it holds the lock, a file that is not
        // regular is refused.
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            // st is zero-filled, so st_mode is still 0 when flock or fstat failed first; errno
            // then gives the reason.
            why = S_ISREG(st.st_mode) || st.st_mode == 0 ? SysError()
                                                         : QStringLiteral("not a regular file");
            ::close(fd);
            break;
        }
        // The name now points to another file: another process rotated or replaced it after this
        // open. Retry with the new file, within four attempts in all.
        if (::stat(path.constData(), &named) != 0 || named.st_ino != st.st_ino ||
            named.st_dev != st.st_dev) {
            ::close(fd);
            continue;
        }
        if (st.st_size > 0 && st.st_size + line.size() > FiMaxBytes) {
            // Renames from the oldest down: .2 to .3 (replacing the last kept), .1 to .2, the live
            // file to .1.
            for (int n = Keep; n >= 1; --n) {
                const QByteArray from = QFile::encodeName(RotatedName(FsFile, n - 1));
                const QByteArray to = QFile::encodeName(RotatedName(FsFile, n));
                // A missing file (ENOENT) is normal for a young trail. The first other error is
                // kept, but the remaining renames are still tried.
                if (::rename(from.constData(), to.constData()) != 0 && errno != ENOENT &&
                    why.isEmpty())
                    why = SysError();
            }
            ::close(fd);
            if (!why.isEmpty())
                break;
            // After rotation the next attempt reopens the name, which then creates an empty live
            // file.
            continue;
        }
        qsizetype done = 0;
        // Repeats on a short write and on EINTR, until the whole line is written or a hard error
        // stops it.
        while (done < line.size()) {
            const ssize_t n = ::write(fd, line.constData() + done, size_t(line.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                why = SysError();
                break;
            }
            done += n;
        }
        ::close(fd);
        if (why.isEmpty())
            return true;
    }
    // Reached without a reason only when all four attempts found the file renamed or replaced
    // under them.
    if (why.isEmpty())
        why = QStringLiteral("the file kept changing");
    if (AsError)
        *AsError = QStringLiteral("cannot write the audit trail \"%1\": %2").arg(FsFile, why);
    return false;
}

QStringList TAuditLog::Read(const TrAuditFilter &AFilter) const {
    QStringList lines;
    // Goes from the highest number down, so the lines come oldest first.
    for (int n = Keep; n >= 0; --n) {
        QFile f(RotatedName(FsFile, n));
        // A missing or non-regular file is skipped, not reported.
        if (!QFileInfo(f.fileName()).isFile() || !f.open(QIODevice::ReadOnly))
            continue;
        // At most twice the limit is read from each file.
        const QByteArray data = f.read(2 * FiMaxBytes);
        for (const QByteArray &raw : data.split('\n')) {
            const QString line = QString::fromUtf8(raw);
            QDateTime time;
            QString mac, addr;
            if (!ReadAuditFields(line, time, mac, addr))
                continue;
            // The time must not be earlier than Since. The MAC is compared ignoring case and the
            // address exactly; an empty criterion lets every line pass.
            if (AFilter.Since.isValid() && time < AFilter.Since)
                continue;
            if (!AFilter.sMac.isEmpty() && mac.compare(AFilter.sMac, Qt::CaseInsensitive) != 0)
                continue;
            if (!AFilter.sAddress.isEmpty() && addr != AFilter.sAddress)
                continue;
            lines << line;
        }
    }
    return lines;
}
