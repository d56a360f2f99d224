#pragma once
// The module search both network commands of qavcfg-cli make: a module named on the command
// line, and a search that waits until that module answers or the wait time has passed.

#include <QList>
#include <QString>
#include <functional>

class TDevice;
class TDevices;
class TStopSignal;
class TUdpTrx;
struct TrUdpTrxParam;

/// A module named on the command line: by IPv4 address or by MAC (separators allowed).
struct TrModuleRef {
    QString sIp;  ///< canonical dotted form
    QString sMac; ///< 12 hexadecimal digits
    /// A module named by address is the one that answers from that address: what a reply
    /// claims in its address field is not enough, anyone can write any address there.
    bool Matches(const TDevice *ADev) const;
    QString Text() const { return sIp.isEmpty() ? sMac : sIp; }
};

/// Runs ATrx's search (its parameters already set) and handles events until AStop accepts a
/// device (one found now or one already registered) or AiWaitMs have passed; without AStop the
/// whole time; a signal ASignal (when given) reports ends the wait at once. False, without
/// waiting, when the endpoint could not be bound.
bool SearchAndWait(TUdpTrx &ATrx, int AiWaitMs, const std::function<bool(TDevice *)> &AStop,
                   const TStopSignal *ASignal = nullptr);

/// Sets AParam on ATrx and searches as SearchAndWait does, from the search port. When another
/// process holds that port (the window, say), searches again from a port the system chooses:
/// modules answer to the port a request came from. With AbVerbose that is said on standard
/// error. False (nothing said) when no binding could be made either way.
bool SearchBesideHolder(TUdpTrx &ATrx, TrUdpTrxParam AParam, int AiWaitMs,
                        const std::function<bool(TDevice *)> &AStop, bool AbVerbose,
                        const TStopSignal *ASignal = nullptr);

/// Why AsArg cannot name a module (a usage error); empty, with ARef filled, when it can.
QString ParseModuleRef(const QString &AsArg, TrModuleRef &ARef);

/// The address a search reply claims when it is not the address the reply came from; empty
/// when they agree.
QString ClaimedIp(const TDevice *ADev);

/// The modules a search found, each once: a module that answered from several source ports
/// (or more than once) is one module with one MAC at one address.
QList<const TDevice *> DistinctDevices(const TDevices *ADevs);

/// The module ARef names among the search's answers. A module that answered from several ports
/// is addressed at the search port when one of its answers came from there, else at the port
/// of its first answer.
TDevice *FindModule(TDevices *ADevs, const TrModuleRef &ARef, quint16 AiSearchPort);

/// Reports that ARef (shown as AsShown) did not answer, naming any reply that only claims its
/// address; returns the failure exit status.
int NotFound(const TDevices *ADevs, const TrModuleRef &ARef, const QString &AsShown);
