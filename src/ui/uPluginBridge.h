#pragma once
// The plug-in bridge of the main window: loads the plug-in libraries at the window's first
// showing, offers each plug-in window as an entry of the device menu or a button on the
// perform toolbar, hands it the module it was opened for, and relays text between the open
// plug-in window and that module: every text a module sends goes out as the notification
// "<MAC>/Dev2Dll"; a plug-in's "Dll2Dev/<MAC>" notification writes a log line ("Log") or
// sends a text to the module ("Str"). As a part of the main window it loads at the first
// showing, adds its device-menu entries, follows each rebuild of the perform toolbar with its
// buttons and answers which plug-in services there are.

#include "qavcfg/QavPlugin.h"
#include "uMainPart.h"
#include <QObject>
#include <QSet>
#include <QString>
#include <memory>

class QAction;
class QToolButton;
class ISend;
class TDevice;
class TDevListPanel;
class TModeController;
class TPerformBar;
class TPluginManager;
class TRichEditCtrl;

class TPluginBridge : public QObject, public IQavNotifyHandler, public IMainPart {
    Q_OBJECT
public:
    static const QString cDevPopupMenuPath;
    static const QString cDevParamToolBarPath;

    /// Opens plug-in windows over the context's window for the devices of its device list and
    /// perform toolbar; logs into the context's log.
    explicit TPluginBridge(const TMainPartContext &ACtx);
    ~TPluginBridge() override;

    /// Loads the plug-ins (a failure goes to the error box).
    void FirstShow() override;
    /// One entry per plug-in window of the device menu's folder.
    void AddDevMenuEntries(QMenu *AMenu) override;
    void RebuildGridButtons() override { BuildPluginToolButtons(); }
    bool OffersService(const QString &AsPath) const override;
    void Release() override { FLog = nullptr; }

    void SetLog(TRichEditCtrl *ALog) { FLog = ALog; }
    TPluginManager *Manager() const { return FManager.get(); }

    /// Starts without plug-ins (the option --no-plugins): LoadPlugins loads none and says so.
    void SetPluginsOff(bool AbOff) { FbOff = AbOff; }
    /// Loads the plug-ins of AsDirs (default: the plug-in folders) once; later calls do nothing.
    /// A service whose "GetMessage" throws gets no device-menu entry (its plug-in file and the
    /// reason are logged); the others still do.
    void LoadPlugins();
    void LoadPlugins(const QStringList &ADirs);
    /// Makes the toolbar's plug-in buttons that are not there yet (a spacer before each).
    void BuildPluginToolButtons();
    /// The device-menu entry of position AIndex was chosen.
    void DoDevPopupPlugin(int AIndex);
    /// The toolbar button of position AIndex was clicked.
    void DoParamToolBarPlugin(int AIndex);
    /// Offers a text ADev sent to the plug-ins ("<MAC>/Dev2Dll").
    void ForwardRcvStrToPlugins(TDevice *ADev, const QString &AsStr);
    /// A plug-in's "Dll2Dev/<MAC>" notification.
    void HandlePluginNotify(int AId, const TQavParams &AParams);
    void HandleNotify(int AId, const TQavParams &AParams) override {
        HandlePluginNotify(AId, AParams);
    }

private:
    /// A line of the plug-in loading: into the main log and on standard error.
    void Log(bool AbWarn, const QString &AsText);
    /// The form service at AIndex of folder AsPath that offers the message call; none else.
    IQavFormService *FormAt(const QString &AsPath, int AIndex) const;
    /// Caption (and name) from the service's answer to "GetMessage". False when the service
    /// threw; that is logged with its plug-in file and the reason, once: such a service is
    /// not asked again.
    bool AskPresentation(IQavFormService *AForm, TQavParams &AAnswer);
    /// Steps shared by both handlers: hand over ADev, subscribe, show, unsubscribe.
    void OpenForDevice(IQavFormService *AForm, TDevice *ADev, const TQavParams &ADetails);
    /// The device whose MAC the device menu's title shows.
    TDevice *MenuDevice() const;

    QWidget *FWindow;
    TModeController *FMode;
    TDevListPanel *FDevList;
    TPerformBar *FPerformBar;
    TRichEditCtrl *FLog = nullptr;
    std::unique_ptr<TPluginManager> FManager;
    bool FbLoaded = false;
    bool FbOff = false;
    QSet<const IQavFormService *> FFailed;
};
