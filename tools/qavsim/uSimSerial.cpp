#include "uSimSerial.h"
#include "uPublic.h"
#include "uSimModule.h"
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
    return FOptions.iPauseMs >= 0 ? FOptions.iPauseMs
                                  : int(ReadIntervalForBaud(FOptions.iBaud)) + 30;
}

void TSimSerial::OnBlock(const QByteArray &ABlock) {
    if (FOptions.bVerbose)
        Print("serial rx: " + SimPrintable(ABlock));
    if (FOptions.bMute)
        return;
    if (ABlock == "+++") {
        if (FMode != smWaitA)
            FModeBeforeHandshake = FMode;
        FMode = smWaitA;
        Write(FOptions.bJoin ? QByteArray("a\r\n") : QByteArray("a"), PauseMs());
        return;
    }
    if (FMode == smWaitA) {
        if (ABlock == "a") {
            FMode = smConfig;
            FLine.clear();
            Write("+ok", PauseMs());
            return;
        }
        FMode = FModeBeforeHandshake; // anything else ends the handshake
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
        const auto end = cr < 0 ? lf : (lf < 0 ? cr : std::min(cr, lf));
        if (end < 0)
            break;
        const QByteArray line = FLine.left(end);
        const bool crlf = FLine.mid(end, 2) == "\r\n";
        FLine.remove(0, end + (crlf ? 2 : 1));
        if (line.isEmpty())
            continue;
        if (line.toUpper() == "AT+ENTM") {
            Write((FModule.Echo() ? line + "\r\n" : QByteArray()) + "\r\n+OK\r\n", 0);
            FMode = smTransparent;
            FLine.clear(); // what follows belongs to the transparent data stream
            return;
        }
        const QByteArray reply = FModule.Answer(line + "\r\n");
        if (!reply.isEmpty())
            Write(reply, 0);
    }
    if (FLine.size() > MaxLine)
        FLine.clear();
}

void TSimSerial::Write(const QByteArray &AData, int APauseMs) {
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

int RunSimSerial(const QStringList &AArgs) {
    QCommandLineParser p;
    p.setApplicationDescription("Plays one module on a serial device.");
    p.addHelpOption();
    p.addOption({"serial", "Serial device (name or path) to play the module on.", "DEVICE"});
    p.addOption({"baud", "Baud rate (default 115200).", "B", "115200"});
    p.addOption({"serial-mute", "Never answer anything."});
    p.addOption({"serial-join", "Answer \"+++\" with \"a\" joined to a line end."});
    p.addOption({"serial-pause", "Pause before each handshake reply, in ms.", "MS"});
    p.addOption({"echo", "Repeat each AT command before its reply."});
    p.addOption({"db", "Command database with the parameter defaults.", "FILE"});
    p.addOption({"home", "Home folder (for the default command database).", "DIR"});
    p.addOption({"verbose", "Print what is received and sent."});
    if (!p.parse(AArgs)) {
        std::fprintf(stderr, "qavsim: %s\n", qPrintable(p.errorText()));
        return 2;
    }
    if (p.isSet("help")) {
        std::fputs(qPrintable(p.helpText()), stdout);
        return 0;
    }

    TrSimSerialOptions opt;
    opt.sDevice = p.value("serial");
    bool ok = false;
    opt.iBaud = p.value("baud").toUInt(&ok);
    if (opt.sDevice.isEmpty() || !ok || opt.iBaud == 0) {
        std::fputs("qavsim: --serial needs a device and --baud a positive number\n", stderr);
        return 2;
    }
    if (p.isSet("serial-pause")) {
        opt.iPauseMs = p.value("serial-pause").toInt(&ok);
        if (!ok || opt.iPauseMs < 0) {
            std::fputs("qavsim: --serial-pause needs a number of milliseconds\n", stderr);
            return 2;
        }
    }
    opt.bMute = p.isSet("serial-mute");
    opt.bJoin = p.isSet("serial-join");
    opt.bVerbose = p.isSet("verbose");

    SetHomeDir(p.value("home"));
    const QString db = p.isSet("db") ? p.value("db") : GetShippedDataDbFile();
    QString error;
    const TSimCommandSet commands = LoadSimCommands(db, error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "qavsim: %s\n", qPrintable(error));
        return 1;
    }
    TrSimBehaviour behaviour;
    behaviour.bEcho = p.isSet("echo");
    const auto module = MakeSimModule(0, QStringLiteral("0.0.0.0"), commands, behaviour);

    TSimSerial sim(*module, opt);
    if (!sim.Open(error)) {
        std::fprintf(stderr, "qavsim: cannot open %s: %s\n", qPrintable(opt.sDevice),
                     qPrintable(error));
        return 1;
    }
    Print(QStringLiteral("serial module on %1 (%2 baud, %3 commands)%4")
              .arg(opt.sDevice)
              .arg(opt.iBaud)
              .arg(commands.size())
              .arg(opt.bMute ? " mute" : (opt.bJoin ? " joining its answer" : "")));
    return QCoreApplication::exec();
}
