/*
 * Runs the command line's module search and picks modules out of its answers. ParseModuleRef turns
 * an argument into a TrModuleRef. SearchAndWait runs a UDP transceiver search inside a local event
 * loop that ends when a predicate accepts a device, when a timer fires or when a stop signal
 * arrives. SearchBesideHolder retries once from a system-chosen port. Matches, DistinctDevices,
 * FindModule and NotFound all key a module by the peer address its reply came from, so they agree
 * on which reply names which module.
 */
#include "CliSearch.h"

#include "CliCommon.h"
#include "uAddress.h"
#include "uDevice.h"
#include "uStopSignal.h"
#include "uUdpTrx.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QSet>
#include <QTimer>

// When sIp is set, only the exact peer IP decides and the MAC is ignored, so both sides must be in
// canonical dotted form. MACs compare without regard to case.
bool TrModuleRef::Matches(const TDevice *ADev) const {
    if (!sIp.isEmpty())
        return ADev->BindPeerIP() == sIp;
    return ADev->DsMac.compare(sMac, Qt::CaseInsensitive) == 0;
}

bool SearchAndWait(TUdpTrx &ATrx, int AiWaitMs, const std::function<bool(TDevice *)> &AStop,
                   const TStopSignal *ASignal) {
    QEventLoop loop;
    if (ASignal)
        QObject::connect(ASignal, &TStopSignal::stopRequested, &loop, &QEventLoop::quit);
    // The handler holds the loop by reference. It is swapped for an empty TNewDevEvent before each
    // return, so the transceiver is never left calling into a destroyed loop.
    ATrx.RegisterOnNewDev([&](TDevice *ADev) {
        if (AStop && AStop(ADev))
            loop.quit();
    });
    ATrx.Search();
    // An inactive transceiver after Search means the endpoint could not be bound, so there is
    // nothing to wait for.
    if (!ATrx.GetIsActive()) {
        ATrx.RegisterOnNewDev(TNewDevEvent());
        return false;
    }
    // The loop is the timer's context, so a timer still pending when the function returns early is
    // dropped together with the loop.
    QTimer::singleShot(AiWaitMs, &loop, &QEventLoop::quit);
    bool found = false;
    // Devices already in the list never raise the new-device callback, so they are offered to
    // AStop here; one match skips the wait entirely.
    for (int i = 0; AStop && !found && i < ATrx.GetDevices()->Count(); ++i)
        found = AStop(ATrx.GetDevices()->Items(i));
    // A stop received before exec would not be emitted again, so waiting then would last the full
    // AiWaitMs.
    if (!found && !(ASignal && ASignal->Received()))
        loop.exec();
    ATrx.RegisterOnNewDev(TNewDevEvent());
    // True only says the search ran; whether AStop accepted a device is for the caller to track.
    return true;
}

bool SearchBesideHolder(TUdpTrx &ATrx, TrUdpTrxParam AParam, int AiWaitMs,
                        const std::function<bool(TDevice *)> &AStop, bool AbVerbose,
                        const TStopSignal *ASignal) {
    ATrx.SetTrxParam(AParam);
    if (SearchAndWait(ATrx, AiWaitMs, AStop, ASignal))
        return true;
    // The retry happens at most once, and only when the failure was a held port and the binding
    // was not already on any local port.
    if (!ATrx.UdpSvr()->PortHeld() || AParam._bAnyLocalPort)
        return false;
    // Read from the failed first binding, before the second attempt binds anew.
    const QString holder = ATrx.UdpSvr()->BindProblem();
    AParam._bAnyLocalPort = true;
    ATrx.SetTrxParam(AParam);
    if (!SearchAndWait(ATrx, AiWaitMs, AStop, ASignal))
        return false;
    if (AbVerbose)
        PrintTo(stderr, QStringLiteral("qavcfg-cli: UDP port %1 is held (%2); searching from port "
                                       "%3 instead")
                            .arg(AParam._iSearchPort)
                            .arg(holder)
                            .arg(ATrx.UdpSvr()->Binding(0).Port));
    return true;
}

QString ParseModuleRef(const QString &AsArg, TrModuleRef &ARef) {
    QString ip;
    if (CanonicalIPv4(AsArg.trimmed(), ip)) {
        const quint32 v = QHostAddress(ip).toIPv4Address();
        QString why;
        if ((v >> 24) == 0)
            why = QStringLiteral("an address of 0.0.0.0/8");
        else if (v == 0xFFFFFFFFu)
            why = QStringLiteral("the broadcast address");
        else if ((v >> 28) == 0xE)
            why = QStringLiteral("a multicast address");
        else if ((v >> 28) == 0xF)
            why = QStringLiteral("a reserved address");
        if (!why.isEmpty())
            return QStringLiteral("%1 is %2, not a module's address").arg(AsArg, why);
        ARef.sIp = ip;
        return QString();
    }
    QString mac;
    if (!CanonicalMac(AsArg, mac))
        return QStringLiteral("%1 is neither an IPv4 address nor a MAC").arg(AsArg);
    // A canonical MAC made only of '0' characters is the zero MAC.
    if (mac.count(QLatin1Char('0')) == mac.size())
        return QStringLiteral("%1 is the zero MAC, not a module's").arg(AsArg);
    // The lowest bit of the first byte marks group (multicast and broadcast) MACs.
    if (mac.left(2).toUInt(nullptr, 16) & 1u)
        return QStringLiteral("%1 is a group MAC, not a module's").arg(AsArg);
    ARef.sMac = mac;
    return QString();
}

QString ClaimedIp(const TDevice *ADev) {
    QString claimed;
    if (!CanonicalIPv4(ADev->DsIp.trimmed(), claimed))
        claimed = ADev->DsIp;
    return claimed == ADev->BindPeerIP() ? QString() : claimed;
}

QList<const TDevice *> DistinctDevices(const TDevices *ADevs) {
    QList<const TDevice *> list;
    QSet<QString> seen;
    for (int i = 0; i < ADevs->Count(); ++i) {
        const TDevice *d = ADevs->Items(i);
        const QString key = d->DsMac.toUpper() + QLatin1Char('@') + d->BindPeerIP();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        list << d;
    }
    return list;
}

TDevice *FindModule(TDevices *ADevs, const TrModuleRef &ARef, quint16 AiSearchPort) {
    TDevice *dev = nullptr;
    for (int i = 0; i < ADevs->Count(); ++i) {
        TDevice *d = ADevs->Items(i);
        // The first match stands unless it came from a port other than the search port and a later
        // match came from the search port. Example with a search port of 48899 and matches from
        // ports 5000, 48899 and 6000: 5000 is taken, then replaced by 48899, and 6000 does not
        // replace it. Null when nothing matches.
        if (ARef.Matches(d) &&
            (!dev || (dev->BindPeerPort() != AiSearchPort && d->BindPeerPort() == AiSearchPort)))
            dev = d;
    }
    return dev;
}

int NotFound(const TDevices *ADevs, const TrModuleRef &ARef, const QString &AsShown) {
    QStringList claimers;
    // Only a module named by IP can have claimers. Each claimer is the peer IP of a reply whose
    // address field claims the named IP.
    for (int i = 0; !ARef.sIp.isEmpty() && i < ADevs->Count(); ++i)
        if (ClaimedIp(ADevs->Items(i)) == ARef.sIp)
            claimers << ADevs->Items(i)->BindPeerIP();
    // One module answering several times would otherwise be listed repeatedly.
    claimers.removeDuplicates();
    if (!claimers.isEmpty())
        return Failure(QStringLiteral("module %1 not found (a reply from %2 claims that "
                                      "address; a module is named by the address it answers "
                                      "from)")
                           .arg(AsShown, claimers.join(QStringLiteral(", "))));
    return Failure(QStringLiteral("module %1 not found").arg(AsShown));
}
