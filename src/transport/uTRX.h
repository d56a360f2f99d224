#pragma once
// Transceiver core: the device registry, the reply parser and the send timer that drives every
// device's queue (first transmission, resends, timeout), shared by the UDP and serial
// transceivers.

#include "uDevice.h"
#include "uParseImpl.h"
#include "uSendIntf.h"
#include "uWireText.h"
#include <QObject>
#include <QTimer>
#include <memory>

class TTrx : public QObject, public ISend {
    Q_OBJECT
public:
    explicit TTrx(QObject *AOwner = nullptr);
    ~TTrx() override;

    // Transport: the one operation a transport must supply for sending.
    virtual void DoSendStr(TDevice *ADev, const QString &AsStr);

    // ISend, core behaviour.
    void SendStrToDev(TDevice *ADev, const QString &AsStr) override;
    void SendOrderToDev(TDevice *ADev, TOrder *AOrder) override;
    void SendOrdersToDev(TDevice *ADev, TOrders *AOrders, quint16 AiMaxSendCount,
                         int AiDelayMs) override;
    void SendStrToDevs(const QString &AsStr) override;
    void SendOrderToDevs(TOrder *AOrder) override;
    void SendOrdersToDevs(TOrders *AOrders, quint16 AiMaxSendCount, int AiDelayMs) override;
    void RegisterOnNewDev(TNewDevEvent AEvent) override { OnNewDev = std::move(AEvent); }
    void RegisterOnRcvQuery(TRcvQueryEvent AEvent) override { OnRcvQuery = std::move(AEvent); }
    void RegisterOnRcvSave(TRcvSaveEvent AEvent) override { OnRcvSave = std::move(AEvent); }
    void RegisterOnRcvStr(TRcvStrEvent AEvent) override { OnRcvStr = std::move(AEvent); }
    void SetQueueParams(quint32 AiTmrIntervalMs, int AiReSendNum) override;
    TDevices *GetDevices() override { return &FDevices; }

    // ISend, transport-specific: neutral defaults that the concrete transceivers override.
    TDevice *GetCurrentDev() override { return nullptr; }
    void SetCurrentDev(TDevice *) override {}
    QString GetDevsRowCaption() override;
    void SetTrxParam(const TTrxParam &) override {}
    bool GetIsActive() override { return false; }
    bool SetIsActive(bool AbActive) override { return !AbActive; }
    void Search() override {}
    TRichEditCtrl *CreatLogCtrl(ILogView *) override { return nullptr; }
    void RegisterOnCanStatus(TRcvCanStatusEvent) override {}

    using TClock = std::chrono::steady_clock;

    /// Text received from a registered device, now.
    void PerformParseOrder(TDevice *ADev, const QString &AsRcv);
    /// Text received from a registered device at AReceivedAt (a datagram may wait behind
    /// others that were read with it). In waiting mode a text received before the waiting
    /// order went out, or while the device is quiet after a command it answered late, answers
    /// nothing: it is dropped with a log line.
    void PerformParseOrder(TDevice *ADev, const QString &AsRcv, TClock::time_point AReceivedAt);
    /// Text received from a sender that is not registered.
    void PerformParseSearch(const QString &AsRcv, const TBinding &ABinding);

    /// The send tick: moves every device's queue one step. Run by the timer, a tick over many
    /// devices is split into slices with the event loop running in between; called directly,
    /// it runs (or finishes) a whole tick at once.
    void tmrSendTimer();

    /// Sends ADev's next queued order now when it may go out (no reply awaited, the device not
    /// quiet), without a tick: the other devices' orders keep their periods.
    void SendQueued(TDevice *ADev);
    /// AOrder gave up waiting: it leaves ADev's queue, and when it was on the wire unanswered,
    /// what the device sends for a while after is dropped as its late answer (as after the
    /// last resend of an order that timed out). The next order goes out when it may. True
    /// when it was on the wire.
    bool TimeOutOrder(TDevice *ADev, TOrder *AOrder);
    /// The most a character's code may be for the line to carry it (see UnsendableChars).
    virtual char32_t MaxWireChar() const { return cUdpMaxChar; }

    /// Every queued order of every device fails at once, raising its result event (an order
    /// that already timed out is reported as such): the transport is gone, so nothing queued
    /// can be answered. The queues are empty afterwards.
    void FailQueuedOrders();

    /// Stops the send timer for good and drops the event handlers: a transceiver replaced by a
    /// mode switch must not keep sending to modules or raising events behind the operator's
    /// back, not even from a tick or a send that was pausing when it was retired.
    void Retire();

    TDevices &Devices() { return FDevices; }
    int ReSendNum() const { return FiReSendNum; }
    QTimer &SendTimer() { return tmrSend; }

protected:
    /// Where the transceiver explains what it drops: the endpoint's log; none by default.
    virtual TRichEditCtrl *TrafficLog() const { return nullptr; }
    /// Whether the transport can put anything on the wire; an order reaching the head of its
    /// queue while it cannot fails at once, with the rest of that queue.
    virtual bool CanSend() const { return true; }

    TNewDevEvent OnNewDev;
    TRcvQueryEvent OnRcvQuery;
    TRcvSaveEvent OnRcvSave;
    TRcvStrEvent OnRcvStr;

private:
    /// What a send operation holds across its waits: counts of the emptyings of the registry and
    /// of the order list when it started.
    struct TSendHold {
        quint64 DevsCleared;
        quint64 OrdersCleared;
    };
    TSendHold Hold(const TOrders *AOrders) const;
    /// False once the transceiver was retired, the registry emptied or AOrders cleared since
    /// AHold was taken.
    bool StillHeld(const TSendHold &AHold, const TOrders *AOrders) const;
    /// SendOrdersToDev that stops when what it holds is gone; false then.
    bool SendOrdersHeld(TDevice *ADev, TOrders *AOrders, quint16 AiMaxSendCount, int AiDelayMs,
                        const TSendHold &AHold);
    /// One step of a device's queue. Outside a timer tick (after a success) a waiting order is
    /// left alone: resends belong to the timer.
    void StepDevice(TDevice *ADev, bool AbInTick);
    void RaiseResult(TDevice *ADev, TOrder *AOrder);
    /// Queue handling after AOrder got its status from a reply: a failure empties the queue, a
    /// success moves it on.
    void AfterReply(TDevice *ADev, TOrder *AOrder, TOrderStatus AStatus);
    /// Empties ADev's queue; every order in it that was not answered yet fails, and each
    /// raises its result event (one that timed out is reported as timed out).
    void FailQueue(TDevice *ADev);
    /// Puts ADev's queue on hold when AOrder, just finished, went out more than once: the
    /// answers to its other transmissions may still come, as long after the last transmission
    /// as the first answer (or the timeout) took after the first, and would be taken for the
    /// answer to the next command. An order that timed out holds the queue too, as long again
    /// as it waited after its last transmission.
    void HoldForLateAnswers(TDevice *ADev, const TOrder *AOrder);
    /// Why a text received at AReceivedAt answers nothing of ADev (waiting mode); empty when
    /// it may.
    QString DropReason(TDevice *ADev, TClock::time_point AReceivedAt) const;
    bool IsRegistered(const TDevice *ADev) const;
    static bool IsQueued(TDevice *ADev, const TOrder *AOrder);

    /// Steps the devices of the current tick from FiTickPos on; AbSliced: only for a time
    /// slice, the rest on the next turn of the event loop.
    void RunTick(bool AbSliced);

    QTimer tmrSend;
    QTimer tmrTickSlice;
    /// The next device the current tick steps; -1 when no tick is in progress.
    int FiTickPos = -1;
    bool FbRetired = false;
    int FiReSendNum = 3;
    quint64 FTickNo = 0;
    /// One more than the registry's clear count when its filling was last logged; 0: never.
    quint64 FiFullToldAt = 0;
    TDevices FDevices;
    std::unique_ptr<TMultiOrderParse> FParser;
    IParseOrder *FIParseOrder = nullptr;
    IParseSearch *FIParseSearch = nullptr;
};
