#pragma once
// Putting the module on the serial line into its configuration mode ("+++", answer "a", "a",
// answer "+ok") and out of it ("AT+ENTM"). The handshake runs as jobs of the process-wide job
// pool, driven by the signals the serial transceiver raises for the answers, so it never
// blocks the UI thread.

#include <QObject>
#include <QString>

class ISend;
class TRichEditCtrl;

class TCfgModeHandshake : public QObject {
    Q_OBJECT
public:
    static constexpr int DefTimeoutMs = 3000;

    explicit TCfgModeHandshake(ISend *ATrx, QObject *AParent = nullptr);

    /// Where the success and failure lines go; may be none.
    void SetLogCtrl(TRichEditCtrl *ALogCtrl) { FLogCtrl = ALogCtrl; }
    /// How long to wait for the whole handshake before reporting failure.
    void SetTimeoutMs(int AMs) { FiTimeoutMs = AMs; }
    int TimeoutMs() const { return FiTimeoutMs; }

    /// Empties the job pool (dropping every other job waiting in it), arms the failure timer,
    /// then sends "+++". A Start while a handshake waits restarts it: only the last Start
    /// reports, with exactly one Finished and one log line.
    void Start();
    /// Whether a handshake is waiting for its answers.
    bool IsWaiting() const { return FbWaiting; }

    /// Sends "AT+ENTM\r\n", which returns the module to transparent mode.
    static void SendExit(ISend *ATrx);

signals:
    void Finished(bool AbSucceeded);

private:
    void OnAnswerA();
    void OnAnswerOk();
    void OnTimeout();

    ISend *FTrx;
    TRichEditCtrl *FLogCtrl = nullptr;
    int FiTimeoutMs = DefTimeoutMs;
    bool FbWaiting = false;
};
