#pragma once
// A small filesystem that a test can fill to the last byte: the running test function is run
// again by this same executable inside a private mount namespace (unshare --mount) with a tmpfs
// of a few KiB mounted on a temporary folder. Nothing outside that namespace sees the mount, and
// it is gone when the inner run ends. Mounting needs root; other users skip.
//
//     const QString dir = SmallDiskDir();
//     if (dir.isEmpty()) {
//         const TrSmallDiskRun run = RunOnSmallDisk(64);
//         if (!run.sSkip.isEmpty())
//             QSKIP(qPrintable(run.sSkip));
//         QVERIFY2(run.iExit == 0, qPrintable(run.sOutput));
//         return;
//     }
//     ... the test itself, with its files in dir ...

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <sys/statvfs.h>
#include <unistd.h>

inline constexpr const char *cSmallDiskEnv = "QAV_TEST_SMALL_DISK";

/// The small filesystem's folder when this run is the inner one; empty in the outer run.
inline QString SmallDiskDir() {
    return qEnvironmentVariable(cSmallDiskEnv);
}

struct TrSmallDiskRun {
    QString sSkip;   ///< why the inner run could not be made; empty when it ran
    int iExit = -1;  ///< the inner run's exit status (0: the test function passed)
    QString sOutput; ///< everything the inner run printed
};

/// Runs the current test function (and data row) again inside a new mount namespace, with a
/// tmpfs of AiKiB KiB mounted on a new temporary folder named by SmallDiskDir() in that run.
inline TrSmallDiskRun RunOnSmallDisk(int AiKiB) {
    TrSmallDiskRun run;
    if (::geteuid() != 0) {
        run.sSkip = QStringLiteral("mounting a small filesystem needs root");
        return run;
    }
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty()) {
        run.sSkip = QStringLiteral("unshare (util-linux) is not installed");
        return run;
    }
    QTemporaryDir mountPoint;
    QString function = QString::fromLatin1(QTest::currentTestFunction());
    if (QTest::currentDataTag())
        function += QLatin1Char(':') + QString::fromUtf8(QTest::currentDataTag());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(cSmallDiskEnv), mountPoint.path());
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Exit 77 from the script: the mount itself was refused (a container without the right).
    p.start(unshare, {QStringLiteral("--mount"), QStringLiteral("--propagation"),
                      QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("mount -t tmpfs -o size=\"$1k\" qavsmall \"$2\" || exit 77; "
                                     "exec \"$3\" \"$4\""),
                      QStringLiteral("sh"), QString::number(AiKiB), mountPoint.path(),
                      QCoreApplication::applicationFilePath(), function});
    if (!p.waitForStarted(10000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(5000);
        run.sOutput = QString::fromLocal8Bit(p.readAll());
        run.iExit = -1;
        return run;
    }
    run.sOutput = QString::fromLocal8Bit(p.readAll());
    run.iExit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (run.iExit == 77 || run.sOutput.contains(QLatin1String("unshare failed")))
        run.sSkip = QStringLiteral("no private mount namespace here: ") + run.sOutput.trimmed();
    return run;
}

/// Fills the filesystem that holds ADir with a file "filler" until not one more byte fits.
/// False when the filesystem still reports free space afterwards.
inline bool FillDisk(const QString &ADir) {
    QFile filler(ADir + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    while (filler.write(block) > 0) {
    }
    while (filler.write("f", 1) > 0) {
    }
    filler.close();
    struct statvfs st {};
    return ::statvfs(QFile::encodeName(ADir).constData(), &st) == 0 && st.f_bavail == 0;
}
