#pragma once
// The main window: toolbar, device list, parameter area, log and console. It owns the log
// controller and the current transceiver (network or serial mode) and wires the parts.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QToolBar;
class QToolButton;
class ISend;
class TCfgModeHandshake;
class TDevice;
class TDevListPanel;
class TLogWidgetView;
class TParamGrid;
class TParamRW;
class TRichEditCtrl;
class TSearchBar;
class TSerialBar;
class TSoftCfg;
class TTrx;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    /// ASoftCfg holds the restored control texts; it must outlive the window (the texts are
    /// stored back into it by FormDestroy). Runs FormCreate.
    explicit TfrmMain(TSoftCfg &ASoftCfg, QWidget *AParent = nullptr);
    ~TfrmMain() override;

    /// Releases what the window holds, in order, and writes Language.ini. Runs once (later
    /// calls do nothing). Returns the errors met, each naming its file; nothing is thrown.
    QStringList FormDestroy();

    // ---- Operations ----------------------------------------------------------------------
    /// Shows or hides the parts of the window that the option table switches.
    void ApplyModeOptions(bool AbUdp);
    /// Empties the device list view (the device objects stay) and the parameter grid.
    void ClearDevsAndGrid();
    /// Takes the search word, port and target from the search drop-down.
    void ApplySearchParams();
    /// Hands the serial-parameter bar to the transceiver (serial mode only).
    void ApplySerialParams();
    void ActionUseUdpExecute();
    void ActionUseUartExecute();
    /// Enables the serial read / enter / exit actions exactly while the port is open, and puts
    /// the matching action on the open/close switch.
    void ActionUartQueryUpdate();
    void ActionUartOpenExecute();
    void ActionUartCloseExecute();
    void ActionUartQueryExecute();
    void ActionEnCfgExecute();
    void ActionEntmExecute();
    void ActionSearchExecute();
    /// Reads a device's parameters into the grid.
    void ReadDevParams(TDevice *ADev);
    /// Turns the debug switch on or off and shows or hides the UI debug button.
    void SetDebugMode(bool AbOn);

    /// The current transceiver; none before the first mode is chosen.
    ISend *Trx() const { return FISend; }
    bool IsUdpMode() const;
    TRichEditCtrl *MainLog() const { return FMainLog.get(); }
    TLogWidgetView *LogView() const { return FLogView; }
    TDevListPanel *DevList() const { return FDevPanel; }
    TSearchBar *SearchBar() const { return FSearchBar; }
    TSerialBar *SerialBar() const { return FSerialBar; }
    TCfgModeHandshake *CfgMode() const { return FCfgMode; }
    TParamGrid *Grid() const { return FGrid; }
    TParamRW *ParamRW() const { return FParamRW; }

    /// The firewall question asked by FormShow (IsFirewallOn unless a test replaces it).
    static std::function<bool()> FirewallProbe;

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void FormCreate();
    void SetupAppearance();
    void FormShow();
    void BuildActions();
    void BuildToolBar();
    void BuildPanels();
    void CheckFirewall();
    /// Retires the current transceiver: inactive, no timer, no handlers; freed once no nested
    /// event loop can still be inside it.
    void ReleaseTrx();
    void FreeRetired();
    /// Makes ATrx the current transceiver, with the mode's send interval, the queue's resend
    /// count and the main log.
    void SetTrx(TTrx *ATrx, int AiSendIntervalMs);
    /// A mode switch: the mode buttons stay disabled while it runs, the current transceiver is
    /// retired, then ASetup installs and wires the new one.
    void SwitchMode(const std::function<void()> &ASetup);
    void RegisterResultHandlers();
    void SyncModeButtons();
    void SetModeButtonsEnabled(bool AbEnabled);
    void OnSelectionChanged();

    TSoftCfg &FSoftCfg;
    bool FbShown = false;
    bool FbDestroyed = false;

    // Log
    QPlainTextEdit *FLogEdit = nullptr;
    TLogWidgetView *FLogView = nullptr;
    std::unique_ptr<TRichEditCtrl> FMainLog;

    // Transceiver
    TTrx *FTrx = nullptr;
    ISend *FISend = nullptr;
    TCfgModeHandshake *FCfgMode = nullptr;
    QList<QPointer<TTrx>> FRetired;

    // Parts
    TDevListPanel *FDevPanel = nullptr;
    TSearchBar *FSearchBar = nullptr;
    TSerialBar *FSerialBar = nullptr;
    QGroupBox *FParamsBox = nullptr;
    TParamGrid *FGrid = nullptr;
    TParamRW *FParamRW = nullptr;
    QSplitter *FMainSplitter = nullptr;
    QSplitter *FLogSplitter = nullptr;
    QPlainTextEdit *FSendEdit = nullptr;
    QLabel *FStatusMode = nullptr;

    // Toolbar
    QToolBar *FToolBar = nullptr;
    QActionGroup *FModeGroup = nullptr;
    QAction *ActionUseUdp = nullptr;
    QAction *ActionUseUart = nullptr;
    QAction *ActionSearch = nullptr;
    QAction *ActionUartOpen = nullptr;
    QAction *ActionUartClose = nullptr;
    QAction *ActionUartQuery = nullptr;
    QAction *ActionEnCfg = nullptr;
    QAction *ActionEntm = nullptr;
    QAction *ActionFwUp = nullptr;
    QAction *ActionUiDebug = nullptr;
    QAction *ActionCmdSet = nullptr;
    QAction *ActionImpExp = nullptr;
    QAction *ActionExport = nullptr;
    QAction *ActionImport = nullptr;
    QAction *ActionSend = nullptr;
    QToolButton *FSearchButton = nullptr;
    QToolButton *FUartSwitch = nullptr;
    QToolButton *FSoftSetButton = nullptr;
    QToolButton *FLangButton = nullptr;
    // The toolbar's own actions of the buttons above, for their visibility.
    QAction *FSearchItem = nullptr;
    QAction *FUartSwitchItem = nullptr;
    QAction *FSoftSetItem = nullptr;
    QAction *FLangItem = nullptr;
};
