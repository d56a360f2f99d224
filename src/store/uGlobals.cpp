/*
 * Defines the shared process-wide values and their start-up defaults.
 */
#include "uGlobals.h"

std::atomic<bool> gShowStream{true};
bool gWaitModuleRespond = true;
int gSendIntervalMs = 1000;
std::atomic<bool> gDebugMode{false};
QString gProductName = QStringLiteral("ZEPRO");
QString gCompanyShortName;
