/*
 * Implements the AT orders. Each setter stores its word and caches the exact text to transmit,
 * built by the matching static EncodeToSend. TOrders::AddEx creates an order of the requested
 * class, owns it and returns a raw pointer that stays valid until Clear. AddQuery and AddSave
 * create and fill an order in one step, and FindQueryCmd searches the owned orders.
 */
#include "uOrder.h"

namespace {

const QString cAtPrefix = QStringLiteral("AT+");
const QString cLineEnd = QStringLiteral("\r\n");

} // namespace

TOrder::TOrder(TOrders *AOwner) : FOwner(AOwner) {}

void TQueryOrder::SetsCmdWord(const QString &AsCmdWord) {
    FsCmdWord = AsCmdWord;
    // The send text is rebuilt on every set, so sToSendText stays in step with the word; for
    // example, "CSQ" becomes "AT+CSQ\r\n".
    FsToSendText = EncodeToSend(AsCmdWord);
}

QString TQueryOrder::EncodeToSend(const QString &AsCmdWord) {
    return cAtPrefix + AsCmdWord + cLineEnd;
}

QString TQueryOrder::GetCmdRowName(const QString &AsCmdWord) {
    return QStringLiteral("cxGrid_Cmd_") + AsCmdWord;
}

void TSaveOrder::SetCmdParams(const QString &AsCmdWord, const QString &AsParams) {
    FsCmdWord = AsCmdWord;
    FParams.SetsParamsChanged(AsParams);
    // Sent exactly as given: the caller already joined (and quoted) the values.
    FsToSendText = EncodeToSend(AsCmdWord, AsParams);
}

QString TSaveOrder::EncodeToSend(const QString &AsCmdWord, const QString &AsParams) {
    // For example, word "X" with params "1,2" gives "AT+X=1,2\r\n".
    return cAtPrefix + AsCmdWord + QLatin1Char('=') + AsParams + cLineEnd;
}

void TManagerOrder::SetsCmdWord(const QString &AsCmdWord) {
    FsCmdWord = AsCmdWord;
    FsToSendText = EncodeToSend(AsCmdWord);
}

QString TManagerOrder::EncodeToSend(const QString &AsCmdWord) {
    // Manager orders go out in the same shape as queries.
    return TQueryOrder::EncodeToSend(AsCmdWord);
}

void TSearchOrder::SetsSearchWord(const QString &AsWord) {
    FsSearchWord = AsWord;
    FsToSendText = EncodeToSend(AsWord);
}

TRawOrder::TRawOrder(TOrders *AOwner) : TOrder(AOwner) {
    // The class is set here as well, because a TRawOrder can be constructed directly, without
    // AddEx.
    OrderClass = ocRawOrder;
}

TOrder *TOrders::AddEx(TOrderClass AOrderClass) {
    std::unique_ptr<TOrder> order;
    switch (AOrderClass) {
    case ocQueryOrder:
        order = std::make_unique<TQueryOrder>(this);
        break;
    case ocSaveOrder:
        order = std::make_unique<TSaveOrder>(this);
        break;
    case ocManagerOrder:
        order = std::make_unique<TManagerOrder>(this);
        break;
    case ocSearchOrder:
        order = std::make_unique<TSearchOrder>(this);
        break;
    case ocRawOrder:
        order = std::make_unique<TRawOrder>(this);
        break;
    }
    // This is reached only for a value outside the enum; nothing is stored then.
    if (!order)
        return nullptr;
    // This must be set after construction, because TOrder defaults to ocManagerOrder.
    order->OrderClass = AOrderClass;
    FItems.push_back(std::move(order));
    return FItems.back().get();
}

TQueryOrder *TOrders::AddQuery(const QString &AsCmdWord) {
    // The cast relies on AddEx building a TQueryOrder for ocQueryOrder.
    auto *order = static_cast<TQueryOrder *>(AddEx(ocQueryOrder));
    order->SetsCmdWord(AsCmdWord);
    return order;
}

TSaveOrder *TOrders::AddSave(const QString &AsCmdWord, const QString &AsParams) {
    auto *order = static_cast<TSaveOrder *>(AddEx(ocSaveOrder));
    order->SetCmdParams(AsCmdWord, AsParams);
    return order;
}

TQueryOrder *TOrders::FindQueryCmd(const QString &AsCmdWord) const {
    for (const auto &order : FItems) {
        if (order->OrderClass != ocQueryOrder)
            continue;
        // OrderClass is a public field, so the dynamic_cast guards against an order whose class
        // field does not match its type.
        auto *query = dynamic_cast<TQueryOrder *>(order.get());
        if (query && query->sCmdWord() == AsCmdWord)
            return query;
    }
    return nullptr;
}
