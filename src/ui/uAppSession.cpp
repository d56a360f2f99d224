#include "uAppSession.h"
#include "uDmDatabase.h"
#include "uLogCtrl.h"
#include "uMain.h"
#include "uPaths.h"
#include "uSettings.h"
#include "uTextUtil.h"
#include "uUiError.h"
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

std::function<void()> TAppSession::DatabasePrepareHook;

namespace {

/// Copies the shipped command set into the home folder when it is missing there and sets the
/// file up, on a connection of this thread's own. A failure is left for the UI thread's opening
/// to meet again and report.
void PrepareDatabaseFile(const QString &AsShippedDb) {
    if (TAppSession::DatabasePrepareHook)
        TAppSession::DatabasePrepareHook();
    try {
        TDmDatabase db(AsShippedDb);
        db.DataModuleCreate(false); // the UI thread's opening says which file is used
    } catch (...) {
    }
}

} // namespace

TAppSession::TAppSession(bool AbDatabaseInBackground) {
    const QStringList problems = {LoadAllSettings(), FSoftCfg.LoadFromFile(GetSoftCfgIniFile())};
    // The copy and the set-up's writes run beside the window's construction.
    FsShippedDb = GetShippedDataDbFile();
    FDbPrepared = QtConcurrent::run(PrepareDatabaseFile, FsShippedDb);
    FWindow = std::make_unique<TfrmMain>(FSoftCfg);
    // A settings file that could not be read is named at start, not only when the exit cannot
    // replace it.
    for (const QString &p : problems)
        if (!p.isEmpty())
            FWindow->MainLog()->AddWarn(p);
    if (!AbDatabaseInBackground || FDbPrepared.isFinished()) {
        FDbPrepared.waitForFinished();
        OpenDatabase();
        return;
    }
    FWindow->SetDatabasePending(true);
    FDbWatcher = std::make_unique<QFutureWatcher<void>>();
    QObject::connect(FDbWatcher.get(), &QFutureWatcher<void>::finished, FWindow.get(),
                     [this] { OpenDatabase(); });
    FDbWatcher->setFuture(FDbPrepared);
}

void TAppSession::OpenDatabase() {
    try {
        CreateDmDatabase(FsShippedDb);
    } catch (const EDatabaseError &e) {
        FWindow->MainLog()->AddWarn(e.Message());
        ShowUiError(FWindow.get(), e.Message());
    }
    FWindow->SetDatabasePending(false);
}

TAppSession::~TAppSession() {
    Finish();
}

void TAppSession::Show() {
    FWindow->show();
}

QStringList TAppSession::Finish(bool AbReport) {
    QStringList errors;
    if (FbFinished)
        return errors;
    FbFinished = true;
    // The worker writes into the home folder: it ends before anything else does.
    if (FDbWatcher)
        FDbWatcher->disconnect();
    FDbPrepared.waitForFinished();
    if (FWindow) {
        errors << FWindow->FormDestroy();
        FWindow.reset();
    }
    try {
        FSoftCfg.SaveToFile(GetSoftCfgIniFile());
    } catch (...) {
        errors << CurrentExceptionText();
    }
    DestroyDmDatabase();
    try {
        SaveAllSettings();
    } catch (...) {
        errors << CurrentExceptionText();
    }
    if (AbReport)
        for (const QString &e : std::as_const(errors))
            ReportExitError(e);
    return errors;
}
