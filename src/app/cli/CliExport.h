#pragma once
// qavcfg-cli export: read every command of the command database from one module and write the
// AT set list that recreates its settings.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class ISend;
class TDevice;
struct TrCliRunOptions;

/// Reads ADev's commands through ATrx and writes "AT+CMD=values" lines: to standard output in
/// UTF-8 when AsFile is empty, else to AsFile as the window's export saves it. A command that
/// fails or times out is left out and reported on standard error. Returns the exit status.
int RunCliExport(ISend *ATrx, TDevice *ADev, const TrCliRunOptions &AOpt, const QString &AsFile);

/// What an export read from one module: (command, values) of every command that answered, in
/// the command database's order, and a line per command that did not ("CMD TIMEOUT",
/// "CMD FAILED reply").
struct TrExportRead {
    QList<QPair<QString, QString>> Values;
    QStringList Failures;
};

/// Builds ADev's orders from the command database and reads every command through ATrx. False
/// with the reason in AsError when the database cannot be opened or holds no commands.
bool ReadExportValues(ISend *ATrx, TDevice *ADev, const TrCliRunOptions &AOpt, TrExportRead &ARead,
                      QString &AsError);
