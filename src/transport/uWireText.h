#pragma once
// Which characters of a text a line cannot carry: the serial line takes one byte per character
// (Latin-1), the UDP wire 7-bit ASCII; the rest goes out as "?", and the operator is told which.

#include <QString>

/// The distinct characters of AsText whose code lies above AMaxCode, in order of first
/// appearance, joined by ", " (e.g. "中, €"); empty when every character can be sent. A character
/// outside the 16-bit range is named as one character.
QString UnsendableChars(const QString &AsText, char32_t AMaxCode);
