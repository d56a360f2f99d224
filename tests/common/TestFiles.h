#pragma once
// Whole-file reads and writes for tests that prepare or inspect the program's files.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

/// Writes AData to AName, replacing it; fails the calling test when it cannot.
inline void WriteFile(const QString &AName, const QByteArray &AData) {
    QFile f(AName);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(AData), AData.size());
}

/// Copies AsFrom to AsTo and gives the copy the permission bits AMode; false on failure.
inline bool CopyWithMode(const QString &AsFrom, const QString &AsTo, uint AMode) {
    return QFile::copy(AsFrom, AsTo) &&
           ::chmod(QFile::encodeName(AsTo).constData(), mode_t(AMode)) == 0;
}

/// The file's bytes, or empty when it cannot be read.
inline QByteArray ReadFile(const QString &AName) {
    QFile f(AName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// Numbered files in a temporary folder of their own (fw1.bin, fw2.bin, ...).
class TTestFiles {
public:
    /// A new file holding AContent; its path.
    QString File(const QByteArray &AContent) {
        const QString path = Path(QStringLiteral("fw%1.bin").arg(++FiFiles));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(AContent);
        return path;
    }
    /// Where a file of that name would be.
    QString Path(const QString &AName) const { return FDir.filePath(AName); }

private:
    QTemporaryDir FDir;
    int FiFiles = 0;
};

/// A firmware file's content: the 4-byte flag, then ASize bytes of image that are not one
/// repeated block (a misplaced block shows).
inline QByteArray FirmwareImage(const QByteArray &AFlag, int ASize) {
    QByteArray d = AFlag;
    d.reserve(AFlag.size() + ASize);
    for (int i = 0; i < ASize; ++i)
        d.append(char((i * 31 + i / 1000) & 0xFF));
    return d;
}
