#pragma once
// One row of the command batch ("C0".."C23"), left to right: the choose box captioned with the
// row number, the command text, the hex and enter boxes, the row-number button (no action) and
// the delay in milliseconds. The import panel's header uses the same column widths.

#include "uBatchFile.h"
#include <QFrame>

class QCheckBox;
class QLineEdit;
class QPushButton;

class TCommandFrame : public QFrame {
    Q_OBJECT
public:
    /// AiKey: 0 to 23; the captions show AiKey + 1.
    explicit TCommandFrame(int AiKey, QWidget *AParent = nullptr);

    int Key() const { return FiKey; }
    TrBatchRow Row() const;
    void SetRow(const TrBatchRow &ARow);

    QCheckBox *Choose() const { return FChoose; }
    QLineEdit *Command() const { return FCommand; }
    QCheckBox *Hex() const { return FHex; }
    QCheckBox *Enter() const { return FEnter; }
    QPushButton *No() const { return FNo; }
    QLineEdit *Delay() const { return FDelay; }

    /// Widths of the columns after the command text, for the header above the rows.
    struct TColumns {
        int iChoose, iHex, iEnter, iNo, iDelay, iSpacing;
    };
    static TColumns Columns(const QFontMetrics &AMetrics);

private:
    int FiKey;
    QCheckBox *FChoose;
    QLineEdit *FCommand;
    QCheckBox *FHex;
    QCheckBox *FEnter;
    QPushButton *FNo;
    QLineEdit *FDelay;
};
