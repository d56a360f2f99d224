#include "uIniSys.h"

TIniSys gIniSys;

void TIniSys::LoadSettings(const TIniFile *Ini) {
    if (!Ini)
        return;
    SystemLocale = Ini->ReadInteger(Section, QStringLiteral("Locale"), TIniSys().SystemLocale);
}

void TIniSys::SaveSettings(TIniFile *Ini) const {
    if (!Ini)
        return;
    Ini->WriteInteger(Section, QStringLiteral("Locale"), SystemLocale);
}
