// The window under a flooding module, on loopback only: a sender thread aims at the window's
// endpoint (bound on 127.0.0.1 by a search of 127.0.0.2)
// 1. 10 000 datagrams per second for 10 s: search replies with ever-new MACs, each from a new
//    address and port (so each would be a new device), mixed half and half with AT replies
//    from one module;
// 2. then 64 KiB datagrams (the largest UDP payload) as fast as the sender can, for 5 s.
// Meanwhile the resident memory (VmRSS) is sampled and a 1 ms timer measures the longest
// event-loop stall. Prints "RESULT flood peak_rss_mib=N end_rss_mib=N devices=N log_lines=N
// max_stall_ms=N p99_stall_ms=N max_cpu_ms=N" last.

#include "BenchRss.h"
#include "FreeUdpPort.h"
#include "StallProbe.h"
#include "TestHome.h"
#include "uAppSession.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uLogWidget.h"
#include "uMain.h"
#include "uSendIntf.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTreeWidget>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int cRatePerS = 10000;
constexpr int cFloodS = 10;
constexpr int cBigS = 5;
constexpr int cBigSize = 65507; // the largest UDP payload over IPv4

sockaddr_in Addr(quint32 AHostOrder, quint16 APort) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(AHostOrder);
    a.sin_port = htons(APort);
    return a;
}

/// The flooding sender: plain sockets on its own thread, paced against the clock.
class TFlooder {
public:
    explicit TFlooder(quint16 ATarget) : FTo(Addr(0x7F000001, ATarget)) {}
    ~TFlooder() {
        FbStop = true;
        if (FThread.joinable())
            FThread.join();
    }
    void Start() {
        FThread = std::thread([this] { Run(); });
    }
    std::atomic<int> Phase{0}; ///< 1 flood, 2 big datagrams, 3 done
    std::atomic<qint64> Sent{0};

private:
    void Run() {
        const int module = ::socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in from = Addr(0x7F000002, 0);
        ::bind(module, reinterpret_cast<const sockaddr *>(&from), sizeof from);
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        Phase = 1;
        for (qint64 i = 0; i < qint64(cRatePerS) * cFloodS && !FbStop; ++i) {
            if (i % 2 == 0) {
                // A search reply from a new address and port, with a new MAC.
                const quint32 n = quint32(i / 2);
                const quint32 ip = 0x7F010000 + (n % 60000) + 1;
                const QByteArray reply = QStringLiteral("%1.%2.%3.%4,ACCF%5,M,1.0")
                                             .arg(ip >> 24)
                                             .arg((ip >> 16) & 255)
                                             .arg((ip >> 8) & 255)
                                             .arg(ip & 255)
                                             .arg(n, 8, 16, QLatin1Char('0'))
                                             .toUpper()
                                             .toLatin1();
                const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
                const sockaddr_in src = Addr(ip, 0);
                ::bind(s, reinterpret_cast<const sockaddr *>(&src), sizeof src);
                SendTo(s, reply);
                ::close(s);
            } else {
                SendTo(module, QByteArrayLiteral("+OK=1,2,3,4,5,6,7,8\r\n"));
            }
            Pace(next, 1000000000L / cRatePerS);
        }
        Phase = 2;
        const QByteArray big(cBigSize, 'A');
        timespec end{};
        clock_gettime(CLOCK_MONOTONIC, &end);
        end.tv_sec += cBigS;
        for (;;) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            if (FbStop || now.tv_sec > end.tv_sec ||
                (now.tv_sec == end.tv_sec && now.tv_nsec >= end.tv_nsec))
                break;
            SendTo(module, big);
            // A breath now and then, so the sender does not only measure the kernel.
            if (Sent % 64 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ::close(module);
        Phase = 3;
    }
    void SendTo(int ASocket, const QByteArray &AData) {
        if (::sendto(ASocket, AData.constData(), size_t(AData.size()), 0,
                     reinterpret_cast<const sockaddr *>(&FTo), sizeof FTo) >= 0)
            ++Sent;
    }
    static void Pace(timespec &ANext, long AStepNs) {
        ANext.tv_nsec += AStepNs;
        while (ANext.tv_nsec >= 1000000000L) {
            ANext.tv_nsec -= 1000000000L;
            ++ANext.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ANext, nullptr);
    }

    sockaddr_in FTo;
    std::thread FThread;
    std::atomic<bool> FbStop{false};
};

int Fail(const char *AsWhat) {
    std::fprintf(stderr, "bench_flood: %s\n", AsWhat);
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TTestHome home;
    TfrmMain::FirewallProbe = [] { return false; };
    TAppSession session;
    session.Show();
    TfrmMain *w = session.Window();
    w->resize(1400, 900);
    const quint16 port = FreeUdpPort();
    w->findChild<QLineEdit *>("dxBarEditSearchTarget")->setText(QStringLiteral("127.0.0.2"));
    w->findChild<QLineEdit *>("dxBarEditSearchPort")->setText(QString::number(port));
    w->DevList()->SetProbe([](const QString &) { return true; });
    // Binds the endpoint on 127.0.0.1 (the search target is on loopback); nobody answers.
    w->ActionSearchExecute();
    if (!w->Trx() || !w->Trx()->GetIsActive())
        return Fail("the window's endpoint did not bind");
    QPlainTextEdit *log = w->LogView()->Edit();
    const double startRss = RssMiB();

    TStallProbe probe;
    double peakRss = startRss;
    double floodEndRss = 0;
    QTimer sampler;
    sampler.setInterval(100);
    TFlooder flooder(port);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        peakRss = qMax(peakRss, RssMiB());
        if (flooder.Phase == 2 && floodEndRss == 0)
            floodEndRss = RssMiB();
        if (flooder.Phase == 3)
            app.quit();
    });
    QElapsedTimer t;
    t.start();
    probe.Start();
    sampler.start();
    flooder.Start();
    QApplication::exec();
    probe.Stop();
    sampler.stop();
    const double elapsedS = double(t.elapsed()) / 1000.0;
    // What the window settles at once the flood is over.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double endRss = RssMiB();
    peakRss = qMax(peakRss, endRss);
    const int devices = w->Trx() ? w->Trx()->GetDevices()->Count() : -1;
    const int listed = w->DevList()->List()->topLevelItemCount();
    const int lines = log->document()->blockCount();
    std::printf("flood: %lld datagrams sent in %.1f s; rss at start %.0f MiB, after the 10 000/s "
                "part %.0f MiB, peak %.0f MiB, end %.0f MiB\n",
                static_cast<long long>(flooder.Sent.load()), elapsedS, startRss, floodEndRss,
                peakRss, endRss);
    const TStallFigures f = probe.Figures();
    std::printf("flood: %d devices registered, %d listed; %d log lines in the view "
                "(%lld characters); longest event-loop stall %.1f ms, 99th percentile %.1f ms, "
                "most processor time in one stall %.1f ms (%lld probe ticks)\n",
                devices, listed, lines, static_cast<long long>(log->document()->characterCount()),
                f.MaxMs, f.P99Ms, f.MaxCpuMs, static_cast<long long>(probe.Ticks()));
    std::printf("RESULT flood peak_rss_mib=%.0f end_rss_mib=%.0f devices=%d log_lines=%d "
                "max_stall_ms=%.1f p99_stall_ms=%.1f max_cpu_ms=%.1f\n",
                peakRss, endRss, devices, lines, f.MaxMs, f.P99Ms, f.MaxCpuMs);
    session.Finish(false);
    return 0;
}
