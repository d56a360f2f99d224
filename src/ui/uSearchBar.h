#pragma once
// The search drop-down of the main toolbar: search keyword, search port, search target (empty
// means the broadcast address), the local-address list, and the send queue's interval and
// resend count in network mode. Enter in the target box searches.

#include "uTrxParams.h"
#include <QWidget>

class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QSpinBox;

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
    /// Puts the send interval (ms) and resend count into their boxes without raising
    /// QueueEdited.
    void SetQueueValues(int AiIntervalMs, int AiReSendNum);
    int IntervalMs() const;
    int ReSendNum() const;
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
    QSpinBox *IntervalBox() const { return FInterval; }
    QSpinBox *ReSendBox() const { return FReSend; }

signals:
    /// The keyword, port or target was changed by the operator.
    void Edited();
    /// The operator changed the send interval or the resend count.
    void QueueEdited();
    /// Enter in the target box: search now.
    void SearchRequested();

private:
    QLabel *FTitle;
    QFormLayout *FForm;
    QLineEdit *FWord;
    QLineEdit *FPort;
    QLineEdit *FTarget;
    QComboBox *FLocalIp;
    QSpinBox *FInterval;
    QSpinBox *FReSend;
};
