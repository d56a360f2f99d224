/*
 * Shows the registry's devices as rows of a list, one row per added device, and keeps each row's
 * mark, icon and verdict in step with the device's DbChecked and PingReply flags. Each row keeps
 * the device pointer, a serial number, its icon state and its last exchange as data roles on
 * column 0. Two lookup maps, one by MAC plus address and one by serial, stay current while rows
 * are only appended through LvDevsAdd, and are rebuilt on demand after any other change. A
 * reachability probe starts for each added row and reports back by serial. FUpdating keeps the
 * item-changed handler out of the panel's own edits.
 */
#include "uDevList.h"
#include "uDevice.h"
#include "uFlowRowLayout.h"
#include "uIcons.h"
#include "uLanguageRes.h"
#include "uLogCtrl.h"
#include "uOrder.h"
#include "uSendIntf.h"
#include "uTextUtil.h"
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// All roles are stored on column 0; the device is kept as a plain address in a quintptr, which the
// row does not own.
constexpr int cRoleDevice = Qt::UserRole;
constexpr int cRoleSerial = Qt::UserRole + 1;
constexpr int cRoleIcon = Qt::UserRole + 2;
// The last exchange: its kind (TDiag), the answer time in ms, whether the module ever answered
// a command; the read's progress.
constexpr int cRoleDiag = Qt::UserRole + 3;
constexpr int cRoleAnswerMs = Qt::UserRole + 4;
constexpr int cRoleEverAnswered = Qt::UserRole + 5;
constexpr int cRoleReadDone = Qt::UserRole + 6;
constexpr int cRoleReadTotal = Qt::UserRole + 7;

// The order matters, because the status column sorts by these values.
enum TDiag { dgNone, dgAnswers, dgSlow, dgSearchOnly, dgGone };

QString DiagCaption(const char *AsKey, const char *AsZh, const char *AsEn) {
    return CaptionByLanguage(AsKey, AsZh, AsEn);
}

// This is the find box's initial text, set as real text rather than as a placeholder.
const QString cFindInitial = QStringLiteral("Find device ...");

/// Selects a line edit's whole text when it is clicked into.
class TSelectAllOnClick : public QObject {
public:
    using QObject::QObject;

protected:
    // Returns false, so the press and the focus change still reach the line edit.
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
        if (AEvent->type() == QEvent::MouseButtonPress || AEvent->type() == QEvent::FocusIn) {
            auto *edit = qobject_cast<QLineEdit *>(AWatched);
            // After the press has placed the cursor, or the selection would be lost again.
            if (edit)
                QTimer::singleShot(0, edit, &QLineEdit::selectAll);
        }
        return false;
    }
};

/// A row that sorts addresses by their numbers and the check column by its mark.
class TDevListItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem &AOther) const override {
        // An item outside a tree sorts by column 0.
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        if (column == TDevListView::colSel)
            return checkState(0) < AOther.checkState(0);
        if (column == TDevListView::colIp) {
            const quint32 a = QHostAddress(text(column)).toIPv4Address();
            const quint32 b = QHostAddress(AOther.text(column)).toIPv4Address();
            if (a != b)
                return a < b;
        }
        if (column == TDevListView::colDiag)
            return data(0, cRoleDiag).toInt() < AOther.data(0, cRoleDiag).toInt();
        return text(column).compare(AOther.text(column), Qt::CaseInsensitive) < 0;
    }
};

} // namespace

// Gives -1 for any text that is not exactly one of the two words; there is no trimming and no case
// folding.
int DebugSwitchWord(const QString &AsText) {
    if (AsText == QLatin1String("trace=up"))
        return 1;
    if (AsText == QLatin1String("trace=end"))
        return 0;
    return -1;
}

// ---- TDevListView ---------------------------------------------------------------------------

TDevListView::TDevListView(QWidget *AParent) : QTreeWidget(AParent) {
    setObjectName(QStringLiteral("cxListViewDevs"));
    setColumnCount(colCount);
    setHeaderLabels({QStringLiteral("选中"), QStringLiteral("IP"), QStringLiteral("名称"),
                     QStringLiteral("MAC"), QStringLiteral("版本"), QStringLiteral("操作"),
                     QStringLiteral("状态")});
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(DevListIconSize, DevListIconSize));
    setFrameShape(QFrame::NoFrame);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setToolTip(QStringLiteral("右键点击设备"));
    QHeaderView *h = header();
    h->setStretchLastSection(false);
    h->setDefaultAlignment(Qt::AlignCenter);
    // The check mark and the 32-pixel icon share the first column; an address, a MAC and a
    // version must be readable whole in the font in use.
    const QFontMetrics fm(font());
    setColumnWidth(colSel, 64);
    // The widest dotted quad plus padding, and never less than 100 pixels.
    setColumnWidth(colIp, qMax(100, fm.horizontalAdvance(QStringLiteral("255.255.255.255")) + 16));
    setColumnWidth(colMac, qMax(90, fm.horizontalAdvance(QStringLiteral("DDDDDDDDDDDD")) + 16));
    setColumnWidth(colVer, qMax(60, fm.horizontalAdvance(QStringLiteral("V10.10.10")) + 12));
    // Room for the longest verdict in either built-in language.
    setColumnWidth(colDiag, qMax(fm.horizontalAdvance(QStringLiteral("slow 9999 ms")),
                                 fm.horizontalAdvance(QStringLiteral("只应答搜索"))) +
                                16);
    // Only the name column stretches, and the operation column is hidden.
    h->setSectionResizeMode(colName, QHeaderView::Stretch);
    setColumnHidden(colOp, true);
    // Rows stay in the order the modules answered until the operator clicks a column header;
    // from then on the list sorts by that column (a further click reverses it).
    h->setSectionsClickable(true);
    h->setSortIndicatorShown(false);
    // Returns early once sorting is on, so later clicks are left to the tree's own header handling
    // instead of being reset to ascending each time.
    connect(h, &QHeaderView::sectionClicked, this, [this](int AColumn) {
        if (isSortingEnabled())
            return;
        header()->setSortIndicator(AColumn, Qt::AscendingOrder);
        header()->setSortIndicatorShown(true);
        setSortingEnabled(true);
    });
}

QSize TDevListView::sizeHint() const {
    // Narrower than this, the list scrolls sideways and the MAC is cut off.
    const QFontMetrics fm(font());
    // The name column's least width is the sample model name or the header's minimum section size,
    // whichever is wider, plus the scroll bar and the frame on both sides.
    int width = qMax(header()->minimumSectionSize(),
                     fm.horizontalAdvance(QStringLiteral("QAV-M100")) + 12) +
                verticalScrollBar()->sizeHint().width() + 2 * frameWidth();
    // These are the fixed-width columns; the hidden operation column adds nothing.
    for (int c : {colSel, colIp, colMac, colVer, colDiag})
        width += columnWidth(c);
    return {width, QTreeWidget::sizeHint().height()};
}

int TDevListView::ColumnAtX(int AX) const {
    // The operator may drag columns into another order: the header maps the position (its
    // scroll offset included) through the order on screen.
    const int column = header()->logicalIndexAt(AX);
    // A position beyond the last column maps to -1, which is taken as column 0.
    return column < 0 ? 0 : column;
}

void TDevListView::mouseReleaseEvent(QMouseEvent *AEvent) {
    // The base handling runs first, so the selection and the current item are already updated when
    // LeftReleased is emitted.
    QTreeWidget::mouseReleaseEvent(AEvent);
    if (AEvent->button() == Qt::LeftButton)
        emit LeftReleased(AEvent->position().toPoint());
}

// ---- TDevListPanel --------------------------------------------------------------------------

TDevListPanel::TDevListPanel(QWidget *AParent) : QGroupBox(QStringLiteral("设备列表"), AParent) {
    setObjectName(QStringLiteral("cxGroupBoxDevs"));
    // Probe results come back later as signals, each naming the row's serial.
    connect(&FProbe, &TReachProbe::Done, this, &TDevListPanel::OnProbeResult);
    connect(&FProbe, &TReachProbe::Unavailable, this, &TDevListPanel::OnProbeUnavailable);

    FFind = new QLineEdit(cFindInitial, this);
    FFind->setObjectName(QStringLiteral("cxTextEditFindDev"));
    // The filter is parented to the edit, so it lives and dies with it.
    FFind->installEventFilter(new TSelectAllOnClick(FFind));
    FFindNext = new QToolButton(this);
    FFindNext->setObjectName(QStringLiteral("cxButtonFindNext"));
    FFindNext->setIcon(ToolIcon(TToolIcon::FindNext));
    FFindNext->setToolTip(QStringLiteral("Find next"));
    FClear = new QPushButton(QStringLiteral("清空列表"), this);
    FClear->setObjectName(QStringLiteral("cxButtonClearLvDevs"));
    FList = new TDevListView(this);
    FSelectAll = new QPushButton(QStringLiteral("全选"), this);
    FSelectAll->setObjectName(QStringLiteral("cxButton8"));
    FInvert = new QPushButton(QStringLiteral("反选"), this);
    FInvert->setObjectName(QStringLiteral("cxButton4"));
    FAutoSingle = new QCheckBox(QStringLiteral("自动单选"), this);
    FAutoSingle->setObjectName(QStringLiteral("cxCheckBoxAutoSingle"));

    auto *top = new QHBoxLayout;
    top->addWidget(FFind, 1);
    top->addWidget(FFindNext);
    top->addWidget(FClear);
    // The buttons continue on a second line when long captions leave the list narrow.
    auto *bottom = new TFlowRowLayout;
    bottom->AddWidget(FSelectAll, true);
    bottom->AddWidget(FInvert, true);
    bottom->AddWidget(FAutoSingle, true);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(4, 4, 4, 4);
    box->addLayout(top);
    box->addWidget(FList, 1);
    box->addLayout(bottom);

    FMenu = new QMenu(this);
    FMenu->setObjectName(QStringLiteral("dxBarPopupMenuLv"));
    FMenuTitle = FMenu->addAction(QStringLiteral("模块操作"));
    FMenuTitle->setObjectName(QStringLiteral("dxBarStaticLvTitle"));
    FMenuTitle->setEnabled(false);
    FMenu->addSeparator();
    FMenuQuery = FMenu->addAction(ToolIcon(TToolIcon::Query), QStringLiteral("读取参数"));
    FMenuQuery->setObjectName(QStringLiteral("dxBarLargeButtonLvQuery"));
    FMenuWeb = FMenu->addAction(QStringLiteral("打开网页"));
    FMenuWeb->setObjectName(QStringLiteral("dxBarLargeButtonLvWeb"));
    FMenuFwUp = FMenu->addAction(ToolIcon(TToolIcon::FwUp), QStringLiteral("升级固件"));
    FMenuFwUp->setObjectName(QStringLiteral("dxBarLargeButtonLvFwUp"));
    FMenuFwUp->setVisible(false);

    // Rows removed, or added other than by LvDevsAdd: the row index no longer holds.
    QAbstractItemModel *model = FList->model();
    const auto stale = [this] { FbRowIndexStale = true; };
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, stale);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, stale);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, stale);
    connect(model, &QAbstractItemModel::rowsMoved, this, stale);
    // LvDevsAdd sets FbAddingRow around its own insert and updates the maps itself, so only other
    // inserts mark them stale.
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (!FbAddingRow)
            FbRowIndexStale = true;
    });
    connect(FList, &QTreeWidget::itemChanged, this, &TDevListPanel::OnItemChanged);
    connect(FList, &TDevListView::LeftReleased, this, &TDevListPanel::OnLeftReleased);
    connect(FList, &QWidget::customContextMenuRequested, this, &TDevListPanel::OnContextMenu);
    connect(FMenu, &QMenu::triggered, this, &TDevListPanel::OnMenuEntry);
    // In SetAllChecks, 1 checks every row, 0 inverts each row, and a negative value unchecks every
    // row.
    connect(FSelectAll, &QPushButton::clicked, this, [this] { SetAllChecks(1); });
    connect(FInvert, &QPushButton::clicked, this, [this] { SetAllChecks(0); });
    connect(FClear, &QPushButton::clicked, this, &TDevListPanel::ClearList);
    connect(FFind, &QLineEdit::textChanged, this, &TDevListPanel::OnFindTextChanged);
    connect(FFind, &QLineEdit::returnPressed, this, &TDevListPanel::FindNext);
    connect(FFind, &QLineEdit::editingFinished, this, &TDevListPanel::OnFindCommitted);
    connect(FFindNext, &QToolButton::clicked, this, &TDevListPanel::FindNext);
}

TDevListPanel::~TDevListPanel() {
    // The list is deleted after this part of the panel; its model's reset must not reach the
    // row-index handlers any more.
    FList->model()->disconnect(this);
}

void TDevListPanel::SetFwUpVisible(bool AbVisible) {
    FMenuFwUp->setVisible(AbVisible);
}

TDevice *TDevListPanel::DevOfItem(const QTreeWidgetItem *AItem) const {
    if (!AItem)
        return nullptr;
    // A row without this role gives 0, which becomes a null device.
    return reinterpret_cast<TDevice *>(AItem->data(0, cRoleDevice).value<quintptr>());
}

QList<TDevice *> TDevListPanel::CheckedDevices() const {
    QList<TDevice *> list;
    for (int i = 0; i < FList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = FList->topLevelItem(i);
        TDevice *dev = DevOfItem(item);
        // All three must hold: the row's mark, the device's own selection flag, and a probe that
        // found it reachable.
        if (dev && item->checkState(0) == Qt::Checked && dev->DbChecked && dev->PingReply)
            list.append(dev);
    }
    return list;
}

QString TDevListPanel::RowKey(const TDevice *ADev) {
    // The separator keeps apart two pairs whose texts would otherwise run together the same way.
    return ADev->DsMac + QLatin1Char('\n') + ADev->DsIp;
}

void TDevListPanel::RebuildRowIndex() const {
    FRowByKey.clear();
    FRowBySerial.clear();
    for (int i = 0; i < FList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = FList->topLevelItem(i);
        if (const TDevice *dev = DevOfItem(item))
            InsertFirst(FRowByKey, RowKey(dev), item);
        // A row without a device is still indexed by its serial.
        InsertFirst(FRowBySerial, item->data(0, cRoleSerial).value<quint64>(), item);
    }
    FbRowIndexStale = false;
}

QTreeWidgetItem *TDevListPanel::ItemOfDev(const TDevice *ADev) const {
    if (!ADev)
        return nullptr;
    if (FbRowIndexStale)
        RebuildRowIndex();
    // The index keeps the texts a device had when its row was added; should they have changed
    // since, the scan decides.
    QTreeWidgetItem *hit = FRowByKey.value(RowKey(ADev));
    const TDevice *hitDev = DevOfItem(hit);
    // The hit is trusted only while its device still has the same MAC and address. Otherwise a
    // scan over every row decides, and null means that no row matches.
    if (hitDev && hitDev->DsMac == ADev->DsMac && hitDev->DsIp == ADev->DsIp)
        return hit;
    for (int i = 0; i < FList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = FList->topLevelItem(i);
        const TDevice *dev = DevOfItem(item);
        if (dev && dev->DsMac == ADev->DsMac && dev->DsIp == ADev->DsIp)
            return item;
    }
    return nullptr;
}

QTreeWidgetItem *TDevListPanel::ItemBySerial(quint64 ASerial) const {
    if (FbRowIndexStale)
        RebuildRowIndex();
    // Null when the row is gone, for example when a probe answers after the list was cleared.
    return FRowBySerial.value(ASerial);
}

int TDevListPanel::ItemIcon(const QTreeWidgetItem *AItem) {
    return AItem ? AItem->data(0, cRoleIcon).toInt() : -1;
}

QIcon TDevListPanel::RowIcon(int AIcon) {
    // Drawn once per panel: a thousand rows change their icon at once on select all and on
    // every write, and all rows with one state share one image.
    auto it = FIcons.find(AIcon);
    if (it == FIcons.end())
        it = FIcons.insert(AIcon, DevListIcon(AIcon));
    return *it;
}

void TDevListPanel::SetItemIcon(QTreeWidgetItem *AItem, int AIcon) {
    // Skipped when nothing changes; a null icon still forces the set.
    if (ItemIcon(AItem) == AIcon && !AItem->icon(0).isNull())
        return;
    // FUpdating makes OnItemChanged ignore the itemChanged signal that this edit emits.
    ++FUpdating;
    AItem->setData(0, cRoleIcon, AIcon);
    AItem->setIcon(0, RowIcon(AIcon));
    --FUpdating;
}

void TDevListPanel::SetCheck(QTreeWidgetItem *AItem, bool AbChecked) {
    ++FUpdating;
    AItem->setCheckState(0, AbChecked ? Qt::Checked : Qt::Unchecked);
    --FUpdating;
}

void TDevListPanel::SetDevIcon(const TDevice *ADev, int AIcon) {
    if (QTreeWidgetItem *item = ItemOfDev(ADev))
        SetItemIcon(item, AIcon);
}

void TDevListPanel::LvDevsAdd(TDevice *ADev) {
    if (!ADev)
        return;
    auto *item = new TDevListItem;
    // The row is not user-checkable, so its mark changes only through this panel's handlers, which
    // check the device first.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setData(0, cRoleDevice, QVariant::fromValue(reinterpret_cast<quintptr>(ADev)));
    // Serials only grow, so a probe result can never reach a newer row that took the same
    // position.
    item->setData(0, cRoleSerial, QVariant::fromValue(FNextSerial++));
    item->setCheckState(0, Qt::Unchecked);
    item->setData(0, cRoleIcon, int(riUnchecked));
    // Every new row starts unchecked with the matching icon, whatever the device's DbChecked says.
    item->setIcon(0, RowIcon(riUnchecked));
    // The address and the MAC are shown as they stand; only the name and the version are escaped.
    item->setText(TDevListView::colIp, ADev->DsIp);
    // What the module calls itself stays on one row, its control characters shown escaped.
    item->setText(TDevListView::colName, PrintableText(ADev->DsName));
    item->setText(TDevListView::colMac, ADev->DsMac);
    item->setText(TDevListView::colVer, PrintableText(ADev->DsVer));
    for (int c = 1; c < TDevListView::colCount; ++c)
        item->setTextAlignment(c, Qt::AlignCenter);
    // FUpdating hides the insert's itemChanged signal, and FbAddingRow keeps the rowsInserted
    // handler from marking the maps stale.
    ++FUpdating;
    FbAddingRow = true;
    FList->addTopLevelItem(item);
    FbAddingRow = false;
    --FUpdating;
    // The maps are updated in place only while they are current; stale maps are rebuilt whole at
    // the next lookup anyway.
    if (!FbRowIndexStale) {
        InsertFirst(FRowByKey, RowKey(ADev), item);
        FRowBySerial.insert(item->data(0, cRoleSerial).value<quint64>(), item);
    }
    // The probe touches no device: the registry may be emptied while it runs. Its result is
    // applied to the row it was started for, if that row still exists.
    FProbe.Start(item->data(0, cRoleSerial).value<quint64>(), ADev->BindPeerIP());
}

void TDevListPanel::OnProbeUnavailable(const QString &AsProblem) {
    // Without permission for ICMP every probe would fail and lock every module out.
    if (FLog) {
        FLog->AddWarn(AsProblem);
        FLog->AddHint(QStringLiteral("Devices are listed without a reachability probe"));
    }
}

void TDevListPanel::OnProbeResult(quint64 ASerial, bool AbReachable) {
    // The row is looked up by serial, so a row that was cleared in the meantime is simply missed.
    QTreeWidgetItem *item = ItemBySerial(ASerial);
    TDevice *dev = DevOfItem(item);
    if (!dev)
        return;
    dev->PingReply = AbReachable;
    if (!AbReachable) {
        // A module that cannot be operated must not stay selected for writes.
        const bool wasChecked = dev->DbChecked;
        dev->DbChecked = false;
        SetCheck(item, false);
        SetItemIcon(item, riUnreachable);
        // Logs the different-network warning for this device.
        CheckDevReachable(dev, false);
        // The selection is reported only when this module counted as selected before.
        if (wasChecked)
            emit SelectionChanged();
    }
    // Emitted for reachable results too, after any unchecking above.
    emit ProbeDone(dev, AbReachable);
}

bool TDevListPanel::CheckDevReachable(TDevice *ADev, bool AbPing) {
    if (!ADev)
        return false;
    if (AbPing) {
        // When ProbeNow gives no answer, the last known PingReply stands.
        if (const std::optional<bool> reachable = FProbe.ProbeNow(ADev->BindPeerIP()))
            ADev->PingReply = *reachable;
    }
    if (ADev->PingReply)
        return true;
    // The warning names the address, the printable name and the MAC.
    if (FLog)
        FLog->AddWarn(QStringLiteral("%1:\r\n[%2,%3,%4]")
                          .arg(GetResText(QStringLiteral("resDevDiffNetwork")), ADev->DsIp,
                               PrintableText(ADev->DsName), ADev->DsMac));
    return false;
}

void TDevListPanel::OnItemChanged(QTreeWidgetItem *AItem, int AColumn) {
    // Only column 0 carries the mark, and edits made by this panel itself are ignored.
    if (FUpdating || AColumn != 0)
        return;
    // Reported only when the device's flag really changed.
    if (ApplyCheck(AItem, AItem->checkState(0) == Qt::Checked))
        emit SelectionChanged();
}

bool TDevListPanel::ApplyCheck(QTreeWidgetItem *AItem, bool AbChecked) {
    // The mark is set first, then put back below if the device cannot take it.
    SetCheck(AItem, AbChecked);
    TDevice *dev = DevOfItem(AItem);
    // With no device, or no change to the flag, nothing is reported.
    if (!dev || AbChecked == dev->DbChecked)
        return false;
    if (!dev->PingReply) {
        // The flag and the icon stay; so does the mark, so the list never shows a module as
        // selected that writes will skip.
        SetCheck(AItem, dev->DbChecked);
        return false;
    }
    dev->DbChecked = AbChecked;
    SetItemIcon(AItem, AbChecked ? riChecked : riUnchecked);
    return true;
}

void TDevListPanel::SetAllChecks(int AMode) {
    // Every row as if the operator had clicked it, but the selection is reported once: the
    // window's selected-devices row and caption count the whole registry.
    bool changed = false;
    for (int i = 0; i < FList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = FList->topLevelItem(i);
        bool check = AMode > 0;
        // Mode 0 inverts each row: a checked row becomes unchecked, and any other state becomes
        // checked.
        if (AMode == 0)
            check = item->checkState(0) != Qt::Checked;
        // ApplyCheck comes first, so it still runs for every row after changed has become true.
        changed = ApplyCheck(item, check) || changed;
    }
    if (changed)
        emit SelectionChanged();
}

void TDevListPanel::OnLeftReleased(const QPoint &APos) {
    QTreeWidgetItem *item = FList->currentItem();
    // Only a release inside the rectangle of the selected current row counts, so a drag that ends
    // elsewhere does nothing.
    if (!item || !item->isSelected() || !FList->visualItemRect(item).contains(APos))
        return;
    TDevice *dev = DevOfItem(item);
    // An unreachable module is warned about and left as it is.
    if (!dev || !CheckDevReachable(dev, false))
        return;
    if (FAutoSingle->isChecked()) {
        // With auto single, every row is unchecked and this one checked; this setCheckState goes
        // through OnItemChanged like a click, and then the parameters are read.
        SetAllChecks(-1);
        item->setCheckState(0, Qt::Checked);
    } else if (FList->ColumnAtX(APos.x()) == TDevListView::colSel) {
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        return;
    }
    if (OnReadDevParams)
        OnReadDevParams(dev);
}

void TDevListPanel::OnContextMenu(const QPoint &APos) {
    QTreeWidgetItem *item = FList->itemAt(APos);
    if (!item || !FList->visualItemRect(item).contains(APos))
        return;
    TDevice *dev = DevOfItem(item);
    if (!dev || !CheckDevReachable(dev, false))
        return;
    // The MAC is kept in the menu title, and OnMenuEntry finds the device by it later, so a device
    // removed in the meantime is not used.
    FMenuTitle->setText(dev->DsMac);
    // Shown at the click position, mapped to screen coordinates.
    FMenu->popup(FList->viewport()->mapToGlobal(APos));
}

void TDevListPanel::OnMenuEntry(QAction *AAction) {
    // The title entry is disabled and carries no command.
    if (!FTrx || !AAction || AAction == FMenuTitle)
        return;
    // The device is looked up again in the registry rather than kept as a pointer.
    TDevice *dev = FTrx->GetDevices()->GetDevByMac(FMenuTitle->text());
    if (!dev)
        return;
    if (AAction == FMenuQuery) {
        if (OnReadDevParams)
            OnReadDevParams(dev);
    } else if (AAction == FMenuWeb) {
        // Opens the module's address over plain HTTP with the desktop's default handler.
        QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + dev->DsIp));
    } else if (AAction == FMenuFwUp) {
        if (CheckDevReachable(dev, false))
            emit FwUpRequested(dev);
    } else if (const QString text = PerformText(AAction); !text.isEmpty()) {
        // Only entries made by AddPerformEntry send; any other entry (a plug-in's) has its own
        // handler, and its caption or hint is no command.
        FTrx->SendStrToDev(dev, text);
    }
}

QString TDevListPanel::MenuDevMac() const {
    return FMenuTitle->text();
}

QAction *TDevListPanel::AddPerformEntry(const QString &AsName, const QString &AsCaption,
                                        const QString &AsSendText) {
    const QString name = QStringLiteral("pmlvItem_") + AsName;
    // A second call with the same name reuses the entry and only changes its caption; the send
    // text and the hint stay those of the first call.
    QAction *entry = FMenu->findChild<QAction *>(name, Qt::FindDirectChildrenOnly);
    if (!entry) {
        entry = new QAction(FMenu);
        entry->setObjectName(name);
        entry->setToolTip(AsSendText);
        // The send text is tagged as a TPerformEntry so that PerformText can tell these entries
        // apart from others.
        entry->setData(QVariant::fromValue(TPerformEntry{AsSendText}));
        FMenu->addAction(entry);
    }
    entry->setText(AsCaption);
    return entry;
}

QString TDevListPanel::PerformText(const QAction *AAction) {
    // Any action whose data is not a TPerformEntry gives an empty text, and OnMenuEntry then sends
    // nothing.
    if (!AAction || AAction->data().metaType() != QMetaType::fromType<TPerformEntry>())
        return QString();
    return AAction->data().value<TPerformEntry>().SendText;
}

void TDevListPanel::Retranslate() {
    setTitle(GetResText(QStringLiteral("resCptcxGroupBoxDevs")));
    FClear->setText(GetResText(QStringLiteral("resCptClearLvDevs")));
    FList->setToolTip(GetResText(QStringLiteral("resHintLvDevs")));
    // These are the first five columns in order: check, IP, name, MAC and version. The hidden
    // operation column keeps its caption.
    const char *columns[] = {"resCptLvDevSel", "resCptLvDevIP", "resCptLvDevName", "resCptLvDevMAC",
                             "resCptLvDevVer"};
    QTreeWidgetItem *header = FList->headerItem();
    for (int c = 0; c < int(std::size(columns)); ++c)
        header->setText(c, GetResText(QLatin1String(columns[c])));
    header->setText(TDevListView::colDiag, DiagCaption("resCptLvDevDiag", "状态", "State"));
    // Each row's verdict is written again in the new language.
    for (int i = 0; i < FList->topLevelItemCount(); ++i)
        ShowDiag(FList->topLevelItem(i));
    FSelectAll->setText(GetResText(QStringLiteral("resCptSelectAll")));
    FInvert->setText(GetResText(QStringLiteral("resCptSelectInvert")));
    FAutoSingle->setText(GetResText(QStringLiteral("resCptAutoSingle")));
    FMenuQuery->setText(GetResText(QStringLiteral("resCptActionUartQuery")));
    FMenuWeb->setText(GetResText(QStringLiteral("resOpenWebPage")));
    FMenuFwUp->setText(GetResText(QStringLiteral("resCptFwForm")));
}

void TDevListPanel::ClearRows() {
    // Raising the generation ends any find scan that is paused in processEvents.
    ++FFindGeneration;
    ++FUpdating;
    FList->clear();
    --FUpdating;
}

void TDevListPanel::ClearList() {
    // The rows go before the registry's devices, so no row is left pointing at a removed device.
    if (OnClearGrid)
        OnClearGrid();
    ClearRows();
    if (FTrx)
        FTrx->GetDevices()->Clear();
}

bool TDevListPanel::RowMatches(int ARow, const QString &AsText) const {
    const QTreeWidgetItem *item = FList->topLevelItem(ARow);
    if (!item)
        return false;
    QStringList texts;
    // The IP, name, MAC and version are joined by newlines, so a search text without a newline
    // never matches across two columns.
    for (int c = TDevListView::colIp; c <= TDevListView::colVer; ++c)
        texts << item->text(c);
    return texts.join(QLatin1Char('\n')).contains(AsText, Qt::CaseInsensitive);
}

bool TDevListPanel::FindFrom(int ARow) {
    const QString text = FFind->text();
    if (text.isEmpty())
        return false;
    const quint64 generation = ++FFindGeneration;
    // The QPointer notices if the panel is deleted while pending events run.
    const QPointer<TDevListPanel> self(this);
    // A negative start is taken as 0.
    for (int row = qMax(0, ARow); row < FList->topLevelItemCount(); ++row) {
        if (RowMatches(row, text)) {
            QTreeWidgetItem *item = FList->topLevelItem(row);
            FList->setCurrentItem(item);
            FList->scrollToItem(item);
            return true;
        }
        // Pending events run between rows; a newer scan or a cleared list ends this one.
        QCoreApplication::processEvents();
        if (!self || generation != FFindGeneration)
            return false;
    }
    return false;
}

void TDevListPanel::OnFindTextChanged(const QString &AsText) {
    if (AsText.isEmpty() || FList->topLevelItemCount() == 0)
        return;
    // Each change of the text searches again from the top.
    FList->clearSelection();
    FindFrom(0);
}

void TDevListPanel::FindNext() {
    if (FFind->text().isEmpty())
        return;
    QTreeWidgetItem *current = FList->currentItem();
    // The search continues after the selected current row, or starts from the top; it does not
    // wrap around after the last row.
    const int from = current && current->isSelected() ? FList->indexOfTopLevelItem(current) + 1 : 0;
    FindFrom(from);
}

void TDevListPanel::OnFindCommitted() {
    const int word = DebugSwitchWord(FFind->text());
    // Only a debug word is reported on commit; any other text is left alone.
    if (word >= 0)
        emit DebugSwitch(word == 1);
}

// ---- Diagnosis ------------------------------------------------------------------------------

void TDevListPanel::NoteResult(TDevice *ADev, const TOrder *AOrder) {
    QTreeWidgetItem *item = ItemOfDev(ADev);
    if (!item || !AOrder)
        return;
    TDiag diag = dgNone;
    switch (AOrder->OrderStatus) {
    case osSuccess:
    case osFailure: {
        // An answer, even "+ERR": the module takes commands. Timed from the first sending, so
        // an answer that needed resends counts all the waiting.
        using namespace std::chrono;
        // A zero start time means the order was never stamped, and the wait then counts as 0 ms.
        const qint64 ms =
            AOrder->FirstSentAt == steady_clock::time_point{}
                ? 0
                : duration_cast<milliseconds>(steady_clock::now() - AOrder->FirstSentAt).count();
        item->setData(0, cRoleAnswerMs, ms);
        item->setData(0, cRoleEverAnswered, true);
        // Slow when the command was sent more than once, however fast the answer came, or when the
        // wait reached cSlowAnswerMs.
        diag = AOrder->iSendedNum() > 1 || ms >= cSlowAnswerMs ? dgSlow : dgAnswers;
        break;
    }
    case osRequestTimedOut:
        // A timeout means gone only for a module that answered some command before; otherwise the
        // module has only ever answered the search.
        diag = item->data(0, cRoleEverAnswered).toBool() ? dgGone : dgSearchOnly;
        break;
    case osUnExecuted:
    case osWaitResult:
        // The order is still pending, so the row's verdict is left as it was.
        return;
    }
    item->setData(0, cRoleDiag, int(diag));
    ShowDiag(item);
}

void TDevListPanel::ShowReadProgress(TDevice *ADev, int AiDone, int AiTotal) {
    QTreeWidgetItem *item = ItemOfDev(ADev);
    if (!item)
        return;
    item->setData(0, cRoleReadDone, AiDone);
    item->setData(0, cRoleReadTotal, AiTotal);
    ShowDiag(item);
}

void TDevListPanel::ShowDiag(QTreeWidgetItem *AItem) {
    // The last answer time, or 0 when nothing was measured.
    const int ms = AItem->data(0, cRoleAnswerMs).toInt();
    QString text, hint;
    QColor color;
    switch (TDiag(AItem->data(0, cRoleDiag).toInt())) {
    case dgNone:
        break;
    case dgAnswers:
        text = DiagCaption("resDiagAnswers", "应答", "answers");
        hint = DiagCaption("resDiagAnswersHint", "最近一条指令 %1 ms 内得到应答",
                           "The last command was answered in %1 ms")
                   .arg(ms);
        break;
    case dgSlow:
        text = DiagCaption("resDiagSlow", "慢 %1 ms", "slow %1 ms").arg(ms);
        hint = DiagCaption("resDiagSlowHint", "最近一条指令 %1 ms 后才得到应答（或需重发）",
                           "The last command was answered only after %1 ms (or a resend)")
                   .arg(ms);
        color = QColor(176, 96, 0);
        break;
    case dgSearchOnly:
        text = DiagCaption("resDiagSearchOnly", "只应答搜索", "search only");
        hint = DiagCaption("resDiagSearchOnlyHint", "模块应答搜索，但不应答 AT 指令",
                           "The module answers the search but no AT command");
        color = Qt::red;
        break;
    case dgGone:
        text = DiagCaption("resDiagGone", "无应答", "gone");
        hint = DiagCaption("resDiagGoneHint", "模块曾应答指令，最近一条指令超时",
                           "The module answered commands before; the last one timed out");
        color = Qt::red;
        break;
    }
    const int done = AItem->data(0, cRoleReadDone).toInt();
    const int total = AItem->data(0, cRoleReadTotal).toInt();
    // Both values default to 0, so a row that was never read shows its verdict; a read of 3
    // commands with 1 answered shows 1/3.
    if (done < total) {
        // While it runs, the read's progress; the last answer's verdict is in the tooltip
        // (and in the column once the read ends), so the column stays narrow.
        text = QStringLiteral("%1/%2").arg(done).arg(total);
        const QString read = DiagCaption("resDiagReading", "读取中：%2 条指令已应答 %1 条",
                                         "Reading: %1 of %2 commands answered")
                                 .arg(done)
                                 .arg(total);
        hint = hint.isEmpty() ? read : read + QLatin1Char('\n') + hint;
    }
    // Changing the text, the tooltip and the colour emits itemChanged; FUpdating keeps these from
    // reaching OnItemChanged.
    ++FUpdating;
    AItem->setText(TDevListView::colDiag, text);
    AItem->setToolTip(TDevListView::colDiag, hint);
    // An invalid colour clears the foreground, which brings back the default.
    AItem->setData(TDevListView::colDiag, Qt::ForegroundRole,
                   color.isValid() ? QVariant(QBrush(color)) : QVariant());
    --FUpdating;
}

QString TDevListPanel::DiagText(const TDevice *ADev) const {
    const QTreeWidgetItem *item = ItemOfDev(ADev);
    // Gives whatever the column shows now, including the progress text during a read, or empty for
    // a device without a row.
    return item ? item->text(TDevListView::colDiag) : QString();
}
