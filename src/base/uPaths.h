#pragma once
// The home folder and the program's own files in it, shared by the window, the command-line
// program and the simulator.

#include <QString>
#include <QStringList>

/// Chooses the home folder: AsDir when not empty, else $QAVCFG_HOME, else the executable's
/// folder when it is writable and not the installed programs' folder, else UserConfigDir().
/// Creates it when missing. Returns the folder chosen (with a trailing '/').
QString SetHomeDir(const QString &AsDir = QString());
/// Whether AsExeDir is the programs' folder AsBinDir of an installation whose data folder
/// AsDataDir exists. Folders compare by their real paths (/bin may be a link to /usr/bin).
bool IsInstalledProgramDir(const QString &AsExeDir, const QString &AsBinDir,
                           const QString &AsDataDir);
/// IsInstalledProgramDir for the running program and the folders the build installs to.
bool RunsInstalled();
/// The user's configuration folder, shared by the window, the command-line program and the
/// simulator: "QavCfg" in $XDG_CONFIG_HOME (~/.config). Not created here.
QString UserConfigDir();
/// Picks the value of a "--home DIR" or "--home=DIR" argument out of an argument list.
QString HomeDirFromArgs(const QStringList &AArgs);
/// The home folder ("beside the executable"), with a trailing '/'.
QString GetExeDir();
QString GetCfgIniFile();
QString GetSoftCfgIniFile();
QString GetLanguageIniFile();
QString GetDataDbFile();
QString GetDevKeepDbFile();
/// Where the shipped data.db is found: beside the executable, else the installed data folder.
/// Empty when there is none.
QString GetShippedDataDbFile();
