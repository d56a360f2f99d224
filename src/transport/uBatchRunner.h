#pragma once
// Batch rows on modules, for the window and the command line alike: the chosen rows checked
// whole before anything is sent, and each row's text exchanged with a module through the
// transceiver's queue, so that its reply is matched by the rules of every other order (only a
// reply-shaped text after the row went out, never one that comes after the row gave up).

#include "uBatchFile.h"
#include "uOrder.h"
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class TDevice;
class TTrx;

/// One chosen row of a batch: its number (1 to 24, the line of its file) and the job it makes.
struct TrBatchStep {
    int iRow = 0;
    TCommands Job;
};

/// The chosen rows of ARows (row i numbered i + 1) as steps. False when a chosen row's delay is
/// not an integer: AsError names the text and ASteps is left empty.
bool BatchSteps(const QList<TrBatchRow> &ARows, QList<TrBatchStep> &ASteps, QString &AsError);

/// Most commands of an export file made into steps: far more than a command set holds.
inline constexpr int cMaxExportSteps = 1024;

/// The chosen rows of the batch file AsFile, or every command of an export file (one step
/// each, as the import panel makes rows of it, without its limit of 24). False with the reason
/// in AsError: the file cannot be read, a boolean or a delay is not readable (the reason names
/// the text), no row is chosen, or the file is neither. ANotes gets one note per line the
/// batch format leaves empty ("line N: ...").
bool LoadBatchSteps(const QString &AsFile, QList<TrBatchStep> &ASteps, QStringList &ANotes,
                    QString &AsError);

/// Why the steps cannot go over the line of AMaxCode: "AsUnit N: \"COMMAND\" holds characters
/// LINE cannot carry: CHARS" for the first step whose text holds such characters; empty when
/// every step can be sent. Nothing of the batch may go out then.
QString BatchRefusal(const QList<TrBatchStep> &ASteps, char32_t AMaxCode,
                     const QString &AsUnit = QStringLiteral("line"));

/// Whether AJob sets a command ("AT+CMD=VALUES", not hex): its word and values.
bool BatchSetCommand(const TCommands &AJob, QString &AsCmd, QString &AsValues);

struct TrAuditEntry;
class TBatchExchange;
/// The audit entry of the batch row AJob exchanged by AEx, when the row set a command and went
/// out: ok when the module answered "+OK", else the reply or "TIMEOUT". AsAddress names a
/// module without an address of its own (the serial device).
bool BatchAuditEntry(const TCommands &AJob, const TBatchExchange &AEx, const QString &AsSource,
                     const QString &AsAddress, TrAuditEntry &AEntry);

/// One text to one module through the transceiver's queue, sent once. It waits at least AiMinMs
/// from the moment it goes out, and for a reply at most the larger of AiMinMs and AiMaxMs; a
/// reply that comes later is dropped by the transceiver and logged, never taken for the reply of
/// what the module is sent next. Done comes once, from the event loop, never from inside Start
/// (nor while its send pauses).
class TBatchExchange : public QObject {
    Q_OBJECT
public:
    TBatchExchange(TTrx *ATrx, TDevice *ADev, const QString &AsText, int AiMinMs, int AiMaxMs,
                   QObject *AParent = nullptr);
    /// One still running gives up: its text leaves the queue.
    ~TBatchExchange() override;

    void Start();
    bool Finished() const { return FbFinished; }
    /// Whether the text went on the wire (a transport that is gone, or a queue that never
    /// came to it, sends nothing).
    bool Sent() const { return FbSent; }
    bool HasReply() const { return !FsReply.isEmpty(); }
    /// The reply without line ends (and without the module's echo of the text).
    const QString &Reply() const { return FsReply; }
    TDevice *Dev() const { return FDev; }
    /// Whether the device is still registered (a mode switch or a cleared list frees it).
    bool DevAlive() const;

signals:
    void Done();

private:
    void Check();
    void Finish();
    /// Takes the text out of the queue when it is still in it; AbSendNext lets the device's
    /// next order go.
    void Withdraw(bool AbSendNext);

    QPointer<TTrx> FTrx;
    TDevice *FDev;
    quint64 FiDevsCleared = 0;
    int FiMinMs;
    int FiMaxMs;
    TRawOrder FOrder;
    QTimer FTimer;
    /// Gives up on a text the queue never sends (a transceiver retired by a mode switch).
    QTimer FUnsent;
    QElapsedTimer FClock;
    bool FbStarted = false;
    /// Inside Start's send (which may pause with the event loop running).
    bool FbStarting = false;
    bool FbSent = false;
    bool FbAnswered = false;
    bool FbFinished = false;
    QString FsReply;
};
