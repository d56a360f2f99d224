#pragma once
// Loading and saving the four sections of Cfg.ini together, at start and at exit.

#include <QString>

/// Loads gIniOpt, gIniSearch, gIniFwUp and gIniSys from AFileName (default: GetCfgIniFile()).
/// Missing or unreadable values give defaults; never writes. Returns why the file could not be
/// read (TIniFile::Problem), empty when it was read or is missing.
QString LoadAllSettings(const QString &AFileName = QString());
/// Writes the four sections to AFileName (default: GetCfgIniFile()) in one safe write, keeping
/// sections and keys it does not know. Throws EIniWriteError when the write is refused.
void SaveAllSettings(const QString &AFileName = QString());
