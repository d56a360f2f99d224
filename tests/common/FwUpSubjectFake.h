#pragma once
// A stand-in for the upgrade server that sends nothing: it keeps the observer list as the server
// does and records the restart commands and BOOTP replies it is asked to send.

#include "bootp.h"
#include "uObservers.h"

#include <QList>
#include <QPair>
#include <QStringList>

/// Records what the procedure asks of the server.
class TFwUpSubjectFake : public ISubject_FwUp {
public:
    QList<IObserver_FwUp *> Observers;
    bool bActive = false;
    bool bStartOk = true;
    QStringList UpModes; ///< "MAC DEVIP INDEX"
    QList<QPair<QByteArray, int>> Replies;

    void RegisterObserver(IObserver_FwUp *A) override {
        if (!Observers.contains(A))
            Observers << A;
    }
    void UnregisterObserver(IObserver_FwUp *A) override {
        Observers.removeAll(A);
        if (Observers.isEmpty())
            StopServer();
    }
    bool ObserverDevIpExists(const QString &AsIp) const override {
        for (auto *o : Observers)
            if (o->GetDevIp() == AsIp)
                return true;
        return false;
    }
    void NotifyBootpPkt(const TBootpPacket &, const TBinding &) override {}
    void NotifyReadFile(const TPeerInfo &, bool &, QIODevice *&) override {}
    void NotifyTftpTransferComplete(bool, const TPeerInfo &) override {}
    void TurnToUpMode(const QString &AsMac, const QString &AsDevIp, int AiIndex) override {
        UpModes << QStringLiteral("%1 %2 %3").arg(AsMac, AsDevIp).arg(AiIndex);
    }
    void RespondBootp(const char *APBuf, int AiLen, int AiIndex) override {
        Replies.append({QByteArray(APBuf, AiLen), AiIndex});
    }
    bool GetbServerActive() const override { return bActive; }
    QStringList Bindings; ///< the local addresses, in binding order
    int BindingIndexOf(const QString &AsIp) const override { return int(Bindings.indexOf(AsIp)); }
    void StopServer() override { bActive = false; }
    bool StartServer() override { return bActive = bStartOk; }
    TRichEditCtrl *CreatLogCtrl(ILogView *) override { return nullptr; }
    QStringList Warnings; ///< what the procedure had logged
    void LogWarn(const QString &AsText) override { Warnings << AsText; }
};

/// A module and its computer, and what its boot loader sends.
namespace fwuptest {

inline const QString cMac = QStringLiteral("02A0C8000001");
inline const QString cDev = QStringLiteral("10.199.0.2");
inline const QString cSvr = QStringLiteral("10.199.0.1");

/// Where a boot loader's request arrives from: 0.0.0.0:68 unless told otherwise.
inline TBinding FromBootLoader(int AIndex = 0, const QString &AsIp = QStringLiteral("0.0.0.0"),
                               quint16 APort = 68) {
    TBinding b;
    b.IP = cSvr;
    b.Port = 67;
    b.PeerIP = AsIp;
    b.PeerPort = APort;
    b.Index = AIndex;
    return b;
}

inline TBootpPacket Request(const QString &AsMac = cMac, const QByteArray &AFlag = "QV01") {
    return BootpFromBytes(BootpRequest(QByteArray::fromHex(AsMac.toLatin1()), AFlag, 5));
}

inline TPeerInfo Peer(const QString &AsIp = cDev) {
    TPeerInfo p;
    p.PeerIP = AsIp;
    p.PeerPort = 2000;
    return p;
}

} // namespace fwuptest
