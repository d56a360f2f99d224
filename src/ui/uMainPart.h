#pragma once
// What a feature part of the main window is to the window: it is made from a context (the
// window's core pieces, handed over once instead of callbacks), tells where its toolbar
// elements go and when they show, re-captions itself, adds device-menu entries, and takes part
// in the first showing and the release. The window keeps a list of parts made from the
// registration table (uMainParts.cpp) and loops over it; it knows no part by name.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QMainWindow;
class QMenu;
class QSplitter;
class TConsolePanel;
class TDevListPanel;
class TMainActions;
class TModeController;
class TParamArea;
class TParamRW;
class TRichEditCtrl;

/// Where a part's toolbar element goes: a place in the toolbar's fixed order.
enum class TToolSlot {
    /// After the serial commands, between separators.
    Upgrade,
    /// After the import/export switch, before the software settings.
    Transfer,
    /// Last, after a separator.
    Language,
};

/// What the window offers every part besides its core pieces.
class IMainHost {
public:
    /// The texts of another language are in place: every part re-captions, the grid follows.
    virtual void TranslationChanged() = 0;
    /// Whether a part of the window offers the service at AsPath (a plug-in's, for example).
    virtual bool OffersService(const QString &AsPath) const = 0;
    /// Whether the host firewall is on; an unknown state counts as off.
    virtual bool IsFirewallOn() const = 0;

protected:
    ~IMainHost() = default;
};

/// The window's core pieces, given to a part at construction. The log is valid until the part's
/// Release.
struct TMainPartContext {
    QMainWindow *Window = nullptr;
    IMainHost *Host = nullptr;
    TModeController *Mode = nullptr;
    TRichEditCtrl *Log = nullptr;
    TMainActions *Actions = nullptr;
    TDevListPanel *DevList = nullptr;
    TParamArea *ParamArea = nullptr;
    TParamRW *ParamRW = nullptr;
    TConsolePanel *Console = nullptr;
    /// The window's columns: device list, parameter area, console (a part may add its own).
    QSplitter *Columns = nullptr;
};

/// A toolbar element of a part: a QAction or a QWidget, its place, and when it shows (no rule:
/// always).
struct TToolEntry {
    TToolSlot Slot;
    QObject *Element;
    std::function<bool(bool AbUdp)> Rule;
    /// A switch of a panel: checking it releases the other panel switches.
    bool bPanelSwitch = false;
};

class IMainPart {
public:
    virtual ~IMainPart() = default;

    /// The part's toolbar elements, placed in list order once the part is made.
    virtual QList<TToolEntry> ToolEntries() const { return {}; }
    /// Every part is made; the window is not shown yet.
    virtual void Start() {}
    /// The window's first showing, before the steps that need the command database.
    virtual void FirstShow() {}
    /// Adds the part's entries to the device list's menu (right after FirstShow).
    virtual void AddDevMenuEntries(QMenu *AMenu) { Q_UNUSED(AMenu); }
    /// The first showing's database steps are done (the first mode is chosen).
    virtual void FirstShowDone() {}
    /// A device's grid was built: the buttons under it follow.
    virtual void RebuildGridButtons() {}
    /// Whether the part offers the service at AsPath.
    virtual bool OffersService(const QString &AsPath) const {
        Q_UNUSED(AsPath);
        return false;
    }
    /// Re-captions the part's actions and controls in the current language.
    virtual void Retranslate() {}
    /// The window closes: the part stops its work and drops the log. Runs once, before the
    /// transceiver is released.
    virtual void Release() {}
    /// After the release: writes what the part keeps in files. Returns the errors met, each
    /// naming its file; nothing is thrown.
    virtual QStringList StoreFiles() { return {}; }
};

/// One row of the registration table: a name (for tests that leave a part out) and how to make
/// the part. The part must be a QObject owned by the window (or by a widget of it).
struct TMainPartEntry {
    QString Name;
    std::function<IMainPart *(const TMainPartContext &ACtx)> Make;
};

template <typename TPart> TMainPartEntry MainPart(const char *AsName) {
    return {QString::fromLatin1(AsName),
            [](const TMainPartContext &ACtx) -> IMainPart * { return new TPart(ACtx); }};
}

/// The parts every main window is made with, in toolbar and menu order.
QList<TMainPartEntry> &MainPartTable();
