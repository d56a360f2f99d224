#pragma once
// Whole-file reads and writes for tests that prepare or inspect the program's files.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTest>

/// Writes AData to AName, replacing it; fails the calling test when it cannot.
inline void WriteFile(const QString &AName, const QByteArray &AData) {
    QFile f(AName);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(AData), AData.size());
}

/// The file's bytes, or empty when it cannot be read.
inline QByteArray ReadFile(const QString &AName) {
    QFile f(AName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
