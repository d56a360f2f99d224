// Which plug-in files may be loaded: the owner and mode rules for files and folders, and the
// same rules applied to real files, folders and links.

#include "uPaths.h"
#include "uPluginFiles.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

class TstPluginFiles : public QObject {
    Q_OBJECT
private slots:
    void modeRules_data();
    void modeRules();
    void realPaths_data();
    void realPaths();
    void foreignOwnerIsRefused();
    void aProgramOutsideThePackageLooksInItsHomeOnly();
};

void TstPluginFiles::modeRules_data() {
    // mode is an st_mode-style word holding the file type bits as well as the permission bits, so
    // the type check can be tested without real files.
    QTest::addColumn<uint>("owner");
    QTest::addColumn<uint>("mode");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("problem"); // a part of the reason; empty: may be loaded
    // me matches the user id that modeRules passes as the current user.
    const uint me = 1000;
    QTest::newRow("own file 0644") << me << uint(S_IFREG | 0644) << false << "";
    QTest::newRow("own file 0755") << me << uint(S_IFREG | 0755) << false << "";
    QTest::newRow("root file 0755") << 0u << uint(S_IFREG | 0755) << false << "";
    QTest::newRow("own file 0600") << me << uint(S_IFREG | 0600) << false << "";
    // 0664 carries the group write bit, and 0646 in the next row carries the others write bit;
    // either one is refused even for the owner's own file.
    QTest::newRow("group-writable file")
        << me << uint(S_IFREG | 0664) << false << "writable by its group";
    QTest::newRow("world-writable file")
        << me << uint(S_IFREG | 0646) << false << "writable by others";
    QTest::newRow("world-writable root file")
        << 0u << uint(S_IFREG | 0777) << false << "writable by others";
    QTest::newRow("file of another user")
        << 1001u << uint(S_IFREG | 0644) << false << "belongs to user 1001";
    // The type bits are checked as well as the permissions, so a fifo with harmless bits is still
    // refused.
    QTest::newRow("fifo") << me << uint(S_IFIFO | 0644) << false << "not a regular file";
    QTest::newRow("folder given as file")
        << me << uint(S_IFDIR | 0755) << false << "not a regular file";
    QTest::newRow("own folder 0755") << me << uint(S_IFDIR | 0755) << true << "";
    QTest::newRow("root folder 0755") << 0u << uint(S_IFDIR | 0755) << true << "";
    QTest::newRow("group-writable folder")
        << me << uint(S_IFDIR | 0775) << true << "folder is writable by its group";
    QTest::newRow("world-writable folder")
        << me << uint(S_IFDIR | 0777) << true << "folder is writable by others";
    // The sticky bit keeps others from replacing files, not from adding new ones.
    QTest::newRow("sticky world-writable folder")
        << 0u << uint(S_IFDIR | 01777) << true << "writable by others";
    QTest::newRow("folder of another user")
        << 1001u << uint(S_IFDIR | 0755) << true << "belongs to user 1001";
    // With folder set, a regular file's type is refused whatever its permission bits are.
    QTest::newRow("file given as folder") << me << uint(S_IFREG | 0755) << true << "not a folder";
}

void TstPluginFiles::modeRules() {
    QFETCH(uint, owner);
    QFETCH(uint, mode);
    QFETCH(bool, folder);
    QFETCH(QString, problem);
    // An empty QString means the file may be loaded; otherwise the reason only has to contain the
    // expected part, so the rest of its wording can change.
    const QString got = PluginModeProblem(owner, mode, 1000, folder);
    if (problem.isEmpty())
        QCOMPARE(got, QString());
    else
        QVERIFY2(got.contains(problem), qPrintable(got));
}

void TstPluginFiles::realPaths_data() {
    QTest::addColumn<uint>("dirMode");
    QTest::addColumn<uint>("fileMode");
    QTest::addColumn<bool>("viaLink"); // listed as a link in a safe folder, file in the tested one
    QTest::addColumn<QString>("problem");
    QTest::newRow("safe") << 0755u << 0755u << false << "";
    // 0757 differs from 0755 only in the others write bit.
    QTest::newRow("file world-writable") << 0755u << 0757u << false << "writable by others";
    QTest::newRow("file group-writable") << 0755u << 0775u << false << "writable by its group";
    QTest::newRow("folder world-writable")
        << 0777u << 0755u << false << "folder is writable by others";
    QTest::newRow("folder group-writable")
        << 0770u << 0755u << false << "folder is writable by its group";
    QTest::newRow("link to a safe file") << 0755u << 0755u << true << "";
    QTest::newRow("link to a world-writable file")
        << 0755u << 0666u << true << "writable by others";
    // The link sits in a safe folder while its target sits in a 0777 one, so the folder check has
    // to be made on the target's folder and not on the link's.
    QTest::newRow("link into a world-writable folder")
        << 0777u << 0755u << true << "folder is writable by others";
}

void TstPluginFiles::realPaths() {
    QFETCH(uint, dirMode);
    QFETCH(uint, fileMode);
    QFETCH(bool, viaLink);
    QFETCH(QString, problem);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString dir = tmp.filePath("plugins");
    QVERIFY(QDir().mkdir(dir));
    const QString file = dir + "/libx.so";
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // chmod sets the exact bits, which mkdir and open do not do because the umask trims them; the
    // file is set before its folder.
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), fileMode), 0);
    QCOMPARE(::chmod(QFile::encodeName(dir).constData(), dirMode), 0);
    QString listed = file;
    if (viaLink) {
        const QString safe = tmp.filePath("safe");
        QVERIFY(QDir().mkdir(safe));
        QCOMPARE(::chmod(QFile::encodeName(safe).constData(), 0755), 0);
        listed = safe + "/libx.so";
        // On Unix QFile::link makes a symbolic link, here from listed to the real file.
        QVERIFY(QFile::link(file, listed));
    }
    const QString got = PluginFileProblem(listed);
    if (problem.isEmpty())
        QCOMPARE(got, QString());
    else
        QVERIFY2(got.contains(problem), qPrintable(got));
    // A folder's reason names the folder.
    if (problem.startsWith("folder"))
        QVERIFY2(got.contains(dir), qPrintable(got));
}

void TstPluginFiles::foreignOwnerIsRefused() {
    // chown to another user needs root, so the test is skipped for anyone else.
    if (::geteuid() != 0)
        QSKIP("changing a file's owner needs root");
    QTemporaryDir tmp;
    const QString file = tmp.filePath("liby.so");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), 0755), 0);
    // Run as root, the temporary folder and file both belong to root and the file is 0755, so this
    // starting state passes.
    QCOMPARE(PluginFileProblem(file), QString());
    QCOMPARE(::chown(QFile::encodeName(file).constData(), 4242, 4242), 0);
    QVERIFY(PluginFileProblem(file).contains("belongs to user 4242"));
    // The folder goes to user 4242 and the file back to root, so only the folder's owner is wrong
    // and the reason starts with "folder".
    QCOMPARE(::chown(QFile::encodeName(tmp.path()).constData(), 4242, 4242), 0);
    QCOMPARE(::chown(QFile::encodeName(file).constData(), 0, 0), 0);
    QVERIFY(PluginFileProblem(file).contains("folder belongs to user 4242"));
}

void TstPluginFiles::aProgramOutsideThePackageLooksInItsHomeOnly() {
    QTemporaryDir home;
    // With home set to an empty temporary folder, the search list is expected to hold only the
    // program's own folder.
    SetHomeDir(home.path());
    QCOMPARE(GetPluginDirs(), QStringList{GetExeDir()});
}

QTEST_GUILESS_MAIN(TstPluginFiles)
#include "tst_pluginfiles.moc"
