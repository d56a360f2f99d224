#include "uBatchRunner.h"

#include "uAuditLog.h"
#include "uDevice.h"
#include "uTRX.h"
#include "uWireText.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <chrono>

bool BatchSteps(const QList<TrBatchRow> &ARows, QList<TrBatchStep> &ASteps, QString &AsError) {
    QList<TCommands> jobs;
    ASteps.clear();
    if (!BatchJobs(ARows, jobs, AsError))
        return false;
    int next = 0;
    for (int i = 0; i < ARows.size(); ++i)
        if (ARows.at(i).bChoose)
            ASteps.append({i + 1, jobs.at(next++)});
    return true;
}

bool LoadBatchSteps(const QString &AsFile, QList<TrBatchStep> &ASteps, QStringList &ANotes,
                    QString &AsError) {
    if (!QFileInfo(AsFile).isFile()) {
        AsError = QStringLiteral("%1: no such file").arg(AsFile);
        return false;
    }
    const TrBatchLoad load = LoadImportFile(AsFile, cMaxExportSteps);
    ANotes = load.Notes;
    if (!load.Ok()) {
        AsError = load.sError;
        return false;
    }
    if (!BatchSteps(load.Rows, ASteps, AsError))
        return false;
    if (ASteps.isEmpty()) {
        AsError = QStringLiteral("%1: no chosen row").arg(AsFile);
        return false;
    }
    return true;
}

QString BatchRefusal(const QList<TrBatchStep> &ASteps, char32_t AMaxCode, const QString &AsUnit) {
    for (const TrBatchStep &s : ASteps) {
        // A hex row puts the codes of its characters on the wire, which every line carries.
        const QString text = BatchSendText(s.Job.Command, s.Job.Hex, false);
        const QString why = UnsendableRefusal(text, AMaxCode, s.Job.Command);
        if (!why.isEmpty())
            return QStringLiteral("%1 %2: %3").arg(AsUnit).arg(s.iRow).arg(why);
    }
    return QString();
}

bool BatchSetCommand(const TCommands &AJob, QString &AsCmd, QString &AsValues) {
    static const QRegularExpression setCmd(QStringLiteral("^AT\\+(\\w+)=(.*)$"),
                                           QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = setCmd.match(AJob.Command);
    if (AJob.Hex || !m.hasMatch())
        return false;
    AsCmd = m.captured(1);
    AsValues = m.captured(2);
    return true;
}

bool BatchAuditEntry(const TCommands &AJob, const TBatchExchange &AEx, const QString &AsSource,
                     const QString &AsAddress, TrAuditEntry &AEntry) {
    QString cmd, values;
    if (!AEx.Sent() || !BatchSetCommand(AJob, cmd, values))
        return false;
    const QString reply = AEx.Reply().trimmed();
    AEntry = TrAuditEntry();
    AEntry.sSource = AsSource;
    if (const TDevice *dev = AEx.DevAlive() ? AEx.Dev() : nullptr) {
        AEntry.sMac = dev->DsMac;
        AEntry.sAddress = dev->BindPeerIP();
    }
    if (AEntry.sAddress.isEmpty())
        AEntry.sAddress = AsAddress;
    AEntry.sCmd = cmd;
    AEntry.sNew = values;
    AEntry.bOk = AEx.HasReply() && reply.startsWith(QLatin1String("+OK"), Qt::CaseInsensitive);
    AEntry.sWhy = AEx.HasReply() ? reply : QStringLiteral("TIMEOUT");
    return true;
}

TBatchExchange::TBatchExchange(TTrx *ATrx, TDevice *ADev, const QString &AsText, int AiMinMs,
                               int AiMaxMs, QObject *AParent)
    : QObject(AParent), FTrx(ATrx), FDev(ADev), FiMinMs(qMax(0, AiMinMs)),
      FiMaxMs(qMax(FiMinMs, AiMaxMs)) {
    if (ATrx) {
        FiDevsCleared = ATrx->Devices().ClearCount();
        connect(ATrx, &QObject::destroyed, this, [this] { FTimer.start(0); });
    }
    FOrder.SetText(AsText);
    // Both come from inside the transceiver: only note, and look again from the event loop.
    FOrder.OnSent = [this] {
        FbSent = true;
        FClock.start();
        FUnsent.stop();
        FTimer.start(0);
    };
    FOrder.OnResult = [this] {
        FbAnswered = true;
        FsReply = FOrder.sNewRcv;
        FTimer.start(0);
    };
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, &TBatchExchange::Check);
    FUnsent.setSingleShot(true);
    connect(&FUnsent, &QTimer::timeout, this, [this] {
        Withdraw(true);
        Finish();
    });
}

TBatchExchange::~TBatchExchange() {
    if (FbStarted && !FbFinished)
        Withdraw(false);
}

bool TBatchExchange::DevAlive() const {
    return FTrx && FDev && FTrx->Devices().ClearCount() == FiDevsCleared &&
           FTrx->Devices().IndexOf(FDev) >= 0;
}

void TBatchExchange::Withdraw(bool AbSendNext) {
    if (!DevAlive())
        return;
    if (AbSendNext) {
        FTrx->TimeOutOrder(FDev, &FOrder);
        return;
    }
    // Leaving: no send from here, the next tick moves the queue on.
    auto &queue = FDev->Queue();
    const auto at = std::find(queue.begin(), queue.end(), &FOrder);
    if (at != queue.end())
        queue.erase(at);
}

void TBatchExchange::Start() {
    if (FbStarted)
        return;
    FbStarted = true;
    if (!DevAlive()) {
        FTimer.start(0);
        return;
    }
    FDev->Queue().push_back(&FOrder);
    // A queue that is busy or a device kept quiet after a late answer sends it later, at a
    // tick; this bound only guards against a transceiver that stopped sending for good.
    using namespace std::chrono;
    const qint64 quietMs = qMax<qint64>(
        0, duration_cast<milliseconds>(FDev->QuietUntil - steady_clock::now()).count());
    const qint64 interval = FTrx->SendTimer().interval();
    FUnsent.start(int(qMin<qint64>(quietMs + FiMaxMs + 3 * interval + 1000, 24LL * 3600 * 1000)));
    // A serial send pauses with the event loop running, and the reply may come meanwhile: the
    // exchange ends once the send returned, so the next text never goes out inside this one.
    FbStarting = true;
    const QPointer<TBatchExchange> self(this);
    FTrx->SendQueued(FDev);
    if (!self)
        return;
    FbStarting = false;
    FTimer.start(0);
}

void TBatchExchange::Check() {
    if (FbFinished || FbStarting)
        return;
    if (!FTrx) {
        // The transceiver is gone: no reply can come any more.
        Finish();
        return;
    }
    if (!FbSent) {
        // Failed before it went out (the transport is gone) or never queued.
        if (FbAnswered || !DevAlive())
            Finish();
        return;
    }
    const qint64 elapsed = FClock.elapsed();
    if (elapsed < FiMinMs || (!FbAnswered && elapsed < FiMaxMs)) {
        FTimer.start(int((FbAnswered ? FiMinMs : FiMaxMs) - elapsed));
        return;
    }
    if (!FbAnswered)
        Withdraw(true);
    Finish();
}

void TBatchExchange::Finish() {
    if (FbFinished)
        return;
    FbFinished = true;
    FTimer.stop();
    FUnsent.stop();
    emit Done();
}
