#pragma once
// The binding a search reply from a module on loopback would carry, for tests that register
// devices or feed datagrams without sockets.

#include "uBinding.h"
#include <QString>

inline TBinding PeerBinding(const QString &AsPeer, quint16 APort = 48899) {
    TBinding b;
    b.IP = QStringLiteral("127.0.0.1");
    b.Port = APort;
    b.PeerIP = AsPeer;
    b.PeerPort = APort;
    return b;
}
