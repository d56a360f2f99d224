#pragma once
// Runs a program to its end with an argument list and keeps what it printed.

#include <QProcess>
#include <QString>
#include <QStringList>

struct TrCmd {
    int Exit = -1; ///< -1 when it could not start, crashed or ran too long
    QString Out;
    QString Err;
};

inline TrCmd Run(const QString &AProgram, const QStringList &AArgs, int ATimeoutMs = 30000) {
    QProcess p;
    p.start(AProgram, AArgs);
    TrCmd r;
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(ATimeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.Err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}
