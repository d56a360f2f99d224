#include "CliBatch.h"

#include "CliCommon.h"
#include "CliVerify.h"
#include "uAuditLog.h"
#include "uDevice.h"
#include "uTRX.h"
#include "uWireText.h"

#include <QEventLoop>
#include <QTimer>
#include <memory>

bool LoadCliBatch(const QString &AsFile, char32_t AMaxCode, QList<TrBatchStep> &ARows,
                  QString &AsError) {
    QStringList notes;
    const bool ok = LoadBatchSteps(AsFile, ARows, notes, AsError);
    for (const QString &note : std::as_const(notes))
        PrintTo(stderr, QStringLiteral("%1: %2").arg(AsFile, note));
    if (!ok)
        return false;
    AsError = BatchRefusal(ARows, AMaxCode);
    return AsError.isEmpty();
}

namespace {

/// The rows on one module: send, wait for the reply (at least the delay, at most the larger of
/// the delay and the wait), print, next row.
class TModuleRun {
public:
    TModuleRun(TTrx *ATrx, const TrCliBatchModule &AModule, const QList<TrBatchStep> &ARows,
               int AiWaitMs, bool AbVerify, qsizetype AiMaxSendChars, std::function<void()> AOnDone)
        : FTrx(ATrx), FModule(AModule), FRows(ARows), FiWaitMs(AiWaitMs), FbVerify(AbVerify),
          FiMaxSendChars(AiMaxSendChars), FOnDone(std::move(AOnDone)) {}

    void Start() { SendRow(); }
    bool Failed() const { return FbFailed; }

private:
    void SendRow() {
        if (FiRow >= FRows.size()) {
            FOnDone();
            return;
        }
        const TCommands &job = FRows.at(FiRow).Job;
        const QString text = BatchSendText(job.Command, job.Hex, job.Enter);
        if (FiMaxSendChars > 0 && text.size() > FiMaxSendChars) {
            // Never sent, so no reply to wait for: a TIMEOUT would blame the module.
            FbFailed = true;
            PrintTo(stdout,
                    Head() + job.Command + QStringLiteral(": ") + TooLargeToSendText(text.size()));
            NextRow();
            return;
        }
        Send(text, job.Delay);
    }

    void Send(const QString &AsText, int AiMinMs) {
        FExchange = std::make_unique<TBatchExchange>(FTrx, FModule.Dev, AsText, AiMinMs, FiWaitMs);
        QObject::connect(FExchange.get(), &TBatchExchange::Done, [this] {
            // The exchange ends from the event loop; it is freed with the next one or the run.
            if (FbVerifying)
                FinishVerify();
            else
                FinishRow();
        });
        FExchange->Start();
    }

    QString Head() const {
        return QStringLiteral("%1 %2 ").arg(FModule.sName).arg(FRows.at(FiRow).iRow);
    }

    void FinishRow() {
        const TCommands &job = FRows.at(FiRow).Job;
        const bool answered = FExchange->HasReply();
        const QString reply = FExchange->Reply().trimmed();
        if (!answered || reply.startsWith(QLatin1String("+ERR")))
            FbFailed = true;
        PrintTo(stdout, Head() + job.Command + QStringLiteral(": ") +
                            (answered ? FExchange->Reply() : QStringLiteral("TIMEOUT")));
        QString cmd, values;
        const bool isSet = BatchSetCommand(job, cmd, values);
        // The module's name stands for an address it has not got (the serial device).
        if (TrAuditEntry entry;
            BatchAuditEntry(job, *FExchange, QStringLiteral("batch"), FModule.sName, entry))
            AppendCliAudit(entry);
        if (FbVerify && answered && reply.startsWith(QLatin1String("+OK")) && isSet) {
            FbVerifying = true;
            FsVerifyCmd = cmd;
            FsVerifyValues = values;
            // The read-back waits for its reply only; the row's delay is already over.
            QTimer::singleShot(0,
                               [this] { Send(QStringLiteral("AT+%1\r\n").arg(FsVerifyCmd), 0); });
            return;
        }
        NextRow();
    }

    void FinishVerify() {
        FbVerifying = false;
        const QString reply = FExchange->Reply().trimmed();
        QString line;
        if (!FExchange->HasReply())
            line = QStringLiteral("%1 VERIFY TIMEOUT").arg(FsVerifyCmd);
        else if (!reply.startsWith(QLatin1String("+OK=")))
            line = FailedLine(FsVerifyCmd + QLatin1String(" VERIFY"), reply);
        else
            line = CliMismatch(FsVerifyCmd, FsVerifyValues, reply.mid(4));
        if (!line.isEmpty()) {
            FbFailed = true;
            PrintTo(stdout, Head() + line);
        }
        NextRow();
    }

    void NextRow() {
        ++FiRow;
        // The next row goes out from the event loop, not from inside the exchange's signal.
        QTimer::singleShot(0, [this] { SendRow(); });
    }

    TTrx *FTrx;
    TrCliBatchModule FModule;
    QList<TrBatchStep> FRows;
    int FiWaitMs;
    bool FbVerify;
    qsizetype FiMaxSendChars;
    std::function<void()> FOnDone;
    std::unique_ptr<TBatchExchange> FExchange;
    int FiRow = 0;
    bool FbFailed = false;
    bool FbVerifying = false;
    QString FsVerifyCmd;
    QString FsVerifyValues;
};

} // namespace

int RunCliBatch(TTrx *ATrx, const QList<TrCliBatchModule> &AModules,
                const QList<TrBatchStep> &ARows, int AiWaitMs, bool AbVerify,
                qsizetype AiMaxSendChars) {
    QEventLoop loop;
    int running = int(AModules.size());
    std::vector<std::unique_ptr<TModuleRun>> runs;
    for (const TrCliBatchModule &m : AModules)
        runs.push_back(
            std::make_unique<TModuleRun>(ATrx, m, ARows, AiWaitMs, AbVerify, AiMaxSendChars, [&] {
                if (--running == 0)
                    loop.quit();
            }));
    for (auto &r : runs)
        r->Start();
    if (running > 0)
        loop.exec();
    bool failed = false;
    for (auto &r : runs)
        failed = failed || r->Failed();
    return failed ? cExitFailed : cExitOk;
}
