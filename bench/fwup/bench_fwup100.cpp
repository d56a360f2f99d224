// 100 simulated modules on one link upgraded by one "qavcfg-cli upgrade --all" call, against
// one module's upgrade alone on the same link, side by side in one run: the program in this
// process's network namespace, the modules (one simulator, one address each, boot loaders on)
// in a second one joined by a veth pair. Every module keeps the image it received; each must
// equal the file from its byte 4 on. Then the same with --parallel 4, 8, 16, 32, 64 and 100.
// Usage: bench_fwup100 [--modules N] [--size BYTES] [--wait MS] [--restart-ms MS]
//                      [--parallel LIST]
//        (root only; prints "SKIP ..." otherwise)

#include "ModuleNetns.h"
#include "RunProgram.h"
#include "TestHome.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

int Fail(const QString &AsWhat) {
    std::fprintf(stderr, "bench_fwup100: %s\n", qPrintable(AsWhat));
    return 1;
}

/// The value of "--NAME VALUE" in AArgs, ADefault when absent.
QString ArgValue(const QStringList &AArgs, const QString &AsName, const QString &ADefault) {
    const qsizetype i = AArgs.indexOf(QStringLiteral("--") + AsName);
    return i > 0 && i + 1 < AArgs.size() ? AArgs.at(i + 1) : ADefault;
}

/// A firmware file's bytes: the flag the boot loaders send, then an image whose blocks differ.
QByteArray Firmware(qint64 ASize) {
    QByteArray d("QV01");
    d.reserve(4 + ASize);
    for (qint64 i = 0; i < ASize; ++i)
        d.append(char((i * 131 + i / 4093) & 0xFF));
    return d;
}

/// Processor time (user and system) of process APid so far, in ms; 0 when unknown.
qint64 ProcessCpuMs(qint64 APid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(APid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> f = stat.readAll().split(')').last().trimmed().split(' ');
    return f.size() > 12
               ? (f.at(11).toLongLong() + f.at(12).toLongLong()) * 1000 / ::sysconf(_SC_CLK_TCK)
               : 0;
}

/// Processor time of the children this process waited for, in ms.
qint64 ChildrenCpuMs() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return (qint64(u.ru_utime.tv_sec) + u.ru_stime.tv_sec) * 1000 +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000;
}

struct TrUpgrade {
    int iExit = -1;
    qint64 iMs = 0;
    qint64 iProgramCpuMs = 0; ///< the command-line program's processor time
    qint64 iSimCpuMs = 0;     ///< the simulator's, during the same run
    int iSuccess = 0;         ///< modules the program reported as upgraded
    int iIdentical = 0;       ///< modules whose kept image equals the file's
    QString sOut, sErr;
};

class TFwUpBench {
public:
    TFwUpBench(const QString &AsFirmware, const QString &AsImages, const QString &AsWait,
               qint64 ASimPid)
        : FsFirmware(AsFirmware), FsImages(AsImages), FsWait(AsWait), FiSimPid(ASimPid) {
        QFile f(AsFirmware);
        if (f.open(QIODevice::ReadOnly))
            FImage = f.readAll().mid(4);
    }

    /// The modules the simulator announced: address to MAC.
    void TakeModules(const QString &AsSimOutput) {
        static const QRegularExpression line(
            QStringLiteral("^module \\d+ (\\S+):\\d+ ([0-9A-F]{12}) "),
            QRegularExpression::MultilineOption);
        for (auto it = line.globalMatch(AsSimOutput); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            FMacs.insert(m.captured(1), m.captured(2));
        }
    }
    int Modules() const { return int(FMacs.size()); }

    /// Runs "qavcfg-cli upgrade" with AArgs after FILE (timed from start to exit) and counts
    /// the modules of AModules that it reported upgraded and that hold the file's image.
    TrUpgrade Run(const QStringList &AModuleArgs, const QStringList &AArgs,
                  const QStringList &AModules) {
        for (const QString &f : QDir(FsImages).entryList(QDir::Files))
            QFile::remove(QDir(FsImages).filePath(f));
        TTestHome home;
        const qint64 cpu0 = ChildrenCpuMs(), sim0 = ProcessCpuMs(FiSimPid);
        QElapsedTimer t;
        t.start();
        const TrCmd cmd =
            ::Run(QCoreApplication::applicationDirPath() + QStringLiteral("/qavcfg-cli"),
                  QStringList{"upgrade"} + AModuleArgs +
                      QStringList{FsFirmware, "--home", home.Path(), "--wait", FsWait} + AArgs,
                  900000);
        TrUpgrade r;
        r.iMs = t.elapsed();
        r.iProgramCpuMs = ChildrenCpuMs() - cpu0;
        r.iSimCpuMs = ProcessCpuMs(FiSimPid) - sim0;
        r.iExit = cmd.Exit;
        r.sOut = cmd.Out;
        r.sErr = cmd.Err;
        // One line per module: ADDRESS MAC success|failure REASON SECONDS.
        QSet<QString> upgraded;
        for (const QString &l : cmd.OutLines()) {
            const QStringList f = l.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (f.size() >= 3 && f.at(2) == QLatin1String("success") && AModules.contains(f.at(0)))
                upgraded.insert(f.at(0));
        }
        r.iSuccess = int(upgraded.size());
        // A module keeps its image just after its last acknowledgement, which is what ends
        // its upgrade for the program.
        const QDeadlineTimer settle(5000);
        while ((r.iIdentical = Identical(AModules)) < AModules.size() && !settle.hasExpired())
            QTest::qWait(20);
        return r;
    }

    qint64 ImageSize() const { return FImage.size(); }

private:
    /// The modules of AModules whose kept image equals the file's.
    int Identical(const QStringList &AModules) const {
        int n = 0;
        for (const QString &ip : AModules) {
            QFile kept(QDir(FsImages).filePath(FMacs.value(ip) + QStringLiteral(".bin")));
            if (!FImage.isEmpty() && kept.open(QIODevice::ReadOnly) && kept.readAll() == FImage)
                ++n;
        }
        return n;
    }

    QString FsFirmware, FsImages, FsWait;
    qint64 FiSimPid;
    QByteArray FImage;
    QHash<QString, QString> FMacs;
};

void PrintRun(const char *AsWhat, const TrUpgrade &ARun, int AiModules) {
    // One module's upgrade prints its steps, not a line per module.
    const QString reported =
        AiModules > 1
            ? QStringLiteral("%1 of %2 reported upgraded, ").arg(ARun.iSuccess).arg(AiModules)
            : QString();
    std::printf("%s: exit %d, %.2f s, %s%d of %d images identical; "
                "processor time: program %.2f s, simulator %.2f s\n",
                AsWhat, ARun.iExit, double(ARun.iMs) / 1000, qPrintable(reported), ARun.iIdentical,
                AiModules, double(ARun.iProgramCpuMs) / 1000, double(ARun.iSimCpuMs) / 1000);
    // Each module's own time (the last field of its line): how long one waits in the crowd.
    QList<double> own;
    for (const QString &l : ARun.sOut.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (l.contains(QLatin1String(" success ")))
            own << l.section(QLatin1Char(' '), -1).toDouble();
    std::sort(own.begin(), own.end());
    if (own.size() > 1)
        std::printf("  each module: %.1f s fastest, %.1f s median, %.1f s slowest\n", own.first(),
                    own.at(own.size() / 2), own.last());
    if (ARun.iExit != 0 || ARun.iIdentical != AiModules) {
        // What the program said of the modules that failed, and why it stopped.
        for (const QString &l : ARun.sOut.split(QLatin1Char('\n')))
            if (l.contains(QLatin1String(" failure ")))
                std::printf("  %s\n", qPrintable(l));
        std::printf("%s", qPrintable(ARun.sErr.right(2000)));
    }
}

bool AllGood(const TrUpgrade &ARun, int AiModules) {
    return ARun.iExit == 0 && ARun.iIdentical == AiModules;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    TModuleNetns ns;
    // The boot loaders drop and retake their addresses: each module in a /32 of its own.
    if (!ns.Prepare(args, "fwup100", 100, true))
        return 0;
    bool okSize = false;
    const qint64 size = ArgValue(args, "size", "500000").toLongLong(&okSize);
    if (!okSize || size < 1 || size > 32 * 1024 * 1024)
        return Fail(QStringLiteral("--size needs 1 to 33554432 bytes"));
    const QString wait = ArgValue(args, "wait", "1000");
    // A module restarting into its boot loader takes a while; with 0 the simulated ones are
    // there at once and the run measures processor time on this machine rather than overlap.
    const QString restartMs = ArgValue(args, "restart-ms", "2000");
    QList<int> sweep;
    for (const QString &n : ArgValue(args, "parallel", "4,8,16,32,64,100").split(QLatin1Char(',')))
        if (n.toInt() > 0)
            sweep << n.toInt();

    QTemporaryDir dir;
    const QString firmware = dir.filePath(QStringLiteral("fw.bin"));
    const QString images = dir.filePath(QStringLiteral("kept"));
    QFile fw(firmware);
    if (!dir.isValid() || !QDir(dir.path()).mkdir(QStringLiteral("kept")) ||
        !fw.open(QIODevice::WriteOnly) || fw.write(Firmware(size)) != 4 + size)
        return Fail(QStringLiteral("cannot write the firmware file"));
    fw.close();

    TSimProcess sim;
    if (!ns.StartSim(sim, {"--boot", "--boot-save", images, "--boot-restart-ms", restartMs}))
        return Fail(QStringLiteral("qavsim did not start: ") + sim.Errors());
    TFwUpBench bench(firmware, images, wait, sim.Process().processId());
    bench.TakeModules(sim.Output());
    const int modules = ns.Modules();
    if (bench.Modules() != modules)
        return Fail(QStringLiteral("the simulator announced %1 modules").arg(bench.Modules()));
    QStringList all;
    for (int i = 0; i < modules; ++i)
        all << TModuleNetns::ModuleIp(i);
    std::printf("%d modules on one veth link, image %lld bytes, search wait %s ms, modules "
                "restart in %s ms\n",
                modules, static_cast<long long>(bench.ImageSize()), qPrintable(wait),
                qPrintable(restartMs));

    // One module alone, found by its own search as "upgrade MODULE FILE" does; the median of
    // three, so one slow start does not set the yardstick.
    QList<qint64> ones;
    for (int run = 0; run < 3; ++run) {
        const TrUpgrade one = bench.Run({all.first()}, {}, {all.first()});
        PrintRun("one module", one, 1);
        if (!AllGood(one, 1))
            return Fail(QStringLiteral("the upgrade of one module failed"));
        ones << one.iMs;
    }
    std::sort(ones.begin(), ones.end());
    const qint64 oneMs = ones.at(1);

    // Every module the search finds, in one call, with the program's own parallel default.
    const TrUpgrade every = bench.Run({"--all"}, {}, all);
    PrintRun("all modules", every, modules);
    const bool good = AllGood(every, modules) && every.iSuccess == modules;
    const double ratio = double(every.iMs) / double(qMax<qint64>(1, oneMs));
    std::printf("one module %.2f s (median of 3), %d modules %.2f s: %.2f x\n",
                double(oneMs) / 1000, modules, double(every.iMs) / 1000, ratio);
    // A run with a failed or altered module has no ratio: it is not measured, never passed.
    std::printf("RESULT fwup100 modules=%d success=%d identical=%d one_ms=%lld all_ms=%lld%s\n",
                modules, every.iSuccess, every.iIdentical, static_cast<long long>(oneMs),
                static_cast<long long>(every.iMs),
                good ? qPrintable(QStringLiteral(" ratio=%1").arg(ratio, 0, 'f', 2)) : "");

    int best = 0;
    qint64 bestMs = 0;
    bool sweepGood = true;
    for (int n : sweep) {
        const TrUpgrade r = bench.Run({"--all"}, {"--parallel", QString::number(n)}, all);
        PrintRun(qPrintable(QStringLiteral("all modules, --parallel %1").arg(n)), r, modules);
        const bool ok = AllGood(r, modules) && r.iSuccess == modules;
        sweepGood = sweepGood && ok;
        std::printf("RESULT fwup100_parallel parallel=%d success=%d identical=%d all_ms=%lld "
                    "ratio=%.2f\n",
                    n, r.iSuccess, r.iIdentical, static_cast<long long>(r.iMs),
                    double(r.iMs) / double(qMax<qint64>(1, oneMs)));
        if (ok && (best == 0 || r.iMs < bestMs)) {
            best = n;
            bestMs = r.iMs;
        }
    }
    if (best > 0)
        std::printf("fastest: --parallel %d, %.2f s\n", best, double(bestMs) / 1000);
    return good && sweepGood ? 0 : 1;
}
