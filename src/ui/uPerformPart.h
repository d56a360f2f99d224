#pragma once
// The perform feature of the main window: the perform toolbar under the grid sends through the
// current transceiver, its rows become entries of the device menu, its set-all button writes
// the grid, and its buttons are rebuilt with each device's grid.

#include "uMainPart.h"
#include <QObject>

class TPerformBar;

class TPerformPart : public QObject, public IMainPart {
    Q_OBJECT
public:
    /// Drives the perform toolbar of the context's parameter area.
    explicit TPerformPart(const TMainPartContext &ACtx);

    /// Raises the command database's error.
    void RebuildGridButtons() override;
    /// The set-all button no longer reaches the reader, which goes with the window.
    void Release() override;

    TPerformBar *Bar() const { return FBar; }

private:
    TPerformBar *FBar;
};
