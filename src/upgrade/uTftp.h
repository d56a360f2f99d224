#pragma once
// TFTP datagrams (RFC 1350) and option negotiation (RFC 2347: blksize RFC 2348, tsize and
// timeout RFC 2349, windowsize RFC 7440). Pure functions over bytes, shared by the server's
// transfers, the simulator's boot loader and the tests.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

enum TeTftpOpcode : quint16 {
    toRrq = 1,
    toWrq = 2,
    toData = 3,
    toAck = 4,
    toError = 5,
    toOack = 6,
};

enum TeTftpErrorCode : quint16 {
    teNotDefined = 0,
    teFileNotFound = 1,
    teAccessViolation = 2,
    teDiskFull = 3,
    teIllegalOperation = 4,
    teUnknownTid = 5,
    teFileExists = 6,
    teNoSuchUser = 7,
    teOptionRefused = 8,
};

/// Option names and values in the order they appear on the wire (names in lower case).
using TTftpOptions = QList<QPair<QString, QString>>;

/// A read or write request.
struct TrTftpRequest {
    TeTftpOpcode Opcode = toRrq;
    QString sFileName;
    QString sMode; ///< lower case: "octet", "netascii" or "mail"
    TTftpOptions Options;
};

/// The opcode of a datagram, 0 when it is shorter than 2 bytes.
quint16 TftpOpcode(const QByteArray &AData);
/// A request datagram; false when it is not a well-formed RRQ or WRQ.
bool ParseTftpRequest(const QByteArray &AData, TrTftpRequest &AReq);
/// The block number of a DATA or ACK datagram; false when AData is not of AOpcode.
bool ParseTftpBlock(const QByteArray &AData, TeTftpOpcode AOpcode, quint16 &ABlock);
/// The options of an OACK; false when it is not one.
bool ParseTftpOack(const QByteArray &AData, TTftpOptions &AOptions);
/// Most characters of an ERROR's message that are kept.
inline constexpr qsizetype cMaxTftpErrorMessage = 128;
/// The code and message of an ERROR; false when it is not one. The message is for showing: cut
/// at cMaxTftpErrorMessage (marked "…") and its control characters escaped (PrintableText).
bool ParseTftpError(const QByteArray &AData, quint16 &ACode, QString &AsMessage);
/// A value of an option list (name compared without case), empty when absent.
QString TftpOptionValue(const TTftpOptions &AOptions, const QString &AsName);

QByteArray TftpRequestBytes(const TrTftpRequest &AReq);
QByteArray TftpDataBytes(quint16 ABlock, const QByteArray &APayload);
QByteArray TftpAckBytes(quint16 ABlock);
QByteArray TftpOackBytes(const TTftpOptions &AOptions);
QByteArray TftpErrorBytes(quint16 ACode, const QString &AsMessage);

/// What the server accepts of a read request's options.
struct TrTftpLimits {
    int iMaxBlkSize = 65464; ///< the most a data block may carry without IP fragments
    int iMaxWindow = 64;
};

/// The values a transfer runs with after negotiation.
struct TrTftpSettings {
    int iBlkSize = 512;
    int iWindowSize = 1;
    int iTimeoutSec = 0; ///< the client's timeout option, 0 when not agreed
    TTftpOptions Oack;   ///< the options to acknowledge, empty for none (then DATA 1 starts)
};

/// Negotiates ARequested for a file of AiSize bytes: blksize 8..65464 capped to ALimits,
/// tsize answered with the size, timeout 1..255 echoed exactly as the client wrote it,
/// windowsize 1..65535 capped to ALimits. Invalid or unknown options are left out. An option
/// named more than once counts once: its first occurrence decides.
TrTftpSettings NegotiateTftpOptions(const TTftpOptions &ARequested, qint64 AiSize,
                                    const TrTftpLimits &ALimits);

/// The largest block that fits an interface of MTU AiMtu without IP fragments
/// (IPv4 20 + UDP 8 + TFTP 4 bytes of headers), within 8..65464.
int TftpBlkSizeForMtu(int AiMtu);

/// Netascii form of AData: CR LF for LF, CR NUL for a lone CR.
QByteArray ToNetascii(const QByteArray &AData);

/// What a transfer asks of its socket and timer after one event: datagrams to send to the
/// peer in order, when to call it back, and whether it is over.
struct TrTftpStep {
    QList<QByteArray> Send;
    qint64 iWakeAtUs = -1; ///< call OnTimer at this time (clock of the events); -1: as before
    bool bDone = false;    ///< the transfer is over (reported once)
    bool bSuccess = false;
    QString sStatus; ///< a line worth logging, when not empty
};
