#include "uPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <mutex>

namespace {

std::mutex gHomeMutex;
QString gHomeDir; // empty until chosen; always ends with '/'

/// Folder of the running executable. Works before the application object exists too, because
/// settings may be located before it is created.
QString ExecutableDir() {
    if (QCoreApplication::instance() != nullptr)
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

QString WithTrailingSlash(const QString &AsDir) {
    QString sDir = QDir::cleanPath(QDir(AsDir).absolutePath());
    if (!sDir.endsWith(u'/'))
        sDir += u'/';
    return sDir;
}

QString ChooseHomeDir(const QString &AsDir) {
    if (!AsDir.isEmpty())
        return AsDir;
    const QString sEnv = qEnvironmentVariable("QAVCFG_HOME");
    if (!sEnv.isEmpty())
        return sEnv;
    const QString sExeDir = ExecutableDir();
    // A build runs from its own folder. An installed program never writes among the installed
    // programs, not even where it may (as root in /usr/bin): each user keeps their own files.
    if (!sExeDir.isEmpty() && !RunsInstalled() && QFileInfo(sExeDir).isWritable())
        return sExeDir;
    return UserConfigDir();
}

QString SetHomeDirLocked(const QString &AsDir) {
    gHomeDir = WithTrailingSlash(ChooseHomeDir(AsDir));
    QDir().mkpath(gHomeDir);
    return gHomeDir;
}

} // namespace

bool IsInstalledProgramDir(const QString &AsExeDir, const QString &AsBinDir,
                           const QString &AsDataDir) {
    const QString sExeDir = QFileInfo(AsExeDir).canonicalFilePath();
    return !sExeDir.isEmpty() && sExeDir == QFileInfo(AsBinDir).canonicalFilePath() &&
           QFileInfo(AsDataDir).isDir();
}

bool RunsInstalled() {
    return IsInstalledProgramDir(ExecutableDir(), QStringLiteral(QAV_BIN_INSTALL_DIR),
                                 QStringLiteral(QAV_DATA_INSTALL_DIR));
}

QString UserConfigDir() {
    // One folder for all three programs, whatever each calls itself: the command-line program
    // reads the settings the window wrote.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/QavCfg");
}

QString SetHomeDir(const QString &AsDir) {
    std::lock_guard<std::mutex> lock(gHomeMutex);
    return SetHomeDirLocked(AsDir);
}

QString HomeDirFromArgs(const QStringList &AArgs) {
    static const QString sOption = QStringLiteral("--home");
    static const QString sOptionEq = QStringLiteral("--home=");
    QString sDir;
    // The last occurrence wins, as with other command-line options.
    for (qsizetype i = 0; i < AArgs.size(); ++i) {
        const QString &sArg = AArgs.at(i);
        if (sArg == sOption) {
            if (i + 1 < AArgs.size())
                sDir = AArgs.at(++i);
        } else if (sArg.startsWith(sOptionEq)) {
            sDir = sArg.mid(sOptionEq.size());
        }
    }
    return sDir;
}

QString GetExeDir() {
    std::lock_guard<std::mutex> lock(gHomeMutex);
    if (gHomeDir.isEmpty())
        return SetHomeDirLocked(QString());
    return gHomeDir;
}

QString GetCfgIniFile() {
    return GetExeDir() + QStringLiteral("Cfg.ini");
}
QString GetSoftCfgIniFile() {
    return GetExeDir() + QStringLiteral("SoftCfg.ini");
}
QString GetLanguageIniFile() {
    return GetExeDir() + QStringLiteral("Language.ini");
}
QString GetDataDbFile() {
    return GetExeDir() + QStringLiteral("data.db");
}
QString GetDevKeepDbFile() {
    return GetExeDir() + QStringLiteral("DevKeep.db");
}

QString GetShippedDataDbFile() {
    const QString sBeside = ExecutableDir() + QStringLiteral("/data.db");
    if (QFileInfo(sBeside).isFile())
        return sBeside;
    const QString sInstalled = QStringLiteral(QAV_DATA_INSTALL_DIR "/data.db");
    if (QFileInfo(sInstalled).isFile())
        return sInstalled;
    return QString();
}
