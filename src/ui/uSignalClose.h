#pragma once
// SIGINT and SIGTERM close the main window as its close button does, so everything is saved as
// at a normal exit. The signals reach the event loop through TStopSignal.

#include <QObject>
#include <QPointer>
#include <QWidget>

class TStopSignal;

class TSignalCloser : public QObject {
    Q_OBJECT
public:
    /// Installs the handlers; only one closer may exist at a time. A signal that comes before
    /// the window is set waits in the socket pair and closes the window once the event loop
    /// runs.
    explicit TSignalCloser(QObject *AParent = nullptr);
    /// Restores the default handlers.
    ~TSignalCloser() override;
    /// False when the socket pair or the handlers could not be set up.
    bool Installed() const;
    void SetWindow(QWidget *AWindow) { FWindow = AWindow; }

private:
    QPointer<QWidget> FWindow;
    TStopSignal *FStop;
};
