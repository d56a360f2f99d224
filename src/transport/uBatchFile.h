#pragma once
// Command batches: the 24 rows of the batch runner, their file format (one row per line, five
// fields joined by "|"), the text a row puts on the wire, and the AT set list of an export.
//
// Encoding of batch files read: a byte-order mark decides (UTF-8, UTF-16LE, UTF-16BE); without
// one, text that is valid UTF-8 is UTF-8, anything else is the Chinese 8-bit code page (GBK,
// read as its superset GB18030) that operators' older files use. Every line survives either
// way: a byte the code page cannot map becomes U+FFFD, never a lost or merged line. Batch
// files are written in UTF-8.

#include "uWireText.h"
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

inline constexpr int cBatchRowCount = 24;
/// Most characters a row's command holds: what one UDP datagram carries.
inline constexpr qsizetype cMaxBatchCommandLength = cMaxDatagramChars;
/// Most bytes of a batch file that are read: 24 rows of the longest command, even in UTF-16.
inline constexpr qsizetype cMaxBatchFileBytes = 4 * 1024 * 1024;

/// One row of the batch runner as the operator typed it (the delay stays text until a run).
struct TrBatchRow {
    bool bChoose = false;
    QString sCommand;
    bool bHex = false;
    bool bEnter = false;
    QString sDelay;
    bool operator==(const TrBatchRow &) const = default;
};

/// The job data of one batch command.
struct TCommands {
    bool CheckStatus = false;
    QString Command;
    bool Hex = false;
    bool Enter = false;
    qint32 Delay = 0;
};

/// Outcome of reading a batch: always cBatchRowCount rows; sError names the text that stopped
/// the load (the rows before it keep what was read).
struct TrBatchLoad {
    QList<TrBatchRow> Rows = QList<TrBatchRow>(cBatchRowCount);
    QString sError;
    /// One note per line that is not blank but gives no row (not five fields): "line N: ...".
    QStringList Notes;
    bool Ok() const { return sError.isEmpty(); }
};

/// The file's bytes as text under the encoding rule above.
QString DecodeBatchBytes(const QByteArray &AData);
/// "true"/"false" in any case, or a decimal number of any size, with a point or an exponent too
/// (0 false, any other true).
bool ReadBatchBool(const QString &AsText, bool &AbValue);
/// The rows of a batch text: line i fills row i when it splits into exactly five fields. A
/// command longer than cMaxBatchCommandLength stops the load like an unreadable boolean.
TrBatchLoad ParseBatchText(const QString &AsText);
/// ParseBatchText of the file; a missing file gives empty rows; an unreadable one an error.
/// Only the first cMaxBatchFileBytes are read: when the 24 rows do not all fit in them, the
/// rows that do are loaded and sError says where the reading stopped.
TrBatchLoad LoadBatchFile(const QString &AsFileName);
/// The five fields of a row as saved (UTF-8).
QList<QByteArray> BatchRowFields(const TrBatchRow &ARow);
/// Appends the rows to AsFileName, one line each, empty rows included. Throws ETxtLogError.
void SaveBatchRows(const QString &AsFileName, const QList<TrBatchRow> &ARows);

/// The jobs of the chosen rows in row order. False when a chosen row's delay text is not an
/// integer (an empty one is 0): AsError names the text and AJobs is left empty.
bool BatchJobs(const QList<TrBatchRow> &ARows, QList<TCommands> &AJobs, QString &AsError);
/// The text a batch command sends: with AbHex every character's code as uppercase hex of at
/// least two digits, no separators; with AbEnter "\r\n" appended.
QString BatchSendText(const QString &AsCommand, bool AbHex, bool AbEnter);

/// The AT set list of an export: "AT+CMD=values\r\n" for every (command, values) pair in order.
QString ExportSetText(const QList<QPair<QString, QString>> &ACmdValues);
/// Saves an export text as the window does: UTF-16LE with a byte-order mark, every line ended
/// by CR LF, replacing the file. False with the reason in AsError.
bool WriteExportFile(const QString &AsFileName, const QString &AsText, QString &AsError);

/// The delay given to each row made from an export file, in ms: modules get time between the
/// commands as the clone example of the README has it.
inline constexpr int cExportRowDelayMs = 100;
/// True when AsText is an export (WriteExportFile, qavcfg-cli export): every line that is not
/// blank an AT command ("AT" followed by "+" or the line's end, any case), at least one.
bool IsExportText(const QString &AsText);
/// The rows of an export text: one per AT command line, chosen, enter on, no hex,
/// cExportRowDelayMs; the first AiMaxRows lines (at least cBatchRowCount) fill the rows.
/// AiLeftOut (when given) gets the number of commands that did not fit.
TrBatchLoad ParseExportText(const QString &AsText, int *AiLeftOut = nullptr,
                            int AiMaxRows = cBatchRowCount);
/// What the import panel loads: a batch file, or an export file when no line of it is a batch
/// row. A file that yields no row at all gets sError saying why (a missing file gives empty
/// rows without one); one whose commands do not all fit says how many were left out. An export
/// fills at most AiMaxExportRows rows: the panel's 24, more where no panel limits it (the
/// command line restores a whole export).
TrBatchLoad LoadImportFile(const QString &AsFileName, int AiMaxExportRows = cBatchRowCount);
