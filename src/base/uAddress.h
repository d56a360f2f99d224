#pragma once
// Validity tests of the address texts a module or an operator gives: MAC and IPv4.

#include <QString>

/// Twelve hex digits, no separators.
bool IsMacText(const QString &AsMac);
/// Four parts split at '.', each decimal or "$" and hex digits, at most 255.
bool IsIPv4Text(const QString &AsIp);
/// AsText as a MAC in any usual spelling (02:51:41:56:00:01, 02-51-..., 0251.4156.0001 or
/// twelve digits, either letter case) written as twelve upper-case digits into AsMac. False when
/// it is not one.
bool CanonicalMac(const QString &AsText, QString &AsMac);
