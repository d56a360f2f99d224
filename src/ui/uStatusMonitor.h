#pragma once
// The status monitor under the parameter grid: the latest status reports of the device whose
// parameters are on screen (buffer overflows, counters, socket connections). It lives in
// network mode only; buffer overflow marks fade back to normal after a few seconds. As a part of
// the main window it sits below the parameter area's splitter, shows in network mode whenever
// the grid shows its selected-devices row, and starts hidden.

#include "uMainPart.h"
#include <QTimer>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;
class TDevice;
class TModeController;
class TRichEditCtrl;

class TStatusMonitor : public QWidget, public IMainPart {
    Q_OBJECT
public:
    /// Height of one row of the pane; the pane's height is counted in rows.
    static constexpr int cRowHeight = 29;
    /// How long an overflow mark stays at most after the last overflow report.
    static constexpr int cFadeMs = 3000;

    /// Takes the reports of AMode's transceiver and follows its mode switches.
    explicit TStatusMonitor(TModeController *AMode, QWidget *AParent = nullptr);
    /// In the context's parameter area; reports with unknown codes go to the context's log.
    explicit TStatusMonitor(const TMainPartContext &ACtx);
    /// Where reports with unknown codes are written.
    void SetLog(TRichEditCtrl *ALog) { FLog = ALog; }

    /// Hidden until the grid shows a device selection.
    void FirstShowDone() override { ShowStatusMonitor(false); }
    void Release() override { FLog = nullptr; }

    /// Builds the header and the rows with their initial values, collapsed; run each time
    /// network mode is entered.
    void BuildCanMonitorRows();
    /// Shows or hides the pane; its fade timer runs exactly while it is shown.
    void ShowStatusMonitor(bool AbShow);
    /// A status report: only the current device's reports are shown.
    void HandleCanStatus(TDevice *ADev, quint8 ACanCmd, quint32 ACanValue);
    /// Re-captions the header, the rows and the values in the current language.
    void Retranslate() override;

    QTreeWidget *Pane() const { return FPane; }
    QTimer &CanCacheTimer() { return tmrCanCache; }
    /// The row named AsName ("cxdtrw_0B", or "cxVerticalGrid1CategoryRow_Can" for the header).
    QTreeWidgetItem *Row(const QString &AsName) const;
    static QString RowName(const QTreeWidgetItem *ARow);
    /// The picture index a row shows (-1 for none).
    static int RowPicture(const QTreeWidgetItem *ARow);
    /// The height the pane asks for: the header alone, or the header and every shown row.
    int PaneHeight() const;

    QSize sizeHint() const override;

protected:
    /// The caption column takes half the width, as in the parameter grid.
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    enum TRowState { rsNone, rsNormal, rsOverflow, rsConnected, rsNotConnected, rsCounter };

    void SetBufferRow(QTreeWidgetItem *ARow, bool AbNormal);
    void SetConnectionRow(QTreeWidgetItem *ARow, bool AbConnected);
    void SetCounterRow(QTreeWidgetItem *ARow, quint32 AValue);
    /// Writes a row's value text and picture from its stored state in the current language.
    static void ShowRowValue(QTreeWidgetItem *ARow);
    void FitCaptionColumn();
    void tmrCanCacheTimer();
    void cxVerticalGrid1Click();

    TModeController *FMode;
    TRichEditCtrl *FLog = nullptr;
    QTreeWidget *FPane;
    QTreeWidgetItem *FHeader = nullptr;
    QTimer tmrCanCache;
};
