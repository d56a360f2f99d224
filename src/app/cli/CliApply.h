#pragma once
// qavcfg-cli apply / diff: brings every module a desired-state file names to the values it
// gives. Each module's commands are read first and only those that differ are written, through
// the same queue and reply matching as get and set, then read back; a second run writes
// nothing.

#include "CliCommon.h"
#include "uDesiredState.h"
#include <QList>
#include <QString>

class ISend;
class TDevice;

struct TrApplyOptions {
    bool bCheck = false; ///< read and compare only
    bool bDiff = false;  ///< print the drift before the module lines
    bool bJson = false;
};

/// A module the search found (or the one on the serial line).
struct TrApplyModule {
    TDevice *Dev = nullptr;
    QString sMac;     ///< twelve upper-case digits (empty when unknown)
    QString sAddress; ///< the address it answers from, or the serial device
};

/// The desired state as read from a file, with what the command database says of its commands.
struct TrApplyPlan {
    TDesiredState State;
    TCmdShapes Shapes;
    QSet<QString> Secrets; ///< upper-case words of commands whose values are not shown
};

/// Reads the command database and AsFile into APlan for the line of AMaxCode. False with the
/// errors printed on standard error (a usage error: nothing was sent).
bool LoadApplyPlan(const QString &AsFile, char32_t AMaxCode, TrApplyPlan &APlan);

/// Runs the plan on AModules one after the other through ATrx; ANotFound names the modules the
/// file names one by one that did not answer (each reported failed, "not found"). Prints the
/// drift (bDiff), then a line per module "ADDRESS MAC unchanged|changed|failed ..." or with
/// bJson one JSON object. Every write goes to the audit trail. Returns 0 when every module is
/// (or in check mode would be) as the file says, else 1.
int RunCliApply(ISend *ATrx, const QList<TrApplyModule> &AModules, const QStringList &ANotFound,
                const TrApplyPlan &APlan, const TrApplyOptions &AApply,
                const TrCliRunOptions &AOpt);
