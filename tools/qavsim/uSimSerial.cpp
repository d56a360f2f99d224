/*
 * Drives one TSimModule over a serial port through a three-state mode machine. Every block
 * TCommCtrl receives reaches OnBlock: in transparent mode an exact "+++" block moves to waiting
 * and writes a delayed "a", and an exact "a" block then enters configuration mode with a delayed
 * "+ok". In configuration mode text is gathered into lines, each answered by the module at once,
 * until AT+ENTM switches back. RunSimSerial builds the options and the module from the command
 * line and runs the event loop.
 */
#include "uSimSerial.h"
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace {
// A configuration-mode line longer than this is noise, not a command.
constexpr int MaxLine = 4096;

void Print(const QString &AsLine) {
    std::fprintf(stdout, "%s\n", qPrintable(AsLine));
    std::fflush(stdout);
}
} // namespace

TSimSerial::TSimSerial(TSimModule &AModule, const TrSimSerialOptions &AOptions, QObject *AParent)
    : QObject(AParent), FModule(AModule), FOptions(AOptions) {
    if (FOptions.bStartConfig)
        FMode = smConfig;
    FComm.SetOnMyRcvData([this](TCommCtrl *, const char *ABuf, quint16 ACount) {
        OnBlock(QByteArray(ABuf, ACount));
    });
}

bool TSimSerial::Open(QString &AsError) {
    FComm.SetPortName(FOptions.sDevice);
    FComm.SetBaudRate(FOptions.iBaud);
    if (FComm.Open())
        return true;
    AsError = FComm.Port().errorString();
    return false;
}

int TSimSerial::PauseMs() const {
    // A negative pause, the default, means the read interval for the baud rate plus 30 ms; an
    // explicit 0 makes Write send at once.
    return FOptions.iPauseMs >= 0 ? FOptions.iPauseMs
                                  : int(ReadIntervalForBaud(FOptions.iBaud)) + 30;
}

void TSimSerial::OnBlock(const QByteArray &ABlock) {
    if (FOptions.bVerbose)
        Print("serial rx: " + SimPrintable(ABlock));
    // Muting comes after the log, so with --verbose received blocks are still printed.
    if (FOptions.bMute)
        return;
    // The whole block must equal "+++": split over reads or joined to other bytes it is not the
    // handshake. FMode is set without SetMode, so verbose prints no mode line for waiting.
    if (ABlock == "+++" && FMode != smConfig) {
        FMode = smWaitA;
        Write(FOptions.bJoin ? QByteArray("a\r\n") : QByteArray("a"), PauseMs());
        return;
    }
    if (FMode == smWaitA) {
        if (ABlock == "a") {
            SetMode(smConfig);
            FLine.clear();
            Write("+ok", PauseMs());
            return;
        }
        // Any other block drops back to transparent mode, where it is then ignored.
        FMode = smTransparent; // anything else ends the handshake
    }
    if (FMode == smConfig)
        OnConfigData(ABlock);
    // In transparent mode the data would go to the network side; nothing answers it here.
}

void TSimSerial::OnConfigData(const QByteArray &AData) {
    FLine += AData;
    for (;;) {
        const auto cr = FLine.indexOf('\r');
        const auto lf = FLine.indexOf('\n');
        // The first CR or LF ends a line; a CR LF pair is removed together, any other CR or LF as
        // one byte. Example: "AT+VER\r\nAT" answers "AT+VER" and keeps "AT" waiting.
        const auto end = cr < 0 ? lf : (lf < 0 ? cr : std::min(cr, lf));
        if (end < 0)
            break;
        const QByteArray line = FLine.left(end);
        const bool crlf = FLine.mid(end, 2) == "\r\n";
        FLine.remove(0, end + (crlf ? 2 : 1));
        if (line.isEmpty())
            continue;
        // Handled here because only this class holds the mode; the module's Answer is not called,
        // so its drop and mute-at settings and its request count do not apply.
        if (line.toUpper() == "AT+ENTM") {
            SetMode(smTransparent); // said before the answer, which may end the peer's run
            Write((FModule.Echo() ? line + "\r\n" : QByteArray()) + "\r\n+OK\r\n", 0);
            FLine.clear(); // what follows belongs to the transparent data stream
            return;
        }
        // The line end is put back so an echoing module repeats the line with it.
        const QByteArray reply = FModule.Answer(line + "\r\n");
        if (!reply.isEmpty())
            Write(reply, 0);
    }
    if (FLine.size() > MaxLine)
        FLine.clear();
}

void TSimSerial::SetMode(TMode AMode) {
    FMode = AMode;
    if (FOptions.bVerbose)
        Print(AMode == smConfig ? QStringLiteral("serial mode: configuration")
                                : QStringLiteral("serial mode: transparent"));
}

void TSimSerial::Write(const QByteArray &AData, int APauseMs) {
    // AData is captured by value so a delayed send keeps its own copy; with this as the timer's
    // context, a send still waiting when the object is destroyed never runs.
    auto send = [this, AData] {
        if (FOptions.bVerbose)
            Print("serial tx: " + SimPrintable(AData));
        FComm.SendStr(AData);
    };
    if (APauseMs > 0)
        QTimer::singleShot(APauseMs, this, send);
    else
        send();
}

void AddSimSerialOptions(QCommandLineParser &AParser) {
    AParser.addOptions({
        {"serial",
         "Play one module on this serial device (a name or a path such as a socat "
         "link) instead of the network.",
         "DEVICE"},
        {"baud", "Serial: baud rate (default 115200).", "B", "115200"},
        {"serial-mute", "Serial: never answer anything."},
        {"serial-join", "Serial: answer \"+++\" with \"a\" joined to a line end."},
        {"serial-config", "Serial: start in configuration mode."},
        {"serial-pause", "Serial: pause before each handshake reply, in ms.", "MS"},
    });
}

int RunSimSerial(const QCommandLineParser &AParser, const TSimCommandSet &ACommands,
                 TrSimBehaviour ABehaviour) {
    TrSimSerialOptions opt;
    opt.sDevice = AParser.value("serial");
    bool ok = false;
    opt.iBaud = AParser.value("baud").toUInt(&ok);
    if (opt.sDevice.isEmpty() || !ok || opt.iBaud == 0) {
        std::fputs("qavsim: --serial needs a device and --baud a positive number\n", stderr);
        return 2;
    }
    if (AParser.isSet("serial-pause")) {
        opt.iPauseMs = AParser.value("serial-pause").toInt(&ok);
        if (!ok || opt.iPauseMs < 0) {
            std::fputs("qavsim: --serial-pause needs a number of milliseconds\n", stderr);
            return 2;
        }
    }
    opt.bMute = AParser.isSet("serial-mute");
    opt.bJoin = AParser.isSet("serial-join");
    opt.bStartConfig = AParser.isSet("serial-config");
    opt.bVerbose = AParser.isSet("verbose");
    ABehaviour.bMuteAt = ABehaviour.bMuteAt || AParser.isSet("mute-at");
    // Module index 0, so the serial module takes the first MAC and name of the base.
    const auto module = MakeSimModule(0, QStringLiteral("0.0.0.0"), ACommands, ABehaviour);

    TSimSerial sim(*module, opt);
    QString error;
    if (!sim.Open(error)) {
        std::fprintf(stderr, "qavsim: cannot open %s: %s\n", qPrintable(opt.sDevice),
                     qPrintable(error));
        return 1;
    }
    Print(QStringLiteral("qavsim ready: serial module on %1, %2 baud, %3 commands%4")
              .arg(opt.sDevice)
              .arg(opt.iBaud)
              .arg(ACommands.size())
              .arg(opt.bMute ? " (mute)" : (opt.bJoin ? " (joins its answer)" : "")));
    return QCoreApplication::exec();
}
