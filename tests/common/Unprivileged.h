#pragma once
// Runs a program as the user nobody with no capabilities, so that the system really refuses it
// ports below 1024 and ICMP sockets. A test that runs as root drops privileges with setpriv; an
// unprivileged test runs the program as it is.

#include "RunProgram.h"
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <unistd.h>

namespace qavtest {

/// Why refusals cannot be arranged here; empty when they can.
inline QString UnprivilegedSkipReason() {
    if (::geteuid() == 0 && QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        return QStringLiteral("setpriv (util-linux) is missing");
    QFile f(QStringLiteral("/proc/sys/net/ipv4/ip_unprivileged_port_start"));
    if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed().toInt() <= 500)
        return QStringLiteral("ports below 1024 are not privileged here "
                              "(net.ipv4.ip_unprivileged_port_start)");
    return QString();
}

/// AProgram with AArgs as nobody without capabilities (as it is, when this process is not root).
inline TrCmd RunUnprivileged(const QString &AProgram, const QStringList &AArgs) {
    if (::geteuid() != 0)
        return Run(AProgram, AArgs);
    return Run(QStringLiteral("setpriv"),
               QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                           AProgram} +
                   AArgs);
}

/// A temporary folder the unprivileged program may read and write, for its home and its files.
class TOpenFolder {
public:
    TOpenFolder() : FDir(QStringLiteral("/tmp/qavopen-XXXXXX")) {
        FbOk =
            FDir.isValid() &&
            QFile::setPermissions(FDir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                   QFileDevice::WriteOther | QFileDevice::ExeOther);
    }
    bool IsValid() const { return FbOk; }
    QString Path() const { return FDir.path(); }
    /// A file with AData that everyone may read; its path, empty when it could not be made.
    QString File(const QString &AName, const QByteArray &AData) const {
        QFile f(FDir.filePath(AName));
        if (!f.open(QIODevice::WriteOnly) || f.write(AData) != AData.size())
            return QString();
        f.close();
        if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadOther))
            return QString();
        return f.fileName();
    }

private:
    QTemporaryDir FDir;
    bool FbOk = false;
};

/// The one-line refusals as the programs print them, for the program file AsProgram.
inline QString GrantText(const QString &AsProgram) {
    return QStringLiteral("(the package sets it; after a build: sudo setcap "
                          "cap_net_bind_service,cap_net_raw+ep %1)")
        .arg(AsProgram);
}

inline QString BindRefusalText(int APort, const QString &AsAddr, const QString &AsProgram) {
    return QStringLiteral("cannot bind UDP port %1 on %2: permission denied; ports below 1024 "
                          "need the capability cap_net_bind_service %3")
        .arg(APort)
        .arg(AsAddr, GrantText(AsProgram));
}

inline QString IcmpRefusalText(const QString &AsProgram) {
    return QStringLiteral("cannot send ICMP echo: permission denied; the probe needs the "
                          "capability cap_net_raw %1")
        .arg(GrantText(AsProgram));
}

} // namespace qavtest
