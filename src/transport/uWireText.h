#pragma once
// Which characters of a text a line cannot carry: the serial line takes one byte per character
// (Latin-1), the UDP wire 7-bit ASCII; the rest goes out as "?", and the operator is told which.

#include <QString>

/// Most a character's code may be for a line to carry it: the UDP wire is 7-bit ASCII, the
/// serial line one byte per character (Latin-1).
inline constexpr char32_t cUdpMaxChar = 0x7F;
inline constexpr char32_t cSerialMaxChar = 0xFF;

/// Most characters one UDP datagram over IPv4 carries (one byte each on the wire).
inline constexpr qsizetype cMaxDatagramChars = 65507;

/// The distinct characters of AsText whose code lies above AMaxCode, in order of first
/// appearance, joined by ", " (e.g. "中, €"); empty when every character can be sent. A character
/// outside the 16-bit range is named as one character.
QString UnsendableChars(const QString &AsText, char32_t AMaxCode);
/// What the line of AMaxCode is, for refusals: "the network (7-bit ASCII)" or "the serial line
/// (one byte per character)".
QString WireName(char32_t AMaxCode);
/// The refusal of AsText over the line of AMaxCode: "\"TEXT\" holds characters LINE cannot
/// carry: CHARS" (AsShown stands for the text when given); empty when every character can be
/// sent. Refused before anything is sent: a "?" in place of a character would change a value
/// on the module without a word (a password no one can type any more).
QString UnsendableRefusal(const QString &AsText, char32_t AMaxCode,
                          const QString &AsShown = QString());
/// Why a text of AiChars characters is not sent over UDP: "too large to send (N characters; a
/// datagram carries at most 65507)".
QString TooLargeToSendText(qsizetype AiChars);
