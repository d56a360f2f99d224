#include "uStatusMonitor.h"
#include "uGridIcons.h"
#include "uLanguageRes.h"
#include "uLogCtrl.h"
#include "uModeController.h"
#include "uParamArea.h"
#include "uParseCan.h"
#include "uSendIntf.h"
#include <QEvent>
#include <QHeaderView>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <array>

namespace {

const QString cHeaderName = QStringLiteral("cxVerticalGrid1CategoryRow_Can");

/// The rows in display order: CAN1, CAN2, then the serial port.
constexpr std::array<quint8, 22> cRowCodes = {0x01, 0x03, 0x04, 0x09, 0x0A, 0x0B, 0x0C, 0x10,
                                              0x11, 0x20, 0x21, 0x22, 0x25, 0x26, 0x27, 0x28,
                                              0x00, 0x02, 0x0D, 0x0E, 0x12, 0x13};
constexpr std::array<quint8, 6> cBufferCodes = {0x00, 0x01, 0x02, 0x03, 0x20, 0x21};
/// Counters the module reports but the pane keeps hidden, without a value.
bool IsHiddenCode(quint8 ACode) {
    return ACode == 0x09 || ACode == 0x0A;
}

QString RowNameOf(quint8 ACode) {
    return QStringLiteral("cxdtrw_") +
           QString::number(ACode, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

constexpr int cNameRole = Qt::UserRole;
constexpr int cStateRole = Qt::UserRole + 1;
constexpr int cValueRole = Qt::UserRole + 2;
constexpr int cPictureRole = Qt::UserRole + 3;
constexpr int cCodeRole = Qt::UserRole + 4;
/// Rows of the pane counted for its expanded height: the header and every row, of which the
/// rule takes the two hidden ones off again.
constexpr int cAllRows = 1 + int(cRowCodes.size());
constexpr int cHiddenRowsHeight = 2 * TStatusMonitor::cRowHeight;
/// What the grid above keeps at least when the expanded pane asks for more than there is.
constexpr int cGridMinHeight = TParamArea::cGridMinHeight;
/// What the value column keeps at least: a picture and the longest value word.
constexpr int cValueMinWidth = 110;

} // namespace

TStatusMonitor::TStatusMonitor(TModeController *AMode, QWidget *AParent)
    : QWidget(AParent), FMode(AMode) {
    setObjectName(QStringLiteral("StatusMonitor"));
    FPane = new QTreeWidget(this);
    FPane->setObjectName(QStringLiteral("cxVerticalGrid1"));
    FPane->setColumnCount(2);
    FPane->setHeaderHidden(true);
    FPane->setUniformRowHeights(true);
    FPane->setFocusPolicy(Qt::NoFocus);
    FPane->setSelectionMode(QAbstractItemView::NoSelection);
    FPane->setExpandsOnDoubleClick(false);
    FPane->setIndentation(12);
    FPane->setIconSize(QSize(20, 20));
    FPane->setFrameShape(QFrame::NoFrame);
    // The two columns always share the width (FitCaptionColumn); the value column takes the rest.
    FPane->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FPane->header()->setStretchLastSection(true);
    FPane->viewport()->installEventFilter(this);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(FPane);

    connect(FPane, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *AItem) {
        if (AItem == FHeader)
            FHeader->setExpanded(!FHeader->isExpanded());
    });
    connect(FPane, &QTreeWidget::itemExpanded, this, &TStatusMonitor::cxVerticalGrid1Click);
    connect(FPane, &QTreeWidget::itemCollapsed, this, &TStatusMonitor::cxVerticalGrid1Click);
    tmrCanCache.setObjectName(QStringLiteral("tmrCanCache"));
    tmrCanCache.setInterval(cFadeMs);
    connect(&tmrCanCache, &QTimer::timeout, this, &TStatusMonitor::tmrCanCacheTimer);
    connect(FMode, &TModeController::CanStatus, this, &TStatusMonitor::HandleCanStatus);
    // Network mode builds the rows afresh and shows the pane; serial mode has no reports.
    connect(FMode, &TModeController::TrxChanged, this, [this] {
        if (FMode->IsUdpMode())
            BuildCanMonitorRows();
        ShowStatusMonitor(FMode->IsUdpMode());
    });

    BuildCanMonitorRows();
    ShowStatusMonitor(false);
}

TStatusMonitor::TStatusMonitor(const TMainPartContext &ACtx)
    : TStatusMonitor(ACtx.Mode, ACtx.ParamArea) {
    FLog = ACtx.Log;
    TParamArea *area = ACtx.ParamArea;
    area->SetStatusMonitor(this);
    // The pane shows in network mode whenever the grid shows its selected-devices row.
    connect(area, &TParamArea::SelectedDevsShown, this, [this] {
        if (FMode->IsUdpMode())
            ShowStatusMonitor(true);
    });
}

void TStatusMonitor::BuildCanMonitorRows() {
    FPane->setUpdatesEnabled(false);
    FPane->clear();
    FHeader = new QTreeWidgetItem(FPane);
    FHeader->setData(0, cNameRole, cHeaderName);
    FHeader->setFlags(Qt::ItemIsEnabled);
    FHeader->setFirstColumnSpanned(true);
    QFont bold = FHeader->font(0);
    bold.setBold(true);
    FHeader->setFont(0, bold);
    FHeader->setSizeHint(0, QSize(0, cRowHeight));
    for (const quint8 code : cRowCodes) {
        auto *row = new QTreeWidgetItem(FHeader);
        row->setData(0, cNameRole, RowNameOf(code));
        row->setData(0, cCodeRole, code);
        // Display only: the rows cannot take the focus.
        row->setFlags(Qt::ItemIsEnabled);
        row->setSizeHint(0, QSize(0, cRowHeight));
        if (IsHiddenCode(code)) {
            row->setData(1, cStateRole, rsNone);
            row->setHidden(true);
            continue;
        }
        switch (CanKindOf(code)) {
        case ckBufferEvent:
            row->setData(1, cStateRole, rsNormal);
            break;
        case ckConnection:
            row->setData(1, cStateRole, rsNotConnected);
            break;
        default:
            row->setData(1, cStateRole, rsCounter);
            row->setData(1, cValueRole, 0);
            break;
        }
    }
    FHeader->setExpanded(false);
    Retranslate();
    FPane->setUpdatesEnabled(true);
    cxVerticalGrid1Click();
}

void TStatusMonitor::ShowStatusMonitor(bool AbShow) {
    // A hidden widget in a splitter takes its handle with it.
    setVisible(AbShow);
    if (AbShow)
        tmrCanCache.start(cFadeMs);
    else
        tmrCanCache.stop();
}

void TStatusMonitor::HandleCanStatus(TDevice *ADev, quint8 ACanCmd, quint32 ACanValue) {
    ISend *send = FMode->Trx();
    if (!ADev || !send || send->GetCurrentDev() != ADev)
        return;
    QTreeWidgetItem *row = Row(RowNameOf(ACanCmd));
    switch (CanKindOf(ACanCmd)) {
    case ckBufferEvent:
        SetBufferRow(row, false);
        break;
    case ckCounter:
        SetCounterRow(row, ACanValue);
        break;
    case ckConnection:
        SetConnectionRow(row, ACanValue == 1);
        break;
    case ckUnknown:
        if (FLog)
            FLog->AddWarn(QStringLiteral("收到未知CAN状态上报, CMD:%1, Value:%2")
                              .arg(QString::number(ACanCmd, 16).toUpper())
                              .arg(qint32(ACanValue)));
        break;
    }
}

void TStatusMonitor::SetBufferRow(QTreeWidgetItem *ARow, bool AbNormal) {
    const int state = ARow ? ARow->data(1, cStateRole).toInt() : rsNone;
    if (state != rsNormal && state != rsOverflow)
        return;
    ARow->setData(1, cStateRole, AbNormal ? rsNormal : rsOverflow);
    ShowRowValue(ARow);
}

void TStatusMonitor::SetConnectionRow(QTreeWidgetItem *ARow, bool AbConnected) {
    const int state = ARow ? ARow->data(1, cStateRole).toInt() : rsNone;
    if (state != rsConnected && state != rsNotConnected)
        return;
    ARow->setData(1, cStateRole, AbConnected ? rsConnected : rsNotConnected);
    ShowRowValue(ARow);
}

void TStatusMonitor::SetCounterRow(QTreeWidgetItem *ARow, quint32 AValue) {
    if (!ARow || ARow->data(1, cStateRole).toInt() != rsCounter)
        return;
    // The module sends 32 bits; they are shown as a signed number.
    ARow->setData(1, cValueRole, qint32(AValue));
    ShowRowValue(ARow);
}

void TStatusMonitor::ShowRowValue(QTreeWidgetItem *ARow) {
    int picture = -1;
    QString text;
    switch (ARow->data(1, cStateRole).toInt()) {
    case rsNormal:
        picture = giBufferNormal;
        text = GetResText(QStringLiteral("resCANnormal"));
        break;
    case rsOverflow:
        picture = giBufferOverflow;
        text = GetResText(QStringLiteral("resCANoverflow"));
        break;
    case rsConnected:
        picture = giConnected;
        text = GetResText(QStringLiteral("resConnected"));
        break;
    case rsNotConnected:
        picture = giNotConnected;
        text = GetResText(QStringLiteral("resununited"));
        break;
    case rsCounter:
        text = QString::number(ARow->data(1, cValueRole).toInt());
        break;
    default:
        return;
    }
    ARow->setData(1, cPictureRole, picture);
    ARow->setIcon(1, picture < 0 ? QIcon() : GridIcon(picture));
    ARow->setText(1, text);
}

void TStatusMonitor::Retranslate() {
    if (!FHeader)
        return;
    FHeader->setText(0, GetResText(QStringLiteral("resCptcxVGridCateRow_Can")));
    for (int i = 0; i < FHeader->childCount(); ++i) {
        QTreeWidgetItem *row = FHeader->child(i);
        const QString res = CanCaptionResName(quint8(row->data(0, cCodeRole).toUInt()));
        if (!res.isEmpty())
            row->setText(0, GetResText(res));
        ShowRowValue(row);
    }
    FitCaptionColumn();
}

QTreeWidgetItem *TStatusMonitor::Row(const QString &AsName) const {
    if (!FHeader)
        return nullptr;
    if (AsName == cHeaderName)
        return FHeader;
    for (int i = 0; i < FHeader->childCount(); ++i)
        if (RowName(FHeader->child(i)) == AsName)
            return FHeader->child(i);
    return nullptr;
}

QString TStatusMonitor::RowName(const QTreeWidgetItem *ARow) {
    return ARow ? ARow->data(0, cNameRole).toString() : QString();
}

int TStatusMonitor::RowPicture(const QTreeWidgetItem *ARow) {
    const QVariant v = ARow ? ARow->data(1, cPictureRole) : QVariant();
    return v.isValid() ? v.toInt() : -1;
}

int TStatusMonitor::PaneHeight() const {
    return FHeader && FHeader->isExpanded() ? cRowHeight * cAllRows - cHiddenRowsHeight
                                            : cRowHeight;
}

QSize TStatusMonitor::sizeHint() const {
    return QSize(QWidget::sizeHint().width(), PaneHeight());
}

bool TStatusMonitor::eventFilter(QObject *AWatched, QEvent *AEvent) {
    // The viewport's width is known only once the layout has placed the pane.
    if (AWatched == FPane->viewport() && AEvent->type() == QEvent::Resize)
        FitCaptionColumn();
    return QWidget::eventFilter(AWatched, AEvent);
}

void TStatusMonitor::FitCaptionColumn() {
    // Half the width as in the parameter grid, but never cutting a caption off while the
    // values keep room for their picture and word.
    const int width = FPane->viewport()->width();
    int captions = 0;
    for (int i = 0; FHeader && i < FHeader->childCount(); ++i)
        captions =
            qMax(captions, FPane->fontMetrics().horizontalAdvance(FHeader->child(i)->text(0)));
    // Room for the branch column, the rows' indentation and the cell's margins.
    captions += 2 * FPane->indentation() + 16;
    FPane->setColumnWidth(0, qMax(width / 2, qMin(captions, width - cValueMinWidth)));
}

void TStatusMonitor::tmrCanCacheTimer() {
    for (const quint8 code : cBufferCodes)
        SetBufferRow(Row(RowNameOf(code)), true);
}

void TStatusMonitor::cxVerticalGrid1Click() {
    const int height = PaneHeight();
    setMaximumHeight(height);
    setMinimumHeight(cRowHeight);
    updateGeometry();
    // Inside the splitter the pane takes its rows' height, as far as the grid above keeps a
    // usable part of the column; the rest scrolls.
    auto *splitter = qobject_cast<QSplitter *>(parentWidget());
    const int index = splitter ? splitter->indexOf(this) : -1;
    if (index <= 0)
        return;
    QList<int> sizes = splitter->sizes();
    int total = 0;
    for (int s : std::as_const(sizes))
        total += s;
    if (total <= 0)
        return;
    const int mine = qBound(cRowHeight, height, qMax(cRowHeight, total - cGridMinHeight));
    // The grid (always first) gives or takes the difference; panels between keep their size.
    sizes[0] += sizes[index] - mine;
    sizes[index] = mine;
    splitter->setSizes(sizes);
}
