/*
 * Appends "|"-joined lines ending in CR LF to text files. One process-wide mutex guards every
 * create and write, so lines from different threads never interleave.
 */
#include "uTxtLog.h"

#include <QFile>
#include <mutex>

namespace {

// Built on first use, so it exists even for calls made during static initialization.
std::mutex &WriterLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

ETxtLogError::ETxtLogError(const QString &AFileName, const QString &AReason)
    : std::runtime_error(
          QStringLiteral("Cannot write file \"%1\": %2").arg(AFileName, AReason).toStdString()),
      FFileName(AFileName) {}

void EnsureTxtFile(const QString &AFileName) {
    std::lock_guard<std::mutex> lock(WriterLock());
    QFile f(AFileName);
    if (f.exists())
        return;
    // Append mode creates the file without truncating one that appeared meanwhile.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw ETxtLogError(AFileName, f.errorString());
}

void WriteTxtLog(const QString &AFileName, const QList<QByteArray> &AFields) {
    // Runs before this function locks, because std::mutex is not recursive and EnsureTxtFile takes
    // the same lock.
    EnsureTxtFile(AFileName);
    const QByteArray line = AFields.join('|') + "\r\n";
    std::lock_guard<std::mutex> lock(WriterLock());
    QFile f(AFileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        throw ETxtLogError(AFileName, f.errorString());
    if (f.write(line) != line.size() || !f.flush())
        throw ETxtLogError(AFileName, f.errorString());
}
