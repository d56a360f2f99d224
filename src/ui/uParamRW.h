#pragma once
// Reading and writing parameters: turns the operator's actions in the parameter grid into
// query and save orders on the devices' send queues, and paints the transceiver's results back
// into the grid, the main log and the device list's icons. Orders are only ever appended to a
// device's queue (status osUnExecuted); the transceiver's send timer does the sending.

#include <QObject>
#include <functional>

class ISend;
class QTreeWidgetItem;
class TDevice;
class TParamEditor;
class TParamGrid;
class TQueryOrder;
class TRichEditCtrl;
class TSaveOrder;

class TParamRW : public QObject {
    Q_OBJECT
public:
    /// Follows AGrid's expand releases (ReadCatgParams) and value changes (WriteOnEdit).
    TParamRW(TParamGrid *AGrid, TRichEditCtrl *AMainLog, QObject *AParent = nullptr);

    /// The current transceiver (may give nullptr).
    std::function<ISend *()> GetSend;
    /// A device's list icon should change (0 not selected, 1 selected, 5 last write failed);
    /// the window applies it to the device's row (same MAC and IP) when it has one.
    std::function<void(TDevice *ADev, int AiIcon)> OnDevIconChanged;
    /// Rebuild the perform toolbar, its device-menu entries and the plug-in buttons.
    std::function<void()> OnRebuildPerformButtons;

    /// Registers DoRcvQuery and DoRcvSave as ASend's result handlers.
    void RegisterHandlers(ISend *ASend);

    /// Rebuilds ADev's orders and the grid, makes ADev current and queues the visible
    /// commands. Refused with a hint while ADev's queue is busy. The grid is disabled meanwhile
    /// and enabled again also when a step throws (the error is passed on); the grid is emptied
    /// before the orders are rebuilt, so it stays empty when that fails.
    void ReadDevParams(TDevice *ADev);
    /// After a language switch: rebuilds the current device's orders and grid from the command
    /// database (nothing is read) and the perform buttons, so database captions follow the
    /// language. While a read runs over the device's queue its orders and grid stay (a hint
    /// says so) and only the perform buttons are rebuilt. False when the grid was not rebuilt.
    bool RebuildForLanguage();
    /// Queues the current device's visible commands below ARow.
    void ReadCatgParams(QTreeWidgetItem *ARow);
    /// Writes AEditor's command (all of the row's values) to every selected device.
    void WriteOnEdit(TParamEditor *AEditor);
    /// Writes every command row of the grid to the current device only.
    void SetAll();

    /// Query result: paints the command's row, logs the outcome, fills the editors.
    void DoRcvQuery(TDevice *ADev, TQueryOrder *AOrder);
    /// Save result: logs the outcome and sets the device's list icon.
    void DoRcvSave(TDevice *ADev, TSaveOrder *AOrder);

private:
    ISend *Send() const { return GetSend ? GetSend() : nullptr; }
    /// Empties the grid, rebuilds ADev's orders, the grid and the perform buttons.
    void RebuildDevGrid(TDevice *ADev);
    /// Queues ADev's query order of ARow's command when the row is visible.
    bool QueueRowQuery(TDevice *ADev, QTreeWidgetItem *ARow);
    void QueueSave(TDevice *ADev, const QString &AsCmdWord, const QString &AsParams);
    void SetDevIcon(TDevice *ADev, int AiIcon);

    TParamGrid *FGrid;
    TRichEditCtrl *FMainLog;
};
