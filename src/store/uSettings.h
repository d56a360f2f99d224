#pragma once
// Loading and saving the sections of Cfg.ini together, at start and at exit.

#include <QList>
#include <QString>

class TIniSettings;

/// The sections of Cfg.ini in the order they are written to a new file: gIniOpt, gIniSearch,
/// gIniFwUp, gIniSys.
QList<TIniSettings *> CfgSections();
/// Loads every section from AFileName (default: GetCfgIniFile()). Missing or unreadable values
/// give defaults; never writes. Returns why the file could not be read (TIniFile::Problem),
/// empty when it was read or is missing.
QString LoadAllSettings(const QString &AFileName = QString());
/// Writes every section to AFileName (default: GetCfgIniFile()) in one safe write, keeping
/// sections and keys it does not know. Throws EIniWriteError when the write is refused.
void SaveAllSettings(const QString &AFileName = QString());
