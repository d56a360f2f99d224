#include "uIniSys.h"

TIniSys gIniSys;

void TIniSys::LoadSettings(const TIniFile *Ini) {
    if (!Ini)
        return;
    const TIniSys d;
    SystemLocale = Ini->ReadInteger(Section, QStringLiteral("Locale"), d.SystemLocale);
    AskBoldPerform =
        Ini->ReadBool(Section, QStringLiteral("AskBeforeBoldPerform"), d.AskBoldPerform);
}

void TIniSys::SaveSettings(TIniFile *Ini) const {
    if (!Ini)
        return;
    Ini->WriteInteger(Section, QStringLiteral("Locale"), SystemLocale);
    Ini->WriteBool(Section, QStringLiteral("AskBeforeBoldPerform"), AskBoldPerform);
}
