#pragma once
// Section AT of Cfg.ini: send intervals, resend count and the show-stream switch.

#include "uIniSection.h"

class TIniOpt : public TIniSection<TIniOpt> {
public:
    static constexpr const char *Section = "AT";
    /// What the send intervals (ms) and the resend count may be, wherever they are set.
    static constexpr int MinIntervalMs = 1;
    static constexpr int MaxIntervalMs = 3600000;
    static constexpr int MaxReSendNum = 1000;

    /// The intervals and the resend count, then ShowStream (written from gShowStream);
    /// WaitModuleRespond is read but never written.
    static const QList<TField> &Fields();

    int ATUartSendIntervalMs = 1200; ///< send-timer interval in serial mode
    int ATUdpSendIntervalMs = 1000;  ///< send-timer interval in network mode
    int ATMaxReSendNum = 3;          ///< resends given to the transceiver in both modes
    bool ATShowStream = true;        ///< show transmitted and received data lines in the log
    /// Read only: reply matching always waits for the module (gWaitModuleRespond stays true).
    bool ATWaitModuleRespond = true;
};

extern TIniOpt gIniOpt;
