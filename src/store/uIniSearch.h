#pragma once
// Section Search of Cfg.ini: the device-search keyword, port and target address.

#include "uIniSection.h"

/// The keyword broadcast by the device search when none is configured (10 ASCII characters).
/// The UDP transceiver and the module simulator answer to the same default.
QString DefaultSearchWord();
/// Default UDP port of the device search.
constexpr int DefaultSearchPort = 48899;

class TIniSearch : public TIniSection<TIniSearch> {
public:
    static constexpr const char *Section = "Search";
    /// Word, Port, Target.
    static const QList<TField> &Fields();

    QString SearchWord = DefaultSearchWord();
    int SearchPort = DefaultSearchPort;
    /// Address the search is sent to; empty means the broadcast address 255.255.255.255.
    QString SearchTarget;
};

extern TIniSearch gIniSearch;
