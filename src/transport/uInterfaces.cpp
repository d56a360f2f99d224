/*
 * Walks every interface Qt reports, keeps those that are up, running and not loopback, and gathers
 * their IPv4 addresses in interface order without duplicates.
 */
#include "uInterfaces.h"

#include <QHostAddress>
#include <QNetworkInterface>

int GetLocalIPv4List(QStringList &AList) {
    QStringList Found;
    const auto Interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &Intf : Interfaces) {
        const auto Flags = Intf.flags();
        if (!Flags.testFlag(QNetworkInterface::IsUp) ||
            !Flags.testFlag(QNetworkInterface::IsRunning) ||
            Flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &Entry : Intf.addressEntries()) {
            const QHostAddress Ip = Entry.ip();
            // Loopback addresses are dropped even when they sit on a non-loopback interface.
            if (Ip.protocol() != QAbstractSocket::IPv4Protocol || Ip.isLoopback())
                continue;
            const QString sIp = Ip.toString();
            // One binding per address: an address on two interfaces is listed once.
            if (!Found.contains(sIp))
                Found.append(sIp);
        }
    }
    // AList is assigned only when something was found, so a caller's earlier list survives a
    // moment with no usable interface.
    if (Found.isEmpty())
        return 0;
    AList = Found;
    return static_cast<int>(AList.size());
}
