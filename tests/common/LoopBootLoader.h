#pragma once
// Modules' boot loaders on loopback addresses for tests of the upgrade of many modules: each
// answers the restart command for its MAC on its own address and fetches the file by TFTP.

#include "uFwUpCampaign.h"
#include "uFwUpSvr.h"
#include "uTftp.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>

namespace loopboot {

/// A module's boot loader on its own loopback address. On its restart command it asks for the
/// file at once (the BOOTP request of a boot loader comes from 0.0.0.0, which loopback cannot
/// carry) and, when told to, acknowledges each block and keeps the image. A silent one counts
/// its restart commands and does nothing else.
class TLoopBootLoader : public QObject {
public:
    TLoopBootLoader(const QString &AsIp, const QByteArray &AMac6, const TrFwUpPorts &APorts,
                    bool AbAcks, bool AbSilent = false)
        : FMac(AMac6), FTftpPort(APorts.iTftp), FbAcks(AbAcks), FbSilent(AbSilent) {
        bBound = Command.bind(QHostAddress(AsIp), APorts.iModuleUpMode) &&
                 Tftp.bind(QHostAddress(AsIp), 0);
        connect(&Command, &QUdpSocket::readyRead, this, &TLoopBootLoader::ReadCommand);
        connect(&Tftp, &QUdpSocket::readyRead, this, &TLoopBootLoader::ReadTftp);
    }
    bool bBound = false;
    int iRestarts = 0;
    int iIgnoreRestarts = 0; ///< the first restart commands it misses, as if they were lost
    qint64 iRestartMs = 0;   ///< when the last restart command came
    int iDataBlocks = 0;
    QByteArray Image;
    bool bComplete = false;
    QString sError; ///< the text of a TFTP error it got
    QUdpSocket Command, Tftp;
    QHostAddress DataFrom;
    quint16 iDataPort = 0;

private:
    void ReadCommand() {
        while (Command.hasPendingDatagrams())
            if (IsUpModeCommandFor(Command.receiveDatagram().data(), FMac)) {
                ++iRestarts;
                iRestartMs = QDateTime::currentMSecsSinceEpoch();
                if (FbSilent || iRestarts <= iIgnoreRestarts)
                    continue;
                TrTftpRequest r;
                r.sFileName = QStringLiteral("fw.bin");
                r.sMode = QStringLiteral("octet");
                Tftp.writeDatagram(TftpRequestBytes(r), QHostAddress::LocalHost, FTftpPort);
            }
    }
    void ReadTftp() {
        while (Tftp.hasPendingDatagrams()) {
            const QNetworkDatagram dg = Tftp.receiveDatagram();
            quint16 code = 0, block = 0;
            if (ParseTftpError(dg.data(), code, sError))
                continue;
            if (!ParseTftpBlock(dg.data(), toData, block))
                continue;
            ++iDataBlocks;
            DataFrom = dg.senderAddress();
            iDataPort = quint16(dg.senderPort());
            if (!FbAcks)
                continue;
            if (block == quint16(FiExpected)) {
                const QByteArray payload = dg.data().mid(4);
                Image += payload;
                bComplete = payload.size() < 512;
                ++FiExpected;
            }
            Tftp.writeDatagram(TftpAckBytes(block), DataFrom, iDataPort);
        }
    }
    QByteArray FMac;
    quint16 FTftpPort;
    bool FbAcks;
    bool FbSilent;
    int FiExpected = 1;
};

/// Module AiIndex's loopback address (127.0.0.21 upwards, a hundred and more).
inline QString ModuleIp(int AiIndex) {
    return QHostAddress(QHostAddress(QStringLiteral("127.0.0.21")).toIPv4Address() +
                        quint32(AiIndex))
        .toString();
}

inline QByteArray ModuleMac(int AiIndex) {
    QByteArray mac = QByteArray::fromHex("02A0C8000000");
    mac[4] = char((AiIndex + 1) >> 8);
    mac[5] = char((AiIndex + 1) & 0xFF);
    return mac;
}

/// The first AiCount modules, each served through 127.0.0.1.
inline QList<TrFwUpTarget> Targets(int AiCount) {
    QList<TrFwUpTarget> l;
    for (int i = 0; i < AiCount; ++i)
        l.append({ModuleIp(i), QString::fromLatin1(ModuleMac(i).toHex().toUpper()),
                  QStringLiteral("127.0.0.1")});
    return l;
}

} // namespace loopboot
