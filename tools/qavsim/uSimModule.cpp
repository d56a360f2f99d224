/*
 * Loads the command table from a SQLite command database and plays one module's AT dialogue on it.
 * TSimModule copies the loaded set twice: live values that sets change, and defaults that RELD
 * restores. Answer parses each request, handles the echo switch itself, looks the word up in the
 * live values and passes words not in the table to ModuleAction. MakeSimModule and SimMacBase
 * derive each module's MAC and name from one base, and NextCanStatusFrame builds the status frames
 * sent periodically.
 */
#include "uSimModule.h"
#include "uAddress.h"
#include "uTextUtil.h"

#include <QRandomGenerator>

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

TSimCommandSet LoadSimCommands(const QString &AsDbFile, QString &AsError) {
    TSimCommandSet result;
    AsError.clear();
    if (!QFileInfo(AsDbFile).isFile()) {
        AsError = QStringLiteral("command database %1 not found").arg(AsDbFile);
        return result;
    }
    const QString conn = QStringLiteral("qavsim-") + QUuid::createUuid().toString();
    {
        // The inner scope ends db and q before removeDatabase below, which Qt expects once no
        // object still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn);
        db.setDatabaseName(AsDbFile);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            AsError = QStringLiteral("cannot open %1: %2").arg(AsDbFile, db.lastError().text());
        } else {
            QSqlQuery q(db);
            // The LEFT JOIN keeps a command without parameters as one row with empty parameter
            // columns; ordering by command keeps each command's rows together, which the grouping
            // below relies on.
            if (!q.exec(QStringLiteral(
                    "SELECT cmd.cmd_name, param.param_name, param.param_def FROM cmd "
                    "LEFT JOIN param ON param.param_own_cmd = cmd.cmd_name "
                    "ORDER BY cmd.cmd_order, cmd.cmd_name, param.param_order"))) {
                // After a failed exec the row loop finds nothing, so the result stays empty and
                // AsError holds the reason.
                AsError = QStringLiteral("cannot read commands from %1: %2")
                              .arg(AsDbFile, q.lastError().text());
            }
            QStringList values;
            while (q.next()) {
                // Names are trimmed and upper-cased because Knows, Value and Answer compare
                // against upper-case words; a blank name is skipped.
                const QString cmd = q.value(0).toString().trimmed().toUpper();
                if (cmd.isEmpty())
                    continue;
                if (result.isEmpty() || result.last().sCmd != cmd) {
                    result.append({cmd, QString(), 0});
                    values.clear();
                }
                // Only a row with a parameter name adds a value, so a command without parameters
                // keeps iParamCount 0. Example: defaults "1" and "9600" give sValues "1,9600" and
                // iParamCount 2.
                if (!q.value(1).toString().isEmpty()) {
                    values << q.value(2).toString();
                    result.last().sValues = values.join(QLatin1Char(','));
                    result.last().iParamCount = int(values.size());
                }
            }
        }
    }
    QSqlDatabase::removeDatabase(conn);
    return result;
}

// Each byte becomes one token: "\r" and "\n" as escapes, bytes below 32 or from 127 up as two
// upper-case hex digits (byte 4 gives "\x04"), the rest as itself.
QString SimPrintable(const QByteArray &AData) {
    QString r;
    for (char ch : AData) {
        const uchar c = uchar(ch);
        if (c == '\r')
            r += QLatin1String("\\r");
        else if (c == '\n')
            r += QLatin1String("\\n");
        else if (c < 32 || c > 126)
            r += QLatin1String("\\x") +
                 QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            r += QLatin1Char(char(c));
    }
    return r;
}

TSimModule::TSimModule(const QString &AsIp, const QString &AsMac, const QString &AsName,
                       const QString &AsVer, const TSimCommandSet &ACommands,
                       const TrSimBehaviour &ABehaviour)
    : FsIp(AsIp), FsMac(AsMac), FsName(AsName), FsVer(AsVer), FValues(ACommands),
      FDefaults(ACommands), FBehaviour(ABehaviour) {}

// Reached only for words absent from the command table; any set of them, RELD included, is refused
// with -2.
QByteArray TSimModule::ModuleAction(const QString &AsWord, bool AbIsSet) {
    // The module's own commands, which the command database keeps as perform buttons rather
    // than grid commands.
    if (AbIsSet)
        return "\r\n+ERR=-2\r\n";
    if (AsWord == QLatin1String("VER"))
        return "\r\n+OK=" + FsVer.toLatin1() + "\r\n";
    if (AsWord == QLatin1String("MAC"))
        return "\r\n+OK=" + FsMac.toLatin1() + "\r\n";
    if (AsWord == QLatin1String("LINKSTA"))
        return "\r\n+OK=Connect,Disconnect\r\n";
    if (AsWord == QLatin1String("RELD")) {
        // FDefaults is the set given at construction, so every stored value returns to its
        // database default.
        FValues = FDefaults;
        return "\r\n+OK\r\n";
    }
    if (AsWord == QLatin1String("Z") || AsWord == QLatin1String("CFGTF") ||
        AsWord == QLatin1String("ENTM"))
        return "\r\n+OK\r\n";
    return "\r\n+ERR=-2\r\n";
}

QByteArray TSimModule::SearchReply() const {
    const QString ip = FBehaviour.sClaimIp.isEmpty() ? FsIp : FBehaviour.sClaimIp;
    return QStringLiteral("%1,%2,%3,%4").arg(ip, FsMac, FsName, FsVer).toLatin1();
}

bool TSimModule::Knows(const QString &AsCmd) const {
    const QString cmd = AsCmd.toUpper();
    for (const TrSimCommand &c : FValues)
        if (c.sCmd == cmd)
            return true;
    return false;
}

QString TSimModule::Value(const QString &AsCmd) const {
    const QString cmd = AsCmd.toUpper();
    for (const TrSimCommand &c : FValues)
        if (c.sCmd == cmd)
            return c.sValues;
    return QString();
}

QByteArray TSimModule::Answer(const QByteArray &ARequest) {
    QByteArray line = ARequest;
    // Any run of trailing CR and LF is stripped, so "AT+VER", "AT+VER\r" and "AT+VER\r\n" are
    // handled alike.
    while (line.endsWith('\r') || line.endsWith('\n'))
        line.chop(1);
    if (!line.toUpper().startsWith("AT"))
        return QByteArray();
    // Counted before the drop test, so iDropFirst 2 silences the first two AT requests and answers
    // the third; muted requests are counted too.
    ++FiAtRequests;
    if (FiAtRequests <= FBehaviour.iDropFirst || FBehaviour.bMuteAt)
        return QByteArray();

    const QByteArray ok("\r\n+OK\r\n");
    QByteArray reply;
    // Plain "AT" answers +OK; anything after "AT" other than "+" (such as "ATZ") is answered with
    // -1.
    if (line.size() == 2) {
        reply = ok;
    } else if (line.at(2) != '+') {
        reply = "\r\n+ERR=-1\r\n";
    } else {
        const QByteArray body = line.mid(3);
        const int eq = body.indexOf('=');
        const bool isSet = eq >= 0;
        // Only the word is upper-cased; values after the first "=" are kept as sent, so "AT+X=a=b"
        // gives word "X" and values "a=b".
        const QString word = QString::fromLatin1(isSet ? body.left(eq) : body).toUpper();
        const QString values = isSet ? QString::fromLatin1(body.mid(eq + 1)) : QString();
        if (word == QLatin1String("E")) {
            // The module's own echo switch.
            if (!isSet) {
                reply = FBehaviour.bEcho ? "\r\n+OK=ON\r\n" : "\r\n+OK=OFF\r\n";
            } else if (values.compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0 ||
                       values.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0) {
                // The echo flag changes before the reply is returned, so the answer to "AT+E=ON"
                // is itself echoed.
                FBehaviour.bEcho = values.compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0;
                reply = ok;
            } else {
                reply = "\r\n+ERR=-4\r\n";
            }
        } else {
            auto it = std::find_if(FValues.begin(), FValues.end(),
                                   [&word](const TrSimCommand &c) { return c.sCmd == word; });
            if (it == FValues.end()) {
                reply = ModuleAction(word, isSet);
            } else if (isSet) {
                // IgnoreSet is searched case-sensitively with the upper-case word, so its entries
                // need upper case; an ignored set still answers +OK but neither stores nor calls
                // OnStored.
                if (!FBehaviour.IgnoreSet.contains(word)) {
                    it->sValues = values;
                    if (OnStored)
                        OnStored(word, values);
                }
                reply = ok;
            } else if (it->iParamCount == 0) {
                // A query of a command without parameters gets a plain +OK rather than an empty
                // value.
                reply = ok;
            } else {
                reply = "\r\n+OK=" + it->sValues.toLatin1() + "\r\n";
            }
        }
    }
    return FBehaviour.bEcho ? ARequest + reply : reply;
}

QByteArray TSimModule::NextCanStatusFrame() {
    static const quint8 codes[] = {0x0B, 0x0C, 0x10, 0x0D};
    // The step walks the four codes in turn; code 0x10 carries 1 and 0 on alternate rounds, the
    // others 100 plus the step. Example: step 0 gives 0x0B with 100, step 2 gives 0x10 with 1,
    // step 6 gives 0x10 with 0.
    const quint8 code = codes[FiCanStep % 4];
    // Counters grow with every report; the connection state alternates.
    const quint32 value =
        code == 0x10 ? quint32((FiCanStep / 4) % 2 == 0 ? 1 : 0) : quint32(100 + FiCanStep);
    ++FiCanStep;
    QByteArray f(8, '\0');
    f[0] = char(0xAA);
    f[1] = 0x00;
    f[2] = char(code);
    f[3] = char((value >> 24) & 0xFF);
    f[4] = char((value >> 16) & 0xFF);
    f[5] = char((value >> 8) & 0xFF);
    f[6] = char(value & 0xFF);
    f[7] = 0x55;
    return f;
}

std::unique_ptr<TSimModule> MakeSimModule(int AIndex, const QString &AsIp,
                                          const TSimCommandSet &ACommands,
                                          const TrSimBehaviour &ABehaviour) {
    // Base plus AIndex plus 1, in upper-case hex padded with leading zeros to 12 digits.
    const QString mac = QString::number(ABehaviour.iMacBase + quint64(AIndex) + 1, 16)
                            .toUpper()
                            .rightJustified(12, QLatin1Char('0'));
    const QString name =
        QStringLiteral("QAVSIM-") + QString::number(AIndex + 1).rightJustified(2, QLatin1Char('0'));
    return std::make_unique<TSimModule>(AsIp, mac, name, QStringLiteral("V1.0.0"), ACommands,
                                        ABehaviour);
}

bool SimMacBase(const QString &AsGiven, int AiCount, quint64 &ABase, QString &AsError) {
    const QString given = AsGiven.isEmpty() ? qEnvironmentVariable("QAVSIM_MAC_BASE") : AsGiven;
    if (given.isEmpty()) {
        // Locally administered, unicast; the low 16 bits number the modules.
        ABase = (0x02ULL << 40) | (quint64(QRandomGenerator::system()->bounded(1U << 24)) << 16);
        return true;
    }
    const QString hex = RemoveTexts(given, {":", "-"});
    if (!IsMacText(hex)) {
        AsError = QStringLiteral("invalid MAC base %1").arg(given);
        return false;
    }
    ABase = hex.toULongLong(nullptr, 16);
    if ((ABase >> 40) & 1) {
        AsError = QStringLiteral("MAC base %1 is a group address").arg(given);
        return false;
    }
    // The numbering must not run into the first byte (a group MAC, or beyond 48 bits).
    if (((ABase + quint64(qMax(1, AiCount))) >> 40) != (ABase >> 40)) {
        // Example: base 02FFFFFFFFFF with one module sums to 030000000000, changing the first
        // byte, so it is refused; qMax checks a count of 0 or less as one module.
        AsError =
            QStringLiteral("MAC base %1 leaves no room for %2 modules").arg(given).arg(AiCount);
        return false;
    }
    return true;
}
