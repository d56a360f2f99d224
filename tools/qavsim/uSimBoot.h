#pragma once
// The boot loader of a simulated module, for a network namespace of its own: on the restart
// command for its MAC (UDP port 9) it drops its address (the other modules on the interface
// keep theirs), broadcasts BOOTP requests from 0.0.0.0:68 on its interface until a reply comes,
// takes the address of the reply, fetches the image by TFTP from the reply's server and checks it.
// It can misbehave on request.

#include "uTftpRecv.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QCommandLineParser;
class QUdpSocket;
class TSimUdp;
class TTftpClient;

struct TrSimBootOptions {
    QString sIface;
    QByteArray FwFlag = "QV01"; ///< first 4 bytes of sname in the request
    QByteArray OtherMac;        ///< 6 bytes: sent in the request instead of the module's MAC
    int iRetries = 10;          ///< BOOTP requests before giving up
    int iRetryMs = 1000;
    bool bSilent = false; ///< ignores the restart command
    int iRestartMs = 0;   ///< from the restart command to the first request (the reboot)
    TrTftpFetch Fetch;    ///< TFTP options and misbehaviour
    QString sExpect;      ///< the image must equal this file from its byte 4 on
    QString sSaveDir;     ///< each received image is written here as MAC.bin
    quint16 iUpModePort = 9, iServerPort = 67, iClientPort = 68, iTftpPort = 69;
};

class TSimBoot : public QObject {
    Q_OBJECT
public:
    using TPrintFn = std::function<void(const QString &ALine)>;

    /// AsMac: the module's MAC as 12 hex digits; AsIp: its address on AOptions.sIface.
    TSimBoot(const TrSimBootOptions &AOptions, const QString &AsMac, const QString &AsIp,
             TPrintFn APrint, QObject *AParent = nullptr);
    ~TSimBoot() override;
    /// Listens for the restart command; false with a reason.
    bool Start(QString &AsError);
    /// Called with the SHA-256 (hex) of every image that ended well (and matched the expected file,
    /// when one is given), before the next restart.
    std::function<void(const QString &AsSha256Hex)> OnImage;

private:
    void ReadUpMode();
    void Restart();
    void SendBootp();
    void ReadBootp();
    void Fetch(const QString &AsServer);
    void Fetched(bool AbSuccess, const QString &AsStatus);
    /// Adds or deletes this module's address AsIp on its interface.
    bool SetAddress(bool AbAdd, const QString &AsIp);

    TrSimBootOptions FOpt;
    QByteArray FMac;
    QString FsIp;
    int FiPrefix = 24;
    TPrintFn FPrint;
    QUdpSocket *FUpMode = nullptr;
    QUdpSocket *FBootp = nullptr;
    QTimer FRetry;
    int FiSent = 0;
    quint32 FiXid = 0;
    bool FbBusy = false;
    std::unique_ptr<TTftpClient> FClient;
    int FiRawFd = -1; ///< packet socket for the requests from 0.0.0.0
};

/// Adds the boot loader's options to the simulator's command line.
void AddSimBootOptions(QCommandLineParser &AParser);
/// With --boot, one boot loader per module of ASim (which must play --iface) on that module's
/// interface AIfaces[i]; none otherwise. False with a reason when an option is invalid or a
/// boot loader cannot listen.
bool StartSimBoots(const QCommandLineParser &AParser, TSimUdp &ASim, const QStringList &AIfaces,
                   const TSimBoot::TPrintFn &APrint, std::vector<std::unique_ptr<TSimBoot>> &ABoots,
                   QString &AsError);
