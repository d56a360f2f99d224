#include "uIniOpt.h"
#include "uGlobals.h"

TIniOpt gIniOpt;

void TIniOpt::LoadSettings(const TIniFile *Ini) {
    if (!Ini)
        return;
    const TIniOpt d;
    ATUartSendIntervalMs =
        Ini->ReadInteger(Section, QStringLiteral("ATUartSendIntervalMs"), d.ATUartSendIntervalMs);
    ATUdpSendIntervalMs =
        Ini->ReadInteger(Section, QStringLiteral("ATUdpSendIntervalMs"), d.ATUdpSendIntervalMs);
    ATMaxReSendNum = Ini->ReadInteger(Section, QStringLiteral("ATMaxReSendNum"), d.ATMaxReSendNum);
    ATShowStream = Ini->ReadBool(Section, QStringLiteral("ShowStream"), d.ATShowStream);
    ATWaitModuleRespond =
        Ini->ReadBool(Section, QStringLiteral("WaitModuleRespond"), d.ATWaitModuleRespond);
}

void TIniOpt::SaveSettings(TIniFile *Ini) const {
    if (!Ini)
        return;
    Ini->WriteInteger(Section, QStringLiteral("ATUartSendIntervalMs"), ATUartSendIntervalMs);
    Ini->WriteInteger(Section, QStringLiteral("ATUdpSendIntervalMs"), ATUdpSendIntervalMs);
    Ini->WriteInteger(Section, QStringLiteral("ATMaxReSendNum"), ATMaxReSendNum);
    // The log views may have switched the stream display during the run; that is what persists.
    Ini->WriteBool(Section, QStringLiteral("ShowStream"), gShowStream.load());
}
