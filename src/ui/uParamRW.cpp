#include "uParamRW.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uGlobals.h"
#include "uLanguageRes.h"
#include "uParamEditors.h"
#include "uParamGrid.h"
#include "uProFun.h"
#include "uRichEditCtrl.h"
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
            DmDatabase()->DefQueryOrders(ADev->Orders());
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
        TGridEnabler enabler(FGrid);
        RebuildDevGrid(dev);
        return true;
    }
    // The queue refers to the orders: a read in progress keeps them and the grid over them.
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
    for (QTreeWidgetItem *row : FGrid->CmdRows()) {
        TQueryOrder *order = ADev->Orders().FindQueryCmd(FGrid->GetsCmdWordByGridRow(row));
        if (!order)
            continue;
        order->bExpand = FGrid->GetCmdRowVisiable(row);
        QueueRowQuery(ADev, row);
    }
}

void TParamRW::ReadCatgParams(QTreeWidgetItem *ARow) {
    ISend *send = Send();
    TDevice *dev = send ? send->GetCurrentDev() : nullptr;
    if (!dev || !ARow)
        return;
    for (QTreeWidgetItem *row : FGrid->CmdRows(ARow))
        QueueRowQuery(dev, row);
}

// ---------------------------------------------------------------------------------------------
// Writing

void TParamRW::QueueSave(TDevice *ADev, const QString &AsCmdWord, const QString &AsParams) {
    TSaveOrder *order = ADev->Orders().AddSave(AsCmdWord, AsParams);
    order->OrderStatus = osUnExecuted;
    DoRcvSave(ADev, order);
    ADev->Queue().push_back(order);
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
        return;
    }
    // The whole command goes out: every editor of the row, not only the edited one.
    const QString params = FGrid->GetsParamsByGridRow(row);
    const QString cmdWord = param->sParamOwnCmd;
    for (int i = 0; i < devs->Count(); ++i)
        if (devs->Items(i)->DbChecked)
            QueueSave(devs->Items(i), cmdWord, params);
}

void TParamRW::SetAll() {
    ISend *send = Send();
    TDevice *dev = send ? send->GetCurrentDev() : nullptr;
    if (!dev || FGrid->topLevelItemCount() == 0)
        return;
    for (QTreeWidgetItem *row : FGrid->CmdRows())
        if (!FGrid->Editors(row).isEmpty())
            QueueSave(dev, FGrid->GetsCmdWordByGridRow(row), FGrid->GetsParamsByGridRow(row));
}

// ---------------------------------------------------------------------------------------------
// Results

void TParamRW::DoRcvQuery(TDevice *ADev, TQueryOrder *AOrder) {
    if (!ADev || !AOrder)
        return;
    // Found by command word only: a late result of another device paints the same command.
    QTreeWidgetItem *row = FGrid->GridRowByName(TQueryOrder::GetCmdRowName(AOrder->sCmdWord()));
    if (!row)
        return;
    if (FGrid->isVisible() && FGrid->isEnabled())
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
    FGrid->SetCmdRowStyle(row, TParamGrid::StyleOfStatus(AOrder->OrderStatus));
    const TOdrParams &params = AOrder->Params();
    const QList<TParamEditor *> editors = FGrid->Editors(row);
    for (int i = 0; i < editors.size(); ++i)
        editors[i]->SetValue(i < params.Count() ? params.Items(i)->sParamQueried : QString());
    FGrid->viewport()->update();
}

void TParamRW::SetDevIcon(TDevice *ADev, int AiIcon) {
    if (OnDevIconChanged)
        OnDevIconChanged(ADev, AiIcon);
}

void TParamRW::DoRcvSave(TDevice *ADev, TSaveOrder *AOrder) {
    if (!ADev || !AOrder)
        return;
    const int selectionIcon = ADev->DbChecked ? IconSelected : IconNotSelected;
    switch (AOrder->OrderStatus) {
    case osUnExecuted:
        SetDevIcon(ADev, selectionIcon);
        break;
    case osFailure:
        FMainLog->AddWarn(ResultLine("resSetFail", ADev, AOrder->sCmdWord()));
        SetDevIcon(ADev, IconWriteFailed);
        break;
    case osSuccess:
        FMainLog->AddOk(ResultLine("resSetSuccess", ADev, AOrder->sCmdWord()));
        SetDevIcon(ADev, selectionIcon);
        break;
    case osRequestTimedOut:
        FMainLog->AddWarn(ResultLine("resRequestTimedOut", ADev, AOrder->sCmdWord()));
        SetDevIcon(ADev, IconWriteFailed);
        break;
    case osWaitResult:
        break;
    }
}
