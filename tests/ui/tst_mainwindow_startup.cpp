// Start-up and shutdown of the window program through the same session the program uses: the
// options that choose the mode and show parts of the window, the firewall check (off the UI
// thread), the command database made ready on a worker thread while the window already shows,
// a database that cannot be opened, settings files that cannot be read, and what is
// written at exit (also when a write is refused).

#include "TestFiles.h"
#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uDevList.h"
#include "uDmDatabase.h"
#include "uIniFile.h"
#include "uIniOpt.h"
#include "uIniSearch.h"
#include "uParamArea.h"
#include "uSearchBar.h"
#include "uSerialBar.h"
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSpinBox>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace {
/// Holds a worker thread until the test releases it (or after a long bound, so a window that
/// waits for it on the UI thread still ends the test).
struct TGate {
    std::atomic<bool> Entered{false};
    std::atomic<bool> Released{false};
    std::atomic<bool> Returned{false};
    void Reset() {
        Entered = false;
        Released = false;
        Returned = false;
    }
    void Pass() {
        Entered = true;
        const QDeadlineTimer bound(30000);
        while (!Released && !bound.hasExpired())
            QThread::msleep(2);
        Returned = true;
    }
};

/// Whether AWindow is shown and a timer on its event loop fires once AGate holds its worker
/// and before it lets it go.
bool ShownAndRunningWhileHeld(QWidget *AWindow, const TGate &AGate) {
    if (!QTest::qWaitForWindowExposed(AWindow) ||
        !QTest::qWaitFor([&] { return AGate.Entered.load(); }))
        return false;
    bool ticked = false;
    bool held = false;
    QTimer::singleShot(0, AWindow, [&] {
        ticked = true;
        held = !AGate.Returned;
    });
    return QTest::qWaitFor([&] { return ticked; }) && held;
}

/// A firewall probe that answers "on" only once the test releases it.
TGate gProbeGate;
void InstallBlockingProbe() {
    gProbeGate.Reset();
    TfrmMain::FirewallProbe = [] {
        gProbeGate.Pass();
        return true;
    };
}

/// A preparation of the command database that stands for a slow copy.
TGate gDbGate;
void InstallBlockingDbPrepare() {
    gDbGate.Reset();
    TAppSession::DatabasePrepareHook = [] { gDbGate.Pass(); };
}
} // namespace

class TstMainWindowStartup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void optionsChooseModeAndButtons_data();
    void optionsChooseModeAndButtons();
    void firewallOnWarnsAndKeepsWindowOpen();
    void firewallProbeDoesNotHoldTheWindow();
    void windowClosedWhileFirewallProbeRunsIsSafe();
    void missingDatabaseIsReportedAndWindowRuns_data();
    void missingDatabaseIsReportedAndWindowRuns();
    void windowShowsBeforeDatabaseIsReady();
    void finishWaitsForDatabasePreparation();
    void exitWritesSettingsSoftCfgAndLanguage();
    void controlTextsComeBackAtNextStart();
    void queueValuesOutsideTheirLimitsAreBroughtIn();
    void refusedWriteNamesTheFile();
    void unreadableSettingsFilesAreNamed_data();
    void unreadableSettingsFilesAreNamed();

private:
    /// Creates the session (settings, window, database), sets options, then shows.
    void Start(const QList<std::pair<QString, QString>> &AOptions = {});
    /// As the program starts: the window is shown without waiting for the database.
    void StartWithDatabaseInBackground();
    TfrmMain *W() const { return FSession->Window(); }

    std::unique_ptr<TTestHome> FHome;
    std::unique_ptr<TAppSession> FSession;
};

void TstMainWindowStartup::init() {
    FHome = std::make_unique<TTestHome>();
    QVERIFY(WriteFastCfg(*FHome));
    TfrmMain::FirewallProbe = [] { return false; };
}

void TstMainWindowStartup::cleanup() {
    gDbGate.Released = true;
    if (FSession)
        FSession->Finish(false);
    FSession.reset();
    FHome.reset();
    TAppSession::DatabasePrepareHook = nullptr;
}

void TstMainWindowStartup::Start(const QList<std::pair<QString, QString>> &AOptions) {
    FSession = std::make_unique<TAppSession>();
    for (const auto &[key, value] : AOptions)
        DmDatabase()->InsOptItem(key, value, QString(), QString());
    FSession->Show();
}

void TstMainWindowStartup::StartWithDatabaseInBackground() {
    FSession = std::make_unique<TAppSession>(true);
    FSession->Show();
}

void TstMainWindowStartup::optionsChooseModeAndButtons_data() {
    QTest::addColumn<QString>("defaultUdp");
    QTest::addColumn<QString>("udpEnable");
    QTest::addColumn<QString>("uartEnable");
    QTest::addColumn<QString>("ethFwUp");
    QTest::addColumn<bool>("startsUdp");
    QTest::newRow("default network") << "1"
                                     << "1"
                                     << "1"
                                     << "1" << true;
    QTest::newRow("default serial") << "0"
                                    << "1"
                                    << "1"
                                    << "1" << false;
    // The hidden serial button does not stop the serial default.
    QTest::newRow("serial button hidden") << "0"
                                          << "1"
                                          << "0"
                                          << "1" << false;
    QTest::newRow("network button hidden") << "1"
                                           << "0"
                                           << "1"
                                           << "0" << true;
}

void TstMainWindowStartup::optionsChooseModeAndButtons() {
    QFETCH(QString, defaultUdp);
    QFETCH(QString, udpEnable);
    QFETCH(QString, uartEnable);
    QFETCH(QString, ethFwUp);
    QFETCH(bool, startsUdp);
    Start({{"default_use_udp", defaultUdp},
           {"use_udp_enable", udpEnable},
           {"use_uart_enable", uartEnable},
           {"eth_fw_up_enable", ethFwUp},
           {"encfg_enable", "1"},
           {"entm_enable", "0"}});
    auto act = [this](const char *AsName) { return Child<QAction>(W(), AsName); };
    QCOMPARE(W()->IsUdpMode(), startsUdp);
    QCOMPARE(act("ActionUseUdp")->isChecked(), startsUdp);
    QCOMPARE(act("ActionUseUart")->isChecked(), !startsUdp);
    QCOMPARE(act("ActionUseUdp")->isVisible(), udpEnable == "1");
    QCOMPARE(act("ActionUseUart")->isVisible(), uartEnable == "1");
    QCOMPARE(W()->DevList()->isVisible(), startsUdp);
    QCOMPARE(act("ActionSearch")->isVisible(), startsUdp);
    for (const char *name : {"ActionUartQuery", "ActionUartOpen", "ActionUartClose"})
        QCOMPARE(act(name)->isVisible(), !startsUdp);
    QCOMPARE(act("ActionEnCfg")->isVisible(), !startsUdp);
    QVERIFY(!act("ActionEntm")->isVisible());
    QCOMPARE(act("ActionFwUp")->isVisible(), startsUdp && ethFwUp == "1");
    QCOMPARE(W()->DevList()->DevMenu()->findChild<QAction *>("dxBarLargeButtonLvFwUp")->isVisible(),
             startsUdp && ethFwUp == "1");
    if (!startsUdp) {
        // Serial buttons wait for an open port.
        for (const char *name : {"ActionUartQuery", "ActionEnCfg", "ActionEntm"})
            QVERIFY2(!act(name)->isEnabled(), name);
    }
}

void TstMainWindowStartup::firewallOnWarnsAndKeepsWindowOpen() {
    TfrmMain::FirewallProbe = [] { return true; };
    Start();
    // The answer comes from a pool thread.
    QTRY_VERIFY(Child<QMessageBox>(W(), "FirewallBox"));
    auto *box = Child<QMessageBox>(W(), "FirewallBox");
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->text(), QStringLiteral("请关闭防火墙！\r\nPlease close firewall!"));
    QVERIFY(LogText(W()).contains("Please close firewall!"));
    box->accept();
    QTest::qWait(50);
    QVERIFY(W()->isVisible());
    QVERIFY(W()->IsUdpMode());
}

void TstMainWindowStartup::firewallProbeDoesNotHoldTheWindow() {
    InstallBlockingProbe();
    Start();
    // The event loop runs while the probe is out, and the window already works in its mode.
    QVERIFY(ShownAndRunningWhileHeld(W(), gProbeGate));
    QVERIFY(W()->IsUdpMode());
    QVERIFY(!Child<QMessageBox>(W(), "FirewallBox"));
    QVERIFY(!LogText(W()).contains("Please close firewall!"));

    gProbeGate.Released = true;
    QTRY_VERIFY(Child<QMessageBox>(W(), "FirewallBox"));
    QTRY_VERIFY(LogText(W()).contains("Please close firewall!"));
    QVERIFY(W()->isVisible());
}

void TstMainWindowStartup::windowClosedWhileFirewallProbeRunsIsSafe() {
    InstallBlockingProbe();
    Start();
    QTRY_VERIFY(gProbeGate.Entered);
    QVERIFY(FSession->Finish(false).isEmpty());
    FSession.reset();
    // The answer arrives for a window that is gone: nothing is shown, nothing breaks.
    gProbeGate.Released = true;
    QTRY_VERIFY(gProbeGate.Returned);
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY2(w->objectName() != QLatin1String("FirewallBox"), "a box for a closed window");
}

void TstMainWindowStartup::missingDatabaseIsReportedAndWindowRuns_data() {
    QTest::addColumn<bool>("background");
    QTest::newRow("database before the window") << false;
    QTest::newRow("window before the database") << true;
}

void TstMainWindowStartup::missingDatabaseIsReportedAndWindowRuns() {
    QFETCH(bool, background);
    // A folder where the database file belongs: it can be neither copied nor opened.
    QVERIFY(QDir(FHome->Path()).mkdir("data.db"));
    if (background)
        StartWithDatabaseInBackground();
    else
        Start();
    QTRY_VERIFY(Child<QMessageBox>(W(), "UiErrorBox"));
    auto *box = Child<QMessageBox>(W(), "UiErrorBox");
    QTRY_VERIFY(box->isVisible());
    QVERIFY2(box->text().contains("data.db"), qPrintable(box->text()));
    QVERIFY(W()->isVisible());
    // Every error box of the run closes; the window stays.
    for (QMessageBox *b : W()->findChildren<QMessageBox *>())
        b->accept();
    QTest::qWait(50);
    QVERIFY(W()->isVisible());
}

void TstMainWindowStartup::windowShowsBeforeDatabaseIsReady() {
    InstallBlockingDbPrepare();
    StartWithDatabaseInBackground();
    // The window is up and its event loop runs while the file is being made.
    QVERIFY(ShownAndRunningWhileHeld(W(), gDbGate));
    // Nothing acts on the missing database: no module, no mode, and the controls that lead to
    // them are disabled.
    QVERIFY(!DmDatabase());
    QVERIFY(W()->IsDatabasePending());
    QVERIFY(LogText(W()).contains("Preparing the command database"));
    QVERIFY(!W()->Trx());
    QVERIFY(!Child<QToolBar>(W(), "dxBarManager1Bar1")->isEnabled());
    QVERIFY(!W()->DevList()->isEnabled());
    QVERIFY(!W()->ParamArea()->isEnabled());
    // A search asked for meanwhile is refused, visibly.
    Child<QLineEdit>(W(), "dxBarEditSearchTarget")->setText("127.0.0.9");
    W()->ActionSearchExecute();
    QVERIFY(LogText(W()).contains("The command database is not ready yet"));
    QVERIFY(!W()->Trx());

    gDbGate.Released = true;
    QTRY_VERIFY(!W()->IsDatabasePending());
    QVERIFY(LogText(W()).contains("The command database is ready"));
    // The first showing finishes on the ready database: caption, mode, usable controls.
    QVERIFY(DmDatabase());
    QVERIFY(QFileInfo(FHome->File("data.db")).isFile());
    QCOMPARE(W()->windowTitle(),
             QStringLiteral("%1-%2 V%3")
                 .arg(DmDatabase()->QueryOptStr("company_short_name"),
                      DmDatabase()->QueryOptStr("product_name"), QStringLiteral(QAV_VERSION_TEXT)));
    QVERIFY(W()->Trx());
    QVERIFY(Child<QToolBar>(W(), "dxBarManager1Bar1")->isEnabled());
    QVERIFY(W()->DevList()->isEnabled());
    QVERIFY(W()->ParamArea()->isEnabled());
}

void TstMainWindowStartup::finishWaitsForDatabasePreparation() {
    InstallBlockingDbPrepare();
    StartWithDatabaseInBackground();
    QTRY_VERIFY(gDbGate.Entered);
    // The worker writes into the home folder: the session may not end before it does.
    std::thread release([] {
        QThread::msleep(100);
        gDbGate.Released = true;
    });
    const QStringList errors = FSession->Finish(false);
    const bool workerDone = gDbGate.Returned;
    release.join();
    QVERIFY(errors.isEmpty());
    QVERIFY(workerDone);
}

void TstMainWindowStartup::exitWritesSettingsSoftCfgAndLanguage() {
    Start();
    auto *port = Child<QLineEdit>(W(), "dxBarEditSearchPort");
    port->setText("70000");
    Child<QLineEdit>(W(), "dxBarEditSearchTarget")->setText("127.0.0.9");
    QVERIFY(FSession->Finish(false).isEmpty());
    FSession.reset();
    const TIniFile cfg(FHome->File("Cfg.ini"));
    QCOMPARE(cfg.ReadInteger("Search", "Port", 0), 4464);
    QCOMPARE(cfg.ReadString("Search", "Target", ""), QStringLiteral("127.0.0.9"));
    QCOMPARE(cfg.ReadInteger("AT", "ATUdpSendIntervalMs", 0), 100);
    QVERIFY(!cfg.ValueExists("AT", "WaitModuleRespond"));
    QCOMPARE(cfg.ReadInteger("System", "Locale", 0), 2052); // the language chosen at start
    const TIniFile soft(FHome->File("SoftCfg.ini"));
    QCOMPARE(soft.ReadString("TfrmMain", "dxBarComboBaud", ""), QStringLiteral("115200"));
    QCOMPARE(soft.ReadString("TfrmMain", "dxBarComboParity", ""), QStringLiteral("None"));
    QVERIFY(QFileInfo::exists(FHome->File("Language.ini")));
}

void TstMainWindowStartup::controlTextsComeBackAtNextStart() {
    {
        QFile f(FHome->File("SoftCfg.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[TfrmMain]\ndxBarComboBaud=9600\ndxBarComboParity=Even\n"
                "dxBarComboByteSize=Bogus\ndxBarComboStopBits=_2\ndxBarComboFC=FC\n"
                "dxBarComboCommName=/dev/ttyQAV9\ndxBarComboLocalIp=10.1.2.3\n");
    }
    Start({{"default_use_udp", "0"}});
    TSerialBar *bar = W()->SerialBar();
    QCOMPARE(bar->Baud()->currentText(), QStringLiteral("9600"));
    QCOMPARE(bar->Parity()->currentText(), QStringLiteral("Even"));
    QCOMPARE(bar->ByteSize()->currentText(), QStringLiteral("_8")); // unknown: the default
    QCOMPARE(bar->StopBits()->currentText(), QStringLiteral("_2"));
    QCOMPARE(bar->FC()->currentText(), QStringLiteral("FC"));
    QCOMPARE(bar->CommName()->currentText(), QStringLiteral("/dev/ttyQAV9"));
    QCOMPARE(Child<QComboBox>(W(), "dxBarComboLocalIp")->currentText(), QStringLiteral("10.1.2.3"));
    const TrOpenCom p = bar->Params();
    QCOMPARE(p.BaudRate, 9600u);
    QCOMPARE(p.Parity, ptEven);
    QCOMPARE(p.StopBits, sb2);
    QCOMPARE(p.FcType, ftRtcCts);
    bar->Baud()->setEditText("abc");
    QCOMPARE(bar->Params().BaudRate, 115200u);
    bar->Parity()->setCurrentText("Odd");
    QVERIFY(FSession->Finish(false).isEmpty());
    FSession.reset();
    const TIniFile soft(FHome->File("SoftCfg.ini"));
    QCOMPARE(soft.ReadString("TfrmMain", "dxBarComboParity", ""), QStringLiteral("Odd"));
    QCOMPARE(soft.ReadString("TfrmMain", "dxBarComboBaud", ""), QStringLiteral("abc"));
    QCOMPARE(soft.ReadString("TfrmMain", "dxBarComboLocalIp", ""), QStringLiteral("10.1.2.3"));
}

void TstMainWindowStartup::queueValuesOutsideTheirLimitsAreBroughtIn() {
    QVERIFY(WriteFastCfg(*FHome, 0, 400, 5000));
    Start();
    QCOMPARE(gIniOpt.ATUdpSendIntervalMs, 0);
    QCOMPARE(gIniOpt.ATMaxReSendNum, 5000);
    // The boxes allow what the settings allow, and show the nearest value the file's comes to.
    const TrIniLimits interval = TIniOpt::LimitsOf(&TIniOpt::ATUdpSendIntervalMs);
    const TrIniLimits reSend = TIniOpt::LimitsOf(&TIniOpt::ATMaxReSendNum);
    const QSpinBox *intervalBox = W()->SearchBar()->IntervalBox();
    const QSpinBox *reSendBox = W()->SearchBar()->ReSendBox();
    QCOMPARE(std::pair(intervalBox->minimum(), intervalBox->maximum()),
             std::pair(interval.iMin, interval.iMax));
    QCOMPARE(std::pair(reSendBox->minimum(), reSendBox->maximum()),
             std::pair(reSend.iMin, reSend.iMax));
    QCOMPARE(intervalBox->value(), interval.iMin);
    QCOMPARE(reSendBox->value(), reSend.iMax);
}

void TstMainWindowStartup::refusedWriteNamesTheFile() {
    Start();
    // A folder in the place of Cfg.ini: even root cannot replace it.
    QVERIFY(QFile::remove(FHome->File("Cfg.ini")));
    QVERIFY(QDir(FHome->Path()).mkdir("Cfg.ini"));
    const QStringList errors = FSession->Finish(false);
    FSession.reset();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains("Cfg.ini"), qPrintable(errors.first()));
    // The other files were still written.
    QVERIFY(QFileInfo(FHome->File("SoftCfg.ini")).isFile());
    QVERIFY(QFileInfo(FHome->File("Language.ini")).isFile());
}

void TstMainWindowStartup::unreadableSettingsFilesAreNamed_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("fifo"); // else content that is not text
    QTest::newRow("Cfg.ini not text") << "Cfg.ini" << false;
    QTest::newRow("SoftCfg.ini a FIFO") << "SoftCfg.ini" << true;
    QTest::newRow("Language.ini a FIFO") << "Language.ini" << true;
    QTest::newRow("Language.ini not text") << "Language.ini" << false;
}

void TstMainWindowStartup::unreadableSettingsFilesAreNamed() {
    QFETCH(QString, name);
    QFETCH(bool, fifo);
    const QString file = FHome->File(name);
    const QByteArray garbage("[AT]\n\xff\xfe\x00garbage\x81", 16);
    QFile::remove(file);
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    else
        WriteFile(file, garbage);
    Start(); // a FIFO would hold it here for good
    QVERIFY2(LogText(W()).contains(file), qPrintable(LogText(W())));
    const QStringList errors = FSession->Finish(false);
    FSession.reset();
    if (fifo) {
        // Not written over, and the exit says so.
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(file), qPrintable(errors.first()));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(file).constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    } else {
        // What the user wrote is kept beside the file written afresh.
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join('\n')));
        QCOMPARE(ReadFile(file + ".bad"), garbage);
        QCOMPARE(TIniFile(file).Problem(), QString());
    }
}

QTEST_MAIN(TstMainWindowStartup)
#include "tst_mainwindow_startup.moc"
