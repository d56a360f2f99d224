#pragma once
// Section FwUp of Cfg.ini: what the upgrade window used last time.

#include "uIniSection.h"

class TIniFwUp : public TIniSection<TIniFwUp> {
public:
    static constexpr const char *Section = "FwUp";
    /// DevMac, DevIp, LoIp, Path, ChkMac.
    static const QList<TField> &Fields();

    QString FwUpDevMac;     ///< MAC of the module last upgraded
    QString FwUpDevIp;      ///< IP address of that module
    QString FwUpLoIp;       ///< local address the upgrade server used
    QString FwUpPath;       ///< firmware file
    bool FwUpChkMac = true; ///< state of the upgrade window's MAC check option
};

extern TIniFwUp gIniFwUp;
