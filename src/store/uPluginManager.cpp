/*
 * Hosts plug-in libraries. Load walks the folders, and LoadFile checks each file, loads it with
 * QPluginLoader and calls the plug-in's Register with this host, which calls back AddService.
 * While Register runs, FsRegistering names the file, so services are tied to their file and a
 * throwing plug-in's services can be taken back. Services sit in FFolders under normalized paths.
 * Loaders, root objects and the notification manager are kept until destruction, where the roots
 * are deleted before the manager.
 */
#include "uPluginManager.h"
#include "uNotifyManager.h"
#include "uPluginFiles.h"
#include "uTextUtil.h"
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

namespace {

/// "/A/B/" and "A/B" both name "/A/B".
QString NormalPath(const QString &AsPath) {
    // The leading slash makes relative and absolute forms equal, and cleanPath folds doubled
    // slashes, "." and ".."; "A//B/" becomes "/A/B", while "/" stays as it is.
    QString path = QDir::cleanPath(QLatin1Char('/') + AsPath);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

TPluginManager::TPluginManager() : FNotifier(new TNotifyManager) {}

TPluginManager::~TPluginManager() {
    // The libraries stay mapped: their services may still be referred to while the program
    // ends, and unloading code that left objects or handlers behind is what crashes. The root
    // objects go now, newest first, while the notification manager they may unsubscribe from
    // still exists; left to Qt, they would be deleted at exit, after it.
    FFolders.clear();
    // The service tables are emptied before the roots are deleted, so nothing is left mapping to
    // freed objects.
    FServiceFiles.clear();
    for (auto it = FRoots.crbegin(); it != FRoots.crend(); ++it)
        DeleteRoot(it->first.data(), it->second);
    FRoots.clear();
    qDeleteAll(FLoaders);
    delete FNotifier;
}

void TPluginManager::DeleteRoot(QObject *ARoot, const QString &AsFile) {
    try {
        // A throwing destructor is caught, so the remaining roots are still deleted.
        delete ARoot;
    } catch (...) {
        Log(true, QStringLiteral("Plug-in %1 failed when released: %2")
                      .arg(QDir::toNativeSeparators(AsFile), CurrentExceptionText()));
    }
}

void TPluginManager::RemoveServicesOf(const QString &AsFile) {
    for (auto folder = FFolders.begin(); folder != FFolders.end();) {
        folder->removeIf(
            [&](IQavService *AService) { return FServiceFiles.value(AService) == AsFile; });
        // A folder left empty is erased, so Folder returns null for it and HasService finds no
        // service there.
        folder = folder->isEmpty() ? FFolders.erase(folder) : std::next(folder);
    }
    FServiceFiles.removeIf([&](const auto &AEntry) { return AEntry.value() == AsFile; });
}

void TPluginManager::Log(bool AbWarn, const QString &AsText) {
    if (OnLog)
        OnLog(AbWarn, AsText);
}

int TPluginManager::Load(const QStringList &ADirs) {
    int loaded = 0;
    for (const QString &dirPath : ADirs) {
        const QDir dir(dirPath);
        const QFileInfoList files =
            dir.entryInfoList({QStringLiteral("*.so")}, QDir::Files | QDir::System, QDir::Name);
        for (const QFileInfo &fi : files)
            loaded += LoadFile(fi.absoluteFilePath()) ? 1 : 0;
    }
    return loaded;
}

bool TPluginManager::LoadFile(const QString &AsFile) {
    const QString shown = QDir::toNativeSeparators(AsFile);
    const QString problem = PluginFileProblem(AsFile);
    if (!problem.isEmpty()) {
        Log(true, QStringLiteral("Plug-in %1 refused: %2").arg(shown, problem));
        return false;
    }
    const QString real = QFileInfo(AsFile).canonicalFilePath();
    // Two listed names resolving to one library load it once; the second returns false without a
    // message. The path is marked seen before loading, so a library that fails is tried only once.
    if (FSeen.contains(real))
        return false;
    FSeen.insert(real);
    auto *loader = new QPluginLoader(real);
    if (!loader->load()) {
        Log(true, QStringLiteral("Plug-in %1 not loaded: %2").arg(shown, loader->errorString()));
        delete loader;
        return false;
    }
    QObject *root = nullptr;
    try {
        root = loader->instance();
    } catch (...) {
        // Its library stays mapped: code that ran may have left something behind.
        Log(true, QStringLiteral("Plug-in %1 failed: %2").arg(shown, CurrentExceptionText()));
        delete loader;
        return false;
    }
    IQavPlugin *plugin = qobject_cast<IQavPlugin *>(root);
    if (!plugin) {
        Log(true, QStringLiteral("Plug-in %1 skipped: it is no QavCfg plug-in (%2)")
                      .arg(shown, QStringLiteral(IQavPlugin_iid)));
        // Only here is the library unloaded; after a throwing instance() or Register it stays
        // mapped.
        loader->unload();
        delete loader;
        return false;
    }
    // From here on the loader is kept even if Register fails, so the library stays mapped.
    FLoaders << loader;
    // One plug-in's failure stays its own: it is named, what it added is taken back, and the
    // files after it are still examined.
    FsRegistering = AsFile;
    try {
        plugin->Register(this);
    } catch (...) {
        FsRegistering.clear();
        Log(true, QStringLiteral("Plug-in %1 failed: %2").arg(shown, CurrentExceptionText()));
        RemoveServicesOf(AsFile);
        DeleteRoot(root, AsFile);
        return false;
    }
    FsRegistering.clear();
    // The QPointer lets the destructor skip a root that was already deleted elsewhere.
    FRoots.append({QPointer<QObject>(root), AsFile});
    FLoadedFiles << real;
    Log(false, QStringLiteral("Plug-in %1 loaded").arg(shown));
    return true;
}

const QList<IQavService *> *TPluginManager::Folder(const QString &AsPath) const {
    const auto it = FFolders.constFind(NormalPath(AsPath));
    return it == FFolders.constEnd() ? nullptr : &it.value();
}

bool TPluginManager::HasService(const QString &AsPath) const {
    const QString path = NormalPath(AsPath);
    if (const QList<IQavService *> *own = Folder(path); own && !own->isEmpty())
        return true;
    // For "/A/B" the answer is true when folder "/A/B" has a service or folder "/A" has one named
    // "B". For "/B", cut is 0 and qMax makes the parent "/".
    const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
    const QList<IQavService *> *parent = Folder(path.left(qMax<qsizetype>(cut, 1)));
    if (!parent || cut < 0)
        return false;
    const QString name = path.mid(cut + 1);
    for (IQavService *service : *parent)
        if (service->Name() == name)
            return true;
    return false;
}

void TPluginManager::AddService(const QString &AsFolder, IQavService *AService) {
    if (!AService)
        return;
    // Duplicates are not checked, so the same service added twice is listed twice. Only services
    // added while a Register runs are tied to a file.
    FFolders[NormalPath(AsFolder)] << AService;
    if (!FsRegistering.isEmpty())
        FServiceFiles.insert(AService, FsRegistering);
}

IQavNotifyManager *TPluginManager::Notifier() {
    return FNotifier;
}

QString TPluginManager::Version() const {
    return QStringLiteral(QAV_VERSION_TEXT);
}
