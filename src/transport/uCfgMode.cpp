#include "uCfgMode.h"
#include "uJobPool.h"
#include "uRichEditCtrl.h"
#include "uSendIntf.h"
#include "uUartTrx.h"
#include <QPointer>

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
