/*
 * Loads a desired-state file together with the command database's parameter shapes and secret
 * commands, then brings each module named by that file to the wanted values. For each module,
 * RunCliApply passes it to ApplyToModule, which reads every wanted command, compares it with the
 * wanted value and writes only what differs. Each write goes to the audit trail and is then read
 * back. The outcomes, including names that never answered, are sorted and printed as a diff, one
 * line per module or one JSON document. LoadApplyPlan must succeed first, because Shapes and
 * Secrets are used throughout.
 */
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
    // State.Load takes the shapes as an argument, so the database has to be read before the file.
    // Each error the state collected is printed on its own line, and a false return means nothing
    // was sent.
    if (APlan.State.Load(AsFile, APlan.Shapes, AMaxCode))
        return true;
    for (const QString &e : APlan.State.Errors())
        PrintTo(stderr, QStringLiteral("qavcfg-cli: %1").arg(e));
    return false;
}

namespace {

// One command whose value differs, with the value read from the module and the value the file
// wants.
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

// Builds "CMD: step outcome", for example "BAUD: write " followed by whatever CliOutcomeText gives
// for the result; the same helper serves the read, write and read-back failures.
QString ReadFailure(const TrCliResult &AResult, const char *AsStep) {
    return QStringLiteral("%1: %2 %3")
        .arg(AResult.Request.sCmd, QLatin1String(AsStep), CliOutcomeText(AResult));
}

/// Reads, compares, writes what differs and reads that back, on one module.
TrApplyOutcome ApplyToModule(ISend *ATrx, const TrApplyModule &AModule, const TrApplyPlan &APlan,
                             const TrApplyOptions &AApply, const TrCliRunOptions &AOpt) {
    TrApplyOutcome out;
    out.sMac = AModule.sMac;
    out.sAddress = AModule.sAddress;
    // No resolved setting means no section names this module, so an outcome with no changes and no
    // failures comes back and nothing is sent.
    const QList<TrDesiredSetting> wanted = APlan.State.Resolve(AModule.sMac, AModule.sAddress);
    if (wanted.isEmpty())
        return out;
    // The database is opened again for each module so that the module's own device gets its orders
    // defined. A database error fails only this module, and its message becomes the failure text.
    TDmDatabase db(GetShippedDataDbFile());
    try {
        db.DataModuleCreate(false);
        DefQueryOrders(db, AModule.Dev->Orders());
    } catch (const EDatabaseError &e) {
        out.Failures << e.Message();
        return out;
    }
    // The parameter count of a command, looked up by its upper-cased word, so that read and wanted
    // values are split the same way before they are compared.
    const auto params = [&APlan](const QString &AsCmd) {
        return APlan.Shapes.value(AsCmd.toUpper()).iParams;
    };
    QList<TrCliRequest> reads;
    for (const TrDesiredSetting &s : wanted)
        reads.append({crGet, s.sCmd, QString()});
    const QList<TrCliResult> current =
        RunCliOrders(ATrx, AModule.Dev, reads, AOpt.iIntervalMs, AOpt.iReSendNum);
    QList<TrCliRequest> writes;
    // current.at(i) is paired with wanted.at(i), which relies on one result per request, in
    // request order. A failed read records a failure, and that command is neither compared nor
    // written.
    for (int i = 0; i < wanted.size(); ++i) {
        const TrDesiredSetting &s = wanted.at(i);
        const TrCliResult &r = current.at(i);
        if (r.Outcome != coOk) {
            out.Failures << ReadFailure(r, "read");
            continue;
        }
        if (SettingValues(r.sText, params(s.sCmd)) == SettingValues(s.sValues, params(s.sCmd)))
            continue;
        out.Changes.append({s.sCmd, r.sText, s.sValues});
        writes.append({crSet, s.sCmd, s.sValues});
    }
    // In check mode bWritten means a write would go out; otherwise it starts false and only a
    // write the module accepted sets it below.
    out.bWritten = AApply.bCheck && !writes.isEmpty();
    // Check mode, or no drift, ends here, so only reads were ever sent.
    if (AApply.bCheck || writes.isEmpty())
        return out;

    const QList<TrCliResult> written =
        RunCliOrders(ATrx, AModule.Dev, writes, AOpt.iIntervalMs, AOpt.iReSendNum);
    QList<TrCliRequest> checks;
    // Index i names the same command in written and out.Changes because writes and Changes were
    // appended together. Every write is audited with its old and new value, whether or not it
    // succeeded. Only writes answered with coOk are queued for read-back.
    for (int i = 0; i < written.size(); ++i) {
        const TrCliResult &w = written.at(i);
        const TrApplyChange &c = out.Changes.at(i);
        AuditCliWrite(QStringLiteral("apply"), AModule.Dev, AOpt, c.sCmd, c.sOld, c.sNew,
                      w.Outcome == coOk, CliOutcomeText(w));
        out.bWritten = out.bWritten || w.Outcome == coOk;
        if (w.Outcome == coOk)
            checks.append({crGet, c.sCmd, QString()});
        else
            out.Failures << ReadFailure(w, "write");
    }
    // A module may answer +OK and keep its old value: only reading back tells.
    const QList<TrCliResult> after =
        RunCliOrders(ATrx, AModule.Dev, checks, AOpt.iIntervalMs, AOpt.iReSendNum);
    // Read-back results are matched to their change by command name, not by index, because failed
    // writes were left out of checks. A mismatch on a secret command never prints the value, only
    // "another value".
    for (const TrCliResult &r : after) {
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
    return out;
}

/// A value as output shows it: a password is never shown.
QString Shown(const TrApplyPlan &APlan, const QString &AsCmd, const QString &AsValue) {
    // Secrets is checked with the upper-cased command word, so a lower-case command in the file is
    // still hidden.
    return APlan.Secrets.contains(AsCmd.toUpper()) ? QStringLiteral("***") : AsValue;
}

/// The modules sorted by MAC (then address), so that saved reports compare line by line.
void SortOutcomes(QList<TrApplyOutcome> &AOut) {
    // Compares MAC first, then address, as a pair. An outcome with an empty MAC, such as a
    // not-found name taken as an address, sorts before every module with a MAC.
    std::sort(AOut.begin(), AOut.end(), [](const TrApplyOutcome &a, const TrApplyOutcome &b) {
        return std::make_pair(a.sMac, a.sAddress) < std::make_pair(b.sMac, b.sAddress);
    });
}

// Prints a header pair of "---" and "+++" lines and then "-CMD=old" and "+CMD=new" for each module
// with changes. The commands are sorted so two runs print in the same order, and modules with no
// change print nothing.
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

// "-" fills in an empty address or MAC. A module with failures prints only "failed", even when
// some of its writes did go through.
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

// The modules are keyed by MAC, or by address when the MAC is empty. Top-level "changed" is true
// if any module took a write (or in check mode would), top-level "failed" if any failed, and
// "check" echoes the mode. A module's "failed" is null when it has no failures.
void PrintJson(const QList<TrApplyOutcome> &AOut, const TrApplyPlan &APlan, bool AbCheck) {
    QJsonObject modules;
    bool changed = false;
    bool failed = false;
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
    // Compact output keeps the whole report on one line, and PrintRawTo skips the text filtering
    // PrintTo applies.
    PrintRawTo(stdout, QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Compact)));
}

} // namespace

// Modules with no resolved settings are dropped from the report entirely, while each unanswered
// name becomes a failed outcome. A name containing a dot is taken as an address and any other name
// as a MAC. Drift found in check mode adds no failure, so it alone does not make the status
// cExitFailed.
int RunCliApply(ISend *ATrx, const QList<TrApplyModule> &AModules, const QStringList &ANotFound,
                const TrApplyPlan &APlan, const TrApplyOptions &AApply,
                const TrCliRunOptions &AOpt) {
    QList<TrApplyOutcome> outcomes;
    for (const TrApplyModule &m : AModules) {
        if (APlan.State.Resolve(m.sMac, m.sAddress).isEmpty())
            continue; // no section names it
        outcomes << ApplyToModule(ATrx, m, APlan, AApply, AOpt);
    }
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
