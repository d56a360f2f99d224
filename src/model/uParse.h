#pragma once
// Parser interfaces: search replies become devices, order replies are matched to orders.

#include "uBinding.h"
#include "uOrder.h"
#include <QList>
#include <QString>

class TDevice;
class TDevices;

class IParseSearch {
public:
    virtual ~IParseSearch() = default;
    /// The new device, or nullptr when AsText is no valid search reply or the registry refuses.
    virtual TDevice *AddNewDev(TDevices *ADevs, const QString &AsText,
                               const TBinding &ABinding) = 0;
};

class IParseOrder {
public:
    virtual ~IParseOrder() = default;
    /// Orders of ADev that AsText answers, in the order of their reply lines, each with
    /// sNewRcv set.
    virtual QList<TOrder *> GetArrOrder(TDevice *ADev, const QString &AsText) = 0;
    virtual TOrderStatus GetQueryOrder(TQueryOrder *AOrder, TOdrParams &AParams,
                                       const QString &AsText) = 0;
    virtual TOrderStatus GetSaveOrder(TSaveOrder *AOrder, const QString &AsText) = 0;
};
