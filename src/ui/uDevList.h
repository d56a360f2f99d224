#pragma once
// The device list of network mode: one row per module that answered the search, with a check
// mark (the selection used when writing), a state icon, a find box, select-all / invert / clear
// buttons, the automatic single selection and a context menu. Every new row's address is
// probed for reachability (TReachProbe); the list shows the result.

#include "uReachProbe.h"
#include <QGroupBox>
#include <QHash>
#include <QIcon>
#include <QTreeWidget>
#include <functional>

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class ISend;
class TDevice;
class TOrder;
class TRichEditCtrl;

/// What a perform entry of the device menu carries: the text it sends to the device.
struct TPerformEntry {
    QString SendText;
};
Q_DECLARE_METATYPE(TPerformEntry)

/// The list itself ("cxListViewDevs"): read-only, whole rows, one selected row.
class TDevListView : public QTreeWidget {
    Q_OBJECT
public:
    /// colDiag: what the last exchange with the module found (after the hidden colOp, so the
    /// other columns keep their numbers).
    enum TColumn { colSel, colIp, colName, colMac, colVer, colOp, colDiag, colCount };

    explicit TDevListView(QWidget *AParent = nullptr);
    /// Zero-based (logical) index of the column under the x position of the viewport, with
    /// scrolling and the operator's column order taken into account; 0 when none.
    int ColumnAtX(int AX) const;
    /// As wide as the fixed columns and a short name need, so a whole address and MAC show.
    QSize sizeHint() const override;

signals:
    /// The left mouse button was released at APos (viewport coordinates).
    void LeftReleased(const QPoint &APos);

protected:
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
};

class TDevListPanel : public QGroupBox {
    Q_OBJECT
public:
    /// Row icons.
    enum TRowIcon { riUnchecked = 0, riChecked = 1, riUnreachable = 4, riWriteFailed = 5 };
    /// Echo probe: true when the address answered.
    using TProbe = TReachProbe::TProbe;

    explicit TDevListPanel(QWidget *AParent = nullptr);
    ~TDevListPanel() override;

    /// The transceiver whose registry the rows refer to; none in serial mode.
    void SetTrx(ISend *ATrx) { FTrx = ATrx; }
    void SetLog(TRichEditCtrl *ALog) { FLog = ALog; }
    /// Replaces the echo probe (tests); the default is PingHost with a 1000 ms timeout, or no
    /// probe at all when this process may not send ICMP echoes.
    void SetProbe(TProbe AProbe) { FProbe.SetProbe(std::move(AProbe)); }

    /// The window's handlers: read a device's parameters, remove the rows of the parameter grid.
    std::function<void(TDevice *)> OnReadDevParams;
    std::function<void()> OnClearGrid;

    /// Handler of the transceiver's new-device event: adds the row and starts the probe.
    void LvDevsAdd(TDevice *ADev);
    /// Whether the device answers; with AbPing it probes first (blocking; tests and callers off
    /// the UI thread). A device that does not answer gets the warning line.
    bool CheckDevReachable(TDevice *ADev, bool AbPing);
    TDevice *DevOfItem(const QTreeWidgetItem *AItem) const;
    /// The first row whose device has the same MAC and the same IP.
    QTreeWidgetItem *ItemOfDev(const TDevice *ADev) const;
    /// The devices of the checked rows that answered the probe, in the list's order.
    QList<TDevice *> CheckedDevices() const;
    /// -1 clears every check mark, 0 inverts them, 1 sets them.
    void SetAllChecks(int AMode);
    /// Sets a device row's icon (writes use 5 for a failed write, 1 or 0 for the selection).
    void SetDevIcon(const TDevice *ADev, int AIcon);
    /// The icon index a row shows.
    static int ItemIcon(const QTreeWidgetItem *AItem);
    /// Empties the view; the device objects stay in the registry.
    void ClearRows();
    /// "清空列表": the grid rows, every row and every device of the registry.
    void ClearList();
    void SetFwUpVisible(bool AbVisible);

    /// The device menu's entry "pmlvItem_" + AsName, created on first use (with AsSendText as
    /// its hint and the text it sends to the device whose menu is open); every call sets its
    /// caption. Entries added to the menu any other way send nothing.
    QAction *AddPerformEntry(const QString &AsName, const QString &AsCaption,
                             const QString &AsSendText);
    /// The text a perform entry sends; empty for any other entry.
    static QString PerformText(const QAction *AAction);
    /// Re-captions the box, its buttons, the list's columns and hint and the menu entries in
    /// the current language.
    void Retranslate();

    /// What a command's result says of its device, shown in its row: answers, slow (with the
    /// answer time: a resend was needed or the answer took cSlowAnswerMs or more), answers the
    /// search but not commands (no command ever answered), or gone (answered before, not now).
    void NoteResult(TDevice *ADev, const TOrder *AOrder);
    /// A read of ADev: AiDone of AiTotal commands have their result (shown while it runs).
    void ShowReadProgress(TDevice *ADev, int AiDone, int AiTotal);
    /// The diagnosis column's text of a device's row (empty without a row).
    QString DiagText(const TDevice *ADev) const;
    static constexpr int cSlowAnswerMs = 300;

    /// Selects the first row from ARow on whose texts contain the find text; false when none.
    bool FindFrom(int ARow);
    /// From the row after the selected one (Enter in the find box, the find-next button).
    void FindNext();

    TDevListView *List() const { return FList; }
    QLineEdit *FindEdit() const { return FFind; }
    QCheckBox *AutoSingle() const { return FAutoSingle; }
    QMenu *DevMenu() const { return FMenu; }
    /// The MAC the device menu's title shows: the device the menu was last opened for.
    QString MenuDevMac() const;
    QThreadPool &ProbePool() { return FProbe.Pool(); }
    /// Largest number of probes running at once.
    static constexpr int MaxProbeThreads = TReachProbe::MaxThreads;

signals:
    /// The menu's upgrade entry was chosen for ADev, which answered.
    void FwUpRequested(TDevice *ADev);
    /// The check marks changed.
    void SelectionChanged();
    /// The find box's committed text was a debug switch word: true for "trace=up".
    void DebugSwitch(bool AbOn);
    /// An echo probe finished and its result was applied.
    void ProbeDone(TDevice *ADev, bool AbReachable);

private:
    /// The icon of a row state, shared by every row in that state.
    QIcon RowIcon(int AIcon);
    /// Sets a row's icon; nothing happens when it shows that icon already.
    void SetItemIcon(QTreeWidgetItem *AItem, int AIcon);
    void OnItemChanged(QTreeWidgetItem *AItem, int AColumn);
    void OnLeftReleased(const QPoint &APos);
    void OnContextMenu(const QPoint &APos);
    void OnMenuEntry(QAction *AAction);
    void OnProbeResult(quint64 ASerial, bool AbReachable);
    void OnFindTextChanged(const QString &AsText);
    void OnFindCommitted();
    /// The probe cannot be made here: said once in the log.
    void OnProbeUnavailable(const QString &AsProblem);
    QTreeWidgetItem *ItemBySerial(quint64 ASerial) const;
    bool RowMatches(int ARow, const QString &AsText) const;
    void SetCheck(QTreeWidgetItem *AItem, bool AbChecked);
    /// Puts AItem's check mark to AbChecked and its device's selection flag and icon with it
    /// (a device that did not answer the probe keeps its flag, and its mark follows the
    /// flag); true when the flag changed. The caller reports the selection change.
    bool ApplyCheck(QTreeWidgetItem *AItem, bool AbChecked);
    /// "MAC\nIP" of a device, the key of its row.
    static QString RowKey(const TDevice *ADev);
    void RebuildRowIndex() const;
    /// Writes the diagnosis column of a row from its stored exchange state and read progress.
    void ShowDiag(QTreeWidgetItem *AItem);

    TDevListView *FList;
    QLineEdit *FFind;
    QToolButton *FFindNext;
    QPushButton *FClear;
    QPushButton *FSelectAll;
    QPushButton *FInvert;
    QCheckBox *FAutoSingle;
    QMenu *FMenu;
    QAction *FMenuTitle;
    QAction *FMenuQuery;
    QAction *FMenuWeb;
    QAction *FMenuFwUp;

    ISend *FTrx = nullptr;
    TRichEditCtrl *FLog = nullptr;
    TReachProbe FProbe;
    quint64 FNextSerial = 1;
    int FUpdating = 0;
    quint64 FFindGeneration = 0;
    // Every write result and probe result looks up its row: with a thousand rows a scan per
    // result stalls the window. Rows added by LvDevsAdd are indexed as they come; any other
    // change of the rows makes the index stale, and it is rebuilt at the next look-up.
    QHash<int, QIcon> FIcons;
    mutable QHash<QString, QTreeWidgetItem *> FRowByKey;
    mutable QHash<quint64, QTreeWidgetItem *> FRowBySerial;
    mutable bool FbRowIndexStale = false;
    bool FbAddingRow = false;
};

/// The debug switch words: 1 for "trace=up", 0 for "trace=end", -1 for any other text.
int DebugSwitchWord(const QString &AsText);
