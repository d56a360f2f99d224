// The upgrade window over its procedure and a recording stand-in for the server: what the
// operator sees at each moment (step captions, error marks, the start button, the progress
// bar), the starts it refuses, its captions in both languages, and the launcher: one window per
// module address, none while the firewall is on, all of them gone with the main window.

#include "FwUpSubjectFake.h"
#include "TestFiles.h"
#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uDevFwUp.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uFrmDevFwUp.h"
#include "uFwUpPart.h"
#include "uIniFwUp.h"
#include "uLogView.h"
#include "uMainActions.h"
#include "uResTexts.h"
#include "uTranslation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace fwuptest;

namespace {

/// What happens after a start, in the order the row lists them.
enum TeEvent {
    // The slot whatTheOperatorSees plays a row's list of these in order, and its switch turns each
    // value into one call on the procedure or one wait on the window.
    evOtherMac,     ///< a BOOTP request of another MAC
    evOtherFlag,    ///< a BOOTP request of another firmware flag
    evAccepted,     ///< the module's BOOTP request
    evReadGranted,  ///< the module's TFTP read request
    evReadOther,    ///< a read request from another address
    evDone,         ///< the transfer ended well
    evFailed,       ///< the transfer failed
    // A row that holds this event also gets a countdown of one unit instead of 100, so that the
    // wait it stands for really runs out.
    evWaitTimeout,  ///< the running wait runs out
    evNoChkMacTick, ///< the operator ticks "do not verify MAC"
    // Waits until step 0's caption has left its bare form. The flag-mismatch row needs this so
    // that a countdown has already shown when the other flag arrives.
    evFirstTick,    ///< the first countdown tick has shown
};

// Returns the resource's source text by name. Captions are compared against it while no
// translation is active, which is index -1.
QString En(const char *AsRes) {
    return ResSourceText(QLatin1String(AsRes));
}

// Scans the resource table in order for the entry whose Name equals AsRes and decodes its Zh field
// as UTF-8. An unknown name gives an empty string, so any caption compared against it fails.
QString Zh(const char *AsRes) {
    for (const TResText &r : ResTexts())
        if (qstrcmp(r.Name, AsRes) == 0)
            return QString::fromUtf8(r.Zh);
    return QString();
}

// Builds a pattern for a step caption during its countdown: the escaped base caption followed by a
// literal parenthesis with any count of seconds. For example, step 0's base caption followed by
// "(37s,Please wait a moment)" matches.
QString Countdown(int AiStep) {
    return QRegularExpression::escape(TDevFwUp::StepBaseCaption(AiStep)) +
           QStringLiteral("\\(\\d+s,Please wait a moment\\)");
}

// Builds an exact pattern: the bare base caption when AsText is empty, otherwise the caption with
// AsText in parentheses. For example, Shown(0, "success") is step 0's caption followed by
// "(success)". It is escaped so that it can share one ^...$ match with the Countdown patterns.
QString Shown(int AiStep, const char *AsText) {
    return QRegularExpression::escape(
        TDevFwUp::StepBaseCaption(AiStep) +
        (*AsText ? QStringLiteral("(%1)").arg(QLatin1String(AsText)) : QString()));
}

} // namespace

// Lets addColumn and QFETCH carry an event list as a data column; initTestCase also registers the
// type at run time.
Q_DECLARE_METATYPE(QList<TeEvent>)

class TstFrmDevFwUp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startRefusals_data();
    void startRefusals();
    void whatTheOperatorSees_data();
    void whatTheOperatorSees();
    void progressBarDuringTransfer();
    void captionsInBothLanguages();
    void oneWindowPerModuleAddress();
    void firewallOnOpensNoWindow();
    void mainWindowOpensAndReleasesWindows();

private:
    // Delegates to the per-test file holder, which init replaces before each test function.
    QString File(const QByteArray &AContent) { return FFiles->File(AContent); }
    /// A shown window over the fake server with the module's fields filled in.
    TFrmDevFwUp *Window(const QString &AsFile, const QString &AsDevIp = cDev);
    static QPushButton *StartButton(TFrmDevFwUp *AW) {
        return Child<QPushButton>(AW, "cxButtonStartUp");
    }

    TTestHome FHome;
    // Recreated by make_unique in init, which destroys the previous holder, so each test function
    // starts with its own files.
    std::unique_ptr<TTestFiles> FFiles;
    TFwUpSubjectFake FSvr;
    // QPointer turns into null for windows already destroyed elsewhere, and deleting a null
    // pointer does nothing, so cleanup can delete every entry.
    QList<QPointer<TFrmDevFwUp>> FWindows;
};

// Runs once before all test functions: loads the language file and requires a language for locale
// 2052, which later tests switch to.
void TstFrmDevFwUp::initTestCase() {
    qRegisterMetaType<QList<TeEvent>>();
    QVERIFY(gTranslations().Prepare(GetLanguageIniFile()));
    QVERIFY(gTranslations().LanguageIndexByLocale(2052) >= 0);
}

// Runs before each test function so that one function's files, settings and active language do not
// reach the next one.
void TstFrmDevFwUp::init() {
    FFiles = std::make_unique<TTestFiles>();
    gIniFwUp = TIniFwUp();
    gIniFwUp.FwUpChkMac = false; // the MAC is checked unless a row ticks the box
    gTranslations().SetActiveIndex(-1);
}

// Windows are deleted before the observer check, so the QVERIFY fails the test if deleting a
// window leaves its procedure registered on the server.
void TstFrmDevFwUp::cleanup() {
    for (const QPointer<TFrmDevFwUp> &w : std::as_const(FWindows))
        delete w.data();
    FWindows.clear();
    gTranslations().SetActiveIndex(-1);
    QVERIFY(FSvr.Observers.isEmpty());
    // A fresh fake also drops the recorded start modes, so UpModes.last() in the next function is
    // that function's own.
    FSvr = TFwUpSubjectFake();
}

// The window is added to FWindows before anything else, so cleanup deletes it even when a later
// check fails. The trailing -1 passed to ParamInit reappears at the end of the start mode that
// startRefusals expects.
TFrmDevFwUp *TstFrmDevFwUp::Window(const QString &AsFile, const QString &AsDevIp) {
    auto *w = new TFrmDevFwUp(nullptr, &FSvr);
    FWindows.append(w);
    w->ParamInit(AsFile, cMac, AsDevIp, cSvr, -1);
    w->show();
    return w;
}

// Only the first row starts. MAC colons, a three-part address, a 3-byte file and a module address
// already held by another window are each refused.
void TstFrmDevFwUp::startRefusals_data() {
    QTest::addColumn<QString>("typedMac");
    QTest::addColumn<QString>("localIp");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("addressTaken"); // another window upgrades the module already
    QTest::addColumn<bool>("started");
    const QByteArray fw("QV01firmware");
    QTest::newRow("MAC typed in lower case with spaces")
        << "02 a0 c8 00 00 01" << cSvr << fw << false << true;
    QTest::newRow("MAC with colons") << "02:A0:C8:00:00:01" << cSvr << fw << false << false;
    QTest::newRow("invalid local address") << cMac << "10.199.0" << fw << false << false;
    QTest::newRow("file of 3 bytes") << cMac << cSvr << QByteArray("QV0") << false << false;
    QTest::newRow("module taken by another window") << cMac << cSvr << fw << true << false;
}

void TstFrmDevFwUp::startRefusals() {
    QFETCH(QString, typedMac);
    QFETCH(QString, localIp);
    QFETCH(QByteArray, content);
    QFETCH(bool, addressTaken);
    QFETCH(bool, started);
    const QString file = File(content);
    // The first window uses a different file but the same module address, and its start must
    // succeed so that the second window meets an address already taken.
    if (addressTaken)
        QVERIFY(Window(File("QV01other"))->cxButtonStartUpClick());
    TFrmDevFwUp *w = Window(file);
    auto *mac = Child<QLineEdit>(w, "cxTextEditDevMac");
    mac->clear();
    QTest::keyClicks(mac, typedMac);
    QCOMPARE(mac->text(), typedMac.toUpper()); // the edit shows upper case
    // setEditText puts any string in the combo, valid or not, without choosing a list entry.
    Child<QComboBox>(w, "cxComboBoxLoIp")->setEditText(localIp);
    QTest::mouseClick(StartButton(w), Qt::LeftButton);
    // A start enables the procedure, disables the button and registers the procedure with the
    // server. A refusal leaves all three the other way.
    QCOMPARE(w->Procedure()->GetbEnable(), started);
    QCOMPARE(StartButton(w)->isEnabled(), !started);
    QCOMPARE(FSvr.Observers.contains(w->Procedure()), started);
    // A refused start shows nothing: the three steps keep their bare captions.
    for (int i = 0; i < TDevFwUp::cStepCount; ++i) {
        QCOMPARE(w->StepCaption(i), TDevFwUp::StepBaseCaption(i));
        QVERIFY(!w->StepErrorShown(i));
    }
    if (started)
        QCOMPARE(FSvr.UpModes.last(), cMac + " " + cDev + " -1");
}

// Each row gives the events played after a start and the state that must then show. The button is
// enabled again only in rows that end the procedure: timeout, flag mismatch, transfer end or
// transfer failure.
void TstFrmDevFwUp::whatTheOperatorSees_data() {
    QTest::addColumn<QList<TeEvent>>("events");
    QTest::addColumn<QStringList>("steps"); // patterns of the three captions
    QTest::addColumn<QList<bool>>("marks");
    QTest::addColumn<bool>("startEnabled");
    // These are the patterns of steps 1 and 2 before they begin: the base caption with no
    // parenthesis.
    const QString bare1 = Shown(1, ""), bare2 = Shown(2, "");
    QTest::newRow("start accepted") << QList<TeEvent>{} << QStringList{Countdown(0), bare1, bare2}
                                    << QList<bool>{false, false, false} << false;
    QTest::newRow("BOOTP of another MAC: the wait goes on")
        << QList<TeEvent>{evOtherMac}
        << QStringList{Countdown(0), Shown(1, "MAC does not match"), bare2}
        << QList<bool>{false, false, false} << false;
    // With the box ticked, the other MAC's request is taken as the module's, so step 0 succeeds
    // and step 1 starts its countdown.
    QTest::newRow("another MAC with the box ticked is answered")
        << QList<TeEvent>{evNoChkMacTick, evOtherMac}
        << QStringList{Shown(0, "success"), Countdown(1), bare2} << QList<bool>{false, false, false}
        << false;
    // SetCountdown(1, 40) in the slot makes this a wait of one unit, which the caption reports as
    // "Timeout1s".
    QTest::newRow("no BOOTP request in time")
        << QList<TeEvent>{evWaitTimeout} << QStringList{Shown(0, "Timeout1s,failure"), bare1, bare2}
        << QList<bool>{true, false, false} << true;
    // Step 0 keeps its last countdown caption and only step 1 gets the error mark.
    QTest::newRow("firmware flag mismatch")
        << QList<TeEvent>{evFirstTick, evOtherFlag}
        << QStringList{Countdown(0), Shown(1, "Firmware does not match"), bare2}
        << QList<bool>{false, true, false} << true;
    QTest::newRow("BOOTP answered")
        << QList<TeEvent>{evAccepted} << QStringList{Shown(0, "success"), Countdown(1), bare2}
        << QList<bool>{false, false, false} << false;
    QTest::newRow("read request from another address changes nothing")
        << QList<TeEvent>{evAccepted, evReadOther}
        << QStringList{Shown(0, "success"), Countdown(1), bare2} << QList<bool>{false, false, false}
        << false;
    QTest::newRow("no read request in time")
        << QList<TeEvent>{evAccepted, evWaitTimeout}
        << QStringList{Shown(0, "success"), Shown(1, "Timeout1s,failure"), bare2}
        << QList<bool>{false, true, false} << true;
    QTest::newRow("transferring") << QList<TeEvent>{evAccepted, evReadGranted}
                                  << QStringList{Shown(0, "success"), Shown(1, "success"),
                                                 Shown(2, "Please wait patiently...")}
                                  << QList<bool>{false, false, false} << false;
    QTest::newRow("transfer ended")
        << QList<TeEvent>{evAccepted, evReadGranted, evDone}
        << QStringList{Shown(0, "success"), Shown(1, "success"), Shown(2, "success")}
        << QList<bool>{false, false, false} << true;
    QTest::newRow("transfer failed")
        << QList<TeEvent>{evAccepted, evReadGranted, evFailed}
        << QStringList{Shown(0, "success"), Shown(1, "success"), Shown(2, "failure")}
        << QList<bool>{false, false, true} << true;
}

void TstFrmDevFwUp::whatTheOperatorSees() {
    QFETCH(QList<TeEvent>, events);
    QFETCH(QStringList, steps);
    QFETCH(QList<bool>, marks);
    QFETCH(bool, startEnabled);
    // The file is "QV01" followed by 3000 filler bytes, so its flag matches the default request.
    TFrmDevFwUp *w = Window(File("QV01" + QByteArray(3000, 'x')));
    TDevFwUp *up = w->Procedure();
    // Units of 40 ms: a countdown shows within a tick; a wait of one unit runs out within
    // three, one of 100 units not while the row is checked.
    up->SetCountdown(events.contains(evWaitTimeout) ? 1 : 100, 40);
    // The start is called directly and must succeed, unlike startRefusals, which clicks the
    // button.
    QVERIFY(w->cxButtonStartUpClick());
    // Receives the stream of a granted read. After the loop, unique_ptr frees it when the slot
    // ends; it stays null when no read was granted.
    QIODevice *stream = nullptr;
    for (const TeEvent e : events) {
        // Reset for each event, so the QCOMPARE below sees only this read's answer.
        bool grant = false;
        switch (e) {
        case evOtherMac:
            up->HandleBootpPkt(Request(QStringLiteral("02A0C8000099")), FromBootLoader());
            break;
        case evOtherFlag:
            // The same MAC with flag QV02, while the file starts with QV01.
            up->HandleBootpPkt(Request(cMac, "QV02"), FromBootLoader());
            break;
        case evAccepted:
            up->HandleBootpPkt(Request(), FromBootLoader());
            break;
        case evReadGranted:
        case evReadOther:
            // A read from cDev, the module, must be granted; a read from any other address must
            // not.
            up->HandleReadFile(Peer(e == evReadOther ? QStringLiteral("10.199.0.9") : cDev), grant,
                               stream);
            QCOMPARE(grant, e == evReadGranted);
            break;
        case evDone:
        case evFailed:
            up->HandleTftpTransferComplete(e == evDone, Peer());
            break;
        case evWaitTimeout:
            // The button coming back shows that the one-unit wait ran out, and 5000 ms leaves
            // ample room over 40 ms units.
            QTRY_VERIFY_WITH_TIMEOUT(StartButton(w)->isEnabled(), 5000);
            break;
        case evNoChkMacTick:
            Child<QCheckBox>(w, "cxCheckBoxNoChkMac")->click();
            break;
        case evFirstTick:
            // Polls with QTRY's default timeout until step 0 shows something other than its bare
            // caption.
            QTRY_VERIFY(w->StepCaption(0) != TDevFwUp::StepBaseCaption(0));
            break;
        }
    }
    std::unique_ptr<QIODevice> owned(stream);
    // Countdowns show with the first tick.
    for (int i = 0; i < TDevFwUp::cStepCount; ++i)
        QTRY_VERIFY2_WITH_TIMEOUT(QRegularExpression(QLatin1Char('^') + steps[i] + QLatin1Char('$'))
                                      .match(w->StepCaption(i))
                                      .hasMatch(),
                                  qPrintable(w->StepCaption(i)), 3000);
    // Marks are checked only after the caption loop above has waited for the window to settle.
    for (int i = 0; i < TDevFwUp::cStepCount; ++i)
        QCOMPARE(w->StepErrorShown(i), marks[i]);
    QCOMPARE(StartButton(w)->isEnabled(), startEnabled);
    // The data tag becomes part of the file name, with each run of other characters turned into
    // one dash. For example, "start accepted" gives upgrade-window-start-accepted.
    SaveWidgetScreenshot(
        w, QStringLiteral("upgrade-window-%1")
               .arg(QString::fromLatin1(QTest::currentDataTag()))
               .replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-")));
}

void TstFrmDevFwUp::progressBarDuringTransfer() {
    TFrmDevFwUp *w = Window(File("QV01" + QByteArray(5000, 'x')));
    TDevFwUp *up = w->Procedure();
    auto *bar = Child<QProgressBar>(w, "ProgressBarFwUp");
    QVERIFY(w->cxButtonStartUpClick());
    // The bar stays hidden after a start until a transfer reports progress.
    QVERIFY(bar->isHidden());
    up->HandleBootpPkt(Request(), FromBootLoader());
    bool grant = false;
    QIODevice *stream = nullptr;
    up->HandleReadFile(Peer(), grant, stream);
    std::unique_ptr<QIODevice> owned(stream);
    QVERIFY(grant);
    up->HandleTftpProgress(Peer(), 2500, 5000);
    QVERIFY(bar->isVisible());
    // 2500 of 5000 bytes reads as 500, and the end-to-end test expects 1000 for a whole image, so
    // the bar counts thousandths.
    QCOMPARE(bar->value(), 500);
    QCOMPARE(bar->text(), QStringLiteral("2500 / 5000 bytes (50%)"));
    // Another module's transfer is not this window's.
    up->HandleTftpProgress(Peer(QStringLiteral("10.199.0.9")), 100, 5000);
    QCOMPARE(bar->value(), 500);
    up->HandleTftpProgress(Peer(), 5000, 5000);
    up->HandleTftpTransferComplete(true, Peer());
    QVERIFY(bar->isVisible()); // the end stays readable
    QCOMPARE(bar->text(), QStringLiteral("5000 / 5000 bytes (100%)"));
    // A new start begins without the old transfer's bar.
    QVERIFY(w->cxButtonStartUpClick());
    QVERIFY(bar->isHidden());
}

void TstFrmDevFwUp::captionsInBothLanguages() {
    TFrmDevFwUp *w = Window(File("QV01firmware"));
    // Each pair holds a control's object name and its resource name; the three RzPathBar1Step
    // entries are the step captions.
    const std::pair<const char *, const char *> captions[] = {
        {"cxLabelHint", "resFwUpHint"},
        {"cxLabelDevMac", "resCptcxLabelDevMac"},
        {"cxLabelDevIp", "resCptcxLabelDevIp"},
        {"cxLabelLoIp", "resCptcxLabelLoIp"},
        {"cxLabelFile", "resCptcxLabelFile"},
        {"cxCheckBoxNoChkMac", "resCptcxCheckBoxNoChkMac"},
        {"cxButtonStartUp", "resCptcxButtonStartUp"},
        {"RzPathBar1Step0", "resFwUp1EnterState"},
        {"RzPathBar1Step1", "resFwUp2VerifyInfo"},
        {"RzPathBar1Step2", "resFwUp3TransferFile"},
    };
    // Reads a button's or a label's text. A missing object, or one of another kind, yields "<no
    // name>", which matches no resource, so the failure shows the control's name.
    auto shown = [w](const char *AsName) {
        QObject *o = w->findChild<QObject *>(QLatin1String(AsName));
        if (auto *b = qobject_cast<QAbstractButton *>(o))
            return b->text();
        if (auto *l = qobject_cast<QLabel *>(o))
            return l->text();
        return QStringLiteral("<no %1>").arg(QLatin1String(AsName));
    };
    SaveWidgetScreenshot(w, QStringLiteral("upgrade-window-idle"));
    TTranslationStore &tr = gTranslations();
    // English, then the other language, then English again, so switching back must restore every
    // caption.
    for (const bool chinese : {false, true, false}) {
        tr.SetActiveIndex(chinese ? tr.LanguageIndexByLocale(2052) : -1);
        w->Retranslate();
        // En and Zh share one signature, so one function pointer serves either language.
        auto text = chinese ? Zh : En;
        QCOMPARE(w->windowTitle(), text("resCptFwForm"));
        for (const auto &[control, res] : captions)
            QCOMPARE(shown(control), text(res));
        if (chinese)
            SaveWidgetScreenshot(w, QStringLiteral("upgrade-window-idle-zh"));
        // The field's hint says when the file is missing.
        Child<QLineEdit>(w, "cxButtonEditFile")->setText(FFiles->Path(QStringLiteral("none.bin")));
        // Nothing in this test writes none.bin, so the field names a missing file.
        QCOMPARE(Child<QLineEdit>(w, "cxButtonEditFile")->toolTip(), text("resSpecifyCorrectFile"));
    }
    SaveWidgetScreenshot(w, QStringLiteral("upgrade-window-idle"));
}

void TstFrmDevFwUp::oneWindowPerModuleAddress() {
    QWidget host;
    QAction manual(&host);
    TMemoryLogView log;
    // host is the parent of whatever the part shows, and triggering manual opens a window through
    // the part.
    TFwUpPart part(&host, &manual, &log);
    const QString fw = File("QV01firmware");
    TFrmDevFwUp *first = part.OpenWindow(fw, cMac, cDev, cSvr, 1);
    QVERIFY(first);
    // Asking again for the same module address returns the existing window instead of making a
    // second one.
    QCOMPARE(part.OpenWindow(fw, cMac, cDev, cSvr, 1), first);
    TFrmDevFwUp *other = part.OpenWindow(fw, "02A0C8000002", "10.199.0.3", cSvr, 1);
    QVERIFY(other && other != first);
    QCOMPARE(part.Windows().size(), 2);
    QCOMPARE(Child<QLineEdit>(other, "cxTextEditDevIp")->text(), QStringLiteral("10.199.0.3"));
    // A closed window frees its module's address for a new one.
    QPointer<TFrmDevFwUp> closed(first);
    first->close();
    // The new window is granted right after close(), while the closed window is destroyed only
    // later, which QTRY waits for.
    TFrmDevFwUp *again = part.OpenWindow(fw, cMac, cDev, cSvr, 1);
    QVERIFY(again && again != first);
    QTRY_VERIFY(closed.isNull());
    // The toolbar's manual upgrade takes the last upgrade's fields, on every interface.
    gIniFwUp.FwUpDevIp = QStringLiteral("10.199.0.4");
    gIniFwUp.FwUpDevMac = QStringLiteral("02A0C8000004");
    gIniFwUp.FwUpLoIp = cSvr;
    gIniFwUp.FwUpPath = fw;
    // The trigger takes its fields from gIniFwUp, so they are set just before it.
    manual.trigger();
    QCOMPARE(part.Windows().size(), 3);
    TFrmDevFwUp *typed = part.Windows().last();
    QCOMPARE(typed->GetDevIp(), QStringLiteral("10.199.0.4"));
    QCOMPARE(typed->Procedure()->DevMac(), QStringLiteral("02A0C8000004"));
    // The binding index is -1 here, unlike the 1 passed to the OpenWindow calls above.
    QCOMPARE(typed->Procedure()->BindingIndex(), -1);
    QCOMPARE(Child<QLineEdit>(typed, "cxButtonEditFile")->text(), fw);
    // Every window is gone with the part.
    QPointer<TFrmDevFwUp> kept(typed);
    part.Release();
    QVERIFY(kept.isNull());
    QVERIFY(part.Windows().isEmpty());
}

void TstFrmDevFwUp::firewallOnOpensNoWindow() {
    QWidget host;
    QAction manual(&host);
    TMemoryLogView log;
    TFwUpPart part(&host, &manual, &log);
    // Replaces the real probe so that the result does not depend on this machine's firewall.
    part.FirewallProbe = [] { return true; };
    QVERIFY(!part.OpenWindow(File("QV01firmware"), cMac, cDev, cSvr, -1));
    QVERIFY(part.Windows().isEmpty());
    // The box is found by object name among host's children, so the part must parent it to host.
    auto *box = host.findChild<QMessageBox *>(QStringLiteral("FwUpFirewallBox"));
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("请关闭防火墙！\r\nPlease close firewall!"));
    // A probe that fails leaves the state unknown, which counts as off.
    part.FirewallProbe = []() -> bool { throw std::runtime_error("no answer"); };
    // The probe throws, yet the window opens.
    QVERIFY(part.OpenWindow(File("QV01firmware"), cMac, cDev, cSvr, -1));
}

void TstFrmDevFwUp::mainWindowOpensAndReleasesWindows() {
    TTestHome home;
    QVERIFY(WriteFastCfg(home));
    // This is a static probe on the main window's class, so it is set before the session creates
    // the window.
    TfrmMain::FirewallProbe = [] { return false; };
    TAppSession session;
    session.Show();
    TfrmMain *main = session.Window();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    main->FwUp()->ActionFwUp()->trigger();
    QCOMPARE(main->FwUp()->Windows().size(), 1);
    // The device list's entry opens the window of the device, with the address it answered
    // from and the local address it answered on.
    TDevice dev(nullptr);
    dev.DsMac = QStringLiteral("02A0C8000007");
    TBinding b;
    b.IP = cSvr;
    b.PeerIP = QStringLiteral("10.199.0.7");
    b.PeerPort = 48899;
    b.Index = 0;
    // The binding's IP must become the window's local address and its PeerIP the module address,
    // as the checks below show.
    dev.SetDBinding(b);
    emit main->DevList()->FwUpRequested(&dev);
    QCOMPARE(main->FwUp()->Windows().size(), 2);
    TFrmDevFwUp *w = main->FwUp()->Windows().last();
    QCOMPARE(w->GetDevIp(), QStringLiteral("10.199.0.7"));
    QCOMPARE(Child<QComboBox>(w, "cxComboBoxLoIp")->currentText(), cSvr);
    QCOMPARE(Child<QLineEdit>(w, "cxTextEditDevMac")->text(), dev.DsMac);
    // The main window re-captions them with its own controls.
    TTranslationStore &tr = gTranslations();
    tr.SetActiveIndex(tr.LanguageIndexByLocale(2052));
    main->TranslationChanged(); // as the language menu does
    QCOMPARE(w->windowTitle(), Zh("resCptFwForm"));
    // Whole: the main window's cutting of long captions leaves the wrapping hint alone.
    QCOMPARE(Child<QLabel>(w, "cxLabelHint")->text(), Zh("resFwUpHint"));
    QPointer<TFrmDevFwUp> kept(w);
    // Finishing must return an empty result and also destroy every upgrade window, which kept
    // observes.
    QVERIFY(session.Finish(false).isEmpty());
    QVERIFY(kept.isNull());
}

// Creates the application object and runs the slots of TstFrmDevFwUp, calling init and cleanup
// around each one.
QTEST_MAIN(TstFrmDevFwUp)
#include "tst_frmdevfwup.moc"
