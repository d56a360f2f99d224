#pragma once
// The rows of the window that upgrades many modules: one row per module with its address, MAC,
// step, progress and result, read from the campaign's state when a signal says a row changed.
// A hundred modules send progress many times a second: a row's change repaints its cells only,
// and the progress bar is painted by a delegate instead of a widget per row.

#include "uFwUpCampaign.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStyledItemDelegate>

class TFwUpRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { colIp, colMac, colStep, colProgress, colResult, colCount };
    /// The per mille of the image acknowledged, -1 before the transfer (colProgress).
    static constexpr int cPerMilleRole = Qt::UserRole + 1;

    /// ACampaign must outlive the model.
    explicit TFwUpRowsModel(const TFwUpCampaign *ACampaign, QObject *AParent = nullptr);

    /// The modules the rows show, all waiting; the campaign's state is not read until
    /// SetStarted.
    void SetTargets(const QList<TrFwUpTarget> &ATargets);
    const QList<TrFwUpTarget> &Targets() const { return FTargets; }
    /// From now on the rows show the campaign's modules (started with Targets()).
    void SetStarted();
    /// Row AiRow's cells from AFirst to ALast changed.
    void RowChanged(int AiRow, TColumn AFirst, TColumn ALast);
    /// Every caption, in the current language.
    void Retranslate();

    /// The step as the single module's window shows it: base caption and "(text)".
    QString StepText(int AiRow) const;
    /// The result: waiting, upgrading, success, or failure or cancel with the reason.
    QString ResultText(int AiRow) const;

    int rowCount(const QModelIndex &AParent = QModelIndex()) const override;
    int columnCount(const QModelIndex &AParent = QModelIndex()) const override;
    QVariant data(const QModelIndex &AIndex, int ARole = Qt::DisplayRole) const override;
    QVariant headerData(int ASection, Qt::Orientation AOrientation,
                        int ARole = Qt::DisplayRole) const override;

private:
    /// The campaign's state of the row, or a waiting module before the start.
    TrFwUpModuleState State(int AiRow) const;

    const TFwUpCampaign *FCampaign;
    QList<TrFwUpTarget> FTargets;
    bool FbStarted = false;
};

/// Paints the progress column as a progress bar with its text.
class TFwUpProgressDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption,
               const QModelIndex &AIndex) const override;
};
