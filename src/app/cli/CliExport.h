#pragma once
// qavcfg-cli export: read every command of the command database from one module and write the
// AT set list that recreates its settings.

#include <QString>

class ISend;
class TDevice;
struct TrCliRunOptions;

/// Reads ADev's commands through ATrx and writes "AT+CMD=values" lines: to standard output in
/// UTF-8 when AsFile is empty, else to AsFile as the window's export saves it. A command that
/// fails or times out is left out and reported on standard error. Returns the exit status.
int RunCliExport(ISend *ATrx, TDevice *ADev, const TrCliRunOptions &AOpt, const QString &AsFile);
