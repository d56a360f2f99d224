#pragma once
// The main window as the composition root: it creates and places its core pieces (mode
// controller, toolbar and actions, device list, parameter area, console), wires them with signal
// connections, owns the main log controller, and makes its feature parts from the registration
// table (MainPartTable), looping over them for placing, captions, first showing, device-menu
// entries and release. Each part owns its widgets, actions, captions and subscriptions.

#include "uMainPart.h"
#include <QList>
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

class TfrmMain : public QMainWindow, public IMainHost {
    Q_OBJECT
public:
    /// ASoftCfg holds the restored control texts; it must outlive the window (the texts are
    /// stored back into it by FormDestroy). Runs FormCreate, which makes the parts of
    /// MainPartTable() as it is then.
    explicit TfrmMain(TSoftCfg &ASoftCfg, QWidget *AParent = nullptr);
    ~TfrmMain() override;

    /// Releases what the window holds, in order, and lets the parts write their files
    /// (Language.ini). Runs once (later calls do nothing). Returns the errors met, each naming its
    /// file; nothing is thrown.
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
    void TranslationChanged() override;
    /// Whether a part offers the plug-in service at AsPath.
    bool OffersService(const QString &AsPath) const override;
    /// FirewallProbe's answer; unset or failing counts as off.
    bool IsFirewallOn() const override;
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
    // Feature parts; none when the registration table left them out.
    TExportPanel *ExportPanel() const;
    TImportPanel *ImportPanel() const;
    TFwUpPart *FwUp() const;
    TParamGrid *Grid() const;
    TParamRW *ParamRW() const { return FParamRW; }
    TStatusMonitor *StatusMonitor() const;
    TLanguageMenu *LanguageMenu() const;
    /// None before its first showing.
    TfrmView *UiInspector() const { return FView; }
    TPluginBridge *Plugins() const;
    /// The feature parts in registration order.
    const QList<IMainPart *> &Parts() const { return FParts; }
    /// The first part of type TPart; none when there is none.
    template <typename TPart> TPart *Part() const {
        for (IMainPart *p : FParts)
            if (auto *part = dynamic_cast<TPart *>(p))
                return part;
        return nullptr;
    }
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
    /// Every core piece and then every feature part re-captions its controls.
    void RetranslateRequested();

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void FormCreate();
    void SetupAppearance();
    void BuildParts();
    void WireParts();
    /// Makes the parts of the registration table and places their toolbar elements.
    void BuildFeatureParts();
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
    TfrmView *FView = nullptr;
    QSplitter *FMainSplitter = nullptr;
    QLabel *FStatusMode = nullptr;
    QList<IMainPart *> FParts;
};
