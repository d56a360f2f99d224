#pragma once
// The main toolbar and the operator's commands on it: the mode pair, search (with its
// drop-down of search parameters), the serial open/close switch (with the serial-parameter
// drop-down), configuration mode, reading in serial mode, and the places where the window's
// feature parts put their own buttons. Which buttons a mode shows comes from one table of
// (element, rule) rows that the parts extend with their own elements.

#include "uMainPart.h"
#include "uModeController.h"
#include <QList>
#include <QObject>
#include <QToolButton>
#include <functional>

class QAction;
class QActionGroup;
class QMainWindow;
class QToolBar;
class QWidget;
class TDevice;
class TSearchBar;
class TSerialBar;
enum class TToolIcon;

class TMainActions : public QObject {
    Q_OBJECT
public:
    /// Whether an element is visible in a mode (AbUdp: network mode).
    using TModeRule = std::function<bool(bool AbUdp)>;

    /// Builds the actions and the toolbar of AWindow; drives AMode.
    TMainActions(QMainWindow *AWindow, TModeController *AMode);

    // Rules of the mode table.
    static TModeRule Never();
    static TModeRule InUdp();
    static TModeRule InUart();
    /// The option of the command database (a failing database raises its error).
    static TModeRule Option(const char *AsKey);
    static TModeRule OptionInUdp(const char *AsKey);
    static TModeRule OptionInUart(const char *AsKey);

    /// An action of the toolbar's look, named AsName.
    static QAction *NewAction(QObject *AOwner, const char *AsName, const QString &AsCaption,
                              TToolIcon AIcon);
    /// A large toolbar button for AAction with a drop-down menu (holding APanel when given).
    static QToolButton *NewDropDownButton(QWidget *AParent, const char *AsName, QAction *AAction,
                                          QWidget *APanel, QToolButton::ToolButtonPopupMode AMode);

    /// Adds a row to the mode table: AElement (a QAction or a QWidget) is shown by ARule. An
    /// element already in the table gets ARule instead of its old rule.
    void AddModeRow(QObject *AElement, TModeRule ARule);
    /// Puts a part's element into its place in the toolbar (after the elements already there),
    /// with its mode rule and its panel switch.
    void PlaceToolEntry(const TToolEntry &AEntry);
    /// Shows or hides every element of the mode table.
    void ApplyModeOptions(bool AbUdp);

    /// Takes the search word, port and target from the search drop-down into the settings
    /// and the mode controller.
    void ApplySearchParams();
    /// Hands the serial-parameter drop-down to the mode controller.
    void ApplySerialParams();

    /// A mode switch: the mode buttons are disabled while it runs and enabled again however it
    /// ends; an error goes to the error box.
    void SwitchMode(TTrxMode AMode);
    void ActionUseUdpExecute() { SwitchMode(tmUdp); }
    void ActionUseUartExecute() { SwitchMode(tmUart); }
    /// Enables the serial read / enter / exit actions exactly while the port is open (enter
    /// not while a handshake runs), and puts the matching action on the open/close switch.
    void ActionUartQueryUpdate();
    void ActionUartOpenExecute();
    void ActionUartCloseExecute();
    void ActionUartQueryExecute();
    void ActionEnCfgExecute();
    void ActionEntmExecute();
    void ActionSearchExecute();
    /// Shows or hides the UI debug button (the debug switch words).
    void SetUiDebugVisible(bool AbVisible);
    /// Re-captions the actions and the two drop-downs in the current language.
    void Retranslate();

    /// Reads a device's parameters (the serial read button).
    std::function<void(TDevice *ADev)> OnReadDevParams;

    QToolBar *ToolBar() const { return FToolBar; }
    TSearchBar *SearchBar() const { return FSearchBar; }
    TSerialBar *SerialBar() const { return FSerialBar; }
    QToolButton *UartSwitch() const { return FUartSwitch; }

    // The toolbar's own actions; the feature parts bring theirs (PlaceToolEntry).
    QAction *ActionUseUdp = nullptr;
    QAction *ActionUseUart = nullptr;
    QAction *ActionSearch = nullptr;
    QAction *ActionUartOpen = nullptr;
    QAction *ActionUartClose = nullptr;
    QAction *ActionUartQuery = nullptr;
    QAction *ActionEnCfg = nullptr;
    QAction *ActionEntm = nullptr;
    QAction *ActionUiDebug = nullptr;
    QAction *ActionCmdSet = nullptr;
    QAction *ActionImpExp = nullptr;
    QAction *ActionSoftCfg = nullptr;

private:
    struct TModeRow {
        QObject *Element;
        TModeRule Rule;
    };
    /// A place of the toolbar: parts' elements go before Before (nullptr: at the end); a
    /// separator comes first when the place wants one and gets its first element.
    struct TSlotPlace {
        QAction *Before = nullptr;
        bool bSeparator = false;
        bool bUsed = false;
    };

    void BuildActions();
    void BuildToolBar();
    void BuildModeTable();
    void OnTrxChanged();
    void SyncModeButtons();
    void SetModeButtonsEnabled(bool AbEnabled);

    QMainWindow *FWindow;
    TModeController *FMode;
    QToolBar *FToolBar = nullptr;
    QActionGroup *FModeGroup = nullptr;
    TSearchBar *FSearchBar = nullptr;
    TSerialBar *FSerialBar = nullptr;
    QToolButton *FSearchButton = nullptr;
    QToolButton *FUartSwitch = nullptr;
    QToolButton *FSoftSetButton = nullptr;
    // Checking one panel switch releases the others; releasing the checked one leaves all up.
    QActionGroup *FPanelSwitches = nullptr;
    // The toolbar's own actions of the buttons above, for their visibility.
    QAction *FSearchItem = nullptr;
    QAction *FUartSwitchItem = nullptr;
    QAction *FSoftSetItem = nullptr;
    QList<TModeRow> FModeRows;
    TSlotPlace FSlots[3];
};
