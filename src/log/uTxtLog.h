#pragma once
// Text-line writer: appends lines of "|"-joined fields to a text file, one process-wide lock
// around every file access so lines from different callers never mix.

#include <QByteArray>
#include <QList>
#include <QString>
#include <stdexcept>

/// A text file could not be created, opened or written. The message names the file.
class ETxtLogError : public std::runtime_error {
public:
    ETxtLogError(const QString &AFileName, const QString &AReason);
    QString FileName() const { return FFileName; }

private:
    QString FFileName;
};

/// Creates AFileName empty when it does not exist. Throws ETxtLogError on failure.
void EnsureTxtFile(const QString &AFileName);
/// Appends the fields joined with "|" and a CR LF to AFileName, creating it when missing.
/// Throws ETxtLogError on failure.
void WriteTxtLog(const QString &AFileName, const QList<QByteArray> &AFields);
