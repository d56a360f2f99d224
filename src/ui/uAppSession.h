#pragma once
// One run of the program, with its parts created and released in the order they depend on each
// other: settings, window, command database on the way in; window, SoftCfg.ini, database,
// Cfg.ini on the way out. The GUI program and the GUI tests both run through it.

#include "uSoftCfg.h"
#include <QStringList>
#include <memory>

class TfrmMain;

class TAppSession {
public:
    /// Loads Cfg.ini and SoftCfg.ini from the home folder, creates the main window and then
    /// the command database. A database that cannot be opened is reported in a message box and
    /// the log; the window keeps running.
    TAppSession();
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

private:
    TSoftCfg FSoftCfg;
    std::unique_ptr<TfrmMain> FWindow;
    bool FbFinished = false;
};
