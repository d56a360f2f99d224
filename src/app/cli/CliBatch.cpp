#include "CliBatch.h"

#include "CliCommon.h"
#include "CliVerify.h"
#include "uDevice.h"
#include "uSendIntf.h"
#include "uWireText.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <memory>

bool LoadCliBatch(const QString &AsFile, QList<TrCliBatchRow> &ARows, QString &AsError) {
    if (!QFileInfo(AsFile).isFile()) {
        AsError = QStringLiteral("%1: no such file").arg(AsFile);
        return false;
    }
    const TrBatchLoad load = LoadBatchFile(AsFile);
    if (!load.Ok()) {
        AsError = load.sError;
        return false;
    }
    QList<TCommands> jobs;
    if (!BatchJobs(load.Rows, jobs, AsError))
        return false;
    ARows.clear();
    int next = 0;
    for (int i = 0; i < load.Rows.size(); ++i)
        if (load.Rows.at(i).bChoose)
            ARows.append({i + 1, jobs.at(next++)});
    if (ARows.isEmpty()) {
        AsError = QStringLiteral("%1: no chosen row").arg(AsFile);
        return false;
    }
    return true;
}

namespace {

/// The rows on one module: send, wait for the reply (at least the delay, at most the larger of
/// the delay and the wait), print, next row.
class TModuleRun {
public:
    TModuleRun(ISend *ATrx, const TrCliBatchModule &AModule, const QList<TrCliBatchRow> &ARows,
               int AiWaitMs, bool AbVerify, qsizetype AiMaxSendChars, std::function<void()> AOnDone)
        : FTrx(ATrx), FModule(AModule), FRows(ARows), FiWaitMs(AiWaitMs), FbVerify(AbVerify),
          FiMaxSendChars(AiMaxSendChars), FOnDone(std::move(AOnDone)) {
        FTimer.setSingleShot(true);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Check(); });
    }

    void Start() { SendRow(); }
    TDevice *Dev() const { return FModule.Dev; }
    bool Failed() const { return FbFailed; }

    void Received(const QString &AsText) {
        if (FiRow >= FRows.size() || FbHasReply)
            return;
        // A module in echo mode repeats the command line first, in the same datagram or in one
        // of its own; that line is not its answer.
        QString reply;
        for (const QString &line : AsText.split(QRegularExpression(QStringLiteral("[\r\n]+"))))
            if (!line.trimmed().isEmpty() && line.trimmed() != FsSent.trimmed())
                reply += line;
        if (reply.isEmpty())
            return;
        FbHasReply = true;
        FsReply = reply;
        // A reply that comes during the serial line's pause after the send is taken up when
        // the send returns: the row ends (and the next starts) from the event loop, not inside.
        if (!FbSending)
            Check();
    }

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
        Send(text);
    }

    void Send(const QString &AsText) {
        FsSent = AsText;
        FbHasReply = false;
        FsReply.clear();
        FClock.start();
        FbSending = true;
        FTrx->SendStrToDev(FModule.Dev, FsSent);
        FbSending = false;
        Check();
    }

    void Check() {
        const TCommands &job = FRows.at(FiRow).Job;
        // The read-back of --verify waits for its reply only; the row's delay is already over.
        const qint64 minMs = FbVerifying ? 0 : qMax(0, job.Delay);
        const qint64 maxMs = qMax<qint64>(minMs, FiWaitMs);
        const qint64 elapsed = FClock.elapsed();
        if (elapsed < minMs || (!FbHasReply && elapsed < maxMs)) {
            FTimer.start(int((FbHasReply ? minMs : maxMs) - elapsed));
            return;
        }
        FTimer.stop();
        if (FbVerifying)
            FinishVerify();
        else
            FinishRow();
    }

    QString Head() const {
        return QStringLiteral("%1 %2 ").arg(FModule.sName).arg(FRows.at(FiRow).iRow);
    }

    void FinishRow() {
        const TCommands &job = FRows.at(FiRow).Job;
        const QString reply = FsReply.trimmed();
        if (!FbHasReply || reply.startsWith(QLatin1String("+ERR")))
            FbFailed = true;
        PrintTo(stdout, Head() + job.Command + QStringLiteral(": ") +
                            (FbHasReply ? FsReply : QStringLiteral("TIMEOUT")));
        static const QRegularExpression setCmd(QStringLiteral("^AT\\+(\\w+)=(.*)$"),
                                               QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = setCmd.match(job.Command);
        if (FbVerify && FbHasReply && reply.startsWith(QLatin1String("+OK")) && !job.Hex &&
            m.hasMatch()) {
            FbVerifying = true;
            FsVerifyCmd = m.captured(1);
            FsVerifyValues = m.captured(2);
            QTimer::singleShot(0, [this] { Send(QStringLiteral("AT+%1\r\n").arg(FsVerifyCmd)); });
            return;
        }
        NextRow();
    }

    void FinishVerify() {
        FbVerifying = false;
        const QString reply = FsReply.trimmed();
        QString line;
        if (!FbHasReply)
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
        // The next row goes out from the event loop, not from inside the receive handler.
        QTimer::singleShot(0, [this] { SendRow(); });
    }

    ISend *FTrx;
    TrCliBatchModule FModule;
    QList<TrCliBatchRow> FRows;
    int FiWaitMs;
    bool FbVerify;
    qsizetype FiMaxSendChars;
    std::function<void()> FOnDone;
    QTimer FTimer;
    QElapsedTimer FClock;
    int FiRow = 0;
    QString FsSent;
    bool FbHasReply = false;
    bool FbSending = false;
    QString FsReply;
    bool FbFailed = false;
    bool FbVerifying = false;
    QString FsVerifyCmd;
    QString FsVerifyValues;
};

} // namespace

int RunCliBatch(ISend *ATrx, const QList<TrCliBatchModule> &AModules,
                const QList<TrCliBatchRow> &ARows, int AiWaitMs, bool AbVerify,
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
    ATrx->RegisterOnRcvStr([&runs](TDevice *ADev, const QString &AsText) {
        for (auto &r : runs)
            if (r->Dev() == ADev)
                r->Received(AsText);
    });
    for (auto &r : runs)
        r->Start();
    loop.exec();
    ATrx->RegisterOnRcvStr(TRcvStrEvent());
    bool failed = false;
    for (auto &r : runs)
        failed = failed || r->Failed();
    return failed ? cExitFailed : cExitOk;
}
