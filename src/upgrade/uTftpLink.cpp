#include "uTftpLink.h"

#include <QIODevice>
#include <QNetworkDatagram>
#include <QVariant>

TTftpLink::TTftpLink(QObject *AParent) : QObject(AParent) {
    FTimer.setSingleShot(true);
    FTimer.setTimerType(Qt::PreciseTimer);
    FClock.start();
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (!FbDone)
            Apply(Timer(NowUs()));
    });
    connect(&FSocket, &QUdpSocket::readyRead, this, &TTftpLink::ReadPending);
}

bool TTftpLink::Open(const QHostAddress &ALocal, QString &AsError) {
    if (!FSocket.bind(ALocal, 0, QAbstractSocket::DontShareAddress)) {
        AsError = FSocket.errorString();
        return false;
    }
    // Room for a whole window of large blocks.
    FSocket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(1 << 20));
    return true;
}

void TTftpLink::SetPeer(const QHostAddress &APeer, quint16 APort) {
    FPeer = APeer;
    FiPeerPort = APort;
}

void TTftpLink::SendToPeer(const QByteArray &AData, quint16 APort) {
    FSocket.writeDatagram(AData, FPeer, APort ? APort : FiPeerPort);
}

void TTftpLink::Cancel(const QString &AsMessage) {
    if (FbDone)
        return;
    FbDone = true;
    FbCancelled = true;
    FTimer.stop();
    if (FiPeerPort != 0)
        SendToPeer(TftpErrorBytes(teNotDefined, AsMessage));
}

void TTftpLink::Apply(const TrTftpStep &AStep) {
    for (const QByteArray &d : AStep.Send)
        SendToPeer(d);
    if (!AStep.sStatus.isEmpty())
        emit status(AStep.sStatus);
    if (AStep.bDone) {
        FbDone = true;
        FTimer.stop();
        emit finished(AStep.bSuccess, AStep.sStatus);
        return;
    }
    if (AStep.iWakeAtUs >= 0)
        FTimer.start(int(qMax<qint64>(0, (AStep.iWakeAtUs - NowUs() + 999) / 1000)));
}

void TTftpLink::ReadPending() {
    while (FSocket.hasPendingDatagrams()) {
        const QNetworkDatagram dg = FSocket.receiveDatagram();
        if (!dg.isValid())
            continue;
        const QHostAddress from(dg.senderAddress().toIPv4Address());
        const quint16 port = quint16(dg.senderPort());
        if (from != FPeer || (FiPeerPort != 0 && port != FiPeerPort)) {
            // Another transfer id: told so, and the transfer goes on.
            FSocket.writeDatagram(
                TftpErrorBytes(teUnknownTid, QStringLiteral("Unknown transfer ID")), from, port);
            continue;
        }
        if (FbCancelled)
            continue;
        if (FiPeerPort == 0)
            FiPeerPort = port;
        Apply(Datagram(dg.data(), NowUs()));
    }
}

TTftpServeLink::TTftpServeLink(const QHostAddress &APeer, quint16 APeerPort, QIODevice *ASource,
                               const TrTftpTiming &ATiming, QObject *AParent)
    : TTftpLink(AParent), FSource(ASource), FSender(ATiming) {
    SetPeer(APeer, APeerPort);
}

TTftpServeLink::~TTftpServeLink() = default;

void TTftpServeLink::Start(const TrTftpRequest &AReq, const TrTftpLimits &ALimits) {
    Apply(FSender.Start(AReq, FSource.get(), ALimits, NowUs()));
}

void TTftpServeLink::Progress() {
    const qint64 total = FSender.Size();
    const qint64 sent = FSender.BytesAcked();
    const int percent = total > 0 ? int(sent * 100 / total) : 100;
    if (percent == FiLastPercent)
        return;
    FiLastPercent = percent;
    emit progress(sent, total);
}

TrTftpStep TTftpServeLink::Datagram(const QByteArray &AData, qint64 AiNowUs) {
    const TrTftpStep s = FSender.OnDatagram(AData, AiNowUs);
    Progress();
    return s;
}

TrTftpStep TTftpServeLink::Timer(qint64 AiNowUs) {
    return FSender.OnTimer(AiNowUs);
}

TTftpClient::TTftpClient(const QHostAddress &AServer, quint16 AServerPort,
                         const TrTftpFetch &AFetch, QObject *AParent)
    : TTftpLink(AParent), FiServerPort(AServerPort), FReceiver(AFetch) {
    SetPeer(AServer, 0);
}

void TTftpClient::Start() {
    const TrTftpStep s = FReceiver.Start(NowUs());
    // The request goes to the server's well-known port; its answers come from a new one.
    for (const QByteArray &d : s.Send)
        SendToPeer(d, FiServerPort);
    TrTftpStep rest = s;
    rest.Send.clear();
    Apply(rest);
}

TrTftpStep TTftpClient::Datagram(const QByteArray &AData, qint64 AiNowUs) {
    return FReceiver.OnDatagram(AData, AiNowUs);
}

TrTftpStep TTftpClient::Timer(qint64 AiNowUs) {
    TrTftpStep s = FReceiver.OnTimer(AiNowUs);
    if (PeerPort() == 0 && !s.bDone) {
        // Still no answer: the request is repeated to the well-known port.
        for (const QByteArray &d : s.Send)
            SendToPeer(d, FiServerPort);
        s.Send.clear();
    }
    return s;
}
