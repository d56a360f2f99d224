#pragma once
// The program's version.

#include <QString>

/// "major.minor.release" of the version compiled into the program; AFileName is accepted for
/// symmetry with callers that name the executable and is otherwise unused.
QString GetFileVersionText(const QString &AFileName = QString());
