#pragma once
// The setting of the many-module benchmarks: this process in a network namespace of its
// own, joined by a veth pair to a second namespace that holds one address per simulated module
// (10.200.0.2 upwards, the program at 10.200.0.1, all in 10.200.0.0/22), and the simulator
// running there with one module per address. Broadcasts never leave the two namespaces. Needs
// root; the benchmarks print "SKIP ..." otherwise.

#include "SimProcess.h"
#include "TestNetns.h"
#include <QCoreApplication>
#include <QHostAddress>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

class TModuleNetns {
public:
    /// Most modules the address range holds.
    static constexpr int MaxModules = 1000;

    /// Moves this process into a namespace of its own and makes the modules' namespace with
    /// AiModules addresses. Call once the application object exists (and before any socket).
    /// AbOwnPrefix: each module address alone in its /32 (the range reached by a route of the
    /// interface), for modules whose boot loaders drop and retake their addresses: the kernel
    /// drops and re-adds the routes of every other address of a subnet when the subnet's first
    /// address goes, and a datagram for one of them that arrives meanwhile is lost.
    bool Create(int AiModules, bool AbOwnPrefix, QString &AsError) {
        FiModules = AiModules;
        const QString prefix = AbOwnPrefix ? QStringLiteral("/32") : QStringLiteral("/22");
        FPeer = qavtest::JoinPeerNetns(QStringLiteral("10.200.0.1/22"), ModuleIp(0) + prefix, FsIf,
                                       AsError);
        if (!FPeer)
            return false;
        QStringList more;
        for (int i = 1; i < AiModules; ++i)
            more << ModuleIp(i) + prefix;
        return FPeer->AddThereAddresses(FsIf, more, AsError) &&
               (!AbOwnPrefix ||
                qavtest::Ip({"-n", FPeer->Name, "route", "add", "10.200.0.0/22", "dev", FsIf},
                            AsError));
    }

    /// Address of module AIndex (0-based).
    static QString ModuleIp(int AIndex) {
        return QHostAddress(QHostAddress(QStringLiteral("10.200.0.2")).toIPv4Address() +
                            quint32(AIndex))
            .toString();
    }

    /// Starts the simulator in the modules' namespace: one module per address, on the default
    /// port and keyword, with AExtraArgs. False when it did not get ready.
    bool StartSim(TSimProcess &ASim, const QStringList &AExtraArgs) const {
        const QString dir = QCoreApplication::applicationDirPath();
        return ASim.Start(
            FPeer->Exec(dir + QStringLiteral("/qavsim"),
                        QStringList{"--iface", FsIf, "--count", QString::number(FiModules), "--db",
                                    dir + QStringLiteral("/data.db")} +
                            AExtraArgs),
            QStringLiteral("ip"), 60000);
    }

    /// The start every such benchmark shares: the module count from "--modules N" in AArgs
    /// (default AiDefault) and the namespaces (AbOwnPrefix: see Create). False, with "SKIP
    /// AsName: why" printed, when they cannot be made (not root, no namespaces).
    bool Prepare(const QStringList &AArgs, const char *AsName, int AiDefault = MaxModules,
                 bool AbOwnPrefix = false) {
        int modules = AiDefault;
        for (int i = 1; i + 1 < AArgs.size(); i += 2)
            if (AArgs[i] == QLatin1String("--modules"))
                modules = std::clamp(AArgs[i + 1].toInt(), 1, MaxModules);
        QString err = QStringLiteral("needs root for network namespaces");
        if (::geteuid() != 0 || !Create(modules, AbOwnPrefix, err)) {
            std::printf("SKIP %s: %s\n", AsName, qPrintable(err));
            return false;
        }
        return true;
    }
    int Modules() const { return FiModules; }

private:
    std::unique_ptr<qavtest::TPeerNetns> FPeer;
    QString FsIf;
    int FiModules = 0;
};
