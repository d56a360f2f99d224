// The window program as a process: SIGINT and SIGTERM end it like its close button, with every
// file written; a refused write is reported with the file's name and a failing exit status; no
// display gives one clear line.

#include "TestHome.h"
#include "uIniFile.h"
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
    void noDisplayGivesOneClearLine();

private:
    /// Starts qavcfg offscreen in AHome and waits until its window exists (Language.ini is
    /// written while the window is created).
    bool StartProgram(QProcess &AProc, const TTestHome &AHome);
};

bool TstQavCfgExit::StartProgram(QProcess &AProc, const TTestHome &AHome) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    AProc.setProcessEnvironment(env);
    AProc.start(BinDir() + "/qavcfg", {"--home", AHome.Path()});
    if (!AProc.waitForStarted(10000))
        return false;
    QDeadlineTimer deadline(30000);
    while (!QFileInfo::exists(AHome.File("Language.ini"))) {
        if (deadline.hasExpired() || AProc.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(20);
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
    QVERIFY2(StartProgram(proc, home), qPrintable(proc.readAllStandardError()));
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
    QVERIFY2(StartProgram(proc, home), qPrintable(proc.readAllStandardError()));
    QCOMPARE(::kill(pid_t(proc.processId()), SIGTERM), 0);
    QVERIFY(proc.waitForFinished(30000));
    QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
    QCOMPARE(proc.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(proc.readAllStandardError());
    QVERIFY2(err.contains(home.File("Cfg.ini")), qPrintable(err));
    QVERIFY(QFileInfo(home.File("SoftCfg.ini")).isFile());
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

QTEST_GUILESS_MAIN(TstQavCfgExit)
#include "tst_qavcfg_exit.moc"
