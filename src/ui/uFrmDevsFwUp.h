#pragma once
// The upgrade window of the ticked modules: one row per module (address, MAC, step, progress,
// result), the firmware file with what its check found before anything is sent, Start and
// Cancel for all of them and the summary at the end. The upgrade of many modules (the
// campaign) decides everything; the window shows its signals. The modules' log lines go to
// the log of the upgrade server the single module's windows share.

#include "uFwUpCampaign.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TFwUpProgressDelegate;
class TFwUpRowsModel;
class TFwUpSvr;

class TFrmDevsFwUp : public QDialog {
    Q_OBJECT
public:
    /// A window over AOwner (not modal) upgrading on the shared server ASvr, which must
    /// outlive the window. Deleted when closed.
    TFrmDevsFwUp(QWidget *AOwner, TFwUpSvr *ASvr);
    ~TFrmDevsFwUp() override;

    /// The modules to upgrade and the firmware file; the modules are kept while an upgrade
    /// runs.
    void ParamInit(const QString &AsFileName, const QList<TrFwUpTarget> &ATargets);
    /// Starts upgrading every row with the file of the field. False when nothing was started
    /// (the summary line says why).
    bool cxButtonStartUpClick();
    /// Stops every transfer: the modules get no more of the file.
    void cxButtonCancelClick();
    /// Re-captions the window, its controls and its rows in the current language.
    void Retranslate();

    TFwUpCampaign *Campaign() { return &FCampaign; }
    TFwUpRowsModel *Rows() const { return FRows; }
    /// What the file check and the summary lines say (for tests).
    QString FileCheckText() const;
    QString SummaryText() const;

protected:
    /// Closing stops a running upgrade.
    void closeEvent(QCloseEvent *AEvent) override;
    void done(int AiResult) override;

private:
    void FormCreate();
    void ShowFileCheck();
    void ShowSummary();
    void UpdateButtons();

    TFwUpCampaign FCampaign;
    TFwUpRowsModel *FRows = nullptr;
    QString FsRefusal; ///< why the last start was refused
    QLabel *cxLabelHint = nullptr;
    QLabel *cxLabelFile = nullptr;
    QLineEdit *cxButtonEditFile = nullptr;
    QLabel *cxLabelFileCheck = nullptr;
    QTableView *cxGridDevs = nullptr;
    QLabel *cxLabelSummary = nullptr;
    QPushButton *cxButtonStartUp = nullptr;
    QPushButton *cxButtonCancel = nullptr;
};
