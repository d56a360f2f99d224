// Replies of a module to queued orders, in both pairing modes (waiting for one reply at a time,
// or pairing a reply with the echo before it) and as both links deliver text (the UDP wire as
// 7-bit ASCII, the serial line one character per byte).
//
// Input: the first byte chooses the mode (bit 0: waiting mode, bit 1: serial text); the rest is
// what arrives, cut into separate receptions at each 0xFF byte.

#include "FuzzCommon.h"

#include "uDevice.h"
#include "uGlobals.h"
#include "uParseImpl.h"
#include "uUdpSvr.h"

namespace {

void AddQuery(TOrders &AOrders, const QString &AsWord, int AiParams) {
    TQueryOrder *q = AOrders.AddQuery(AsWord);
    for (int i = 0; i < AiParams; ++i)
        q->Params().Add();
}

void Requeue(TDevice &ADev) {
    auto &queue = ADev.Queue();
    queue.clear();
    for (int i = 0; i < ADev.Orders().Count(); ++i)
        queue.push_back(ADev.Orders().Items(i));
}

bool Owns(TDevice &ADev, const TOrder *AOrder) {
    for (int i = 0; i < ADev.Orders().Count(); ++i)
        if (ADev.Orders().Items(i) == AOrder)
            return true;
    return false;
}

void CheckQueried(const TQueryOrder *AOrder) {
    const TOdrParams &params = AOrder->Params();
    if (params.Count() == 0)
        return;
    // The values taken from the reply survive being written out as comma text and read back.
    QStringList values;
    for (int i = 0; i < params.Count(); ++i)
        values << params.Items(i)->sParamQueried;
    FUZZ_CHECK(SplitCommaText(params.sParamsQueried()) == values);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize) {
    if (ASize == 0)
        return 0;
    const bool waiting = (AData[0] & 1) != 0;
    const bool serial = (AData[0] & 2) != 0;
    gWaitModuleRespond = waiting;

    TDevices devs;
    TDevice &dev = *devs.AddBlank();
    TOrders &orders = dev.Orders();
    AddQuery(orders, QStringLiteral("VER"), 0);
    AddQuery(orders, QStringLiteral("WANN"), 4);
    AddQuery(orders, QStringLiteral("WMODE"), 1);
    orders.AddSave(QStringLiteral("NAME"), QStringLiteral("\"QAV M1\""));
    orders.AddSave(QStringLiteral("WANN"),
                   QStringLiteral("STATIC,10.0.0.7,255.255.255.0,10.0.0.1"));
    Requeue(dev);

    TMultiOrderParse parser;
    const QList<QByteArray> receptions = fuzz::Bytes(AData + 1, ASize - 1).split(char(0xFF));
    for (const QByteArray &bytes : receptions) {
        TOrder *head = dev.Queue().front();
        head->OrderStatus = osWaitResult;
        const QString text = serial ? fuzz::Latin1(bytes) : AsciiBytesToStr(bytes);

        const QList<TOrder *> answered = parser.GetArrOrder(&dev, text);
        if (waiting) {
            // One reply at a time: only the waiting order, and only with a reply-shaped text.
            FUZZ_CHECK(answered.size() <= 1);
            if (!answered.isEmpty()) {
                FUZZ_CHECK(answered.first() == head);
                FUZZ_CHECK(TMultiOrderParse::IsReplyShaped(head->sNewRcv));
            }
        }
        for (TOrder *order : answered) {
            FUZZ_CHECK(Owns(dev, order));
            TOrderStatus status = osUnExecuted;
            if (order->OrderClass == ocQueryOrder) {
                auto *query = static_cast<TQueryOrder *>(order);
                status = parser.GetQueryOrder(query, query->Params(), query->sNewRcv);
                if (status == osSuccess)
                    CheckQueried(query);
            } else {
                status = parser.GetSaveOrder(static_cast<TSaveOrder *>(order), order->sNewRcv);
                if (status == osSuccess)
                    FUZZ_CHECK(TMultiOrderParse::IsReplyShaped(order->sNewRcv));
            }
            FUZZ_CHECK(status == osSuccess || status == osFailure);
            FUZZ_CHECK(order->OrderStatus == status);
            // The transceiver moves on after a success and drops the queue after a failure.
            if (status == osSuccess && order == dev.Queue().front())
                dev.Queue().pop_front();
            else if (status == osFailure)
                dev.Queue().clear();
            if (dev.Queue().empty())
                Requeue(dev);
        }
    }
    return 0;
}
