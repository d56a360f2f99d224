#pragma once
// Reading and writing parameters: turns the operator's actions in the parameter grid into
// query and save orders on the devices' send queues, and paints the transceiver's results back
// into the grid, the main log and the device list's icons. Orders are only ever appended to a
// device's queue (status osUnExecuted); the transceiver's send timer does the sending.

#include <QHash>
#include <QObject>
#include <QPair>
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
    /// After a language switch: rebuilds the current device's grid (its orders hold the
    /// captions of both languages and stay, with what was read) and the perform buttons, so the
    /// captions follow the language and the values read before are shown again; nothing is
    /// read. While a read runs over the device's queue its grid stays (a hint says so) and only
    /// the perform buttons are rebuilt. False when the grid was not rebuilt.
    bool RebuildForLanguage();
    /// Queues the current device's visible commands below ARow.
    void ReadCatgParams(QTreeWidgetItem *ARow);
    /// Writes AEditor's command to every selected device: the edited value with the other
    /// values of the command as read from that device. A device whose values of a command of
    /// several values were not read gets nothing (a warning names it). With no device
    /// selected, or none written, the edit is undone (with the warning).
    void WriteOnEdit(TParamEditor *AEditor);
    /// Writes every command row of the grid that was read to the current device only; the
    /// unread ones are named in a warning.
    void SetAll();

    /// Query result: paints the command's row, logs the outcome, fills the editors.
    void DoRcvQuery(TDevice *ADev, TQueryOrder *AOrder);
    /// Save result: logs the outcome and sets the device's list icon. A failed or unanswered
    /// write makes the command's values unknown (not read) for that device.
    void DoRcvSave(TDevice *ADev, TSaveOrder *AOrder);

signals:
    /// A read of ADev's commands: AiDone of the AiTotal queued commands have their result.
    void ReadProgress(TDevice *ADev, int AiDone, int AiTotal);

private:
    ISend *Send() const { return GetSend ? GetSend() : nullptr; }
    /// Empties the grid, rebuilds ADev's orders, the grid and the perform buttons.
    void RebuildDevGrid(TDevice *ADev);
    /// Queues ADev's query order of ARow's command when the row is visible.
    bool QueueRowQuery(TDevice *ADev, QTreeWidgetItem *ARow);
    /// Queues a write; AsOld is what the module held as far as it was read, for the audit
    /// trail (by the time the answer comes the grid shows the written values).
    void QueueSave(TDevice *ADev, const QString &AsCmdWord, const QString &AsParams,
                   const QString &AsOld);
    /// ADev's values of the command as read, empty when not read.
    static QString ReadValues(TDevice *ADev, const QString &AsCmdWord);
    void SetDevIcon(TDevice *ADev, int AiIcon);
    /// Puts AEditor back to the current device's value, as if it had not been edited.
    void UndoEdit(TParamEditor *AEditor);
    void ForgetWrittenValues(TDevice *ADev, const QString &AsCmdWord);
    /// Puts the outcome of a write into the audit trail, with the value read before it.
    void AuditSave(TDevice *ADev, TSaveOrder *AOrder);
    /// Adds AiQueued commands to ADev's read (a new read when none runs) and reports it.
    void CountQueued(TDevice *ADev, int AiQueued);
    /// Reports the read AIt points to, forgetting it once every command has its result.
    void ReportRead(TDevice *ADev, QHash<const TDevice *, QPair<int, int>>::iterator AIt);

    TParamGrid *FGrid;
    TRichEditCtrl *FMainLog;
    /// Reads running, by device (compared, never used: a device may be gone): commands with a
    /// result, commands queued.
    QHash<const TDevice *, QPair<int, int>> FReads;
    /// The values a write replaces, by its order until its result (compared, never used).
    QHash<const TSaveOrder *, QString> FWriteOld;
};
