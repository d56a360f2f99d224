/*
 * Loads or saves one section through a TIniFile opened for that call only.
 */
#include "uIniSection.h"

QString TIniSettings::LoadFromFile(const QString &FileName) {
    const TIniFile ini(FileName);
    LoadSettings(&ini);
    return ini.Problem();
}

void TIniSettings::SaveToFile(const QString &FileName) const {
    // The file is read first, so UpdateFile keeps its other sections and unknown keys.
    TIniFile ini(FileName);
    SaveSettings(&ini);
    ini.UpdateFile();
}
