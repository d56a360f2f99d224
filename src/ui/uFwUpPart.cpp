/*
 * Opens firmware upgrade windows, either for one module or for the device list's ticked modules,
 * and each open runs the firewall probe first. All windows share one TFwUpSvr, which is created on
 * first use. The toolbar action and the device list's signal lead to OpenWindow, which raises a
 * visible window with the same device IP or else makes a new one. The two "many" actions lead
 * through OpenForTicked to OpenManyWindow, which keeps a single such window in FManyWindow.
 * Release deletes the windows before the server and sets FbReleased, so later opens return
 * nullptr.
 */
#include "uFwUpPart.h"

#include "uConsolePanel.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uFrmDevFwUp.h"
#include "uFrmDevsFwUp.h"
#include "uFwUpCampaign.h"
#include "uFwUpSvr.h"
#include "uIcons.h"
#include "uIniFwUp.h"
#include "uLanguageRes.h"
#include "uLogWidget.h"
#include "uMainActions.h"
#include "uModeController.h"
#include "uUiError.h"

#include <QAction>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QToolBar>
#include <QToolButton>

const QString TFwUpPart::cUartFwUpPath = QStringLiteral("/Services/Forms/Uart/FwUp");

// Members are initialised in declaration order, and FActionMany comes before FMenuMany, so
// FMenuMany can copy FActionMany's caption here. Both actions are children of this part.
TFwUpPart::TFwUpPart(QWidget *AWindow, QAction *AActionFwUp, ILogView *ALogView)
    : QObject(AWindow), FWindow(AWindow), FAction(AActionFwUp),
      FActionMany(new QAction(ToolIcon(TToolIcon::FwUp), QStringLiteral("升级选中的模块"), this)),
      FMenuMany(new QAction(ToolIcon(TToolIcon::FwUp), FActionMany->text(), this)),
      FLogView(ALogView) {
    setObjectName(QStringLiteral("FwUpPart"));
    connect(AActionFwUp, &QAction::triggered, this, &TFwUpPart::ActionFwUpExecute);
    // In the manual upgrade button's menu: the toolbar has no room for another button on a
    // small screen.
    FActionMany->setObjectName(QStringLiteral("ActionFwUpMany"));
    // The menu belongs to the window, not to this part. FManyMenu is a QPointer, so it reads null
    // if the window deletes the menu first.
    FManyMenu = new QMenu(AWindow);
    FManyMenu->setObjectName(QStringLiteral("ActionFwUpMenu"));
    FManyMenu->addAction(FActionMany);
    // Giving the action a menu is what gives its tool button an arrow; ShowManyEntries takes the
    // menu away again outside network mode.
    AActionFwUp->setMenu(FManyMenu);
    // Both the toolbar menu entry and the device menu entry end in OpenForTicked.
    connect(FActionMany, &QAction::triggered, this, &TFwUpPart::OpenForTicked);
    FMenuMany->setObjectName(QStringLiteral("dxBarLargeButtonLvFwUpMany"));
    connect(FMenuMany, &QAction::triggered, this, &TFwUpPart::OpenForTicked);
}

TFwUpPart::TFwUpPart(const TMainPartContext &ACtx)
    : TFwUpPart(ACtx.Window,
                TMainActions::NewAction(ACtx.Window, "ActionFwUp", QStringLiteral("手动固件升级"),
                                        TToolIcon::FwUp),
                ACtx.Console->LogView()) {
    // FCtx is only filled after the delegated constructor has run. Parts built with the
    // three-argument constructor keep a default context, which is why Start, ToolEntries and
    // OpenForTicked test its pointers.
    FCtx = ACtx;
    // The same firewall question as at start-up, asked again at each opening.
    FirewallProbe = [host = ACtx.Host] { return host->IsFirewallOn(); };
    connect(ACtx.DevList, &TDevListPanel::FwUpRequested, this, &TFwUpPart::OpenForDevice);
    // The device list's entry belongs to network mode and the database's option.
    connect(ACtx.Mode, &TModeController::TrxChanged, this, [this] {
        // The ticked modules are the device list's: network mode only. Without them the
        // upgrade button has no menu (and no arrow) at all.
        ShowManyEntries(false);
        if (FCtx.Mode->IsUdpMode())
            RunGuarded(FWindow, [this] {
                const bool on = TMainActions::Option("eth_fw_up_enable")(true);
                FCtx.DevList->SetFwUpVisible(on);
                ShowManyEntries(on);
            });
    });
}

QList<TToolEntry> TFwUpPart::ToolEntries() const {
    // The rules are copied into the lambda because the entry's predicate outlives this call. The
    // button shows when the network option passes, or when a host offers cUartFwUpPath and the
    // plug-in option passes. With no host, only the network option counts.
    const TMainActions::TModeRule eth = TMainActions::OptionInUdp("eth_fw_up_enable");
    const TMainActions::TModeRule plugin = TMainActions::Option("fw_up_enable");
    IMainHost *host = FCtx.Host;
    // Also where a plug-in offers the serial upgrade.
    return {{TToolSlot::Upgrade, FAction, [eth, plugin, host](bool AbUdp) {
                 return eth(AbUdp) || (host && host->OffersService(cUartFwUpPath) && plugin(AbUdp));
             }}};
}

// The toolbar may have no widget for the action, or one that is not a QToolButton; qobject_cast
// then yields null and nothing changes.
void TFwUpPart::Start() {
    // The button's arrow opens its menu; a click on the button is the manual upgrade still.
    if (FCtx.Actions)
        if (auto *b =
                qobject_cast<QToolButton *>(FCtx.Actions->ToolBar()->widgetForAction(FAction)))
            b->setPopupMode(QToolButton::MenuButtonPopup);
}

void TFwUpPart::ShowManyEntries(bool AbShow) {
    FActionMany->setVisible(AbShow);
    FMenuMany->setVisible(AbShow);
    // FManyMenu.data() is null if the window has already destroyed the menu, which also leaves the
    // button without a menu.
    FAction->setMenu(AbShow ? FManyMenu.data() : nullptr);
}

void TFwUpPart::AddDevMenuEntries(QMenu *AMenu) {
    AMenu->addAction(FMenuMany);
}

TFwUpPart::~TFwUpPart() {
    Release();
}

// The server and its log control are made together on the first call; every later window receives
// the same pointer.
TFwUpSvr *TFwUpPart::GetUpgradeServer() {
    if (!FSvr) {
        FSvr = std::make_unique<TFwUpSvr>();
        FSvr->CreatLogCtrl(FLogView);
    }
    return FSvr.get();
}

void TFwUpPart::ActionFwUpExecute() {
    // The manual upgrade passes -1 as the binding index, whereas OpenForDevice passes the device's
    // own index.
    OpenWindow(gIniFwUp.FwUpPath, gIniFwUp.FwUpDevMac, gIniFwUp.FwUpDevIp, gIniFwUp.FwUpLoIp, -1);
}

void TFwUpPart::OpenForDevice(const TDevice *ADev) {
    if (ADev)
        OpenWindow(gIniFwUp.FwUpPath, ADev->DsMac, ADev->BindPeerIP(), ADev->BindIP(),
                   ADev->BindIndex());
}

TFrmDevFwUp *TFwUpPart::OpenWindow(const QString &AsFileName, const QString &AsMac,
                                   const QString &AsDevIp, const QString &AsSvrIp,
                                   int AiBindingIndex) {
    // FbReleased is checked first, so no firewall probe or message box happens after shutdown.
    if (FbReleased || FirewallRefuses())
        return nullptr;
    // An empty IP never matches, so each such call makes a new window. Windows() lists only
    // visible windows, so a window that was closed but not yet deleted is never reused.
    if (!AsDevIp.isEmpty())
        for (TFrmDevFwUp *w : Windows())
            if (w->GetDevIp() == AsDevIp) {
                w->showNormal();
                w->raise();
                w->activateWindow();
                return w;
            }
    // Entries whose windows are already deleted are pruned on each new window, so FWindows does
    // not keep growing.
    FWindows.removeIf([](const QPointer<TFrmDevFwUp> &AW) { return AW.isNull(); });
    auto *w = new TFrmDevFwUp(FWindow, GetUpgradeServer());
    w->ParamInit(AsFileName, AsMac, AsDevIp, AsSvrIp, AiBindingIndex);
    FWindows.append(w);
    w->show();
    return w;
}

TFrmDevsFwUp *TFwUpPart::OpenManyWindow(const QString &AsFileName,
                                        const QList<TrFwUpTarget> &ATargets) {
    if (FbReleased || FirewallRefuses())
        return nullptr;
    // ManyWindow is null both when the window is gone and when it is only hidden. A hidden one is
    // deleted right away, before its deferred deletion; deleting a null pointer does nothing.
    TFrmDevsFwUp *w = ManyWindow();
    if (!w) {
        delete FManyWindow.data(); // closed, waiting for its deferred deletion
        w = new TFrmDevsFwUp(FWindow, GetUpgradeServer());
        FManyWindow = w;
    }
    // The file and targets are handed over again on each call, even to a window that is already
    // open.
    w->ParamInit(AsFileName, ATargets);
    w->showNormal();
    w->raise();
    w->activateWindow();
    return w;
}

// Without a device list the target list stays empty, and the window still opens.
void TFwUpPart::OpenForTicked() {
    QList<TrFwUpTarget> targets;
    if (FCtx.DevList)
        for (const TDevice *dev : FCtx.DevList->CheckedDevices())
            targets.append(FwUpTargetOf(*dev));
    OpenManyWindow(gIniFwUp.FwUpPath, targets);
}

TFrmDevsFwUp *TFwUpPart::ManyWindow() const {
    // Visibility is required because a closed window stays alive, hidden, until its deferred
    // deletion.
    return FManyWindow && FManyWindow->isVisible() ? FManyWindow.data() : nullptr;
}

QList<TFrmDevFwUp *> TFwUpPart::Windows() const {
    QList<TFrmDevFwUp *> list;
    // A closed window is hidden until its deferred deletion; it is no longer the module's.
    for (const QPointer<TFrmDevFwUp> &w : FWindows)
        if (w && w->isVisible())
            list.append(w);
    return list;
}

// The inner block ends the scope guard, so the wait cursor is restored even if the probe throws,
// and before the message box appears. An unset probe counts as off.
bool TFwUpPart::FirewallRefuses() {
    bool on = false;
    {
        // The front-ends may take a moment to answer.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const TScopeGuard restore([] { QGuiApplication::restoreOverrideCursor(); });
        try {
            on = FirewallProbe && FirewallProbe();
        } catch (...) {
            on = false; // an unknown state counts as off
        }
    }
    if (!on)
        return false;
    auto *box = new QMessageBox(QMessageBox::Warning, FWindow ? FWindow->windowTitle() : QString(),
                                QStringLiteral("请关闭防火墙！\r\nPlease close firewall!"),
                                QMessageBox::Ok, FWindow);
    box->setObjectName(QStringLiteral("FwUpFirewallBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() shows the box without blocking, and WA_DeleteOnClose frees it. The caller gets true
    // at once and does not wait for the user.
    box->open();
    return true;
}

// The destructor also calls Release; FbReleased makes the second call do nothing.
void TFwUpPart::Release() {
    if (FbReleased)
        return;
    FbReleased = true;
    // The windows leave the server before it goes.
    for (const QPointer<TFrmDevFwUp> &w : std::as_const(FWindows))
        delete w.data();
    FWindows.clear();
    delete FManyWindow.data();
    FSvr.reset();
}

// Only visible windows are recaptioned.
void TFwUpPart::Retranslate() {
    FAction->setText(GetResText(QStringLiteral("resCptActionFwUp")));
    const QString many =
        CaptionByLanguage("resCptFwUpMany", "升级选中的模块", "Upgrade the selected modules");
    FActionMany->setText(many);
    FMenuMany->setText(many);
    if (TFrmDevsFwUp *w = ManyWindow())
        w->Retranslate();
    for (TFrmDevFwUp *w : Windows())
        w->Retranslate();
}
