/*
 * Table model over a list of upgrade targets. Before SetStarted a row shows a default state
 * holding only its target; after it, the row shows the campaign's module at the same index. data
 * derives every cell's text, colour and progress from State(row) on each read and caches nothing,
 * so callers must report changes through RowChanged, SetStarted or Retranslate.
 * TFwUpProgressDelegate reads cPerMilleRole from the progress column and paints a style progress
 * bar, or falls back to default painting when the value is -1 or missing.
 */
#include "uFwUpRows.h"

#include "uDevFwUp.h"
#include "uLanguageRes.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QPainter>
#include <algorithm>

TFwUpRowsModel::TFwUpRowsModel(const TFwUpCampaign *ACampaign, QObject *AParent)
    : QAbstractTableModel(AParent), FCampaign(ACampaign) {}

// A reset clears FbStarted so that new targets are never shown with the previous campaign's module
// states.
void TFwUpRowsModel::SetTargets(const QList<TrFwUpTarget> &ATargets) {
    beginResetModel();
    FTargets = ATargets;
    FbStarted = false;
    endResetModel();
}

// Every cell changes its source here, so one dataChanged covers the whole table. An empty table is
// skipped because index(-1, …) would be invalid.
void TFwUpRowsModel::SetStarted() {
    FbStarted = true;
    if (!FTargets.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, colCount - 1));
}

// Rows outside the table are ignored; AFirst to ALast is an inclusive range within the one row.
void TFwUpRowsModel::RowChanged(int AiRow, TColumn AFirst, TColumn ALast) {
    if (AiRow >= 0 && AiRow < rowCount())
        emit dataChanged(index(AiRow, AFirst), index(AiRow, ALast));
}

// Captions are looked up in the current language at read time, so announcing all headers and cells
// is enough to recaption them.
void TFwUpRowsModel::Retranslate() {
    emit headerDataChanged(Qt::Horizontal, 0, colCount - 1);
    if (!FTargets.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, colCount - 1));
}

// AiRow must be below the target count, since FTargets.at requires it. A row past the campaign's
// Count still shows its bare target: with 3 targets and 2 campaign modules, row 2 shows only its
// IP and MAC.
TrFwUpModuleState TFwUpRowsModel::State(int AiRow) const {
    if (FbStarted && AiRow < FCampaign->Count())
        return FCampaign->Module(AiRow);
    TrFwUpModuleState s;
    s.Target = FTargets.at(AiRow);
    return s;
}

QString TFwUpRowsModel::StepText(int AiRow) const {
    const TrFwUpModuleState s = State(AiRow);
    // A start clears every step's text before the first one begins: no step shows then.
    if (s.iStep < 0 || s.sStepText.isEmpty())
        return QString();
    // The base caption in the current language; the text as the procedure last gave it, but a
    // success in the current language too (the texts of the rows stay in the language they
    // were given in otherwise), and a cancelled module without the wait it was in.
    switch (s.State) {
    // A success is recaptioned through the resource lookup, so it follows a language switch; other
    // step texts stay as the procedure last gave them.
    case fsSuccess:
        return TDevFwUp::StepCaption(s.iStep, GetResText(QStringLiteral("resSuccess")));
    case fsCancelled:
        return TDevFwUp::StepBaseCaption(s.iStep);
    default:
        return TDevFwUp::StepCaption(s.iStep, s.sStepText);
    }
}

// States outside the switch fall through to an empty string.
QString TFwUpRowsModel::ResultText(int AiRow) const {
    const TrFwUpModuleState s = State(AiRow);
    switch (s.State) {
    case fsWaiting:
        return CaptionByLanguage("resFwUpManyWaiting", "等待", "waiting");
    case fsRunning:
        return CaptionByLanguage("resFwUpManyRunning", "升级中", "upgrading");
    case fsSuccess:
        return GetResText(QStringLiteral("resSuccess"));
    // With a failure reason equal to the step text, for example a timeout already shown in the
    // step column, the result reads just the failure word.
    case fsFailure:
        // The reason once: the step that failed shows it already (with its error colour).
        return s.sReason.isEmpty() || s.sReason == StepText(AiRow)
                   ? GetResText(QStringLiteral("resFailure"))
                   : GetResText(QStringLiteral("resFailure")) + QStringLiteral(": ") + s.sReason;
    case fsCancelled:
        return CaptionByLanguage("resFwUpManyCancelled", "已取消", "cancelled");
    case fsNotStarted:
        return CaptionByLanguage("resFwUpManyNotStarted", "未开始", "not started");
    }
    return QString();
}

// A flat table: any valid parent has no children.
int TFwUpRowsModel::rowCount(const QModelIndex &AParent) const {
    return AParent.isValid() ? 0 : int(FTargets.size());
}

int TFwUpRowsModel::columnCount(const QModelIndex &AParent) const {
    return AParent.isValid() ? 0 : colCount;
}

QVariant TFwUpRowsModel::data(const QModelIndex &AIndex, int ARole) const {
    if (!AIndex.isValid() || AIndex.row() >= rowCount())
        return QVariant();
    const int row = AIndex.row();
    const TrFwUpModuleState s = State(row);
    const int column = AIndex.column();
    // Example: iSent 512 of iTotal 2048 gives 250, which the delegate shows as 25%. The clamp
    // keeps overshoot or negative counts within 0..1000. With no total, a success shows a full
    // bar; otherwise -1 leaves a plain cell.
    if (column == colProgress && ARole == cPerMilleRole) {
        if (s.iTotal <= 0)
            return s.State == fsSuccess ? 1000 : -1;
        // Per mille of the image: its size may be beyond what a bar's int range holds.
        return int(std::clamp<qint64>(s.iSent * 1000 / s.iTotal, 0, 1000));
    }
    // The tooltip repeats the display text, so cut-off text in narrow columns can still be read.
    if (ARole == Qt::DisplayRole || ARole == Qt::ToolTipRole) {
        switch (column) {
        case colIp:
            return s.Target.sIp;
        case colMac:
            return s.Target.sMac;
        case colStep:
            return StepText(row);
        case colProgress:
            return s.iTotal > 0 ? QStringLiteral("%1 / %2").arg(s.iSent).arg(s.iTotal) : QString();
        case colResult:
            return ResultText(row);
        default:
            return QVariant();
        }
    }
    // On a failure both the result and the step are red, matching ResultText's rule of showing the
    // reason only once.
    if (ARole == Qt::ForegroundRole) {
        if (s.State == fsSuccess && column == colResult)
            return QBrush(QColor(0x2e, 0x7d, 0x32));
        if (s.State == fsFailure && (column == colResult || column == colStep))
            return QBrush(QColor(0xc6, 0x28, 0x28));
    }
    return QVariant();
}

// Vertical headers and other roles are left to the base class.
QVariant TFwUpRowsModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (AOrientation != Qt::Horizontal || ARole != Qt::DisplayRole)
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    switch (ASection) {
    case colIp:
        return CaptionByLanguage("resFwUpManyColIp", "设备 IP", "Device IP");
    case colMac:
        return CaptionByLanguage("resFwUpManyColMac", "设备 MAC", "Device MAC");
    case colStep:
        return CaptionByLanguage("resFwUpManyColStep", "步骤", "Step");
    case colProgress:
        return CaptionByLanguage("resFwUpManyColProgress", "进度", "Progress");
    case colResult:
        return CaptionByLanguage("resFwUpManyColResult", "结果", "Result");
    default:
        return QVariant();
    }
}

void TFwUpProgressDelegate::paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
                                  const QModelIndex &AIndex) const {
    // toInt on a missing value gives 0, which would paint an empty bar, so the value's validity is
    // checked on its own.
    const int perMille = AIndex.data(TFwUpRowsModel::cPerMilleRole).toInt();
    if (!AIndex.data(TFwUpRowsModel::cPerMilleRole).isValid() || perMille < 0) {
        QStyledItemDelegate::paint(APainter, AOption, AIndex);
        return;
    }
    QStyleOptionProgressBar bar;
    bar.rect = AOption.rect.adjusted(2, 2, -2, -2);
    bar.state = AOption.state | QStyle::State_Horizontal;
    bar.direction = AOption.direction;
    bar.fontMetrics = AOption.fontMetrics;
    bar.palette = AOption.palette;
    bar.minimum = 0;
    bar.maximum = 1000;
    bar.progress = perMille;
    // Integer division rounds down: 999 per mille shows 99%, so 100% appears only at completion.
    bar.text = QStringLiteral("%1%").arg(perMille / 10);
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    const QWidget *widget = AOption.widget;
    // The view's own style is used when the option names a widget, so the bar matches the table's
    // look.
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ProgressBar, &bar, APainter, widget);
}
