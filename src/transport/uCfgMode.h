#pragma once
// Putting the module on the serial line into its configuration mode ("+++", answer "a", "a",
// answer "+ok") and out of it ("AT+ENTM"). The handshake runs as jobs of the process-wide job
// pool, driven by the signals the serial transceiver raises for the answers, so it never
// blocks the UI thread.

#include <QObject>
#include <QString>
#include <functional>

class ISend;
class TRichEditCtrl;
class TUartTrx;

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

/// For a run without a window (the command-line program): brings the module on the serial line
/// into configuration mode when it is not there, so that the run can leave the module as it
/// found it. Each step waits in a local event loop and ends early when the port closes.
class TCfgModeKeeper {
public:
    /// How the module was found.
    enum TFound {
        cfNoAnswer,    ///< it took neither the handshake nor "AT"
        cfTransparent, ///< it took the handshake: this run brought it into configuration mode
        cfConfig,      ///< it answered "AT": it was in configuration mode already
    };

    explicit TCfgModeKeeper(TUartTrx *ATrx);

    /// How long the handshake may take.
    void SetEnterTimeoutMs(int AMs) { FiEnterTimeoutMs = AMs; }
    /// How long "AT" and "AT+ENTM" wait for their answer after the send's pause.
    void SetReplyWaitMs(int AMs) { FiReplyWaitMs = AMs; }

    /// The handshake first: in transparent mode "+++" is the module's escape and reaches nobody
    /// else, while "AT" would be passed on to the module's network side as data. A module in
    /// configuration mode takes "+++" as line data and does not answer it; "AT" then shows that
    /// it is there.
    TFound Enter();
    /// The handshake alone (the window's, with its log lines); true when the module took it.
    bool Handshake();
    /// Whether the module answers "AT" with "+OK". A line end goes first: it ends whatever a
    /// failed handshake left in the module's line.
    bool AnswersAt();
    /// Sends "AT+ENTM" once (a module already in transparent mode would pass a resend on as
    /// data) and waits for "+OK" or "+ERR": what came back, empty when nothing did.
    QString Leave();

private:
    /// Sends (ASend), then collects what comes back until ADone accepts it, the reply wait has
    /// passed after the send's pause, or the port closes.
    QString Exchange(const std::function<void()> &ASend,
                     const std::function<bool(const QString &)> &ADone);

    TUartTrx *FTrx;
    int FiEnterTimeoutMs = TCfgModeHandshake::DefTimeoutMs;
    int FiReplyWaitMs = 1000;
};
