#pragma once
// SoftCfg.ini: the texts of the main window's serial-parameter lists and local-address box,
// restored before the window is built and stored after it is gone.

#include <QString>

class TIniFile;

class TSoftCfg {
public:
    static constexpr const char *Section = "TfrmMain";

    /// Empty texts where the file has none; a missing or unreadable file gives all empty.
    /// Returns why the file could not be read (TIniFile::Problem), empty when it was.
    QString LoadFromFile(const QString &AFileName);
    /// The texts from an accessor already loaded; empty texts where it has none.
    void LoadSettings(const TIniFile &AIni);
    /// Safe write, keeping what else the file holds. Throws EIniWriteError when refused.
    void SaveToFile(const QString &AFileName) const;

    QString Baud;     ///< dxBarComboBaud
    QString ByteSize; ///< dxBarComboByteSize (data bits)
    QString CommName; ///< dxBarComboCommName (port)
    QString FC;       ///< dxBarComboFC (flow control)
    QString Parity;   ///< dxBarComboParity
    QString StopBits; ///< dxBarComboStopBits
    QString LocalIp;  ///< dxBarComboLocalIp (local-address box of the search bar)

private:
    /// Calls AVisit(key, text) for the seven texts, const or not as ASelf is.
    template <class TSelf, class TVisit> static void ForEach(TSelf &ASelf, TVisit AVisit);
};
