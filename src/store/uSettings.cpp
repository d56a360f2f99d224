/*
 * Loads and saves every Cfg.ini section through one shared TIniFile, visiting the sections in
 * CfgSections order; an empty file name means GetCfgIniFile().
 */
#include "uSettings.h"
#include "uIniFwUp.h"
#include "uIniOpt.h"
#include "uIniSearch.h"
#include "uIniSys.h"
#include "uPaths.h"

namespace {

QString CfgFile(const QString &AFileName) {
    return AFileName.isEmpty() ? GetCfgIniFile() : AFileName;
}

} // namespace

QList<TIniSettings *> CfgSections() {
    return {&gIniOpt, &gIniSearch, &gIniFwUp, &gIniSys};
}

QString LoadAllSettings(const QString &AFileName) {
    const TIniFile ini(CfgFile(AFileName));
    for (TIniSettings *s : CfgSections())
        s->LoadSettings(&ini);
    return ini.Problem();
}

void SaveAllSettings(const QString &AFileName) {
    TIniFile ini(CfgFile(AFileName));
    for (const TIniSettings *s : CfgSections())
        s->SaveSettings(&ini);
    // Nothing reaches the disk until this single write, after all sections are in.
    ini.UpdateFile();
}
