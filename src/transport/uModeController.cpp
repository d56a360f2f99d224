#include "uModeController.h"
#include "uCfgMode.h"
#include "uCmdSetOrders.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uGlobals.h"
#include "uIniOpt.h"
#include "uIniSearch.h"
#include "uUartTrx.h"
#include "uUdpTrx.h"
#include <QThread>
#include <QTimer>
#include <exception>

namespace {
/// How often a retired transceiver is looked at again while a nested event loop runs.
constexpr int cFreeRetryMs = 50;
} // namespace

TModeController::TModeController(QObject *AParent) : QObject(AParent) {
    FSearchParams._sSearchWord = DefaultSearchWord();
    FSearchParams._iSearchPort = quint16(DefaultSearchPort);
    FSearchParams._iBindPort = quint16(DefaultSearchPort);
}

TModeController::~TModeController() {
    if (FTrx) {
        FTrx->Retire();
        delete FTrx;
    }
    for (const QPointer<TTrx> &t : std::as_const(FRetired))
        delete t.data();
}

TTrxMode TModeController::Mode() const {
    if (qobject_cast<TUdpTrx *>(FTrx))
        return tmUdp;
    if (qobject_cast<TUartTrx *>(FTrx))
        return tmUart;
    return tmNone;
}

void TModeController::SetMainLog(TRichEditCtrl *ALog) {
    FMainLog = ALog;
    if (FCfgMode)
        FCfgMode->SetLogCtrl(ALog);
}

void TModeController::SetSearchParams(const TrUdpTrxParam &AParams) {
    FSearchParams = AParams;
    if (IsUdpMode())
        FISend->SetTrxParam(FSearchParams);
}

void TModeController::SetSerialParams(const TrOpenCom &AParams) {
    FSerialParams = AParams;
    if (IsUartMode())
        FISend->SetTrxParam(FSerialParams);
}

void TModeController::ApplyQueueSettings() {
    if (!FISend)
        return;
    gSendIntervalMs = IsUdpMode() ? gIniOpt.ATUdpSendIntervalMs : gIniOpt.ATUartSendIntervalMs;
    FISend->SetQueueParams(quint32(qMax(1, gSendIntervalMs)), gIniOpt.ATMaxReSendNum);
}

bool TModeController::IsCfgModeRunning() const {
    return FCfgMode && FCfgMode->IsWaiting();
}

bool TModeController::StartCfgMode() {
    if (!FCfgMode || !FISend->GetIsActive() || FCfgMode->IsWaiting())
        return false;
    FCfgMode->Start();
    return true;
}

int TModeController::RetiredCount() const {
    int n = 0;
    for (const QPointer<TTrx> &t : FRetired)
        n += t ? 1 : 0;
    return n;
}

// ---- Switching ------------------------------------------------------------------------------

void TModeController::RetireCurrent() {
    if (!FTrx)
        return;
    emit AboutToRelease(FISend);
    // Retired first: closing its port fails its queued orders, and their events must not reach
    // parts that have just dropped this transceiver's devices.
    FTrx->Retire();
    if (FISend->GetIsActive())
        FISend->SetIsActive(false);
    if (FCfgMode) {
        FCfgMode->SetLogCtrl(nullptr);
        FCfgMode = nullptr; // a child of the transceiver
    }
    FRetired.append(FTrx);
    FTrx = nullptr;
    FISend = nullptr;
}

void TModeController::Install(TTrx *ATrx) {
    FTrx = ATrx;
    FISend = ATrx;
    ApplyQueueSettings();
    FISend->CreatLogCtrl(FLogView);
    Subscribe(ATrx);
}

void TModeController::Subscribe(TTrx *ATrx) {
    // Retire drops these handlers; the check of the current transceiver also covers an event
    // a retired one would still raise.
    ATrx->RegisterOnNewDev([this, ATrx](TDevice *ADev) {
        if (ATrx == FTrx)
            emit NewDevice(ADev);
    });
    ATrx->RegisterOnRcvQuery([this, ATrx](TDevice *ADev, TQueryOrder *AOrder) {
        if (ATrx == FTrx)
            emit QueryResult(ADev, AOrder);
    });
    ATrx->RegisterOnRcvSave([this, ATrx](TDevice *ADev, TSaveOrder *AOrder) {
        if (ATrx == FTrx)
            emit SaveResult(ADev, AOrder);
    });
    ATrx->RegisterOnRcvStr([this, ATrx](TDevice *ADev, const QString &AsText) {
        if (ATrx == FTrx)
            emit ReceivedText(ADev, AsText);
    });
    ATrx->RegisterOnCanStatus([this, ATrx](TDevice *ADev, quint8 ACmd, quint32 AValue) {
        if (ATrx == FTrx)
            emit CanStatus(ADev, ACmd, AValue);
    });
}

void TModeController::SwitchMode(TTrxMode AMode) {
    RetireCurrent();
    ScheduleFreeRetired(0);
    std::exception_ptr error;
    if (AMode == tmUdp) {
        Install(new TUdpTrx(this));
        FISend->SetTrxParam(FSearchParams);
    } else if (AMode == tmUart) {
        auto *trx = new TUartTrx(this);
        Install(trx);
        FCfgMode = new TCfgModeHandshake(trx, trx);
        FCfgMode->SetLogCtrl(FMainLog);
        connect(FCfgMode, &TCfgModeHandshake::Finished, this,
                [this, handshake = FCfgMode](bool AbSucceeded) {
                    if (handshake == FCfgMode)
                        emit CfgModeFinished(AbSucceeded);
                });
        trx->SetTrxParam(FSerialParams);
        try {
            TDmDatabase *db = DmDatabase();
            if (!db)
                throw EDatabaseError(QStringLiteral("The command database is not open"));
            DefQueryOrders(*db, trx->GetCurrentDev()->Orders());
        } catch (...) {
            error = std::current_exception();
        }
    }
    // The listeners set up the new mode even when a step failed.
    emit TrxChanged(FISend);
    if (error)
        std::rethrow_exception(error);
}

void TModeController::Release() {
    if (!FTrx)
        return;
    TTrx *trx = FTrx;
    RetireCurrent();
    FRetired.removeAll(trx);
    delete trx;
    emit TrxChanged(nullptr);
}

void TModeController::ScheduleFreeRetired(int AiDelayMs) {
    QTimer::singleShot(AiDelayMs, this, &TModeController::FreeRetired);
}

void TModeController::FreeRetired() {
    // A nested event loop (the serial send pause, a modal box) may have a retired transceiver
    // on its call stack; free it only once control is back at the outer loop.
    if (QThread::currentThread()->loopLevel() > 1) {
        ScheduleFreeRetired(cFreeRetryMs);
        return;
    }
    const QList<QPointer<TTrx>> retired = std::exchange(FRetired, {});
    for (const QPointer<TTrx> &t : retired)
        delete t.data();
}
