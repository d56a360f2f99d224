#pragma once
// Runs a console program and collects what it writes.

#include <QString>
#include <QStringList>

/// Runs a program with an argument list (no shell), merging stdout and stderr; returns what it
/// wrote, or empty text when it cannot be started. Waits at most ATimeoutMs.
QString RunConsole(const QString &AProgram, const QStringList &AArgs, int ATimeoutMs = 10000);
