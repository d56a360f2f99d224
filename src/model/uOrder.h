#pragma once
// AT orders: query, save, manager and search kinds, and a device's order collection.

#include "uParam.h"
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

enum TOrderStatus { osUnExecuted, osFailure, osSuccess, osWaitResult, osRequestTimedOut };
enum TOrderClass { ocQueryOrder, ocSaveOrder, ocManagerOrder, ocSearchOrder, ocRawOrder };

class TOrders;

class TOrder {
public:
    explicit TOrder(TOrders *AOwner);
    virtual ~TOrder() = default;
    TOrder(const TOrder &) = delete;
    TOrder &operator=(const TOrder &) = delete;

    const QString &sToSendText() const { return FsToSendText; }
    int iSendedNum() const { return FiSendedNum; }
    void IncSendNum() { ++FiSendedNum; }
    void ResetSendNum() { FiSendedNum = 0; }
    TOrders *Owner() const { return FOwner; }

    QString sNewRcv;
    TOrderClass OrderClass = ocManagerOrder;
    TOrderStatus OrderStatus = osUnExecuted;
    /// Number of the send tick at which the transceiver counts the last transmission as made;
    /// an order is resent only by a later tick, so it always waits at least one full period.
    quint64 SendTick = 0;
    /// When the queue last put the order on the wire for the first time, and for the last time
    /// (resends): a text received before the first cannot be its reply, and late duplicates of
    /// the reply may come as long after the last as the first reply took.
    std::chrono::steady_clock::time_point FirstSentAt{};
    std::chrono::steady_clock::time_point LastSentAt{};

protected:
    QString FsToSendText;

private:
    TOrders *FOwner;
    int FiSendedNum = 0;
};

class TQueryOrder : public TOrder {
public:
    using TOrder::TOrder;
    const QString &sCmdWord() const { return FsCmdWord; }
    void SetsCmdWord(const QString &AsCmdWord);
    TOdrParams &Params() { return FParams; }
    const TOdrParams &Params() const { return FParams; }
    QString sCatg;
    bool bExpand = false;

    /// "AT+%s\r\n"
    static QString EncodeToSend(const QString &AsCmdWord);
    /// "cxGrid_Cmd_%s"
    static QString GetCmdRowName(const QString &AsCmdWord);

private:
    QString FsCmdWord;
    TOdrParams FParams;
};

class TSaveOrder : public TOrder {
public:
    using TOrder::TOrder;
    const QString &sCmdWord() const { return FsCmdWord; }
    TOdrParams &Params() { return FParams; }
    /// Stores the word, writes AsParams into the changed column of Params and sends
    /// "AT+%s=%s\r\n" with AsParams verbatim.
    void SetCmdParams(const QString &AsCmdWord, const QString &AsParams);

    /// "AT+%s=%s\r\n"
    static QString EncodeToSend(const QString &AsCmdWord, const QString &AsParams);

private:
    QString FsCmdWord;
    TOdrParams FParams;
};

class TManagerOrder : public TOrder {
public:
    using TOrder::TOrder;
    const QString &sCmdWord() const { return FsCmdWord; }
    void SetsCmdWord(const QString &AsCmdWord);
    static QString EncodeToSend(const QString &AsCmdWord);

private:
    QString FsCmdWord;
};

class TSearchOrder : public TOrder {
public:
    using TOrder::TOrder;
    const QString &sSearchWord() const { return FsSearchWord; }
    void SetsSearchWord(const QString &AsWord);
    /// The word itself, nothing added.
    static QString EncodeToSend(const QString &AsSearchWord) { return AsSearchWord; }

private:
    QString FsSearchWord;
};

/// A text sent as it stands (a batch row): any reply-shaped answer is its reply, an error reply
/// its failure. It goes out once, never resent by the send tick: its sender decides when it has
/// waited long enough (TTrx::TimeOutOrder). The events are its own, so the query and save
/// handlers of the window never see it.
class TRawOrder : public TOrder {
public:
    explicit TRawOrder(TOrders *AOwner = nullptr);
    void SetText(const QString &AsText) { FsToSendText = AsText; }

    /// Raised when the order goes on the wire, right before the text is sent.
    std::function<void()> OnSent;
    /// Raised when the order has its result: a reply (success or failure) or, when the transport
    /// is gone, a failure without one.
    std::function<void()> OnResult;
};

/// A device's orders in insertion order; owns them.
class TOrders {
public:
    TOrders() = default;
    TOrders(const TOrders &) = delete;
    TOrders &operator=(const TOrders &) = delete;

    TOrder *AddEx(TOrderClass AOrderClass);
    TQueryOrder *AddQuery(const QString &AsCmdWord);
    TSaveOrder *AddSave(const QString &AsCmdWord, const QString &AsParams);
    /// First query order whose word equals AsCmdWord exactly; nullptr when none.
    TQueryOrder *FindQueryCmd(const QString &AsCmdWord) const;
    void Clear() {
        FItems.clear();
        ++FiClears;
    }
    TOrder *Items(int AIndex) const { return FItems.at(size_t(AIndex)).get(); }
    int Count() const { return int(FItems.size()); }
    /// How often the collection was emptied (a rebuild starts with that): an order pointer held
    /// across a wait that runs the event loop is still good when this did not change meanwhile.
    quint64 ClearCount() const { return FiClears; }

    /// Last non-empty reply line seen for this device (echo-mode pairing).
    QString sPriorRcv;

private:
    std::vector<std::unique_ptr<TOrder>> FItems;
    quint64 FiClears = 0;
};
