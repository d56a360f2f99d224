#pragma once
// The parameter grid: a two-column tree (caption, value) that lays out one device's parameters
// from the command database. Rows, top to bottom: the selected-devices row, the device row, the
// nested category rows and one command row per query order. Header rows show their caption
// across both columns; a command row has no caption of its own, its cell (spanning both columns)
// holds one captioned editor per parameter, continued on further lines when the grid is narrow.
// Rows are found by name (case-insensitive).
//
// The grid refers to the shown device's TOdrParam objects: clear it (ClearRows), or let go of
// them (ReleaseParams) and rebuild it, before that device's orders are rebuilt or the device is
// freed. Making the editors is what a build costs most, so a command row keeps what it shows
// (values, the export mark's icon, read-only state, its parameters) in the row itself and gets
// its editors only when it comes near the viewport: the rows in view first, then a screen above
// and below, made in slices between events. A rebuild whose rows would come out the same (the
// same command set, categories and captions) keeps the rows and editors and only refills them.

#include "uExportMarks.h"
#include "uGridPlan.h"
#include "uOrder.h"
#include "uParamEditors.h"
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <functional>

class ISend;
class TCmdRowWidget;
class TDevice;
class TRichEditCtrl;

enum TGridRowKind { rkNone, rkDevs, rkDev, rkCatg, rkCmd };

/// AOrder holds values read from its module: its last query succeeded.
bool IsOrderRead(const TQueryOrder *AOrder);

/// Content style of a command row.
enum TCmdRowStyle { csUnExecuted, csWaitResult, csSuccess, csFailure };

class TParamGrid : public QTreeWidget {
    Q_OBJECT
public:
    explicit TParamGrid(QWidget *AParent = nullptr);
    ~TParamGrid() override;

    /// The current transceiver (may give nullptr); gives the selected-devices caption.
    std::function<ISend *()> GetSend;
    /// Raised by ShowSelectedDevsRow with the number of selected devices: the window shows the
    /// perform toolbar when it is above 0 and shows the status monitor.
    std::function<void(int AiSelectedCount)> OnSelectedDevsShown;
    /// Raised by GridRowSelectStatus with the parameter area's new title.
    std::function<void(const QString &AsTitle)> OnTitleChanged;
    /// Where GridRowSelectStatus reports an editor it could not change; may stay nullptr.
    TRichEditCtrl *Log = nullptr;
    /// The export marks the grid shows (nullptr: none). While marking is on, every command
    /// row shows its mark on its first editor, a click on the row toggles it instead of
    /// marking the clicked editor, and a build starts with every row unmarked.
    void SetExportMarks(TExportMarks *AMarks);
    TExportMarks *ExportMarks() const { return FMarks; }

    /// Removes all rows; with a device, rebuilds them from the database and ADev's orders.
    /// When the rows would come out as they are, they are kept and refilled instead: every
    /// editor refers to ADev's parameter. Either way each row shows what its order read
    /// (ShowOrderValues).
    void BuildParamGrid(TDevice *ADev);
    /// Removes all rows and forgets the mouse state. Use this, not clear().
    void ClearRows();
    /// The editors let go of their parameters (they refer to none); the rows stay, for a
    /// rebuild to reuse.
    void ReleaseParams();
    /// (Re)builds the selected-devices row at the top.
    void ShowSelectedDevsRow();

    /// First row named AsName (case-insensitive), or nullptr.
    QTreeWidgetItem *GridRowByName(const QString &AsName) const;
    static QString RowName(const QTreeWidgetItem *ARow);
    static TGridRowKind RowKind(const QTreeWidgetItem *ARow);
    /// sParamOwnCmd of the first editor's parameter; empty for other rows and empty rows.
    QString GetsCmdWordByGridRow(const QTreeWidgetItem *ARow) const;
    /// The editors' values joined with "," (no quoting); empty for a row without editors.
    QString GetsParamsByGridRow(const QTreeWidgetItem *ARow) const;
    /// True when every ancestor is expanded (true for a top-level row).
    bool GetCmdRowVisiable(const QTreeWidgetItem *ARow) const;
    /// Shows the export marks (AiStatus: icon index on each command row's first editor, -1
    /// removes them) and sets the parameter area's title; AbReadOnly locks every editor.
    void GridRowSelectStatus(int AiStatus, bool AbReadOnly = false);
    /// Rows of every depth, counted up to AiLimit (enough to compare with a small number).
    int RowCount(int AiLimit) const;

    /// Editors of a command row in parameter order (empty for other rows); made now when the
    /// row has none yet.
    QList<TParamEditor *> Editors(const QTreeWidgetItem *ARow) const;
    /// Number of editors a command row has (made or not); 0 for other rows.
    int EditorCount(const QTreeWidgetItem *ARow) const;
    /// The row's editors are made.
    bool HasEditors(const QTreeWidgetItem *ARow) const;
    /// The command row an editor sits in, or nullptr.
    QTreeWidgetItem *RowOfEditor(const TParamEditor *AEditor) const;
    /// Command rows in display order, depth first, rows under collapsed categories included;
    /// with AUnder only the rows anywhere below that row.
    QList<QTreeWidgetItem *> CmdRows(const QTreeWidgetItem *AUnder = nullptr) const;

    void SetCmdRowStyle(QTreeWidgetItem *ARow, TCmdRowStyle AStyle);
    /// Shows what AOrder knows of the module: the values it read, or none (empty editors) when
    /// it has not read them; the row's style follows its status (not yet read: waiting).
    void ShowOrderValues(QTreeWidgetItem *ARow, const TQueryOrder *AOrder);
    static TCmdRowStyle CmdRowStyle(const QTreeWidgetItem *ARow);
    static TCmdRowStyle StyleOfStatus(TOrderStatus AStatus);
    /// Icon index of a header row (-1 for none).
    static int RowIconIndex(const QTreeWidgetItem *ARow);

    /// Makes ARow the current row and scrolls it into view without taking the keyboard focus.
    void FocusRow(QTreeWidgetItem *ARow);
    /// Fits the rows to the grid's width: a command row's editors continue on further lines,
    /// a long header caption on a second line; the value column widens (and the grid scrolls
    /// sideways) only for an editor wider than the grid. Runs by itself after building, on
    /// resizing and (once per event-loop turn) when an editor's size changes.
    void FitRows();
    /// FitRows on the next turn of the event loop, once however often it is asked for.
    void ScheduleFitRows();

    // Mouse state, exposed for the window and tests.
    QTreeWidgetItem *PrevHitCagtRow() const { return FPrevHitCagtRow; }
    QTreeWidgetItem *PrevHitCmdRow() const { return FPrevHitCmdRow; }
    TParamEditor *PrevHitEdt() const { return FPrevHitEdt; }
    /// The expand-button rectangle of a row in viewport coordinates (empty without children).
    QRect ExpandButtonRect(const QTreeWidgetItem *ARow) const;

signals:
    /// The mouse was released after pressing a category row's expand button (the row is
    /// already expanded or collapsed).
    void OnExpandReleased(QTreeWidgetItem *ARow);
    /// The operator changed an editor's value.
    void OnEditorValueChanged(TParamEditor *AEditor);
    /// BuildParamGrid has built or refilled the rows for a device (a refill inserts no rows).
    void RowsBuilt();
    /// Every command row near the viewport has its editors (after a build, a scroll, a resize
    /// or an expansion).
    void ShownRowsMade();

protected:
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    bool viewportEvent(QEvent *AEvent) override;
    void updateEditorGeometries() override;

private:
    static TGridPlan PlanOf(TDevice *ADev);
    void ForgetBuiltRows();
    /// Refills the rows built for the same plan with ADev's device row and parameters.
    void RefillRows(TDevice *ADev, const TGridPlan &APlan);
    /// The end of a build or refill: the export marks start anew, RowsBuilt is raised.
    void RowsDone();
    QTreeWidgetItem *AddRow(QTreeWidgetItem *AParent, const QString &AsName, TGridRowKind AKind);
    void StyleHeaderRow(QTreeWidgetItem *ARow, bool AbImportant, int AiIcon);
    /// The row a planned row sits under; nullptr for the top level.
    QTreeWidgetItem *ParentRow(const QString &AsRowName) const;
    void AddCategoryRows(const QList<TrGridCatgRow> &ACatgs);
    /// A command row, filled and not yet in the tree.
    QTreeWidgetItem *AddCommandRow(const TrGridCmdRow &ACmd);
    /// The plan's command rows, filled, then put under their parents.
    void AddCommandRows(const QList<TrGridCmdRow> &ACmds);
    /// Makes a command row's editors from what the row keeps (once); its cell, or nullptr for
    /// other rows.
    TCmdRowWidget *MakeEditors(QTreeWidgetItem *ARow);
    /// The editors made for a row so far (none when they are not made).
    QList<TParamEditor *> MadeEditors(const QTreeWidgetItem *ARow) const;
    /// Command rows without editors near the viewport, those in view first.
    QList<QTreeWidgetItem *> RowsToMake() const;
    /// Makes editors of RowsToMake for about ABudgetNs (all of them when negative), at least
    /// AiMinRows rows; true when some are left.
    bool MakeShownEditors(qint64 ABudgetNs, int AiMinRows);
    /// The first rows' editors now, the rest in slices.
    void MakeShownEditorsNow();
    void ScheduleMakeShown();
    /// Height of a command row whose editors are not made yet.
    int EstimatedRowHeight(const QTreeWidgetItem *ARow);
    /// Height of an editor as APlan names it (measured once per kind and radio lines).
    int EditorHeight(const TrGridEditor &APlan);
    void HandleClick(QTreeWidgetItem *ARow, TParamEditor *AEditor);
    /// Shows each command row's export mark (marking is on).
    void ShowExportMarks();
    TParamEditor *EditorAt(const QPoint &AViewportPos) const;
    TCmdRowWidget *CmdCell(const QTreeWidgetItem *ARow) const;
    /// Left edge of a row's content: the indentation of its depth.
    int RowIndent(const QTreeWidgetItem *ARow) const;
    /// Height of a header row whose caption needs more than one line in AiWidth; -1 for one.
    int WrappedCaptionHeight(const QTreeWidgetItem *ARow, int AiWidth) const;

    QTreeWidgetItem *FExpandCagtRow = nullptr;
    QTreeWidgetItem *FPrevHitCagtRow = nullptr;
    QTreeWidgetItem *FPrevHitCmdRow = nullptr;
    QPointer<TParamEditor> FPrevHitEdt;
    bool FbFitPending = false;
    /// What the rows were built from (empty: nothing to reuse), and their command rows in the
    /// order of RowOrders.
    QStringList FBuiltShape;
    QList<QTreeWidgetItem *> FBuiltCmdRows;
    QList<QMetaObject::Connection> FModelWatch;
    QPointer<TExportMarks> FMarks;
    QTimer FMakeTimer;
    /// While BuildParamGrid adds rows: they are indexed by case-folded name for ParentRow.
    bool FbBuilding = false;
    QHash<QString, QTreeWidgetItem *> FBuildIndex;
    /// Heights of editors by kind (and lines of a radio choice), measured once.
    QHash<int, int> FEditorHeights;
    bool FbWarmPosted = false;
};
