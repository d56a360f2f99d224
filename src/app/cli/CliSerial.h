#pragma once
#include <QStringList>

/// Runs a command-line request that names --serial DEVICE; returns the exit status.
int RunSerialCli(const QStringList &AArgs);
