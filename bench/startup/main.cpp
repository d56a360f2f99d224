// Start-up figures, each over several runs after one that warms the disk cache (median and
// longest):
//  1. the window program from the start of its process to its first painted window, under an
//     Xvfb server of its own, each run in a fresh home folder (so it includes making the
//     home's command database);
//  2. qavcfg-cli --help;
//  3. qavcfg-cli search of one simulated module on 127.0.0.2, aimed at that address only.
// Usage: bench_startup [--runs N] [--display :D] [--search-wait MS] [--window NAME]
// (--display uses a running X server instead of starting Xvfb; --window measures another build
// of the window program in the same folder.) The CPU time the window program's UI thread used
// by its first paint is printed too: unlike the times, it hardly depends on what else the
// machine runs.

#include "FreeUdpPort.h"
#include "SimProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

void Out(const QString &ALine) {
    std::printf("%s\n", ALine.toLocal8Bit().constData());
    std::fflush(stdout);
}

/// CLOCK_MONOTONIC in ns: the clock the window program stamps its first paint with.
qint64 MonoNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

struct TrFigure {
    QList<double> Ms;
    double Median() const {
        QList<double> s = Ms;
        std::sort(s.begin(), s.end());
        return s.isEmpty()    ? -1
               : s.size() % 2 ? s[s.size() / 2]
                              : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
    }
    double Max() const { return Ms.isEmpty() ? -1 : *std::max_element(Ms.begin(), Ms.end()); }
    QString Text() const {
        QStringList runs;
        for (double v : Ms)
            runs << QString::number(v, 'f', 1);
        return QStringLiteral("median %1 ms, max %2 ms (runs: %3)")
            .arg(Median(), 0, 'f', 1)
            .arg(Max(), 0, 'f', 1)
            .arg(runs.join(QLatin1Char(' ')));
    }
};

/// Runs AWarmUp + ARuns times; ARun gives one time in ms, or a negative one on failure.
bool Measure(const QString &AsName, int ARuns, const std::function<double()> &ARun,
             TrFigure &AFig) {
    if (ARun() < 0) // warms the disk cache; not counted
        return false;
    for (int i = 0; i < ARuns; ++i) {
        const double ms = ARun();
        if (ms < 0)
            return false;
        AFig.Ms << ms;
    }
    Out(QStringLiteral("%1: %2").arg(AsName, AFig.Text()));
    return true;
}

/// An Xvfb server on a display it chooses itself (-displayfd), for as long as the object lives.
class TXvfb {
public:
    ~TXvfb() {
        if (FProc.state() != QProcess::NotRunning) {
            FProc.terminate();
            FProc.waitForFinished(5000);
        }
    }
    /// The display name (":N"), or empty when the server did not start.
    QString Start() {
        FProc.start(QStringLiteral("Xvfb"),
                    {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
        if (!FProc.waitForStarted(10000))
            return QString();
        QByteArray num;
        while (!num.contains('\n') && FProc.waitForReadyRead(10000))
            num += FProc.readAllStandardOutput();
        bool ok = false;
        const int n = num.trimmed().toInt(&ok);
        return ok ? QStringLiteral(":%1").arg(n) : QString();
    }

private:
    QProcess FProc;
};

/// One start of the window program in a fresh home: ms from starting its process to its
/// first-paint stamp, or -1. AUiCpu takes the CPU time its UI thread had used by then.
double WindowFirstPaint(const QString &AsProgram, const QString &AsDisplay, const QString &AsHome,
                        TrFigure &AUiCpu) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), AsDisplay);
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("QAV_FIRST_PAINT_STAMP"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setReadChannel(QProcess::StandardError);
    p.setStandardOutputFile(QProcess::nullDevice());
    const qint64 t0 = MonoNs();
    p.start(AsProgram, {"--home", AsHome});
    qint64 stamp = -1;
    qint64 uiCpuNs = -1;
    QByteArray err;
    while (stamp < 0 && p.waitForReadyRead(20000)) {
        err += p.readAllStandardError();
        for (const QByteArray &line : err.split('\n'))
            if (line.startsWith("first-paint "))
                if (const QList<QByteArray> f = line.simplified().split(' '); f.size() == 3) {
                    stamp = f[1].toLongLong();
                    uiCpuNs = f[2].toLongLong();
                }
    }
    p.terminate(); // a normal exit, which also writes the home's files
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    if (stamp < 0) {
        Out(QStringLiteral("window: no first paint; standard error: %1")
                .arg(QString::fromLocal8Bit(err + p.readAllStandardError()).trimmed()));
        return -1;
    }
    AUiCpu.Ms << double(uiCpuNs) / 1e6;
    return double(stamp - t0) / 1e6;
}

/// ms from starting AsProgram to its end, or -1 when it fails or its output lacks AsExpect.
double TimedRun(const QString &AsProgram, const QStringList &AArgs, const QString &AsExpect) {
    QProcess p;
    const qint64 t0 = MonoNs();
    p.start(AsProgram, AArgs);
    const bool done = p.waitForFinished(30000);
    const double ms = double(MonoNs() - t0) / 1e6;
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    if (!done || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 ||
        !out.contains(AsExpect)) {
        if (!done)
            p.kill();
        Out(QStringLiteral("%1 %2 failed: %3 %4")
                .arg(AsProgram, AArgs.join(QLatin1Char(' ')), out,
                     QString::fromLocal8Bit(p.readAllStandardError())));
        return -1;
    }
    return ms;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&args](const char *AsName, const QString &AsDefault) {
        const int i = args.indexOf(QString::fromLatin1(AsName));
        return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : AsDefault;
    };
    const int runs = qMax(1, option("--runs", "7").toInt());
    const int searchWait = qMax(1, option("--search-wait", "300").toInt());
    const QString bin = QCoreApplication::applicationDirPath();
    qputenv("QAV_BIN_DIR", bin.toLocal8Bit());

    QString display = option("--display", QString());
    TXvfb xvfb;
    if (display.isEmpty())
        display = xvfb.Start();
    if (display.isEmpty()) {
        Out(QStringLiteral("cannot start Xvfb"));
        return 1;
    }
    Out(QStringLiteral("window on display %1, %2 runs each after one warm-up run")
            .arg(display)
            .arg(runs));

    // In a fresh home each time (the figure of the result line), and again in one home that the
    // warm-up run made (Cfg.ini, Language.ini and data.db there already).
    const QString window = bin + QLatin1Char('/') + option("--window", QStringLiteral("qavcfg"));
    TrFigure paint, paintCpu;
    auto fresh = [&] {
        const QTemporaryDir home;
        return WindowFirstPaint(window, display, home.path(), paintCpu);
    };
    QTemporaryDir usedHome;
    TrFigure usedPaint, usedPaintCpu;
    auto used = [&] { return WindowFirstPaint(window, display, usedHome.path(), usedPaintCpu); };
    if (!Measure(QStringLiteral("window first paint, fresh home"), runs, fresh, paint) ||
        !Measure(QStringLiteral("window first paint, home used before"), runs, used, usedPaint))
        return 1;
    for (TrFigure *f : {&paintCpu, &usedPaintCpu}) {
        f->Ms.removeFirst(); // the warm-up run's
        Out(QStringLiteral("window UI thread's CPU time by its first paint, %1: %2")
                .arg(f == &paintCpu ? "fresh home" : "home used before", f->Text()));
    }
    TrFigure help, search;
    const QString cli = bin + QStringLiteral("/qavcfg-cli");
    if (!Measure(
            QStringLiteral("qavcfg-cli --help"), runs,
            [&] { return TimedRun(cli, {"--help"}, QStringLiteral("Usage:")); }, help))
        return 1;

    // One module on 127.0.0.2; the search goes to that address only.
    const quint16 port = FreeUdpPort();
    TSimProcess sim;
    if (!sim.Start({"--count", "1", "--port", QString::number(port), "--db", bin + "/data.db"})) {
        Out(QStringLiteral("the simulator did not start: %1").arg(sim.Errors()));
        return 1;
    }
    QTemporaryDir home;
    const QStringList searchArgs{"--home",
                                 home.path(),
                                 "search",
                                 "--target",
                                 "127.0.0.2",
                                 "--port",
                                 QString::number(port),
                                 "--wait",
                                 QString::number(searchWait)};
    if (!Measure(
            QStringLiteral("qavcfg-cli search (--wait %1)").arg(searchWait), runs,
            [&] { return TimedRun(cli, searchArgs, QStringLiteral("127.0.0.2 ")); }, search))
        return 1;
    Out(QStringLiteral("RESULT startup window_first_paint_ms=%1 cli_help_ms=%2 cli_search_ms=%3")
            .arg(qRound(paint.Median()))
            .arg(qRound(help.Median()))
            .arg(qRound(search.Median())));
    return 0;
}
