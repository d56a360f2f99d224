#pragma once
// Section FwUp of Cfg.ini: what the upgrade window used last time.

#include "uIniFile.h"

class TIniFwUp : public TIniSettings {
public:
    static constexpr const char *Section = "FwUp";

    void LoadSettings(const TIniFile *Ini) override;
    /// Writes DevMac, DevIp, LoIp, Path, ChkMac.
    void SaveSettings(TIniFile *Ini) const override;

    QString FwUpDevMac;     ///< MAC of the module last upgraded
    QString FwUpDevIp;      ///< IP address of that module
    QString FwUpLoIp;       ///< local address the upgrade server used
    QString FwUpPath;       ///< firmware file
    bool FwUpChkMac = true; ///< state of the upgrade window's MAC check option
};

extern TIniFwUp gIniFwUp;
