/*
 * Builds and runs the main toolbar: actions first, then the toolbar with the search and serial
 * drop-downs, then the mode table. The mode table is a list of (element, rule) rows.
 * ApplyModeOptions evaluates every rule for the current mode and shows or hides each element, and
 * parts add rows through PlaceToolEntry or AddModeRow. Serial-button enabling is recomputed by
 * ActionUartQueryUpdate after mode changes, after each serial command, when a configuration
 * handshake ends, and every 250 ms. Each command runs inside RunGuarded with the window as parent,
 * and scope guards restore button states however the command ends.
 */
#include "uMainActions.h"
#include "uCfgMode.h"
#include "uDmDatabase.h"
#include "uIcons.h"
#include "uIniOpt.h"
#include "uIniSearch.h"
#include "uLanguageRes.h"
#include "uNestedWait.h"
#include "uPanelAction.h"
#include "uSearchBar.h"
#include "uSerialBar.h"
#include "uUiError.h"
#include <QAction>
#include <QActionGroup>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

namespace {

/// The period of the serial buttons' enabling rule: the port can also close by itself.
constexpr int cUpdateMs = 250;

// The option is queried each time a rule runs, not once. With no open database it throws
// EDatabaseError, so ApplyModeOptions stops at that row and the rows after it keep their old
// visibility.
bool OptBool(const char *AsKey) {
    TDmDatabase *db = DmDatabase();
    if (!db)
        throw EDatabaseError(QStringLiteral("The command database is not open"));
    return db->QueryOptBool(QString::fromLatin1(AsKey));
}

// Objects that are neither an action nor a widget are left unchanged. Toolbar buttons are listed
// through their toolbar actions, so they take the first branch.
void SetElementVisible(QObject *AElement, bool AbVisible) {
    if (auto *action = qobject_cast<QAction *>(AElement))
        action->setVisible(AbVisible);
    else if (auto *widget = qobject_cast<QWidget *>(AElement))
        widget->setVisible(AbVisible);
}

} // namespace

TMainActions::TMainActions(QMainWindow *AWindow, TModeController *AMode)
    : QObject(AWindow), FWindow(AWindow), FMode(AMode) {
    setObjectName(QStringLiteral("MainActions"));
    // The order is fixed: BuildToolBar places the actions BuildActions made, and BuildModeTable
    // lists the toolbar items (FSearchItem, FUartSwitchItem, FSoftSetItem) that exist only after
    // BuildToolBar.
    BuildActions();
    BuildToolBar();
    BuildModeTable();
    connect(FMode, &TModeController::TrxChanged, this, &TMainActions::OnTrxChanged);
    // Re-evaluates the enter-configuration button when a handshake ends, since
    // ActionUartQueryUpdate keeps it disabled while IsCfgModeRunning is true.
    connect(FMode, &TModeController::CfgModeFinished, this, &TMainActions::ActionUartQueryUpdate);

    auto *update = new QTimer(this);
    update->setObjectName(QStringLiteral("tmrActionUpdate"));
    connect(update, &QTimer::timeout, this, &TMainActions::ActionUartQueryUpdate);
    update->start(cUpdateMs);
}

// ---- Building -------------------------------------------------------------------------------

QAction *TMainActions::NewAction(QObject *AOwner, const char *AsName, const QString &AsCaption,
                                 TToolIcon AIcon) {
    // The caption given here is the built-in one; Retranslate replaces it only for the eight
    // actions it lists.
    auto *a = new QAction(ToolIcon(AIcon), AsCaption, AOwner);
    a->setObjectName(QString::fromLatin1(AsName));
    return a;
}

QToolButton *TMainActions::NewDropDownButton(QWidget *AParent, const char *AsName, QAction *AAction,
                                             QWidget *APanel,
                                             QToolButton::ToolButtonPopupMode AMode) {
    auto *button = new QToolButton(AParent);
    button->setObjectName(QString::fromLatin1(AsName));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setDefaultAction(AAction);
    // The menu is a child of the button; without a panel it stays empty.
    auto *menu = new QMenu(button);
    if (APanel)
        new TPanelAction(APanel, menu);
    button->setMenu(menu);
    button->setPopupMode(AMode);
    return button;
}

void TMainActions::BuildActions() {
    ActionUseUdp =
        NewAction(this, "ActionUseUdp", QStringLiteral("通过网络操作"), TToolIcon::UseUdp);
    ActionUseUart =
        NewAction(this, "ActionUseUart", QStringLiteral("通过串口操作"), TToolIcon::UseUart);
    FModeGroup = new QActionGroup(this);
    FModeGroup->setObjectName(QStringLiteral("ActionGroupMode"));
    // Both mode actions join one exclusive group, so at most one of them is checked at a time.
    for (QAction *a : {ActionUseUdp, ActionUseUart}) {
        a->setCheckable(true);
        FModeGroup->addAction(a);
    }
    ActionSearch =
        NewAction(this, "ActionSearch", QStringLiteral("刷新设备列表"), TToolIcon::Search);
    ActionUartOpen =
        NewAction(this, "ActionUartOpen", QStringLiteral("打开串口"), TToolIcon::UartOpen);
    ActionUartClose =
        NewAction(this, "ActionUartClose", QStringLiteral("关闭串口"), TToolIcon::UartClose);
    ActionEnCfg = NewAction(this, "ActionEnCfg", QStringLiteral("进入配置状态"), TToolIcon::EnCfg);
    ActionUartQuery =
        NewAction(this, "ActionUartQuery", QStringLiteral("读取参数"), TToolIcon::Query);
    ActionEntm = NewAction(this, "ActionEntm", QStringLiteral("退出配置状态"), TToolIcon::Entm);
    ActionUiDebug =
        NewAction(this, "dxBarLargeButtonUiDebug", QStringLiteral("UI debug"), TToolIcon::UiDebug);
    ActionCmdSet =
        NewAction(this, "ActionSetCare", QStringLiteral("指令集维护"), TToolIcon::CmdSet);
    ActionImpExp = NewAction(this, "dxBarLargeButtonImpExp", QStringLiteral("参数导入导出"),
                             TToolIcon::ImpExp);
    ActionImpExp->setCheckable(true);
    ActionSoftCfg =
        NewAction(this, "ActionSoftCfg", QStringLiteral("软件设置"), TToolIcon::SoftSet);

    connect(ActionUseUdp, &QAction::triggered, this, &TMainActions::ActionUseUdpExecute);
    connect(ActionUseUart, &QAction::triggered, this, &TMainActions::ActionUseUartExecute);
    connect(ActionSearch, &QAction::triggered, this, &TMainActions::ActionSearchExecute);
    // F5 searches from anywhere in the window (the action is hidden, and the key does
    // nothing, in serial mode).
    ActionSearch->setShortcut(QKeySequence(Qt::Key_F5));
    ActionSearch->setShortcutContext(Qt::WindowShortcut);
    FWindow->addAction(ActionSearch);
    connect(ActionUartOpen, &QAction::triggered, this, &TMainActions::ActionUartOpenExecute);
    connect(ActionUartClose, &QAction::triggered, this, &TMainActions::ActionUartCloseExecute);
    connect(ActionUartQuery, &QAction::triggered, this, &TMainActions::ActionUartQueryExecute);
    connect(ActionEnCfg, &QAction::triggered, this, &TMainActions::ActionEnCfgExecute);
    connect(ActionEntm, &QAction::triggered, this, &TMainActions::ActionEntmExecute);
    connect(ActionCmdSet, &QAction::triggered, this, [this] {
        QMessageBox::information(FWindow, FWindow->windowTitle(), QStringLiteral("AT指令集维护"));
    });
    // The window connects ActionUiDebug (inspector); the feature parts bring their own actions.
    FPanelSwitches = new QActionGroup(this);
    FPanelSwitches->setObjectName(QStringLiteral("ActionGroupPanels"));
    FPanelSwitches->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
}

void TMainActions::BuildToolBar() {
    FToolBar = FWindow->addToolBar(QStringLiteral("Main"));
    FToolBar->setObjectName(QStringLiteral("dxBarManager1Bar1"));
    FToolBar->setMovable(false);
    FToolBar->setFloatable(false);
    FToolBar->setIconSize(QSize(32, 32));
    FToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    FToolBar->addAction(ActionUseUdp);
    FToolBar->addAction(ActionUseUart);
    FToolBar->addSeparator();

    FSearchBar = new TSearchBar;
    FSearchButton = NewDropDownButton(FToolBar, "dxBarLargeButtonSearch", ActionSearch, FSearchBar,
                                      QToolButton::MenuButtonPopup);
    // The local-address list is refilled on every opening of the drop-down rather than once.
    connect(FSearchButton->menu(), &QMenu::aboutToShow, FSearchBar, &TSearchBar::RefillLocalIps);
    connect(FSearchBar, &TSearchBar::Edited, this,
            [this] { RunGuarded(FWindow, [this] { ApplySearchParams(); }); });
    connect(FSearchBar, &TSearchBar::QueueEdited, this, [this] {
        // Interval and resend count are stored in gIniOpt first, and ApplyQueueSettings is called
        // after them.
        gIniOpt.ATUdpSendIntervalMs = FSearchBar->IntervalMs();
        gIniOpt.ATMaxReSendNum = FSearchBar->ReSendNum();
        FMode->ApplyQueueSettings();
    });
    connect(FSearchBar, &TSearchBar::SearchRequested, this, [this] {
        FSearchButton->menu()->hide();
        // The check keeps a request from the drop-down from searching in serial mode, where the
        // action is hidden, or while a search is still running, when ActionSearchExecute has it
        // disabled.
        if (ActionSearch->isVisible() && ActionSearch->isEnabled())
            ActionSearch->trigger();
    });
    // addWidget returns the toolbar's action for the button; the mode table switches visibility on
    // that action, since a widget placed in a toolbar is shown or hidden through it.
    FSearchItem = FToolBar->addWidget(FSearchButton);

    FSerialBar = new TSerialBar;
    FUartSwitch = NewDropDownButton(FToolBar, "dxBarLargeButtonUartSwitch", ActionUartOpen,
                                    FSerialBar, QToolButton::MenuButtonPopup);
    connect(FSerialBar, &TSerialBar::Changed, this,
            [this] { RunGuarded(FWindow, [this] { ApplySerialParams(); }); });
    FUartSwitchItem = FToolBar->addWidget(FUartSwitch);

    FToolBar->addAction(ActionEnCfg);
    FToolBar->addAction(ActionUartQuery);
    FToolBar->addAction(ActionEntm);
    // The upgrade's place: its separator comes with it.
    FSlots[int(TToolSlot::Upgrade)] = {FToolBar->addSeparator(), true};
    FToolBar->addAction(ActionUiDebug);
    FToolBar->addSeparator();
    FToolBar->addAction(ActionCmdSet);
    FToolBar->addSeparator();
    FToolBar->addAction(ActionImpExp);

    // The merged-sending settings: kept for their place in the toolbar; nothing reads them.
    auto *merge = new QWidget;
    merge->setObjectName(QStringLiteral("dxBarMergeSend"));
    auto *mergeForm = new QFormLayout(merge);
    mergeForm->addRow(new QLabel(QStringLiteral("AT指令合并发送"), merge));
    mergeForm->addRow(QStringLiteral("最大合并条数"), new QLineEdit(merge));
    mergeForm->addRow(QStringLiteral("最长字节（Bytes）"), new QLineEdit(merge));
    mergeForm->addRow(QStringLiteral("发送间隔（毫秒）"), new QLineEdit(merge));
    FSoftSetButton = NewDropDownButton(FToolBar, "dxBarLargeButtonSoftCfg", ActionSoftCfg, merge,
                                       QToolButton::MenuButtonPopup);
    FSoftSetItem = FToolBar->addWidget(FSoftSetButton);
    // Transfer parts go in front of the soft-settings button, right after ActionImpExp and with no
    // separator; the button itself is hidden by its Never rule.
    FSlots[int(TToolSlot::Transfer)] = {FSoftSetItem, false};
    // The language's place, at the end behind a separator of its own.
    FSlots[int(TToolSlot::Language)] = {nullptr, true};
}

void TMainActions::PlaceToolEntry(const TToolEntry &AEntry) {
    TSlotPlace &place = FSlots[int(AEntry.Slot)];
    // The separator is inserted only for the first element of a place; later elements of the same
    // place share it.
    if (place.bSeparator && !place.bUsed)
        FToolBar->insertSeparator(place.Before);
    // Every element goes right in front of Before, so elements of one place keep the order they
    // were placed in: placing A then B gives sep | A | B | Before.
    place.bUsed = true;
    QAction *item = qobject_cast<QAction *>(AEntry.Element);
    if (item)
        FToolBar->insertAction(place.Before, item);
    else if (auto *widget = qobject_cast<QWidget *>(AEntry.Element))
        item = FToolBar->insertWidget(place.Before, widget);
    // An element that is neither an action nor a widget gets no rule and no switch, yet its place
    // counts as used from here on.
    if (!item)
        return;
    if (AEntry.Rule)
        AddModeRow(item, AEntry.Rule);
    if (AEntry.bPanelSwitch) {
        item->setCheckable(true);
        FPanelSwitches->addAction(item);
    }
}

// ---- The mode table -------------------------------------------------------------------------

TMainActions::TModeRule TMainActions::Never() {
    return [](bool) { return false; };
}

TMainActions::TModeRule TMainActions::InUdp() {
    return [](bool AbUdp) { return AbUdp; };
}

TMainActions::TModeRule TMainActions::InUart() {
    return [](bool AbUdp) { return !AbUdp; };
}

TMainActions::TModeRule TMainActions::Option(const char *AsKey) {
    // AsKey is captured as a raw pointer and read whenever the rule runs, so it must outlive the
    // row; string literals, as used in BuildModeTable, do.
    return [AsKey](bool) { return OptBool(AsKey); };
}

TMainActions::TModeRule TMainActions::OptionInUdp(const char *AsKey) {
    return [AsKey](bool AbUdp) { return AbUdp && OptBool(AsKey); };
}

TMainActions::TModeRule TMainActions::OptionInUart(const char *AsKey) {
    return [AsKey](bool AbUdp) { return !AbUdp && OptBool(AsKey); };
}

void TMainActions::BuildModeTable() {
    // Assignment replaces any earlier rows, so this must run before parts add theirs with
    // AddModeRow or PlaceToolEntry.
    FModeRows = {
        {ActionCmdSet, Never()},
        // The debug switch words show it.
        {ActionUiDebug, Never()},
        {ActionUseUdp, Option("use_udp_enable")},
        {ActionUseUart, Option("use_uart_enable")},
        {ActionEnCfg, OptionInUart("encfg_enable")},
        {ActionEntm, OptionInUart("entm_enable")},
        {ActionImpExp, Never()},
        {FSoftSetItem, Never()},
        {ActionSearch, InUdp()},
        {FSearchItem, InUdp()},
        {ActionUartQuery, InUart()},
        {ActionUartOpen, InUart()},
        {ActionUartClose, InUart()},
        {FUartSwitchItem, InUart()},
    };
}

void TMainActions::AddModeRow(QObject *AElement, TModeRule ARule) {
    // Elements are matched by pointer; a replaced rule keeps the row's position in the table.
    for (TModeRow &row : FModeRows)
        if (row.Element == AElement) {
            row.Rule = std::move(ARule);
            return;
        }
    FModeRows.append({AElement, std::move(ARule)});
}

void TMainActions::ApplyModeOptions(bool AbUdp) {
    // Hidden and released.
    ActionImpExp->setChecked(false);
    // std::as_const keeps the range loop from detaching the QList; rows are applied in table
    // order.
    for (const TModeRow &row : std::as_const(FModeRows))
        SetElementVisible(row.Element, row.Rule(AbUdp));
}

// ---- Modes ----------------------------------------------------------------------------------

void TMainActions::SetModeButtonsEnabled(bool AbEnabled) {
    ActionUseUdp->setEnabled(AbEnabled);
    ActionUseUart->setEnabled(AbEnabled);
}

void TMainActions::SyncModeButtons() {
    const TTrxMode mode = FMode->Mode();
    // An exclusive group cannot uncheck its checked action; none is down before a mode.
    FModeGroup->setExclusive(false);
    ActionUseUdp->setChecked(mode == tmUdp);
    ActionUseUart->setChecked(mode == tmUart);
    FModeGroup->setExclusive(true);
}

void TMainActions::SwitchMode(TTrxMode AMode) {
    RunGuarded(FWindow, [this, AMode] {
        SetModeButtonsEnabled(false);
        // The guard runs on a normal return and on a thrown error before RunGuarded reports it. It
        // re-syncs the check marks because the click already toggled the clicked action, so a
        // failed switch shows the mode actually in force.
        const TScopeGuard restore([this] {
            SetModeButtonsEnabled(true);
            SyncModeButtons();
            ActionUartQueryUpdate();
        });
        FMode->SwitchMode(AMode);
    });
}

void TMainActions::OnTrxChanged() {
    // With no mode chosen, the rows keep their current visibility.
    if (FMode->Mode() == tmNone)
        return;
    // This call is guarded on its own, so an option error still leaves the check marks and serial
    // buttons synced.
    RunGuarded(FWindow, [this] { ApplyModeOptions(FMode->IsUdpMode()); });
    SyncModeButtons();
    ActionUartQueryUpdate();
}

void TMainActions::ApplySearchParams() {
    const TrUdpTrxParam p = FSearchBar->Params();
    // The search values are stored in gIniSearch before they reach the mode controller.
    gIniSearch.SearchWord = p._sSearchWord;
    gIniSearch.SearchPort = p._iSearchPort;
    gIniSearch.SearchTarget = p._sSearchTarget;
    FMode->SetSearchParams(p);
}

void TMainActions::ApplySerialParams() {
    FMode->SetSerialParams(FSerialBar->Params());
}

// ---- Serial actions -------------------------------------------------------------------------

void TMainActions::ActionUartQueryUpdate() {
    // The short circuit keeps Trx() from being dereferenced outside serial mode.
    const bool active = FMode->IsUartMode() && FMode->Trx()->GetIsActive();
    ActionUartQuery->setEnabled(active);
    // A second handshake must not start inside a running one.
    ActionEnCfg->setEnabled(active && !FMode->IsCfgModeRunning());
    ActionEntm->setEnabled(active);
    QAction *want = active ? ActionUartClose : ActionUartOpen;
    // Setting the default action only on a change keeps the 250 ms timer from resetting the button
    // on each tick.
    if (FUartSwitch->defaultAction() != want)
        FUartSwitch->setDefaultAction(want);
}

void TMainActions::ActionUartOpenExecute() {
    RunGuarded(FWindow, [this] {
        const TScopeGuard update([this] { ActionUartQueryUpdate(); });
        if (!FMode->IsUartMode())
            return;
        // The drop-down's current values are applied first, so the port opens with them.
        ApplySerialParams();
        if (!FMode->Trx()->SetIsActive(true))
            QTimer::singleShot(0, this, [this] { OpenDropDown(FUartSwitch); });
    });
}

void TMainActions::ActionUartCloseExecute() {
    RunGuarded(FWindow, [this] {
        const TScopeGuard update([this] { ActionUartQueryUpdate(); });
        if (!FMode->IsUartMode())
            return;
        if (FMode->Trx()->SetIsActive(false))
            QTimer::singleShot(0, this, [this] { OpenDropDown(FUartSwitch); });
    });
}

void TMainActions::ActionUartQueryExecute() {
    RunGuarded(FWindow, [this] {
        // The button is disabled for the read; the guard then recomputes its state from the port
        // instead of simply re-enabling it.
        ActionUartQuery->setEnabled(false);
        const TScopeGuard update([this] { ActionUartQueryUpdate(); });
        // With no transceiver or no handler set, the press does nothing.
        if (FMode->Trx() && OnReadDevParams)
            OnReadDevParams(FMode->Trx()->GetCurrentDev());
    });
}

void TMainActions::ActionEnCfgExecute() {
    RunGuarded(FWindow, [this] {
        // After StartCfgMode returns, the guard's update keeps the button disabled while the
        // handshake runs; the CfgModeFinished connection re-enables it.
        ActionEnCfg->setEnabled(false);
        const TScopeGuard update([this] { ActionUartQueryUpdate(); });
        FMode->StartCfgMode();
    });
}

void TMainActions::ActionEntmExecute() {
    RunGuarded(FWindow, [this] {
        // Exit is sent without changing any button state.
        if (FMode->IsUartMode())
            TCfgModeHandshake::SendExit(FMode->Trx());
    });
}

// ---- Network actions ------------------------------------------------------------------------

void TMainActions::ActionSearchExecute() {
    RunGuarded(FWindow, [this] {
        // The action stays disabled through the search and the 500 ms wait, so F5 and the
        // drop-down's request, which checks isEnabled, cannot start a second search. The guard
        // re-enables it however the block ends, including the early return outside network mode.
        ActionSearch->setEnabled(false);
        const TScopeGuard enable([this] { ActionSearch->setEnabled(true); });
        if (!FMode->IsUdpMode())
            return;
        FMode->Trx()->Search();
        WaitWithMessages(500);
    });
}

void TMainActions::SetUiDebugVisible(bool AbVisible) {
    ActionUiDebug->setVisible(AbVisible);
}

// ---- Captions -------------------------------------------------------------------------------

void TMainActions::Retranslate() {
    const std::pair<QAction *, const char *> captions[] = {
        {ActionUseUdp, "resCptActionUseUdp"},       {ActionUseUart, "resCptActionUseUart"},
        {ActionSearch, "resCptActionSearch"},       {ActionUartOpen, "resCptActionUartOpen"},
        {ActionUartClose, "resCptActionUartClose"}, {ActionUartQuery, "resCptActionUartQuery"},
        {ActionEnCfg, "resCptActionEnCfg"},         {ActionEntm, "resCptActionEntm"},
    };
    for (const auto &[action, res] : captions)
        action->setText(GetResText(QLatin1String(res)));
    FSearchBar->Retranslate();
    FSerialBar->Retranslate();
}
