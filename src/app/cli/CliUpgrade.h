#pragma once
// qavcfg-cli upgrade MODULE FILE: the firmware upgrade of one module from the command line
// (several modules: CliFleetUpgrade), and what both ways share.

#include <QStringList>

class ILogView;
class TFwUpSvr;

inline constexpr const char *cUpgradeHelp = "upgrade --help";

/// True when the command line's command is "upgrade".
bool IsUpgradeCommand(const QStringList &AArgs);
/// Runs the upgrade; returns the exit status (0 success, 1 failure, 2 usage error).
int RunUpgradeCli(const QStringList &AArgs);

/// Starts ASvr when it is not running; cExitOk, else the failure reported (a refused bind in
/// one line, other causes with the traffic log of AView when it keeps one).
int StartUpgradeServer(TFwUpSvr &ASvr, ILogView *AView);
