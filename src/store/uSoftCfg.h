#pragma once
// SoftCfg.ini: the texts of the main window's serial-parameter lists and local-address box,
// restored before the window is built and stored after it is gone.

#include "uIniSection.h"

class TSoftCfg : public TIniSection<TSoftCfg> {
public:
    static constexpr const char *Section = "TfrmMain";
    /// Keys are the controls' object names, so the file reads like the window it belongs to.
    static const QList<TField> &Fields();

    using TIniSection::LoadSettings;
    /// The texts from an accessor already loaded; empty texts where it has none.
    void LoadSettings(const TIniFile &AIni) { LoadSettings(&AIni); }

    QString Baud;     ///< dxBarComboBaud
    QString ByteSize; ///< dxBarComboByteSize (data bits)
    QString CommName; ///< dxBarComboCommName (port)
    QString FC;       ///< dxBarComboFC (flow control)
    QString Parity;   ///< dxBarComboParity
    QString StopBits; ///< dxBarComboStopBits
    QString LocalIp;  ///< dxBarComboLocalIp (local-address box of the search bar)
};
