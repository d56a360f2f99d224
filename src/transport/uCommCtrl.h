#pragma once
// The program's end of one serial port: opens and closes it with the line settings given to
// it, writes byte blocks, cuts received bytes into blocks and hands each block to one
// subscriber, and logs all of it through its own log controller.
//
// Blocks: a received block ends when the line has been idle for longer than the read-interval
// timeout after at least one byte, or when it reaches MaxBlock bytes. Modules answer the
// configuration handshake with short replies ("a", "+ok") that are recognised only as whole
// blocks, so the boundaries matter.

#include "uLogCtrl.h"
#include "uTrxParams.h"
#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

class TCommCtrl;

/// The subscriber for received blocks: (endpoint, bytes, count).
using TReceiveDataEvent = std::function<void(TCommCtrl *ASender, const char *ABuf, quint16 ACount)>;

class TCommCtrl : public QObject {
    Q_OBJECT
public:
    /// Largest block handed to the subscriber.
    static constexpr int MaxBlock = 1024;

    /// Port "COM1" (a name that exists nowhere here; callers set their own), 9600 baud, 8N1, no
    /// flow control, read interval 20 ms; closed, no log controller, no subscriber.
    explicit TCommCtrl(QObject *AOwner = nullptr);
    ~TCommCtrl() override;

    /// Replaces the log controller by a new one on ARichEdit: no source name, header
    /// [line type, source, time], message size 12, data shown as text.
    TRichEditCtrl *CreatLogCtrl(ILogView *ARichEdit);
    TRichEditCtrl *LogCtrl() const { return FLogCtrl.get(); }

    /// (Re)opens the port with the current settings; the read interval is recomputed from the
    /// baud rate first. Never throws; returns whether the port is open.
    bool Open();
    /// Closes the port, ignoring errors; always true. A vanished adapter closes the port by
    /// itself the same way, with the same log line.
    bool Close();
    bool OpenStatus() const { return FOpenStatus; }

    /// Queues the bytes for writing; false (and "Send failure !") when closed or empty.
    bool SendPbuf(const char *pDataToWrite, quint16 dwSizeofDataToWrite);
    /// SendPbuf of the text's bytes; a text longer than one block count goes out in pieces.
    bool SendStr(const QByteArray &psSendStr);

    void SetOnMyRcvData(TReceiveDataEvent AEvent) { FOnMyRcvData = std::move(AEvent); }

    // Line settings; each takes effect at once while the port is open.
    /// A name as the system lists it ("ttyUSB0") or a device path ("/dev/pts/5").
    QString PortName() const { return FsPortName; }
    void SetPortName(const QString &AsName);
    quint32 BaudRate() const { return FBaudRate; }
    void SetBaudRate(quint32 ABaud);
    TParity Parity() const { return FParity; }
    void SetParity(TParity AParity);
    TByteSize ByteSize() const { return FByteSize; }
    void SetByteSize(TByteSize AByteSize);
    TStopBits StopBits() const { return FStopBits; }
    void SetStopBits(TStopBits AStopBits);
    /// CTS output flow control together with RTS enabled (RTS/CTS handshake); off holds RTS
    /// inactive.
    bool CtsFlow() const { return FCtsFlow; }
    void SetCtsFlow(bool AOn);
    quint32 ReadIntervalTimeout() const { return FReadInterval; }
    void SetReadIntervalTimeout(quint32 AMs) { FReadInterval = AMs; }

    /// The port object itself, for inspecting what was applied.
    const QSerialPort &Port() const { return FPort; }

signals:
    /// The open port was closed: by Close, or because the adapter vanished.
    void Closed();

private:
    void ApplySettings();
    void OnReadyRead();
    void CutBlock(int ACount);
    void DeliverBlocks();
    void LogData(TeLineType ALineType, const char *ABuf, int ACount);

    QSerialPort FPort;
    QTimer FIdle;
    QByteArray FRxBuf;
    std::deque<QByteArray> FReady;
    bool FDelivering = false;

    QString FsPortName = QStringLiteral("COM1");
    quint32 FBaudRate = 9600;
    TParity FParity = ptNone;
    TByteSize FByteSize = bs8;
    TStopBits FStopBits = sb1;
    bool FCtsFlow = false;
    quint32 FReadInterval = 20;

    bool FOpenStatus = false;
    quint64 FiOpens = 0;       ///< counts Open calls, so a late loss never closes a newer port
    bool FbLossQueued = false; ///< a close for a lost adapter is on its way
    std::unique_ptr<TRichEditCtrl> FLogCtrl;
    TReceiveDataEvent FOnMyRcvData;
};

// ---- Names of the line settings, as the program shows and parses them ----------------------

QString ParityName(TParity A);
QString ByteSizeName(TByteSize A);
QString StopBitsName(TStopBits A);
/// The value of a name, -1 when the text is no name (exact, case-sensitive).
int ParityByName(const QString &AsName);
int ByteSizeByName(const QString &AsName);
int StopBitsByName(const QString &AsName);
/// Fill AList with every name in order; return the index of AValue's name, or of the default
/// ("None", "_8", "_1") when AValue is none of the values.
int FillParityNames(QStringList &AList, int AValue);
int FillByteSizeNames(QStringList &AList, int AValue);
int FillStopBitsNames(QStringList &AList, int AValue);
/// "FC" gives ftRtcCts, "FCR" ftXonXoff, anything else ftNone.
TFcType FcTypeByName(const QString &AsName);

/// Read-interval timeout in milliseconds for a baud rate: 250 up to 1200 baud, the ceiling of
/// 265 - 0.01223 x baud up to 20000, 100 above.
quint32 ReadIntervalForBaud(quint32 ABaud);

/// Every byte as two upper-case hex digits and a blank, the last one included.
QString BytesToHexText(const char *ABuf, int ACount);
/// The bytes as Latin-1 characters, unchanged (CR and LF included).
QString BytesToAscText(const char *ABuf, int ACount);

/// The serial ports of the computer, as the system names them ("ttyS0", "ttyUSB0").
QStringList GetCommNames();
/// Fills AList with GetCommNames; the index of AsCurrent in it, -1 when empty or not listed.
int FillCommNames(QStringList &AList, const QString &AsCurrent);
