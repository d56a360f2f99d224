#pragma once
// Helpers for tests on loopback UDP: free ports, reading a log view as entries, and a
// child process that holds a UDP port.

#include "FreeUdpPort.h"
#include "uLogView.h"
#include "uProcPorts.h"
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVector>

/// One logged call: its header line and the message lines under it.
struct TLogEntry {
    QString Header;
    QStringList Lines;
    TLineStyle Style;
    QString Text() const { return Lines.join(QStringLiteral("\r\n")); }
};

/// Splits the lines of a memory view at header lines (">[...").
inline QVector<TLogEntry> LogEntries(const TMemoryLogView &AView) {
    QVector<TLogEntry> r;
    for (const auto &l : AView.Lines()) {
        if (l.Text.startsWith(QLatin1String(">["))) {
            r.append(TLogEntry{l.Text, {}, {}});
        } else if (!r.isEmpty()) {
            if (r.last().Lines.isEmpty())
                r.last().Style = l.Style;
            r.last().Lines << l.Text;
        }
    }
    return r;
}

/// Entries whose header names the source AsSource.
inline QVector<TLogEntry> EntriesFrom(const TMemoryLogView &AView, const QString &AsSource) {
    QVector<TLogEntry> r;
    for (const TLogEntry &e : LogEntries(AView))
        if (e.Header.contains(QLatin1Char('[') + AsSource + QLatin1Char(']')))
            r << e;
    return r;
}

inline int CountContaining(const TMemoryLogView &AView, const QString &AsText) {
    int n = 0;
    for (const QString &t : AView.Texts())
        if (t.contains(AsText))
            ++n;
    return n;
}

/// socat holding UDP port APort on AsAddr ("0.0.0.0" for the wildcard address); ready when
/// the port shows in the system's table.
class TPortHolder {
public:
    bool Start(const QString &AsAddr, quint16 APort) {
        const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
        if (socat.isEmpty())
            return false;
        QString spec = QStringLiteral("UDP4-RECV:%1").arg(APort);
        if (AsAddr != QLatin1String("0.0.0.0"))
            spec += QStringLiteral(",bind=") + AsAddr;
        FProc.start(socat, {QStringLiteral("-u"), spec, QStringLiteral("OPEN:/dev/null")});
        if (!FProc.waitForStarted(5000))
            return false;
        for (int i = 0; i < 500; ++i) {
            if (GetUdpPortOwnerPid(APort, {AsAddr}) == int(FProc.processId()))
                return true;
            QTest::qWait(10);
        }
        return false;
    }
    qint64 Pid() const { return FProc.processId(); }
    ~TPortHolder() {
        if (FProc.state() != QProcess::NotRunning) {
            FProc.kill();
            FProc.waitForFinished(5000);
        }
    }

private:
    QProcess FProc;
};
