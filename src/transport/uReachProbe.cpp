/*
 * Runs one reachability probe per address on a capped thread pool and posts each result back to
 * this object's thread; the probe is chosen once, either an injected one or an ICMP echo when
 * allowed.
 */
#include "uReachProbe.h"
#include "uPingHost.h"

TReachProbe::TReachProbe(QObject *AParent) : QObject(AParent) {
    FPool.setMaxThreadCount(MaxThreads);
}

TReachProbe::~TReachProbe() {
    // Probes still running post their results to this object; let them end first.
    FPool.clear();
    FPool.waitForDone();
}

void TReachProbe::SetProbe(TProbe AProbe) {
    FProbe = std::move(AProbe);
    FbProbeSet = true;
}

TReachProbe::TProbe TReachProbe::Active() {
    if (FbProbeSet)
        return FProbe;
    // Marked as chosen before the check, so Unavailable is emitted at most once and FProbe stays
    // empty for every later call.
    FbProbeSet = true;
    const QString problem = IcmpEchoProblem();
    if (problem.isEmpty())
        FProbe = [](const QString &AsIp) { return PingHost(AsIp, 1000); };
    else
        emit Unavailable(problem);
    return FProbe;
}

bool TReachProbe::Start(quint64 ATicket, const QString &AsIp) {
    const TProbe probe = Active();
    if (!probe)
        return false;
    FPool.start([this, ATicket, AsIp, probe] {
        const bool ok = probe(AsIp);
        QMetaObject::invokeMethod(
            this, [this, ATicket, ok] { emit Done(ATicket, ok); }, Qt::QueuedConnection);
    });
    return true;
}

std::optional<bool> TReachProbe::ProbeNow(const QString &AsIp) {
    if (const TProbe probe = Active())
        return probe(AsIp);
    return std::nullopt;
}
