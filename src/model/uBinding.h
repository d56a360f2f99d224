#pragma once
// What a device remembers of the UDP socket its search reply arrived on.

#include <QString>

struct TBinding {
    QString IP;       ///< local IPv4 address the socket is bound to
    quint16 Port = 0; ///< local port
    QString PeerIP;   ///< sender of the datagram most recently received
    quint16 PeerPort = 0;
    int Index = 0; ///< position in the endpoint's binding list
};
