#pragma once
// Which characters of a text a line cannot carry: the serial line takes one byte per character
// (Latin-1), the UDP wire 7-bit ASCII; the rest goes out as "?", and the operator is told which.

#include <QString>

/// Most characters one UDP datagram over IPv4 carries (one byte each on the wire).
inline constexpr qsizetype cMaxDatagramChars = 65507;

/// The distinct characters of AsText whose code lies above AMaxCode, in order of first
/// appearance, joined by ", " (e.g. "中, €"); empty when every character can be sent. A character
/// outside the 16-bit range is named as one character.
QString UnsendableChars(const QString &AsText, char32_t AMaxCode);
/// Why a text of AiChars characters is not sent over UDP: "too large to send (N characters; a
/// datagram carries at most 65507)".
QString TooLargeToSendText(qsizetype AiChars);
