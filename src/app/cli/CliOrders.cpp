/*
 * Turns command-line words into get and set requests, runs them on one or more devices through a
 * transceiver and prints the results. RunCliOrdersOnMany maps each request to an order in its
 * device's order list, pushes the orders on the device queues, and runs a local event loop until
 * the query and save callbacks have finished every order, a deadline passes or the stop check
 * fires. Results stay in request order and start as timeouts, so whatever is never answered
 * reports as TIMEOUT. RunCliOrders is its single-device case, and PrintCliResults writes the
 * results out.
 */
#include "CliOrders.h"
#include "CliCommon.h"

#include "uDevice.h"
#include "uOrder.h"
#include "uSendIntf.h"
#include "uTRX.h"

#include <QEventLoop>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimer>
#include <cstdio>
#include <vector>

namespace {

// Removes every CR and LF anywhere in the text, not only at the end: "a\r\nb" becomes "ab".
QString StripLineEnds(QString AsText) {
    AsText.remove(QLatin1Char('\r'));
    AsText.remove(QLatin1Char('\n'));
    return AsText;
}

/// The values of a query reply as the module sent them ("+OK=" and line ends removed), so the
/// output can be fed back to "set" unchanged.
QString ReplyValues(const QString &AsReply) {
    // E.g. "+OK=1,2\r\n" gives "1,2"; the prefix is matched case-insensitively, and a reply
    // without it is returned whole, minus line ends.
    QString t = StripLineEnds(AsReply);
    if (t.startsWith(QLatin1String("+OK="), Qt::CaseInsensitive))
        t = t.mid(4);
    return t;
}

} // namespace

// coTimeout leaves the switch and reaches the final return, which also answers any value outside
// the enum.
QString CliOutcomeText(const TrCliResult &AResult) {
    switch (AResult.Outcome) {
    case coOk:
        return QString();
    case coFailed:
        return AResult.sText.isEmpty() ? QStringLiteral("FAILED") : AResult.sText;
    case coTimeout:
        break;
    }
    return QStringLiteral("TIMEOUT");
}

// "AT+" is dropped case-insensitively first, so "at+CMD=1,2" and "CMD=1,2" both give sCmd "CMD"
// and sValues "1,2".
bool ParseCliRequest(const QString &AsArg, bool AbSet, TrCliRequest &AReq, QString &AsError) {
    QString arg = AsArg;
    if (arg.startsWith(QLatin1String("AT+"), Qt::CaseInsensitive))
        arg = arg.mid(3);
    // Checked before parsing; the error quotes the argument with its line ends removed so the
    // message stays on one line.
    if (arg.contains(QLatin1Char('\r')) || arg.contains(QLatin1Char('\n'))) {
        AsError = QStringLiteral("line break in \"%1\"").arg(StripLineEnds(AsArg));
        return false;
    }
    AReq = TrCliRequest();
    AReq.Kind = AbSet ? crSet : crGet;
    const int eq = int(arg.indexOf(QLatin1Char('=')));
    if (AbSet) {
        // eq is -1 when there is no '=' and 0 for "=5", whose command word would be empty; both
        // are refused.
        if (eq <= 0) {
            AsError = QStringLiteral("\"%1\" is not CMD=VALUES").arg(AsArg);
            return false;
        }
        AReq.sCmd = arg.left(eq);
        AReq.sValues = arg.mid(eq + 1);
    } else {
        // Any '=' in a get argument is refused, so a set typed after get is not read as a strange
        // command word.
        if (eq >= 0) {
            AsError = QStringLiteral("\"%1\": get takes command words, not CMD=VALUES").arg(AsArg);
            return false;
        }
        AReq.sCmd = arg;
    }
    // Only the command word is checked; the values of a set may contain spaces and commas.
    for (QChar c : AReq.sCmd)
        if (c.isSpace() || c == QLatin1Char(',')) {
            AsError = QStringLiteral("invalid command word \"%1\"").arg(AReq.sCmd);
            return false;
        }
    // Reached by "AT+" alone given to get, which leaves nothing after the prefix.
    if (AReq.sCmd.isEmpty()) {
        AsError = QStringLiteral("empty command word in \"%1\"").arg(AsArg);
        return false;
    }
    return true;
}

// Only query orders are taken, in the index order of the device's TOrders, so a dump lists
// commands in database order.
QList<TrCliRequest> CliRequestsForAllOrders(TDevice *ADev) {
    QList<TrCliRequest> reqs;
    TOrders &orders = ADev->Orders();
    for (int i = 0; i < orders.Count(); ++i)
        if (orders.Items(i)->OrderClass == ocQueryOrder) {
            TrCliRequest r;
            r.Kind = crGet;
            r.sCmd = static_cast<TQueryOrder *>(orders.Items(i))->sCmdWord();
            reqs << r;
        }
    return reqs;
}

QList<TrCliResult> RunCliOrders(ISend *ATrx, TDevice *ADev, const QList<TrCliRequest> &AReqs,
                                int AiIntervalMs, int AiReSendNum,
                                const std::function<bool()> &AStop) {
    // One job in gives exactly one result list back, which first() takes.
    return RunCliOrdersOnMany(ATrx, {{ADev, AReqs}}, AiIntervalMs, AiReSendNum, AStop).first();
}

namespace {

/// The requests of one device while they run.
struct TrCliDeviceRun {
    // Orders, Done and Results share one index per request; iRemaining counts the orders still
    // without a result.
    TDevice *Dev = nullptr;
    std::vector<TOrder *> Orders;
    std::vector<bool> Done;
    QList<TrCliResult> Results;
    int iRemaining = 0;
};

} // namespace

QList<QList<TrCliResult>> RunCliOrdersOnMany(ISend *ATrx, const QList<TrCliDeviceRequests> &AJobs,
                                             int AiIntervalMs, int AiReSendNum,
                                             const std::function<bool()> &AStop) {
    // Sized once and never resized, so the pointers byDev keeps into it stay valid for the whole
    // run.
    std::vector<TrCliDeviceRun> runs(size_t(AJobs.size()));
    QHash<const TDevice *, TrCliDeviceRun *> byDev;
    int remaining = 0;
    qsizetype longest = 0;
    for (qsizetype j = 0; j < AJobs.size(); ++j) {
        TrCliDeviceRun &run = runs[size_t(j)];
        run.Dev = AJobs.at(j).Dev;
        for (const TrCliRequest &r : AJobs.at(j).Reqs)
            run.Results << TrCliResult{r, coTimeout, QString()};
        // Skipped with no transceiver, no device, no requests, or a device already taken by an
        // earlier job, whose own requests keep their timeout results.
        if (!ATrx || !run.Dev || AJobs.at(j).Reqs.isEmpty() || byDev.contains(run.Dev))
            continue;
        // One order per request; a command asked for twice gets a second order of its own so
        // both get an answer.
        TOrders &all = run.Dev->Orders();
        QSet<TOrder *> used;
        for (const TrCliRequest &r : AJobs.at(j).Reqs) {
            TOrder *o = nullptr;
            if (r.Kind == crGet) {
                // A get reuses the device's existing query order; the same command asked again
                // gets an added order, so "get M A A" sends A twice and fills both results.
                o = all.FindQueryCmd(r.sCmd);
                if (!o || used.contains(o))
                    o = all.AddQuery(r.sCmd);
            } else {
                // A set always gets a new save order carrying its values.
                o = all.AddSave(r.sCmd, r.sValues);
            }
            used.insert(o);
            run.Orders.push_back(o);
        }
        run.Done.assign(run.Orders.size(), false);
        run.iRemaining = int(run.Orders.size());
        remaining += run.iRemaining;
        // The longest request list of any device sets the deadline, since the queues run side by
        // side.
        longest = qMax(longest, AJobs.at(j).Reqs.size());
        byDev.insert(run.Dev, &run);
    }
    QList<QList<TrCliResult>> results;
    // Nothing was queued: the preset results return without entering the event loop or touching
    // the handlers.
    if (remaining == 0) {
        for (const TrCliDeviceRun &run : runs)
            results << run.Results;
        return results;
    }
    QEventLoop loop;

    // A failure or timeout empties the device's queue after its event; the requests behind it
    // are queued again once the transceiver is done with that.
    // A transceiver with the core's send tick sends at once instead of at its next period.
    TTrx *core = dynamic_cast<TTrx *>(ATrx);
    // Does nothing while the device's queue still holds orders; once it is empty, every order
    // without a result is reset and queued again in request order, and a TTrx is told to send at
    // once.
    auto requeue = [core](TrCliDeviceRun *ARun) {
        if (!ARun->Dev->Queue().empty())
            return;
        for (size_t i = 0; i < ARun->Orders.size(); ++i)
            if (!ARun->Done[i]) {
                ARun->Orders[i]->OrderStatus = osUnExecuted;
                ARun->Dev->Queue().push_back(ARun->Orders[i]);
            }
        if (core && !ARun->Dev->Queue().empty())
            core->tmrSendTimer();
    };
    auto finish = [&](TDevice *ADevice, TOrder *AOrder) {
        // Events for a device not in this run are ignored; a repeated event for a finished slot
        // finds no open slot and changes nothing.
        TrCliDeviceRun *run = byDev.value(ADevice);
        if (!run)
            return;
        for (size_t i = 0; i < run->Orders.size(); ++i) {
            if (run->Orders[i] != AOrder || run->Done[i])
                continue;
            run->Done[i] = true;
            --run->iRemaining;
            --remaining;
            TrCliResult &res = run->Results[qsizetype(i)];
            // Success stores a get's values, or nothing for a set; failure stores the module's
            // reply without line ends; any other status counts as a timeout.
            switch (AOrder->OrderStatus) {
            case osSuccess:
                res.Outcome = coOk;
                res.sText = res.Request.Kind == crGet ? ReplyValues(AOrder->sNewRcv) : QString();
                break;
            case osFailure:
                res.Outcome = coFailed;
                res.sText = StripLineEnds(AOrder->sNewRcv);
                break;
            default:
                res.Outcome = coTimeout;
                break;
            }
            if (AOrder->OrderStatus != osSuccess)
                QTimer::singleShot(0, &loop, [requeue, run] { requeue(run); });
            break;
        }
        if (remaining == 0)
            loop.quit();
    };
    // Registered before the orders are queued, so a reply to the first send cannot arrive without
    // a handler.
    ATrx->RegisterOnRcvQuery([&](TDevice *d, TQueryOrder *o) { finish(d, o); });
    ATrx->RegisterOnRcvSave([&](TDevice *d, TSaveOrder *o) { finish(d, o); });

    for (TrCliDeviceRun *run : std::as_const(byDev))
        for (TOrder *o : run->Orders) {
            // Reset so an order reused from the device's list starts unexecuted, whatever status
            // an earlier run left on it.
            o->OrderStatus = osUnExecuted;
            run->Dev->Queue().push_back(o);
        }
    if (core)
        core->tmrSendTimer();
    // The transceiver reports every queued order; this bound only guards against a
    // transceiver that is gone. The devices' queues run side by side.
    const qint64 budget =
        qint64(longest) * qint64(qMax(AiIntervalMs, 1)) * qint64(qMax(AiReSendNum, 0) + 3) + 2000;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(int(qMin<qint64>(budget, 24LL * 3600 * 1000)));
    QTimer stopCheck;
    if (AStop) {
        QObject::connect(&stopCheck, &QTimer::timeout, &loop, [&] {
            if (AStop())
                loop.quit();
        });
        stopCheck.start(50);
    }
    // The loop is not entered when every order already has a result or the stop already holds.
    if (remaining > 0 && !(AStop && AStop()))
        loop.exec();

    // Handlers are cleared and the queues emptied so no order left over from this run is sent or
    // reported later.
    ATrx->RegisterOnRcvQuery(TRcvQueryEvent());
    ATrx->RegisterOnRcvSave(TRcvSaveEvent());
    for (TrCliDeviceRun *run : std::as_const(byDev))
        run->Dev->Queue().clear();
    for (const TrCliDeviceRun &run : runs)
        results << run.Results;
    return results;
}

// Failures and timeouts go to standard error even with JSON and make the status 1. In JSON mode a
// set's success still prints "CMD OK", a command read twice keeps only its last value in the
// object, and "{}" is printed when no get succeeded.
int PrintCliResults(const QList<TrCliResult> &AResults, bool AbJson) {
    int status = 0;
    QJsonObject json;
    for (const TrCliResult &r : AResults) {
        const QString &cmd = r.Request.sCmd;
        switch (r.Outcome) {
        case coOk:
            if (AbJson && r.Request.Kind == crGet)
                json.insert(cmd, r.sText);
            else if (r.Request.Kind == crGet)
                PrintTo(stdout, cmd + QLatin1Char('=') + r.sText);
            else
                PrintTo(stdout, cmd + QLatin1String(" OK"));
            break;
        case coFailed:
            PrintTo(stderr, FailedLine(cmd, r.sText));
            status = 1;
            break;
        case coTimeout:
            PrintTo(stderr, cmd + QLatin1String(" TIMEOUT"));
            status = 1;
            break;
        }
    }
    if (AbJson)
        PrintRawTo(stdout, QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
    return status;
}
