// The Debian package for real: packed by scripts/package.sh (a lintian error
// fails it), installed with dpkg on a machine that does not have it, its installed programs run
// (versions, the window offscreen in fresh user folders of two accounts, a loopback search of
// the installed simulator), then purged: nothing of it may be left but the users' own files.
// Root only, and only where QavCfg is not installed yet: it exits 77 (skipped) otherwise.

#include "FreeUdpPort.h"
#include "RunProgram.h"
#include "SimProcess.h"
#include "uIniFile.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString cCli = QStringLiteral("/usr/bin/qavcfg-cli");
const QString cWindow = QStringLiteral("/usr/bin/qavcfg");
const QString cSim = QStringLiteral("/usr/bin/qavsim");
const QString cShippedDb = QStringLiteral("/usr/share/qavcfg/data.db");
/// The files the window keeps in a user's folder after one run.
const QStringList cUserFiles = {"Cfg.ini", "SoftCfg.ini", "Language.ini", "data.db"};

/// Why the test cannot run on this machine; empty when it can.
QString WhyNotHere() {
    if (::geteuid() != 0)
        return QStringLiteral("installing a package needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg")).isEmpty())
        return QStringLiteral("no dpkg here");
    const TrCmd status = Run(QStringLiteral("dpkg-query"), {"-W", "-f=${Status}", "qavcfg"});
    if (status.Exit == 0 && !status.Out.contains(QLatin1String("not-installed")))
        return QStringLiteral("the package qavcfg is on this machine (%1); the test installs and "
                              "purges it, so it needs a machine without it")
            .arg(status.Out);
    for (const QString &path : {cWindow, cCli, cSim, QStringLiteral("/usr/share/qavcfg")})
        if (QFileInfo::exists(path))
            return QStringLiteral("%1 exists: QavCfg is installed here without the package")
                .arg(path);
    return QString();
}

QStringList Entries(const QString &AsDir) {
    return QDir(AsDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System |
                                 QDir::Hidden);
}

bool OwnedByAPackage(const QString &AsPath) {
    return Run(QStringLiteral("dpkg-query"), {"--search", AsPath}).Exit == 0;
}

/// The number of commands a command database file describes; -1 when it cannot be read.
int CommandCount(const QString &AsDb) {
    int n = -1;
    const QString name = QStringLiteral("count");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(AsDb);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(QStringLiteral("SELECT COUNT(*) FROM cmd"), db);
            if (q.next())
                n = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return n;
}

/// The last lines of a long output, for a failure message.
QByteArray Tail(const QString &AsText, int ALines = 60) {
    const QStringList lines = AsText.split(QLatin1Char('\n'));
    return lines.mid(qMax(0, int(lines.size()) - ALines)).join(QLatin1Char('\n')).toLocal8Bit();
}

/// Runs the window offscreen with AEnv (through AWrapper, e.g. setpriv, when given) until its
/// command database in AsHome is ready, then ends it with SIGTERM like its close button.
/// Empty when it started, used that database and ended with status 0; else what went wrong.
QString RunWindowOnce(const QProcessEnvironment &AEnv, const QString &AsHome,
                      const QStringList &AWrapper = QStringList()) {
    QProcess gui;
    gui.setProcessEnvironment(AEnv);
    const QStringList command = AWrapper + QStringList{cWindow};
    gui.start(command.first(), command.mid(1));
    if (!gui.waitForStarted(10000))
        return QStringLiteral("%1 did not start").arg(command.join(u' '));
    const QByteArray ready =
        "using the command database \"" + QFile::encodeName(AsHome) + "/data.db";
    QByteArray err;
    const QDeadlineTimer deadline(60000);
    while (!err.contains(ready) && !deadline.hasExpired() && gui.state() == QProcess::Running) {
        gui.waitForReadyRead(100);
        err += gui.readAllStandardError();
    }
    if (!err.contains(ready)) {
        gui.kill();
        gui.waitForFinished(5000);
        return QStringLiteral("no line \"%1\"; standard error:\n%2")
            .arg(QString::fromLocal8Bit(ready), QString::fromLocal8Bit(err));
    }
    ::kill(pid_t(gui.processId()), SIGTERM);
    if (!gui.waitForFinished(30000)) {
        gui.kill();
        gui.waitForFinished(5000);
        return QStringLiteral("no exit after SIGTERM");
    }
    err += gui.readAllStandardError();
    if (gui.exitStatus() != QProcess::NormalExit || gui.exitCode() != 0)
        return QStringLiteral("exit status %1; standard error:\n%2")
            .arg(gui.exitCode())
            .arg(QString::fromLocal8Bit(err));
    return QString();
}

} // namespace

class TstPackage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void installsWithItsCapabilities();
    void programsTellTheirVersion_data();
    void programsTellTheirVersion();
    void windowSeedsTheUsersFolder();
    void searchFindsTheInstalledSimulator();
    void commandLineProgramSharesTheWindowsSettings();
    void anotherUserHasTheirOwnFolder();
    void purgeLeavesOnlyTheUsersFiles();

private:
    /// A user of the installed programs: a fresh home, the configuration folder by default.
    QProcessEnvironment UserEnv() const;
    /// That user's QavCfg folder.
    QString UserDir() const { return FUser.path() + QStringLiteral("/home/.config/QavCfg"); }
    QString PortText() const { return QString::number(FPort); }

    QTemporaryDir FOut;
    QTemporaryDir FUser;
    QString FsDeb;
    QString FsMultiarch;
    QString FsInstallOutput;
    QStringList FListed;
    QStringList FBinBefore;
    bool FbInstalled = false;
    std::unique_ptr<TSimProcess> FSim;
    quint16 FPort = 0;
};

QProcessEnvironment TstPackage::UserEnv() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QAVCFG_HOME"));
    env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    env.insert(QStringLiteral("HOME"), FUser.path() + QStringLiteral("/home"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void TstPackage::initTestCase() {
    QVERIFY(FOut.isValid() && FUser.isValid());
    QVERIFY(QDir(FUser.path()).mkpath(QStringLiteral("home")));
    FBinBefore = Entries(QStringLiteral("/usr/bin"));
    const TrCmd arch = Run(QStringLiteral("dpkg-architecture"), {"-qDEB_HOST_MULTIARCH"});
    QCOMPARE(arch.Exit, 0);
    FsMultiarch = arch.Out.trimmed();

    const QString source = qEnvironmentVariable("QAV_SOURCE_DIR");
    QVERIFY2(!source.isEmpty(), "QAV_SOURCE_DIR");
    // The test's own build is packed when it is configured as the package is built.
    QStringList args{source + QStringLiteral("/scripts/package.sh"), "--out", FOut.path()};
    const QString fromBuild = qEnvironmentVariable("QAV_PACKAGE_FROM_BUILD");
    if (!fromBuild.isEmpty())
        args << "--from-build" << fromBuild;
    const TrCmd made = Run(QStringLiteral("bash"), args, 3000 * 1000);
    QVERIFY2(made.Exit == 0, Tail(made.Out + made.Err).constData());
    QVERIFY2(!made.Err.contains(QLatin1String("lintian is missing")),
             "lintian must check the package (scripts/setup.sh --test installs it)");
    // What lintian said (warnings are accepted; an error has failed the script).
    const qsizetype lint = made.Out.lastIndexOf(QLatin1String("\nlintian "));
    if (lint >= 0)
        qInfo().noquote() << made.Out.mid(lint + 1).trimmed();
    FsDeb = made.OutLines().last();
    QVERIFY2(FsDeb.startsWith(FOut.path() + u'/') && QFileInfo(FsDeb).isFile(), qPrintable(FsDeb));
}

void TstPackage::cleanupTestCase() {
    FSim.reset();
    if (FbInstalled)
        Run(QStringLiteral("dpkg"), {"--purge", "qavcfg"}, 600000);
}

void TstPackage::installsWithItsCapabilities() {
    // dpkg-shlibdeps named the Qt libraries; the driver loaded at run time is named by hand.
    const TrCmd depends = Run(QStringLiteral("dpkg-deb"), {"--field", FsDeb, "Depends"});
    QVERIFY2(depends.Out.contains(QLatin1String("libqt6widgets6")) &&
                 depends.Out.contains(QLatin1String("libqt6serialport6")) &&
                 depends.Out.contains(QLatin1String("libqt6sql6-sqlite")),
             qPrintable(depends.Out));

    const TrCmd install = Run(QStringLiteral("dpkg"), {"--install", FsDeb}, 600000);
    FbInstalled = true; // even a half-configured package is purged at the end
    FsInstallOutput = install.Out + install.Err;
    QVERIFY2(install.Exit == 0, qPrintable(FsInstallOutput));
    QCOMPARE(Run(QStringLiteral("dpkg-query"), {"-W", "-f=${Status}", "qavcfg"}).Out,
             QStringLiteral("install ok installed"));
    FListed = Run(QStringLiteral("dpkg"), {"--listfiles", "qavcfg"}).OutLines();
    for (const QString &path :
         {cWindow, cCli, cSim, cShippedDb, QStringLiteral("/usr/share/doc/qavcfg/copyright"),
          QStringLiteral("/usr/share/doc/qavcfg/changelog.gz"),
          QStringLiteral("/usr/include/qavcfg/QavPlugin.h"),
          QStringLiteral("/usr/lib/%1/qavcfg/plugins").arg(FsMultiarch)})
        QVERIFY2(FListed.contains(path), qPrintable(path + " is not in the package"));

    // The window and the command-line program may serve the upgrade's ports and send ICMP
    // echo; the simulator gets nothing. Where the file system keeps no capabilities, the
    // installation says so.
    const TrCmd caps = Run(QStringLiteral("getcap"), {cWindow, cCli, cSim});
    QCOMPARE(caps.Exit, 0);
    const QStringList capLines = caps.OutLines();
    if (capLines.isEmpty()) {
        QVERIFY2(FsInstallOutput.contains(QStringLiteral("setcap could not give %1").arg(cWindow)),
                 qPrintable(FsInstallOutput));
        qWarning("the file system here keeps no file capabilities");
        return;
    }
    QCOMPARE(capLines, (QStringList{cWindow + " cap_net_bind_service,cap_net_raw=ep",
                                    cCli + " cap_net_bind_service,cap_net_raw=ep"}));
}

void TstPackage::programsTellTheirVersion_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("qavcfg") << cWindow;
    QTest::newRow("qavcfg-cli") << cCli;
    QTest::newRow("qavsim") << cSim;
}

void TstPackage::programsTellTheirVersion() {
    QFETCH(QString, program);
    const TrCmd r = Run(program, {"--version"}, 30000, UserEnv());
    QVERIFY2(r.Exit == 0, qPrintable(r.Out + r.Err));
    QVERIFY2(r.Out.contains(QLatin1String(QAV_VERSION_TEXT)), qPrintable(r.Out));
}

void TstPackage::windowSeedsTheUsersFolder() {
    // Run as root, whose program folder is writable: the files still go to the user's folder.
    const QString problem = RunWindowOnce(UserEnv(), UserDir());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    for (const QString &name : cUserFiles)
        QVERIFY2(QFileInfo(UserDir() + u'/' + name).isFile(), qPrintable(name));
    const int shipped = CommandCount(cShippedDb);
    QVERIFY(shipped > 0);
    QCOMPARE(CommandCount(UserDir() + QStringLiteral("/data.db")), shipped);
    for (const QString &name : cUserFiles + QStringList{"DevKeep.db"})
        QVERIFY2(!QFileInfo::exists(QStringLiteral("/usr/bin/") + name),
                 qPrintable("/usr/bin/" + name));
    QCOMPARE(Entries(QStringLiteral("/usr/share/qavcfg")), QStringList{"data.db"});
}

void TstPackage::searchFindsTheInstalledSimulator() {
    FPort = FreeUdpPort();
    QVERIFY(FPort != 0);
    FSim = std::make_unique<TSimProcess>();
    QVERIFY2(FSim->Start({"--count", "2", "--port", PortText()}, cSim), qPrintable(FSim->Errors()));
    const TrCmd found =
        Run(cCli, {"search", "--target", "127.0.0.2-9", "--port", PortText(), "--wait", "1000"},
            30000, UserEnv());
    QVERIFY2(found.Exit == 0, qPrintable(found.Out + found.Err));
    QStringList lines = found.OutLines();
    lines.sort();
    QCOMPARE(lines, (QStringList{"127.0.0.2 025141560001 QAVSIM-01 V1.0.0",
                                 "127.0.0.3 025141560002 QAVSIM-02 V1.0.0"}));
    // The installed command database reaches the command-line program: dump reads every
    // command it describes.
    const TrCmd dump = Run(cCli, {"dump", "127.0.0.2", "--port", PortText()}, 60000, UserEnv());
    QVERIFY2(dump.Exit == 0, qPrintable(dump.Out + dump.Err));
    QVERIFY2(dump.OutLines().contains(QStringLiteral("MTU=1500")), qPrintable(dump.Out));
}

void TstPackage::commandLineProgramSharesTheWindowsSettings() {
    // The search port written into the Cfg.ini the window made is the one the command-line
    // program of the same user searches on. The target stays on the command line, so that a
    // program that missed the file still sends nothing beyond loopback.
    QVERIFY(FSim);
    TIniFile cfg(UserDir() + QStringLiteral("/Cfg.ini"));
    QVERIFY(cfg.SectionExists(QStringLiteral("Search")));
    cfg.WriteInteger(QStringLiteral("Search"), QStringLiteral("Port"), FPort);
    cfg.UpdateFile();
    const TrCmd found =
        Run(cCli, {"search", "--target", "127.0.0.2-9", "--wait", "1000"}, 30000, UserEnv());
    QVERIFY2(found.Exit == 0, qPrintable(found.Out + found.Err));
    QCOMPARE(found.OutLines().size(), 2);
}

void TstPackage::anotherUserHasTheirOwnFolder() {
    const passwd *nobody = ::getpwnam("nobody");
    if (nobody == nullptr)
        QSKIP("no user nobody here");
    QTemporaryDir other;
    QVERIFY(other.isValid());
    QVERIFY(::chmod(QFile::encodeName(other.path()).constData(), 0755) == 0);
    const QString home = other.path() + QStringLiteral("/home");
    QVERIFY(QDir().mkpath(home));
    QVERIFY(::chown(QFile::encodeName(home).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
    const QByteArray firstCfg = [this] {
        QFile f(UserDir() + QStringLiteral("/Cfg.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(!firstCfg.isEmpty());

    // An ordinary account runs the installed window (with its file capabilities), its
    // configuration folder named by XDG_CONFIG_HOME this time.
    QProcessEnvironment env = UserEnv();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    const QString otherDir = home + QStringLiteral("/config/QavCfg");
    const QString problem =
        RunWindowOnce(env, otherDir,
                      {"setpriv", QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                       QStringLiteral("--regid=%1").arg(nobody->pw_gid), "--clear-groups"});
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    for (const QString &name : cUserFiles) {
        const QFileInfo file(otherDir + u'/' + name);
        QVERIFY2(file.isFile(), qPrintable(file.filePath()));
        QCOMPARE(file.ownerId(), nobody->pw_uid);
    }
    QFile first(UserDir() + QStringLiteral("/Cfg.ini"));
    QVERIFY(first.open(QIODevice::ReadOnly));
    QCOMPARE(first.readAll(), firstCfg);
}

void TstPackage::purgeLeavesOnlyTheUsersFiles() {
    FSim.reset();
    const TrCmd purge = Run(QStringLiteral("dpkg"), {"--purge", "qavcfg"}, 600000);
    QVERIFY2(purge.Exit == 0, qPrintable(purge.Out + purge.Err));
    FbInstalled = false;
    QVERIFY(!FListed.isEmpty());
    for (const QString &path : std::as_const(FListed)) {
        const QFileInfo left(path);
        if (path == QLatin1String("/.") || (!left.exists() && !left.isSymLink()))
            continue;
        // Only folders that other packages share stay.
        QVERIFY2(left.isDir() && !left.isSymLink() && OwnedByAPackage(path),
                 qPrintable(path + " is left"));
    }
    for (const QString &dir :
         {QStringLiteral("/usr/share/qavcfg"), QStringLiteral("/usr/share/doc/qavcfg"),
          QStringLiteral("/usr/include/qavcfg"),
          QStringLiteral("/usr/lib/%1/qavcfg").arg(FsMultiarch)})
        QVERIFY2(!QFileInfo::exists(dir), qPrintable(dir + " is left"));
    // Nothing the programs wrote among the installed programs: whatever else appeared there
    // meanwhile belongs to a package.
    for (const QString &name : Entries(QStringLiteral("/usr/bin")))
        if (!FBinBefore.contains(name))
            QVERIFY2(OwnedByAPackage(QStringLiteral("/usr/bin/") + name),
                     qPrintable("/usr/bin/" + name + " is left"));
    // The user's own files are the user's.
    for (const QString &name : cUserFiles)
        QVERIFY2(QFileInfo(UserDir() + u'/' + name).isFile(), qPrintable(name));
}

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QString why = WhyNotHere();
    if (!why.isEmpty()) {
        std::printf("SKIP: %s\n", qPrintable(why));
        return 77;
    }
    TstPackage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_package.moc"
