/*
 * Forwards TStopSignal's stop request to closing the window, if one is set and still alive.
 */
#include "uSignalClose.h"

#include "uStopSignal.h"

TSignalCloser::TSignalCloser(QObject *AParent) : QObject(AParent), FStop(new TStopSignal(this)) {
    connect(FStop, &TStopSignal::stopRequested, this, [this] {
        if (FWindow)
            FWindow->close();
    });
}

TSignalCloser::~TSignalCloser() = default;

bool TSignalCloser::Installed() const {
    return FStop->Installed();
}
