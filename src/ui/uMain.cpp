#include "uMain.h"
#include "uCfgMode.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uFirewall.h"
#include "uGlobals.h"
#include "uIcons.h"
#include "uIniOpt.h"
#include "uIniSearch.h"
#include "uIniSys.h"
#include "uLogWidget.h"
#include "uPanelAction.h"
#include "uParamGrid.h"
#include "uParamRW.h"
#include "uProFun.h"
#include "uPublic.h"
#include "uRichEditCtrl.h"
#include "uSearchBar.h"
#include "uSerialBar.h"
#include "uSoftCfg.h"
#include "uTranslation.h"
#include "uUartTrx.h"
#include "uUdpTrx.h"
#include "uUiError.h"
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

/// The command database; a missing one is an error like a failing one.
TDmDatabase &Db() {
    TDmDatabase *db = DmDatabase();
    if (!db)
        throw EDatabaseError(QStringLiteral("The command database is not open"));
    return *db;
}

bool OptBool(const char *AsKey) {
    return Db().QueryOptBool(QString::fromLatin1(AsKey));
}

QAction *NewAction(QObject *AOwner, const char *AsName, const QString &AsCaption, TToolIcon AIcon) {
    auto *a = new QAction(ToolIcon(AIcon), AsCaption, AOwner);
    a->setObjectName(QString::fromLatin1(AsName));
    return a;
}

QToolButton *NewDropDownButton(QWidget *AParent, const char *AsName, QAction *AAction,
                               QWidget *APanel, QToolButton::ToolButtonPopupMode AMode) {
    auto *button = new QToolButton(AParent);
    button->setObjectName(QString::fromLatin1(AsName));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setDefaultAction(AAction);
    auto *menu = new QMenu(button);
    if (APanel)
        new TPanelAction(APanel, menu);
    button->setMenu(menu);
    button->setPopupMode(AMode);
    return button;
}

} // namespace

std::function<bool()> TfrmMain::FirewallProbe = [] { return IsFirewallOn(); };

TfrmMain::TfrmMain(TSoftCfg &ASoftCfg, QWidget *AParent)
    : QMainWindow(AParent), FSoftCfg(ASoftCfg) {
    setObjectName(QStringLiteral("frmMain"));
    FormCreate();
}

TfrmMain::~TfrmMain() {
    const QStringList errors = FormDestroy();
    for (const QString &e : errors)
        ReportExitError(e);
    for (const QPointer<TTrx> &t : std::as_const(FRetired))
        delete t.data();
}

// ---- Creation -------------------------------------------------------------------------------

void TfrmMain::FormCreate() {
    SetupAppearance();

    FMainLog = std::make_unique<TRichEditCtrl>(FLogView, QString());
    FMainLog->HeadFilter = gDefLogHeadFilter;
    FMainLog->MsgFontSize = 12;
    FDevPanel->SetLog(FMainLog.get());
    FGrid->Log = FMainLog.get();
    FParamRW = new TParamRW(FGrid, FMainLog.get(), this);
    FParamRW->GetSend = [this] { return FISend; };
    FParamRW->OnDevIconChanged = [this](TDevice *ADev, int AiIcon) {
        FDevPanel->SetDevIcon(ADev, AiIcon);
    };
    // INTEGRATION(perform buttons): OnRebuildPerformButtons.

    FSerialBar->RestoreTexts(FSoftCfg);
    FSearchBar->SetValues(gIniSearch.SearchWord, gIniSearch.SearchPort, gIniSearch.SearchTarget,
                          FSoftCfg.LocalIp);
    gShowStream = gIniOpt.ATShowStream;

    // The language menu and re-captioning come with the language switch; the store is prepared
    // here so that translated texts and Language.ini are there from the start.
    TTranslationStore &tr = gTranslations();
    if (!tr.Prepare(GetLanguageIniFile()))
        FMainLog->AddWarn(QStringLiteral("%1 could not be created or read; built-in texts are used")
                              .arg(GetLanguageIniFile()));
    const int locale =
        gIniSys.SystemLocale == -1 ? TTranslationStore::SystemLocaleId() : gIniSys.SystemLocale;
    tr.SetActiveIndex(tr.LanguageIndexByLocale(locale));
    tr.FillMissingTranslations();

    FMainLog->AddHint(QStringLiteral("QavCfg V%1, home folder %2")
                          .arg(GetFileVersionText(), QDir::toNativeSeparators(GetExeDir())));
}

void TfrmMain::SetupAppearance() {
    BuildActions();
    BuildToolBar();
    BuildPanels();
    ClearDevsAndGrid();
    resize(1280, 800);
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmMain::BuildActions() {
    ActionUseUdp =
        NewAction(this, "ActionUseUdp", QStringLiteral("通过网络操作"), TToolIcon::UseUdp);
    ActionUseUart =
        NewAction(this, "ActionUseUart", QStringLiteral("通过串口操作"), TToolIcon::UseUart);
    FModeGroup = new QActionGroup(this);
    FModeGroup->setObjectName(QStringLiteral("ActionGroupMode"));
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
    ActionFwUp = NewAction(this, "ActionFwUp", QStringLiteral("手动固件升级"), TToolIcon::FwUp);
    ActionUiDebug =
        NewAction(this, "dxBarLargeButtonUiDebug", QStringLiteral("UI debug"), TToolIcon::UiDebug);
    ActionCmdSet =
        NewAction(this, "ActionSetCare", QStringLiteral("指令集维护"), TToolIcon::CmdSet);
    ActionImpExp = NewAction(this, "dxBarLargeButtonImpExp", QStringLiteral("参数导入导出"),
                             TToolIcon::ImpExp);
    ActionImpExp->setCheckable(true);
    ActionExport = NewAction(this, "ActionExport", QStringLiteral("导出"), TToolIcon::Export);
    ActionImport = NewAction(this, "ActionImport", QStringLiteral("导入"), TToolIcon::Import);
    ActionSend = new QAction(QStringLiteral("发送（Ctrl+Enter）"), this);
    ActionSend->setObjectName(QStringLiteral("ActionSend"));
    ActionSend->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));

    connect(ActionUseUdp, &QAction::triggered, this, &TfrmMain::ActionUseUdpExecute);
    connect(ActionUseUart, &QAction::triggered, this, &TfrmMain::ActionUseUartExecute);
    connect(ActionSearch, &QAction::triggered, this, &TfrmMain::ActionSearchExecute);
    connect(ActionUartOpen, &QAction::triggered, this, &TfrmMain::ActionUartOpenExecute);
    connect(ActionUartClose, &QAction::triggered, this, &TfrmMain::ActionUartCloseExecute);
    connect(ActionUartQuery, &QAction::triggered, this, &TfrmMain::ActionUartQueryExecute);
    connect(ActionEnCfg, &QAction::triggered, this, &TfrmMain::ActionEnCfgExecute);
    connect(ActionEntm, &QAction::triggered, this, &TfrmMain::ActionEntmExecute);
    connect(ActionCmdSet, &QAction::triggered, this, [this] {
        QMessageBox::information(this, windowTitle(), QStringLiteral("AT指令集维护"));
    });
    // INTEGRATION(later issues): ActionFwUp (upgrade window), ActionUiDebug (inspector),
    // ActionImpExp / ActionExport / ActionImport (export and import panels), ActionSend
    // (console) and the language menu get their work with their own features.
}

void TfrmMain::BuildToolBar() {
    FToolBar = addToolBar(QStringLiteral("Main"));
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
    connect(FSearchButton->menu(), &QMenu::aboutToShow, FSearchBar, &TSearchBar::RefillLocalIps);
    connect(FSearchBar, &TSearchBar::Edited, this,
            [this] { RunGuarded(this, [this] { ApplySearchParams(); }); });
    FSearchItem = FToolBar->addWidget(FSearchButton);

    FSerialBar = new TSerialBar;
    FUartSwitch = NewDropDownButton(FToolBar, "dxBarLargeButtonUartSwitch", ActionUartOpen,
                                    FSerialBar, QToolButton::MenuButtonPopup);
    connect(FSerialBar, &TSerialBar::Changed, this,
            [this] { RunGuarded(this, [this] { ApplySerialParams(); }); });
    FUartSwitchItem = FToolBar->addWidget(FUartSwitch);

    FToolBar->addAction(ActionEnCfg);
    FToolBar->addAction(ActionUartQuery);
    FToolBar->addAction(ActionEntm);
    FToolBar->addSeparator();
    FToolBar->addAction(ActionFwUp);
    FToolBar->addSeparator();
    FToolBar->addAction(ActionUiDebug);
    FToolBar->addSeparator();
    FToolBar->addAction(ActionCmdSet);
    FToolBar->addSeparator();
    FToolBar->addAction(ActionImpExp);
    FToolBar->addAction(ActionExport);
    FToolBar->addAction(ActionImport);

    // The merged-sending settings: kept for their place in the toolbar; nothing reads them.
    auto *merge = new QWidget;
    merge->setObjectName(QStringLiteral("dxBarMergeSend"));
    auto *mergeForm = new QFormLayout(merge);
    auto *mergeTitle = new QLabel(QStringLiteral("AT指令合并发送"), merge);
    mergeForm->addRow(mergeTitle);
    mergeForm->addRow(QStringLiteral("最大合并条数"), new QLineEdit(merge));
    mergeForm->addRow(QStringLiteral("最长字节（Bytes）"), new QLineEdit(merge));
    mergeForm->addRow(QStringLiteral("发送间隔（毫秒）"), new QLineEdit(merge));
    auto *softCfg =
        NewAction(this, "ActionSoftCfg", QStringLiteral("软件设置"), TToolIcon::SoftSet);
    FSoftSetButton = NewDropDownButton(FToolBar, "dxBarLargeButtonSoftCfg", softCfg, merge,
                                       QToolButton::MenuButtonPopup);
    FSoftSetItem = FToolBar->addWidget(FSoftSetButton);
    FToolBar->addSeparator();

    auto *lang = NewAction(this, "ActionLang", QStringLiteral("语言"), TToolIcon::Lang);
    FLangButton = NewDropDownButton(FToolBar, "dxBarLargeButtonLang", lang, nullptr,
                                    QToolButton::InstantPopup);
    FLangButton->menu()->setObjectName(QStringLiteral("dxBarPopupMenuLang"));
    FLangItem = FToolBar->addWidget(FLangButton);
}

void TfrmMain::BuildPanels() {
    FDevPanel = new TDevListPanel(this);
    FDevPanel->OnReadDevParams = [this](TDevice *ADev) {
        RunGuarded(this, [&] { ReadDevParams(ADev); });
    };
    FDevPanel->OnSelectionChanged = [this] { OnSelectionChanged(); };
    FDevPanel->OnClearGrid = [this] { FGrid->ClearRows(); };
    connect(FDevPanel, &TDevListPanel::DebugSwitch, this, &TfrmMain::SetDebugMode);

    FParamsBox = new QGroupBox(QStringLiteral("参数及操作区"), this);
    FParamsBox->setObjectName(QStringLiteral("cxGroupBoxParams"));
    auto *paramsBox = new QVBoxLayout(FParamsBox);
    paramsBox->setContentsMargins(4, 4, 4, 4);
    FGrid = new TParamGrid(FParamsBox);
    FGrid->setFrameShape(QFrame::NoFrame);
    FGrid->GetSend = [this] { return FISend; };
    FGrid->OnTitleChanged = [this](const QString &AsTitle) { FParamsBox->setTitle(AsTitle); };
    // INTEGRATION(perform buttons, status monitor): OnSelectedDevsShown shows the perform
    // toolbar while devices are selected and shows the status monitor.
    paramsBox->addWidget(FGrid, 1);

    auto *logBox = new QGroupBox(QStringLiteral("LOG"), this);
    logBox->setObjectName(QStringLiteral("cxGroupBoxLog"));
    FLogEdit = new QPlainTextEdit(logBox);
    FLogEdit->setObjectName(QStringLiteral("cxRichEditLog"));
    FLogEdit->setFrameShape(QFrame::NoFrame);
    FLogView = new TLogWidgetView(FLogEdit);

    auto *sendPanel = new QWidget(logBox);
    sendPanel->setObjectName(QStringLiteral("RzPanelSend"));
    FSendEdit = new QPlainTextEdit(sendPanel);
    FSendEdit->setObjectName(QStringLiteral("cxRichEditSend"));
    auto *sendButton = new QPushButton(sendPanel);
    sendButton->setObjectName(QStringLiteral("cxButton9"));
    sendButton->setText(ActionSend->text());
    sendButton->addAction(ActionSend);
    connect(sendButton, &QPushButton::clicked, ActionSend, &QAction::trigger);
    auto *clearButton = new QPushButton(QStringLiteral("清空"), sendPanel);
    clearButton->setObjectName(QStringLiteral("cxButton10"));
    auto *sendButtons = new QHBoxLayout;
    sendButtons->addStretch(1);
    sendButtons->addWidget(clearButton);
    sendButtons->addWidget(sendButton);
    auto *sendBox = new QVBoxLayout(sendPanel);
    sendBox->setContentsMargins(0, 0, 0, 0);
    sendBox->addWidget(FSendEdit, 1);
    sendBox->addLayout(sendButtons);

    FLogSplitter = new QSplitter(Qt::Vertical, logBox);
    FLogSplitter->setObjectName(QStringLiteral("RzSplitterSend"));
    FLogSplitter->addWidget(FLogEdit);
    FLogSplitter->addWidget(sendPanel);
    FLogSplitter->setStretchFactor(0, 1);
    FLogSplitter->setStretchFactor(1, 0);
    FLogSplitter->setSizes({640, 110});
    auto *logLayout = new QVBoxLayout(logBox);
    logLayout->setContentsMargins(4, 4, 4, 4);
    logLayout->addWidget(FLogSplitter);

    FMainSplitter = new QSplitter(Qt::Horizontal, this);
    FMainSplitter->setObjectName(QStringLiteral("RzSplitterMain"));
    FMainSplitter->addWidget(FDevPanel);
    FMainSplitter->addWidget(FParamsBox);
    FMainSplitter->addWidget(logBox);
    FMainSplitter->setStretchFactor(0, 2);
    FMainSplitter->setStretchFactor(1, 3);
    FMainSplitter->setStretchFactor(2, 3);
    FMainSplitter->setSizes({440, 520, 480});
    // Dragged, never closed.
    FMainSplitter->setChildrenCollapsible(false);
    FLogSplitter->setChildrenCollapsible(false);
    setCentralWidget(FMainSplitter);

    FStatusMode = new QLabel(this);
    FStatusMode->setObjectName(QStringLiteral("dxStatusMode"));
    statusBar()->setObjectName(QStringLiteral("dxStatusBar"));
    statusBar()->addWidget(FStatusMode);

    // The action update rule of the serial buttons: the port can also close by itself.
    auto *update = new QTimer(this);
    update->setObjectName(QStringLiteral("tmrActionUpdate"));
    connect(update, &QTimer::timeout, this, &TfrmMain::ActionUartQueryUpdate);
    update->start(250);
}

// ---- Showing --------------------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent *AEvent) {
    QMainWindow::showEvent(AEvent);
    if (FbShown)
        return;
    FbShown = true;
    FormShow();
}

void TfrmMain::FormShow() {
    // INTEGRATION(plug-ins): the plug-in libraries load here, before the branding.
    RunGuarded(this, [this] {
        gCompanyShortName = Db().QueryOptStr(QStringLiteral("company_short_name"));
        gProductName = Db().QueryOptStr(QStringLiteral("product_name"));
        const QString caption =
            QStringLiteral("%1-%2 V%3")
                .arg(gCompanyShortName, gProductName,
                     GetFileVersionText(QCoreApplication::applicationFilePath()));
        setWindowTitle(caption);
        QGuiApplication::setApplicationDisplayName(caption);
    });
    bool udp = true;
    if (RunGuarded(this, [&udp] { udp = OptBool("default_use_udp"); })) {
        if (udp)
            ActionUseUdpExecute();
        else
            ActionUseUartExecute();
    }
    // INTEGRATION(status monitor): ShowStatusMonitor(false).
    CheckFirewall();
}

void TfrmMain::CheckFirewall() {
    if (!FirewallProbe || !FirewallProbe())
        return;
    // The window stays open: searching and reading work through a stateful firewall, and a
    // tool that closes itself is useless where a firewall is on by default.
    FMainLog->AddWarn(QStringLiteral(
        "The host firewall is on: module replies or firmware upgrades may be blocked. "
        "Please close firewall!"));
    auto *box = new QMessageBox(QMessageBox::Warning, windowTitle(),
                                QStringLiteral("请关闭防火墙！\r\nPlease close firewall!"),
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("FirewallBox"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// ---- Modes ----------------------------------------------------------------------------------

bool TfrmMain::IsUdpMode() const {
    return qobject_cast<TUdpTrx *>(FTrx) != nullptr;
}

void TfrmMain::SetModeButtonsEnabled(bool AbEnabled) {
    ActionUseUdp->setEnabled(AbEnabled);
    ActionUseUart->setEnabled(AbEnabled);
}

void TfrmMain::SyncModeButtons() {
    ActionUseUdp->setChecked(qobject_cast<TUdpTrx *>(FTrx) != nullptr);
    ActionUseUart->setChecked(qobject_cast<TUartTrx *>(FTrx) != nullptr);
    if (!FTrx) {
        FModeGroup->setExclusive(false);
        ActionUseUdp->setChecked(false);
        ActionUseUart->setChecked(false);
        FModeGroup->setExclusive(true);
    }
    FStatusMode->setText(IsUdpMode() ? QStringLiteral("通过网络操作")
                                     : (FTrx ? QStringLiteral("通过串口操作") : QString()));
}

void TfrmMain::ReleaseTrx() {
    if (!FTrx)
        return;
    // The rows refer to the old registry's devices.
    ClearDevsAndGrid();
    FDevPanel->SetTrx(nullptr);
    if (FISend->GetIsActive())
        FISend->SetIsActive(false);
    FTrx->Retire();
    if (FCfgMode) {
        FCfgMode->SetLogCtrl(nullptr);
        FCfgMode = nullptr; // a child of the transceiver
    }
    FRetired.append(FTrx);
    FTrx = nullptr;
    FISend = nullptr;
    QTimer::singleShot(0, this, &TfrmMain::FreeRetired);
}

void TfrmMain::FreeRetired() {
    // A nested event loop (the serial send pause, a modal box) may have the retired
    // transceiver on its call stack; free it only once control is back at the outer loop.
    if (QThread::currentThread()->loopLevel() > 1) {
        QTimer::singleShot(50, this, &TfrmMain::FreeRetired);
        return;
    }
    const QList<QPointer<TTrx>> retired = std::exchange(FRetired, {});
    for (const QPointer<TTrx> &t : retired)
        delete t.data();
}

void TfrmMain::SetTrx(TTrx *ATrx, int AiSendIntervalMs) {
    FTrx = ATrx;
    FISend = ATrx;
    gSendIntervalMs = AiSendIntervalMs;
    FISend->SetQueueParams(quint32(qMax(1, gSendIntervalMs)), gIniOpt.ATMaxReSendNum);
    FISend->CreatLogCtrl(FLogView);
}

void TfrmMain::RegisterResultHandlers() {
    FParamRW->RegisterHandlers(FISend);
    // INTEGRATION(plug-ins): the received-text handler forwards to the plug-ins.
}

void TfrmMain::SwitchMode(const std::function<void()> &ASetup) {
    RunGuarded(this, [this, &ASetup] {
        SetModeButtonsEnabled(false);
        const TScopeGuard restore([this] {
            SetModeButtonsEnabled(true);
            SyncModeButtons();
            ActionUartQueryUpdate();
        });
        ReleaseTrx();
        ASetup();
    });
}

void TfrmMain::ActionUseUdpExecute() {
    SwitchMode([this] {
        SetTrx(new TUdpTrx(this), gIniOpt.ATUdpSendIntervalMs);
        FISend->RegisterOnNewDev([this](TDevice *ADev) { FDevPanel->LvDevsAdd(ADev); });
        RegisterResultHandlers();
        // INTEGRATION(status monitor): RegisterOnCanStatus.
        FDevPanel->SetTrx(FISend);
        ApplyModeOptions(true);
        FDevPanel->SetFwUpVisible(OptBool("eth_fw_up_enable"));
        // INTEGRATION(status monitor): its rows, then ShowStatusMonitor(true).
        ClearDevsAndGrid();
        ApplySearchParams();
    });
}

void TfrmMain::ActionUseUartExecute() {
    SwitchMode([this] {
        auto *trx = new TUartTrx(this);
        SetTrx(trx, gIniOpt.ATUartSendIntervalMs);
        RegisterResultHandlers();
        FCfgMode = new TCfgModeHandshake(FISend, trx);
        FCfgMode->SetLogCtrl(FMainLog.get());
        Db().DefQueryOrders(FISend->GetCurrentDev()->Orders());
        // INTEGRATION(status monitor): ShowStatusMonitor(false).
        ApplyModeOptions(false);
        ClearDevsAndGrid();
        ApplySerialParams();
    });
}

void TfrmMain::ApplyModeOptions(bool AbUdp) {
    ActionCmdSet->setVisible(false);
    ActionUiDebug->setVisible(false);
    ActionUseUdp->setVisible(OptBool("use_udp_enable"));
    ActionUseUart->setVisible(OptBool("use_uart_enable"));
    // INTEGRATION(plug-ins): or fw_up_enable with the serial upgrade service of a plug-in.
    ActionFwUp->setVisible(OptBool("eth_fw_up_enable") && AbUdp);
    FLangItem->setVisible(OptBool("multi_lang_enable"));
    ActionEnCfg->setVisible(OptBool("encfg_enable") && !AbUdp);
    ActionEntm->setVisible(OptBool("entm_enable") && !AbUdp);
    ActionImpExp->setChecked(false);
    ActionImpExp->setVisible(false);
    FSoftSetItem->setVisible(false);
    FDevPanel->setVisible(AbUdp);
    ActionSearch->setVisible(AbUdp);
    FSearchItem->setVisible(AbUdp);
    ActionUartQuery->setVisible(!AbUdp);
    ActionUartOpen->setVisible(!AbUdp);
    ActionUartClose->setVisible(!AbUdp);
    FUartSwitchItem->setVisible(!AbUdp);
}

void TfrmMain::ClearDevsAndGrid() {
    if (FDevPanel)
        FDevPanel->ClearRows();
    if (FGrid)
        FGrid->ClearRows();
}

void TfrmMain::ApplySearchParams() {
    const TrUdpTrxParam p = FSearchBar->Params();
    gIniSearch.SearchWord = p._sSearchWord;
    gIniSearch.SearchPort = p._iSearchPort;
    gIniSearch.SearchTarget = p._sSearchTarget;
    if (FISend && IsUdpMode())
        FISend->SetTrxParam(p);
}

void TfrmMain::ApplySerialParams() {
    if (FISend && !IsUdpMode())
        FISend->SetTrxParam(FSerialBar->Params());
}

// ---- Serial actions -------------------------------------------------------------------------

void TfrmMain::ActionUartQueryUpdate() {
    const bool active = FISend && !IsUdpMode() && FISend->GetIsActive();
    ActionUartQuery->setEnabled(active);
    ActionEnCfg->setEnabled(active);
    ActionEntm->setEnabled(active);
    QAction *want = active ? ActionUartClose : ActionUartOpen;
    if (FUartSwitch->defaultAction() != want)
        FUartSwitch->setDefaultAction(want);
}

void TfrmMain::ActionUartOpenExecute() {
    RunGuarded(this, [this] {
        const TScopeGuard update([this] { ActionUartQueryUpdate(); });
        if (!FISend || IsUdpMode())
            return;
        ApplySerialParams();
        if (!FISend->SetIsActive(true))
            QTimer::singleShot(0, this, [this] { OpenDropDown(FUartSwitch); });
    });
}

void TfrmMain::ActionUartCloseExecute() {
    RunGuarded(this, [this] {
        const TScopeGuard update([this] { ActionUartQueryUpdate(); });
        if (!FISend || IsUdpMode())
            return;
        if (FISend->SetIsActive(false))
            QTimer::singleShot(0, this, [this] { OpenDropDown(FUartSwitch); });
    });
}

void TfrmMain::ActionUartQueryExecute() {
    RunGuarded(this, [this] {
        ActionUartQuery->setEnabled(false);
        const TScopeGuard update([this] { ActionUartQueryUpdate(); });
        if (FISend)
            ReadDevParams(FISend->GetCurrentDev());
    });
}

void TfrmMain::ActionEnCfgExecute() {
    RunGuarded(this, [this] {
        ActionEnCfg->setEnabled(false);
        const TScopeGuard update([this] { ActionUartQueryUpdate(); });
        if (FCfgMode)
            FCfgMode->Start();
    });
}

void TfrmMain::ActionEntmExecute() {
    RunGuarded(this, [this] {
        if (FISend && !IsUdpMode())
            TCfgModeHandshake::SendExit(FISend);
    });
}

// ---- Network actions ------------------------------------------------------------------------

void TfrmMain::ActionSearchExecute() {
    RunGuarded(this, [this] {
        ActionSearch->setEnabled(false);
        const TScopeGuard enable([this] { ActionSearch->setEnabled(true); });
        if (!FISend || !IsUdpMode())
            return;
        FISend->Search();
        WaitWithMessages(500);
    });
}

void TfrmMain::ReadDevParams(TDevice *ADev) {
    if (ADev)
        FParamRW->ReadDevParams(ADev);
}

void TfrmMain::OnSelectionChanged() {
    FGrid->ShowSelectedDevsRow();
    // INTEGRATION(import panel): its hint label takes the transceiver's selected-devices
    // caption.
}

void TfrmMain::SetDebugMode(bool AbOn) {
    gDebugMode = AbOn;
    ActionUiDebug->setVisible(AbOn);
}

// ---- Destruction ----------------------------------------------------------------------------

QStringList TfrmMain::FormDestroy() {
    QStringList errors;
    if (FbDestroyed)
        return errors;
    FbDestroyed = true;
    // The grid refers to the parameters of the shown device, the reader to the log.
    FGrid->ClearRows();
    FGrid->Log = nullptr;
    delete FParamRW;
    FParamRW = nullptr;
    FDevPanel->SetLog(nullptr);
    if (FCfgMode)
        FCfgMode->SetLogCtrl(nullptr);
    FMainLog.reset();
    FDevPanel->ClearRows();
    if (FTrx) {
        FDevPanel->SetTrx(nullptr);
        if (FISend->GetIsActive())
            FISend->SetIsActive(false);
        FTrx->Retire();
        FCfgMode = nullptr;
        delete FTrx;
        FTrx = nullptr;
        FISend = nullptr;
    }
    // INTEGRATION(upgrade): release the upgrade server.
    try {
        gTranslations().Save();
    } catch (...) {
        errors << CurrentExceptionText();
    }
    // INTEGRATION(batch runner): free the batch rows and the job group.
    FSerialBar->StoreTexts(FSoftCfg);
    FSoftCfg.LocalIp = FSearchBar->LocalIp();
    return errors;
}
