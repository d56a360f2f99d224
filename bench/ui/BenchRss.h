/*
 * Reads the VmRSS line of /proc/self/status, given in kB, and returns it in MiB; 0 when the file
 * or the line is missing.
 */
#pragma once
// The benchmark's own resident memory, from /proc/self/status.

#include <QFile>

inline double RssMiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}
