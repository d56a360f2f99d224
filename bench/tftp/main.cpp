// bench_tftp: our TFTP server against tftpd-hpa, side by side on the same veth link between two
// network namespaces (nftables drops datagrams at random on arrival in both, for loss). The client
// is the same for both: the TFTP client of the core library, run by this program as a process of
// its own in the second namespace; the runs of the two servers alternate, so a change in the
// machine's load falls on both. Then the clients a module's owner would use (atftp, tftp-hpa,
// curl) fetch under loss from both servers: completion, time and ratio. Run as root:
//     build/bin/bench_tftp [--runs N]
// Prints one line per measurement and the ratios. Nothing leaves the two namespaces.

#include "FwUpObserverStub.h"
#include "TestNetns.h"
#include "uFwUpSvr.h"
#include "uTftpLink.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

const QString cServer = QStringLiteral("10.210.0.1");
const QString cClient = QStringLiteral("10.210.0.2");
constexpr quint16 cHpaPort = 1069;

QByteArray Image(qint64 ASize) {
    QByteArray d(ASize, Qt::Uninitialized);
    for (qint64 i = 0; i < ASize; ++i)
        d[i] = char((i * 131 + i / 4093) & 0xFF);
    return d;
}

/// Serves one image (the file's bytes after a 4-byte flag) to everybody.
class TServeAll : public TFwUpObserverStub {
public:
    QByteArray File;
    void HandleReadFile(const TPeerInfo &, bool &AGrant, QIODevice *&AStream) override {
        Serve(File, AGrant, AStream);
    }
};

struct TrFetch {
    bool bOk = false;
    double dSeconds = 0;
    qint64 iDataReceived = 0; ///< data datagrams that reached the client
    QString sStatus;
};

/// The client side of one transfer, in the calling process (the child run in the other
/// namespace): fetches AsFile from AsServer:APort and compares it with AsExpect. Prints
/// "ok SECONDS DATA" or "failed STATUS DATA".
int FetchHere(const QStringList &AArgs) {
    // SERVER PORT FILE EXPECT OPTIONS ACKTWICE (after --fetch)
    if (AArgs.size() < 6)
        return 2;
    TrTftpFetch f;
    f.sFileName = AArgs.at(2);
    f.iRetries = 30;
    f.bAckTwice = AArgs.at(5) == QLatin1String("1");
    const QStringList opts = AArgs.at(4).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &o : opts)
        f.Options.append({o.section(QLatin1Char('='), 0, 0), o.section(QLatin1Char('='), 1)});
    QFile expect(AArgs.at(3));
    if (!expect.open(QIODevice::ReadOnly))
        return 2;
    const QByteArray want = expect.readAll();
    TTftpClient client(QHostAddress(AArgs.at(0)), quint16(AArgs.at(1).toUInt()), f);
    QString err;
    if (!client.Open(QHostAddress::AnyIPv4, err))
        return 2;
    QEventLoop loop;
    bool ok = false;
    QString status;
    QObject::connect(&client, &TTftpLink::finished, &loop, [&](bool AbOk, const QString &AsSt) {
        ok = AbOk;
        status = AsSt;
        loop.quit();
    });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QElapsedTimer t;
    t.start();
    client.Start();
    loop.exec();
    const double secs = double(t.nsecsElapsed()) / 1e9;
    if (ok && client.Receiver().Data() != want) {
        ok = false;
        status = QStringLiteral("data differs");
    }
    std::printf("%s %.6f %lld %s\n", ok ? "ok" : "failed", secs,
                static_cast<long long>(client.Receiver().DataReceived()),
                qPrintable(status.isEmpty() ? QStringLiteral("-") : status));
    // Stay a moment, so a repeated last block is acknowledged again.
    QEventLoop dally;
    QTimer::singleShot(200, &dally, &QEventLoop::quit);
    dally.exec();
    return 0;
}

/// Runs the client in the peer namespace as a process of its own, so it never shares a thread
/// with the server under test; the server keeps running in this process's event loop.
class TBench {
public:
    TBench(qavtest::TPeerNetns &APeer, const QString &AsDir) : FPeer(APeer), FsDir(AsDir) {}

    TrFetch Fetch(quint16 APort, const QString &AsFile, const TTftpOptions &AOptions,
                  bool AbAckTwice) {
        QStringList opts;
        for (const auto &o : AOptions)
            opts << o.first + QLatin1Char('=') + o.second;
        QProcess p;
        QEventLoop loop;
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        p.start(QStringLiteral("ip"),
                FPeer.Exec(QCoreApplication::applicationFilePath(),
                           {"--fetch", cServer, QString::number(APort), AsFile,
                            FsDir + QLatin1Char('/') + AsFile, opts.join(QLatin1Char(',')),
                            AbAckTwice ? "1" : "0"}));
        loop.exec();
        TrFetch r;
        const QStringList out =
            QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed().split(QLatin1Char(' '));
        r.bOk = out.value(0) == QLatin1String("ok");
        r.dSeconds = out.value(1).toDouble();
        r.iDataReceived = out.value(2).toLongLong();
        r.sStatus = out.mid(3).join(QLatin1Char(' '));
        return r;
    }

    /// Runs AsProgram in the peer namespace with AArgs (%H server, %P port, %F file, %O output),
    /// and checks what it wrote against the served image. At most AiLimitMs.
    TrFetch FetchWith(const QString &AsProgram, QStringList AArgs, quint16 APort,
                      const QString &AsFile, int AiLimitMs) {
        const QString out = FsDir + QStringLiteral("/got-") + AsFile;
        QFile::remove(out);
        for (QString &a : AArgs)
            a.replace(QLatin1String("%H"), cServer)
                .replace(QLatin1String("%P"), QString::number(APort))
                .replace(QLatin1String("%F"), AsFile)
                .replace(QLatin1String("%O"), out);
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        QEventLoop loop;
        QObject::connect(&p, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral("ip"), FPeer.Exec(AsProgram, AArgs));
        limit.start(AiLimitMs);
        loop.exec();
        TrFetch r;
        r.dSeconds = double(t.nsecsElapsed()) / 1e9;
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(3000);
            r.sStatus = QStringLiteral("no end after %1 s").arg(AiLimitMs / 1000);
            return r;
        }
        QFile got(out), want(FsDir + QLatin1Char('/') + AsFile);
        const bool same = got.open(QIODevice::ReadOnly) && want.open(QIODevice::ReadOnly) &&
                          got.readAll() == want.readAll();
        r.bOk = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && same;
        if (!r.bOk)
            r.sStatus = QStringLiteral("exit %1%2: %3")
                            .arg(p.exitCode())
                            .arg(same ? "" : ", file differs")
                            .arg(QString::fromLocal8Bit(p.readAll()).simplified().right(160));
        QFile::remove(out);
        return r;
    }

private:
    qavtest::TPeerNetns &FPeer;
    QString FsDir;
};

double Median(QList<double> AValues) {
    std::sort(AValues.begin(), AValues.end());
    return AValues.isEmpty() ? 0 : AValues.at(AValues.size() / 2);
}

TTftpOptions Opts(std::initializer_list<QPair<QString, QString>> A) {
    return TTftpOptions(A);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int runs = 5;
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--fetch"))
        return FetchHere(args.mid(2));
    // --only TEXT: just the cases whose title contains TEXT.
    const int only = int(args.indexOf(QStringLiteral("--only")));
    const QString onlyText = only > 0 ? args.value(only + 1) : QString();
    const int at = int(args.indexOf(QStringLiteral("--runs")));
    if (at > 0 && at + 1 < args.size())
        runs = qMax(1, args.at(at + 1).toInt());
    const QString hpa = QStringLiteral("/usr/sbin/in.tftpd");
    if (!QFile::exists(hpa)) {
        std::fprintf(stderr, "bench_tftp: tftpd-hpa is missing (scripts/setup.sh)\n");
        return 77;
    }
    QString err;
    if (!qavtest::EnterOwnNetns(err)) {
        std::fprintf(stderr, "bench_tftp: %s\n", qPrintable(err));
        return 77;
    }
    qavtest::TPeerNetns peer;
    QString here, there;
    if (!peer.Create(err) || !peer.AddLink(cServer, cClient, here, there, err)) {
        std::fprintf(stderr, "bench_tftp: %s\n", qPrintable(err));
        return 1;
    }

    // The image files: ours serves from memory, tftpd-hpa from a folder of its own.
    QTemporaryDir dir(QStringLiteral("/tmp/qavbench-XXXXXX"));
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther);
    struct TrImage {
        QString sName;
        QByteArray Data;
    };
    const QList<TrImage> images{
        {"1m.bin", Image(1 << 20)}, {"64k.bin", Image(64 << 10)}, {"33m.bin", Image(33 << 20)}};
    for (const TrImage &i : images) {
        QFile f(dir.filePath(i.sName));
        f.open(QIODevice::WriteOnly);
        f.write(i.Data);
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    }
    QProcess tftpd;
    tftpd.start(hpa, {"--foreground", "--secure", "--user", "root", "--address",
                      QStringLiteral("%1:%2").arg(cServer).arg(cHpaPort), dir.path()});
    if (!tftpd.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_tftp: in.tftpd does not start\n");
        return 1;
    }

    // Ours: one server per image would be odd; the observer serves by file name instead.
    TFwUpSvr svr;
    TServeAll serve;
    svr.SetLocalAddresses({cServer});
    svr.RegisterObserver(&serve);
    if (!svr.StartServer()) {
        std::fprintf(stderr, "bench_tftp: our server does not start\n");
        return 1;
    }
    TBench bench(peer, dir.path());
    {
        QEventLoop settle; // tftpd-hpa binding its port
        QTimer::singleShot(300, &settle, &QEventLoop::quit);
        settle.exec();
    }

    auto image = [&](const QString &AName) {
        for (const TrImage &i : images)
            if (i.sName == AName)
                return i.Data;
        return QByteArray();
    };
    struct TrCase {
        QString sKey; // its name in the RESULT line
        QString sTitle;
        QString sFile;
        TTftpOptions Options;
        int iLoss = 0;
        bool bAckTwice = false;
        int iRuns = 1;
    };
    // The medians of ours and of tftpd-hpa, their runs alternating.
    auto measure = [&](const TrCase &ACase, TrFetch &AOurs, TrFetch &AHpa) {
        serve.File = QByteArray("QV01") + image(ACase.sFile);
        QList<double> ours, theirs;
        for (int i = 0; i < ACase.iRuns; ++i) {
            if (ours.size() == i) {
                AOurs = bench.Fetch(69, ACase.sFile, ACase.Options, ACase.bAckTwice);
                if (AOurs.bOk)
                    ours << AOurs.dSeconds;
            }
            if (theirs.size() == i) {
                AHpa = bench.Fetch(cHpaPort, ACase.sFile, ACase.Options, ACase.bAckTwice);
                if (AHpa.bOk)
                    theirs << AHpa.dSeconds;
            }
        }
        return std::make_pair(ours.size() == ACase.iRuns ? Median(ours) : -1.0,
                              theirs.size() == ACase.iRuns ? Median(theirs) : -1.0);
    };
    const QList<TrCase> cases{
        {"blk512", "1 MiB, blksize 512", "1m.bin", Opts({{"blksize", "512"}}), 0, false, runs},
        {"blk1468", "1 MiB, blksize 1468", "1m.bin", Opts({{"blksize", "1468"}}), 0, false, runs},
        {"loss10", "64 KiB, blksize 512, 10% loss both ways", "64k.bin", Opts({{"blksize", "512"}}),
         10, false, runs},
        {"win1", "1 MiB, blksize 1468, windowsize 1", "1m.bin",
         Opts({{"blksize", "1468"}, {"windowsize", "1"}}), 0, false, runs},
        {"win16", "1 MiB, blksize 1468, windowsize 16", "1m.bin",
         Opts({{"blksize", "1468"}, {"windowsize", "16"}}), 0, false, runs},
        {"acktwice", "1 MiB, blksize 512, every ACK sent twice", "1m.bin",
         Opts({{"blksize", "512"}}), 0, true, runs},
        {"rollover", "33 MiB, blksize 512 (block numbers roll over)", "33m.bin",
         Opts({{"blksize", "512"}}), 0, false, runs},
    };
    std::printf("%-52s %12s %12s %8s\n", "case (median of the runs)", "ours (s)", "tftpd-hpa (s)",
                "ratio");
    QList<double> window;
    for (const TrCase &c : cases) {
        if (!onlyText.isEmpty() && !c.sTitle.contains(onlyText))
            continue;
        if (!peer.DropUdp(c.iLoss)) {
            std::fprintf(stderr, "bench_tftp: nft cannot drop datagrams\n");
            return 1;
        }
        TrFetch lastOurs, lastHpa;
        const auto [ours, theirs] = measure(c, lastOurs, lastHpa);
        if (c.sTitle.contains(QLatin1String("windowsize")))
            window << ours;
        std::printf("%-52s %12.3f %12.3f %7.1fx", qPrintable(c.sTitle), ours, theirs,
                    ours > 0 && theirs > 0 ? theirs / ours : 0.0);
        if (c.bAckTwice || c.sFile == QLatin1String("33m.bin")) {
            const qint64 blocks = image(c.sFile).size() / 512 + 1;
            std::printf("  data received: ours %lld, tftpd-hpa %lld of %lld blocks%s%s",
                        static_cast<long long>(lastOurs.iDataReceived),
                        static_cast<long long>(lastHpa.iDataReceived),
                        static_cast<long long>(blocks), lastOurs.bOk ? ", ours intact" : "",
                        lastHpa.bOk ? ", tftpd-hpa intact" : "");
        }
        if (!lastOurs.bOk)
            std::printf("  ours failed: %s after %lld data blocks", qPrintable(lastOurs.sStatus),
                        static_cast<long long>(lastOurs.iDataReceived));
        if (!lastHpa.bOk)
            std::printf("  tftpd-hpa failed: %s after %lld data blocks",
                        qPrintable(lastHpa.sStatus), static_cast<long long>(lastHpa.iDataReceived));
        std::printf("\n");
        std::printf("RESULT tftp %s ours_s=%.3f hpa_s=%.3f ratio=%.2f intact=%s\n",
                    qPrintable(c.sKey), ours, theirs, ours > 0 && theirs > 0 ? theirs / ours : 0.0,
                    lastOurs.bOk ? "yes" : "no");
        std::fflush(stdout);
    }
    // The clients a module's owner would use, under loss, once each against each server. A
    // transfer that has not ended after its limit counts as failed.
    struct TrClientCase {
        QString sKey;
        QString sProgram;
        QStringList Args;
        QString sFile;
        int iLoss;
    };
    const QStringList atftp{"-g", "-r", "%F", "-l", "%O", "%H", "%P"};
    const QStringList tftpHpa{"-m", "binary", "%H", "%P", "-c", "get", "%F", "%O"};
    const QStringList curl{"-s", "-S", "-o", "%O", "tftp://%H:%P/%F"};
    const QList<TrClientCase> clients{
        {"atftp_1m_loss5", "atftp", atftp, "1m.bin", 5},
        {"atftp_64k_loss10", "atftp", atftp, "64k.bin", 10},
        {"tftp-hpa_64k_loss5", "tftp", tftpHpa, "64k.bin", 5},
        {"tftp-hpa_64k_loss10", "tftp", tftpHpa, "64k.bin", 10},
        {"curl_64k_loss5", "curl", curl, "64k.bin", 5},
        {"curl_64k_loss10", "curl", curl, "64k.bin", 10},
    };
    constexpr int cClientLimitMs = 90000;
    for (const TrClientCase &c : clients) {
        const QString title =
            QStringLiteral("%1 client, %2, %3% loss both ways")
                .arg(c.sProgram == QLatin1String("tftp") ? "tftp-hpa" : c.sProgram,
                     c.sFile == QLatin1String("1m.bin") ? "1 MiB" : "64 KiB")
                .arg(c.iLoss);
        if (!onlyText.isEmpty() && !title.contains(onlyText))
            continue;
        if (QStandardPaths::findExecutable(c.sProgram).isEmpty()) {
            std::printf("%-52s not installed (scripts/setup.sh --test)\n", qPrintable(title));
            continue;
        }
        if (!peer.DropUdp(c.iLoss)) {
            std::fprintf(stderr, "bench_tftp: nft cannot drop datagrams\n");
            return 1;
        }
        serve.File = QByteArray("QV01") + image(c.sFile);
        const TrFetch ours = bench.FetchWith(c.sProgram, c.Args, 69, c.sFile, cClientLimitMs);
        const TrFetch theirs =
            bench.FetchWith(c.sProgram, c.Args, cHpaPort, c.sFile, cClientLimitMs);
        // A server that failed is taken at the time it was given: the ratio is then a floor.
        const double ratio = ours.bOk ? theirs.dSeconds / ours.dSeconds : 0.0;
        std::printf("%-52s %11.3f%s %11.3f%s %7.1fx", qPrintable(title), ours.dSeconds,
                    ours.bOk ? " " : "!", theirs.dSeconds, theirs.bOk ? " " : "!", ratio);
        if (!ours.bOk)
            std::printf("  ours failed: %s", qPrintable(ours.sStatus));
        if (!theirs.bOk)
            std::printf("  tftpd-hpa failed: %s", qPrintable(theirs.sStatus));
        std::printf("\n");
        std::printf("RESULT tftp %s ours_s=%.3f hpa_s=%.3f ratio=%.2f done=%d hpa_done=%d\n",
                    qPrintable(c.sKey), ours.dSeconds, theirs.dSeconds, ratio, ours.bOk ? 1 : 0,
                    theirs.bOk ? 1 : 0);
        std::fflush(stdout);
    }
    peer.DropUdp(0);
    if (window.size() == 2 && window.at(1) > 0)
        std::printf("windowsize 16 against 1 (ours, tftpd-hpa has no windowsize): %.1fx\n",
                    window.at(0) / window.at(1));
    tftpd.terminate();
    tftpd.waitForFinished(3000);
    return 0;
}
