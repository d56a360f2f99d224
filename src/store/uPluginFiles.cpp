/*
 * Decides whether a plug-in library may be loaded, by checking the ownership and write bits of the
 * file and of the folders around it, and lists the folders searched. PluginFileProblem calls
 * PathProblem for each path, which stats it and passes owner and mode to PluginModeProblem. The
 * first non-empty reason is returned.
 */
#include "uPluginFiles.h"
#include "uPaths.h"
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

QString PluginModeProblem(uid_t AOwner, mode_t AMode, uid_t AUser, bool AbFolder) {
    const QString what = AbFolder ? QStringLiteral("folder") : QStringLiteral("file");
    // The type comes first: a folder path must be a directory, a file path a regular file, after
    // stat has followed links.
    if (AbFolder ? !S_ISDIR(AMode) : !S_ISREG(AMode))
        return AbFolder ? QStringLiteral("not a folder") : QStringLiteral("not a regular file");
    // For user 1000, owner 1000 or 0 passes and owner 1001 fails.
    if (AOwner != AUser && AOwner != 0)
        return QStringLiteral("the %1 belongs to user %2, neither to you nor to root")
            .arg(what)
            .arg(AOwner);
    // Others-writable is reported before group-writable; mode 0775 fails on the group bit, 0755
    // passes.
    if (AMode & S_IWOTH)
        return QStringLiteral("the %1 is writable by others").arg(what);
    if (AMode & S_IWGRP)
        return QStringLiteral("the %1 is writable by its group").arg(what);
    return QString();
}

namespace {

/// The problem of one path (stat follows links), named with the path when it is a folder.
QString PathProblem(const QString &AsPath, bool AbFolder) {
    struct stat st {};
    if (::stat(QFile::encodeName(AsPath).constData(), &st) != 0)
        return QStringLiteral("%1 cannot be examined: %2")
            .arg(QDir::toNativeSeparators(AsPath), QString::fromLocal8Bit(std::strerror(errno)));
    const QString problem = PluginModeProblem(st.st_uid, st.st_mode, ::geteuid(), AbFolder);
    // Only folder problems carry the path, so a message tells which of the possibly two checked
    // folders failed.
    if (problem.isEmpty() || !AbFolder)
        return problem;
    return QStringLiteral("%1 (%2)").arg(problem, QDir::toNativeSeparators(AsPath));
}

} // namespace

QString PluginFileProblem(const QString &AsFile) {
    const QFileInfo listed(AsFile);
    // Whoever may change the folder may replace the file (or the link) in it.
    QString problem = PathProblem(listed.absolutePath(), true);
    if (!problem.isEmpty())
        return problem;
    const QString real = listed.canonicalFilePath();
    // canonicalFilePath is empty when the file, or a link on its way, does not exist.
    if (real.isEmpty())
        return QStringLiteral("the file cannot be resolved");
    problem = PathProblem(real, false);
    if (!problem.isEmpty())
        return problem;
    const QString realDir = QFileInfo(real).absolutePath();
    // The resolved file's folder is checked only when a link led out of the listed folder, which
    // was checked already.
    if (realDir != QFileInfo(listed.absolutePath()).canonicalFilePath())
        return PathProblem(realDir, true);
    return QString();
}

QStringList GetPluginDirs() {
    // GetExeDir is always searched first. The package folder is added only when running installed,
    // when it exists and when it does not resolve to that same folder, so no folder is searched
    // twice.
    QStringList dirs{GetExeDir()};
    // Installed: the program runs from the package's program folder.
    const QString pluginDir = QStringLiteral(QAV_PLUGIN_INSTALL_DIR "/");
    if (RunsInstalled() && QFileInfo(pluginDir).isDir() &&
        QFileInfo(pluginDir).canonicalFilePath() != QFileInfo(dirs.first()).canonicalFilePath())
        dirs << pluginDir;
    return dirs;
}
