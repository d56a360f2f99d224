/*
 * Starts a program directly, waits for it under one deadline, and returns its merged output.
 */
#include "uConsoleRun.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <algorithm>

QString RunConsole(const QString &AProgram, const QStringList &AArgs, int ATimeoutMs) {
    if (AProgram.isEmpty())
        return QString();
    QProcess Proc;
    Proc.setProcessChannelMode(QProcess::MergedChannels);
    // One deadline covers both starting and running, so a slow start leaves less time to finish. A
    // negative timeout counts as 0.
    QDeadlineTimer Deadline(std::max(ATimeoutMs, 0));
    Proc.start(AProgram, AArgs, QIODevice::ReadWrite);
    if (!Proc.waitForStarted(static_cast<int>(std::max<qint64>(Deadline.remainingTime(), 0))))
        return QString();
    // A query command gets no input; closing stdin keeps one that reads it from hanging.
    Proc.closeWriteChannel();
    if (!Proc.waitForFinished(static_cast<int>(std::max<qint64>(Deadline.remainingTime(), 0)))) {
        // On timeout the process is killed and given a second to end. Whatever it wrote is still
        // returned.
        Proc.kill();
        Proc.waitForFinished(1000);
    }
    return QString::fromLocal8Bit(Proc.readAll());
}
