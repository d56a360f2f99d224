#include "uSettings.h"
#include "uIniFwUp.h"
#include "uIniOpt.h"
#include "uIniSearch.h"
#include "uIniSys.h"
#include "uPublic.h"

namespace {

QString CfgFile(const QString &AFileName) {
    return AFileName.isEmpty() ? GetCfgIniFile() : AFileName;
}

} // namespace

QString LoadAllSettings(const QString &AFileName) {
    const TIniFile ini(CfgFile(AFileName));
    gIniOpt.LoadSettings(&ini);
    gIniSearch.LoadSettings(&ini);
    gIniFwUp.LoadSettings(&ini);
    gIniSys.LoadSettings(&ini);
    return ini.Problem();
}

void SaveAllSettings(const QString &AFileName) {
    TIniFile ini(CfgFile(AFileName));
    gIniOpt.SaveSettings(&ini);
    gIniSearch.SaveSettings(&ini);
    gIniFwUp.SaveSettings(&ini);
    gIniSys.SaveSettings(&ini);
    ini.UpdateFile();
}
