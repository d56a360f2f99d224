#include "uPluginManager.h"
#include "uNotifyManager.h"
#include "uPluginFiles.h"
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

namespace {

/// "/A/B/" and "A/B" both name "/A/B".
QString NormalPath(const QString &AsPath) {
    QString path = QDir::cleanPath(QLatin1Char('/') + AsPath);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

TPluginManager::TPluginManager() : FNotifier(new TNotifyManager) {}

TPluginManager::~TPluginManager() {
    // The libraries stay mapped: their services may still be referred to while the program
    // ends, and unloading code that left objects or handlers behind is what crashes.
    FFolders.clear();
    qDeleteAll(FLoaders);
    delete FNotifier;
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
    if (FSeen.contains(real))
        return false;
    FSeen.insert(real);
    auto *loader = new QPluginLoader(real);
    if (!loader->load()) {
        Log(true, QStringLiteral("Plug-in %1 not loaded: %2").arg(shown, loader->errorString()));
        delete loader;
        return false;
    }
    IQavPlugin *plugin = qobject_cast<IQavPlugin *>(loader->instance());
    if (!plugin) {
        Log(true, QStringLiteral("Plug-in %1 skipped: it is no QavCfg plug-in (%2)")
                      .arg(shown, QStringLiteral(IQavPlugin_iid)));
        loader->unload();
        delete loader;
        return false;
    }
    FLoaders << loader;
    FLoadedFiles << real;
    plugin->Register(this);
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
    if (AService)
        FFolders[NormalPath(AsFolder)] << AService;
}

IQavNotifyManager *TPluginManager::Notifier() {
    return FNotifier;
}

QString TPluginManager::Version() const {
    return QStringLiteral(QAV_VERSION_TEXT);
}
