#pragma once
// Section System of Cfg.ini: the chosen user-interface language and the window's questions.

#include "uIniFile.h"

class TIniSys : public TIniSettings {
public:
    static constexpr const char *Section = "System";

    void LoadSettings(const TIniFile *Ini) override;
    /// Writes Locale and AskBeforeBoldPerform.
    void SaveSettings(TIniFile *Ini) const override;

    /// Locale identifier of the interface language; -1 until the operator picks one, 0 for the
    /// English source texts.
    int SystemLocale = -1;
    /// AskBeforeBoldPerform: a bold perform command (restart, factory reset) going to more than
    /// one module is asked for first.
    bool AskBoldPerform = true;
};

extern TIniSys gIniSys;
