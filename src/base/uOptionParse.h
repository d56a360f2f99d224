#pragma once
// Whole-number command-line options checked against their range.

#include <QString>

class QCommandLineParser;

/// AsText as a whole number from AMin to AMax into AValue; false, AValue unchanged, otherwise.
bool ParseIntInRange(const QString &AsText, int AMin, int AMax, int &AValue);
/// The value of option AsName into AValue when the option is given (AValue unchanged when not).
/// False, with "invalid --NAME VALUE" in AsError, when it is not a whole number from AMin to AMax.
bool ReadIntOption(const QCommandLineParser &AParser, const QString &AsName, int AMin, int AMax,
                   int &AValue, QString &AsError);
