#pragma once
// qavcfg-cli upgrade MODULE FILE: the firmware upgrade of one module from the command line.

#include <QStringList>

/// True when the command line's command is "upgrade".
bool IsUpgradeCommand(const QStringList &AArgs);
/// Runs the upgrade; returns the exit status (0 success, 1 failure, 2 usage error).
int RunUpgradeCli(const QStringList &AArgs);
