// The plug-in bridge of the main window, driven offscreen against simulated modules on
// loopback addresses (127.0.0.2-4) with the example plug-in in the home folder: loading and
// refusing plug-in files, the device-menu entry and the toolbar button, handing a module to
// the plug-in's window and relaying text both ways, and the plug-ins' notifications.

#include "SimWindow.h"
#include "TestFiles.h"
#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uMainActions.h"
#include "uNotifyManager.h"
#include "uParamArea.h"
#include "uPerformBar.h"
#include "uPluginBridge.h"
#include "uPluginManager.h"
#include "uSendIntf.h"
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <sys/stat.h>

namespace {

/// A toolbar service that answers "GetMessage" without a caption and is never ready.
class TBareService : public IQavFormService {
public:
    // The test looks up the toolbar button by this name, and the test expects it as the button's
    // text too, because the service gives no caption.
    QString Name() const override { return QStringLiteral("BareTool"); }
    // Not ready: the test expects a click on its button to call only ShowModal, with no Message
    // and no subscription to the shown module's notification.
    bool IsReady() override { return false; }
    // Records the "@" value of every message received, so notReadyServiceShowsWithoutTheDevice can
    // check that this list stays empty.
    void Message(const TQavParams &AIn, TQavParams *) override { Messages << AIn.Value("@"); }
    // Counts the calls, so one click on the BareTool button must leave Shown at exactly 1.
    void ShowModal() override { ++Shown; }
    QStringList Messages;
    int Shown = 0;
};

/// Stands for the serial upgrade service of a plug-in.
class TFwUpService : public IQavService {
public:
    // Once this service is registered under "/Services/Forms/Uart", the manual upgrade action
    // shows in UART mode.
    QString Name() const override { return QStringLiteral("FwUp"); }
};

} // namespace

class TstMainWindowPlugins : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void loadingNamesRefusedAndSkippedFiles();
    void entryAndButtonsAppearOnce();
    void menuEntryHandsOverTheDeviceAndRelaysText();
    void toolbarButtonOpensForTheShownDevice();
    void notReadyServiceShowsWithoutTheDevice();
    // Supplies the rows that pluginNotifications fetches by column name.
    void pluginNotifications_data();
    void pluginNotifications();
    void modeSwitchWhileTheWindowShows();
    void manualUpgradeFollowsTheSerialUpgradeService();

private:
    TfrmMain *W() const { return F.W(); }
    QTreeWidget *List() const { return W()->DevList()->List(); }
    TPerformBar *Bar() const { return W()->ParamArea()->PerformBar(); }
    TNotifyManager *Notifier() const { return W()->Plugins()->Manager()->Notifications(); }
    // Returns nullptr when no row of the device list shows that IP.
    TDevice *DevOfIp(const QString &AsIp) const;
    /// Reads a module's parameters and waits until every query is answered.
    void Read(const QString &AsIp);
    /// Opens the device menu on a module's row.
    void OpenMenuOn(const QString &AsIp);
    /// How often module AsIp received exactly AsText (from the simulator's output).
    int Received(const QString &AsIp, const QByteArray &AsText);
    /// Waits until a fresh marker sent straight to AsIp arrived: all sent before it arrived.
    void Fence(const QString &AsIp);
    /// Runs ABody with the plug-in window once it shows, then closes it; AStart opens it.
    void WithPluginWindow(const std::function<void()> &AStart,
                          const std::function<void(QDialog *)> &ABody);
    /// Types AsText into the plug-in window and sends it.
    static void SendFromWindow(QDialog *ADialog, const QString &AsText);
    // Counts only the direct children of ARoot whose object names start with AsPrefix, so nested
    // objects are not counted.
    int CountNamed(const QObject *ARoot, const QString &AsPrefix) const;
    /// With QAV_SCREENSHOT_DIR: the main window at its default size with the plug-in's window
    /// drawn over it (title bar included), as the user sees them.
    void SavePluginScreenshot(QDialog *ADialog);

    // The offscreen window and its module simulator, shared by every slot; initTestCase starts it
    // and cleanupTestCase finishes it.
    TSimWindow F;
    // A member, so it lives as long as the window's plug-in manager, which was given its address.
    TBareService FBare;
    TFwUpService FFwUp;
    // Grows on every Fence, so each marker text is new and a received count of 1 means that very
    // marker arrived.
    int FFences = 0;
};

void TstMainWindowPlugins::initTestCase() {
    // Mode 0755 leaves the copy writable only by its owner, and the example loads from this copy.
    QVERIFY(CopyWithMode(QAV_EXAMPLE_PLUGIN, F.Home.File("libqavexample.so"), 0755));
    // Mode 0757 makes the file writable by others, which the loading test expects to be logged as
    // refused.
    QVERIFY(CopyWithMode(QAV_EXAMPLE_PLUGIN, F.Home.File("libunsafe.so"), 0757));
    // A plug-in that throws while it registers, before the example, and one whose menu
    // service throws when asked for its caption, after it: neither costs the example its
    // entry.
    QVERIFY(CopyWithMode(QAV_TEST_PLUGIN_THROWREGISTER, F.Home.File("libaa.so"), 0755));
    // The file names sort "libaa" before and "libzz" after "libqavexample", which gives the order
    // the comment above relies on.
    QVERIFY(CopyWithMode(QAV_TEST_PLUGIN_THROWMESSAGE, F.Home.File("libzz.so"), 0755));
    // A text file with a library's name; the loading test expects "not loaded" for it.
    QFile notes(F.Home.File("libnotes.so"));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("no library at all\n");
    notes.close();
    // Runs when the session is created and registers FBare under the device-parameter toolbar
    // path, so the toolbar gets a BareTool button beside the plug-in's button.
    F.OnCreated = [this](TAppSession &ASession) {
        ASession.Window()->Plugins()->Manager()->AddService(TPluginBridge::cDevParamToolBarPath,
                                                            &FBare);
    };
    // Three simulated modules in a window of 1360 by 820. Start returns an empty string on success
    // and the error text otherwise.
    const QString failed =
        F.Start({"127.0.0.2", "127.0.0.3", "127.0.0.4"}, {"--verbose"}, QSize(1360, 820));
    QVERIFY2(failed.isEmpty(), qPrintable(failed));
}

void TstMainWindowPlugins::cleanupTestCase() {
    QVERIFY(F.Finish().isEmpty());
}

TDevice *TstMainWindowPlugins::DevOfIp(const QString &AsIp) const {
    // A linear scan over the top-level rows, comparing the IP column.
    for (int i = 0; i < List()->topLevelItemCount(); ++i)
        if (List()->topLevelItem(i)->text(TDevListView::colIp) == AsIp)
            return W()->DevList()->DevOfItem(List()->topLevelItem(i));
    return nullptr;
}

void TstMainWindowPlugins::Read(const QString &AsIp) {
    TDevice *dev = DevOfIp(AsIp);
    QVERIFY(dev);
    // Clears every check first, so only this module is checked when the read starts.
    W()->DevList()->SetAllChecks(-1);
    W()->DevList()->ItemOfDev(dev)->setCheckState(0, Qt::Checked);
    W()->ReadDevParams(dev);
    // Waits up to 10 s until every queued query has been answered and taken off the queue.
    QTRY_VERIFY_WITH_TIMEOUT(dev->Queue().empty(), 10000);
}

void TstMainWindowPlugins::OpenMenuOn(const QString &AsIp) {
    for (int i = 0; i < List()->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = List()->topLevelItem(i);
        if (item->text(TDevListView::colIp) != AsIp)
            continue;
        // Emits the context-menu signal at the centre of the row instead of a real right-click, so
        // the menu opens on that row's module.
        emit List()->customContextMenuRequested(List()->visualItemRect(item).center());
        QTRY_VERIFY(W()->DevList()->DevMenu()->isVisible());
        // Hidden again at once: the menu stays closed, but its last row is the one opened here,
        // which toolbarButtonOpensForTheShownDevice relies on.
        W()->DevList()->DevMenu()->hide();
        return;
    }
    QFAIL("no row of that module");
}

int TstMainWindowPlugins::Received(const QString &AsIp, const QByteArray &AsText) {
    return F.Sim.Received(AsIp, AsText);
}

void TstMainWindowPlugins::Fence(const QString &AsIp) {
    // The third call, for example, sends "plugfence3".
    const QByteArray marker = "plugfence" + QByteArray::number(++FFences);
    W()->Trx()->SendStrToDev(DevOfIp(AsIp), QString::fromLatin1(marker));
    // Modules receive in sending order, so once this marker has been received once, everything
    // sent to that module before it has arrived too.
    QTRY_COMPARE_WITH_TIMEOUT(Received(AsIp, marker), 1, 5000);
}

void TstMainWindowPlugins::WithPluginWindow(const std::function<void()> &AStart,
                                            const std::function<void(QDialog *)> &ABody) {
    bool ran = false;
    // The plug-in window runs its own event loop, so AStart does not return while it shows. The
    // zero-delay timer therefore runs the body inside that loop.
    QTimer::singleShot(0, this, [&] {
        // A failing QTRY_VERIFY or QCOMPARE returns only from this inner lambda, so the close
        // below still runs.
        [&] {
            QDialog *dialog = nullptr;
            // Polls until a dialog named frmExamplePlugin exists among the window's children and
            // is visible.
            QTRY_VERIFY((dialog = W()->findChild<QDialog *>("frmExamplePlugin")) &&
                        dialog->isVisible());
            ran = true;
            ABody(dialog);
        }();
        // Closed however the body ended, so the test goes on.
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->close();
    });
    AStart();
    // ran stays false when the window never showed or could not be found, and the test fails here.
    QVERIFY(ran);
}

void TstMainWindowPlugins::SendFromWindow(QDialog *ADialog, const QString &AsText) {
    ADialog->findChild<QLineEdit *>("edtExampleSend")->setText(AsText);
    // Clicking the send button, as the user would, sends the text in the line edit.
    QTest::mouseClick(ADialog->findChild<QPushButton *>("btnExampleSend"), Qt::LeftButton);
}

int TstMainWindowPlugins::CountNamed(const QObject *ARoot, const QString &AsPrefix) const {
    int n = 0;
    for (QObject *o : ARoot->children())
        n += o->objectName().startsWith(AsPrefix) ? 1 : 0;
    return n;
}

void TstMainWindowPlugins::SavePluginScreenshot(QDialog *ADialog) {
    // Without the variable no screenshot is taken, and the body goes on with its checks.
    if (qEnvironmentVariableIsEmpty("QAV_SCREENSHOT_DIR"))
        return;
    // The test's own service stays out of the picture.
    QToolButton *bare = Child<QToolButton>(Bar(), "BareTool");
    // Hidden only while the pictures are taken; it is shown again at the end.
    bare->hide();
    SaveScreenshot(W(), "screenshot-plugin-main");
    QPixmap shot = W()->grab();
    const QPixmap dialog = ADialog->grab();
    // The height of the drawn title band above the dialog's pixels.
    const int title = 26;
    // The frame adds one pixel left and right, one pixel below, and the title band on top. For a
    // window 1360 wide and a dialog 400 wide, the frame starts at (600, 150) and is 402 wide.
    const QRect frame(QPoint(W()->width() - dialog.width() - 360, 150),
                      QSize(dialog.width() + 2, dialog.height() + title + 1));
    QPainter p(&shot);
    p.fillRect(frame, QColor(0x3c, 0x5a, 0x82));
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    p.setFont(f);
    // The title text starts 8 pixels in from the frame's left edge, with its baseline 18 pixels
    // (26 − 8) below the frame's top.
    p.drawText(frame.adjusted(8, 0, -8, 0).topLeft() + QPoint(0, title - 8),
               ADialog->windowTitle());
    p.drawPixmap(frame.topLeft() + QPoint(1, title), dialog);
    p.end();
    shot.save(qEnvironmentVariable("QAV_SCREENSHOT_DIR") + "/screenshot-plugin.png");
    bare->show();
}

void TstMainWindowPlugins::loadingNamesRefusedAndSkippedFiles() {
    const QString log = LogText(W());
    // Cleaned and given a trailing slash, so the text matches how the log writes each plug-in's
    // path.
    const QString home = QDir::cleanPath(F.Home.Path()) + '/';
    QVERIFY2(log.contains("Plug-in " + home +
                          "libunsafe.so refused: the file is writable by "
                          "others"),
             qPrintable(log));
    QVERIFY2(log.contains("Plug-in " + home + "libnotes.so not loaded: "), qPrintable(log));
    QVERIFY2(log.contains("Plug-in " + home + "libqavexample.so loaded"), qPrintable(log));
    QVERIFY2(
        log.contains("Plug-in " + home + "libaa.so failed: the test plug-in refuses to register"),
        qPrintable(log));
    QVERIFY2(log.contains("Plug-in " + home +
                          "libzz.so failed: service Testthrowmessage: the test plug-in fails "
                          "its message"),
             qPrintable(log));
    // Of the five files placed in the home folder, the manager lists two as loaded.
    QCOMPARE(W()->Plugins()->Manager()->LoadedFiles().size(), 2);
}

void TstMainWindowPlugins::entryAndButtonsAppearOnce() {
    QMenu *menu = W()->DevList()->DevMenu();
    // A single entry, even though libzz's menu service throws when asked for its caption.
    QCOMPARE(CountNamed(menu, "pmlvPlugin_"), 1);
    QAction *entry = Child<QAction>(menu, "pmlvPlugin_0");
    QCOMPARE(entry->text(), QStringLiteral("Example terminal"));
    // No button before the first read; then one per service however often it is read.
    QCOMPARE(CountNamed(Bar(), "btnExamplePlugin"), 0);
    Read("127.0.0.2");
    Read("127.0.0.3");
    Read("127.0.0.2");
    QCOMPARE(CountNamed(menu, "pmlvPlugin_"), 1);
    QCOMPARE(CountNamed(Bar(), "btnExamplePlugin"), 1);
    // Two spacers, one for the plug-in's button and one for BareTool.
    QCOMPARE(CountNamed(Bar(), "spcPlugin_"), 2);
    auto *button = Child<QToolButton>(Bar(), "btnExamplePlugin");
    QCOMPARE(button->text(), QStringLiteral("Example terminal"));
    QVERIFY(button->font().bold());
    // At least 5 pixels wider than the bold caption, so the text is not clipped.
    QVERIFY(button->minimumWidth() >= button->fontMetrics().horizontalAdvance(button->text()) + 5);
    // Without a caption or a name the service's name stands for both.
    auto *bare = Child<QToolButton>(Bar(), "BareTool");
    QVERIFY(bare);
    QCOMPARE(bare->text(), QStringLiteral("BareTool"));
    QCOMPARE(CountNamed(Bar(), "BareTool"), 1);
    // After the perform buttons, each behind its 6-pixel spacer.
    const QList<QWidget *> items = Bar()->Items();
    const int at = items.indexOf(button);
    QVERIFY(at > 0);
    // The 6-pixel spacer right before the button is named "spcPlugin_" plus the button's name.
    QCOMPARE(items.at(at - 1)->objectName(), QStringLiteral("spcPlugin_btnExamplePlugin"));
    QCOMPARE(items.at(at - 1)->width(), 6);
    for (int i = at; i < items.size(); ++i)
        QVERIFY(!items.at(i)->objectName().startsWith("btnPfm_"));
    QTRY_VERIFY(button->isVisible() && Bar()->rect().contains(button->geometry()));
}

void TstMainWindowPlugins::menuEntryHandsOverTheDeviceAndRelaysText() {
    TDevice *dev = DevOfIp("127.0.0.3");
    QVERIFY(dev);
    // -1 means the module is not subscribed to any notification yet.
    QCOMPARE(dev->NotifyId, -1);
    const int id = Notifier()->IdByName("Dll2Dev/" + dev->DsMac);
    // Counts are taken first, because earlier slots may already have sent the same text; the
    // checks below compare differences.
    const int before = Received("127.0.0.3", "AT+VER\r\n");
    const int beforeOther = Received("127.0.0.2", "AT+VER\r\n");
    OpenMenuOn("127.0.0.3");
    WithPluginWindow(
        [this] { Child<QAction>(W()->DevList()->DevMenu(), "pmlvPlugin_0")->trigger(); },
        [&](QDialog *ADialog) {
            const QList<std::pair<const char *, QString>> fields{
                {"lblExampleIP", dev->DsIp},
                {"lblExampleName", dev->DsName},
                {"lblExampleMAC", dev->DsMac},
                {"lblExampleVer", dev->DsVer},
                {"lblExampleBindIP", dev->BindIP()}};
            for (const auto &[name, want] : fields) {
                QLabel *label = Child<QLabel>(ADialog, name);
                QVERIFY2(label, name);
                QCOMPARE(label->text(), want);
            }
            QCOMPARE(dev->BindIP(), QStringLiteral("127.0.0.1"));
            QCOMPARE(dev->NotifyId, id);
            // While the window shows, the module is subscribed to its own "Dll2Dev/<MAC>"
            // notification, once.
            QCOMPARE(Notifier()->SubscriberCount(id), 1);
            SendFromWindow(ADialog, "AT+VER");
            QTRY_COMPARE_WITH_TIMEOUT(Received("127.0.0.3", "AT+VER\r\n"), before + 1, 5000);
            auto *memo = Child<QPlainTextEdit>(ADialog, "memExampleReceived");
            // The simulator answers AT+VER with "+OK=" and the module's version, and the plug-in's
            // memo shows that answer.
            QTRY_VERIFY_WITH_TIMEOUT(memo->toPlainText().contains("+OK=" + dev->DsVer), 5000);
            QVERIFY(LogText(W()).contains("Example terminal sends AT+VER to " + dev->DsMac));
        });
    // Closing the window ends the subscription: NotifyId returns to -1 and nobody subscribes to
    // the notification.
    QCOMPARE(dev->NotifyId, -1);
    QCOMPARE(Notifier()->SubscriberCount(id), 0);
    // Only that module got it.
    Fence("127.0.0.2");
    QCOMPARE(Received("127.0.0.2", "AT+VER\r\n"), beforeOther);
}

void TstMainWindowPlugins::toolbarButtonOpensForTheShownDevice() {
    Read("127.0.0.4");
    // The menu was last opened on another module: the button still serves the shown one.
    OpenMenuOn("127.0.0.2");
    TDevice *dev = DevOfIp("127.0.0.4");
    const int before = Received("127.0.0.4", "AT+MAC\r\n");
    const int beforeOther = Received("127.0.0.2", "AT+MAC\r\n");
    auto *button = Child<QToolButton>(Bar(), "btnExamplePlugin");
    WithPluginWindow(
        [button] { QTest::mouseClick(button, Qt::LeftButton); },
        [&](QDialog *ADialog) {
            QCOMPARE(Child<QLabel>(ADialog, "lblExampleMAC")->text(), dev->DsMac);
            // The test expects no IP label in the window opened from the toolbar, unlike the one
            // opened from the menu.
            QVERIFY(!Child<QLabel>(ADialog, "lblExampleIP"));
            SendFromWindow(ADialog, "AT+MAC");
            QTRY_COMPARE_WITH_TIMEOUT(Received("127.0.0.4", "AT+MAC\r\n"), before + 1, 5000);
            auto *memo = Child<QPlainTextEdit>(ADialog, "memExampleReceived");
            QTRY_VERIFY_WITH_TIMEOUT(memo->toPlainText().contains("+OK=" + dev->DsMac), 5000);
            SavePluginScreenshot(ADialog);
        });
    QCOMPARE(dev->NotifyId, -1);
    Fence("127.0.0.2");
    QCOMPARE(Received("127.0.0.2", "AT+MAC\r\n"), beforeOther);
}

void TstMainWindowPlugins::notReadyServiceShowsWithoutTheDevice() {
    TDevice *dev = DevOfIp("127.0.0.4");
    FBare.Messages.clear();
    QTest::mouseClick(Child<QToolButton>(Bar(), "BareTool"), Qt::LeftButton);
    QCOMPARE(FBare.Shown, 1);
    // An empty list: the not-ready service was shown without any message about the device.
    QCOMPARE(FBare.Messages, QStringList());
    QCOMPARE(dev->NotifyId, -1);
    QCOMPARE(Notifier()->SubscriberCount(Notifier()->IdByName("Dll2Dev/" + dev->DsMac)), 0);
}

void TstMainWindowPlugins::pluginNotifications_data() {
    QTest::addColumn<QString>("mac"); // "" stands for the MAC of 127.0.0.4
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QByteArray>("wire"); // what 127.0.0.4 gets; empty: no module gets anything
    QTest::addColumn<QString>("logged");
    QTest::newRow("Str with CR LF goes out exactly")
        << "" << QStringList{"Str", "AT+PLUGTEST\r\n"} << QByteArray("AT+PLUGTEST\r\n") << "";
    QTest::newRow("Str without a line end")
        << "" << QStringList{"Str", "plugraw"} << QByteArray("plugraw") << "";
    QTest::newRow("Log writes a line")
        << "" << QStringList{"Log", "plug-in line 1"} << QByteArray() << "plug-in line 1";
    QTest::newRow("one value is ignored") << "" << QStringList{"Str"} << QByteArray() << "";
    QTest::newRow("another word is ignored")
        << "" << QStringList{"Send", "plugother\r\n"} << QByteArray() << "";
    QTest::newRow("a MAC nobody has")
        << "02FFFFFFFFFF" << QStringList{"Str", "plugnobody\r\n"} << QByteArray() << "";
    // A four-character name, unlike the twelve-character MACs of the modules, so no module matches
    // it.
    QTest::newRow("a name of another length")
        << "02FF" << QStringList{"Str", "plugshort\r\n"} << QByteArray() << "";
}

void TstMainWindowPlugins::pluginNotifications() {
    QFETCH(QString, mac);
    QFETCH(QStringList, values);
    QFETCH(QByteArray, wire);
    QFETCH(QString, logged);
    if (mac.isEmpty())
        mac = DevOfIp("127.0.0.4")->DsMac;
    TQavParams params;
    // Keys stay empty; the values keep their order, the word first and the text second.
    for (const QString &v : values)
        params.Add(QString(), v);
    W()->Plugins()->HandlePluginNotify(Notifier()->IdByName("Dll2Dev/" + mac), params);
    if (!wire.isEmpty())
        QTRY_COMPARE_WITH_TIMEOUT(Received("127.0.0.4", wire), 1, 5000);
    for (const QString ip : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        Fence(ip);
        const bool gets = !wire.isEmpty() && ip == QLatin1String("127.0.0.4");
        // The single-value row has no text to look for.
        if (values.size() > 1 && !gets)
            QCOMPARE(Received(ip, values.value(1).toLatin1()), 0);
    }
    if (!logged.isEmpty())
        QVERIFY(LogText(W()).contains(logged));
}

void TstMainWindowPlugins::modeSwitchWhileTheWindowShows() {
    TDevice *dev = DevOfIp("127.0.0.2");
    const int id = Notifier()->IdByName("Dll2Dev/" + dev->DsMac);
    OpenMenuOn("127.0.0.2");
    WithPluginWindow(
        [this] { Child<QAction>(W()->DevList()->DevMenu(), "pmlvPlugin_0")->trigger(); },
        [&](QDialog *) {
            QCOMPARE(Notifier()->SubscriberCount(id), 1);
            // The module's transceiver and its devices go away while the window is open.
            W()->Actions()->SwitchMode(tmUart);
            // Waits until the retired transceivers are all gone, with the window still open.
            QTRY_COMPARE_WITH_TIMEOUT(W()->Mode()->RetiredCount(), 0, 10000);
        });
    // Nothing of the freed device is touched afterwards (the sanitizer build watches).
    QVERIFY(W()->Mode()->IsUartMode());
    // Retiring the device also ended its subscription.
    QCOMPARE(Notifier()->SubscriberCount(id), 0);
}

void TstMainWindowPlugins::manualUpgradeFollowsTheSerialUpgradeService() {
    QAction *fwUp = Child<QAction>(W(), "ActionFwUp");
    W()->Actions()->SwitchMode(tmUart);
    QVERIFY(W()->Mode()->IsUartMode());
    // Without a serial upgrade service the action stays hidden in UART mode.
    QVERIFY(!fwUp->isVisible());
    W()->Actions()->SwitchMode(tmUdp);
    // Registered in UDP mode, so the next switch to UART is what shows the action.
    W()->Plugins()->Manager()->AddService("/Services/Forms/Uart", &FFwUp);
    W()->Actions()->SwitchMode(tmUart);
    QVERIFY(fwUp->isVisible());
}

QTEST_MAIN(TstMainWindowPlugins)
#include "tst_mainwindow_plugins.moc"
