#pragma once
// A free UDP port for tests on loopback: never a fixed one, so tests can run in parallel.

#include <QHostAddress>
#include <QUdpSocket>

/// A UDP port that is free on every address right now (the system's choice).
inline quint16 FreeUdpPort() {
    QUdpSocket s;
    if (!s.bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress))
        return 0;
    return s.localPort();
}
