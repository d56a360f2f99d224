#include "uUdpSvr.h"

#include "uGlobals.h"
#include "uHexText.h"
#include "uInterfaces.h"
#include "uLanguageRes.h"
#include "uPrivilege.h"
#include "uProcPorts.h"
#include "uSearchTarget.h"
#include "uWireText.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>
#include <QUdpSocket>
#include <cerrno>
#include <sys/socket.h>

QByteArray StrToAsciiBytes(const QString &AsStr) {
    QByteArray r(AsStr.size(), Qt::Uninitialized);
    for (int i = 0; i < AsStr.size(); ++i) {
        const ushort c = AsStr.at(i).unicode();
        r[i] = c > 127 ? '?' : char(c);
    }
    return r;
}

QString AsciiBytesToStr(const QByteArray &ABytes) {
    QString r(ABytes.size(), Qt::Uninitialized);
    for (int i = 0; i < ABytes.size(); ++i) {
        const uchar b = uchar(ABytes.at(i));
        r[i] = b > 127 ? QLatin1Char('?') : QLatin1Char(char(b));
    }
    return r;
}

bool IsBinaryDatagram(const QByteArray &AData) {
    for (const char c : AData) {
        const uchar b = uchar(c);
        if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F)
            return true;
    }
    return false;
}

TUdpSvr::TUdpSvr(QObject *AOwner) : QObject(AOwner) {
    FSearchAddrs << QString::fromLatin1(cDefSearchBroadcast);
    FDeliverLater.setObjectName(QStringLiteral("tmrDeliverLater"));
    FDeliverLater.setSingleShot(true);
    FDeliverLater.setInterval(0);
    connect(&FDeliverLater, &QTimer::timeout, this, &TUdpSvr::Deliver);
}

TUdpSvr::~TUdpSvr() {
    ClearBindings();
}

TRichEditCtrl *TUdpSvr::CreatLogCtrl(ILogView *ARichEdit) {
    FLogCtrl.reset();
    FLogCtrl = std::make_unique<TRichEditCtrl>(ARichEdit, QString());
    FLogCtrl->HeadFilter = gDefLogHeadFilter;
    FLogCtrl->MsgFontSize = 12;
    return FLogCtrl.get();
}

TBinding TUdpSvr::Binding(int AIndex) const {
    if (AIndex < 0 || AIndex >= BindingCount())
        return TBinding();
    return FBindings[size_t(AIndex)].Data;
}

bool TUdpSvr::SetSearchTarget(const QString &AsTarget, QString *AsError) {
    QStringList addrs;
    QString err;
    if (!ParseSearchTarget(AsTarget, addrs, err)) {
        if (AsError)
            *AsError = err;
        return false;
    }
    FsSearchTarget = AsTarget.trimmed();
    FSearchAddrs = addrs;
    return true;
}

QStringList TUdpSvr::LocalAddresses() const {
    if (!FFixedAddrs.isEmpty())
        return FFixedAddrs;
    if (IsLoopbackOnly(FSearchAddrs))
        return {QStringLiteral("127.0.0.1")};
    if (FSystemAddrs)
        return FSystemAddrs();
    QStringList list;
    GetLocalIPv4List(list);
    return list;
}

void TUdpSvr::ClearBindings() {
    for (auto &b : FBindings) {
        b.Socket->disconnect(this);
        b.Socket->close();
        // A rebinding may be started from inside this socket's own readyRead handling.
        b.Socket->deleteLater();
    }
    FBindings.clear();
}

bool TUdpSvr::SetActive(bool AbActive) {
    if (!AbActive) {
        for (auto &b : FBindings)
            b.Socket->close();
        FbActive = false;
        return true;
    }
    if (FbActive)
        return true;
    for (auto &b : FBindings) {
        // Exclusive: another program on the same address and port must make the bind fail,
        // not share the replies with us unnoticed.
        if (!b.Socket->bind(QHostAddress(b.Data.IP), b.ReqPort,
                            QAbstractSocket::DontShareAddress)) {
            // A search port below 1024 needs the capability; the socket's error does not say
            // whether that is the reason.
            const int err = UdpBindErrno(b.Data.IP, b.ReqPort);
            FbPortHeld = err == EADDRINUSE;
            FsBindProblem = PrivilegedBindRefusal(b.ReqPort, b.Data.IP, err);
            if (FsBindProblem.isEmpty())
                FsBindProblem = QStringLiteral("cannot bind UDP %1:%2: %3")
                                    .arg(b.Data.IP)
                                    .arg(b.ReqPort)
                                    .arg(b.Socket->errorString());
            SetActive(false);
            return false;
        }
        const int on = 1;
        ::setsockopt(int(b.Socket->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
        // Room for the answers of a few hundred modules to one search.
        b.Socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 1 << 20);
        b.Data.Port = b.Socket->localPort();
    }
    FbActive = true;
    return true;
}

bool TUdpSvr::F5Bindings(quint16 AiPort) {
    const QStringList list = LocalAddresses();
    const int n = int(list.size());
    bool upToDate = BindingCount() == n;
    for (int i = 0; upToDate && i < n; ++i)
        upToDate =
            FBindings[size_t(i)].Data.IP == list.at(i) && FBindings[size_t(i)].ReqPort == AiPort;
    if (upToDate && FbActive)
        return true;
    FsBindProblem.clear();
    FbPortHeld = false;
    if (n == 0) {
        FsBindProblem = QStringLiteral("no local IPv4 address to search from");
        return true;
    }

    SetActive(false);
    ClearBindings();
    if (FLogCtrl) {
        QString lines;
        for (const QString &a : list)
            lines += a + QStringLiteral("\r\n");
        FLogCtrl->AddHint(QStringLiteral("Local IP:\r\n%1\r\n").arg(lines));
    }
    // Only a holder of the wildcard address or of one of our addresses blocks our bindings.
    const int pid = AiPort == 0 ? 0 : GetUdpPortOwnerPid(AiPort, list);
    if (pid > 0) {
        FbPortHeld = true;
        const QString occupied = GetResText(QStringLiteral("resPortBeOccupied"));
        const QString path = GetProcessPath(pid);
        FsBindProblem = QStringLiteral("%1: UDP port %2, Process ID: %3, Path: %4")
                            .arg(occupied)
                            .arg(AiPort)
                            .arg(pid)
                            .arg(path);
        if (FLogCtrl)
            FLogCtrl->AddWarn(QStringLiteral("%1\r\nPort: %2\r\nProcess ID: %3\r\nPath: %4")
                                  .arg(occupied)
                                  .arg(AiPort)
                                  .arg(pid)
                                  .arg(path));
        return false;
    }
    for (int i = 0; i < n; ++i) {
        TSocketBinding b;
        b.Data.IP = list.at(i);
        b.Data.Port = AiPort;
        b.Data.Index = i;
        b.ReqPort = AiPort;
        b.Socket = new QUdpSocket(this);
        QUdpSocket *s = b.Socket;
        connect(s, &QUdpSocket::readyRead, this, [this, s] { ReadPending(s); });
        connect(s, &QUdpSocket::errorOccurred, this, [this, s] { LogSocketError(s); });
        FBindings.push_back(std::move(b));
    }
    return SetActive(true);
}

bool TUdpSvr::SearchDev(const QString &AsKey, quint16 AiPort, quint16 AiBindPort) {
    if (!F5Bindings(AiBindPort))
        return false;
    const QByteArray buf = StrToAsciiBytes(AsKey);
    for (const QString &addr : std::as_const(FSearchAddrs))
        SendBufTo(addr, AiPort, buf, -1);
    WarnUnsendable(AsKey);
    return true;
}

void TUdpSvr::SendStrTo(const QString &AIP, quint16 APort, const QString &AsStr,
                        int AiBindingIndex) {
    // The socket would refuse it without a word, and the order end in a timeout.
    if (AsStr.size() > cMaxDatagramChars) {
        if (FLogCtrl)
            FLogCtrl->AddWarn(QStringLiteral("%1:%2 ").arg(AIP).arg(APort) +
                              TooLargeToSendText(AsStr.size()));
        return;
    }
    SendBufTo(AIP, APort, StrToAsciiBytes(AsStr), AiBindingIndex);
    WarnUnsendable(AsStr);
}

void TUdpSvr::WarnUnsendable(const QString &AsStr) {
    // A value such as a password must never change on its way without the operator knowing.
    const QString replaced = UnsendableChars(AsStr, cUdpMaxChar);
    if (!replaced.isEmpty() && FLogCtrl)
        FLogCtrl->AddWarn(
            QStringLiteral("Characters not sendable over UDP (7-bit ASCII) were replaced by "
                           "\"?\": %1")
                .arg(replaced));
}

void TUdpSvr::SendBufTo(const QString &AIP, quint16 APort, const QByteArray &ABuffer,
                        int AiBindingIndex) {
    if (AiBindingIndex >= 0 && AiBindingIndex < BindingCount()) {
        SendThrough(FBindings[size_t(AiBindingIndex)], AIP, APort, ABuffer);
        return;
    }
    for (size_t i = 0; i < FBindings.size(); ++i)
        SendThrough(FBindings[i], AIP, APort, ABuffer);
}

void TUdpSvr::SendThrough(TSocketBinding &ABinding, const QString &AIP, quint16 APort,
                          const QByteArray &ABuffer) {
    // A closed socket sends nothing and logs nothing.
    if (ABinding.Socket->state() != QAbstractSocket::BoundState)
        return;
    ABinding.Socket->writeDatagram(ABuffer, QHostAddress(AIP), APort);
    const QString src = QStringLiteral("%1:%2 -> %3:%4")
                            .arg(ABinding.Data.IP)
                            .arg(ABinding.Data.Port)
                            .arg(AIP)
                            .arg(APort);
    LogData(AsciiBytesToStr(ABuffer), ABuffer, ltTx, src);
}

void TUdpSvr::ReadPending(QUdpSocket *ASocket) {
    // Everything waiting is taken in (and stamped) before the first datagram is handed on:
    // what a handler sends meanwhile (the next command after an answer) goes out after these
    // arrived, so none of them can be its answer, e.g. the copies of a repeated answer.
    // Only here, in the socket's own notification: a read elsewhere would leave the socket
    // waiting for a read that never comes and stop its notifications.
    Drain(ASocket);
    Deliver();
}

void TUdpSvr::Drain(QUdpSocket *ASocket) {
    // A sender faster than this loop must not keep it going for ever: what is left after a
    // slice waits in the socket (or is dropped by the system when it overflows), and the socket
    // notifies again on the next turn.
    int taken = 0;
    qint64 bytes = 0;
    while (taken < cDrainMax && bytes < cDrainMaxBytes &&
           ASocket->state() == QAbstractSocket::BoundState && ASocket->hasPendingDatagrams()) {
        QNetworkDatagram dg = ASocket->receiveDatagram();
        if (!dg.isValid())
            break;
        ++taken;
        bytes += dg.data().size();
        if (FInbox.size() >= FiInboxMax || FiInboxBytes >= cInboxMaxBytes) {
            // Past the inbox's bounds what comes is dropped, told once until it is empty again.
            if (!FbInboxFull && FLogCtrl)
                FLogCtrl->AddWarn(QStringLiteral("Receiving faster than handled: datagrams are "
                                                 "dropped until the %1 waiting are handled")
                                      .arg(FInbox.size()));
            FbInboxFull = true;
            continue;
        }
        FiInboxBytes += dg.data().size();
        FInbox.push_back({ASocket, std::move(dg), std::chrono::steady_clock::now()});
    }
}

void TUdpSvr::Deliver() {
    // One datagram at a time, in order: a handler that runs the event loop must not see the
    // next datagram nested inside its own call.
    if (FbDelivering)
        return;
    const QScopedValueRollback<bool> delivering(FbDelivering, true);
    QElapsedTimer slice;
    slice.start();
    while (!FInbox.empty()) {
        // A burst (a thousand modules answering at once, or a flood) is handed on in slices,
        // with the event loop running in between, so the window keeps painting; order stays.
        if (slice.nsecsElapsed() >= cDeliverSliceMs * 1000000LL) {
            FDeliverLater.start();
            return;
        }
        const TInboxEntry e = std::move(FInbox.front());
        FInbox.pop_front();
        FiInboxBytes -= e.Dg.data().size();
        if (FInbox.empty())
            FbInboxFull = false;
        // A handler may have rebound (and so dropped the socket) in between.
        if (!e.Socket || e.Socket->state() != QAbstractSocket::BoundState)
            continue;
        auto it = std::find_if(FBindings.begin(), FBindings.end(), [&e](const TSocketBinding &b) {
            return b.Socket == e.Socket.data();
        });
        if (it == FBindings.end())
            continue;
        it->Data.PeerIP = QHostAddress(e.Dg.senderAddress().toIPv4Address()).toString();
        it->Data.PeerPort = quint16(e.Dg.senderPort());
        const TBinding binding = it->Data;
        FLastReadAt = e.At;
        DoRead(e.Dg.data(), binding);
    }
}

void TUdpSvr::DoRead(const QByteArray &AData, const TBinding &ABinding) {
    const QString text = AsciiBytesToStr(AData);
    const QString src = QStringLiteral("%1:%2 <- %3:%4")
                            .arg(ABinding.IP)
                            .arg(ABinding.Port)
                            .arg(ABinding.PeerIP)
                            .arg(ABinding.PeerPort);
    LogData(text, AData, text.startsWith(QLatin1String("ERR")) ? ltRxErr : ltRxOk, src);
    if (OnUDPRead)
        OnUDPRead(AData, ABinding);
}

void TUdpSvr::LogData(const QString &AsText, const QByteArray &AData, TeLineType ALineType,
                      const QString &AsSource) {
    if (!FLogCtrl)
        return;
    // Binary data (a module's CAN status frames) reads as nothing but question marks and
    // broken lines as text: it is shown once, as hexadecimal.
    // A datagram of any size costs a bounded line: its first bytes and its length.
    const auto hex = [](const QByteArray &ABytes) {
        return BytesToHex(ABytes, QStringLiteral(" "));
    };
    if (IsBinaryDatagram(AData)) {
        FLogCtrl->AddLine(LoggedDatagram(AData, hex), ALineType, AsSource, haHex);
        return;
    }
    // AsText has one character per byte of AData.
    FLogCtrl->AddLine(
        LoggedDatagram(AData,
                       [&AsText](const QByteArray &ABytes) { return AsText.left(ABytes.size()); }),
        ALineType, AsSource, haAsc);
    if (gDebugMode)
        FLogCtrl->AddLine(LoggedDatagram(AData, hex), ALineType, AsSource, haHex);
}

void TUdpSvr::LogSocketError(QUdpSocket *ASocket) {
    if (FLogCtrl)
        FLogCtrl->AddLine(ASocket->errorString(), ltWarn, objectName(), haUnknow);
}
