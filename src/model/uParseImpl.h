#pragma once
#include "uParse.h"
#include <QStringList>

/// Stateless parser for both interfaces; what it remembers lives in the device's orders.
class TMultiOrderParse : public IParseSearch, public IParseOrder {
public:
    /// Most characters a search reply's name or version keeps; a longer one is cut and ends in
    /// "…".
    static constexpr qsizetype MaxFieldLength = 64;

    TDevice *AddNewDev(TDevices *ADevs, const QString &AsText, const TBinding &ABinding) override;
    QList<TOrder *> GetArrOrder(TDevice *ADev, const QString &AsText) override;
    TOrderStatus GetQueryOrder(TQueryOrder *AOrder, TOdrParams &AParams,
                               const QString &AsText) override;
    TOrderStatus GetSaveOrder(TSaveOrder *AOrder, const QString &AsText) override;
    TOrderStatus GetRawOrder(TRawOrder *AOrder, const QString &AsText) override;

    /// Whether a text (the echo of the command already removed) looks like a module's answer:
    /// it begins with "+OK", "+ERR" or "ERR" (any letter case, line ends ignored). Nothing else
    /// completes a waiting order.
    static bool IsReplyShaped(const QString &AsReply);
    /// How many values a query reply's value text holds (quoted values may hold commas); an
    /// empty text is one empty value.
    static int ReplyValueCount(const QString &AsValues);
    /// Reads a search reply as comma text (quotes, blanks and control characters as separators).
    static QStringList ReadSearchItems(const QString &AsText);
    /// Echo-mode line split at "\r\n": empty text gives nothing, the remainder after the last
    /// delimiter is the last piece.
    static QStringList SplitLines(const QString &AsText);
};
