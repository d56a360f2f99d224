#include "CliOrders.h"
#include "CliCommon.h"

#include "uDevice.h"
#include "uOrder.h"
#include "uSendIntf.h"
#include "uTRX.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimer>
#include <cstdio>
#include <vector>

namespace {

QString StripLineEnds(QString AsText) {
    AsText.remove(QLatin1Char('\r'));
    AsText.remove(QLatin1Char('\n'));
    return AsText;
}

/// The values of a query reply as the module sent them ("+OK=" and line ends removed), so the
/// output can be fed back to "set" unchanged.
QString ReplyValues(const QString &AsReply) {
    QString t = StripLineEnds(AsReply);
    if (t.startsWith(QLatin1String("+OK="), Qt::CaseInsensitive))
        t = t.mid(4);
    return t;
}

} // namespace

bool ParseCliRequest(const QString &AsArg, bool AbSet, TrCliRequest &AReq, QString &AsError) {
    QString arg = AsArg;
    if (arg.startsWith(QLatin1String("AT+"), Qt::CaseInsensitive))
        arg = arg.mid(3);
    if (arg.contains(QLatin1Char('\r')) || arg.contains(QLatin1Char('\n'))) {
        AsError = QStringLiteral("line break in \"%1\"").arg(StripLineEnds(AsArg));
        return false;
    }
    AReq = TrCliRequest();
    AReq.Kind = AbSet ? crSet : crGet;
    const int eq = int(arg.indexOf(QLatin1Char('=')));
    if (AbSet) {
        if (eq <= 0) {
            AsError = QStringLiteral("\"%1\" is not CMD=VALUES").arg(AsArg);
            return false;
        }
        AReq.sCmd = arg.left(eq);
        AReq.sValues = arg.mid(eq + 1);
    } else {
        if (eq >= 0) {
            AsError = QStringLiteral("\"%1\": get takes command words, not CMD=VALUES").arg(AsArg);
            return false;
        }
        AReq.sCmd = arg;
    }
    for (QChar c : AReq.sCmd)
        if (c.isSpace() || c == QLatin1Char(',')) {
            AsError = QStringLiteral("invalid command word \"%1\"").arg(AReq.sCmd);
            return false;
        }
    if (AReq.sCmd.isEmpty()) {
        AsError = QStringLiteral("empty command word in \"%1\"").arg(AsArg);
        return false;
    }
    return true;
}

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
    const int n = int(AReqs.size());
    QList<TrCliResult> results;
    for (const TrCliRequest &r : AReqs)
        results << TrCliResult{r, coTimeout, QString()};
    if (n == 0 || !ATrx || !ADev)
        return results;

    // One order per request; a command asked for twice gets a second order of its own so
    // both get an answer.
    TOrders &all = ADev->Orders();
    std::vector<TOrder *> orders;
    QSet<TOrder *> used;
    for (const TrCliRequest &r : AReqs) {
        TOrder *o = nullptr;
        if (r.Kind == crGet) {
            o = all.FindQueryCmd(r.sCmd);
            if (!o || used.contains(o))
                o = all.AddQuery(r.sCmd);
        } else {
            o = all.AddSave(r.sCmd, r.sValues);
        }
        used.insert(o);
        orders.push_back(o);
    }
    std::vector<bool> done(size_t(n), false);
    int remaining = n;
    QEventLoop loop;

    // A failure or timeout empties the device's queue after its event; the requests behind it
    // are queued again once the transceiver is done with that.
    // A transceiver with the core's send tick sends at once instead of at its next period.
    TTrx *core = dynamic_cast<TTrx *>(ATrx);
    auto requeue = [&] {
        if (!ADev->Queue().empty())
            return;
        for (int i = 0; i < n; ++i)
            if (!done[size_t(i)]) {
                orders[size_t(i)]->OrderStatus = osUnExecuted;
                ADev->Queue().push_back(orders[size_t(i)]);
            }
        if (core && !ADev->Queue().empty())
            core->tmrSendTimer();
    };
    auto finish = [&](TDevice *ADevice, TOrder *AOrder) {
        if (ADevice != ADev)
            return;
        for (int i = 0; i < n; ++i) {
            if (orders[size_t(i)] != AOrder || done[size_t(i)])
                continue;
            done[size_t(i)] = true;
            --remaining;
            TrCliResult &res = results[i];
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
                QTimer::singleShot(0, &loop, requeue);
            break;
        }
        if (remaining == 0)
            loop.quit();
    };
    ATrx->RegisterOnRcvQuery([&](TDevice *d, TQueryOrder *o) { finish(d, o); });
    ATrx->RegisterOnRcvSave([&](TDevice *d, TSaveOrder *o) { finish(d, o); });

    for (TOrder *o : orders) {
        o->OrderStatus = osUnExecuted;
        ADev->Queue().push_back(o);
    }
    if (core)
        core->tmrSendTimer();
    // The transceiver reports every queued order; this bound only guards against a
    // transceiver that is gone.
    const qint64 budget =
        qint64(n) * qint64(qMax(AiIntervalMs, 1)) * qint64(qMax(AiReSendNum, 0) + 3) + 2000;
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
    if (remaining > 0 && !(AStop && AStop()))
        loop.exec();

    ATrx->RegisterOnRcvQuery(TRcvQueryEvent());
    ATrx->RegisterOnRcvSave(TRcvSaveEvent());
    ADev->Queue().clear();
    return results;
}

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
