#pragma once
// The network side of the simulator: each module listens on its own address and the search
// port, answers the search keyword with its identity and AT requests through TSimModule.

#include "uSimDelay.h"
#include "uSimModule.h"
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QUdpSocket;
class QNetworkDatagram;

struct TrSimUdpOptions {
    quint16 iPort = 48899;
    QByteArray sWord;      ///< the search keyword, compared exactly
    int iDelayMs = 0;      ///< every reply waits this long
    int iCanStatusMs = 0;  ///< period of CAN status frames to each module's last peer; 0: none
    bool bVerbose = false; ///< report every datagram received and sent
    /// A further socket on the wildcard address receives broadcasts for every module. For a
    /// network namespace of its own: on a shared host it would hold the port on every address.
    bool bAnyAddress = false;
};

class TSimUdp : public QObject {
    Q_OBJECT
public:
    using TPrintFn = std::function<void(const QString &ALine)>;

    TSimUdp(const TrSimUdpOptions &AOptions, TPrintFn APrint, QObject *AParent = nullptr);
    ~TSimUdp() override;

    void AddModule(std::unique_ptr<TSimModule> AModule);
    int ModuleCount() const { return int(FModules.size()); }
    TSimModule &Module(int AIndex) { return *FModules[size_t(AIndex)].Module; }

    /// Binds the sockets; false with a reason when one cannot be bound.
    bool Start(QString &AsError);

private:
    struct TSimEndpoint {
        std::unique_ptr<TSimModule> Module;
        QUdpSocket *Socket = nullptr; ///< bound to the module's address and the search port
        QHostAddress LastPeer;
        quint16 LastPeerPort = 0;
    };

    void ReadPending(QUdpSocket *ASocket, int AModuleIndex);
    void Handle(int AModuleIndex, const QNetworkDatagram &ADatagram, bool AbBroadcast);
    void Reply(int AModuleIndex, const QByteArray &AData, const QHostAddress &APeer,
               quint16 APeerPort);
    void SendCanStatus();
    /// Prints the line AMake makes, only when verbose: every datagram passes here, and the
    /// line costs more than the answer.
    template <class F> void Verbose(F &&AMake) {
        if (FOptions.bVerbose && FPrint)
            FPrint(AMake());
    }

    TrSimUdpOptions FOptions;
    TPrintFn FPrint;
    std::vector<TSimEndpoint> FModules;
    QUdpSocket *FAnySocket = nullptr;
    QTimer FCanTimer;
    /// Holds the answers of a delay until their exact time.
    TSimDelay FDelay;
};
