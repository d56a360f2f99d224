#pragma once
// Reading and writing one module's parameters from the command line, over any transceiver:
// queue the requested orders, wait for their results and print them in the order given.

#include <QList>
#include <QString>
#include <functional>

class ISend;
class TDevice;

enum TCliRequestKind { crGet, crSet };

struct TrCliRequest {
    TCliRequestKind Kind = crGet;
    QString sCmd;
    QString sValues; ///< set only
};

enum TCliOutcome { coOk, coFailed, coTimeout };

struct TrCliResult {
    TrCliRequest Request;
    TCliOutcome Outcome = coTimeout;
    /// The values read (get, coOk) or the module's reply (coFailed), without line ends.
    QString sText;
};

/// Why a request did not succeed: "TIMEOUT", or the module's reply ("FAILED" when it said
/// nothing more); empty for success.
QString CliOutcomeText(const TrCliResult &AResult);

/// "CMD" (get) or "CMD=VALUES" (set, AbSet). False with a one-line reason when malformed.
bool ParseCliRequest(const QString &AsArg, bool AbSet, TrCliRequest &AReq, QString &AsError);

/// The get requests for every query order the device holds, in its order (for dump).
QList<TrCliRequest> CliRequestsForAllOrders(TDevice *ADev);

/// Queues the requests on ADev (whose queue must be empty) through ATrx and waits until each
/// has its result. A failure or timeout does not stop the requests after it. Each order gets at
/// most (AiReSendNum + 3) send periods of AiIntervalMs before it counts as timed out. The
/// transceiver's query and save handlers are replaced for the duration and cleared after.
/// AStop (when given) is asked every 50 ms: true ends the wait at once, the requests without a
/// result counting as timed out.
QList<TrCliResult> RunCliOrders(ISend *ATrx, TDevice *ADev, const QList<TrCliRequest> &AReqs,
                                int AiIntervalMs, int AiReSendNum,
                                const std::function<bool()> &AStop = {});

/// The requests for one device.
struct TrCliDeviceRequests {
    TDevice *Dev = nullptr;
    QList<TrCliRequest> Reqs;
};

/// RunCliOrders on several devices at once: their queues run side by side, so the run takes as
/// long as the slowest device, not as all of them together. The results come in AJobs' order;
/// a device named twice gets its requests run once (the second list times out).
QList<QList<TrCliResult>> RunCliOrdersOnMany(ISend *ATrx, const QList<TrCliDeviceRequests> &AJobs,
                                             int AiIntervalMs, int AiReSendNum,
                                             const std::function<bool()> &AStop = {});

/// Prints "CMD=values" (get) and "CMD OK" (set) on standard output and "CMD FAILED reply" or
/// "CMD TIMEOUT" on standard error, in request order; with AbJson, the successful values as
/// one JSON object {"CMD": "values", ...} instead of the output lines. Returns the exit
/// status: 0 when everything succeeded, else 1.
int PrintCliResults(const QList<TrCliResult> &AResults, bool AbJson);
