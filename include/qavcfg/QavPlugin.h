#pragma once
// The interface QavCfg plug-ins compile against. Only this header (and Qt) is needed.
//
// A plug-in is a Qt plug-in (a shared library with Q_PLUGIN_METADATA) whose root object
// implements IQavPlugin. After loading, the program calls Register once with its host: the
// plug-in adds its services to folders addressed by paths and may keep the host's
// notification manager. Services stay owned by the plug-in and must live until the program
// ends (plug-ins are never unloaded while it runs). The program deletes the root object as it
// ends, while the host and its notification manager still exist: its destructor may
// unsubscribe and release its services. A plug-in that throws from Register is skipped: what it
// added is taken back and its root object deleted; one that throws from a message call gets no
// menu entry or button.
//
// Folders the program reads:
//   "/Services/Form/DevPopupMenu"    one device-menu entry per form service
//   "/Services/Form/DevParamToolBar" one button per form service on the perform toolbar
//   "/Services/Forms/Uart/FwUp"      a service here shows the manual upgrade action in serial mode
//
// Messages the program sends to a form service (input list, "@" names the message):
//   "@"="GetMessage"  answer "Caption" (and "Name" for toolbar buttons) in the output list
//   "@"="SetMessage"  the device: "IP", "Name", "MAC", "Ver", "BindIP" (device menu) or "MAC"
//                     (toolbar); sent only when IsReady() answers true, right before ShowModal
//
// Notifications (names mapped to identities by the notification manager):
//   MAC + "/Dev2Dll"  program to plug-in: one unnamed value, each text the module sent
//   "Dll2Dev/" + MAC  plug-in to program: values "Log", text (a line in the main log) or
//                     "Str", text (sent to the module unchanged); heard while the plug-in's
//                     window for that module is showing
// MAC is the module's 12 hexadecimal digits as listed. Every call is made on the program's
// user-interface thread; Send from another thread is delivered there later.

#include <QList>
#include <QObject>
#include <QString>
#include <QtPlugin>

class QWidget;

/// An ordered list of named text values. Names may repeat or be empty.
class TQavParams {
public:
    TQavParams() = default;
    TQavParams(std::initializer_list<std::pair<QString, QString>> AItems) {
        for (const auto &item : AItems)
            Add(item.first, item.second);
    }

    TQavParams &Add(const QString &AsName, const QString &AsValue) {
        FItems.append({AsName, AsValue});
        return *this;
    }
    int Count() const { return int(FItems.size()); }
    QString Name(int AIndex) const { return FItems.value(AIndex).first; }
    QString Value(int AIndex) const { return FItems.value(AIndex).second; }
    /// Whether a value of that name is in the list.
    bool Has(const QString &AsName) const { return IndexOf(AsName) >= 0; }
    /// The first value of that name; an empty text when there is none.
    QString Value(const QString &AsName) const { return Value(IndexOf(AsName)); }
    int IndexOf(const QString &AsName) const {
        for (int i = 0; i < Count(); ++i)
            if (FItems.at(i).first == AsName)
                return i;
        return -1;
    }
    void Clear() { FItems.clear(); }

private:
    QList<std::pair<QString, QString>> FItems;
};

class IQavFormService;

/// Something a plug-in offers in a folder.
class IQavService {
public:
    virtual ~IQavService() = default;
    /// The service's name (the fallback caption and button name).
    virtual QString Name() const = 0;
    /// The service as a form service; none for other kinds.
    virtual IQavFormService *Form() { return nullptr; }
};

/// A plug-in window.
class IQavFormService : public IQavService {
public:
    IQavFormService *Form() override { return this; }
    /// Shows the window modally; returns when it is closed.
    virtual void ShowModal() = 0;
    /// Whether the service wants the device handed over before it shows.
    virtual bool IsReady() = 0;
    /// Whether Message may be called.
    virtual bool HasMessage() const { return true; }
    /// Handles a message; AOut is none when no answer is wanted.
    virtual void Message(const TQavParams &AIn, TQavParams *AOut) = 0;
};

/// Receives notifications it subscribed to.
class IQavNotifyHandler {
public:
    virtual ~IQavNotifyHandler() = default;
    virtual void HandleNotify(int AId, const TQavParams &AParams) = 0;
};

/// Named notifications: each name has one identity (never -1) for the whole run.
class IQavNotifyManager {
public:
    virtual ~IQavNotifyManager() = default;
    virtual int IdByName(const QString &AsName) = 0;
    /// The name of an identity; empty for an unknown one.
    virtual QString NameOfId(int AId) const = 0;
    /// A handler subscribes once; a second call changes nothing.
    virtual void Subscribe(int AId, IQavNotifyHandler *AHandler) = 0;
    virtual void Unsubscribe(int AId, IQavNotifyHandler *AHandler) = 0;
    /// Delivers AParams to every subscriber of AId before it returns. A handler unsubscribed
    /// during the delivery gets nothing more.
    virtual void Send(int AId, const TQavParams &AParams) = 0;
};

/// What the program offers a plug-in when it registers.
class IQavHost {
public:
    virtual ~IQavHost() = default;
    /// Adds a service to a folder ("/Services/Form/DevPopupMenu", ...); the plug-in keeps
    /// ownership. Services of a folder are listed in the order they were added.
    virtual void AddService(const QString &AsFolder, IQavService *AService) = 0;
    virtual IQavNotifyManager *Notifier() = 0;
    /// The main window: the parent for a plug-in's windows.
    virtual QWidget *Window() = 0;
    /// The program's version text ("1.0.0").
    virtual QString Version() const = 0;
};

/// The root object of a plug-in library implements this interface.
class IQavPlugin {
public:
    virtual ~IQavPlugin() = default;
    /// Called once after loading; AHost lives as long as the program.
    virtual void Register(IQavHost *AHost) = 0;
};

#define IQavPlugin_iid "org.qavcfg.IQavPlugin/1.0"
Q_DECLARE_INTERFACE(IQavPlugin, IQavPlugin_iid)
