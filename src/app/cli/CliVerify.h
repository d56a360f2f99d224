#pragma once
// --verify: a module may answer +OK to a set command and keep its old value; reading the
// command back is the only way to tell.

#include "CliOrders.h"
#include <QList>
#include <QString>

class ISend;
class TDevice;
struct TrCliRunOptions;

/// "CMD MISMATCH sent=SENT read=READ", or empty when the values are the same.
QString CliMismatch(const QString &AsCmd, const QString &AsSent, const QString &AsRead);

/// Reads back every set request of AReqs from ADev and prints a mismatch (or "CMD VERIFY
/// TIMEOUT" / "CMD VERIFY FAILED reply") on standard error for each that does not hold the
/// value sent. Returns 0 when all hold, else 1.
int VerifyCliSets(ISend *ATrx, TDevice *ADev, const QList<TrCliRequest> &AReqs,
                  const TrCliRunOptions &AOpt);
