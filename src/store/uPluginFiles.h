#pragma once
// Where plug-in libraries are looked for, and which of them may be loaded at all. A plug-in is
// code running inside the program with the operator's rights: only a file that the operator
// or root owns and that neither its group nor others may change, in a folder with the same
// rule, is ever loaded.

#include <QString>
#include <QStringList>
#include <sys/types.h>

/// Why a file (or, with AbFolder, a folder) with this owner and mode must not be trusted for
/// loading code by the user AUser; empty when it may. Root-owned entries are trusted too.
QString PluginModeProblem(uid_t AOwner, mode_t AMode, uid_t AUser, bool AbFolder);

/// Why the plug-in file AsFile must not be loaded; empty when it may. Checks the folder it is
/// listed in, the file it resolves to (a link is followed) and that file's folder, for the
/// current effective user.
QString PluginFileProblem(const QString &AsFile);

/// The folders searched for plug-ins, in order: the home folder, and for an installed program
/// also the package's plug-in folder.
QStringList GetPluginDirs();
