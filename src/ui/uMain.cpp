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

std::function<bool()> TfrmMain::FirewallProbe = [] { return ::IsFirewallOn(); };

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

TExportPanel *TfrmMain::ExportPanel() const {
    return Part<TExportPanel>();
}

TImportPanel *TfrmMain::ImportPanel() const {
    return Part<TImportPanel>();
}

TFwUpPart *TfrmMain::FwUp() const {
    return Part<TFwUpPart>();
}

TStatusMonitor *TfrmMain::StatusMonitor() const {
    return Part<TStatusMonitor>();
}

TLanguageMenu *TfrmMain::LanguageMenu() const {
    return Part<TLanguageMenu>();
}

TPluginBridge *TfrmMain::Plugins() const {
    return Part<TPluginBridge>();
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

    connect(FConsole, &TConsolePanel::LogSaved, this, [this](const QString &AsFile) {
        if (FMainLog)
            FMainLog->AddHint(
                QStringLiteral("Log saved to %1")
                    .arg(QDir::toNativeSeparators(QFileInfo(AsFile).absoluteFilePath())));
    });
    SerialBar()->RestoreTexts(FSoftCfg);
    SearchBar()->SetValues(gIniSearch.SearchWord, gIniSearch.SearchPort, gIniSearch.SearchTarget,
                           FSoftCfg.LocalIp);
    SearchBar()->SetQueueValues(gIniOpt.ATUdpSendIntervalMs, gIniOpt.ATMaxReSendNum);
    // Not an edit: the settings keep their values; the controller takes them for its modes.
    FMode->SetSearchParams(SearchBar()->Params());
    FMode->SetSerialParams(SerialBar()->Params());
    gShowStream = gIniOpt.ATShowStream;

    // The language among them, before anything is shown.
    for (IMainPart *part : std::as_const(FParts))
        part->Start();

    FMainLog->AddHint(QStringLiteral("QavCfg V%1, home folder %2")
                          .arg(GetFileVersionText(), QDir::toNativeSeparators(GetExeDir())));
}

void TfrmMain::SetupAppearance() {
    BuildParts();
    WireParts();
    BuildFeatureParts();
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
    connect(FActions->ActionUiDebug, &QAction::triggered, this, &TfrmMain::ShowUiInspector);

    FMainLog = std::make_unique<TRichEditCtrl>(LogView(), QString());
    FMainLog->HeadFilter = gDefLogHeadFilter;
    FMainLog->MsgFontSize = 12;
    FMode->SetMainLog(FMainLog.get());
    FDevPanel->SetLog(FMainLog.get());
    Grid()->Log = FMainLog.get();
    FParamRW = new TParamRW(Grid(), FMainLog.get(), this);

    FMainSplitter = new QSplitter(Qt::Horizontal, this);
    FMainSplitter->setObjectName(QStringLiteral("RzSplitterMain"));
    FMainSplitter->addWidget(FDevPanel);
    FMainSplitter->addWidget(FParamArea);
    FMainSplitter->addWidget(FConsole);
    // The grid gets the larger share of any growth; the first sizes are set once the window
    // has its size (PlaceSplitter).
    FMainSplitter->setStretchFactor(0, 1);
    FMainSplitter->setStretchFactor(1, 4);
    FMainSplitter->setStretchFactor(2, 3);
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
    connect(this, &TfrmMain::RetranslateRequested, this, &TfrmMain::ShowModeInStatus);
    connect(this, &TfrmMain::RetranslateRequested, this, [this] {
        for (IMainPart *part : std::as_const(FParts))
            part->Retranslate();
    });
}

void TfrmMain::BuildFeatureParts() {
    TMainPartContext ctx;
    ctx.Window = this;
    ctx.Host = this;
    ctx.Mode = FMode;
    ctx.Log = FMainLog.get();
    ctx.Actions = FActions;
    ctx.DevList = FDevPanel;
    ctx.ParamArea = FParamArea;
    ctx.ParamRW = FParamRW;
    ctx.Console = FConsole;
    ctx.Columns = FMainSplitter;
    for (const TMainPartEntry &entry : std::as_const(MainPartTable())) {
        IMainPart *part = entry.Make(ctx);
        FParts.append(part);
        for (const TToolEntry &tool : part->ToolEntries())
            FActions->PlaceToolEntry(tool);
    }
}

bool TfrmMain::OffersService(const QString &AsPath) const {
    for (const IMainPart *part : FParts)
        if (part->OffersService(AsPath))
            return true;
    return false;
}

bool TfrmMain::IsFirewallOn() const {
    try {
        return FirewallProbe && FirewallProbe();
    } catch (...) {
        return false; // an unknown state counts as off
    }
}

void TfrmMain::WireParts() {
    TParamGrid *grid = Grid();
    grid->GetSend = [this] { return FMode->Trx(); };
    FParamRW->GetSend = [this] { return FMode->Trx(); };
    FParamRW->OnDevIconChanged = [this](TDevice *ADev, int AiIcon) {
        FDevPanel->SetDevIcon(ADev, AiIcon);
    };
    // The parts' buttons under the grid follow each device's grid, in part order.
    FParamRW->OnRebuildPerformButtons = [this] {
        for (IMainPart *part : std::as_const(FParts))
            part->RebuildGridButtons();
        FitCaptions(FParamArea->PerformBar());
    };
    FConsole->GetSend = [this] { return FMode->Trx(); };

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
    connect(FDevPanel, &TDevListPanel::SelectionChanged, this, &TfrmMain::OnSelectionChanged);
    FDevPanel->OnClearGrid = [this] { FParamArea->ClearRows(); };
    connect(FDevPanel, &TDevListPanel::DebugSwitch, this, &TfrmMain::SetDebugMode);
    connect(FConsole, &TConsolePanel::DebugSwitch, this, &TfrmMain::SetDebugMode);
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
    // A part's column beside the parameter area shares its place; only one of them is shown.
    QList<int> sizes;
    for (int i = 0; i < FMainSplitter->count(); ++i) {
        const QWidget *w = FMainSplitter->widget(i);
        sizes << (w == FDevPanel ? dev : w == FConsole ? rest - rest * 4 / 7 : rest * 4 / 7);
    }
    FMainSplitter->setSizes(sizes);
}

void TfrmMain::FormShow() {
    for (IMainPart *part : std::as_const(FParts))
        part->FirstShow();
    for (IMainPart *part : std::as_const(FParts))
        part->AddDevMenuEntries(FDevPanel->DevMenu());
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
    for (IMainPart *part : std::as_const(FParts))
        part->FirstShowDone();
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
    // The toolbar and every column but the console (and its log).
    FActions->ToolBar()->setEnabled(!AbPending);
    for (int i = 0; i < FMainSplitter->count(); ++i)
        if (FMainSplitter->widget(i) != FConsole)
            FMainSplitter->widget(i)->setEnabled(!AbPending);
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
    // No batch row goes out through a transceiver being released; no part logs any more.
    for (IMainPart *part : std::as_const(FParts))
        part->Release();
    // The grid refers to the parameters of the shown device, the reader to the log.
    FParamArea->ClearRows();
    Grid()->Log = nullptr;
    delete FParamRW;
    FParamRW = nullptr;
    FDevPanel->SetLog(nullptr);
    FMode->SetMainLog(nullptr);
    FMainLog.reset();
    FDevPanel->ClearRows();
    FMode->Release();
    for (IMainPart *part : std::as_const(FParts))
        errors << part->StoreFiles();
    SerialBar()->StoreTexts(FSoftCfg);
    FSoftCfg.LocalIp = SearchBar()->LocalIp();
    return errors;
}
