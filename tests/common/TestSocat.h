#pragma once
// A pair of connected pseudo-terminals made by socat, for serial tests without hardware:
// bytes written to one end come out of the other. The links live in a temporary folder; the
// socat process ends with the object.

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

class TSocatPair {
public:
    TSocatPair() = default;
    TSocatPair(const TSocatPair &) = delete;
    TSocatPair &operator=(const TSocatPair &) = delete;
    ~TSocatPair() { Stop(); }

    /// Starts socat and waits until both links exist; false (with Error()) when it cannot.
    bool Start(int ATimeoutMs = 10000) {
        if (QStandardPaths::findExecutable("socat").isEmpty()) {
            FsError = "socat is not installed (scripts/setup.sh installs it)";
            return false;
        }
        if (!FDir.isValid()) {
            FsError = "no temporary folder";
            return false;
        }
        // socat reports the terminals it made on standard error; only a failure shows it.
        FProc.setProcessChannelMode(QProcess::MergedChannels);
        FProc.start("socat",
                    {"-d", "-d", "pty,raw,echo=0,link=" + A(), "pty,raw,echo=0,link=" + B()});
        if (!FProc.waitForStarted(ATimeoutMs)) {
            FsError = "socat did not start: " + FProc.errorString();
            return false;
        }
        QDeadlineTimer deadline(ATimeoutMs);
        while (!(QFileInfo::exists(A()) && QFileInfo::exists(B()))) {
            if (deadline.hasExpired() || FProc.state() == QProcess::NotRunning) {
                FsError = "socat made no pseudo-terminal links: " +
                          QString::fromLocal8Bit(FProc.readAll());
                return false;
            }
            QThread::msleep(10);
        }
        return true;
    }

    void Stop() {
        if (FProc.state() == QProcess::NotRunning)
            return;
        FProc.terminate();
        if (!FProc.waitForFinished(3000)) {
            FProc.kill();
            FProc.waitForFinished(3000);
        }
    }

    /// The two ends, as device paths.
    QString A() const { return FDir.filePath("ttyA"); }
    QString B() const { return FDir.filePath("ttyB"); }
    QString Error() const { return FsError; }

private:
    QTemporaryDir FDir;
    QProcess FProc;
    QString FsError;
};
