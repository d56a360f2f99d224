#pragma once
// Where a device search is sent: the limited broadcast address by default, or addresses the
// operator names because the modules sit behind a router or on loopback for a trial.

#include <QString>
#include <QStringList>

/// The address a search goes to when no target is given.
inline constexpr const char *cDefSearchBroadcast = "255.255.255.255";
/// Most addresses one search may probe; a bigger block is refused rather than flooded.
inline constexpr int cMaxSearchTargets = 1024;

/// Parses a search target into the list of IPv4 addresses that receive the keyword.
/// Accepted forms, several of them separated by commas:
///   empty                 -> "255.255.255.255"
///   A.B.C.D               -> that address (a single module or a directed broadcast)
///   A.B.C.D-E             -> A.B.C.D .. A.B.C.E (E >= D)
///   A.B.C.D-W.X.Y.Z       -> every address from the first to the second
///   A.B.C.D/N             -> the host addresses of the block (without its network and
///                            broadcast address when N <= 30; N from 22 to 32)
/// Duplicates are dropped, the first occurrence keeps its place. Returns false with a one-line
/// reason in AsError when the text is malformed or names more than cMaxSearchTargets addresses;
/// AAddresses is then left empty.
bool ParseSearchTarget(const QString &AsTarget, QStringList &AAddresses, QString &AsError);

/// AsText as one IPv4 address in the strict dotted form of a search target, written canonically
/// into AsCanonical ("127.0.0.02" gives "127.0.0.2"). False when it is not one address.
bool CanonicalIPv4(const QString &AsText, QString &AsCanonical);

/// True when every address of the list lies in 127.0.0.0/8 (and the list is not empty).
bool IsLoopbackOnly(const QStringList &AAddresses);
