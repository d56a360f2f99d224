#pragma once
// An upgrade server on loopback for tests: free ports and an in-memory log.

#include "FreeUdpPort.h"
#include "uFwUpSvr.h"
#include "uLogView.h"
#include <QStringList>

struct TLoopServer {
    TMemoryLogView View;
    TFwUpSvr Svr;
    TrFwUpPorts Ports;
    TLoopServer() {
        Svr.CreatLogCtrl(&View);
        Svr.SetLocalAddresses({QStringLiteral("127.0.0.1")});
        for (quint16 *p : {&Ports.iUpMode, &Ports.iModuleUpMode, &Ports.iBootpServer,
                           &Ports.iBootpClient, &Ports.iTftp})
            *p = FreeUdpPort();
        Svr.SetPorts(Ports);
    }
    /// The log line after the first one that holds AsHead (a datagram's data line); empty
    /// when there is none.
    QString LineAfter(const QString &AsHead) const {
        const QStringList lines = View.Texts();
        for (int i = 0; i + 1 < lines.size(); ++i)
            if (lines.at(i).contains(AsHead))
                return lines.at(i + 1);
        return QString();
    }
    int Count(const QString &AsText) const {
        int n = 0;
        for (const QString &l : View.Texts())
            n += l.contains(AsText) ? 1 : 0;
        return n;
    }
};
