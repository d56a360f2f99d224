#include "uDevice.h"

#include "uLanguageRes.h"
#include "uPublic.h"

TDevice::TDevice(TDevices *AOwner) : FOwner(AOwner) {}

void TDevice::SetDBinding(const TBinding &AValue) {
    FBindIP = AValue.IP;
    FBindPeerIP = AValue.PeerIP;
    FBindPort = AValue.Port;
    FBindPeerPort = AValue.PeerPort;
    FBindIndex = AValue.Index;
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
    if (!bMacFirst && !IsMacText(AsName))
        return nullptr;
    if (Count() >= MaxCount)
        return nullptr;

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
    return FItems.back().get();
}

int TDevices::IndexOf(const TDevice *ADev) const {
    for (int i = 0; i < Count(); ++i) {
        if (FItems[size_t(i)].get() == ADev)
            return i;
    }
    return -1;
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
    for (const auto &dev : FItems) {
        if (dev->BindPeerIP() == ABinding.PeerIP && dev->BindPeerPort() == ABinding.PeerPort)
            return dev.get();
    }
    return nullptr;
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
