#pragma once
// SIGINT and SIGTERM as a Qt signal, for a program that must stop its work in order (cancel
// transfers, report) instead of dying mid-way. The handler only writes the signal's number to
// a socket pair (async-signal-safe); the event loop reads it through a socket notifier.

#include <QObject>

class QSocketNotifier;

class TStopSignal : public QObject {
    Q_OBJECT
public:
    /// Installs the handlers; only one may exist at a time (a second one installs nothing).
    explicit TStopSignal(QObject *AParent = nullptr);
    /// Restores the default handlers.
    ~TStopSignal() override;
    /// False when the socket pair or the handlers could not be set up.
    bool Installed() const { return FbInstalled; }
    /// The first signal that came, 0 while none did.
    int Received() const { return FiReceived; }

signals:
    /// SIGINT or SIGTERM came (each time one comes).
    void stopRequested(int ASignal);

private:
    void Drain();

    QSocketNotifier *FNotifier = nullptr;
    bool FbInstalled = false;
    bool FbOwner = false;
    int FiReceived = 0;
};
