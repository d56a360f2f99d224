#pragma once
// qavcfg-cli batch: the chosen rows of a batch file, in row order, against several modules at
// once, each row waiting for the module's reply.

#include "uBatchFile.h"
#include <QList>
#include <QString>

class ISend;
class TDevice;

/// One chosen row of a batch file: its number (1 to 24) and the job it makes.
struct TrCliBatchRow {
    int iRow = 0;
    TCommands Job;
};

/// The chosen rows of AsFile. False with the reason in AsError: the file cannot be read, a
/// boolean or a delay is not readable (the reason names the text), or no row is chosen.
bool LoadCliBatch(const QString &AsFile, QList<TrCliBatchRow> &ARows, QString &AsError);

struct TrCliBatchModule {
    QString sName; ///< as named on the command line
    TDevice *Dev = nullptr;
};

/// Runs ARows on every module in parallel, rows in order, through ATrx. Each row waits at least
/// its delay for a reply and at most the larger of its delay and AiWaitMs. Prints
/// "MODULE ROW COMMAND: REPLY" or "MODULE ROW COMMAND: TIMEOUT" per row; a row whose text is
/// longer than AiMaxSendChars (0: no limit) is not sent and prints "MODULE ROW COMMAND: too
/// large to send (...)". Returns 0 when every
/// row got a reply that is not an error reply, else 1. With AbVerify, a row "AT+CMD=values"
/// answered +OK is read back ("AT+CMD") and a different value prints
/// "MODULE ROW CMD MISMATCH sent=... read=..." and fails.
int RunCliBatch(ISend *ATrx, const QList<TrCliBatchModule> &AModules,
                const QList<TrCliBatchRow> &ARows, int AiWaitMs, bool AbVerify,
                qsizetype AiMaxSendChars = 0);
