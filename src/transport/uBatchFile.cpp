/*
 * Reads batch files of up to cBatchRowCount rows, turns the chosen rows into send jobs and wire
 * texts, and writes batch and export files. Bytes pass through DecodeBatchBytes (byte-order mark,
 * else UTF-8 when valid, else GB18030), then TextLines, then ParseBatchText, which fills row i
 * from line i and stops at the first unreadable boolean or overlong command. LoadBatchFile bounds
 * what is read by cMaxBatchFileBytes and drops the line that the limit cuts. LoadImportFile reads
 * the file as an export of AT command lines only when the batch load succeeded but gave no
 * non-empty row.
 */
#include "uBatchFile.h"

#include "uOrder.h"
#include "uTextUtil.h"
#include "uTxtLog.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <iconv.h>

namespace {

constexpr int cBatchFieldCount = 5;

// Stateless makes a multi-byte sequence cut off at the end count as an error, so such data goes to
// the code page instead of being read as UTF-8.
bool IsValidUtf8(const QByteArray &AData) {
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = dec(AData);
    return !dec.hasError();
}

/// glibc's converter, for a Qt built without the code page.
QString DecodeWithIconv(const QByteArray &AData, const char *AsCodePage) {
    iconv_t cd = iconv_open("UTF-8", AsCodePage);
    // Without a converter, Latin-1 still turns each byte into one character, so no line is lost.
    if (cd == iconv_t(-1))
        return QString::fromLatin1(AData);
    QByteArray out;
    QByteArray in = AData;
    char *inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char buf[4096];
    // E2BIG only means that buf is full: its content is kept and the loop goes on. Any other
    // failure skips exactly one input byte.
    while (inLeft > 0) {
        char *outPtr = buf;
        size_t outLeft = sizeof buf;
        const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        // Whatever was converted before a stop is kept, even when the call failed.
        out.append(buf, qsizetype(sizeof buf - outLeft));
        if (rc == size_t(-1) && errno != E2BIG) {
            // An unmappable or cut byte stands for itself as U+FFFD; the rest goes on.
            out.append("\xEF\xBF\xBD");
            ++inPtr;
            --inLeft;
        }
    }
    iconv_close(cd);
    return QString::fromUtf8(out);
}

QString DecodeCodePage(const QByteArray &AData) {
    // The named decoder is valid only when Qt was built with this code page; otherwise iconv does
    // the work.
    QStringDecoder dec("GB18030");
    if (dec.isValid())
        return dec(AData);
    return DecodeWithIconv(AData, "GB18030");
}

/// Lines of a text, its line ends (CR LF, CR or LF) removed; a final line end starts no line.
QStringList TextLines(const QString &AsText) {
    QString text = AsText;
    // CR LF is replaced first so that it becomes one line end, not two: "a\r\nb" gives "a\nb"
    // rather than "a\n\nb".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // "a\n" splits into ["a", ""] and gives ["a"]; an empty text gives no lines at all.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString BoolText(bool AbValue) {
    return AbValue ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString DecodeBatchBytes(const QByteArray &AData) {
    // The byte-order marks are tested before validity, and the mark itself is not decoded into the
    // text.
    if (AData.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(AData.mid(3));
    if (AData.startsWith("\xFF\xFE"))
        return QStringDecoder(QStringDecoder::Utf16LE)(AData.mid(2));
    if (AData.startsWith("\xFE\xFF"))
        return QStringDecoder(QStringDecoder::Utf16BE)(AData.mid(2));
    // Pure ASCII is valid UTF-8, so it is read here.
    if (IsValidUtf8(AData))
        return QString::fromUtf8(AData);
    return DecodeCodePage(AData);
}

bool ReadBatchBool(const QString &AsText, bool &AbValue) {
    if (AsText.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
        AbValue = true;
        return true;
    }
    if (AsText.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
        AbValue = false;
        return true;
    }
    // Any decimal number, read as text so that none is too large or too precise: "1.0" and a
    // number beyond 64 bits are true, "0.000" and "-0e5" false.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    // The exponent cannot make a mantissa zero or non-zero, so only group 1 decides: "0.000e5" is
    // false and "1.0" is true.
    const QRegularExpressionMatch m = number.match(AsText);
    if (!m.hasMatch())
        return false;
    const QString mantissa = m.captured(1);
    AbValue = std::any_of(mantissa.begin(), mantissa.end(),
                          [](QChar c) { return c >= u'1' && c <= u'9'; });
    return true;
}

TrBatchLoad ParseBatchText(const QString &AsText) {
    TrBatchLoad load;
    const QStringList lines = TextLines(AsText);
    // Lines after row 24 are ignored without a note.
    for (int i = 0; i < cBatchRowCount && i < lines.size(); ++i) {
        const QStringList f = SplitText(lines.at(i), QLatin1Char('|'));
        if (f.size() != cBatchFieldCount) {
            // A blank line gives neither a row nor a note.
            if (!lines.at(i).trimmed().isEmpty())
                load.Notes << QStringLiteral("line %1: not a batch row (%2 of %3 fields); row %1 "
                                             "stays empty")
                                  .arg(i + 1)
                                  .arg(f.size())
                                  .arg(cBatchFieldCount);
            continue;
        }
        // Read whole before it is stored: a line that fails leaves its row empty.
        TrBatchRow row;
        // Fields 0, 2 and 3 are booleans, field 1 is the command and field 4 the delay text.
        for (const auto &[idx, target] :
             {std::pair{0, &row.bChoose}, std::pair{2, &row.bHex}, std::pair{3, &row.bEnter}}) {
            if (!ReadBatchBool(f.at(idx), *target)) {
                load.sError =
                    QStringLiteral("\"%1\" is not a boolean (line %2)").arg(f.at(idx)).arg(i + 1);
                // Returning here keeps the rows stored from earlier lines; this row and every
                // later one stay default.
                return load;
            }
        }
        if (f.at(1).size() > cMaxBatchCommandLength) {
            // Kept whole or not at all: a cut command would send something else.
            load.sError = QStringLiteral("The command of line %1 has %2 characters; a row holds "
                                         "at most %3 (one datagram)")
                              .arg(i + 1)
                              .arg(f.at(1).size())
                              .arg(cMaxBatchCommandLength);
            return load;
        }
        row.sCommand = f.at(1);
        row.sDelay = f.at(4);
        load.Rows[i] = row;
    }
    return load;
}

TrBatchLoad LoadBatchFile(const QString &AsFileName) {
    QFile file(AsFileName);
    // A missing file is no error: all the rows come back empty.
    if (!file.exists())
        return TrBatchLoad();
    // A FIFO would block the window, a device never end.
    if (!QFileInfo(file).isFile()) {
        TrBatchLoad load;
        load.sError = QStringLiteral("%1: not a regular file").arg(AsFileName);
        return load;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        TrBatchLoad load;
        load.sError = QStringLiteral("%1: %2").arg(AsFileName, file.errorString());
        return load;
    }
    // At most what 24 rows of the longest command take: a huge file (a saved batch appended
    // to for years, or no batch at all) is neither read whole nor held in memory.
    QByteArray bytes = file.read(cMaxBatchFileBytes + 1);
    const bool cut = bytes.size() > cMaxBatchFileBytes;
    if (!cut)
        return ParseBatchText(DecodeBatchBytes(bytes));
    bytes.truncate(cMaxBatchFileBytes);
    // The line the limit cut through is not read. In the 8-bit encodings the cut goes before
    // decoding, so that a character cut in two cannot change which encoding the text is read in.
    if (!bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF"))
        bytes.truncate(qMax(bytes.lastIndexOf('\n'), bytes.lastIndexOf('\r')) + 1);
    QString text = DecodeBatchBytes(bytes);
    // This also drops a half character that a byte cut in UTF-16 left at the end.
    text.truncate(qMax(text.lastIndexOf(QLatin1Char('\n')), text.lastIndexOf(QLatin1Char('\r'))) +
                  1);
    TrBatchLoad load = ParseBatchText(text);
    // The text ends after a line end, so every line of it is whole.
    const qsizetype lines = TextLines(text).size();
    // When 24 whole lines fit, the cut lost nothing, because later lines are ignored anyway.
    if (load.Ok() && lines < cBatchRowCount)
        load.sError = QStringLiteral("%1: only the first %2 MiB of the file are read; the "
                                     "rows from line %3 on are left empty")
                          .arg(AsFileName)
                          .arg(cMaxBatchFileBytes / (1024 * 1024))
                          .arg(lines + 1);
    return load;
}

QList<QByteArray> BatchRowFields(const TrBatchRow &ARow) {
    // The order matches the field indices ParseBatchText reads, 0 to 4.
    return {BoolText(ARow.bChoose).toUtf8(), ARow.sCommand.toUtf8(), BoolText(ARow.bHex).toUtf8(),
            BoolText(ARow.bEnter).toUtf8(), ARow.sDelay.toUtf8()};
}

void SaveBatchRows(const QString &AsFileName, const QList<TrBatchRow> &ARows) {
    for (const TrBatchRow &row : ARows)
        WriteTxtLog(AsFileName, BatchRowFields(row));
}

bool BatchJobs(const QList<TrBatchRow> &ARows, QList<TCommands> &AJobs, QString &AsError) {
    QList<TCommands> jobs;
    for (const TrBatchRow &row : ARows) {
        if (!row.bChoose)
            continue;
        // CheckStatus is set, and the delay stays 0 when the text is empty.
        TCommands job{true, row.sCommand, row.bHex, row.bEnter, 0};
        if (!row.sDelay.isEmpty()) {
            bool ok = false;
            job.Delay = row.sDelay.toInt(&ok);
            if (!ok) {
                AsError = QStringLiteral("\"%1\" is not a delay in milliseconds").arg(row.sDelay);
                // The result goes to AJobs only at the end, so a failure never leaves a partial
                // list there.
                AJobs.clear();
                return false;
            }
        }
        jobs.append(job);
    }
    AJobs = jobs;
    return true;
}

QString BatchSendText(const QString &AsCommand, bool AbHex, bool AbEnter) {
    QString text;
    if (AbHex) {
        // Each UTF-16 unit becomes at least two digits: "AT" gives "4154", and U+4E2D gives
        // "4E2D".
        for (QChar c : AsCommand)
            text += QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    } else {
        text = AsCommand;
    }
    if (AbEnter)
        text += QLatin1String("\r\n");
    return text;
}

QString ExportSetText(const QList<QPair<QString, QString>> &ACmdValues) {
    QString text;
    for (const auto &[cmd, values] : ACmdValues)
        text += TSaveOrder::EncodeToSend(cmd, values);
    return text;
}

bool WriteExportFile(const QString &AsFileName, const QString &AsText, QString &AsError) {
    QString text = AsText;
    // Making CR LF into LF first keeps an existing CR LF from becoming CR CR LF; a lone CR stays
    // as it is.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    QByteArray bytes("\xFF\xFE");
    bytes += QStringEncoder(QStringEncoder::Utf16LE)(text);
    QFile file(AsFileName);
    // A short write or a failed flush counts as a failure, just as a failed open does.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        AsError = QStringLiteral("%1: %2").arg(AsFileName, file.errorString());
        return false;
    }
    return true;
}

namespace {

bool IsAtCommandLine(const QString &AsLine) {
    // "AT" alone or "AT+..." counts; "ATI" and "ATE0" do not.
    return AsLine.startsWith(QLatin1String("AT"), Qt::CaseInsensitive) &&
           (AsLine.size() == 2 || AsLine.at(2) == QLatin1Char('+'));
}

bool HasRows(const TrBatchLoad &ALoad) {
    // A row counts when it differs in any field from a default row.
    return std::any_of(ALoad.Rows.begin(), ALoad.Rows.end(),
                       [](const TrBatchRow &ARow) { return ARow != TrBatchRow(); });
}

/// More than any export or batch file holds: a bigger file is no such file.
constexpr qint64 cMaxImportBytes = 1 << 20;

} // namespace

bool IsExportText(const QString &AsText) {
    int commands = 0;
    for (const QString &line : TextLines(AsText)) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty())
            continue;
        if (!IsAtCommandLine(trimmed))
            return false;
        ++commands;
    }
    // A text of blank lines only is no export.
    return commands > 0;
}

TrBatchLoad ParseExportText(const QString &AsText, int *AiLeftOut, int AiMaxRows) {
    TrBatchLoad load;
    // Rows already holds cBatchRowCount entries, so it grows only when more rows are allowed.
    const int rows = qMax(AiMaxRows, cBatchRowCount);
    int row = 0, left = 0;
    for (const QString &line : TextLines(AsText)) {
        const QString command = line.trimmed();
        if (command.isEmpty())
            continue;
        if (row == rows) {
            ++left;
            continue;
        }
        if (row >= load.Rows.size())
            load.Rows.resize(row + 1);
        // The command is stored trimmed, chosen, not hex, with enter on.
        load.Rows[row++] = {true, command, false, true, QString::number(cExportRowDelayMs)};
    }
    if (AiLeftOut)
        *AiLeftOut = left;
    return load;
}

TrBatchLoad LoadImportFile(const QString &AsFileName, int AiMaxExportRows) {
    TrBatchLoad load = LoadBatchFile(AsFileName);
    // The batch result stands when it failed, gave a row, or the file is missing, which means
    // empty rows without an error.
    if (!load.Ok() || HasRows(load) || !QFile::exists(AsFileName))
        return load;
    QFile file(AsFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        load.sError = QStringLiteral("%1: %2").arg(AsFileName, file.errorString());
        return load;
    }
    // The whole file, at most 1 MiB, is decoded at once, apart from the limit LoadBatchFile
    // applied.
    const QByteArray bytes = file.read(cMaxImportBytes + 1);
    if (bytes.size() > cMaxImportBytes) {
        load.sError = QStringLiteral("%1: no row: the file is larger than %2 bytes")
                          .arg(AsFileName)
                          .arg(cMaxImportBytes);
        return load;
    }
    const QString text = DecodeBatchBytes(bytes);
    if (IsExportText(text)) {
        int left = 0;
        // The same bound as inside ParseExportText, so the message names the number of rows that
        // were actually filled.
        const int rows = qMax(AiMaxExportRows, cBatchRowCount);
        load = ParseExportText(text, &left, rows);
        if (left > 0)
            load.sError = QStringLiteral("%1: the first %2 commands were loaded, %3 more did not "
                                         "fit (a batch holds %2 rows)")
                              .arg(AsFileName)
                              .arg(rows)
                              .arg(left);
        return load;
    }
    // The load from LoadBatchFile is kept here, so its Notes about lines that are not batch rows
    // come back with this error.
    load.sError = text.trimmed().isEmpty()
                      ? QStringLiteral("%1: no row: the file is empty").arg(AsFileName)
                      : QStringLiteral("%1: no row: no line is a batch row "
                                       "(chosen|text|hex|enter|delay) or an AT command")
                            .arg(AsFileName);
    return load;
}
