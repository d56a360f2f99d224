#include "uParamRW.h"
#include "uAuditLog.h"
#include "uCmdSetOrders.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uGlobals.h"
#include "uLanguageRes.h"
#include "uLogCtrl.h"
#include "uNestedWait.h"
#include "uParamEditors.h"
#include "uParamGrid.h"
#include "uSendIntf.h"

#include <QPointer>

namespace {
constexpr int IconNotSelected = 0;
constexpr int IconSelected = 1;
constexpr int IconWriteFailed = 5;

/// Enables the grid again when a read ends, however it ends.
class TGridEnabler {
public:
    explicit TGridEnabler(QWidget *AGrid) : FGrid(AGrid) { FGrid->setEnabled(false); }
    ~TGridEnabler() { FGrid->setEnabled(true); }

private:
    QWidget *FGrid;
};

QString ResultLine(const char *AResName, const TDevice *ADev, const QString &AsCmdWord) {
    return QStringLiteral("%1-%2-[%3]")
        .arg(GetResText(QLatin1String(AResName)), ADev->DsMac, AsCmdWord);
}
} // namespace

TParamRW::TParamRW(TParamGrid *AGrid, TRichEditCtrl *AMainLog, QObject *AParent)
    : QObject(AParent), FGrid(AGrid), FMainLog(AMainLog) {
    connect(FGrid, &TParamGrid::OnExpandReleased, this, &TParamRW::ReadCatgParams);
    connect(FGrid, &TParamGrid::OnEditorValueChanged, this, &TParamRW::WriteOnEdit);
}

void TParamRW::RegisterHandlers(ISend *ASend) {
    if (!ASend)
        return;
    QPointer<TParamRW> self(this);
    ASend->RegisterOnRcvQuery([self](TDevice *ADev, TQueryOrder *AOrder) {
        if (self)
            self->DoRcvQuery(ADev, AOrder);
    });
    ASend->RegisterOnRcvSave([self](TDevice *ADev, TSaveOrder *AOrder) {
        if (self)
            self->DoRcvSave(ADev, AOrder);
    });
}

// ---------------------------------------------------------------------------------------------
// Reading

bool TParamRW::QueueRowQuery(TDevice *ADev, QTreeWidgetItem *ARow) {
    TQueryOrder *order = ADev->Orders().FindQueryCmd(FGrid->GetsCmdWordByGridRow(ARow));
    if (!order || !FGrid->GetCmdRowVisiable(ARow))
        return false;
    FGrid->SetCmdRowStyle(ARow, csWaitResult);
    order->OrderStatus = osUnExecuted;
    ADev->Queue().push_back(order);
    return true;
}

void TParamRW::RebuildDevGrid(TDevice *ADev) {
    // The grid's editors refer to the parameters of the orders about to be freed: they let go
    // of them first (the rows stay for the rebuild to refill), and a rebuild that fails leaves
    // an empty grid rather than editors over freed ones.
    FGrid->ReleaseParams();
    try {
        if (DmDatabase())
            DefQueryOrders(*DmDatabase(), ADev->Orders());
    } catch (...) {
        FGrid->ClearRows();
        throw;
    }
    FGrid->BuildParamGrid(ADev);
    if (OnRebuildPerformButtons)
        OnRebuildPerformButtons();
}

bool TParamRW::RebuildForLanguage() {
    ISend *send = Send();
    TDevice *dev = send ? send->GetCurrentDev() : nullptr;
    if (dev && dev->Queue().empty()) {
        // The orders stay: they hold the captions of both languages and what was read from
        // the module, which the rebuilt grid shows again (a rebuild from the database would
        // forget it and show nothing read).
        TGridEnabler enabler(FGrid);
        FGrid->BuildParamGrid(dev);
        if (OnRebuildPerformButtons)
            OnRebuildPerformButtons();
        return true;
    }
    // A read in progress keeps the grid it fills.
    if (dev)
        FMainLog->AddHint(QStringLiteral(
            "A read is in progress: the parameters take the new language at the next read"));
    if (OnRebuildPerformButtons)
        OnRebuildPerformButtons();
    return false;
}

void TParamRW::ReadDevParams(TDevice *ADev) {
    if (!ADev)
        return;
    TGridEnabler enabler(FGrid);
    // The queue refers to the orders about to be rebuilt: never rebuild under it.
    if (!ADev->Queue().empty()) {
        FMainLog->AddHint(QStringLiteral("Please wait a moment !"));
        return;
    }
    RebuildDevGrid(ADev);
    ISend *send = Send();
    if (send)
        send->SetCurrentDev(ADev);
    // Echo mode only: switch the module's echo on before reading. gWaitModuleRespond starts
    // true and nothing clears it, so this does not run in the shipped program.
    if (send && !gWaitModuleRespond && DmDatabase() &&
        DmDatabase()->QueryOptBool(QStringLiteral("auto_send_e"))) {
        send->SendStrToDev(ADev, QStringLiteral("AT+E=ON\r\n"));
        WaitWithMessages(gSendIntervalMs);
        // Events ran meanwhile: the device may be gone or the grid rebuilt for another one.
        if (Send() != send || send->GetDevices()->IndexOf(ADev) < 0 ||
            send->GetCurrentDev() != ADev)
            return;
    }
    FReads.remove(ADev);
    int queued = 0;
    for (QTreeWidgetItem *row : FGrid->CmdRows()) {
        TQueryOrder *order = ADev->Orders().FindQueryCmd(FGrid->GetsCmdWordByGridRow(row));
        if (!order)
            continue;
        order->bExpand = FGrid->GetCmdRowVisiable(row);
        queued += QueueRowQuery(ADev, row) ? 1 : 0;
    }
    CountQueued(ADev, queued);
}

void TParamRW::CountQueued(TDevice *ADev, int AiQueued) {
    auto it = FReads.find(ADev);
    if (it == FReads.end())
        it = FReads.insert(ADev, {0, 0});
    it->second += AiQueued;
    ReportRead(ADev, it);
}

void TParamRW::ReportRead(TDevice *ADev, QHash<const TDevice *, QPair<int, int>>::iterator AIt) {
    const QPair<int, int> read = *AIt;
    if (read.first >= read.second)
        FReads.erase(AIt);
    emit ReadProgress(ADev, read.first, read.second);
}

void TParamRW::ReadCatgParams(QTreeWidgetItem *ARow) {
    ISend *send = Send();
    TDevice *dev = send ? send->GetCurrentDev() : nullptr;
    if (!dev || !ARow)
        return;
    int queued = 0;
    for (QTreeWidgetItem *row : FGrid->CmdRows(ARow))
        queued += QueueRowQuery(dev, row) ? 1 : 0;
    if (queued > 0)
        CountQueued(dev, queued);
}

// ---------------------------------------------------------------------------------------------
// Writing

QString TParamRW::ReadValues(TDevice *ADev, const QString &AsCmdWord) {
    const TQueryOrder *read = ADev->Orders().FindQueryCmd(AsCmdWord);
    return IsOrderRead(read) ? read->Params().sParamsQueried() : QString();
}

void TParamRW::QueueSave(TDevice *ADev, const QString &AsCmdWord, const QString &AsParams,
                         const QString &AsOld) {
    TSaveOrder *order = ADev->Orders().AddSave(AsCmdWord, AsParams);
    FWriteOld.insert(order, AsOld);
    order->OrderStatus = osUnExecuted;
    DoRcvSave(ADev, order);
    ADev->Queue().push_back(order);
}

void TParamRW::UndoEdit(TParamEditor *AEditor) {
    // Back to what the module holds as far as it was read (nothing when it was not); the
    // same value typed again is then a new edit.
    TOdrParam *param = AEditor->Param();
    ISend *send = Send();
    TDevice *dev = send ? send->GetCurrentDev() : nullptr;
    const TQueryOrder *order = dev ? dev->Orders().FindQueryCmd(param->sParamOwnCmd) : nullptr;
    param->sParamChanged = param->sParamQueried;
    AEditor->SetValue(IsOrderRead(order) ? param->sParamQueried : QString());
}

void TParamRW::WriteOnEdit(TParamEditor *AEditor) {
    QTreeWidgetItem *row = FGrid->RowOfEditor(AEditor);
    if (!row || !AEditor->Param())
        return;
    TOdrParam *param = AEditor->Param();
    const QString value = AEditor->Value();
    param->sParamChanged = value.isEmpty() ? param->sParamQueried : value;
    FMainLog->AddHint(QStringLiteral("%1[%2]:%3 -> %4")
                          .arg(AEditor->Caption(), param->sParamOwnCmd, param->sParamQueried,
                               param->sParamChanged));
    ISend *send = Send();
    TDevices *devs = send ? send->GetDevices() : nullptr;
    if (!devs || devs->SelectedCount() == 0) {
        FMainLog->AddWarn(GetResText(QStringLiteral("resNoSelectedHint")));
        FMainLog->AddHint(
            QStringLiteral("The edit is undone: tick the modules to write to, then edit again"));
        UndoEdit(AEditor);
        return;
    }
    // The whole command goes out, its other values as each module reported them: a module
    // whose values of this command were not read gets nothing, never another module's values
    // or the defaults.
    const QString cmdWord = param->sParamOwnCmd;
    const int count = FGrid->EditorCount(row);
    const int index = int(FGrid->Editors(row).indexOf(AEditor));
    QStringList refused;
    int queued = 0;
    for (int i = 0; i < devs->Count(); ++i) {
        TDevice *dev = devs->Items(i);
        if (!dev->DbChecked)
            continue;
        TQueryOrder *order = dev->Orders().FindQueryCmd(cmdWord);
        const bool read = IsOrderRead(order) && order->Params().Count() == count;
        if (count > 1 && !read) {
            refused << dev->DsMac;
            continue;
        }
        QStringList values;
        for (int j = 0; j < count; ++j)
            values << (j == index ? value : order->Params().Items(j)->sParamQueried);
        const QString old = ReadValues(dev, cmdWord);
        // What the module is told to hold is what the next edit of another field builds on.
        if (read)
            order->Params().Items(index)->sParamQueried = value;
        QueueSave(dev, cmdWord, values.join(QLatin1Char(',')), old);
        ++queued;
    }
    if (!refused.isEmpty())
        FMainLog->AddWarn(QStringLiteral("%1 not written to %2: its other values were not read "
                                         "from that module; read the module first")
                              .arg(cmdWord, refused.join(QStringLiteral(", "))));
    if (queued == 0)
        UndoEdit(AEditor);
}

void TParamRW::SetAll() {
    ISend *send = Send();
    TDevice *dev = send ? send->GetCurrentDev() : nullptr;
    if (!dev || FGrid->topLevelItemCount() == 0)
        return;
    QStringList unread;
    for (QTreeWidgetItem *row : FGrid->CmdRows()) {
        if (FGrid->EditorCount(row) == 0)
            continue;
        const QString cmdWord = FGrid->GetsCmdWordByGridRow(row);
        if (!IsOrderRead(dev->Orders().FindQueryCmd(cmdWord))) {
            unread << cmdWord;
            continue;
        }
        QueueSave(dev, cmdWord, FGrid->GetsParamsByGridRow(row), ReadValues(dev, cmdWord));
    }
    if (!unread.isEmpty())
        FMainLog->AddWarn(QStringLiteral("Not written, as not read from %1: %2")
                              .arg(dev->DsMac, unread.join(QStringLiteral(", "))));
}

// ---------------------------------------------------------------------------------------------
// Results

void TParamRW::DoRcvQuery(TDevice *ADev, TQueryOrder *AOrder) {
    if (!ADev || !AOrder)
        return;
    if (auto it = FReads.find(ADev); it != FReads.end()) {
        // A timeout ends the read: the device's queue is emptied after it.
        it->first = AOrder->OrderStatus == osRequestTimedOut ? it->second : it->first + 1;
        ReportRead(ADev, it);
    }
    // The grid shows the current device: another device's late result is only logged.
    ISend *send = Send();
    QTreeWidgetItem *row =
        send && send->GetCurrentDev() == ADev
            ? FGrid->GridRowByName(TQueryOrder::GetCmdRowName(AOrder->sCmdWord()))
            : nullptr;
    if (row && FGrid->isVisible() && FGrid->isEnabled())
        FGrid->FocusRow(row);
    switch (AOrder->OrderStatus) {
    case osFailure:
        FMainLog->AddWarn(ResultLine("resQueryFail", ADev, AOrder->sCmdWord()));
        break;
    case osSuccess:
        FMainLog->AddOk(ResultLine("resQuerySuccess", ADev, AOrder->sCmdWord()));
        break;
    case osRequestTimedOut:
        FMainLog->AddWarn(ResultLine("resRequestTimedOut", ADev, AOrder->sCmdWord()));
        break;
    case osUnExecuted:
    case osWaitResult:
        break;
    }
    if (!row)
        return;
    FGrid->ShowOrderValues(row, AOrder);
    FGrid->viewport()->update();
}

void TParamRW::ForgetWrittenValues(TDevice *ADev, const QString &AsCmdWord) {
    // A write that failed or went unanswered leaves the module's values unknown: a later edit
    // of this command must not build on them until they are read again.
    TQueryOrder *order = ADev->Orders().FindQueryCmd(AsCmdWord);
    if (!IsOrderRead(order))
        return;
    order->OrderStatus = osFailure;
    ISend *send = Send();
    if (send && send->GetCurrentDev() == ADev)
        if (QTreeWidgetItem *row = FGrid->GridRowByName(TQueryOrder::GetCmdRowName(AsCmdWord)))
            FGrid->ShowOrderValues(row, order);
}

void TParamRW::SetDevIcon(TDevice *ADev, int AiIcon) {
    if (OnDevIconChanged)
        OnDevIconChanged(ADev, AiIcon);
}

void TParamRW::AuditSave(TDevice *ADev, TSaveOrder *AOrder) {
    const QString cmd = AOrder->sCmdWord();
    TrAuditEntry e;
    e.sSource = QStringLiteral("window");
    e.sMac = ADev->DsMac;
    e.sAddress = ADev->BindPeerIP();
    e.sCmd = cmd;
    e.sOld = FWriteOld.take(AOrder);
    // The values as they went out: the text of the order without "AT+CMD=" and its line end.
    e.sNew = AOrder->sToSendText().mid(cmd.size() + 4);
    e.sNew.chop(2);
    e.bOk = AOrder->OrderStatus == osSuccess;
    if (AOrder->OrderStatus == osRequestTimedOut)
        e.sWhy = QStringLiteral("TIMEOUT");
    else
        e.sWhy = AOrder->sNewRcv.trimmed();
    QString err;
    if (!AppendAudit(e, DmDatabase(), &err))
        FMainLog->AddWarn(err);
}

void TParamRW::DoRcvSave(TDevice *ADev, TSaveOrder *AOrder) {
    if (!ADev || !AOrder)
        return;
    if (AOrder->OrderStatus == osSuccess || AOrder->OrderStatus == osFailure ||
        AOrder->OrderStatus == osRequestTimedOut)
        AuditSave(ADev, AOrder);
    const int selectionIcon = ADev->DbChecked ? IconSelected : IconNotSelected;
    switch (AOrder->OrderStatus) {
    case osUnExecuted:
        SetDevIcon(ADev, selectionIcon);
        break;
    case osFailure:
        FMainLog->AddWarn(ResultLine("resSetFail", ADev, AOrder->sCmdWord()));
        SetDevIcon(ADev, IconWriteFailed);
        ForgetWrittenValues(ADev, AOrder->sCmdWord());
        break;
    case osSuccess:
        FMainLog->AddOk(ResultLine("resSetSuccess", ADev, AOrder->sCmdWord()));
        SetDevIcon(ADev, selectionIcon);
        break;
    case osRequestTimedOut:
        FMainLog->AddWarn(ResultLine("resRequestTimedOut", ADev, AOrder->sCmdWord()));
        SetDevIcon(ADev, IconWriteFailed);
        ForgetWrittenValues(ADev, AOrder->sCmdWord());
        break;
    case osWaitResult:
        break;
    }
}
