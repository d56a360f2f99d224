/*
 * Finds the process holding a local UDP port by reading the kernel's IPv4 UDP socket table,
 * keeping rows that match the port and bound address, then scanning every process's descriptor
 * links for those rows' socket inodes. ReadUdpTable fills rows through ParseEndpoint,
 * FindSocketOwners maps inodes to pids, and GetUdpPortOwnerPid joins the two.
 */
#include "uProcPorts.h"

#include "uLanguageRes.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <cstring>
#include <unistd.h>

namespace {

struct TrUdpRow {
    QHostAddress LocalIp;
    quint16 iPort = 0;
    quint64 iInode = 0;
};

/// Parses "0100007F:1F90": the address is the kernel's 32-bit value printed in host byte order,
/// the port is already in host order.
bool ParseEndpoint(const QByteArray &AText, QHostAddress &AIp, quint16 &APort) {
    const qsizetype iColon = AText.indexOf(':');
    // The address is always eight hex digits, so the colon must sit at index 8; anything else is
    // not an endpoint.
    if (iColon != 8)
        return false;
    bool bOk1 = false;
    bool bOk2 = false;
    const quint32 iRaw = AText.left(8).toUInt(&bOk1, 16);
    const uint iPort = AText.mid(9).toUInt(&bOk2, 16);
    if (!bOk1 || !bOk2 || iPort > 0xFFFF)
        return false;
    uchar Bytes[4];
    std::memcpy(Bytes, &iRaw, sizeof Bytes);
    AIp = QHostAddress(qFromBigEndian<quint32>(Bytes));
    APort = static_cast<quint16>(iPort);
    return true;
}

bool ReadUdpTable(QList<TrUdpRow> &ARows) {
    QFile Table(QStringLiteral("/proc/net/udp"));
    if (!Table.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> Lines = Table.readAll().split('\n');
    // First line: column titles. Columns: sl local_address rem_address st tx:rx tr:tm retrnsmt
    // uid timeout inode ...
    for (qsizetype i = 1; i < Lines.size(); ++i) {
        // simplified() drops the leading padding and collapses runs of spaces, so the local
        // endpoint is field 1 and the inode is field 9; short lines, such as the trailing empty
        // one, are skipped.
        const QList<QByteArray> Fields = Lines.at(i).simplified().split(' ');
        if (Fields.size() < 10)
            continue;
        TrUdpRow Row;
        bool bOk = false;
        Row.iInode = Fields.at(9).toULongLong(&bOk);
        if (!bOk || !ParseEndpoint(Fields.at(1), Row.LocalIp, Row.iPort))
            continue;
        ARows.append(Row);
    }
    return true;
}

/// Maps socket inodes to the lowest pid that has them open (a socket can be shared by forks).
QHash<quint64, int> FindSocketOwners(const QList<quint64> &AInodes) {
    QHash<quint64, int> Owners;
    QList<int> Pids;
    const QStringList Entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &sEntry : Entries) {
        bool bOk = false;
        const int iPid = sEntry.toInt(&bOk);
        if (bOk && iPid > 0)
            Pids.append(iPid);
    }
    // Scanning pids in ascending order makes the first pid recorded for an inode the lowest one.
    std::sort(Pids.begin(), Pids.end());
    for (int iPid : Pids) {
        const QString sFdDir = QStringLiteral("/proc/%1/fd").arg(iPid);
        // Processes of other users are unreadable without privileges; they are skipped.
        const QStringList Fds = QDir(sFdDir).entryList(QDir::AllEntries | QDir::System);
        for (const QString &sFd : Fds) {
            char Target[64];
            const QByteArray sPath = (sFdDir + u'/' + sFd).toLocal8Bit();
            // readlink does not terminate the buffer, so only the n bytes it returns are used.
            const ssize_t n = ::readlink(sPath.constData(), Target, sizeof Target - 1);
            if (n <= 0)
                continue;
            const QByteArray sTarget(Target, n);
            if (!sTarget.startsWith("socket:[") || !sTarget.endsWith(']'))
                continue;
            bool bOk = false;
            // The text between "socket:[" (8 characters) and the final "]": for "socket:[12345]",
            // n is 14 and mid(8, 5) is "12345".
            const quint64 iInode = sTarget.mid(8, n - 9).toULongLong(&bOk);
            if (bOk && AInodes.contains(iInode) && !Owners.contains(iInode))
                Owners.insert(iInode, iPid);
        }
        // Stops once every requested inode has an owner, sparing the remaining processes.
        if (Owners.size() == AInodes.size())
            break;
    }
    return Owners;
}

} // namespace

int GetUdpPortOwnerPid(quint16 APort, const QStringList &ALocalAddrs) {
    QList<TrUdpRow> Rows;
    if (!ReadUdpTable(Rows))
        return -1;

    QList<QHostAddress> Addrs;
    // An empty address list, or one holding the wildcard, lets any row on the port count;
    // unparsable addresses are ignored.
    bool bAnyAddr = ALocalAddrs.isEmpty();
    for (const QString &sAddr : ALocalAddrs) {
        const QHostAddress Addr(sAddr);
        if (Addr.isNull())
            continue;
        // Binding the wildcard address collides with any holder of the port.
        if (Addr == QHostAddress(QHostAddress::AnyIPv4))
            bAnyAddr = true;
        Addrs.append(Addr);
    }

    QList<quint64> Inodes;
    for (const TrUdpRow &Row : Rows) {
        if (Row.iPort != APort || Row.iInode == 0)
            continue;
        // Otherwise a row counts only when it is bound to the wildcard, which takes the port on
        // every address, or to one of the given addresses.
        if (!bAnyAddr && Row.LocalIp != QHostAddress(QHostAddress::AnyIPv4) &&
            !Addrs.contains(Row.LocalIp))
            continue;
        Inodes.append(Row.iInode);
    }
    if (Inodes.isEmpty())
        return 0;

    const QHash<quint64, int> Owners = FindSocketOwners(Inodes);
    // Inodes are tried in table order, so the result is the owner of the first matching row that a
    // readable process holds.
    for (quint64 iInode : Inodes) {
        const auto It = Owners.constFind(iInode);
        if (It != Owners.constEnd())
            return It.value();
    }
    // Held by a process we may not inspect: no owner can be named.
    return 0;
}

QString GetProcessPath(int APid) {
    if (APid <= 0)
        return QString();
    const QByteArray sLink = QStringLiteral("/proc/%1/exe").arg(APid).toLocal8Bit();
    char Target[PATH_MAX];
    const ssize_t n = ::readlink(sLink.constData(), Target, sizeof Target);
    // A result that fills the whole buffer may be truncated, so it is treated as unknown, like a
    // failed readlink.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof Target))
        return QString();
    return QString::fromLocal8Bit(Target, n).left(260);
}

QString PortOccupiedText(quint16 APort, int APid) {
    return QStringLiteral("%1\r\nPort: %2\r\nProcess ID: %3\r\nPath: %4")
        .arg(GetResText(QStringLiteral("resPortBeOccupied")))
        .arg(APort)
        .arg(APid)
        .arg(GetProcessPath(APid));
}
