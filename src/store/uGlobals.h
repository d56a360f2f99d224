#pragma once
// Process-wide values shared across the program.

#include <QString>
#include <atomic>

/// Show transmitted and received data lines in the log views (from Cfg.ini ShowStream).
extern std::atomic<bool> gShowStream;
/// Reply matching mode: true takes every text as the reply of the waiting head order.
extern bool gWaitModuleRespond;
/// Send-timer interval of the current mode, in milliseconds.
extern int gSendIntervalMs;
/// Debug switch ("trace=up" / "trace=end"): hex dumps of traffic in the log.
extern std::atomic<bool> gDebugMode;
/// Branding read from the option table at start-up.
extern QString gProductName;
extern QString gCompanyShortName;
