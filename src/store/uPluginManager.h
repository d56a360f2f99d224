#pragma once
// The plug-in host: loads the plug-in libraries ("*.so") of the plug-in folders, lets each
// register its services in folders addressed by paths, and holds the notification manager the
// program and the plug-ins talk through. Libraries stay loaded until the program ends.

#include "qavcfg/QavPlugin.h"
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <functional>

class QPluginLoader;
class TNotifyManager;

class TPluginManager : public IQavHost {
public:
    TPluginManager();
    ~TPluginManager() override;
    TPluginManager(const TPluginManager &) = delete;
    TPluginManager &operator=(const TPluginManager &) = delete;

    /// Where the load reports what it refused or skipped (AbWarn) and what it loaded.
    std::function<void(bool AbWarn, const QString &AsText)> OnLog;
    /// The plug-ins' parent window.
    void SetWindow(QWidget *AWindow) { FWindow = AWindow; }

    /// Loads every "*.so" file directly in each folder (no subfolders), in name order, and lets
    /// it register. A file already loaded (by its real path) is not loaded again. A file or
    /// folder that fails the ownership and mode check is refused with a warning naming the
    /// file and why; a library that does not load or lacks the plug-in interface is named with
    /// the reason and skipped. A plug-in that throws while it registers is named with the
    /// reason, its services are taken back and its root object deleted; the rest still load.
    /// Returns the number of plug-ins loaded now.
    int Load(const QStringList &ADirs);
    /// The services of a folder in the order they were added; none when the folder does not
    /// exist (nothing was ever added to it).
    const QList<IQavService *> *Folder(const QString &AsPath) const;
    /// Whether a service is at AsPath: a service of that name in its parent folder, or any
    /// service in the folder AsPath itself.
    bool HasService(const QString &AsPath) const;
    /// The real paths of the loaded plug-in libraries.
    QStringList LoadedFiles() const { return FLoadedFiles; }
    /// The plug-in file (as listed) that added AService; empty for a service the program added.
    QString FileOf(const IQavService *AService) const { return FServiceFiles.value(AService); }

    // IQavHost
    void AddService(const QString &AsFolder, IQavService *AService) override;
    IQavNotifyManager *Notifier() override;
    TNotifyManager *Notifications() const { return FNotifier; }
    QWidget *Window() override { return FWindow; }
    QString Version() const override;

private:
    void Log(bool AbWarn, const QString &AsText);
    bool LoadFile(const QString &AsFile);
    /// Takes back every service AsFile added.
    void RemoveServicesOf(const QString &AsFile);
    /// Deletes a plug-in's root object; what its destructor throws is logged for AsFile.
    void DeleteRoot(QObject *ARoot, const QString &AsFile);

    TNotifyManager *FNotifier;
    QWidget *FWindow = nullptr;
    QHash<QString, QList<IQavService *>> FFolders;
    QList<QPluginLoader *> FLoaders;
    /// The root objects of the loaded plug-ins with their files, in load order.
    QList<std::pair<QPointer<QObject>, QString>> FRoots;
    QHash<const IQavService *, QString> FServiceFiles;
    QString FsRegistering; ///< the file whose Register runs now
    QStringList FLoadedFiles;
    QSet<QString> FSeen;
};
