#include "CliApply.h"

#include "CliOrders.h"
#include "uAuditLog.h"
#include "uCmdSetOrders.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uPaths.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

bool LoadApplyPlan(const QString &AsFile, char32_t AMaxCode, TrApplyPlan &APlan) {
    TDmDatabase db(GetShippedDataDbFile());
    try {
        db.DataModuleCreate(false);
        const QList<TrCmdParam> rows = db.CommandParams();
        APlan.Shapes = CmdShapes(rows);
        APlan.Secrets = SecretCommands(rows);
    } catch (const EDatabaseError &e) {
        PrintTo(stderr, QStringLiteral("qavcfg-cli: %1").arg(e.Message()));
        return false;
    }
    if (APlan.State.Load(AsFile, APlan.Shapes, AMaxCode))
        return true;
    for (const QString &e : APlan.State.Errors())
        PrintTo(stderr, QStringLiteral("qavcfg-cli: %1").arg(e));
    return false;
}

namespace {

struct TrApplyChange {
    QString sCmd;
    QString sOld;
    QString sNew;
};

/// What became of one module.
struct TrApplyOutcome {
    QString sMac;
    QString sAddress;
    QList<TrApplyChange> Changes; ///< written (or to be written in check mode)
    QStringList Failures;         ///< "CMD: why"
    /// A write went out and the module took it (check mode: one would go out).
    bool bWritten = false;
    bool Failed() const { return !Failures.isEmpty(); }
};

QString ReadFailure(const TrCliResult &AResult, const char *AsStep) {
    return QStringLiteral("%1: %2 %3")
        .arg(AResult.Request.sCmd, QLatin1String(AsStep), CliOutcomeText(AResult));
}

/// Reads, compares, writes what differs and reads that back, on all modules at once: each step
/// runs on every module's queue side by side, so a module that does not answer holds up the
/// run only as long as its own timeouts last.
QList<TrApplyOutcome> ApplyToModules(ISend *ATrx, const QList<TrApplyModule> &AModules,
                                     const TrApplyPlan &APlan, const TrApplyOptions &AApply,
                                     const TrCliRunOptions &AOpt) {
    QList<TrApplyOutcome> outs;
    QList<TrCliDeviceRequests> reads;
    QList<QList<TrDesiredSetting>> wanted;
    TDmDatabase db(GetShippedDataDbFile());
    QString dbError;
    try {
        db.DataModuleCreate(false);
    } catch (const EDatabaseError &e) {
        dbError = e.Message();
    }
    for (const TrApplyModule &m : AModules) {
        const QList<TrDesiredSetting> settings = APlan.State.Resolve(m.sMac, m.sAddress);
        if (settings.isEmpty())
            continue; // no section names it
        TrApplyOutcome out;
        out.sMac = m.sMac;
        out.sAddress = m.sAddress;
        TrCliDeviceRequests job{m.Dev, {}};
        try {
            if (!dbError.isEmpty())
                throw EDatabaseError(dbError);
            DefQueryOrders(db, m.Dev->Orders());
            for (const TrDesiredSetting &s : settings)
                job.Reqs.append({crGet, s.sCmd, QString()});
        } catch (const EDatabaseError &e) {
            out.Failures << e.Message();
        }
        outs << out;
        reads << job;
        wanted << settings;
    }
    const auto params = [&APlan](const QString &AsCmd) {
        return APlan.Shapes.value(AsCmd.toUpper()).iParams;
    };

    const QList<QList<TrCliResult>> current =
        RunCliOrdersOnMany(ATrx, reads, AOpt.iIntervalMs, AOpt.iReSendNum);
    QList<TrCliDeviceRequests> writes;
    for (qsizetype m = 0; m < outs.size(); ++m) {
        TrApplyOutcome &out = outs[m];
        TrCliDeviceRequests job{reads.at(m).Dev, {}};
        for (qsizetype i = 0; i < current.at(m).size(); ++i) {
            const TrDesiredSetting &s = wanted.at(m).at(i);
            const TrCliResult &r = current.at(m).at(i);
            if (r.Outcome != coOk) {
                out.Failures << ReadFailure(r, "read");
                continue;
            }
            if (SettingValues(r.sText, params(s.sCmd)) == SettingValues(s.sValues, params(s.sCmd)))
                continue;
            out.Changes.append({s.sCmd, r.sText, s.sValues});
            job.Reqs.append({crSet, s.sCmd, s.sValues});
        }
        out.bWritten = AApply.bCheck && !job.Reqs.isEmpty();
        writes << job;
    }
    if (AApply.bCheck)
        return outs;

    const QList<QList<TrCliResult>> written =
        RunCliOrdersOnMany(ATrx, writes, AOpt.iIntervalMs, AOpt.iReSendNum);
    QList<TrCliDeviceRequests> checks;
    for (qsizetype m = 0; m < outs.size(); ++m) {
        TrApplyOutcome &out = outs[m];
        TrCliDeviceRequests job{writes.at(m).Dev, {}};
        for (qsizetype i = 0; i < written.at(m).size(); ++i) {
            const TrCliResult &w = written.at(m).at(i);
            const TrApplyChange &c = out.Changes.at(i);
            AuditCliWrite(QStringLiteral("apply"), job.Dev, AOpt, c.sCmd, c.sOld, c.sNew,
                          w.Outcome == coOk, CliOutcomeText(w));
            out.bWritten = out.bWritten || w.Outcome == coOk;
            if (w.Outcome == coOk)
                job.Reqs.append({crGet, c.sCmd, QString()});
            else
                out.Failures << ReadFailure(w, "write");
        }
        checks << job;
    }
    // A module may answer +OK and keep its old value: only reading back tells.
    const QList<QList<TrCliResult>> after =
        RunCliOrdersOnMany(ATrx, checks, AOpt.iIntervalMs, AOpt.iReSendNum);
    for (qsizetype m = 0; m < outs.size(); ++m) {
        TrApplyOutcome &out = outs[m];
        for (const TrCliResult &r : after.at(m)) {
            if (r.Outcome != coOk) {
                out.Failures << ReadFailure(r, "read back");
                continue;
            }
            const auto c =
                std::find_if(out.Changes.cbegin(), out.Changes.cend(),
                             [&r](const TrApplyChange &x) { return x.sCmd == r.Request.sCmd; });
            if (SettingValues(r.sText, params(c->sCmd)) != SettingValues(c->sNew, params(c->sCmd)))
                out.Failures << QStringLiteral("%1: written, but the module holds %2")
                                    .arg(c->sCmd, APlan.Secrets.contains(c->sCmd.toUpper())
                                                      ? QStringLiteral("another value")
                                                      : r.sText);
        }
    }
    return outs;
}

/// A value as output shows it: a password is never shown.
QString Shown(const TrApplyPlan &APlan, const QString &AsCmd, const QString &AsValue) {
    return APlan.Secrets.contains(AsCmd.toUpper()) ? QStringLiteral("***") : AsValue;
}

/// The modules sorted by MAC (then address), so that saved reports compare line by line.
void SortOutcomes(QList<TrApplyOutcome> &AOut) {
    std::sort(AOut.begin(), AOut.end(), [](const TrApplyOutcome &a, const TrApplyOutcome &b) {
        return std::make_pair(a.sMac, a.sAddress) < std::make_pair(b.sMac, b.sAddress);
    });
}

void PrintDiff(const QList<TrApplyOutcome> &AOut, const TrApplyPlan &APlan) {
    for (const TrApplyOutcome &o : AOut) {
        if (o.Changes.isEmpty())
            continue;
        QList<TrApplyChange> changes = o.Changes;
        std::sort(changes.begin(), changes.end(),
                  [](const TrApplyChange &a, const TrApplyChange &b) { return a.sCmd < b.sCmd; });
        const QString head = QStringLiteral("%1 %2").arg(o.sMac, o.sAddress);
        PrintTo(stdout, QStringLiteral("--- %1 (current)").arg(head));
        PrintTo(stdout, QStringLiteral("+++ %1 (desired)").arg(head));
        for (const TrApplyChange &c : changes) {
            PrintTo(stdout, QStringLiteral("-%1=%2").arg(c.sCmd, Shown(APlan, c.sCmd, c.sOld)));
            PrintTo(stdout, QStringLiteral("+%1=%2").arg(c.sCmd, Shown(APlan, c.sCmd, c.sNew)));
        }
    }
}

void PrintLines(const QList<TrApplyOutcome> &AOut, const TrApplyPlan &APlan) {
    for (const TrApplyOutcome &o : AOut) {
        QString line =
            QStringLiteral("%1 %2 ").arg(o.sAddress.isEmpty() ? QStringLiteral("-") : o.sAddress,
                                         o.sMac.isEmpty() ? QStringLiteral("-") : o.sMac);
        if (o.Failed()) {
            line += QStringLiteral("failed ") + o.Failures.join(QStringLiteral("; "));
        } else if (o.Changes.isEmpty()) {
            line += QStringLiteral("unchanged");
        } else {
            QStringList parts;
            for (const TrApplyChange &c : o.Changes)
                parts << QStringLiteral("%1: %2 -> %3")
                             .arg(c.sCmd, Shown(APlan, c.sCmd, c.sOld),
                                  Shown(APlan, c.sCmd, c.sNew));
            line += QStringLiteral("changed ") + parts.join(QStringLiteral(", "));
        }
        PrintTo(stdout, line);
    }
}

/// AbNoneFound: no module answered at all, which fails the run.
void PrintJson(const QList<TrApplyOutcome> &AOut, const TrApplyPlan &APlan, bool AbCheck,
               bool AbNoneFound = false) {
    QJsonObject modules;
    bool changed = false;
    bool failed = AbNoneFound;
    for (const TrApplyOutcome &o : AOut) {
        QJsonArray diff;
        for (const TrApplyChange &c : o.Changes)
            diff.append(QJsonObject{{QStringLiteral("command"), c.sCmd},
                                    {QStringLiteral("old"), Shown(APlan, c.sCmd, c.sOld)},
                                    {QStringLiteral("new"), Shown(APlan, c.sCmd, c.sNew)}});
        // A module that took one write changed, even when another write failed.
        const bool moduleChanged = o.bWritten;
        changed = changed || moduleChanged;
        failed = failed || o.Failed();
        modules.insert(o.sMac.isEmpty() ? o.sAddress : o.sMac,
                       QJsonObject{{QStringLiteral("address"), o.sAddress},
                                   {QStringLiteral("changed"), moduleChanged},
                                   {QStringLiteral("failed"),
                                    o.Failed() ? QJsonValue(o.Failures.join(QStringLiteral("; ")))
                                               : QJsonValue(QJsonValue::Null)},
                                   {QStringLiteral("diff"), diff}});
    }
    const QJsonObject root{{QStringLiteral("modules"), modules},
                           {QStringLiteral("changed"), changed},
                           {QStringLiteral("failed"), failed},
                           {QStringLiteral("check"), AbCheck}};
    PrintRawTo(stdout, QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)));
}

} // namespace

int RunCliApply(ISend *ATrx, const QList<TrApplyModule> &AModules, const QStringList &ANotFound,
                const TrApplyPlan &APlan, const TrApplyOptions &AApply,
                const TrCliRunOptions &AOpt) {
    // A file for every module or a range names none that must answer: finding none is no
    // success.
    if (AModules.isEmpty() && ANotFound.isEmpty()) {
        if (AApply.bJson)
            PrintJson({}, APlan, AApply.bCheck, true);
        return Failure(QStringLiteral("no module answered"));
    }
    QList<TrApplyOutcome> outcomes = ApplyToModules(ATrx, AModules, APlan, AApply, AOpt);
    for (const QString &name : ANotFound) {
        TrApplyOutcome o;
        (name.contains(QLatin1Char('.')) ? o.sAddress : o.sMac) = name;
        o.Failures << QStringLiteral("not found");
        outcomes << o;
    }
    SortOutcomes(outcomes);
    // JSON carries the drift itself and must stay one document.
    if (AApply.bDiff && !AApply.bJson)
        PrintDiff(outcomes, APlan);
    if (AApply.bJson)
        PrintJson(outcomes, APlan, AApply.bCheck);
    else
        PrintLines(outcomes, APlan);
    const bool failed = std::any_of(outcomes.cbegin(), outcomes.cend(),
                                    [](const TrApplyOutcome &o) { return o.Failed(); });
    return failed ? cExitFailed : cExitOk;
}
