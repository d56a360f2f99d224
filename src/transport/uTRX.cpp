#include "uTRX.h"
#include "uGlobals.h"
#include "uLogCtrl.h"
#include "uNestedWait.h"
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <algorithm>

Q_LOGGING_CATEGORY(lcTrx, "qav.trx")

namespace {
/// Restarts the send timer when a tick ends, however it ends, so the next period counts from
/// the end of this tick; not when the transceiver was retired during the tick (a send pauses
/// with the event loop running, and the mode can switch meanwhile).
class TTimerRestart {
public:
    TTimerRestart(QTimer &ATimer, const bool &AbRetired) : FTimer(ATimer), FbRetired(AbRetired) {}
    ~TTimerRestart() {
        if (!FbRetired && !FbCancelled)
            FTimer.start();
    }
    /// The tick goes on later: the timer is restarted when it ends.
    void Cancel() { FbCancelled = true; }
    TTimerRestart(const TTimerRestart &) = delete;
    TTimerRestart &operator=(const TTimerRestart &) = delete;

private:
    QTimer &FTimer;
    const bool &FbRetired;
    bool FbCancelled = false;
};

/// How long a tick run by the timer steps devices before it lets the event loop run: a tick
/// over a thousand devices sends a thousand commands, and the window must stay responsive.
constexpr qint64 cTickSliceNs = 8'000'000;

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
    tmrSend.setObjectName(QStringLiteral("tmrSend"));
    tmrSend.setInterval(1000);
    connect(&tmrSend, &QTimer::timeout, this, [this] {
        tmrSend.stop();
        if (FbRetired)
            return;
        ++FTickNo;
        FiTickPos = 0;
        RunTick(true);
    });
    tmrSend.start();
    tmrTickSlice.setObjectName(QStringLiteral("tmrTickSlice"));
    tmrTickSlice.setSingleShot(true);
    tmrTickSlice.setInterval(0);
    connect(&tmrTickSlice, &QTimer::timeout, this, [this] { RunTick(true); });
}

TTrx::~TTrx() {
    tmrSend.stop();
}

void TTrx::Retire() {
    FbRetired = true;
    tmrSend.stop();
    tmrTickSlice.stop();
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

TTrx::TSendHold TTrx::Hold(const TOrders *AOrders) const {
    return TSendHold{FDevices.ClearCount(), AOrders ? AOrders->ClearCount() : 0};
}

bool TTrx::StillHeld(const TSendHold &AHold, const TOrders *AOrders) const {
    // The registry first: when it was emptied, AOrders may have belonged to a freed device.
    return !FbRetired && FDevices.ClearCount() == AHold.DevsCleared &&
           (!AOrders || AOrders->ClearCount() == AHold.OrdersCleared);
}

void TTrx::SendOrdersToDev(TDevice *ADev, TOrders *AOrders, quint16 AiMaxSendCount, int AiDelayMs) {
    SendOrdersHeld(ADev, AOrders, AiMaxSendCount, AiDelayMs, Hold(AOrders));
}

bool TTrx::SendOrdersHeld(TDevice *ADev, TOrders *AOrders, quint16 AiMaxSendCount, int AiDelayMs,
                          const TSendHold &AHold) {
    if (!ADev || !AOrders)
        return true;
    // A count of 0 sends every eligible order; a delay paces the transmissions so a module with
    // a small receive buffer is not flooded. The delay and the transport's own pause after a
    // send run the event loop: the operator may clear the device list, rebuild the orders or
    // switch the mode meanwhile, and then the device and orders held here are gone.
    int sent = 0;
    for (int i = 0; i < AOrders->Count(); ++i) {
        TOrder *order = AOrders->Items(i);
        if (order->OrderClass == ocQueryOrder && !static_cast<TQueryOrder *>(order)->bExpand)
            continue;
        if (AiMaxSendCount > 0 && sent >= AiMaxSendCount)
            break;
        if (sent > 0 && AiDelayMs > 0) {
            WaitWithMessages(AiDelayMs);
            if (!StillHeld(AHold, AOrders))
                return false;
        }
        SendOrderToDev(ADev, order);
        ++sent;
        if (!StillHeld(AHold, AOrders))
            return false;
    }
    return true;
}

void TTrx::SendStrToDevs(const QString &AsStr) {
    const TSendHold hold = Hold(nullptr);
    // Index-based and re-checked: a transport's pause after a send runs the event loop.
    for (int i = 0; i < FDevices.Count() && StillHeld(hold, nullptr); ++i)
        if (FDevices.Items(i)->DbChecked)
            SendStrToDev(FDevices.Items(i), AsStr);
}

void TTrx::SendOrderToDevs(TOrder *AOrder) {
    // A copy: the order may be freed while a send pauses.
    if (AOrder)
        SendStrToDevs(QString(AOrder->sToSendText()));
}

void TTrx::SendOrdersToDevs(TOrders *AOrders, quint16 AiMaxSendCount, int AiDelayMs) {
    const TSendHold hold = Hold(AOrders);
    for (int i = 0; i < FDevices.Count(); ++i)
        if (FDevices.Items(i)->DbChecked &&
            !SendOrdersHeld(FDevices.Items(i), AOrders, AiMaxSendCount, AiDelayMs, hold))
            return;
}

void TTrx::SetQueueParams(quint32 AiTmrIntervalMs, int AiReSendNum) {
    tmrSend.stop();
    FiReSendNum = AiReSendNum;
    tmrSend.setInterval(int(AiTmrIntervalMs));
    if (!FbRetired)
        tmrSend.start();
}

QString TTrx::GetDevsRowCaption() {
    return TDevices::GetDevsRowCaption(&FDevices);
}

bool TTrx::IsQueued(TDevice *ADev, const TOrder *AOrder) {
    const auto &queue = ADev->Queue();
    return std::find(queue.begin(), queue.end(), AOrder) != queue.end();
}

bool TTrx::IsRegistered(const TDevice *ADev) const {
    return FDevices.IndexOf(ADev) >= 0;
}

void TTrx::tmrSendTimer() {
    tmrSend.stop();
    tmrTickSlice.stop();
    if (FbRetired)
        return;
    // A direct call finishes a tick that the timer left halfway, or runs a new one, whole.
    if (FiTickPos < 0) {
        ++FTickNo;
        FiTickPos = 0;
    }
    RunTick(false);
}

void TTrx::RunTick(bool AbSliced) {
    if (FbRetired || FiTickPos < 0)
        return;
    TTimerRestart restart(tmrSend, FbRetired);
    QElapsedTimer slice;
    slice.start();
    // Index-based: a handler raised below may empty the registry.
    while (FiTickPos < FDevices.Count() && !FbRetired) {
        StepDevice(FDevices.Items(FiTickPos++), true);
        if (AbSliced && FiTickPos < FDevices.Count() && slice.nsecsElapsed() >= cTickSliceNs) {
            // The rest of this tick (same tick number) on the next turn of the event loop.
            restart.Cancel();
            tmrTickSlice.start();
            return;
        }
    }
    FiTickPos = -1;
}

void TTrx::StepDevice(TDevice *ADev, bool AbInTick) {
    if (FbRetired)
        return;
    auto &queue = ADev->Queue();
    if (queue.empty())
        return;
    TOrder *head = queue.front();
    switch (head->OrderStatus) {
    case osUnExecuted:
        if (!CanSend()) {
            FailQueue(ADev);
            break;
        }
        if (TClock::now() < ADev->QuietUntil)
            break;
        head->ResetSendNum();
        head->OrderStatus = osWaitResult;
        // Sent between two ticks, it counts as sent at the next one, so the tick that follows
        // right after cannot take it for unanswered.
        head->SendTick = AbInTick ? FTickNo : FTickNo + 1;
        head->FirstSentAt = head->LastSentAt = TClock::now();
        if (head->OrderClass == ocRawOrder)
            if (auto *raw = static_cast<TRawOrder *>(head); raw->OnSent)
                raw->OnSent();
        SendOrderToDev(ADev, head);
        break;
    case osFailure:
        queue.clear();
        break;
    case osSuccess:
        queue.pop_front();
        break;
    case osWaitResult:
        // A text sent as it stands goes out once: its sender times it out.
        if (!AbInTick || FTickNo <= head->SendTick || head->OrderClass == ocRawOrder)
            break;
        if (head->iSendedNum() < FiReSendNum) {
            head->IncSendNum();
            head->SendTick = FTickNo;
            head->LastSentAt = TClock::now();
            SendOrderToDev(ADev, head);
        } else {
            head->OrderStatus = osRequestTimedOut;
            HoldForLateAnswers(ADev, head);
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
    } else if (AOrder->OrderClass == ocRawOrder) {
        if (auto *raw = static_cast<TRawOrder *>(AOrder); raw->OnResult)
            raw->OnResult();
    }
}

void TTrx::SendQueued(TDevice *ADev) {
    if (ADev && IsRegistered(ADev))
        StepDevice(ADev, false);
}

bool TTrx::TimeOutOrder(TDevice *ADev, TOrder *AOrder) {
    if (!ADev || !IsRegistered(ADev))
        return false;
    auto &queue = ADev->Queue();
    const auto at = std::find(queue.begin(), queue.end(), AOrder);
    if (at == queue.end())
        return false;
    const bool waited = at == queue.begin() && AOrder->OrderStatus == osWaitResult;
    queue.erase(at);
    if (waited) {
        AOrder->OrderStatus = osRequestTimedOut;
        HoldForLateAnswers(ADev, AOrder);
    }
    StepDevice(ADev, false);
    return waited;
}

void TTrx::PerformParseOrder(TDevice *ADev, const QString &AsRcv) {
    PerformParseOrder(ADev, AsRcv, TClock::now());
}

void TTrx::PerformParseOrder(TDevice *ADev, const QString &AsRcv, TClock::time_point AReceivedAt) {
    if (!ADev)
        return;
    if (OnRcvStr)
        OnRcvStr(ADev, AsRcv);
    if (!IsRegistered(ADev))
        return;
    if (gWaitModuleRespond) {
        const QString why = DropReason(ADev, AReceivedAt);
        if (!why.isEmpty()) {
            if (TrafficLog())
                TrafficLog()->AddHint(why);
            return;
        }
    }
    const QList<TOrder *> orders = FIParseOrder->GetArrOrder(ADev, AsRcv);
    for (TOrder *order : orders) {
        // A handler of an earlier order may have rebuilt the device's orders or emptied the
        // registry; never touch what is gone. A text sent as it stands belongs to its sender,
        // which keeps it queued as long as it lives.
        if (!IsRegistered(ADev) ||
            !(OwnsOrder(ADev, order) || (order->OrderClass == ocRawOrder && IsQueued(ADev, order))))
            return;
        TOrderStatus status;
        if (order->OrderClass == ocQueryOrder) {
            auto *query = static_cast<TQueryOrder *>(order);
            status = FIParseOrder->GetQueryOrder(query, query->Params(), query->sNewRcv);
        } else if (order->OrderClass == ocSaveOrder) {
            status = FIParseOrder->GetSaveOrder(static_cast<TSaveOrder *>(order), order->sNewRcv);
        } else if (order->OrderClass == ocRawOrder) {
            status = FIParseOrder->GetRawOrder(static_cast<TRawOrder *>(order), order->sNewRcv);
        } else {
            continue;
        }
        RaiseResult(ADev, order);
        if (!IsRegistered(ADev))
            return;
        AfterReply(ADev, order, status);
    }
}

void TTrx::AfterReply(TDevice *ADev, TOrder *AOrder, TOrderStatus AStatus) {
    auto &queue = ADev->Queue();
    const bool wasHead = !queue.empty() && queue.front() == AOrder;
    if (wasHead && gWaitModuleRespond)
        HoldForLateAnswers(ADev, AOrder);
    if (AStatus == osFailure) {
        queue.clear();
    } else if (AStatus == osSuccess) {
        if (wasHead)
            queue.pop_front();
        // Only this device moves on: stepping every device here would resend the waiting
        // orders of the others early, and their duplicate replies would then be taken as
        // the replies of their next orders.
        StepDevice(ADev, false);
    }
}

void TTrx::HoldForLateAnswers(TDevice *ADev, const TOrder *AOrder) {
    // An order sent once and answered in time leaves nothing on its way.
    if (!gWaitModuleRespond ||
        (AOrder->iSendedNum() == 0 && AOrder->OrderStatus != osRequestTimedOut))
        return;
    // The first answer (or the timeout) took this long after the first transmission; an
    // answer to the last one can take as long. An order that timed out was not answered within
    // its wait after the last transmission: its answer may come as late again after the
    // timeout. Half a period more for the module's jitter.
    const TClock::time_point now = TClock::now();
    auto until = AOrder->LastSentAt + (now - AOrder->FirstSentAt);
    if (AOrder->OrderStatus == osRequestTimedOut)
        until = std::max(until, now + (now - AOrder->LastSentAt));
    until += std::chrono::milliseconds(tmrSend.interval() / 2);
    ADev->QuietUntil = std::max(ADev->QuietUntil, until);
}

QString TTrx::DropReason(TDevice *ADev, TClock::time_point AReceivedAt) const {
    // Only while a command is queued: otherwise the text answers nothing anyway.
    const auto &queue = ADev->Queue();
    if (queue.empty())
        return QString();
    const TOrder *head = queue.front();
    const bool quiet = TClock::now() < ADev->QuietUntil;
    if (!quiet && (head->OrderStatus != osWaitResult || AReceivedAt >= head->FirstSentAt))
        return QString();
    const QString from =
        ADev->DsIp.isEmpty() ? QString() : QStringLiteral(" from %1").arg(ADev->DsIp);
    if (quiet)
        return QStringLiteral("Dropped what came%1: late answers to a command that timed out "
                              "or was sent more than once may still arrive")
            .arg(from);
    return QStringLiteral("Dropped what came%1 before %2 was sent")
        .arg(from, head->sToSendText().trimmed());
}

void TTrx::PerformParseSearch(const QString &AsRcv, const TBinding &ABinding) {
    if (FDevices.Count() >= TDevices::MaxCount) {
        // Told once per filling of the registry, not once per datagram of a flood.
        if (FiFullToldAt != FDevices.ClearCount() + 1) {
            FiFullToldAt = FDevices.ClearCount() + 1;
            if (TrafficLog())
                TrafficLog()->AddWarn(
                    QStringLiteral("The device list is full (%1 devices): answers of further "
                                   "modules are ignored until the list is cleared")
                        .arg(TDevices::MaxCount));
        }
        return;
    }
    TDevice *dev = FIParseSearch->AddNewDev(&FDevices, AsRcv, ABinding);
    if (dev && OnNewDev)
        OnNewDev(dev);
}

void TTrx::FailQueuedOrders() {
    for (int i = 0; i < FDevices.Count() && !FbRetired; ++i)
        FailQueue(FDevices.Items(i));
}

void TTrx::FailQueue(TDevice *ADev) {
    // The queue is emptied before the first event: a handler sees what the operator is told,
    // and may queue anew.
    QList<TOrder *> orders;
    for (TOrder *o : std::exchange(ADev->Queue(), {})) {
        // One answered early had its event then; one that timed out is reported as such.
        if (o->OrderStatus == osSuccess || o->OrderStatus == osFailure || orders.contains(o))
            continue;
        if (o->OrderStatus != osRequestTimedOut) {
            o->OrderStatus = osFailure;
            o->sNewRcv.clear(); // no reply: what it holds answered an earlier run
        }
        orders << o;
    }
    const quint64 devsCleared = FDevices.ClearCount();
    const quint64 ordersCleared = ADev->Orders().ClearCount();
    for (TOrder *o : std::as_const(orders)) {
        // A handler may empty the registry or rebuild the device's orders.
        if (FbRetired || FDevices.ClearCount() != devsCleared ||
            ADev->Orders().ClearCount() != ordersCleared)
            return;
        RaiseResult(ADev, o);
    }
}
