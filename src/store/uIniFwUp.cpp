#include "uIniFwUp.h"

TIniFwUp gIniFwUp;

void TIniFwUp::LoadSettings(const TIniFile *Ini) {
    if (!Ini)
        return;
    const TIniFwUp d;
    FwUpDevMac = Ini->ReadString(Section, QStringLiteral("DevMac"), d.FwUpDevMac);
    FwUpDevIp = Ini->ReadString(Section, QStringLiteral("DevIp"), d.FwUpDevIp);
    FwUpLoIp = Ini->ReadString(Section, QStringLiteral("LoIp"), d.FwUpLoIp);
    FwUpPath = Ini->ReadString(Section, QStringLiteral("Path"), d.FwUpPath);
    FwUpChkMac = Ini->ReadBool(Section, QStringLiteral("ChkMac"), d.FwUpChkMac);
}

void TIniFwUp::SaveSettings(TIniFile *Ini) const {
    if (!Ini)
        return;
    Ini->WriteString(Section, QStringLiteral("DevMac"), FwUpDevMac);
    Ini->WriteString(Section, QStringLiteral("DevIp"), FwUpDevIp);
    Ini->WriteString(Section, QStringLiteral("LoIp"), FwUpLoIp);
    Ini->WriteString(Section, QStringLiteral("Path"), FwUpPath);
    Ini->WriteBool(Section, QStringLiteral("ChkMac"), FwUpChkMac);
}
