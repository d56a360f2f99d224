#pragma once
// The main window as the composition root: it creates and places its parts (mode controller,
// toolbar and actions, device list, parameter area, console), wires them with signal
// connections, keeps the order of creation, first showing and destruction, and owns the main
// log controller. Each part owns its widgets, actions, captions and subscriptions.

#include <QMainWindow>
#include <QStringList>
#include <functional>
#include <memory>

class QLabel;
class QSplitter;
class ISend;
class TCfgModeHandshake;
class TConsolePanel;
class TDevice;
class TDevListPanel;
class TExportPanel;
class TImportPanel;
class TFwUpPart;
class TLanguageMenu;
class TfrmView;
class TLogWidgetView;
class TMainActions;
class TModeController;
class TParamArea;
class TParamGrid;
class TParamRW;
class TPluginBridge;
class TRichEditCtrl;
class TSearchBar;
class TSerialBar;
class TSoftCfg;
class TStatusMonitor;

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
    /// Empties the device list view (the device objects stay) and the parameter grid.
    void ClearDevsAndGrid();
    /// Reads a device's parameters into the grid.
    void ReadDevParams(TDevice *ADev);
    /// Turns the debug switch on or off and shows or hides the UI debug button.
    void SetDebugMode(bool AbOn);
    /// Puts the device list, the parameter area and the log at their first widths: the list as
    /// wide as its columns need, the rest shared four to three.
    void PlaceSplitter();
    /// Re-captions the controls of every part in the current language (RetranslateRequested).
    void Retranslate();
    /// After a language switch: re-captions every part and, while the device list has rows,
    /// rebuilds the current device's grid and the perform buttons in the new language.
    void TranslationChanged();
    /// The UI inspector over this window, made on first use.
    void ShowUiInspector();
    /// Searches; refused with a log line while the command database is not ready.
    void ActionSearchExecute();
    void ActionUartQueryUpdate();
    /// While the command database is made ready elsewhere, the toolbar, the device list, the
    /// parameter area and the import panel are disabled, and the first showing leaves its
    /// database steps (caption, mode, firewall check) until the pending state ends.
    void SetDatabasePending(bool AbPending);
    bool IsDatabasePending() const { return FbDbPending; }

    // ---- Parts ---------------------------------------------------------------------------
    TModeController *Mode() const { return FMode; }
    TMainActions *Actions() const { return FActions; }
    TDevListPanel *DevList() const { return FDevPanel; }
    TParamArea *ParamArea() const { return FParamArea; }
    TConsolePanel *Console() const { return FConsole; }
    TExportPanel *ExportPanel() const { return FExport; }
    TImportPanel *ImportPanel() const { return FImport; }
    TFwUpPart *FwUp() const { return FFwUp; }
    TParamGrid *Grid() const;
    TParamRW *ParamRW() const { return FParamRW; }
    TStatusMonitor *StatusMonitor() const { return FStatusMonitor; }
    TLanguageMenu *LanguageMenu() const { return FLangMenu; }
    /// None before its first showing.
    TfrmView *UiInspector() const { return FView; }
    TPluginBridge *Plugins() const { return FPlugins; }
    TSearchBar *SearchBar() const;
    TSerialBar *SerialBar() const;
    TRichEditCtrl *MainLog() const { return FMainLog.get(); }
    TLogWidgetView *LogView() const;
    /// The current transceiver; none before the first mode is chosen.
    ISend *Trx() const;
    bool IsUdpMode() const;
    TCfgModeHandshake *CfgMode() const;

    /// The firewall question asked after the first showing, off the UI thread (IsFirewallOn
    /// unless a test replaces it).
    static std::function<bool()> FirewallProbe;

signals:
    /// Every part re-captions its controls (connect a part's Retranslate here).
    void RetranslateRequested();

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void FormCreate();
    void SetupAppearance();
    void BuildParts();
    void WireParts();
    void FormShow();
    /// The steps of the first showing that read the command database, and those after them.
    void FormShowWithDatabase();
    /// Asks FirewallProbe on a pool thread; ApplyFirewallResult takes the answer.
    void CheckFirewall();
    void ApplyFirewallResult(bool AbOn);
    void OnAboutToRelease();
    void OnTrxChanged();
    /// The mode in the status bar, in the current language.
    void ShowModeInStatus();
    void OnSelectionChanged();
    /// The import panel's hint: the selected-devices caption in the current language.
    void ShowSelectedDevsHint();
    /// The import panel takes the parameter area's place (and width) while import is on.
    void ShowImportPanel(bool AbOn);

    TSoftCfg &FSoftCfg;
    bool FbShown = false;
    bool FbDbPending = false;
    bool FbShowFinished = false;
    bool FbDestroyed = false;
    std::unique_ptr<TRichEditCtrl> FMainLog;

    TModeController *FMode = nullptr;
    TMainActions *FActions = nullptr;
    TDevListPanel *FDevPanel = nullptr;
    TParamArea *FParamArea = nullptr;
    TParamRW *FParamRW = nullptr;
    TConsolePanel *FConsole = nullptr;
    TExportPanel *FExport = nullptr;
    TImportPanel *FImport = nullptr;
    TFwUpPart *FFwUp = nullptr;
    TLanguageMenu *FLangMenu = nullptr;
    TfrmView *FView = nullptr;
    QSplitter *FMainSplitter = nullptr;
    QLabel *FStatusMode = nullptr;
    TStatusMonitor *FStatusMonitor = nullptr;
    TPluginBridge *FPlugins = nullptr;
};
