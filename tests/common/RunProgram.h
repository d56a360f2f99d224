#pragma once
// Runs a program to its end with an argument list and keeps what it printed.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

struct TrCmd {
    int Exit = -1; ///< -1 when it could not start, crashed or ran too long
    QString Out;
    QString Err;
    QStringList OutLines() const { return Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QStringList ErrLines() const { return Err.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

/// Events are handled while the program runs, so that a child of the test that is read on the
/// event loop (a simulator) keeps being read. AEnv, when not empty, replaces the environment.
inline TrCmd Run(const QString &AProgram, const QStringList &AArgs, int ATimeoutMs = 30000,
                 const QProcessEnvironment &AEnv = QProcessEnvironment()) {
    QProcess p;
    if (!AEnv.isEmpty())
        p.setProcessEnvironment(AEnv);
    p.start(AProgram, AArgs);
    TrCmd r;
    if (!p.waitForStarted(10000))
        return r;
    const QDeadlineTimer deadline(ATimeoutMs);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired())
        if (!p.waitForFinished(20))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.Err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}
