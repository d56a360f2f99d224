/*
 * Serial-port endpoint built on QSerialPort. Open applies the stored line settings, empties the
 * port's buffers and holds DTR (and RTS without flow control) inactive. Incoming bytes collect in
 * FRxBuf and are cut into blocks, either at MaxBlock or when the single-shot FIdle timer fires
 * after the read interval. Cut blocks wait in FReady and are delivered one at a time: first to the
 * log, then to the one subscriber. A lost adapter is seen through errorOccurred and closed by a
 * queued call, which FiOpens ties to the open that was lost. The free routines map the setting
 * enums to and from their display names and derive the read interval from the baud rate.
 */
#include "uCommCtrl.h"
#include "uHexText.h"
#include <QScopedValueRollback>
#include <QSerialPortInfo>
#include <algorithm>
#include <poll.h>

namespace {
// Each name sits at the index equal to the value it stands for; NameOf and the ByName routines
// rely on that position.
const QStringList &ParityNames() {
    static const QStringList names{"None", "Odd", "Even", "Mark", "Space"};
    return names;
}
const QStringList &ByteSizeNames() {
    static const QStringList names{"_5", "_6", "_7", "_8"};
    return names;
}
const QStringList &StopBitsNames() {
    static const QStringList names{"_1", "_1_5", "_2"};
    return names;
}

// Out-of-range values give an empty string. For example, stop-bits value 3 gives "" because that
// list holds only 3 names.
QString NameOf(const QStringList &ANames, int AValue) {
    return AValue >= 0 && AValue < ANames.size() ? ANames.at(AValue) : QString();
}

// AList is always replaced by the full list. For example, byte-size value 7 is out of range, so
// FillByteSizeNames returns bs8.
int FillNames(QStringList &AList, const QStringList &ANames, int AValue, int ADefault) {
    AList = ANames;
    return AValue >= 0 && AValue < ANames.size() ? AValue : ADefault;
}

// ptNone and any other value fall to NoParity.
QSerialPort::Parity ToQt(TParity A) {
    switch (A) {
    case ptOdd:
        return QSerialPort::OddParity;
    case ptEven:
        return QSerialPort::EvenParity;
    case ptMark:
        return QSerialPort::MarkParity;
    case ptSpace:
        return QSerialPort::SpaceParity;
    default:
        return QSerialPort::NoParity;
    }
}

QSerialPort::DataBits ToQt(TByteSize A) {
    switch (A) {
    case bs5:
        return QSerialPort::Data5;
    case bs6:
        return QSerialPort::Data6;
    case bs7:
        return QSerialPort::Data7;
    default:
        return QSerialPort::Data8;
    }
}

/// The adapter is gone: the system says so, or reads fail on a line that hung up (a pulled USB
/// adapter, a pseudo-terminal whose other end closed). Other read errors pass.
bool IsLineLost(const QSerialPort &APort, QSerialPort::SerialPortError AError) {
    // The system reporting the resource gone counts as a loss with no further check.
    if (AError == QSerialPort::ResourceError)
        return true;
    // Only a read error on a valid handle is examined further; every other error leaves the port
    // open.
    if (AError != QSerialPort::ReadError || APort.handle() < 0)
        return false;
    // A zero timeout makes the poll a check, not a wait. Readable data alone (POLLIN) is no loss;
    // only hang-up, error or invalid-descriptor flags are.
    pollfd p{int(APort.handle()), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// sb1 and any value not listed map to one stop bit.
QSerialPort::StopBits ToQt(TStopBits A) {
    switch (A) {
    case sb1_5:
        return QSerialPort::OneAndHalfStop;
    case sb2:
        return QSerialPort::TwoStop;
    default:
        return QSerialPort::OneStop;
    }
}
} // namespace

TCommCtrl::TCommCtrl(QObject *AOwner) : QObject(AOwner) {
    // The timer is restarted by each read, so it fires only after a quiet gap. Precise timing
    // keeps the block boundary close to the read interval.
    FIdle.setSingleShot(true);
    FIdle.setTimerType(Qt::PreciseTimer);
    connect(&FIdle, &QTimer::timeout, this, [this] {
        // On idle, all pending bytes become one block; CutBlock makes none when the buffer is
        // empty.
        CutBlock(int(FRxBuf.size()));
        DeliverBlocks();
    });
    connect(&FPort, &QSerialPort::readyRead, this, &TCommCtrl::OnReadyRead);
    // A USB adapter pulled out: the port is gone, so say so instead of staying "open" (and,
    // on a line that hung up, instead of reading nothing in a busy loop). Closed from the event
    // loop, not inside the port's own signal; once, and only the port that was lost.
    connect(&FPort, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // The close is skipped when the port is already closed, when one is already queued, or
        // when the error is no loss.
        if (!FOpenStatus || FbLossQueued || !IsLineLost(FPort, e))
            return;
        FbLossQueued = true;
        // The close is queued so that it runs after the port's own signal handler has returned.
        QMetaObject::invokeMethod(
            this,
            [this, opened = FiOpens] {
                FbLossQueued = false;
                if (FOpenStatus && opened == FiOpens)
                    Close();
            },
            Qt::QueuedConnection);
    });
}

TCommCtrl::~TCommCtrl() {
    // The subscriber is dropped before the port closes. Close is not called here, so Closed is not
    // emitted.
    FOnMyRcvData = nullptr;
    FPort.close();
}

TRichEditCtrl *TCommCtrl::CreatLogCtrl(ILogView *ARichEdit) {
    // The previous controller is destroyed first. The returned pointer stays owned here and
    // becomes invalid at the next call.
    FLogCtrl.reset();
    FLogCtrl = std::make_unique<TRichEditCtrl>(ARichEdit, QString());
    FLogCtrl->HeadFilter = TsetHeadType{htLineType, htWhois, htTime};
    FLogCtrl->MsgFontSize = 12;
    FLogCtrl->DataHexAscType = haAsc;
    return FLogCtrl.get();
}

void TCommCtrl::ApplySettings() {
    // QSerialPort takes a qint32, so larger rates are clamped; 4294967295 becomes 2147483647.
    FPort.setBaudRate(qint32(std::min<quint32>(FBaudRate, INT32_MAX)));
    FPort.setDataBits(ToQt(FByteSize));
    FPort.setParity(ToQt(FParity));
    FPort.setStopBits(ToQt(FStopBits));
    FPort.setFlowControl(FCtsFlow ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl);
}

bool TCommCtrl::Open() {
    // The counter is raised on every call, failed opens included, so a close queued for an earlier
    // open is skipped.
    ++FiOpens;
    // On a reopen, the old idle timer and partial block are dropped; blocks already in FReady stay
    // queued.
    if (FPort.isOpen()) {
        FPort.close();
        FIdle.stop();
        FRxBuf.clear();
    }
    // For example, 9600 baud gives 148 ms; see ReadIntervalForBaud.
    FReadInterval = ReadIntervalForBaud(FBaudRate);
    FPort.setPortName(FsPortName);
    ApplySettings();
    FOpenStatus = FPort.open(QIODevice::ReadWrite);
    if (FOpenStatus) {
        // Bytes the driver held from before this open are discarded in both directions.
        FPort.clear(QSerialPort::AllDirections);
        // Modem lines held inactive, as the port's owner expects; a pseudo-terminal has none,
        // which is no reason to fail.
        FPort.setDataTerminalReady(false);
        if (!FCtsFlow)
            FPort.setRequestToSend(false);
        // Failures from the modem-line calls, such as on a pseudo-terminal, are cleared so that
        // they do not stay recorded as the port's error.
        FPort.clearError();
    }
    if (FLogCtrl) {
        FLogCtrl->Whois = FOpenStatus ? FsPortName : QString();
        if (FOpenStatus)
            FLogCtrl->AddOk(QString::asprintf(
                "%s (%d,%s,%s,%s,%d) Opend ", qPrintable(FsPortName), int(FBaudRate),
                qPrintable(ParityName(FParity)), qPrintable(ByteSizeName(FByteSize)),
                qPrintable(StopBitsName(FStopBits)), int(FReadInterval)));
        else
            FLogCtrl->AddWarn(FsPortName + " Open Failure ");
    }
    return FOpenStatus;
}

bool TCommCtrl::Close() {
    // Closed is emitted only on a change from open. Closing a closed port still logs the closed
    // line and returns true.
    const bool wasOpen = FOpenStatus;
    FPort.close();
    FIdle.stop();
    FRxBuf.clear(); // a partial block is what the port had pending
    FOpenStatus = false;
    if (FLogCtrl) {
        FLogCtrl->AddOk("Serial port " + FsPortName + " closed");
        FLogCtrl->Whois.clear();
    }
    if (wasOpen)
        emit Closed();
    return true;
}

bool TCommCtrl::SendPbuf(const char *pDataToWrite, quint16 dwSizeofDataToWrite) {
    // Success needs the open flag, an open port, a non-zero count, and a write that takes every
    // byte.
    const bool ok = FOpenStatus && FPort.isOpen() && dwSizeofDataToWrite > 0 &&
                    FPort.write(pDataToWrite, dwSizeofDataToWrite) == dwSizeofDataToWrite;
    // Without a log controller the result is returned with no warning line.
    if (!FLogCtrl)
        return ok;
    if (!ok) {
        FLogCtrl->AddWarn("Send failure !");
        return false;
    }
    LogData(ltTx, pDataToWrite, dwSizeofDataToWrite);
    return true;
}

bool TCommCtrl::SendStr(const QByteArray &psSendStr) {
    if (psSendStr.size() <= 0xFFFF)
        return SendPbuf(psSendStr.constData(), quint16(psSendStr.size()));
    // Larger texts go out in 65535-byte pieces; 70000 bytes go as 65535 then 4465. The first
    // failing piece stops the loop, and earlier pieces stay queued.
    for (qsizetype i = 0; i < psSendStr.size(); i += 0xFFFF) {
        const auto n = std::min<qsizetype>(0xFFFF, psSendStr.size() - i);
        if (!SendPbuf(psSendStr.constData() + i, quint16(n)))
            return false;
    }
    return true;
}

// Callers check FLogCtrl before calling; this routine dereferences it unconditionally.
void TCommCtrl::LogData(TeLineType ALineType, const char *ABuf, int ACount) {
    auto add = [&](const QString &AsText, THexAscType AHat) {
        if (ALineType == ltTx)
            FLogCtrl->AddTx(AsText, AHat);
        else
            FLogCtrl->AddRxOk(AsText, AHat);
    };
    switch (FLogCtrl->DataHexAscType) {
    case haHex:
        add(BytesToHexText(ABuf, ACount), haHex);
        break;
    case haAsc:
        add(BytesToAscText(ABuf, ACount), haAsc);
        break;
    // With an unknown display type, the same bytes are logged twice: hex first, then text.
    case haUnknow:
        add(BytesToHexText(ABuf, ACount), haHex);
        add(BytesToAscText(ABuf, ACount), haAsc);
        break;
    }
}

void TCommCtrl::SetPortName(const QString &AsName) {
    FsPortName = AsName;
    // A different device takes effect at the next Open; the open handle stays valid.
}

// Each setter stores the value always and applies it only to an open port; otherwise ApplySettings
// uses it at the next Open. The read interval is not recomputed here.
void TCommCtrl::SetBaudRate(quint32 ABaud) {
    FBaudRate = ABaud;
    if (FPort.isOpen())
        FPort.setBaudRate(qint32(std::min<quint32>(ABaud, INT32_MAX)));
}

void TCommCtrl::SetParity(TParity AParity) {
    FParity = AParity;
    if (FPort.isOpen())
        FPort.setParity(ToQt(AParity));
}

void TCommCtrl::SetByteSize(TByteSize AByteSize) {
    FByteSize = AByteSize;
    if (FPort.isOpen())
        FPort.setDataBits(ToQt(AByteSize));
}

void TCommCtrl::SetStopBits(TStopBits AStopBits) {
    FStopBits = AStopBits;
    if (FPort.isOpen())
        FPort.setStopBits(ToQt(AStopBits));
}

void TCommCtrl::SetCtsFlow(bool AOn) {
    FCtsFlow = AOn;
    if (!FPort.isOpen())
        return;
    FPort.setFlowControl(AOn ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl);
    // Turning flow control off releases RTS, which is held inactive as at Open.
    if (!AOn)
        FPort.setRequestToSend(false);
    FPort.clearError();
}

void TCommCtrl::OnReadyRead() {
    // Full blocks are cut first. For example, 2500 bytes give two 1024-byte blocks, and 452 bytes
    // wait for the idle timer.
    FRxBuf += FPort.readAll();
    while (FRxBuf.size() >= MaxBlock)
        CutBlock(MaxBlock);
    if (FRxBuf.isEmpty())
        FIdle.stop();
    else
        FIdle.start(int(std::max<quint32>(1, FReadInterval)));
    DeliverBlocks();
}

void TCommCtrl::CutBlock(int ACount) {
    // A zero or negative count is ignored, so an idle tick on an empty buffer queues nothing.
    if (ACount <= 0)
        return;
    FReady.push_back(FRxBuf.left(ACount));
    FRxBuf.remove(0, ACount);
}

void TCommCtrl::DeliverBlocks() {
    // One block at a time, in order: a subscriber that waits with the event loop running
    // (a send with its pause) must not see the next block nested inside its own call.
    if (FDelivering)
        return;
    // The flag is restored when the loop leaves, however it leaves.
    const QScopedValueRollback<bool> delivering(FDelivering, true);
    while (!FReady.empty()) {
        // Blocks that a running subscriber causes to be cut, through nested reads, land in FReady
        // and are picked up by this same loop.
        const QByteArray block = std::move(FReady.front());
        FReady.pop_front();
        if (block.isEmpty())
            continue;
        if (FLogCtrl)
            LogData(ltRxOk, block.constData(), int(block.size()));
        // The count fits in quint16 because no block exceeds MaxBlock.
        if (FOnMyRcvData)
            FOnMyRcvData(this, block.constData(), quint16(block.size()));
    }
}

// ---- Free routines ------------------------------------------------------------------------

QString ParityName(TParity A) {
    return NameOf(ParityNames(), A);
}
QString ByteSizeName(TByteSize A) {
    return NameOf(ByteSizeNames(), A);
}
QString StopBitsName(TStopBits A) {
    return NameOf(StopBitsNames(), A);
}
int ParityByName(const QString &AsName) {
    // Returns -1 when the name is absent; the match is exact and case-sensitive.
    return int(ParityNames().indexOf(AsName));
}
int ByteSizeByName(const QString &AsName) {
    return int(ByteSizeNames().indexOf(AsName));
}
int StopBitsByName(const QString &AsName) {
    return int(StopBitsNames().indexOf(AsName));
}

int FillParityNames(QStringList &AList, int AValue) {
    return FillNames(AList, ParityNames(), AValue, ptNone);
}
int FillByteSizeNames(QStringList &AList, int AValue) {
    return FillNames(AList, ByteSizeNames(), AValue, bs8);
}
int FillStopBitsNames(QStringList &AList, int AValue) {
    return FillNames(AList, StopBitsNames(), AValue, sb1);
}

TFcType FcTypeByName(const QString &AsName) {
    // Exact, case-sensitive comparison; "fc" gives ftNone.
    if (AsName == QLatin1String("FC"))
        return ftRtcCts;
    if (AsName == QLatin1String("FCR"))
        return ftXonXoff;
    return ftNone;
}

quint32 ReadIntervalForBaud(quint32 ABaud) {
    // Boundaries: 1200 baud gives 250 ms and 20000 gives 21 ms (20.4 rounded up). From 20001 baud
    // the result is 100 ms.
    if (ABaud <= 1200)
        return 250;
    if (ABaud > 20000)
        return 100;
    // 265 - 0.01223 x baud in units of 1/100000 ms, rounded up; exact, no floating point.
    const quint64 scaled = 26500000ull - 1223ull * ABaud;
    // This is a ceiling division. For example, 9600 baud gives 14759200 scaled, which becomes 148.
    return quint32((scaled + 99999) / 100000);
}

QString BytesToHexText(const char *ABuf, int ACount) {
    // Hex digits are separated by a single blank.
    return BufToHex(reinterpret_cast<const unsigned char *>(ABuf), ACount, QStringLiteral(" "));
}

QString BytesToAscText(const char *ABuf, int ACount) {
    return BufToChars(ABuf, ACount);
}

QStringList GetCommNames() {
    QStringList names;
    for (const auto &info : QSerialPortInfo::availablePorts())
        names << info.portName();
    return names;
}

int FillCommNames(QStringList &AList, const QString &AsCurrent) {
    AList = GetCommNames();
    // An empty current name gives -1 without searching the list.
    return AsCurrent.isEmpty() ? -1 : int(AList.indexOf(AsCurrent));
}
