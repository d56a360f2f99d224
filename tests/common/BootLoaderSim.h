#pragma once
// A simulated module that waits in its boot loader, in the peer namespace of a test.

#include "SimProcess.h"
#include "TestNetns.h"

/// Starts the simulator in APeer's namespace on its interface AsThere as the module AsModule
/// with its boot loader, checking the image it receives against AsFirmware; AOptions are its
/// other options. The module's address is given back first: a boot loader of an earlier run
/// leaves none. False with the reason in AsError.
inline bool StartBootLoader(TSimProcess &ASim, const qavtest::TPeerNetns &APeer,
                            const QString &AsThere, const QString &AsModule,
                            const QString &AsFirmware, const QStringList &AOptions,
                            QString &AsError) {
    if (!qavtest::Ip({"-n", APeer.Name, "addr", "replace", AsModule + "/24", "dev", AsThere},
                     AsError))
        return false;
    if (ASim.Start(
            APeer.Exec(BinDir() + QStringLiteral("/qavsim"),
                       QStringList{"--iface", AsThere, "--boot", "--boot-expect", AsFirmware} +
                           AOptions),
            QStringLiteral("ip")))
        return true;
    AsError = ASim.Errors();
    return false;
}
