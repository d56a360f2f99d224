#pragma once
// The upgrade launcher: opens upgrade windows from the toolbar (manual upgrade, with the
// addresses of the last upgrade) and from the device list (with the device's addresses), after
// the firewall check; keeps one window per module address and the one upgrade server all its
// windows share. The window that upgrades the device list's ticked modules is opened from the
// toolbar and from the device list's menu, one at a time, on the same server. As a part of the main
// window it brings the manual upgrade button (shown in network mode by the database's option, and
// in serial mode where a plug-in offers the serial upgrade) and shows the device list's upgrade
// entry in network mode.

#include "uMainPart.h"
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class ILogView;
class QAction;
class QWidget;
class TDevice;
class QMenu;
class TFrmDevFwUp;
class TFrmDevsFwUp;
class TFwUpSvr;
struct TrFwUpTarget;

class TFwUpPart : public QObject, public IMainPart {
    Q_OBJECT
public:
    /// The serial upgrade a plug-in may offer.
    static const QString cUartFwUpPath;

    /// Windows open over AWindow; AActionFwUp is the toolbar's manual upgrade; the server logs
    /// into ALogView, which must outlive Release.
    TFwUpPart(QWidget *AWindow, QAction *AActionFwUp, ILogView *ALogView);
    /// The main window's part: its own manual upgrade button, the console's log, the host's
    /// firewall question.
    explicit TFwUpPart(const TMainPartContext &ACtx);
    ~TFwUpPart() override;

    QList<TToolEntry> ToolEntries() const override;
    void Start() override;
    /// The device menu's entry that upgrades the ticked modules.
    void AddDevMenuEntries(QMenu *AMenu) override;

    /// The shared server, created (with its log) on first use.
    TFwUpSvr *GetUpgradeServer();
    /// The toolbar: a window with the addresses and file of the last upgrade.
    void ActionFwUpExecute();
    /// The device list's entry: a window for ADev (its reachability is checked by the list).
    void OpenForDevice(const TDevice *ADev);
    /// After the firewall check, the window of AsDevIp: an open one is raised, otherwise a new
    /// one is made with these fields. Nullptr when the firewall is on.
    TFrmDevFwUp *OpenWindow(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                            const QString &AsSvrIp, int AiBindingIndex);
    /// The windows open now.
    QList<TFrmDevFwUp *> Windows() const;
    /// After the firewall check, the window that upgrades ATargets: the open one is raised (and
    /// takes ATargets unless it is upgrading), otherwise it is made. Nullptr when the firewall
    /// is on.
    TFrmDevsFwUp *OpenManyWindow(const QString &AsFileName, const QList<TrFwUpTarget> &ATargets);
    /// The toolbar's and the device menu's entry: the window for the device list's ticked
    /// modules.
    void OpenForTicked();
    /// The window that upgrades many modules, while it is open.
    TFrmDevsFwUp *ManyWindow() const;
    /// The manual upgrade button's menu entry for the ticked modules.
    QAction *ActionFwUpMany() const { return FActionMany; }
    QAction *MenuFwUpMany() const { return FMenuMany; }
    /// Closes every window and frees the server (the main window's shutdown). Runs once.
    void Release() override;
    /// Re-captions the button and the open windows.
    void Retranslate() override;
    /// The toolbar's manual upgrade.
    QAction *ActionFwUp() const { return FAction; }

    /// Whether the host firewall is on; unset or failing counts as off.
    std::function<bool()> FirewallProbe;

private:
    bool FirewallRefuses();
    /// Shows or hides the entries for the ticked modules, the upgrade button's menu with them.
    void ShowManyEntries(bool AbShow);

    QWidget *FWindow;
    QAction *FAction;
    QAction *FActionMany;
    QAction *FMenuMany;
    QPointer<QMenu> FManyMenu; ///< the upgrade button's menu (owned by the window)
    TMainPartContext FCtx;
    ILogView *FLogView;
    std::unique_ptr<TFwUpSvr> FSvr;
    QList<QPointer<TFrmDevFwUp>> FWindows;
    QPointer<TFrmDevsFwUp> FManyWindow;
    bool FbReleased = false;
};
