#include "uIniSearch.h"

TIniSearch gIniSearch;

QString DefaultSearchWord() {
    return QStringLiteral("QAV-SEARCH");
}

void TIniSearch::LoadSettings(const TIniFile *Ini) {
    if (!Ini)
        return;
    const TIniSearch d;
    SearchWord = Ini->ReadString(Section, QStringLiteral("Word"), d.SearchWord);
    SearchPort = Ini->ReadInteger(Section, QStringLiteral("Port"), d.SearchPort);
    SearchTarget = Ini->ReadString(Section, QStringLiteral("Target"), d.SearchTarget);
}

void TIniSearch::SaveSettings(TIniFile *Ini) const {
    if (!Ini)
        return;
    Ini->WriteString(Section, QStringLiteral("Word"), SearchWord);
    Ini->WriteInteger(Section, QStringLiteral("Port"), SearchPort);
    Ini->WriteString(Section, QStringLiteral("Target"), SearchTarget);
}
