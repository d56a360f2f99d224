#pragma once
// The registry of modules the program talks to.

#include "uBinding.h"
#include "uOrder.h"
#include <QHash>
#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <vector>

class TDevices;

/// Inserts AKey -> AValue unless AHash already holds AKey: an index of "the first one".
template <class THash, class TKey, class TValue>
void InsertFirst(THash &AHash, const TKey &AKey, TValue AValue) {
    if (!AHash.contains(AKey))
        AHash.insert(AKey, AValue);
}

class TDevice {
public:
    explicit TDevice(TDevices *AOwner);
    TDevice(const TDevice &) = delete;
    TDevice &operator=(const TDevice &) = delete;

    bool DbChecked = false;
    TOrders &Orders() { return FOrders; }
    /// Orders waiting to be sent, head first; refers to orders of Orders() without owning them.
    std::deque<TOrder *> &Queue() { return FQueue; }
    QString DsIp;
    QString DsName;
    QString DsMac;
    QString DsVer;
    int NotifyId = -1;
    /// Written by the background reachability probe, read on the UI thread.
    std::atomic<bool> PingReply{true};
    /// The device's next order is not sent before this, and what the device sends until then
    /// answers nothing: the late answer to a command that timed out, or late duplicates of the
    /// answer to a command sent more than once, may still be on their way.
    std::chrono::steady_clock::time_point QuietUntil{};

    const QString &BindIP() const { return FBindIP; }
    const QString &BindPeerIP() const { return FBindPeerIP; }
    quint16 BindPort() const { return FBindPort; }
    quint16 BindPeerPort() const { return FBindPeerPort; }
    int BindIndex() const { return FBindIndex; }
    void SetDBinding(const TBinding &AValue);

    TDevices *Owner() const { return FOwner; }

    /// "cxGrid_Dev_Dev": one device row, shared by whichever device is shown.
    static QString GetDevRowName(const QString &AsMac);
    /// "%s%s : " with the translated "Params request from the device" and "[ MAC ]".
    static QString GetDevRowCaption(const QString &AsMac);

private:
    TDevices *FOwner;
    TOrders FOrders;
    std::deque<TOrder *> FQueue;
    QString FBindIP;
    QString FBindPeerIP;
    quint16 FBindPort = 0;
    quint16 FBindPeerPort = 0;
    int FBindIndex = 0;
};

class TDevices {
public:
    TDevices() = default;
    TDevices(const TDevices &) = delete;
    TDevices &operator=(const TDevices &) = delete;

    /// Most devices the registry holds. Four times the thousand modules one broadcast is known
    /// to find, and a device list the window still handles; a sender answering the search from
    /// ever-new addresses stops here instead of growing the registry and the list without end.
    static constexpr int MaxCount = 4096;

    /// Registers a device from a search reply (accepts MAC and name swapped); nullptr when the
    /// IP or MAC is not valid or the registry holds MaxCount devices.
    TDevice *AddEx(const QString &AsIp, const QString &AsMac, const QString &AsName,
                   const QString &AsVer, const TBinding &ABinding);
    /// Appends a device with no identity (the serial transceiver's single device).
    TDevice *AddBlank();
    TDevice *Items(int AIndex) const { return FItems.at(size_t(AIndex)).get(); }
    int Count() const { return int(FItems.size()); }
    void Clear();
    /// Position of ADev in the registry, -1 when it is not (or no longer) registered.
    int IndexOf(const TDevice *ADev) const;
    /// How often the registry was emptied: a device pointer held across a wait that runs the
    /// event loop is still good when this did not change meanwhile.
    quint64 ClearCount() const { return FiClears; }

    int SelectedCount() const;
    TDevice *GetSelectedItem(int AIndex) const;
    /// The first device whose replies come from ABinding's peer address and port.
    TDevice *GetDevByPeer(const TBinding &ABinding) const;
    TDevice *GetDevByMac(const QString &AsMac) const;

    /// "cxGrid_Devs_SelectedCount"
    static QString GetDevsRowName(const TDevices *ADevs);
    static QString GetDevsRowCaption(const TDevices *ADevs);

private:
    friend class TDevice;
    /// ADev's peer changes from AOldPeer to its current one.
    void PeerChanged(TDevice *ADev, const QString &AOldPeer);
    static QString PeerKey(const QString &AsIp, quint16 APort);
    static QString PeerKey(const TDevice *ADev);
    void RebuildPeerIndex() const;

    std::vector<std::unique_ptr<TDevice>> FItems;
    quint64 FiClears = 0;
    // Every reply is matched to its device by sender, and every result checks that its device
    // is still registered: with a thousand modules a scan of the registry per datagram costs
    // more than the rest of the reply's handling. Devices are only ever appended, or all
    // removed at once.
    QHash<const TDevice *, int> FIndexOf;
    /// Peer key -> first device with that peer; rebuilt on demand after a device's peer
    /// changed in a way an update in place cannot follow.
    mutable QHash<QString, TDevice *> FByPeer;
    mutable bool FbPeerIndexStale = false;
};
