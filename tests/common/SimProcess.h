#pragma once
// The module simulator as a child process of a test: started with its arguments, ready once
// it printed its "qavsim ready" line, its output kept for the test to inspect, stopped at the
// end of the test.

#include "TestHome.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

class TSimProcess {
public:
    TSimProcess() { FProc.setProcessChannelMode(QProcess::SeparateChannels); }
    ~TSimProcess() { Stop(); }
    TSimProcess(const TSimProcess &) = delete;
    TSimProcess &operator=(const TSimProcess &) = delete;

    /// Starts AProgram (default: qavsim from BinDir()) with AArgs and waits for the ready line.
    bool Start(const QStringList &AArgs, const QString &AProgram = QString(),
               int ATimeoutMs = 15000) {
        FProc.start(AProgram.isEmpty() ? BinDir() + QStringLiteral("/qavsim") : AProgram, AArgs);
        if (!FProc.waitForStarted(ATimeoutMs))
            return false;
        return WaitForOutput(QStringLiteral("qavsim ready"), ATimeoutMs);
    }

    /// Waits until the standard output holds AsText (handling events meanwhile).
    bool WaitForOutput(const QString &AsText, int ATimeoutMs = 15000) {
        QElapsedTimer t;
        t.start();
        while (!Output().contains(AsText)) {
            if (t.elapsed() > ATimeoutMs || FProc.state() == QProcess::NotRunning) {
                Collect();
                return Output().contains(AsText);
            }
            QTest::qWait(10);
        }
        return true;
    }

    /// Everything the simulator printed on standard output so far.
    QString Output() {
        Collect();
        return FOut;
    }
    QString Errors() {
        Collect();
        return FErr;
    }
    /// Output lines that contain AsText.
    int CountLines(const QString &AsText) {
        int n = 0;
        for (const QString &l : Output().split(QLatin1Char('\n')))
            if (l.contains(AsText))
                ++n;
        return n;
    }

    /// Output lines in which module AsIp received exactly AsText (with --verbose the simulator
    /// prints "<module> <- <peer>:<port> <text with \r and \n escaped>").
    int Received(const QString &AsIp, const QByteArray &AsText) {
        QString text = QString::fromLatin1(AsText);
        text.replace(QLatin1String("\r"), QLatin1String("\\r"));
        text.replace(QLatin1String("\n"), QLatin1String("\\n"));
        int n = 0;
        for (const QString &line : Output().split(QLatin1Char('\n')))
            if (line.startsWith(AsIp + QStringLiteral(" <- ")) &&
                line.endsWith(QLatin1Char(' ') + text))
                ++n;
        return n;
    }

    void Stop() {
        if (FProc.state() != QProcess::NotRunning) {
            FProc.terminate();
            if (!FProc.waitForFinished(5000)) {
                FProc.kill();
                FProc.waitForFinished(5000);
            }
        }
    }
    QProcess &Process() { return FProc; }

private:
    void Collect() {
        // Output already in the pipe is read on the event loop.
        QCoreApplication::processEvents();
        FOut += QString::fromLocal8Bit(FProc.readAllStandardOutput());
        FErr += QString::fromLocal8Bit(FProc.readAllStandardError());
    }

    QProcess FProc;
    QString FOut;
    QString FErr;
};
