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
    /// sNewRcv set. Waiting for one reply at a time, only a text shaped as an answer ("+OK",
    /// "+ERR", "ERR", after the command's own echo) answers the waiting order.
    virtual QList<TOrder *> GetArrOrder(TDevice *ADev, const QString &AsText) = 0;
    /// Success only for "+OK=" with as many values as AParams has parameters (any number when
    /// it has none); the values are written only then.
    virtual TOrderStatus GetQueryOrder(TQueryOrder *AOrder, TOdrParams &AParams,
                                       const QString &AsText) = 0;
    /// Success only for "+OK" itself (letter case and line ends aside).
    virtual TOrderStatus GetSaveOrder(TSaveOrder *AOrder, const QString &AsText) = 0;
    /// Failure for an error reply ("+ERR", "ERR"), success for any other answer.
    virtual TOrderStatus GetRawOrder(TRawOrder *AOrder, const QString &AsText) = 0;
};
