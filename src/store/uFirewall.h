#pragma once
// Whether the host firewall is on. Linux has no single answer: the firewall front-ends that are
// installed (ufw, firewalld) are asked; when none answers, the state is unknown and counts as off.

#include <QString>

/// Asks ufw ("ufw status") and firewalld ("firewall-cmd --state") when they are installed.
/// Each question is bounded by ATimeoutMs. False when neither reports an active firewall.
bool IsFirewallOn(int ATimeoutMs = 3000);
/// The decision on the two answers; an empty text means that front-end is not installed or
/// said nothing. ufw is on when a line reads "Status: active"; firewalld when it answers
/// "running".
bool FirewallOnFromAnswers(const QString &AsUfw, const QString &AsFirewalld);
