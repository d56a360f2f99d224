/*
 * Declares the abstract interface through which the main window drives a transceiver, plus the
 * callback types it registers for replies. TTrx implements it and keeps one handler per Register
 * call, so a later call replaces the earlier one. Retire drops the handlers TTrx keeps.
 */
#pragma once
// The interface through which the main window drives the current transceiver.

#include "uOrder.h"
#include "uTrxParams.h"
#include <QString>
#include <functional>

class TDevice;
class TDevices;
class TRichEditCtrl;
class ILogView;

using TNewDevEvent = std::function<void(TDevice *ADev)>;
using TRcvQueryEvent = std::function<void(TDevice *ADev, TQueryOrder *AOrder)>;
using TRcvSaveEvent = std::function<void(TDevice *ADev, TSaveOrder *AOrder)>;
using TRcvStrEvent = std::function<void(TDevice *ADev, const QString &AsStr)>;
using TRcvCanStatusEvent = std::function<void(TDevice *ADev, quint8 ACanCmd, quint32 ACanValue)>;

class ISend {
public:
    virtual ~ISend() = default;
    virtual TDevice *GetCurrentDev() = 0;
    virtual void SetCurrentDev(TDevice *ADev) = 0;
    virtual TDevices *GetDevices() = 0;
    virtual QString GetDevsRowCaption() = 0;
    // In TTrx, these set the send timer's period in milliseconds and how many times a waiting
    // order is resent before it times out.
    virtual void SetQueueParams(quint32 AiTmrIntervalMs, int AiReSendNum) = 0;
    virtual void SetTrxParam(const TTrxParam &ApParam) = 0;
    virtual bool GetIsActive() = 0;
    virtual bool SetIsActive(bool AbActive) = 0;
    virtual void Search() = 0;
    virtual TRichEditCtrl *CreatLogCtrl(ILogView *ARichEdit) = 0;
    virtual void SendStrToDev(TDevice *ADev, const QString &AsStr) = 0;
    virtual void SendStrToDevs(const QString &AsStr) = 0;
    virtual void SendOrderToDev(TDevice *ADev, TOrder *AOrder) = 0;
    // A max count of 0 sends every eligible order. A positive delay waits with the event loop
    // running between sends, so the device or its orders may be gone meanwhile.
    virtual void SendOrdersToDev(TDevice *ADev, TOrders *AOrders, quint16 AiMaxSendCount,
                                 int AiDelayMs) = 0;
    virtual void SendOrderToDevs(TOrder *AOrder) = 0;
    virtual void SendOrdersToDevs(TOrders *AOrders, quint16 AiMaxSendCount, int AiDelayMs) = 0;
    virtual void RegisterOnNewDev(TNewDevEvent AEvent) = 0;
    virtual void RegisterOnRcvQuery(TRcvQueryEvent AEvent) = 0;
    virtual void RegisterOnRcvSave(TRcvSaveEvent AEvent) = 0;
    virtual void RegisterOnRcvStr(TRcvStrEvent AEvent) = 0;
    virtual void RegisterOnCanStatus(TRcvCanStatusEvent AEvent) = 0;
};
