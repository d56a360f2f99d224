// The window program as a process: SIGINT and SIGTERM end it like its close button, with every
// file written; a refused write (also on a full disk) is reported with the file's name and a
// failing exit status and leaves the old file as it was; no display gives one clear line;
// plug-ins that release their subscriptions, throw or crash leave the exit status as it should
// be (with --no-plugins for the one that crashes).

#include "SmallDisk.h"
#include "TestFiles.h"
#include "TestHome.h"
#include "uIniFile.h"
#include "uTranslation.h"
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <csignal>

class TstQavCfgExit : public QObject {
    Q_OBJECT
private slots:
    void signalClosesLikeTheCloseButton_data();
    void signalClosesLikeTheCloseButton();
    void refusedWriteFailsWithTheFileName();
    void fullDiskKeepsEveryFileAndFails();
    void noDisplayGivesOneClearLine();
    void pluginsDoNotSpoilTheExit_data();
    void pluginsDoNotSpoilTheExit();

private:
    /// Starts qavcfg offscreen in AsHome and waits until its window exists: AsReadyFile appears
    /// while the window is created (Language.ini, in a home without one). With AbWaitForDb it
    /// also waits until the command database is set up, so that nothing the start writes is
    /// still under way when a test fills the disk.
    /// AExtraArgs go to the program too; with AsStartedText it also waits until the standard
    /// error holds that text.
    bool StartProgram(QProcess &AProc, const QString &AsHome, bool AbWaitForDb = false,
                      const QStringList &AExtraArgs = {}, const QString &AsStartedText = {});
    bool StartProgram(QProcess &AProc, const TTestHome &AHome) {
        return StartProgram(AProc, AHome.Path());
    }
    QByteArray FStartErr;
};

bool TstQavCfgExit::StartProgram(QProcess &AProc, const QString &AsHome, bool AbWaitForDb,
                                 const QStringList &AExtraArgs, const QString &AsStartedText) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    AProc.setProcessEnvironment(env);
    AProc.start(BinDir() + "/qavcfg", QStringList{"--home", AsHome} + AExtraArgs);
    if (!AProc.waitForStarted(10000))
        return false;
    FStartErr.clear();
    const auto ready = [&] {
        FStartErr += AProc.readAllStandardError();
        return QFileInfo::exists(AsHome + QStringLiteral("/Language.ini")) &&
               (!AbWaitForDb || FStartErr.contains("using the command database")) &&
               FStartErr.contains(AsStartedText.toLocal8Bit());
    };
    QDeadlineTimer deadline(30000);
    while (!ready()) {
        if (deadline.hasExpired() || AProc.state() == QProcess::NotRunning)
            return false;
        AProc.waitForReadyRead(20);
    }
    return true;
}

void TstQavCfgExit::signalClosesLikeTheCloseButton_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TstQavCfgExit::signalClosesLikeTheCloseButton() {
    QFETCH(int, signal);
    TTestHome home;
    QProcess proc;
    QVERIFY2(StartProgram(proc, home), FStartErr.constData());
    // Nothing is written before the end of the run.
    QVERIFY(!QFileInfo::exists(home.File("Cfg.ini")));
    QVERIFY(!QFileInfo::exists(home.File("SoftCfg.ini")));
    QCOMPARE(::kill(pid_t(proc.processId()), signal), 0);
    QVERIFY(proc.waitForFinished(30000));
    QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
    QCOMPARE(proc.exitCode(), 0);
    const TIniFile cfg(home.File("Cfg.ini"));
    for (const char *section : {"AT", "Search", "FwUp", "System"})
        QVERIFY2(cfg.SectionExists(section), section);
    const TIniFile soft(home.File("SoftCfg.ini"));
    QCOMPARE(soft.ReadString("TfrmMain", "dxBarComboBaud", ""), QStringLiteral("115200"));
    const TIniFile lang(home.File("Language.ini"));
    QVERIFY(lang.SectionExists("Custom Resource Strings"));
}

void TstQavCfgExit::refusedWriteFailsWithTheFileName() {
    TTestHome home;
    QVERIFY(QDir(home.Path()).mkdir("Cfg.ini"));
    QProcess proc;
    QVERIFY2(StartProgram(proc, home), FStartErr.constData());
    QCOMPARE(::kill(pid_t(proc.processId()), SIGTERM), 0);
    QVERIFY(proc.waitForFinished(30000));
    QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
    QCOMPARE(proc.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(FStartErr + proc.readAllStandardError());
    QVERIFY2(err.contains(home.File("Cfg.ini")), qPrintable(err));
    QVERIFY(QFileInfo(home.File("SoftCfg.ini")).isFile());
}

void TstQavCfgExit::fullDiskKeepsEveryFileAndFails() {
    const QString home = SmallDiskDir();
    if (home.isEmpty()) {
        const TrSmallDiskRun run = RunOnSmallDisk(256);
        if (!run.sSkip.isEmpty())
            QSKIP(qPrintable(run.sSkip));
        QVERIFY2(run.iExit == 0, qPrintable(run.sOutput));
        return;
    }
    const QList<std::pair<QString, QByteArray>> files = {
        {"Cfg.ini", "[AT]\nATMaxReSendNum=5\n[System]\nLocale=1033\n"},
        {"SoftCfg.ini", "[TfrmMain]\ndxBarComboBaud=57600\n"},
        {"Language.ini", TTranslationStore::DefaultContent()},
    };
    for (const auto &[name, content] : files)
        WriteFile(home + QLatin1Char('/') + name, content);
    QProcess proc;
    QVERIFY2(StartProgram(proc, home, true), FStartErr.constData());
    QVERIFY(FillDisk(home));
    QCOMPARE(::kill(pid_t(proc.processId()), SIGTERM), 0);
    QVERIFY(proc.waitForFinished(30000));
    QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
    const QString err = QString::fromLocal8Bit(FStartErr + proc.readAllStandardError());
    QVERIFY2(proc.exitCode() == 1, qPrintable(err));
    for (const auto &[name, content] : files) {
        const QString file = home + QLatin1Char('/') + name;
        QVERIFY2(err.contains(file), qPrintable(name + ": " + err));
        QCOMPARE(ReadFile(file), content);
    }
}

void TstQavCfgExit::noDisplayGivesOneClearLine() {
    TTestHome home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(var);
    QProcess proc;
    proc.setProcessEnvironment(env);
    proc.start(BinDir() + "/qavcfg", {"--home", home.Path()});
    QVERIFY(proc.waitForFinished(30000));
    QCOMPARE(proc.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(proc.readAllStandardError()).trimmed();
    QVERIFY2(err.startsWith("qavcfg: no display found"), qPrintable(err));
    QCOMPARE(err.count('\n'), 0);
    QVERIFY(QDir(home.Path()).isEmpty());
}

void TstQavCfgExit::pluginsDoNotSpoilTheExit_data() {
    QTest::addColumn<QStringList>("plugins"); // built test plug-ins, loaded in this order
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("started"); // on standard error once the plug-ins are through
    const QString unsubscribe = QStringLiteral(QAV_TEST_PLUGIN_UNSUBSCRIBE);
    QTest::newRow("unsubscribes when released")
        << QStringList{unsubscribe} << QStringList{} << "libp0.so loaded";
    QTest::newRow("one throws while registering, the next unsubscribes when released")
        << QStringList{QStringLiteral(QAV_TEST_PLUGIN_THROWREGISTER), unsubscribe} << QStringList{}
        << "libp1.so loaded";
    QTest::newRow("crashes while registering, started without plug-ins")
        << QStringList{QStringLiteral(QAV_TEST_PLUGIN_CRASH), unsubscribe}
        << QStringList{"--no-plugins"} << "Plug-ins are off (--no-plugins)";
}

void TstQavCfgExit::pluginsDoNotSpoilTheExit() {
    QFETCH(QStringList, plugins);
    QFETCH(QStringList, args);
    QFETCH(QString, started);
    TTestHome home;
    for (int i = 0; i < plugins.size(); ++i)
        QVERIFY(CopyWithMode(plugins.at(i), home.File(QStringLiteral("libp%1.so").arg(i)), 0755));
    QProcess proc;
    QVERIFY2(StartProgram(proc, home.Path(), false, args, started), FStartErr.constData());
    QCOMPARE(::kill(pid_t(proc.processId()), SIGTERM), 0);
    QVERIFY(proc.waitForFinished(30000));
    const QByteArray err = FStartErr + proc.readAllStandardError();
    QVERIFY2(proc.exitStatus() == QProcess::NormalExit, err.constData());
    QVERIFY2(proc.exitCode() == 0, err.constData());
}

QTEST_GUILESS_MAIN(TstQavCfgExit)
#include "tst_qavcfg_exit.moc"
