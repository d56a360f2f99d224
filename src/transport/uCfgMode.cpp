#include "uCfgMode.h"
#include "uJobPool.h"
#include "uLogCtrl.h"
#include "uSendIntf.h"
#include "uUartTrx.h"
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

TCfgModeHandshake::TCfgModeHandshake(ISend *ATrx, QObject *AParent)
    : QObject(AParent), FTrx(ATrx) {}

void TCfgModeHandshake::Start() {
    TJobPool &pool = TJobPool::Global();
    pool.Clear();
    FbWaiting = true;
    const QPointer<TCfgModeHandshake> self(this);
    pool.WaitSignal(gSigUartA, [self] {
        if (self)
            self->OnAnswerA();
    });
    // Armed before "+++" goes out: a module that answers within the send's pause completes
    // the handshake and clears this timer, instead of being followed by a failure line.
    pool.Delay(FiTimeoutMs, [self] {
        if (self)
            self->OnTimeout();
    });
    FTrx->SendStrToDev(FTrx->GetCurrentDev(), QStringLiteral("+++"));
}

void TCfgModeHandshake::OnAnswerA() {
    TJobPool &pool = TJobPool::Global();
    pool.RemoveSignalWaits(gSigUartA);
    const QPointer<TCfgModeHandshake> self(this);
    pool.WaitSignal(gSigUartOk, [self] {
        if (self)
            self->OnAnswerOk();
    });
    FTrx->SendStrToDev(FTrx->GetCurrentDev(), QStringLiteral("a"));
}

void TCfgModeHandshake::OnAnswerOk() {
    TJobPool::Global().Clear();
    FbWaiting = false;
    if (FLogCtrl)
        FLogCtrl->AddOk(QStringLiteral("Enter config mode Succeed   (^_^) "));
    emit Finished(true);
}

void TCfgModeHandshake::OnTimeout() {
    if (FLogCtrl)
        FLogCtrl->AddWarn(QStringLiteral("Enter config mode Failure!   T_T "));
    TJobPool::Global().Clear();
    FbWaiting = false;
    emit Finished(false);
}

void TCfgModeHandshake::SendExit(ISend *ATrx) {
    ATrx->SendStrToDev(ATrx->GetCurrentDev(), QStringLiteral("AT+ENTM\r\n"));
}

TCfgModeKeeper::TCfgModeKeeper(TUartTrx *ATrx) : FTrx(ATrx) {}

bool TCfgModeKeeper::Handshake() {
    TCfgModeHandshake handshake(FTrx);
    handshake.SetLogCtrl(FTrx->Comm()->LogCtrl());
    handshake.SetTimeoutMs(FiEnterTimeoutMs);
    QEventLoop loop;
    bool succeeded = false;
    QObject::connect(&handshake, &TCfgModeHandshake::Finished, &loop, [&](bool AbOk) {
        succeeded = AbOk;
        loop.quit();
    });
    QObject::connect(FTrx->Comm(), &TCommCtrl::Closed, &loop, &QEventLoop::quit);
    handshake.Start();
    // The send's pause runs events: the handshake may be over before the loop would start.
    if (handshake.IsWaiting() && FTrx->GetIsActive())
        loop.exec();
    return succeeded;
}

QString TCfgModeKeeper::Exchange(const std::function<void()> &ASend,
                                 const std::function<bool(const QString &)> &ADone) {
    QString reply;
    QEventLoop loop;
    bool done = false;
    FTrx->RegisterOnRcvStr([&](TDevice *, const QString &AsStr) {
        reply += AsStr;
        done = done || ADone(reply);
        if (done)
            loop.quit();
    });
    const QMetaObject::Connection lost =
        QObject::connect(FTrx->Comm(), &TCommCtrl::Closed, &loop, &QEventLoop::quit);
    ASend();
    // Armed only now: a quit during the send's pause, before the loop runs, would be lost and
    // leave the loop waiting for ever.
    if (!done && FTrx->GetIsActive()) {
        QTimer::singleShot(FiReplyWaitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QObject::disconnect(lost);
    FTrx->RegisterOnRcvStr(TRcvStrEvent());
    return reply;
}

bool TCfgModeKeeper::AnswersAt() {
    // Upper case only: a late "+ok" of a slow handshake is no answer to "AT".
    const auto answered = [](const QString &AsReply) {
        return AsReply.contains(QLatin1String("+OK"));
    };
    return answered(Exchange(
        [this] { FTrx->SendStrToDev(FTrx->GetCurrentDev(), QStringLiteral("\r\nAT\r\n")); },
        answered));
}

TCfgModeKeeper::TFound TCfgModeKeeper::Enter() {
    if (Handshake())
        return cfTransparent;
    if (!FTrx->GetIsActive() || !AnswersAt())
        return cfNoAnswer;
    if (TRichEditCtrl *log = FTrx->Comm()->LogCtrl())
        log->AddHint(QStringLiteral("The module answers AT: it is in config mode already"));
    return cfConfig;
}

QString TCfgModeKeeper::Leave() {
    return Exchange([this] { TCfgModeHandshake::SendExit(FTrx); },
                    [](const QString &AsReply) {
                        return AsReply.contains(QLatin1String("+OK"), Qt::CaseInsensitive) ||
                               AsReply.contains(QLatin1String("+ERR"), Qt::CaseInsensitive);
                    });
}
