#pragma once
// The BOOTP message of a module's boot loader and the restart command that sends a module into
// its boot loader. Pure functions only: they take bytes and return bytes or verdicts, so the
// server, the upgrade procedure and the simulator's boot loader share them.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstddef>

#pragma pack(push, 1)
/// One BOOTP message, exactly 300 bytes in wire order; multi-byte fields stay in network order.
struct TBootpPacket {
    quint8 ucOp;    ///< 1 request, 2 reply
    quint8 ucHType; ///< 1 Ethernet
    quint8 ucHLen;  ///< 6
    quint8 ucHops;
    quint32 ulXID; ///< transaction id
    quint16 usSecs;
    quint16 usFlags;      ///< 0x8000 asks for a broadcast reply (not used by the modules)
    quint32 ulCIAddr;     ///< client address
    quint32 ulYIAddr;     ///< "your" address
    quint32 ulSIAddr;     ///< server address
    quint32 ulGIAddr;     ///< gateway address
    quint8 pucCHAddr[16]; ///< the first 6 bytes are the module's MAC
    char pcSName[64];     ///< in a module's request the first 4 bytes are its firmware flag
    char pcFile[128];
    quint8 bootpb1, bootpb2, bootpb3, bootpb4, bootpb5, bootpb6;
    quint8 NiAddr[4];
    quint8 PxeUseSet[54];

    /// The whole record as its 300 bytes.
    quint8 *ArrByte() { return reinterpret_cast<quint8 *>(this); }
    const quint8 *ArrByte() const { return reinterpret_cast<const quint8 *>(this); }
};
#pragma pack(pop)

inline constexpr int cBootpSize = 300;
static_assert(sizeof(TBootpPacket) == cBootpSize);
static_assert(offsetof(TBootpPacket, pucCHAddr) == 28);
static_assert(offsetof(TBootpPacket, pcSName) == 44);
static_assert(offsetof(TBootpPacket, pcFile) == 108);
static_assert(offsetof(TBootpPacket, NiAddr) == 242);
static_assert(offsetof(TBootpPacket, PxeUseSet) == 246);

/// True for the requests the server passes on: exactly 300 bytes, op 1, htype 1, hlen 6,
/// hops 0 and flags 0 (a DHCP request is longer, a relayed one has hops, neither is a module).
bool IsBootpRequestAcceptable(const QByteArray &AData);
/// The bytes as a packet; AData must hold at least 300 bytes (only the first 300 are used).
TBootpPacket BootpFromBytes(const QByteArray &AData);
QByteArray BootpToBytes(const TBootpPacket &APkt);

/// The MAC of a request as 12 upper-case hex digits.
QString BootpMacText(const TBootpPacket &APkt);
/// The firmware flag of a request: the first 4 bytes of sname, one character per byte.
QString BootpFwFlag(const TBootpPacket &APkt);

/// The reply to ARequest: op 2, ciaddr and yiaddr the module's address, siaddr the server's;
/// every other byte as it came. The addresses are dotted IPv4 texts.
QByteArray BootpReply(const TBootpPacket &ARequest, const QString &AsDevIp, const QString &AsSvrIp);
/// A module's request as its boot loader sends it (used by the simulator and tests).
QByteArray BootpRequest(const QByteArray &AMac6, const QByteArray &AFwFlag4, quint32 AXid);

/// What the upgrade procedure makes of a request handed to it by the server.
enum TeBootpVerdict {
    bvIgnore,      ///< not from a boot loader (sender not 0.0.0.0:68)
    bvMacMismatch, ///< another module: the wait goes on
    bvFwMismatch,  ///< the right module with another firmware flag: the upgrade fails
    bvAccept,      ///< answer it
};
TeBootpVerdict CheckBootpForModule(const TBootpPacket &APkt, const QString &AsSenderIp,
                                   quint16 AiSenderPort, const QString &AsDevMac, bool AbCheckMac,
                                   const QString &AsFileFlag);

/// The 30-byte command that restarts the module with MAC AMac6 (6 bytes) into its boot
/// loader: six bytes 0xAA, then the MAC four times. Empty when AMac6 is not 6 bytes.
QByteArray UpModeCommand(const QByteArray &AMac6);
/// True when AData is the restart command for AMac6.
bool IsUpModeCommandFor(const QByteArray &AData, const QByteArray &AMac6);
