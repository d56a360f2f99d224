#pragma once
// Validity tests of the address texts a module or an operator gives: MAC and IPv4.

#include <QString>

/// Twelve hex digits, no separators.
bool IsMacText(const QString &AsMac);
/// Four parts split at '.', each decimal or "$" and hex digits, at most 255.
bool IsIPv4Text(const QString &AsIp);
