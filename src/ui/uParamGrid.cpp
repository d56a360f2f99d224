#include "uParamGrid.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uExportMarks.h"
#include "uFlowRowLayout.h"
#include "uGridIcons.h"
#include "uLanguageRes.h"
#include "uLogCtrl.h"
#include "uParamEditors.h"
#include "uSendIntf.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidgetItemIterator>
#include <memory>

namespace {
constexpr int RoleName = Qt::UserRole;
constexpr int RoleKind = Qt::UserRole + 1;
constexpr int RoleStyle = Qt::UserRole + 2;
constexpr int RoleIcon = Qt::UserRole + 3;

const QColor cImportant(Qt::red);
const QColor cCategory(0, 0, 64);
const QColor cWaitResult(255, 255, 128);
const QColor cFailure(255, 96, 96);

// A command row has no caption of its own (each editor has one): its editors' cell spans both
// columns and sits in the first.
constexpr int cCellColumn = 0;

// Item type of command rows: they carry their state (TCmdRowItem).
constexpr int cCmdRowType = QTreeWidgetItem::UserType + 1;

// Editors made at once when the shown rows are built or refilled (the top of the grid shows
// filled at once), and the time that may take beyond them; the rest is made in slices between
// events, each short enough that it and the layout and painting it causes fit in a frame. A
// grid not shown makes the editors of its rows near the top at once: nothing is painted then.
constexpr int cSyncRows = 3;
constexpr qint64 cSyncBudgetNs = 2'000'000;
constexpr qint64 cSliceBudgetNs = 4'000'000;
// Rows this far above and below the viewport get their editors before they scroll in; at
// least this much even when the grid is not shown yet (its viewport has no size then).
constexpr int cMinMarginPx = 400;

/// What a command row shows, kept in the row whether or not its editors exist: editors are
/// made only for rows near the viewport, and start from this when they are.
struct TCmdRowState {
    QList<TrGridEditor> Plan;
    QList<TOdrParam *> Params;
    QStringList Values;  ///< one per editor
    int iFirstIcon = -1; ///< icon on the first editor (export marks)
    bool bReadOnly = false;
};

class TCmdRowItem : public QTreeWidgetItem {
public:
    TCmdRowItem() : QTreeWidgetItem(cCmdRowType) {}
    TCmdRowState State;
};

TCmdRowState *StateOf(const QTreeWidgetItem *ARow) {
    return ARow && ARow->type() == cCmdRowType
               ? &static_cast<TCmdRowItem *>(const_cast<QTreeWidgetItem *>(ARow))->State
               : nullptr;
}

} // namespace

/// The cell of a command row: the row's editors side by side, separated by ",", continued on
/// further lines when the grid is too narrow for all of them. Tells the grid when its size
/// changes (an editor grew for a longer value), so the grid can make room.
class TCmdRowWidget : public QWidget {
public:
    TCmdRowWidget(QTreeWidgetItem *ARow, TParamGrid *AGrid)
        : FRow(ARow), FGrid(AGrid), FLayout(new TFlowRowLayout(this)) {
        FLayout->setContentsMargins(2, 1, 2, 2);
        FLayout->setSpacing(4);
    }
    void AddEditor(TParamEditor *AEditor) {
        // A line may break before an editor, never before its "," (which ends the line).
        if (!FEditors.isEmpty())
            FLayout->AddWidget(new QLabel(QStringLiteral(","), this), false);
        FLayout->AddWidget(AEditor, true);
        FEditors << AEditor;
    }
    /// The cell's row; nullptr once the row is removed (the view deletes the cell later).
    QTreeWidgetItem *Row() const { return FRow; }
    const QList<TParamEditor *> &Editors() const { return FEditors; }
    /// Forgets the row and the grid: called before the row is removed.
    void Detach() {
        FRow = nullptr;
        FGrid = nullptr;
    }

protected:
    bool event(QEvent *AEvent) override {
        const bool handled = QWidget::event(AEvent);
        // The layout has taken the editors' new sizes when this arrives.
        if (AEvent->type() == QEvent::LayoutRequest && FGrid)
            FGrid->ScheduleFitRows();
        return handled;
    }

private:
    QTreeWidgetItem *FRow;
    TParamGrid *FGrid;
    TFlowRowLayout *FLayout;
    QList<TParamEditor *> FEditors;
};

namespace {

/// Resumes repainting when a build ends, however it ends.
class TUpdatesSuspended {
public:
    explicit TUpdatesSuspended(QWidget *AWidget) : FWidget(AWidget) {
        FWidget->setUpdatesEnabled(false);
    }
    ~TUpdatesSuspended() { FWidget->setUpdatesEnabled(true); }

private:
    QWidget *FWidget;
};

/// Number of ancestors of a row (0 at the top level).
int RowDepth(const QTreeWidgetItem *ARow) {
    int depth = 0;
    for (const QTreeWidgetItem *p = ARow->parent(); p; p = p->parent())
        ++depth;
    return depth;
}

void CollectCmdRows(const QTreeWidgetItem *AParent, QList<QTreeWidgetItem *> &ARows) {
    for (int i = 0; i < AParent->childCount(); ++i) {
        QTreeWidgetItem *child = AParent->child(i);
        if (TParamGrid::RowKind(child) == rkCmd)
            ARows << child;
        CollectCmdRows(child, ARows);
    }
}
} // namespace

TParamGrid::TParamGrid(QWidget *AParent) : QTreeWidget(AParent) {
    setObjectName(QStringLiteral("cxVerticalGridParams"));
    setColumnCount(2);
    setHeaderHidden(true);
    // The value column is sized by FitRows: the rest of the width, or more when a command row's
    // editors need it.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Interactive);
    // Whoever sets the caption column (the resize rule, the status monitor), the value column
    // follows.
    connect(header(), &QHeaderView::sectionResized, this, [this](int AiSection) {
        if (AiSection == 0)
            ScheduleFitRows();
    });
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Expanding happens on the expand button only, where it also queues the reading of the
    // commands that become visible.
    setExpandsOnDoubleClick(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setRootIsDecorated(true);
    // Long captions of header rows continue on a second line instead of being cut.
    setWordWrap(true);
    // Editors are made for the rows that come near the viewport, a slice per event-loop turn.
    FMakeTimer.setSingleShot(true);
    connect(&FMakeTimer, &QTimer::timeout, this, [this] {
        if (MakeShownEditors(cSliceBudgetNs, 1))
            FMakeTimer.start(0);
        else
            emit ShownRowsMade();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TParamGrid::ScheduleMakeShown);
    connect(this, &QTreeWidget::itemExpanded, this, &TParamGrid::ScheduleMakeShown);
    connect(this, &QTreeWidget::itemCollapsed, this, &TParamGrid::ScheduleMakeShown);
    // Removing a row deletes the editors' cells under it: the rows are no longer fit to reuse.
    FModelWatch << connect(model(), &QAbstractItemModel::modelAboutToBeReset, this,
                           &TParamGrid::ForgetBuiltRows);
    FModelWatch << connect(model(), &QAbstractItemModel::rowsAboutToBeRemoved, this,
                           [this](const QModelIndex &AParent, int AFirst, int ALast) {
                               for (int i = AFirst; i <= ALast; ++i) {
                                   const QTreeWidgetItem *row =
                                       itemFromIndex(model()->index(i, 0, AParent));
                                   if (RowKind(row) == rkCmd || !CmdRows(row).isEmpty()) {
                                       ForgetBuiltRows();
                                       return;
                                   }
                               }
                           });
}

TParamGrid::~TParamGrid() {
    // The view removes its rows after this grid's members are gone.
    for (const QMetaObject::Connection &c : std::as_const(FModelWatch))
        disconnect(c);
}

void TParamGrid::ForgetBuiltRows() {
    FBuiltShape.clear();
    FBuiltCmdRows.clear();
}

// ---------------------------------------------------------------------------------------------
// Building

QTreeWidgetItem *TParamGrid::AddRow(QTreeWidgetItem *AParent, const QString &AsName,
                                    TGridRowKind AKind) {
    // A command row is filled before it goes into the tree (AddCommandRows): each change of a row
    // in the tree is a signal to the view, and a build makes many of them.
    QTreeWidgetItem *row;
    if (AKind == rkCmd)
        row = new TCmdRowItem();
    else
        row = AParent ? new QTreeWidgetItem(AParent) : new QTreeWidgetItem(this);
    row->setData(0, RoleName, AsName);
    row->setData(0, RoleKind, int(AKind));
    row->setData(0, RoleIcon, -1);
    row->setFlags(Qt::ItemIsEnabled);
    if (FbBuilding && !FBuildIndex.contains(AsName.toCaseFolded()))
        FBuildIndex.insert(AsName.toCaseFolded(), row);
    return row;
}

void TParamGrid::StyleHeaderRow(QTreeWidgetItem *ARow, bool AbImportant, int AiIcon) {
    QFont f = font();
    f.setBold(true);
    if (AbImportant) {
        ARow->setForeground(0, cImportant);
    } else {
        f.setPointSizeF(f.pointSizeF() * 1.25);
        ARow->setForeground(0, cCategory);
    }
    ARow->setFont(0, f);
    ARow->setIcon(0, GridIcon(AiIcon));
    ARow->setData(0, RoleIcon, AiIcon);
    ARow->setFlags(Qt::ItemIsEnabled); // header rows never take the focus
    ARow->setFirstColumnSpanned(true);
}

void TParamGrid::ClearRows() {
    // Index widgets are deleted later by the view: silence and unname them now, so a focus
    // change cannot write through their stale parameters and lookups by name find the new ones.
    for (TParamEditor *editor : viewport()->findChildren<TParamEditor *>()) {
        editor->blockSignals(true);
        editor->setObjectName(QString());
    }
    for (QTreeWidgetItem *row : CmdRows())
        if (TCmdRowWidget *cell = CmdCell(row))
            cell->Detach();
    FExpandCagtRow = nullptr;
    FPrevHitCagtRow = nullptr;
    FPrevHitCmdRow = nullptr;
    FPrevHitEdt = nullptr;
    ForgetBuiltRows();
    clear();
}

void TParamGrid::ReleaseParams() {
    for (QTreeWidgetItem *row : CmdRows()) {
        TCmdRowState *state = StateOf(row);
        for (TOdrParam *&param : state->Params)
            param = nullptr;
        for (TParamEditor *editor : MadeEditors(row))
            editor->DropParam();
    }
}

TGridPlan TParamGrid::PlanOf(TDevice *ADev) {
    return MakeGridPlan(DmDatabase() ? DmDatabase()->Categories() : QList<TrCategory>(), ADev);
}

void TParamGrid::BuildParamGrid(TDevice *ADev) {
    if (!ADev) {
        ClearRows();
        return;
    }
    TGridPlan plan;
    try {
        plan = PlanOf(ADev);
    } catch (...) {
        // The editors may have let go of their parameters: none stay over nothing.
        ClearRows();
        throw;
    }
    if (!FBuiltShape.isEmpty() && plan.Shape == FBuiltShape) {
        RefillRows(ADev, plan);
        RowsDone();
        return;
    }
    ClearRows();
    TUpdatesSuspended suspended(this);
    FbBuilding = true;
    struct TBuildEnd {
        TParamGrid *Grid;
        ~TBuildEnd() {
            Grid->FbBuilding = false;
            Grid->FBuildIndex.clear();
        }
    } buildEnd{this};
    ShowSelectedDevsRow();
    QTreeWidgetItem *dev = AddRow(nullptr, plan.sDevRowName, rkDev);
    StyleHeaderRow(dev, false, giDevice);
    dev->setText(0, TDevice::GetDevRowCaption(ADev->DsMac));
    dev->setToolTip(0, ADev->DsMac);
    dev->setExpanded(true);
    AddCategoryRows(plan.Catgs);
    AddCommandRows(plan.Cmds);
    FitRows();
    FBuiltShape = plan.Shape;
    MakeShownEditorsNow();
    RowsDone();
}

void TParamGrid::RowsDone() {
    // The rows show another device (or the same one read anew): nothing is marked on them.
    if (FMarks && FMarks->IsOn() && !FBuiltCmdRows.isEmpty())
        FMarks->Clear();
    emit RowsBuilt();
}

void TParamGrid::RefillRows(TDevice *ADev, const TGridPlan &APlan) {
    TUpdatesSuspended suspended(this);
    FExpandCagtRow = nullptr;
    FPrevHitCagtRow = nullptr;
    FPrevHitCmdRow = nullptr;
    FPrevHitEdt = nullptr;
    ShowSelectedDevsRow();
    QTreeWidgetItem *dev = GridRowByName(APlan.sDevRowName);
    dev->setText(0, TDevice::GetDevRowCaption(ADev->DsMac));
    dev->setToolTip(0, ADev->DsMac);
    dev->setExpanded(true);
    for (const TrGridCatgRow &catg : APlan.Catgs)
        if (QTreeWidgetItem *row = GridRowByName(catg.sRowName))
            row->setExpanded(catg.bExpand);
    for (int i = 0; i < APlan.Cmds.size(); ++i) {
        QTreeWidgetItem *row = FBuiltCmdRows[i];
        TCmdRowState *state = StateOf(row);
        TOdrParams &params = APlan.Cmds[i].Order->Params();
        for (int j = 0; j < state->Params.size(); ++j)
            state->Params[j] = params.Items(j);
        state->iFirstIcon = -1;
        state->bReadOnly = false;
        const QList<TParamEditor *> editors = MadeEditors(row);
        for (int j = 0; j < editors.size(); ++j)
            editors[j]->Reset(params.Items(j));
        ShowOrderValues(row, APlan.Cmds[i].Order);
    }
    // Where a new grid starts: nothing current, scrolled to the top left.
    setCurrentItem(nullptr);
    scrollToTop();
    horizontalScrollBar()->setValue(0);
    FitRows();
    MakeShownEditorsNow();
}

QTreeWidgetItem *TParamGrid::ParentRow(const QString &AsRowName) const {
    // While a build runs, its rows are looked up by name in its index; looking through all
    // rows for each row made a build take the square of its rows' time.
    if (AsRowName.isEmpty())
        return nullptr;
    if (FbBuilding)
        return FBuildIndex.value(AsRowName.toCaseFolded());
    return GridRowByName(AsRowName);
}

void TParamGrid::AddCategoryRows(const QList<TrGridCatgRow> &ACatgs) {
    for (const TrGridCatgRow &catg : ACatgs) {
        QTreeWidgetItem *row = AddRow(ParentRow(catg.sParentRowName), catg.sRowName, rkCatg);
        StyleHeaderRow(row, false, -1);
        row->setExpanded(catg.bExpand);
        row->setToolTip(0, catg.sHint);
        row->setText(0, catg.sCaption);
    }
}

QTreeWidgetItem *TParamGrid::AddCommandRow(const TrGridCmdRow &ACmd) {
    QTreeWidgetItem *row = AddRow(nullptr, ACmd.sRowName, rkCmd);
    FBuiltCmdRows << row;
    TCmdRowState *state = StateOf(row);
    state->Plan = ACmd.Editors;
    TOdrParams &params = ACmd.Order->Params();
    for (int i = 0; i < ACmd.Editors.size(); ++i)
        state->Params << params.Items(i);
    state->Values = QStringList(ACmd.Editors.size(), QString());
    ShowOrderValues(row, ACmd.Order);
    return row;
}

void TParamGrid::AddCommandRows(const QList<TrGridCmdRow> &ACmds) {
    // Each parent takes its command rows in one insertion, in plan order: an insertion is a
    // signal to the view, and a build inserts many rows.
    QList<QTreeWidgetItem *> parents;
    QHash<QTreeWidgetItem *, QList<QTreeWidgetItem *>> children;
    for (const TrGridCmdRow &cmd : ACmds) {
        QTreeWidgetItem *parent = ParentRow(cmd.sParentRowName);
        if (!children.contains(parent))
            parents << parent;
        children[parent] << AddCommandRow(cmd);
    }
    for (QTreeWidgetItem *parent : std::as_const(parents)) {
        const QList<QTreeWidgetItem *> &rows = children[parent];
        if (parent)
            parent->addChildren(rows);
        else
            addTopLevelItems(rows);
        for (QTreeWidgetItem *row : rows)
            row->setFirstColumnSpanned(true);
    }
}

TCmdRowWidget *TParamGrid::MakeEditors(QTreeWidgetItem *ARow) {
    if (TCmdRowWidget *cell = CmdCell(ARow))
        return cell;
    const TCmdRowState *state = StateOf(ARow);
    if (!state)
        return nullptr;
    auto *cell = new TCmdRowWidget(ARow, this);
    for (int i = 0; i < state->Plan.size(); ++i) {
        TParamEditor *editor = CreateParamEditor(state->Plan[i], state->Params[i], cell);
        editor->setObjectName(state->Plan[i].sName);
        editor->SetValue(state->Values[i]);
        if (i == 0)
            editor->SetIconIndex(state->iFirstIcon);
        if (state->bReadOnly)
            editor->SetReadOnly(true);
        cell->AddEditor(editor);
        connect(editor, &TParamEditor::ValueEdited, this, &TParamGrid::OnEditorValueChanged);
        connect(editor, &TParamEditor::Clicked, this, [this](TParamEditor *AEditor) {
            FExpandCagtRow = nullptr;
            HandleClick(RowOfEditor(AEditor), AEditor);
        });
    }
    setItemWidget(ARow, cCellColumn, cell);
    return cell;
}

QList<QTreeWidgetItem *> TParamGrid::RowsToMake() const {
    // The rows in the viewport first, top down, then those below and above it within the
    // margin; the command rows under a collapsed category near the viewport last, so that
    // expanding it shows them filled.
    QList<QTreeWidgetItem *> inView, nearBy, folded;
    const int height = viewport()->height();
    const int margin = qMax(height, cMinMarginPx);
    const auto visit = [&](QTreeWidgetItem *ARow, const QRect &ARect) {
        if (RowKind(ARow) == rkCmd && !CmdCell(ARow))
            (ARect.bottom() >= 0 && ARect.top() < height ? inView : nearBy) << ARow;
        else if (ARow->childCount() > 0 && !ARow->isExpanded())
            for (QTreeWidgetItem *row : CmdRows(ARow))
                if (!CmdCell(row))
                    folded << row;
    };
    QTreeWidgetItem *start = itemAt(QPoint(0, 0));
    if (!start && topLevelItemCount() > 0)
        start = topLevelItem(0);
    for (QTreeWidgetItem *row = start; row; row = itemBelow(row)) {
        const QRect rect = visualItemRect(row);
        if (rect.top() >= height + margin)
            break;
        visit(row, rect);
    }
    for (QTreeWidgetItem *row = start ? itemAbove(start) : nullptr; row; row = itemAbove(row)) {
        const QRect rect = visualItemRect(row);
        if (rect.bottom() < -margin)
            break;
        visit(row, rect);
    }
    return inView + nearBy + folded;
}

bool TParamGrid::MakeShownEditors(qint64 ABudgetNs, int AiMinRows) {
    QElapsedTimer t;
    t.start();
    int made = 0;
    bool more = false;
    while (!more) {
        const QList<QTreeWidgetItem *> rows = RowsToMake();
        const int before = made;
        for (QTreeWidgetItem *row : rows) {
            if (ABudgetNs >= 0 && made >= AiMinRows && t.nsecsElapsed() > ABudgetNs) {
                more = true;
                break;
            }
            if (MakeEditors(row))
                ++made;
        }
        if (made == before)
            break;
        // The made rows take their real heights, which may bring others near the viewport.
        FitRows();
    }
    return more;
}

void TParamGrid::MakeShownEditorsNow() {
    const bool shown = isVisible();
    if (MakeShownEditors(shown ? cSyncBudgetNs : -1, shown ? cSyncRows : -1))
        ScheduleMakeShown();
    else
        emit ShownRowsMade();
}

void TParamGrid::ScheduleMakeShown() {
    if (!FMakeTimer.isActive())
        FMakeTimer.start(0);
}

int TParamGrid::EstimatedRowHeight(const QTreeWidgetItem *ARow) {
    // Before its editors exist a row is as high as its highest editor on one line; it takes
    // its real height (a narrow grid may need more lines) once they are made, before it
    // scrolls into view.
    int height = 0;
    for (const TrGridEditor &plan : StateOf(ARow)->Plan)
        height = qMax(height, EditorHeight(plan));
    // The cell's margins above and below.
    return height + 3;
}

int TParamGrid::EditorHeight(const TrGridEditor &APlan) {
    const int radioLines = APlan.Kind == ekRadio ? int((APlan.Items.size() + 1) / 2) : 0;
    const int key = APlan.Kind == ekRadio ? 16 + radioLines : int(APlan.Kind);
    auto it = FEditorHeights.constFind(key);
    if (it == FEditorHeights.constEnd()) {
        TrGridEditor probe = APlan;
        probe.Items = QStringList(radioLines * 2, QStringLiteral("x"));
        const std::unique_ptr<TParamEditor> editor(CreateParamEditor(probe, nullptr, viewport()));
        it = FEditorHeights.insert(key, editor->sizeHint().height());
    }
    return *it;
}

bool TParamGrid::viewportEvent(QEvent *AEvent) {
    const bool handled = QTreeWidget::viewportEvent(AEvent);
    // After the first paint: the first editors of each kind cost their style's and fonts'
    // first use, which the first grid build would otherwise pay; before it, the window's start.
    if (AEvent->type() == QEvent::Paint && FEditorHeights.isEmpty() && !FbWarmPosted) {
        FbWarmPosted = true;
        QTimer::singleShot(0, this, [this] {
            for (const TParamEditorKind kind : {ekText, ekCombo, ekRadio})
                EditorHeight(
                    {QString(), QStringLiteral("x"), kind,
                     kind == ekRadio ? QStringList({QStringLiteral("x")}) : QStringList()});
        });
    }
    return handled;
}

void TParamGrid::ShowSelectedDevsRow() {
    const QString name = TDevices::GetDevsRowName(nullptr);
    QTreeWidgetItem *row = GridRowByName(name);
    if (!row)
        row = AddRow(nullptr, name, rkDevs);
    if (const int index = indexOfTopLevelItem(row); index > 0)
        insertTopLevelItem(0, takeTopLevelItem(index));
    StyleHeaderRow(row, true, giSelectedDevs);
    ISend *send = GetSend ? GetSend() : nullptr;
    row->setText(0, send ? send->GetDevsRowCaption() : TDevices::GetDevsRowCaption(nullptr));
    const int selected = send && send->GetDevices() ? send->GetDevices()->SelectedCount() : 0;
    if (OnSelectedDevsShown)
        OnSelectedDevsShown(selected);
}

// ---------------------------------------------------------------------------------------------
// Rows

QTreeWidgetItem *TParamGrid::GridRowByName(const QString &AsName) const {
    for (QTreeWidgetItemIterator it(const_cast<TParamGrid *>(this)); *it; ++it)
        if (RowName(*it).compare(AsName, Qt::CaseInsensitive) == 0)
            return *it;
    return nullptr;
}

QString TParamGrid::RowName(const QTreeWidgetItem *ARow) {
    return ARow ? ARow->data(0, RoleName).toString() : QString();
}

TGridRowKind TParamGrid::RowKind(const QTreeWidgetItem *ARow) {
    return ARow ? TGridRowKind(ARow->data(0, RoleKind).toInt()) : rkNone;
}

int TParamGrid::RowIconIndex(const QTreeWidgetItem *ARow) {
    return ARow ? ARow->data(0, RoleIcon).toInt() : -1;
}

QList<TParamEditor *> TParamGrid::Editors(const QTreeWidgetItem *ARow) const {
    if (RowKind(ARow) != rkCmd)
        return {};
    if (const TCmdRowWidget *cell = CmdCell(ARow))
        return cell->Editors();
    auto *self = const_cast<TParamGrid *>(this);
    const TCmdRowWidget *cell = self->MakeEditors(const_cast<QTreeWidgetItem *>(ARow));
    if (!cell)
        return {};
    self->ScheduleFitRows();
    return cell->Editors();
}

QList<TParamEditor *> TParamGrid::MadeEditors(const QTreeWidgetItem *ARow) const {
    const TCmdRowWidget *cell = RowKind(ARow) == rkCmd ? CmdCell(ARow) : nullptr;
    return cell ? cell->Editors() : QList<TParamEditor *>();
}

int TParamGrid::EditorCount(const QTreeWidgetItem *ARow) const {
    const TCmdRowState *state = StateOf(ARow);
    return state ? int(state->Plan.size()) : 0;
}

bool TParamGrid::HasEditors(const QTreeWidgetItem *ARow) const {
    return RowKind(ARow) == rkCmd && CmdCell(ARow);
}

TCmdRowWidget *TParamGrid::CmdCell(const QTreeWidgetItem *ARow) const {
    return dynamic_cast<TCmdRowWidget *>(
        itemWidget(const_cast<QTreeWidgetItem *>(ARow), cCellColumn));
}

QTreeWidgetItem *TParamGrid::RowOfEditor(const TParamEditor *AEditor) const {
    auto *cell = AEditor ? dynamic_cast<TCmdRowWidget *>(AEditor->parentWidget()) : nullptr;
    // A row being removed keeps its editors alive a little longer; they have no row any more.
    return cell ? cell->Row() : nullptr;
}

QString TParamGrid::GetsCmdWordByGridRow(const QTreeWidgetItem *ARow) const {
    const TCmdRowState *state = StateOf(ARow);
    if (!state || state->Params.isEmpty() || !state->Params.first())
        return QString();
    return state->Params.first()->sParamOwnCmd;
}

QString TParamGrid::GetsParamsByGridRow(const QTreeWidgetItem *ARow) const {
    const TCmdRowState *state = StateOf(ARow);
    if (!state)
        return QString();
    // Made editors hold what the operator typed; a row without them, what was last shown.
    if (!HasEditors(ARow))
        return state->Values.join(QLatin1Char(','));
    QStringList values;
    for (const TParamEditor *editor : MadeEditors(ARow))
        values << editor->Value();
    return values.join(QLatin1Char(','));
}

bool TParamGrid::GetCmdRowVisiable(const QTreeWidgetItem *ARow) const {
    for (const QTreeWidgetItem *p = ARow ? ARow->parent() : nullptr; p; p = p->parent())
        if (!p->isExpanded())
            return false;
    return true;
}

QList<QTreeWidgetItem *> TParamGrid::CmdRows(const QTreeWidgetItem *AUnder) const {
    QList<QTreeWidgetItem *> rows;
    if (AUnder) {
        CollectCmdRows(AUnder, rows);
        return rows;
    }
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem *top = topLevelItem(i);
        if (RowKind(top) == rkCmd)
            rows << top;
        CollectCmdRows(top, rows);
    }
    return rows;
}

void TParamGrid::SetCmdRowStyle(QTreeWidgetItem *ARow, TCmdRowStyle AStyle) {
    if (!ARow)
        return;
    QBrush brush;
    if (AStyle == csWaitResult)
        brush = QBrush(cWaitResult);
    else if (AStyle == csFailure)
        brush = QBrush(cFailure);
    ARow->setBackground(0, brush);
    ARow->setBackground(1, brush);
    ARow->setData(0, RoleStyle, int(AStyle));
}

bool IsOrderRead(const TQueryOrder *AOrder) {
    return AOrder && AOrder->OrderStatus == osSuccess;
}

void TParamGrid::ShowOrderValues(QTreeWidgetItem *ARow, const TQueryOrder *AOrder) {
    const bool read = IsOrderRead(AOrder);
    if (TCmdRowState *state = StateOf(ARow)) {
        const QList<TParamEditor *> editors = MadeEditors(ARow);
        for (int i = 0; i < state->Values.size(); ++i) {
            state->Values[i] = read && i < AOrder->Params().Count()
                                   ? AOrder->Params().Items(i)->sParamQueried
                                   : QString();
            if (i < editors.size())
                editors[i]->SetValue(state->Values[i]);
        }
    }
    const TOrderStatus status = AOrder ? AOrder->OrderStatus : osUnExecuted;
    SetCmdRowStyle(ARow, status == osUnExecuted ? csWaitResult : StyleOfStatus(status));
}

TCmdRowStyle TParamGrid::CmdRowStyle(const QTreeWidgetItem *ARow) {
    return ARow ? TCmdRowStyle(ARow->data(0, RoleStyle).toInt()) : csUnExecuted;
}

TCmdRowStyle TParamGrid::StyleOfStatus(TOrderStatus AStatus) {
    switch (AStatus) {
    case osUnExecuted:
        return csUnExecuted;
    case osSuccess:
        return csSuccess;
    case osWaitResult:
        return csWaitResult;
    case osFailure:
    case osRequestTimedOut:
        break;
    }
    return csFailure;
}

void TParamGrid::FocusRow(QTreeWidgetItem *ARow) {
    if (!ARow)
        return;
    // Only up or down: a result must not pull the operator's sideways scroll back.
    const int sideways = horizontalScrollBar()->value();
    setCurrentItem(ARow, cCellColumn, QItemSelectionModel::NoUpdate);
    scrollToItem(ARow);
    horizontalScrollBar()->setValue(sideways);
}

void TParamGrid::GridRowSelectStatus(int AiStatus, bool AbReadOnly) {
    if (OnTitleChanged)
        OnTitleChanged(GetResText(AiStatus == -1 ? QStringLiteral("resParamArea")
                                                 : QStringLiteral("resParamArea2")));
    TUpdatesSuspended suspended(this);
    for (QTreeWidgetItem *row : CmdRows()) {
        TCmdRowState *state = StateOf(row);
        if (state->Plan.isEmpty())
            continue;
        state->iFirstIcon = AiStatus;
        state->bReadOnly = AbReadOnly;
        const QList<TParamEditor *> editors = MadeEditors(row);
        if (editors.isEmpty())
            continue;
        try {
            editors.first()->SetIconIndex(AiStatus);
            for (TParamEditor *editor : editors)
                editor->SetReadOnly(AbReadOnly);
        } catch (const std::exception &e) {
            if (Log)
                Log->AddWarn(QString::fromUtf8(e.what()));
        }
    }
}

void TParamGrid::SetExportMarks(TExportMarks *AMarks) {
    if (FMarks)
        FMarks->disconnect(this);
    FMarks = AMarks;
    if (!FMarks)
        return;
    connect(FMarks, &TExportMarks::OnChanged, this,
            [this](bool AbOn) { GridRowSelectStatus(AbOn ? giExportOff : -1); });
    connect(FMarks, &TExportMarks::MarksChanged, this, &TParamGrid::ShowExportMarks);
}

void TParamGrid::ShowExportMarks() {
    for (QTreeWidgetItem *row : CmdRows()) {
        TCmdRowState *state = StateOf(row);
        if (state->Plan.isEmpty())
            continue;
        state->iFirstIcon = FMarks->IsMarked(RowName(row)) ? giExportOn : giExportOff;
        if (const QList<TParamEditor *> editors = MadeEditors(row); !editors.isEmpty())
            editors.first()->SetIconIndex(state->iFirstIcon);
    }
}

int TParamGrid::RowCount(int AiLimit) const {
    int n = 0;
    for (QTreeWidgetItemIterator it(const_cast<TParamGrid *>(this)); *it && n < AiLimit; ++it)
        ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Mouse

QRect TParamGrid::ExpandButtonRect(const QTreeWidgetItem *ARow) const {
    if (!ARow || ARow->childCount() == 0)
        return QRect();
    const int depth = RowDepth(ARow);
    const QRect rowRect = visualItemRect(ARow);
    const int indent = indentation();
    const int textLeft =
        header()->sectionViewportPosition(0) + indent * (depth + (rootIsDecorated() ? 1 : 0));
    if (textLeft - indent < header()->sectionViewportPosition(0))
        return QRect();
    return QRect(textLeft - indent, rowRect.top(), indent, rowRect.height());
}

TParamEditor *TParamGrid::EditorAt(const QPoint &AViewportPos) const {
    for (QWidget *w = viewport()->childAt(AViewportPos); w && w != viewport();
         w = w->parentWidget())
        if (auto *editor = qobject_cast<TParamEditor *>(w))
            return editor;
    return nullptr;
}

void TParamGrid::mousePressEvent(QMouseEvent *AEvent) {
    const QPoint pos = AEvent->position().toPoint();
    QTreeWidgetItem *row = itemAt(pos);
    FExpandCagtRow =
        row && RowKind(row) != rkCmd && ExpandButtonRect(row).contains(pos) ? row : nullptr;
    QTreeWidget::mousePressEvent(AEvent);
}

void TParamGrid::mouseReleaseEvent(QMouseEvent *AEvent) {
    QTreeWidget::mouseReleaseEvent(AEvent);
    if (QTreeWidgetItem *row = FExpandCagtRow) {
        FExpandCagtRow = nullptr;
        emit OnExpandReleased(row);
    }
    const QPoint pos = AEvent->position().toPoint();
    HandleClick(itemAt(pos), EditorAt(pos));
}

void TParamGrid::HandleClick(QTreeWidgetItem *ARow, TParamEditor *AEditor) {
    FPrevHitCagtRow = nullptr;
    FPrevHitCmdRow = nullptr;
    if (FPrevHitEdt && FPrevHitEdt->IconIndex() > giExportOn)
        FPrevHitEdt->SetIconIndex(-1);
    FPrevHitEdt = nullptr;
    switch (RowKind(ARow)) {
    case rkDevs:
    case rkDev:
    case rkCatg:
        FPrevHitCagtRow = ARow;
        break;
    case rkCmd:
        FPrevHitCmdRow = ARow;
        if (!FMarks || !FMarks->IsOn()) {
            if (AEditor) {
                FPrevHitEdt = AEditor;
                AEditor->SetIconIndex(giClickedEditor);
            }
        } else if (EditorCount(ARow) > 0) {
            FMarks->Toggle(RowName(ARow));
        }
        break;
    case rkNone:
        break;
    }
}

void TParamGrid::resizeEvent(QResizeEvent *AEvent) {
    QTreeWidget::resizeEvent(AEvent);
    header()->resizeSection(0, width() / 2);
    FitRows();
    ScheduleMakeShown();
}

void TParamGrid::updateEditorGeometries() {
    QTreeWidget::updateEditorGeometries();
    // The view places a cell of a row spanning both columns as if it never scrolled sideways
    // (it paints such rows scrolled); move the command rows' cells along with their rows.
    const int offset = header()->offset();
    if (offset == 0)
        return;
    for (QTreeWidgetItem *row : CmdRows())
        if (TCmdRowWidget *cell = CmdCell(row); cell && cell->isVisible())
            cell->move(cell->x() - offset, cell->y());
}

void TParamGrid::ScheduleFitRows() {
    // Many cells change at once when a read fills them: fit once after all of them.
    if (FbFitPending)
        return;
    FbFitPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            FbFitPending = false;
            FitRows();
        },
        Qt::QueuedConnection);
}

int TParamGrid::RowIndent(const QTreeWidgetItem *ARow) const {
    return (RowDepth(ARow) + (rootIsDecorated() ? 1 : 0)) * indentation();
}

void TParamGrid::FitRows() {
    // Editors keep the width their values need: a command row continues on further lines
    // when the grid is too narrow, and only when a single editor does not fit either does the
    // grid scroll sideways.
    int widest = 0;
    for (QTreeWidgetItem *row : CmdRows())
        if (const TCmdRowWidget *cell = CmdCell(row))
            widest = qMax(widest, RowIndent(row) + cell->minimumSizeHint().width());
    const int caption = header()->sectionSize(0);
    const int total = qMax(viewport()->width(), widest);
    if (header()->sectionSize(1) != total - caption)
        header()->resizeSection(1, total - caption);

    // Row heights for that width, kept in the rows so that they hold also while the first
    // column is scrolled out of view.
    bool changed = false;
    for (QTreeWidgetItemIterator it(this); *it; ++it) {
        QTreeWidgetItem *row = *it;
        const int width = total - RowIndent(row);
        QVariant hint;
        if (const TCmdRowWidget *cell = CmdCell(row))
            hint = QSize(-1, cell->heightForWidth(width));
        else if (StateOf(row))
            hint = QSize(-1, EstimatedRowHeight(row));
        else if (const int height = WrappedCaptionHeight(row, width); height > 0)
            hint = QSize(-1, height);
        if (row->data(0, Qt::SizeHintRole) != hint) {
            row->setData(0, Qt::SizeHintRole, hint);
            changed = true;
        }
    }
    // A row's new height moves the rows below it, but not their editors: without a new
    // layout they stay where they were, drawn over their neighbours.
    if (changed) {
        scheduleDelayedItemsLayout();
        ScheduleMakeShown();
    }
}

int TParamGrid::WrappedCaptionHeight(const QTreeWidgetItem *ARow, int AiWidth) const {
    // Room for the text: the row less its icon and the item's margins (with some to spare, so
    // the painted text never needs a line more than counted here).
    int room = AiWidth - 16;
    if (!ARow->icon(0).isNull())
        room -=
            (iconSize().isValid() ? iconSize().width()
                                  : style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this)) +
            8;
    const QFontMetrics fm(ARow->font(0));
    const QString text = ARow->text(0);
    if (text.isEmpty() || room <= 0 || fm.horizontalAdvance(text) <= room)
        return -1;
    return fm.boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, text).height() + 4;
}
