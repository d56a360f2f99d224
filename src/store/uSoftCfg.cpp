#include "uSoftCfg.h"
#include "uIniFile.h"

// Keys are the controls' object names, so the file reads like the window it belongs to.
template <class TSelf, class TVisit> void TSoftCfg::ForEach(TSelf &ASelf, TVisit AVisit) {
    AVisit(QStringLiteral("dxBarComboBaud"), ASelf.Baud);
    AVisit(QStringLiteral("dxBarComboByteSize"), ASelf.ByteSize);
    AVisit(QStringLiteral("dxBarComboCommName"), ASelf.CommName);
    AVisit(QStringLiteral("dxBarComboFC"), ASelf.FC);
    AVisit(QStringLiteral("dxBarComboParity"), ASelf.Parity);
    AVisit(QStringLiteral("dxBarComboStopBits"), ASelf.StopBits);
    AVisit(QStringLiteral("dxBarComboLocalIp"), ASelf.LocalIp);
}

QString TSoftCfg::LoadFromFile(const QString &AFileName) {
    const TIniFile ini(AFileName);
    LoadSettings(ini);
    return ini.Problem();
}

void TSoftCfg::LoadSettings(const TIniFile &AIni) {
    ForEach(*this, [&](const QString &AKey, QString &AText) {
        AText = AIni.ReadString(Section, AKey, QString());
    });
}

void TSoftCfg::SaveToFile(const QString &AFileName) const {
    TIniFile ini(AFileName);
    ForEach(*this, [&](const QString &AKey, const QString &AText) {
        ini.WriteString(Section, AKey, AText);
    });
    ini.UpdateFile();
}
