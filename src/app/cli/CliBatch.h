#pragma once
// qavcfg-cli batch: the chosen rows of a batch file, in row order, against several modules at
// once, each row waiting for the module's reply.

#include "uBatchRunner.h"
#include <QList>
#include <QString>

class TDevice;
class TTrx;

/// The chosen rows of AsFile, refused whole when one holds characters above AMaxCode, which the
/// line cannot carry. A line the file format leaves empty gets a note on standard error. False
/// with the reason in AsError (a usage error): the file cannot be read, a boolean or a delay is
/// not readable (the reason names the text), no row is chosen, or a row cannot be sent (the
/// reason names the line and the characters).
bool LoadCliBatch(const QString &AsFile, char32_t AMaxCode, QList<TrBatchStep> &ARows,
                  QString &AsError);

struct TrCliBatchModule {
    QString sName; ///< as named on the command line
    TDevice *Dev = nullptr;
};

/// Runs ARows on every module in parallel, rows in order, through ATrx's queue (a row's reply is
/// matched as every order's is; one that comes after the row gave up is dropped). Each row waits
/// at least its delay and for a reply at most the larger of its delay and AiWaitMs. Prints
/// "MODULE ROW COMMAND: REPLY" or "MODULE ROW COMMAND: TIMEOUT" per row; a row whose text is
/// longer than AiMaxSendChars (0: no limit) is not sent and prints "MODULE ROW COMMAND: too
/// large to send (...)". Returns 0 when every
/// row got a reply that is not an error reply, else 1. With AbVerify, a row "AT+CMD=values"
/// answered +OK is read back ("AT+CMD") and a different value prints
/// "MODULE ROW CMD MISMATCH sent=... read=..." and fails.
int RunCliBatch(TTrx *ATrx, const QList<TrCliBatchModule> &AModules,
                const QList<TrBatchStep> &ARows, int AiWaitMs, bool AbVerify,
                qsizetype AiMaxSendChars = 0);
