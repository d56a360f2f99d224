#pragma once
// Reachability probing of found modules: an ICMP echo per address on a small thread pool, the
// result reported on the owner's thread under the caller's ticket. Where this process may not
// send echoes at all, nothing is probed: a probe that cannot be made is no evidence that a
// module is unreachable.

#include <QObject>
#include <QThreadPool>
#include <functional>
#include <optional>

class TReachProbe : public QObject {
    Q_OBJECT
public:
    /// Echo probe: true when the address answered. Runs on a pool thread.
    using TProbe = std::function<bool(const QString &AsIp)>;
    /// Largest number of probes running at once.
    static constexpr int MaxThreads = 8;

    explicit TReachProbe(QObject *AParent = nullptr);
    /// Waits for the probes still running; their results are not reported.
    ~TReachProbe() override;

    /// Replaces the echo probe (tests; an empty one probes nothing); the default is an echo
    /// with a 1000 ms timeout, or none when this process may not send ICMP echoes.
    void SetProbe(TProbe AProbe);
    /// Probes AsIp in the background; Done(ATicket, ...) follows. False (and nothing follows)
    /// when there is no probe.
    bool Start(quint64 ATicket, const QString &AsIp);
    /// Probes AsIp now, blocking; nothing when there is no probe.
    std::optional<bool> ProbeNow(const QString &AsIp);
    QThreadPool &Pool() { return FPool; }

signals:
    /// A background probe ended.
    void Done(quint64 ATicket, bool AbReachable);
    /// The first probe found that this process may not send echoes; AsProblem says why.
    /// Raised once, before anything would have been probed.
    void Unavailable(const QString &AsProblem);

private:
    /// The probe in use, chosen on first use.
    TProbe Active();

    TProbe FProbe;
    bool FbProbeSet = false;
    QThreadPool FPool;
};
