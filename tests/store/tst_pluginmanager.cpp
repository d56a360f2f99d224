// The plug-in host: loading the example plug-in from a folder, refusing unsafe files and
// folders, naming and skipping libraries that are no plug-ins of ours, the service folders,
// a plug-in whose Register throws (named, taken back, the rest still loaded), the plug-ins'
// root objects released before the notification manager, and the named notifications between
// program and plug-ins.

#include "TestFiles.h"
#include "uNotifyManager.h"
#include "uPluginManager.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <sys/stat.h>

namespace {

/// Records what it is handed; may run an action on delivery.
class TRecorder : public IQavNotifyHandler {
public:
    // Each delivery appends its id and the first parameter's value to the lists, or an empty
    // string when the parameters are empty. It then stores the thread it ran on and, last, runs
    // OnNotify if one is set, so a hook already sees this delivery recorded.
    void HandleNotify(int AId, const TQavParams &AParams) override {
        Ids << AId;
        Values << (AParams.Count() ? AParams.Value(0) : QString());
        Thread = QThread::currentThread();
        if (OnNotify)
            OnNotify();
    }
    // Ids and Values grow in step, one entry per delivery, in the order the deliveries arrived.
    QList<int> Ids;
    QStringList Values;
    // The thread of the latest delivery; it stays null until the first one.
    QThread *Thread = nullptr;
    // An optional hook run inside HandleNotify, so a test can change subscriptions while a Send is
    // still going on.
    std::function<void()> OnNotify;
};

} // namespace

class TstPluginManager : public QObject {
    Q_OBJECT
private slots:
    void loadsTheExampleOnceAndListsItsServices();
    void refusesAndSkipsWithTheFileNamed_data();
    void refusesAndSkipsWithTheFileNamed();
    void serviceAtPath();
    void aThrowingPluginIsSkippedAndTheRestLoad();
    void rootObjectsGoBeforeTheNotifier();
    void notificationsByName();
    void unsubscribingDuringDelivery();
    void sendFromAnotherThreadIsDeliveredOnTheOwnThread();
};

// The plug-in is copied with mode 0755, which is writable by its owner only, so the permission
// checks let it through. The log callback prefixes each line with "W " for warnings and "H "
// otherwise, so both the kind and the text can be checked.
void TstPluginManager::loadsTheExampleOnceAndListsItsServices() {
    QTemporaryDir tmp;
    QVERIFY(CopyWithMode(QAV_EXAMPLE_PLUGIN, tmp.filePath("libexample.so"), 0755));
    TPluginManager manager;
    QStringList log;
    manager.OnLog = [&log](bool AbWarn, const QString &AsText) {
        log << (AbWarn ? "W " : "H ") + AsText;
    };
    // The same folder twice (home folder and plug-in folder can be one): loaded once.
    QCOMPARE(manager.Load({tmp.path(), tmp.path() + "/"}), 1);
    // Giving the folder with and without a trailing slash must count as one folder: one file
    // loaded and one log line, not two.
    QCOMPARE(manager.LoadedFiles().size(), 1);
    QCOMPARE(log.size(), 1);
    QVERIFY2(log.first().startsWith("H ") && log.first().contains("libexample.so") &&
                 log.first().contains("loaded"),
             qPrintable(log.join('\n')));
    // Folder paths are looked up with or without a trailing slash; each of the two folders holds
    // the one service the example put there.
    const QList<IQavService *> *menu = manager.Folder("/Services/Form/DevPopupMenu");
    const QList<IQavService *> *bar = manager.Folder("/Services/Form/DevParamToolBar/");
    QVERIFY(menu && bar);
    QCOMPARE(menu->size(), 1);
    QCOMPARE(bar->size(), 1);
    // Form() gives the service's form interface. A message whose "@" entry is "GetMessage" fills
    // the answer with the caption and the control name.
    IQavFormService *form = bar->first()->Form();
    QVERIFY(form);
    TQavParams answer;
    form->Message(TQavParams{{"@", "GetMessage"}}, &answer);
    QCOMPARE(answer.Value("Caption"), QStringLiteral("Example terminal"));
    QCOMPARE(answer.Value("Name"), QStringLiteral("btnExamplePlugin"));
    // Folder gives null, not an empty list, both for a parent that holds no services itself and
    // for a path no one has filled.
    QVERIFY(!manager.Folder("/Services/Form"));
    QVERIFY(!manager.Folder("/Services/Forms/Uart/FwUp"));
}

// Each row gives a source, the file and folder modes in octal, and the text the single warning
// must contain. 0757 sets the others' write bit on the file, 0775 sets the group's, and 0777 makes
// the folder writable by everyone.
void TstPluginManager::refusesAndSkipsWithTheFileNamed_data() {
    QTest::addColumn<QString>("source"); // "example", "sqlite" (a Qt plug-in, not ours), "text"
    QTest::addColumn<uint>("fileMode");
    QTest::addColumn<uint>("dirMode");
    QTest::addColumn<QString>("reason");
    QTest::newRow("world-writable plug-in")
        << "example" << 0757u << 0700u << "refused: the file is writable by others";
    QTest::newRow("group-writable plug-in")
        << "example" << 0775u << 0700u << "refused: the file is writable by its group";
    QTest::newRow("plug-in in a world-writable folder")
        << "example" << 0755u << 0777u << "refused: the folder is writable by others";
    QTest::newRow("not a library") << "text" << 0644u << 0700u << "not loaded:";
    QTest::newRow("a Qt plug-in of another kind")
        << "sqlite" << 0644u << 0700u << "skipped: it is no QavCfg plug-in";
}

void TstPluginManager::refusesAndSkipsWithTheFileNamed() {
    QFETCH(QString, source);
    QFETCH(uint, fileMode);
    QFETCH(uint, dirMode);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    // A subfolder of its own lets the folder mode be set without touching the temporary folder
    // itself.
    const QString dir = tmp.filePath("plugins");
    QVERIFY(QDir().mkdir(dir));
    const QString file = dir + "/libcandidate.so";
    if (source == "example") {
        QVERIFY(CopyWithMode(QAV_EXAMPLE_PLUGIN, file, fileMode));
    } else if (source == "sqlite") {
        // The SQLite driver is looked up under Qt's plug-in path; without it the row is skipped,
        // not failed.
        const QString sqlite =
            QLibraryInfo::path(QLibraryInfo::PluginsPath) + "/sqldrivers/libqsqlite.so";
        if (!QFile::exists(sqlite))
            QSKIP("the Qt SQLite driver plug-in is not installed");
        QVERIFY(CopyWithMode(sqlite, file, fileMode));
    } else {
        // The text row writes an ordinary file and then sets its mode by chmod, because QFile
        // creates it with the default mode.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a library\n");
        f.close();
        QCOMPARE(::chmod(QFile::encodeName(file).constData(), fileMode), 0);
    }
    // The folder mode is set only after the file is in place.
    QCOMPARE(::chmod(QFile::encodeName(dir).constData(), dirMode), 0);
    TPluginManager manager;
    QStringList warnings;
    // Any message that is not a warning fails the test. A QVERIFY inside a lambda only returns
    // from the lambda, but QTest still records the failure.
    manager.OnLog = [&warnings](bool AbWarn, const QString &AsText) {
        QVERIFY(AbWarn);
        warnings << AsText;
    };
    // Nothing loads, exactly one warning names the full path and the reason, and no service or
    // file is left registered.
    QCOMPARE(manager.Load({dir}), 0);
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(file), qPrintable(warnings.first()));
    QVERIFY2(warnings.first().contains(reason), qPrintable(warnings.first()));
    QVERIFY(!manager.Folder("/Services/Form/DevPopupMenu"));
    QVERIFY(manager.LoadedFiles().isEmpty());
}

void TstPluginManager::serviceAtPath() {
    // A service that overrides only Name, so Form() keeps the base behaviour.
    struct TNamed : IQavService {
        QString Name() const override { return "FwUp"; }
    } named;
    TPluginManager manager;
    QVERIFY(!manager.HasService("/Services/Forms/Uart/FwUp"));
    // AddService takes the folder and the service; HasService looks for the folder path joined
    // with the service's Name.
    manager.AddService("/Services/Forms/Uart", &named);
    QVERIFY(manager.HasService("/Services/Forms/Uart/FwUp"));
    QVERIFY(!manager.HasService("/Services/Forms/Uart/Other"));
    // A service is no form service unless it says so.
    QVERIFY(!manager.Folder("/Services/Forms/Uart")->first()->Form());
    // A fresh manager: the path is given without a leading slash and with a trailing one, and the
    // service is still found at the full path.
    TPluginManager other;
    other.AddService("Services/Forms/Uart/FwUp/", &named);
    QVERIFY(other.HasService("/Services/Forms/Uart/FwUp"));
}

// The log order shows the files are loaded in name order: liba, then libb, then libc. liba throws
// from Register; libc loads even though its name says it throws on messages. Load returns 2.
void TstPluginManager::aThrowingPluginIsSkippedAndTheRestLoad() {
    QTemporaryDir tmp;
    QVERIFY(CopyWithMode(QAV_TEST_PLUGIN_THROWREGISTER, tmp.filePath("liba.so"), 0755));
    QVERIFY(CopyWithMode(QAV_EXAMPLE_PLUGIN, tmp.filePath("libb.so"), 0755));
    QVERIFY(CopyWithMode(QAV_TEST_PLUGIN_THROWMESSAGE, tmp.filePath("libc.so"), 0755));
    TPluginManager manager;
    QStringList log;
    manager.OnLog = [&log](bool AbWarn, const QString &AsText) {
        log << (AbWarn ? "W " : "H ") + AsText;
    };
    QCOMPARE(manager.Load({tmp.path()}), 2);
    // cleanPath removes any trailing slash, so the expected paths carry exactly one slash before
    // the file name, as the log writes them.
    const QString dir = QDir::cleanPath(tmp.path()) + '/';
    QCOMPARE(log,
             (QStringList{
                 "W Plug-in " + dir + "liba.so failed: the test plug-in refuses to register",
                 "H Plug-in " + dir + "libb.so loaded", "H Plug-in " + dir + "libc.so loaded"}));
    // The service the failed plug-in added before it threw is gone; the others are there, each
    // with its file.
    const QList<IQavService *> *menu = manager.Folder("/Services/Form/DevPopupMenu");
    // The two services left in the menu folder are in load order, and FileOf maps each back to the
    // file that added it.
    QVERIFY(menu);
    QCOMPARE(menu->size(), 2);
    QCOMPARE(manager.FileOf(menu->at(0)), dir + "libb.so");
    QCOMPARE(menu->at(1)->Name(), QStringLiteral("Testthrowmessage"));
    QCOMPARE(manager.FileOf(menu->at(1)), dir + "libc.so");
    QCOMPARE(manager.LoadedFiles().size(), 2);
}

// The manager sits in a unique_ptr so that reset destroys it at a point the test chooses, while
// root is still being watched.
void TstPluginManager::rootObjectsGoBeforeTheNotifier() {
    QTemporaryDir tmp;
    const QString file = tmp.filePath("libunsubscribe.so");
    QVERIFY(CopyWithMode(QAV_TEST_PLUGIN_UNSUBSCRIBE, file, 0755));
    auto manager = std::make_unique<TPluginManager>();
    QCOMPARE(manager->Load({tmp.path()}), 1);
    TNotifyManager *notifier = manager->Notifications();
    // Load leaves exactly one subscriber to "TestPlugin/Dev2Dll": the plug-in's own.
    QCOMPARE(notifier->SubscriberCount(notifier->IdByName("TestPlugin/Dev2Dll")), 1);
    // The library's one root object, as the manager got it.
    const QPointer<QObject> root = QPluginLoader(QFileInfo(file).canonicalFilePath()).instance();
    QVERIFY(root);
    // Its destructor unsubscribes from the manager's notifier: it must run while that exists.
    manager.reset();
    QVERIFY(root.isNull());
}

void TstPluginManager::notificationsByName() {
    TNotifyManager n;
    // IdByName hands out non-negative ids, a different id for each name and the same id again for
    // a name already seen.
    const int a = n.IdByName("Dll2Dev/02A0C8000001");
    const int b = n.IdByName("02A0C8000001/Dev2Dll");
    QVERIFY(a >= 0 && b >= 0 && a != b);
    QCOMPARE(n.IdByName("Dll2Dev/02A0C8000001"), a);
    QCOMPARE(n.NameOfId(b), QStringLiteral("02A0C8000001/Dev2Dll"));
    // NameOfId of an id that was never handed out gives an empty string.
    QCOMPARE(n.NameOfId(b + 100), QString());
    TRecorder r1, r2;
    // A send to an id no one subscribed to reaches no one and is harmless.
    n.Send(a, TQavParams{{"", "nobody listens"}});
    n.Subscribe(a, &r1);
    n.Subscribe(a, &r1); // once only
    n.Subscribe(b, &r2);
    // Subscribing to an id no one named still does not make r2 receive sends to a.
    n.Subscribe(b + 100, &r2); // an identity nobody named
    n.Send(a, TQavParams{{"", "one"}});
    QCOMPARE(r1.Values, QStringList{"one"});
    QCOMPARE(r1.Ids, QList<int>{a});
    QVERIFY(r2.Values.isEmpty());
    // The duplicate Subscribe of r1 counts once.
    QCOMPARE(n.SubscriberCount(a), 1);
    n.Unsubscribe(a, &r1);
    n.Send(a, TQavParams{{"", "two"}});
    QCOMPARE(r1.Values.size(), 1);
    // UnsubscribeAll removes r2 from every id it was subscribed to.
    n.UnsubscribeAll(&r2);
    QCOMPARE(n.SubscriberCount(b), 0);
}

void TstPluginManager::unsubscribingDuringDelivery() {
    TNotifyManager n;
    const int id = n.IdByName("x");
    TRecorder first, second;
    // During the same Send, first's hook removes second. The test relies on first being delivered
    // before second, and second must then get nothing.
    first.OnNotify = [&] { n.Unsubscribe(id, &second); };
    n.Subscribe(id, &first);
    n.Subscribe(id, &second);
    n.Send(id, TQavParams{{"", "v"}});
    QCOMPARE(first.Values.size(), 1);
    QCOMPARE(second.Values.size(), 0);
}

void TstPluginManager::sendFromAnotherThreadIsDeliveredOnTheOwnThread() {
    TNotifyManager n;
    const int id = n.IdByName("x");
    TRecorder r;
    n.Subscribe(id, &r);
    // The handler belongs to the test's thread but is sent to from a worker thread; delivery must
    // still happen on the test's own thread.
    QThread *worker = QThread::create([&] { n.Send(id, TQavParams{{"", "from worker"}}); });
    worker->start();
    // Wait up to 5000 ms for the worker to finish before deleting it.
    QVERIFY(worker->wait(5000));
    delete worker;
    // QTRY_COMPARE keeps running the event loop until the value matches, giving a queued delivery
    // from the worker the chance to arrive.
    QTRY_COMPARE_WITH_TIMEOUT(r.Values, QStringList{"from worker"}, 5000);
    QCOMPARE(r.Thread, QThread::currentThread());
}

QTEST_GUILESS_MAIN(TstPluginManager)
#include "tst_pluginmanager.moc"
