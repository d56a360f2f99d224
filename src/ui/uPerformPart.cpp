/*
 * Wires the perform toolbar into the main window. Its sends go through the mode controller's
 * current transceiver, and each perform row becomes a device-list menu entry. btnSet runs the
 * reader's SetAll under RunGuarded with the window.
 */
#include "uPerformPart.h"
#include "uDevList.h"
#include "uModeController.h"
#include "uParamArea.h"
#include "uParamRW.h"
#include "uPerformBar.h"
#include "uUiError.h"
#include <QMainWindow>

TPerformPart::TPerformPart(const TMainPartContext &ACtx)
    : QObject(ACtx.Window), FBar(ACtx.ParamArea->PerformBar()) {
    setObjectName(QStringLiteral("PerformPart"));
    TModeController *mode = ACtx.Mode;
    FBar->GetSend = [mode] { return mode->Trx(); };
    TDevListPanel *devList = ACtx.DevList;
    FBar->OnPerformEntry = [devList](const QString &AsName, const QString &AsCaption,
                                     const QString &AsSendText) {
        devList->AddPerformEntry(AsName, AsCaption, AsSendText);
    };
    connect(FBar, &TPerformBar::SetAllRequested, this, [window = ACtx.Window, rw = ACtx.ParamRW] {
        RunGuarded(window, [rw] { rw->SetAll(); });
    });
}

void TPerformPart::RebuildGridButtons() {
    FBar->RebuildPerformButtons();
}

void TPerformPart::Release() {
    // Only the set-all connection is cut; GetSend and OnPerformEntry stay set.
    disconnect(FBar, &TPerformBar::SetAllRequested, this, nullptr);
}
