#pragma once
// SIGINT and SIGTERM close the main window as its close button does, so everything is saved as
// at a normal exit. The handler only writes a byte to a socket pair (async-signal-safe); the UI
// thread reads it through a socket notifier and closes the window there.

#include <QObject>
#include <QPointer>
#include <QWidget>

class QSocketNotifier;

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
    bool Installed() const { return FbInstalled; }
    void SetWindow(QWidget *AWindow) { FWindow = AWindow; }

private:
    void OnSignal();

    QPointer<QWidget> FWindow;
    QSocketNotifier *FNotifier = nullptr;
    bool FbInstalled = false;
};
