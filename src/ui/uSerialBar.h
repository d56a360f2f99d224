#pragma once
// The serial-parameter drop-down of the open/close switch: port, baud rate, parity, data bits,
// stop bits and flow control. Its texts persist in SoftCfg.ini.

#include "uTrxParams.h"
#include <QComboBox>
#include <QWidget>
#include <functional>

class QFormLayout;
class QLabel;
class TSoftCfg;

/// A combo box that tells its owner just before its list drops down (to refill it).
class TDropDownCombo : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    void showPopup() override {
        if (OnDropDown)
            OnDropDown();
        QComboBox::showPopup();
    }
};

class TSerialBar : public QWidget {
    Q_OBJECT
public:
    explicit TSerialBar(QWidget *AParent = nullptr);

    /// Selects the restored texts; an empty or unknown text keeps the default entry. Changed is
    /// not raised.
    void RestoreTexts(const TSoftCfg &ACfg);
    void StoreTexts(TSoftCfg &ACfg) const;
    /// The serial parameters the controls describe.
    TrOpenCom Params() const;
    /// Re-captions the title and the six labels in the current language.
    void Retranslate();
    /// Refills the port list with the computer's serial ports; keeps the typed text.
    void RefillCommNames();

    QComboBox *CommName() const { return FCommName; }
    QComboBox *Baud() const { return FBaud; }
    QComboBox *Parity() const { return FParity; }
    QComboBox *ByteSize() const { return FByteSize; }
    QComboBox *StopBits() const { return FStopBits; }
    QComboBox *FC() const { return FFC; }

signals:
    /// Any of the six controls changed.
    void Changed();

private:
    void FillLists(const QString &AsParity, const QString &AsByteSize, const QString &AsStopBits);

    QLabel *FTitle;
    QFormLayout *FForm;
    TDropDownCombo *FCommName;
    QComboBox *FBaud;
    QComboBox *FParity;
    QComboBox *FByteSize;
    QComboBox *FStopBits;
    QComboBox *FFC;
};
