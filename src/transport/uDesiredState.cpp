/*
 * Loads a desired-settings file of bracketed selector headings (*, a MAC, an IPv4 address or a
 * range) followed by CMD=VALUES lines. Each line is checked against command shapes built from the
 * command database. Load reads the file within a size limit, and Parse validates every line,
 * collecting up to MaxErrors messages; any error empties the result, so a loaded state is all or
 * nothing. Resolve gives, for one device, each command's value from the most specific matching
 * section, ordered by the command's first appearance in the file. NamedMacs, NamedIps and
 * HasGroupSections report which kinds of selectors the file uses.
 */
#include "uDesiredState.h"

#include "uAddress.h"
#include "uDmDatabase.h"
#include "uParam.h"
#include "uSearchTarget.h"
#include "uTextUtil.h"
#include "uWireText.h"

#include <QFile>
#include <QHostAddress>
#include <QSet>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Shapes are keyed by the upper-cased command name, which makes lookups case-insensitive. iParams
// counts the rows that have a parameter name. For example, rows (WANN, mode), (WANN, ip) and
// (WANN, "") give 2.
TCmdShapes CmdShapes(const QList<TrCmdParam> &ARows) {
    TCmdShapes shapes;
    for (const TrCmdParam &r : ARows) {
        TrCmdShape &s = shapes[r.sCmdName.toUpper()];
        s.sCmd = r.sCmdName;
        if (!r.sParamName.isEmpty())
            ++s.iParams;
    }
    return shapes;
}

QStringList SettingValues(const QString &AsValues, int AiParams) {
    QStringList values = SplitCommaText(AsValues);
    // "CMD=" counts as one empty value only for a one-parameter command. For two parameters it
    // counts as zero, which Parse then reports.
    if (values.isEmpty() && AiParams == 1)
        values << QString();
    return values;
}

namespace {

/// The bytes of a regular file of at most AiMax bytes; the reason in AsWhy otherwise.
bool ReadDesiredFile(const QString &AsFile, qint64 AiMax, QByteArray &AData, QString &AsWhy) {
    // Non-blocking, so that a FIFO cannot hold the program before its type is known.
    const int fd =
        ::open(QFile::encodeName(AsFile).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // The reason comes from errno of the failed open.
    if (fd < 0) {
        AsWhy = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat st {};
    // fstat examines the descriptor already opened, so the type check applies to what will
    // actually be read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        AsWhy = QStringLiteral("not a regular file");
    } else {
        char buf[16384];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                AsWhy = QString::fromLocal8Bit(std::strerror(errno));
                break;
            }
            if (n == 0)
                break;
            AData.append(buf, n);
            // The limit stops reading as soon as the data exceeds it, so an oversized file is
            // never read to its end.
            if (AData.size() > AiMax) {
                AsWhy = QStringLiteral("larger than %1 bytes").arg(AiMax);
                break;
            }
        }
    }
    ::close(fd);
    // Success means that no reason was set.
    return AsWhy.isEmpty();
}

quint32 IPv4Value(const QString &AsCanonical) {
    // The value is numeric and in host order, so that range bounds can be compared with < and >.
    return QHostAddress(AsCanonical).toIPv4Address();
}

} // namespace

bool TDesiredState::TrSection::Matches(const QString &AsMac, quint32 AiIp, bool AbIpKnown) const {
    switch (Level) {
    case lvAll:
        return true;
    case lvRange:
        return AbIpKnown && AiIp >= iFirst && AiIp <= iLast;
    case lvOne:
        // A MAC selector compares case-insensitively. An IP selector needs a known address, and
        // ranges include both ends.
        return sMac.isEmpty() ? AbIpKnown && AiIp == iFirst
                              : sMac.compare(AsMac, Qt::CaseInsensitive) == 0;
    }
    return false;
}

QString TDesiredState::ReadSelector(const QString &AsText, TrSection &ASection) {
    const QString t = AsText.trimmed();
    // Forms are tried in order: "*", a single address, a range, then a MAC. An empty return means
    // success.
    if (t == QLatin1String("*")) {
        ASection.Level = lvAll;
        return QString();
    }
    QString ip;
    if (CanonicalIPv4(t, ip)) {
        ASection.Level = lvOne;
        ASection.sIp = ip;
        ASection.iFirst = ASection.iLast = IPv4Value(ip);
        return QString();
    }
    // A dash at the start does not make a range.
    const qsizetype dash = t.indexOf(QLatin1Char('-'));
    QString first, last;
    if (dash > 0 && CanonicalIPv4(t.left(dash).trimmed(), first)) {
        const QString right = t.mid(dash + 1).trimmed();
        // The short form A.B.C.D-E, as a search target takes it, ends in the same /24.
        bool shortForm = false;
        const uint octet = right.toUInt(&shortForm);
        if (shortForm && octet <= 255)
            CanonicalIPv4(
                first.left(first.lastIndexOf(QLatin1Char('.')) + 1) + QString::number(octet), last);
        else
            CanonicalIPv4(right, last);
        // When neither form parses, the text falls through to the MAC test.
        if (!last.isEmpty()) {
            ASection.Level = lvRange;
            ASection.iFirst = IPv4Value(first);
            ASection.iLast = IPv4Value(last);
            // The Level is already set at this point, but Parse drops a section whose selector
            // returned a reason.
            if (ASection.iFirst > ASection.iLast)
                return QStringLiteral("the range ends before it begins");
            return QString();
        }
    }
    QString mac;
    if (CanonicalMac(t, mac)) {
        ASection.Level = lvOne;
        ASection.sMac = mac;
        return QString();
    }
    return QStringLiteral("unknown selector (*, a MAC, an IPv4 address or FIRST-LAST)");
}

void TDesiredState::AddError(const QString &AsFile, int AiLine, const QString &AsText,
                             const QString &AsWhy) {
    // Past MaxErrors, errors are only counted; Parse appends one summary line for them.
    if (FErrors.size() >= MaxErrors) {
        ++FiMoreErrors;
        return;
    }
    // The echoed line is cut to 200 characters and made printable before it is shown.
    const QString shown = PrintableText(BoundedText(AsText, 200));
    FErrors << (AiLine > 0
                    ? QStringLiteral("%1:%2: %3: %4").arg(AsFile).arg(AiLine).arg(shown, AsWhy)
                    : QStringLiteral("%1: %2").arg(AsFile, AsWhy));
}

bool TDesiredState::Load(const QString &AsFile, const TCmdShapes &AShapes, char32_t AMaxCode) {
    QByteArray data;
    QString why;
    // A read failure leaves one error and no sections, as a failed Parse does.
    if (!ReadDesiredFile(AsFile, MaxFileSize, data, why)) {
        FSections.clear();
        FCmdOrder.clear();
        FErrors = QStringList{QStringLiteral("%1: %2").arg(AsFile, why)};
        return false;
    }
    return Parse(AsFile, data, AShapes, AMaxCode);
}

bool TDesiredState::Parse(const QString &AsFile, const QByteArray &AData, const TCmdShapes &AShapes,
                          char32_t AMaxCode) {
    // All state is reset first, so a failed Parse never leaves a mixture of old and new sections.
    FSections.clear();
    FCmdOrder.clear();
    FErrors.clear();
    FiMoreErrors = 0;
    QByteArray data = AData;
    // A UTF-8 byte order mark is dropped before decoding.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(data);
    // Invalid UTF-8 or an embedded NUL rejects the whole file before any line is read.
    if (utf8.hasError() || text.contains(QChar(0))) {
        AddError(AsFile, 0, QString(), QStringLiteral("not UTF-8 text"));
        return false;
    }
    // Lines split on LF; a trailing CR is removed per line below, so CRLF files parse the same
    // way.
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > MaxLines) {
        AddError(AsFile, 0, QString(), QStringLiteral("more than %1 lines").arg(MaxLines));
        return false;
    }
    // Keys of the current section, for duplicates.
    QHash<QString, int> keysSeen;
    // Set at every heading and cleared only when the heading is accepted. Lines under a rejected
    // heading are still checked, but never stored.
    bool inBadSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.size() > MaxLineChars) {
            AddError(AsFile, lineNo, line.left(40),
                     QStringLiteral("line longer than %1 characters").arg(MaxLineChars));
            continue;
        }
        const QString t = line.trimmed();
        // Blank lines and lines starting with ';' or '#' are skipped.
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('#')))
            continue;
        if (t.startsWith(QLatin1Char('['))) {
            keysSeen.clear();
            inBadSection = true;
            if (!t.endsWith(QLatin1Char(']'))) {
                AddError(AsFile, lineNo, t, QStringLiteral("section heading without \"]\""));
                continue;
            }
            if (FSections.size() >= MaxSections) {
                AddError(AsFile, lineNo, t,
                         QStringLiteral("more than %1 sections").arg(MaxSections));
                continue;
            }
            TrSection section;
            const QString why = ReadSelector(t.mid(1, t.size() - 2), section);
            if (!why.isEmpty()) {
                AddError(AsFile, lineNo, t, why);
                continue;
            }
            FSections << section;
            inBadSection = false;
            continue;
        }
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        // A line without '=', or with nothing before it, is refused.
        if (eq <= 0) {
            AddError(AsFile, lineNo, t, QStringLiteral("not CMD=VALUES"));
            continue;
        }
        // Lines under a rejected first heading are not also reported as coming before the first
        // section.
        if (FSections.isEmpty() && !inBadSection) {
            AddError(AsFile, lineNo, t, QStringLiteral("setting before the first section"));
            continue;
        }
        QString cmd = t.left(eq).trimmed();
        // The "AT+" prefix is optional: "AT+WANN=x" and "WANN=x" name the same command.
        if (cmd.startsWith(QLatin1String("AT+"), Qt::CaseInsensitive))
            cmd = cmd.mid(3);
        const QString values = t.mid(eq + 1).trimmed();
        const auto shape = AShapes.constFind(cmd.toUpper());
        if (shape == AShapes.constEnd()) {
            AddError(AsFile, lineNo, t,
                     QStringLiteral("unknown command %1 (not in the command database)").arg(cmd));
            continue;
        }
        // A command with no parameter rows cannot be set.
        if (shape->iParams == 0) {
            AddError(AsFile, lineNo, t,
                     QStringLiteral("%1 has no parameters to set").arg(shape->sCmd));
            continue;
        }
        // For example, a two-parameter command given "a,b,c" counts 3 values, as SplitCommaText
        // splits them, and is refused.
        const qsizetype got = SettingValues(values, shape->iParams).size();
        if (got != shape->iParams) {
            AddError(AsFile, lineNo, t,
                     QStringLiteral("%1 takes %2 value(s), not %3")
                         .arg(shape->sCmd)
                         .arg(shape->iParams)
                         .arg(got));
            continue;
        }
        if (const QString why = UnsendableRefusal(values, AMaxCode, values); !why.isEmpty()) {
            AddError(AsFile, lineNo, t, why);
            continue;
        }
        // Checks above still run here, so errors inside a rejected section are reported too.
        if (inBadSection)
            continue; // its heading is reported already
        // Duplicates are keyed by the database spelling, so "wann" and "WANN" in one section
        // clash.
        if (const auto seen = keysSeen.constFind(shape->sCmd); seen != keysSeen.constEnd()) {
            AddError(AsFile, lineNo, t,
                     QStringLiteral("%1 is set already on line %2 of this section")
                         .arg(shape->sCmd)
                         .arg(*seen));
            continue;
        }
        keysSeen.insert(shape->sCmd, lineNo);
        FSections.last().Settings.append({shape->sCmd, values, lineNo});
        // The order in which a command first appears in the file fixes its place in Resolve's
        // result.
        if (!FCmdOrder.contains(shape->sCmd))
            FCmdOrder << shape->sCmd;
    }
    if (FiMoreErrors > 0)
        FErrors << QStringLiteral("%1: %2 more errors").arg(AsFile).arg(FiMoreErrors);
    // Any error discards everything parsed so far.
    if (!FErrors.isEmpty()) {
        FSections.clear();
        FCmdOrder.clear();
        return false;
    }
    return true;
}

QList<TrDesiredSetting> TDesiredState::Resolve(const QString &AsMac, const QString &AsIp) const {
    QString ip;
    // An address that does not parse matches only "*" and MAC sections.
    const bool ipKnown = CanonicalIPv4(AsIp, ip);
    const quint32 ipValue = ipKnown ? IPv4Value(ip) : 0;
    struct TrPick {
        TLevel Level;
        const TrDesiredSetting *Setting;
    };
    // The stored pointers point into FSections and are used only within this const call.
    QHash<QString, TrPick> picks;
    for (const TrSection &s : FSections) {
        if (!s.Matches(AsMac, ipValue, ipKnown))
            continue;
        // A later section replaces a pick when its Level value is the same or higher; a lower
        // value keeps the earlier pick.
        for (const TrDesiredSetting &set : s.Settings) {
            const auto at = picks.find(set.sCmd);
            // Sections come in file order: an equally specific later one wins.
            if (at == picks.end())
                picks.insert(set.sCmd, {s.Level, &set});
            else if (s.Level >= at->Level)
                *at = {s.Level, &set};
        }
    }
    QList<TrDesiredSetting> result;
    // The result follows FCmdOrder, not section order; commands that no matching section sets are
    // left out.
    for (const QString &cmd : FCmdOrder)
        if (const auto at = picks.constFind(cmd); at != picks.constEnd())
            result << *at->Setting;
    return result;
}

QStringList TDesiredState::NamedMacs() const {
    QStringList macs;
    // Only single-MAC sections count. Canonical spellings are deduplicated and kept in file order.
    for (const TrSection &s : FSections)
        if (s.Level == lvOne && !s.sMac.isEmpty() && !macs.contains(s.sMac))
            macs << s.sMac;
    return macs;
}

QStringList TDesiredState::NamedIps() const {
    QStringList ips;
    // Range sections leave sIp empty, so only single-address sections are listed.
    for (const TrSection &s : FSections)
        if (s.Level == lvOne && !s.sIp.isEmpty() && !ips.contains(s.sIp))
            ips << s.sIp;
    return ips;
}

bool TDesiredState::HasGroupSections() const {
    for (const TrSection &s : FSections)
        if (s.Level != lvOne)
            return true;
    return false;
}
