#include "uMain.h"
#include "uCaptionFit.h"
#include "uConsolePanel.h"
#include "uDevList.h"
#include "uDmDatabase.h"
#include "uExportPanel.h"
#include "uFirewall.h"
#include "uFrmView.h"
#include "uFwUpPart.h"
#include "uGlobals.h"
#include "uImportPanel.h"
#include "uIniOpt.h"
#include "uIniSearch.h"
#include "uIniSys.h"
#include "uLanguageMenu.h"
#include "uLanguageRes.h"
#include "uLogCtrl.h"
#include "uLogWidget.h"
#include "uMainActions.h"
#include "uModeController.h"
#include "uParamArea.h"
#include "uParamGrid.h"
#include "uParamRW.h"
#include "uPaths.h"
#include "uPerformBar.h"
#include "uPluginBridge.h"
#include "uSearchBar.h"
#include "uSendIntf.h"
#include "uSerialBar.h"
#include "uSoftCfg.h"
#include "uStatusMonitor.h"
#include "uTextUtil.h"
#include "uTranslation.h"
#include "uUiError.h"
#include "uVersion.h"
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QtConcurrent/QtConcurrentRun>

namespace {

/// The command database; a missing one is an error like a failing one.
TDmDatabase &Db() {
    TDmDatabase *db = DmDatabase();
    if (!db)
        throw EDatabaseError(QStringLiteral("The command database is not open"));
    return *db;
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
}

// ---- Parts ----------------------------------------------------------------------------------

TParamGrid *TfrmMain::Grid() const {
    return FParamArea->Grid();
}

TSearchBar *TfrmMain::SearchBar() const {
    return FActions->SearchBar();
}

TSerialBar *TfrmMain::SerialBar() const {
    return FActions->SerialBar();
}

TLogWidgetView *TfrmMain::LogView() const {
    return FConsole->LogView();
}

ISend *TfrmMain::Trx() const {
    return FMode->Trx();
}

bool TfrmMain::IsUdpMode() const {
    return FMode->IsUdpMode();
}

TCfgModeHandshake *TfrmMain::CfgMode() const {
    return FMode->CfgMode();
}

// ---- Creation -------------------------------------------------------------------------------

void TfrmMain::FormCreate() {
    SetupAppearance();

    FMainLog = std::make_unique<TRichEditCtrl>(LogView(), QString());
    FMainLog->HeadFilter = gDefLogHeadFilter;
    FMainLog->MsgFontSize = 12;
    FMode->SetMainLog(FMainLog.get());
    FDevPanel->SetLog(FMainLog.get());
    FStatusMonitor->SetLog(FMainLog.get());
    FPlugins->SetLog(FMainLog.get());
    Grid()->Log = FMainLog.get();
    FExport->Log = FMainLog.get();
    connect(FConsole, &TConsolePanel::LogSaved, this, [this](const QString &AsFile) {
        if (FMainLog)
            FMainLog->AddHint(
                QStringLiteral("Log saved to %1")
                    .arg(QDir::toNativeSeparators(QFileInfo(AsFile).absoluteFilePath())));
    });
    FParamRW = new TParamRW(Grid(), FMainLog.get(), this);
    WireParts();

    SerialBar()->RestoreTexts(FSoftCfg);
    SearchBar()->SetValues(gIniSearch.SearchWord, gIniSearch.SearchPort, gIniSearch.SearchTarget,
                           FSoftCfg.LocalIp);
    SearchBar()->SetQueueValues(gIniOpt.ATUdpSendIntervalMs, gIniOpt.ATMaxReSendNum);
    // Not an edit: the settings keep their values; the controller takes them for its modes.
    FMode->SetSearchParams(SearchBar()->Params());
    FMode->SetSerialParams(SerialBar()->Params());
    gShowStream = gIniOpt.ATShowStream;

    // The language before anything is shown: the stored choice, or the system's language.
    const QString langProblem = FLangMenu->BuildLanguageMenu(GetLanguageIniFile());
    if (!langProblem.isEmpty())
        FMainLog->AddWarn(langProblem);
    FLangMenu->SelectLanguageByLocale(TLanguageMenu::StartLocale());

    FMainLog->AddHint(QStringLiteral("QavCfg V%1, home folder %2")
                          .arg(GetFileVersionText(), QDir::toNativeSeparators(GetExeDir())));
}

void TfrmMain::SetupAppearance() {
    BuildParts();
    ClearDevsAndGrid();
    resize(1280, 800);
    setWindowState(windowState() | Qt::WindowMaximized);
}

void TfrmMain::BuildParts() {
    FMode = new TModeController(this);
    FMode->setObjectName(QStringLiteral("ModeController"));
    FActions = new TMainActions(this, FMode);
    FDevPanel = new TDevListPanel(this);
    FParamArea = new TParamArea(this);
    FConsole = new TConsolePanel(this);
    FMode->SetLogView(FConsole->LogView());
    FLangMenu = new TLanguageMenu(FActions->LangButton(), gTranslations(), this);
    connect(FLangMenu, &TLanguageMenu::TranslationChanged, this, &TfrmMain::TranslationChanged);
    connect(FActions->ActionUiDebug, &QAction::triggered, this, &TfrmMain::ShowUiInspector);
    FStatusMonitor = new TStatusMonitor(FMode, FParamArea);
    FParamArea->SetStatusMonitor(FStatusMonitor);
    // The pane shows in network mode whenever the grid shows its selected-devices row.
    connect(FParamArea, &TParamArea::SelectedDevsShown, FStatusMonitor, [this] {
        if (FMode->IsUdpMode())
            FStatusMonitor->ShowStatusMonitor(true);
    });
    connect(this, &TfrmMain::RetranslateRequested, FStatusMonitor, &TStatusMonitor::Retranslate);
    FExport = new TExportPanel(FActions, FParamArea->Grid(), FParamArea);
    FParamArea->AddSplitPanel(FExport);
    // The import panel replaces the whole parameter area while it is shown.
    FImport = new TImportPanel(FActions, this);
    FPlugins = new TPluginBridge(this, FMode, FActions, FDevPanel, FParamArea->PerformBar());
    FFwUp = new TFwUpPart(this, FActions->ActionFwUp, FConsole->LogView());
    // The same firewall question as at start-up, asked again at each opening.
    FFwUp->FirewallProbe = [] { return FirewallProbe && FirewallProbe(); };

    FMainSplitter = new QSplitter(Qt::Horizontal, this);
    FMainSplitter->setObjectName(QStringLiteral("RzSplitterMain"));
    FMainSplitter->addWidget(FDevPanel);
    FMainSplitter->addWidget(FParamArea);
    FMainSplitter->addWidget(FImport);
    FMainSplitter->addWidget(FConsole);
    // The grid gets the larger share of any growth; the first sizes are set once the window
    // has its size (PlaceSplitter).
    FMainSplitter->setStretchFactor(0, 1);
    FMainSplitter->setStretchFactor(1, 4);
    FMainSplitter->setStretchFactor(2, 4);
    FMainSplitter->setStretchFactor(3, 3);
    // Dragged, never closed.
    FMainSplitter->setChildrenCollapsible(false);
    setCentralWidget(FMainSplitter);

    FStatusMode = new QLabel(this);
    FStatusMode->setObjectName(QStringLiteral("dxStatusMode"));
    statusBar()->setObjectName(QStringLiteral("dxStatusBar"));
    statusBar()->addWidget(FStatusMode);

    // The device list (and with it its splitter handle) belongs to network mode.
    FActions->AddModeRow(FDevPanel, TMainActions::InUdp());
    connect(this, &TfrmMain::RetranslateRequested, FActions, &TMainActions::Retranslate);
    connect(this, &TfrmMain::RetranslateRequested, FDevPanel, &TDevListPanel::Retranslate);
    connect(this, &TfrmMain::RetranslateRequested, FParamArea, &TParamArea::Retranslate);
    connect(this, &TfrmMain::RetranslateRequested, FConsole, &TConsolePanel::Retranslate);
    connect(this, &TfrmMain::RetranslateRequested, FFwUp, &TFwUpPart::Retranslate);
    connect(this, &TfrmMain::RetranslateRequested, FExport, &TExportPanel::Retranslate);
    connect(this, &TfrmMain::RetranslateRequested, FImport, &TImportPanel::Retranslate);
    connect(this, &TfrmMain::RetranslateRequested, this, &TfrmMain::ShowModeInStatus);
    connect(this, &TfrmMain::RetranslateRequested, this, &TfrmMain::ShowSelectedDevsHint);
}

void TfrmMain::WireParts() {
    TParamGrid *grid = Grid();
    grid->GetSend = [this] { return FMode->Trx(); };
    FParamRW->GetSend = [this] { return FMode->Trx(); };
    FParamRW->OnDevIconChanged = [this](TDevice *ADev, int AiIcon) {
        FDevPanel->SetDevIcon(ADev, AiIcon);
    };
    TPerformBar *perform = FParamArea->PerformBar();
    perform->GetSend = [this] { return FMode->Trx(); };
    perform->OnPerformEntry = [this](const QString &AsName, const QString &AsCaption,
                                     const QString &AsSendText) {
        FDevPanel->AddPerformEntry(AsName, AsCaption, AsSendText);
    };
    // The plug-in buttons follow the perform buttons.
    FParamRW->OnRebuildPerformButtons = [this, perform] {
        perform->RebuildPerformButtons();
        FPlugins->BuildPluginToolButtons();
        FitCaptions(perform);
    };
    FConsole->GetSend = [this] { return FMode->Trx(); };
    FImport->GetSend = [this] { return FMode->Trx(); };
    connect(FActions->ActionImport, &QAction::toggled, this, &TfrmMain::ShowImportPanel);

    connect(FMode, &TModeController::NewDevice, FDevPanel, &TDevListPanel::LvDevsAdd);
    connect(FMode, &TModeController::QueryResult, FParamRW, &TParamRW::DoRcvQuery);
    connect(FMode, &TModeController::SaveResult, FParamRW, &TParamRW::DoRcvSave);
    // The device list shows what each module's last exchange found, and a read's progress.
    connect(FMode, &TModeController::QueryResult, FDevPanel, &TDevListPanel::NoteResult);
    connect(FMode, &TModeController::SaveResult, FDevPanel, &TDevListPanel::NoteResult);
    connect(FParamRW, &TParamRW::ReadProgress, FDevPanel, &TDevListPanel::ShowReadProgress);
    connect(FMode, &TModeController::AboutToRelease, this, &TfrmMain::OnAboutToRelease);
    connect(FMode, &TModeController::TrxChanged, this, &TfrmMain::OnTrxChanged);

    FActions->OnReadDevParams = [this](TDevice *ADev) { ReadDevParams(ADev); };
    FDevPanel->OnReadDevParams = [this](TDevice *ADev) {
        RunGuarded(this, [&] { ReadDevParams(ADev); });
    };
    FDevPanel->OnSelectionChanged = [this] { OnSelectionChanged(); };
    FDevPanel->OnClearGrid = [this] { FParamArea->ClearRows(); };
    FDevPanel->OnFwUp = [this](TDevice *ADev) { FFwUp->OpenForDevice(ADev); };
    connect(FDevPanel, &TDevListPanel::DebugSwitch, this, &TfrmMain::SetDebugMode);
    connect(FConsole, &TConsolePanel::DebugSwitch, this, &TfrmMain::SetDebugMode);
    connect(perform, &TPerformBar::SetAllRequested, this,
            [this] { RunGuarded(this, [this] { FParamRW->SetAll(); }); });
}

// ---- Showing --------------------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent *AEvent) {
    QMainWindow::showEvent(AEvent);
    if (FbShown)
        return;
    FbShown = true;
    PlaceSplitter();
    FormShow();
}

void TfrmMain::PlaceSplitter() {
    // The device list starts exactly as wide as its columns need (a whole address and MAC);
    // of the rest the grid takes four sevenths, the log three.
    const int dev = FDevPanel->sizeHint().width();
    const int rest = qMax(0, FMainSplitter->width() - dev - 2 * FMainSplitter->handleWidth());
    // The parameter area and the import panel share one place; only one is shown.
    FMainSplitter->setSizes({dev, rest * 4 / 7, rest * 4 / 7, rest - rest * 4 / 7});
}

void TfrmMain::ShowImportPanel(bool AbOn) {
    QList<int> sizes = FMainSplitter->sizes();
    const int from = FMainSplitter->indexOf(AbOn ? static_cast<QWidget *>(FParamArea) : FImport);
    const int to = FMainSplitter->indexOf(AbOn ? static_cast<QWidget *>(FImport) : FParamArea);
    sizes[to] = sizes[from];
    sizes[from] = 0;
    FImport->setVisible(AbOn);
    FParamArea->setVisible(!AbOn);
    FMainSplitter->setSizes(sizes);
}

void TfrmMain::FormShow() {
    RunGuarded(this, [this] { FPlugins->LoadPlugins(); });
    if (FbDbPending)
        FMainLog->AddHint(QStringLiteral("Preparing the command database..."));
    else
        FormShowWithDatabase();
}

void TfrmMain::FormShowWithDatabase() {
    FbShowFinished = true;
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
    if (RunGuarded(this, [&udp] { udp = Db().QueryOptBool(QStringLiteral("default_use_udp")); }))
        FActions->SwitchMode(udp ? tmUdp : tmUart);
    // Hidden until the grid shows a device selection.
    FStatusMonitor->ShowStatusMonitor(false);
    CheckFirewall();
}

void TfrmMain::CheckFirewall() {
    if (!FirewallProbe)
        return;
    // The front-ends can take seconds to answer: the window paints and works meanwhile.
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        watcher->deleteLater();
        ApplyFirewallResult(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([probe = FirewallProbe] {
        try {
            return probe();
        } catch (...) {
            return false; // an unknown state counts as off
        }
    }));
}

void TfrmMain::ApplyFirewallResult(bool AbOn) {
    if (!AbOn || FbDestroyed)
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

void TfrmMain::OnAboutToRelease() {
    // The rows refer to the old registry's devices and their orders.
    ClearDevsAndGrid();
    FDevPanel->SetTrx(nullptr);
}

void TfrmMain::OnTrxChanged() {
    const bool udp = FMode->IsUdpMode();
    FDevPanel->SetTrx(udp ? FMode->Trx() : nullptr);
    if (udp)
        RunGuarded(this, [this] {
            FDevPanel->SetFwUpVisible(Db().QueryOptBool(QStringLiteral("eth_fw_up_enable")));
        });
    ShowSelectedDevsHint();
    ShowModeInStatus();
}

void TfrmMain::ShowModeInStatus() {
    // The mode buttons' own captions, so the status follows the language with them.
    FStatusMode->setText(FMode->IsUdpMode()    ? GetResText(QStringLiteral("resCptActionUseUdp"))
                         : FMode->IsUartMode() ? GetResText(QStringLiteral("resCptActionUseUart"))
                                               : QString());
}

void TfrmMain::ClearDevsAndGrid() {
    FDevPanel->ClearRows();
    FParamArea->ClearRows();
}

void TfrmMain::ActionSearchExecute() {
    if (FbDbPending) {
        FMainLog->AddWarn(
            QStringLiteral("The command database is not ready yet; the search is not started"));
        return;
    }
    FActions->ActionSearchExecute();
}

void TfrmMain::SetDatabasePending(bool AbPending) {
    // The end of a wait the log announced.
    if (FbDbPending && !AbPending && FbShown && FMainLog)
        FMainLog->AddHint(QStringLiteral("The command database is ready"));
    FbDbPending = AbPending;
    const QList<QWidget *> parts{FActions->ToolBar(), FDevPanel, FParamArea, FImport};
    for (QWidget *w : parts)
        w->setEnabled(!AbPending);
    if (!AbPending && FbShown && !FbShowFinished && !FbDestroyed)
        FormShowWithDatabase();
}

void TfrmMain::ActionUartQueryUpdate() {
    FActions->ActionUartQueryUpdate();
}

void TfrmMain::ReadDevParams(TDevice *ADev) {
    if (ADev)
        FParamRW->ReadDevParams(ADev);
}

void TfrmMain::OnSelectionChanged() {
    Grid()->ShowSelectedDevsRow();
    ShowSelectedDevsHint();
}

void TfrmMain::ShowSelectedDevsHint() {
    FImport->SetSelectedDevsHint(FMode->Trx() ? FMode->Trx()->GetDevsRowCaption() : QString());
}

void TfrmMain::SetDebugMode(bool AbOn) {
    gDebugMode = AbOn;
    FActions->SetUiDebugVisible(AbOn);
}

void TfrmMain::Retranslate() {
    emit RetranslateRequested();
}

void TfrmMain::TranslationChanged() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TScopeGuard restore([] { QApplication::restoreOverrideCursor(); });
    Retranslate();
    // Database captions follow the language only through a rebuild; with no rows there is
    // nothing shown to rebuild.
    if (FParamRW && FDevPanel->List()->topLevelItemCount() > 0)
        RunGuarded(this, [this] { FParamRW->RebuildForLanguage(); });
    // A translation may bring captions of any length; the window keeps fitting the screen.
    FitCaptions(this);
}

void TfrmMain::ShowUiInspector() {
    if (!FView)
        FView = new TfrmView(this, this);
    FView->show();
    FView->raise();
}

// ---- Destruction ----------------------------------------------------------------------------

QStringList TfrmMain::FormDestroy() {
    QStringList errors;
    if (FbDestroyed)
        return errors;
    FbDestroyed = true;
    // No batch row goes out through a transceiver being released.
    FImport->Release();
    // The grid refers to the parameters of the shown device, the reader to the log.
    FParamArea->ClearRows();
    Grid()->Log = nullptr;
    FExport->Log = nullptr;
    delete FParamRW;
    FParamRW = nullptr;
    FDevPanel->SetLog(nullptr);
    FMode->SetMainLog(nullptr);
    FPlugins->SetLog(nullptr);
    FMainLog.reset();
    FDevPanel->ClearRows();
    FMode->Release();
    FFwUp->Release();
    try {
        gTranslations().Save();
    } catch (...) {
        errors << CurrentExceptionText();
    }
    SerialBar()->StoreTexts(FSoftCfg);
    FSoftCfg.LocalIp = SearchBar()->LocalIp();
    return errors;
}
