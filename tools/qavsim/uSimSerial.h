#pragma once
// One simulated module on a serial device (in practice one end of a socat pseudo-terminal
// pair). In transparent mode it only reacts to the configuration handshake: "+++" is answered
// with "a", then "a" with "+ok", each reply written on its own after a pause longer than the
// read interval, as a module does. In configuration mode it answers AT queries and sets like the
// network side, "+++" is line data like any other, and "AT+ENTM" returns it to transparent mode.
// With --verbose it prints each change of mode ("serial mode: configuration", "serial mode:
// transparent").

#include "uCommCtrl.h"
#include "uSimModule.h"
#include <QObject>
#include <QStringList>

class QCommandLineParser;

struct TrSimSerialOptions {
    QString sDevice;
    quint32 iBaud = 115200;
    bool bMute = false; ///< never answer anything
    bool bJoin = false; ///< answer "+++" with "a" joined to other bytes ("a\r\n")
    /// Start in configuration mode.
    bool bStartConfig = false;
    /// Pause before each handshake reply; below 0, the read interval of the baud rate plus a
    /// margin.
    int iPauseMs = -1;
    bool bVerbose = false;
};

class TSimSerial : public QObject {
    Q_OBJECT
public:
    enum TMode { smTransparent, smWaitA, smConfig };

    TSimSerial(TSimModule &AModule, const TrSimSerialOptions &AOptions, QObject *AParent = nullptr);
    /// Opens the device; false with a reason when it cannot.
    bool Open(QString &AsError);
    TMode Mode() const { return FMode; }
    int PauseMs() const;

private:
    void OnBlock(const QByteArray &ABlock);
    void OnConfigData(const QByteArray &AData);
    void SetMode(TMode AMode);
    void Write(const QByteArray &AData, int APauseMs);

    TSimModule &FModule;
    TrSimSerialOptions FOptions;
    TCommCtrl FComm;
    TMode FMode = smTransparent;
    QByteArray FLine; ///< configuration-mode text not yet ended by a line end
};

/// Adds the serial options to qavsim's command line: --serial DEVICE, --baud B, --serial-mute,
/// --serial-join, --serial-config, --serial-pause MS.
void AddSimSerialOptions(QCommandLineParser &AParser);
/// Plays one module on the --serial device with the commands and behaviour the rest of the
/// command line gave (--db, --echo, --drop, --mute-at, --verbose) until terminated. Prints
/// "qavsim ready: ..." once the device is open. Needs the application object; returns the exit
/// status.
int RunSimSerial(const QCommandLineParser &AParser, const TSimCommandSet &ACommands,
                 TrSimBehaviour ABehaviour);
