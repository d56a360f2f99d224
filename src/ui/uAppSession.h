#pragma once
// One run of the program, with its parts created and released in the order they depend on each
// other: settings, window, command database on the way in; window, SoftCfg.ini, database,
// Cfg.ini on the way out. The GUI program and the GUI tests both run through it.
//
// The command database file is made ready (copied from the shipped set, tables and options
// set up) on a worker thread while the window is built; the UI thread then only opens it.

#include "uSoftCfg.h"
#include <QFuture>
#include <QStringList>
#include <functional>
#include <memory>

class TfrmMain;
template <typename T> class QFutureWatcher;

class TAppSession {
public:
    /// Loads Cfg.ini and SoftCfg.ini from the home folder, creates the main window and then
    /// the command database. A database that cannot be opened is reported in a message box and
    /// the log; the window keeps running.
    /// With AbDatabaseInBackground the window does not wait for the database: it is shown at
    /// once, the parts that need the database stay disabled, and the database is opened (and
    /// the first showing finished: caption, mode, firewall check) once its file is ready.
    explicit TAppSession(bool AbDatabaseInBackground = false);
    /// Finish, when it has not run yet.
    ~TAppSession();
    TAppSession(const TAppSession &) = delete;
    TAppSession &operator=(const TAppSession &) = delete;

    TfrmMain *Window() const { return FWindow.get(); }
    /// Shows the window; its first showing chooses the mode (FormShow).
    void Show();
    /// Releases the window (which writes Language.ini), writes SoftCfg.ini, closes the database
    /// and writes Cfg.ini. Every step runs even when an earlier one fails. Returns the errors,
    /// each naming its file; with AbReport they are also reported (standard error, and a
    /// message box where someone can see it). Later calls do nothing.
    QStringList Finish(bool AbReport = true);

    /// Runs on the worker thread before the database file is made ready (tests hold it there to
    /// stand for a slow copy).
    static std::function<void()> DatabasePrepareHook;

private:
    /// Opens the prepared database on the UI thread, reporting a failure, and lets the window
    /// use it.
    void OpenDatabase();

    TSoftCfg FSoftCfg;
    QString FsShippedDb;
    QFuture<void> FDbPrepared;
    std::unique_ptr<QFutureWatcher<void>> FDbWatcher;
    std::unique_ptr<TfrmMain> FWindow;
    bool FbFinished = false;
};
