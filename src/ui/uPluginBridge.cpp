/*
 * Connects the plug-in manager's services to the main window. Services in the device-menu folder
 * become QActions, and those in the toolbar folder become bold perform-toolbar buttons. Each is
 * captioned from its answer to "GetMessage" and carries its folder position, which the click
 * handler uses to look the service up again. Opening a window sends the service a "SetMessage"
 * with the device's details and subscribes to that device's "Dll2Dev/<MAC>" notification while the
 * modal window runs. HandlePluginNotify turns those notifications into log lines or module texts,
 * and each received module text goes out as "<MAC>/Dev2Dll".
 */
#include "uPluginBridge.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uLogCtrl.h"
#include "uModeController.h"
#include "uNotifyManager.h"
#include "uParamArea.h"
#include "uPerformBar.h"
#include "uPluginFiles.h"
#include "uPluginManager.h"
#include "uSendIntf.h"
#include "uTRX.h"
#include "uUiError.h"
#include <QAction>
#include <QDir>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

// Plug-in lines also go to standard error: when a plug-in brings the program down, the last
// of them names the files that got that far.
Q_LOGGING_CATEGORY(lcPlugins, "qav.plugins")

const QString TPluginBridge::cDevPopupMenuPath = QStringLiteral("/Services/Form/DevPopupMenu");
const QString TPluginBridge::cDevParamToolBarPath =
    QStringLiteral("/Services/Form/DevParamToolBar");

namespace {

/// Room before each plug-in button.
constexpr int cSpacerWidth = 6;

// The parameter under which each message to a form service names its command, "GetMessage" or
// "SetMessage".
const QString cKeyMsg = QStringLiteral("@");

/// The answer's value, or the fallback when the answer has none.
QString ValueOr(const TQavParams &AAnswer, const QString &AsName, const QString &AsFallback) {
    const QString value = AAnswer.Value(AsName);
    // An empty value counts as missing too, so a service answering an empty Caption still gets its
    // service name.
    return value.isEmpty() ? AsFallback : value;
}

} // namespace

TPluginBridge::TPluginBridge(const TMainPartContext &ACtx)
    : QObject(ACtx.Window), FWindow(ACtx.Window), FMode(ACtx.Mode), FDevList(ACtx.DevList),
      FPerformBar(ACtx.ParamArea->PerformBar()), FLog(ACtx.Log),
      FManager(std::make_unique<TPluginManager>()) {
    setObjectName(QStringLiteral("PluginBridge"));
    FManager->SetWindow(FWindow);
    // Manager lines pass through Log, so they always reach standard error, and the main log while
    // FLog is set.
    FManager->OnLog = [this](bool AbWarn, const QString &AsText) { Log(AbWarn, AsText); };
    // Every text a module sends reaches the plug-ins through ForwardRcvStrToPlugins.
    connect(FMode, &TModeController::ReceivedText, this, &TPluginBridge::ForwardRcvStrToPlugins);
}

TPluginBridge::~TPluginBridge() {
    // Drops every subscription held for this bridge before FManager, and with it the notifier, is
    // destroyed after this body.
    FManager->Notifications()->UnsubscribeAll(this);
}

void TPluginBridge::Log(bool AbWarn, const QString &AsText) {
    // Written before the null check, so standard error gets the line even after Release has
    // cleared FLog.
    qCInfo(lcPlugins).noquote() << AsText;
    if (!FLog)
        return;
    if (AbWarn)
        FLog->AddWarn(AsText);
    else
        FLog->AddHint(AsText);
}

bool TPluginBridge::OffersService(const QString &AsPath) const {
    return FManager->HasService(AsPath);
}

IQavFormService *TPluginBridge::FormAt(const QString &AsPath, int AIndex) const {
    const QList<IQavService *> *folder = FManager->Folder(AsPath);
    // A missing folder or an index outside it gives nullptr; otherwise the service's Form() is
    // returned as it is, and every caller checks it for null.
    if (!folder || AIndex < 0 || AIndex >= folder->size())
        return nullptr;
    return folder->at(AIndex)->Form();
}

bool TPluginBridge::AskPresentation(IQavFormService *AForm, TQavParams &AAnswer) {
    // A service that threw once is not asked again, so its failure is logged only one time.
    if (FFailed.contains(AForm))
        return false;
    try {
        // The service fills AAnswer; the callers read Caption and Name from it.
        AForm->Message(TQavParams{{cKeyMsg, QStringLiteral("GetMessage")}}, &AAnswer);
        return true;
    } catch (...) {
        const QString reason = CurrentExceptionText();
        FFailed.insert(AForm);
        Log(true, QStringLiteral("Plug-in %1 failed: service %2: %3")
                      .arg(QDir::toNativeSeparators(FManager->FileOf(AForm)),
                           BoundedText(AForm->Name()), reason));
        return false;
    }
}

// ---- Loading and presentation ---------------------------------------------------------------

void TPluginBridge::LoadPlugins() {
    LoadPlugins(GetPluginDirs());
}

void TPluginBridge::LoadPlugins(const QStringList &ADirs) {
    // FbLoaded is set before the off check, so with plug-ins off a later call neither loads nor
    // logs again.
    if (FbLoaded)
        return;
    FbLoaded = true;
    if (FbOff) {
        Log(false, QStringLiteral("Plug-ins are off (--no-plugins)"));
        return;
    }
    FManager->Load(ADirs);
}

void TPluginBridge::FirstShow() {
    // A throw from loading is caught by RunGuarded with the window, so the window still shows.
    RunGuarded(FWindow, [this] { LoadPlugins(); });
}

void TPluginBridge::AddDevMenuEntries(QMenu *AMenu) {
    const QList<IQavService *> *folder = FManager->Folder(cDevPopupMenuPath);
    if (!folder)
        return;
    QMenu *menu = AMenu;
    for (int i = 0; i < folder->size(); ++i) {
        // i is the folder position: a skipped service leaves a gap in the object names, and a
        // click looks the service up again by the same i.
        IQavFormService *form = FormAt(cDevPopupMenuPath, i);
        TQavParams answer;
        if (!form || !form->HasMessage() || !AskPresentation(form, answer))
            continue;
        auto *entry = new QAction(ValueOr(answer, QStringLiteral("Caption"), form->Name()), menu);
        entry->setObjectName(QStringLiteral("pmlvPlugin_%1").arg(i));
        entry->setProperty("tag", i);
        // The inner lambda's [&] refers to the outer closure's copy of i and this, which live
        // while RunGuarded runs it.
        connect(entry, &QAction::triggered, this,
                [this, i] { RunGuarded(FWindow, [&] { DoDevPopupPlugin(i); }); });
        menu->addAction(entry);
    }
}

void TPluginBridge::BuildPluginToolButtons() {
    const QList<IQavService *> *folder = FManager->Folder(cDevParamToolBarPath);
    if (!folder)
        return;
    for (int i = 0; i < folder->size(); ++i) {
        IQavFormService *form = FormAt(cDevParamToolBarPath, i);
        TQavParams answer;
        if (!form || !form->HasMessage() || !AskPresentation(form, answer))
            continue;
        const QString caption = ValueOr(answer, QStringLiteral("Caption"), form->Name());
        // Caption and object name both fall back to the service name. For example, a service named
        // Tool answering only Caption=Run gives a button named Tool captioned Run.
        const QString name = ValueOr(answer, QStringLiteral("Name"), form->Name());
        // Made once: a button of that name stays as it is.
        if (FPerformBar->findChild<QWidget *>(name, Qt::FindDirectChildrenOnly))
            continue;
        // The spacer is added first, so it sits before its button; when the button is found again,
        // no second spacer is made.
        auto *spacer = new QWidget(FPerformBar);
        spacer->setObjectName(QStringLiteral("spcPlugin_") + name);
        spacer->setFixedWidth(cSpacerWidth);
        FPerformBar->AddItem(spacer);
        auto *button = new QToolButton(FPerformBar);
        button->setObjectName(name);
        button->setText(caption);
        button->setProperty("tag", i);
        QFont f = button->font();
        f.setBold(true);
        button->setFont(f);
        connect(button, &QToolButton::clicked, this,
                [this, i] { RunGuarded(FWindow, [&] { DoParamToolBarPlugin(i); }); });
        FPerformBar->AddItem(button);
        // Widened after the bold font is set, so the caption's bold width is what gets measured.
        TPerformBar::WidenToCaption(button);
    }
}

// ---- Opening a plug-in window ---------------------------------------------------------------

TDevice *TPluginBridge::MenuDevice() const {
    ISend *trx = FMode->Trx();
    // Without a transceiver there is no device; the MAC is the one the device list keeps for its
    // menu.
    return trx ? trx->GetDevices()->GetDevByMac(FDevList->MenuDevMac()) : nullptr;
}

void TPluginBridge::DoDevPopupPlugin(int AIndex) {
    TDevice *dev = MenuDevice();
    IQavFormService *form = FormAt(cDevPopupMenuPath, AIndex);
    // A device no longer found, or a position without a form, does nothing.
    if (!dev || !form)
        return;
    OpenForDevice(form, dev,
                  TQavParams{{cKeyMsg, QStringLiteral("SetMessage")},
                             {QStringLiteral("IP"), dev->DsIp},
                             {QStringLiteral("Name"), dev->DsName},
                             {QStringLiteral("MAC"), dev->DsMac},
                             {QStringLiteral("Ver"), dev->DsVer},
                             {QStringLiteral("BindIP"), dev->BindIP()}});
}

void TPluginBridge::DoParamToolBarPlugin(int AIndex) {
    // The toolbar belongs to the device whose parameters are shown, in both modes.
    ISend *trx = FMode->Trx();
    TDevice *dev = trx ? trx->GetCurrentDev() : nullptr;
    IQavFormService *form = FormAt(cDevParamToolBarPath, AIndex);
    if (!dev || !form)
        return;
    OpenForDevice(
        form, dev,
        TQavParams{{cKeyMsg, QStringLiteral("SetMessage")}, {QStringLiteral("MAC"), dev->DsMac}});
}

void TPluginBridge::OpenForDevice(IQavFormService *AForm, TDevice *ADev,
                                  const TQavParams &ADetails) {
    TNotifyManager *notifier = FManager->Notifications();
    // QPointer turns null if the transceiver is destroyed while the modal window runs; clears
    // records ClearCount so an emptying of the list can be seen afterwards.
    QPointer<TTrx> trx = FMode->CurrentTrx();
    TDevices *owner = ADev->Owner();
    const quint64 clears = owner->ClearCount();
    int id = -1;
    // A form that is not ready or lacks the message call is shown without details or subscription,
    // leaving id at -1.
    if (AForm->IsReady() && AForm->HasMessage()) {
        AForm->Message(ADetails, nullptr);
        // "Dll2Dev/" (8 characters) plus a 12-character MAC gives the 20-character name that
        // HandlePluginNotify checks for.
        id = notifier->IdByName(QStringLiteral("Dll2Dev/") + ADev->DsMac);
        // Subscribes only while the device's NotifyId is still -1; the id is stored on the device
        // either way.
        if (ADev->NotifyId == -1)
            notifier->Subscribe(id, this);
        ADev->NotifyId = id;
    }
    // The window's own event loop runs: texts and notifications keep flowing meanwhile.
    AForm->ShowModal();
    // Uses only id, so it runs even when the device has gone meanwhile.
    if (id >= 0)
        notifier->Unsubscribe(id, this);
    // A mode switch or an emptied list may have freed the device meanwhile.
    if (trx && trx == FMode->CurrentTrx() && owner->ClearCount() == clears &&
        owner->IndexOf(ADev) >= 0)
        ADev->NotifyId = -1;
}

// ---- Relaying text --------------------------------------------------------------------------

void TPluginBridge::ForwardRcvStrToPlugins(TDevice *ADev, const QString &AsStr) {
    // A text with no device is dropped.
    if (!ADev)
        return;
    TNotifyManager *notifier = FManager->Notifications();
    TQavParams params;
    // The text goes as the single parameter with an empty name.
    params.Add(QString(), AsStr);
    // For example, a module with MAC AABBCCDDEEFF is relayed as "AABBCCDDEEFF/Dev2Dll".
    notifier->Send(notifier->IdByName(ADev->DsMac + QStringLiteral("/Dev2Dll")), params);
}

void TPluginBridge::HandlePluginNotify(int AId, const TQavParams &AParams) {
    // "Dll2Dev/" and the 12 digits of a MAC.
    const QString name = FManager->Notifications()->NameOfId(AId);
    // "Dll2Dev/AABBCCDDEEFF" (20 characters) gives "AABBCCDDEEFF"; a name of any other length
    // leaves the MAC empty.
    const QString mac = name.size() == 20 ? name.mid(8) : QString();
    ISend *trx = FMode->Trx();
    if (!trx)
        return;
    TDevice *dev = nullptr;
    // In UART mode the text goes to the current device whatever the MAC; in network mode the
    // device is looked up by MAC.
    if (FMode->IsUartMode())
        dev = trx->GetCurrentDev();
    else if (!mac.isEmpty())
        dev = trx->GetDevices()->GetDevByMac(mac);
    // The first value is the command and the second its text; fewer than two values do nothing.
    if (!dev || AParams.Count() < 2)
        return;
    const QString command = AParams.Value(0);
    const QString text = AParams.Value(1);
    // Commands other than "Log" and "Str" are ignored.
    if (command == QLatin1String("Log")) {
        if (FLog)
            FLog->AddLine(text, ltHint, QString(), haUnknow);
    } else if (command == QLatin1String("Str")) {
        trx->SendStrToDev(dev, text);
    }
}
