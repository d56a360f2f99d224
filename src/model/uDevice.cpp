/*
 * Keeps the devices found by search replies, owned by unique_ptr and only ever appended or all
 * removed at once. FIndexOf maps each device pointer to its position, and FByPeer maps an
 * "ip:port" key to the first device with that peer. SetDBinding reports each binding change to
 * PeerChanged. For the last-appended device, PeerChanged updates FByPeer in place; otherwise it
 * marks the index stale for GetDevByPeer to rebuild. ClearCount lets holders of device pointers
 * tell whether a Clear destroyed them.
 */
#include "uDevice.h"

#include "uAddress.h"
#include "uLanguageRes.h"

TDevice::TDevice(TDevices *AOwner) : FOwner(AOwner) {}

void TDevice::SetDBinding(const TBinding &AValue) {
    // Taken before the fields change, so PeerChanged can compare the old and new keys.
    const QString oldPeer = TDevices::PeerKey(this);
    FBindIP = AValue.IP;
    FBindPeerIP = AValue.PeerIP;
    FBindPort = AValue.Port;
    FBindPeerPort = AValue.PeerPort;
    FBindIndex = AValue.Index;
    if (FOwner)
        FOwner->PeerChanged(this, oldPeer);
}

QString TDevice::GetDevRowName(const QString &AsMac) {
    Q_UNUSED(AsMac) // the grid has one device row, whichever device it shows
    return QStringLiteral("cxGrid_Dev_Dev");
}

QString TDevice::GetDevRowCaption(const QString &AsMac) {
    const QString mac = AsMac.isEmpty() ? QString() : QStringLiteral("[ %1 ]").arg(AsMac);
    return GetResText(QStringLiteral("resParamsQueryFromDevice")) + mac + QStringLiteral(" : ");
}

TDevice *TDevices::AddEx(const QString &AsIp, const QString &AsMac, const QString &AsName,
                         const QString &AsVer, const TBinding &ABinding) {
    if (!IsIPv4Text(AsIp))
        return nullptr;
    // Some firmware answers with the name before the MAC; accept that order too.
    const bool bMacFirst = IsMacText(AsMac);
    // When AsMac is a valid MAC it wins, even if AsName also looks like one.
    if (!bMacFirst && !IsMacText(AsName))
        return nullptr;
    if (Count() >= MaxCount)
        return nullptr;

    // AddBlank registers the device in FIndexOf first, so the PeerChanged call from SetDBinding
    // finds it and, being last, can index its peer in place.
    TDevice *dev = AddBlank();
    dev->DsIp = AsIp;
    dev->DsMac = bMacFirst ? AsMac : AsName;
    dev->DsName = bMacFirst ? AsName : AsMac;
    dev->DsVer = AsVer;
    dev->SetDBinding(ABinding);
    return dev;
}

TDevice *TDevices::AddBlank() {
    FItems.push_back(std::make_unique<TDevice>(this));
    TDevice *dev = FItems.back().get();
    FIndexOf.insert(dev, Count() - 1);
    return dev;
}

void TDevices::Clear() {
    FItems.clear();
    FIndexOf.clear();
    FByPeer.clear();
    FbPeerIndexStale = false;
    // Lets a caller holding a device pointer see that the devices were destroyed.
    ++FiClears;
}

int TDevices::IndexOf(const TDevice *ADev) const {
    return FIndexOf.value(ADev, -1);
}

QString TDevices::PeerKey(const QString &AsIp, quint16 APort) {
    return AsIp + QLatin1Char(':') + QString::number(APort);
}

QString TDevices::PeerKey(const TDevice *ADev) {
    return PeerKey(ADev->BindPeerIP(), ADev->BindPeerPort());
}

void TDevices::PeerChanged(TDevice *ADev, const QString &AOldPeer) {
    // A stale index will be rebuilt anyway, and an unregistered device is not indexed.
    if (FbPeerIndexStale || IndexOf(ADev) < 0)
        return;
    const QString peer = PeerKey(ADev);
    if (peer == AOldPeer)
        return;
    // The usual case: the device just appended takes its peer from the search reply, and
    // holds it when no earlier device does. Anything else (it held the old peer, which another
    // device may share; it is not the last one) is left to a rebuild at the next look-up.
    if (FByPeer.value(AOldPeer) == ADev || ADev != FItems.back().get()) {
        FbPeerIndexStale = true;
        return;
    }
    // Devices with no peer stay out of the index; GetDevByPeer scans for them.
    if (!ADev->BindPeerIP().isEmpty())
        InsertFirst(FByPeer, peer, ADev);
}

void TDevices::RebuildPeerIndex() const {
    FByPeer.clear();
    for (const auto &dev : FItems)
        if (!dev->BindPeerIP().isEmpty())
            InsertFirst(FByPeer, PeerKey(dev.get()), dev.get());
    FbPeerIndexStale = false;
}

int TDevices::SelectedCount() const {
    int count = 0;
    for (const auto &dev : FItems) {
        if (dev->DbChecked)
            ++count;
    }
    return count;
}

TDevice *TDevices::GetSelectedItem(int AIndex) const {
    if (AIndex < 0)
        return nullptr;
    int seen = 0;
    for (const auto &dev : FItems) {
        if (!dev->DbChecked)
            continue;
        if (seen == AIndex)
            return dev.get();
        ++seen;
    }
    return nullptr;
}

TDevice *TDevices::GetDevByPeer(const TBinding &ABinding) const {
    // Devices without a peer (the serial transceiver's) are not in the index.
    if (ABinding.PeerIP.isEmpty()) {
        // Only the port is compared among devices with an empty peer IP.
        for (const auto &dev : FItems)
            if (dev->BindPeerIP().isEmpty() && dev->BindPeerPort() == ABinding.PeerPort)
                return dev.get();
        return nullptr;
    }
    if (FbPeerIndexStale)
        RebuildPeerIndex();
    return FByPeer.value(PeerKey(ABinding.PeerIP, ABinding.PeerPort));
}

TDevice *TDevices::GetDevByMac(const QString &AsMac) const {
    for (const auto &dev : FItems) {
        if (dev->DsMac == AsMac)
            return dev.get();
    }
    return nullptr;
}

QString TDevices::GetDevsRowName(const TDevices *ADevs) {
    Q_UNUSED(ADevs)
    return QStringLiteral("cxGrid_Devs_SelectedCount");
}

QString TDevices::GetDevsRowCaption(const TDevices *ADevs) {
    // A null registry counts as none selected. Two or more selected devices show the first and
    // last selected MACs in registry order, e.g. " [ m1 .. m3 ]" for three.
    const int n = ADevs ? ADevs->SelectedCount() : 0;
    QString suffix;
    if (n == 1)
        suffix = QStringLiteral(" [ %1 ]").arg(ADevs->GetSelectedItem(0)->DsMac);
    else if (n >= 2)
        suffix = QStringLiteral(" [ %1 .. %2 ]")
                     .arg(ADevs->GetSelectedItem(0)->DsMac, ADevs->GetSelectedItem(n - 1)->DsMac);
    return GetResText(QStringLiteral("resDevsSelectedNum")) + QStringLiteral(" : ") +
           QString::number(n) + QLatin1Char(' ') + suffix + QLatin1Char(',') +
           GetResText(QStringLiteral("resSelectedEffect"));
}
