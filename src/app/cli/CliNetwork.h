#pragma once
// qavcfg-cli in network mode: search, get, set, dump, export and batch on the modules that
// answer over UDP.

#include <QStringList>

/// Runs the network mode's command line AArgs (the program's name first); returns the exit
/// status.
int RunNetworkCli(const QStringList &AArgs);
