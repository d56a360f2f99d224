#pragma once
// The search drop-down of the main toolbar: search keyword, search port, search target (empty
// means the broadcast address) and the local-address list.

#include "uTrxParams.h"
#include <QWidget>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;

class TSearchBar : public QWidget {
    Q_OBJECT
public:
    explicit TSearchBar(QWidget *AParent = nullptr);

    /// Puts the values into the controls without counting as an edit (Edited is not raised).
    void SetValues(const QString &AsWord, int AiPort, const QString &AsTarget,
                   const QString &AsLocalIp);
    /// The search parameters as the edits hold them; the port as PortFromText.
    TrUdpTrxParam Params() const;
    QString LocalIp() const;
    /// Re-captions the title and the keyword and port labels in the current language.
    void Retranslate();
    /// Refills the local-address list with the computer's IPv4 addresses; keeps the text.
    void RefillLocalIps();

    /// A port text read as a decimal integer, 48899 when it is not one, cut to 16 bits.
    static quint16 PortFromText(const QString &AsText);

    QLineEdit *WordEdit() const { return FWord; }
    QLineEdit *PortEdit() const { return FPort; }
    QLineEdit *TargetEdit() const { return FTarget; }
    QComboBox *LocalIpBox() const { return FLocalIp; }

signals:
    /// The keyword, port or target was changed by the operator.
    void Edited();

private:
    QLabel *FTitle;
    QFormLayout *FForm;
    QLineEdit *FWord;
    QLineEdit *FPort;
    QLineEdit *FTarget;
    QComboBox *FLocalIp;
};
