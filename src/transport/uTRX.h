#pragma once
// Transceiver core: the device registry, the reply parser and the send timer that drives every
// device's queue (first transmission, resends, timeout), shared by the UDP and serial
// transceivers.

#include "uDevice.h"
#include "uParseImpl.h"
#include "uSendIntf.h"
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

    /// Text received from a registered device.
    void PerformParseOrder(TDevice *ADev, const QString &AsRcv);
    /// Text received from a sender that is not registered.
    void PerformParseSearch(const QString &AsRcv, const TBinding &ABinding);

    /// The send tick, run by the timer: moves every device's queue one step.
    void tmrSendTimer();

    /// Stops the send timer for good and drops the event handlers: a transceiver replaced by a
    /// mode switch must not keep sending to modules or raising events behind the operator's
    /// back, not even from a tick or a send that was pausing when it was retired.
    void Retire();

    TDevices &Devices() { return FDevices; }
    int ReSendNum() const { return FiReSendNum; }
    QTimer &SendTimer() { return tmrSend; }

protected:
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
    bool IsRegistered(const TDevice *ADev) const;

    QTimer tmrSend;
    bool FbRetired = false;
    int FiReSendNum = 3;
    quint64 FTickNo = 0;
    TDevices FDevices;
    std::unique_ptr<TMultiOrderParse> FParser;
    IParseOrder *FIParseOrder = nullptr;
    IParseSearch *FIParseSearch = nullptr;
};
