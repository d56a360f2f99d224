#include "uTRX.h"
#include "uProFun.h"
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTrx, "qav.trx")

namespace {
/// Restarts the send timer when a tick ends, however it ends, so the next period counts from
/// the end of this tick.
class TTimerRestart {
public:
    explicit TTimerRestart(QTimer &ATimer) : FTimer(ATimer) {}
    ~TTimerRestart() { FTimer.start(); }

private:
    QTimer &FTimer;
};

bool OwnsOrder(TDevice *ADev, const TOrder *AOrder) {
    TOrders &orders = ADev->Orders();
    for (int i = 0; i < orders.Count(); ++i)
        if (orders.Items(i) == AOrder)
            return true;
    return false;
}
} // namespace

TTrx::TTrx(QObject *AOwner) : QObject(AOwner), FParser(std::make_unique<TMultiOrderParse>()) {
    FIParseOrder = FParser.get();
    FIParseSearch = FParser.get();
    tmrSend.setInterval(1000);
    connect(&tmrSend, &QTimer::timeout, this, [this] { tmrSendTimer(); });
    tmrSend.start();
}

TTrx::~TTrx() {
    tmrSend.stop();
}

void TTrx::Retire() {
    tmrSend.stop();
    OnNewDev = nullptr;
    OnRcvQuery = nullptr;
    OnRcvSave = nullptr;
    OnRcvStr = nullptr;
}

void TTrx::DoSendStr(TDevice *, const QString &) {}

void TTrx::SendStrToDev(TDevice *ADev, const QString &AsStr) {
    if (ADev)
        DoSendStr(ADev, AsStr);
}

void TTrx::SendOrderToDev(TDevice *ADev, TOrder *AOrder) {
    if (AOrder)
        SendStrToDev(ADev, AOrder->sToSendText());
}

void TTrx::SendOrdersToDev(TDevice *ADev, TOrders *AOrders, quint16 AiMaxSendCount, int AiDelayMs) {
    if (!ADev || !AOrders)
        return;
    // A count of 0 sends every eligible order; a delay paces the transmissions so a module with
    // a small receive buffer is not flooded.
    int sent = 0;
    for (int i = 0; i < AOrders->Count(); ++i) {
        TOrder *order = AOrders->Items(i);
        if (order->OrderClass == ocQueryOrder && !static_cast<TQueryOrder *>(order)->bExpand)
            continue;
        if (AiMaxSendCount > 0 && sent >= AiMaxSendCount)
            break;
        if (sent > 0 && AiDelayMs > 0)
            WaitWithMessages(AiDelayMs);
        SendOrderToDev(ADev, order);
        ++sent;
    }
}

void TTrx::SendStrToDevs(const QString &AsStr) {
    for (int i = 0; i < FDevices.Count(); ++i)
        if (FDevices.Items(i)->DbChecked)
            SendStrToDev(FDevices.Items(i), AsStr);
}

void TTrx::SendOrderToDevs(TOrder *AOrder) {
    if (AOrder)
        SendStrToDevs(AOrder->sToSendText());
}

void TTrx::SendOrdersToDevs(TOrders *AOrders, quint16 AiMaxSendCount, int AiDelayMs) {
    for (int i = 0; i < FDevices.Count(); ++i)
        if (FDevices.Items(i)->DbChecked)
            SendOrdersToDev(FDevices.Items(i), AOrders, AiMaxSendCount, AiDelayMs);
}

void TTrx::SetQueueParams(quint32 AiTmrIntervalMs, int AiReSendNum) {
    tmrSend.stop();
    FiReSendNum = AiReSendNum;
    tmrSend.setInterval(int(AiTmrIntervalMs));
    tmrSend.start();
}

QString TTrx::GetDevsRowCaption() {
    return TDevices::GetDevsRowCaption(&FDevices);
}

bool TTrx::IsRegistered(const TDevice *ADev) const {
    return FDevices.IndexOf(ADev) >= 0;
}

void TTrx::tmrSendTimer() {
    tmrSend.stop();
    TTimerRestart restart(tmrSend);
    ++FTickNo;
    // Index-based: a handler raised below may empty the registry.
    for (int i = 0; i < FDevices.Count(); ++i)
        StepDevice(FDevices.Items(i), true);
}

void TTrx::StepDevice(TDevice *ADev, bool AbInTick) {
    auto &queue = ADev->Queue();
    if (queue.empty())
        return;
    TOrder *head = queue.front();
    switch (head->OrderStatus) {
    case osUnExecuted:
        head->ResetSendNum();
        head->OrderStatus = osWaitResult;
        // Sent between two ticks, it counts as sent at the next one, so the tick that follows
        // right after cannot take it for unanswered.
        head->SendTick = AbInTick ? FTickNo : FTickNo + 1;
        SendOrderToDev(ADev, head);
        break;
    case osFailure:
        queue.clear();
        break;
    case osSuccess:
        queue.pop_front();
        break;
    case osWaitResult:
        if (!AbInTick || FTickNo <= head->SendTick)
            break;
        if (head->iSendedNum() < FiReSendNum) {
            head->IncSendNum();
            head->SendTick = FTickNo;
            SendOrderToDev(ADev, head);
        } else {
            head->OrderStatus = osRequestTimedOut;
        }
        break;
    case osRequestTimedOut:
        RaiseResult(ADev, head);
        if (IsRegistered(ADev))
            ADev->Queue().clear();
        break;
    }
}

void TTrx::RaiseResult(TDevice *ADev, TOrder *AOrder) {
    if (AOrder->OrderClass == ocQueryOrder) {
        if (OnRcvQuery)
            OnRcvQuery(ADev, static_cast<TQueryOrder *>(AOrder));
    } else if (AOrder->OrderClass == ocSaveOrder) {
        if (OnRcvSave)
            OnRcvSave(ADev, static_cast<TSaveOrder *>(AOrder));
    }
}

void TTrx::PerformParseOrder(TDevice *ADev, const QString &AsRcv) {
    if (!ADev)
        return;
    if (OnRcvStr)
        OnRcvStr(ADev, AsRcv);
    if (!IsRegistered(ADev))
        return;
    const QList<TOrder *> orders = FIParseOrder->GetArrOrder(ADev, AsRcv);
    for (TOrder *order : orders) {
        // A handler of an earlier order may have rebuilt the device's orders or emptied the
        // registry; never touch what is gone.
        if (!IsRegistered(ADev) || !OwnsOrder(ADev, order))
            return;
        TOrderStatus status;
        if (order->OrderClass == ocQueryOrder) {
            auto *query = static_cast<TQueryOrder *>(order);
            status = FIParseOrder->GetQueryOrder(query, query->Params(), query->sNewRcv);
        } else if (order->OrderClass == ocSaveOrder) {
            status = FIParseOrder->GetSaveOrder(static_cast<TSaveOrder *>(order), order->sNewRcv);
        } else {
            continue;
        }
        RaiseResult(ADev, order);
        if (!IsRegistered(ADev))
            return;
        auto &queue = ADev->Queue();
        if (status == osFailure) {
            queue.clear();
        } else if (status == osSuccess) {
            if (!queue.empty() && queue.front() == order)
                queue.pop_front();
            // Only this device moves on: stepping every device here would resend the waiting
            // orders of the others early, and their duplicate replies would then be taken as
            // the replies of their next orders.
            StepDevice(ADev, false);
        }
    }
}

void TTrx::PerformParseSearch(const QString &AsRcv, const TBinding &ABinding) {
    TDevice *dev = FIParseSearch->AddNewDev(&FDevices, AsRcv, ABinding);
    if (dev && OnNewDev)
        OnNewDev(dev);
}
