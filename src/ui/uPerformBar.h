#pragma once
// The perform toolbar under the parameter grid ("RzToolbarPfm"). It is shown exactly while at
// least one device is selected, and holds "[ 一键设置所有参数 ]" (btnSet), which sends every
// parameter of the grid to the shown device, then one button per row of the perform table,
// each behind a 6-pixel spacer, which sends its stored text to every selected device. Other
// features (plug-in buttons) append their own buttons; a rebuild touches only its own. The
// buttons flow into further rows where the column is too narrow, so none is cut off.

#include <QFrame>
#include <functional>

class ISend;
class QToolButton;
class TFlowRowLayout;
struct TrPerformRow;

class TPerformBar : public QFrame {
    Q_OBJECT
public:
    explicit TPerformBar(QWidget *AParent = nullptr);

    /// The current transceiver (may give nullptr); the buttons send through it.
    std::function<ISend *()> GetSend;
    /// Called for each perform row on every rebuild with the row's name, caption in the
    /// current language and send text: the device menu's entry for it.
    std::function<void(const QString &AsName, const QString &AsCaption, const QString &AsSendText)>
        OnPerformEntry;

    /// Asks whether a bold perform button may send to several devices (AsQuestion names the
    /// command and the count); true to send. Default: a question box with "Do not ask again",
    /// which, ticked on a yes, clears gIniSys.AskBoldPerform.
    std::function<bool(const QString &AsQuestion)> Confirm;

    /// Shows the toolbar when ACount (the number of selected devices) is above 0, else hides it.
    void SetSelectedCount(int ACount);
    QToolButton *SetButton() const { return FSetButton; }
    /// Re-captions btnSet in the current language.
    void Retranslate();

    /// Reads the perform table and makes or updates the spacer "spcPfm_" + name, the button
    /// "btnPfm_" + name and the device-menu entry of each row. Objects are found again by
    /// name, never made twice; an existing button keeps its send text and weight, takes the
    /// caption of the current language and only ever grows. Raises the database's error.
    void RebuildPerformButtons();
    /// As above with the given rows (in their order).
    void RebuildPerformButtons(const QList<TrPerformRow> &ARows);
    /// The perform button of a row; none before its first rebuild.
    QToolButton *PerformButton(const QString &AsName) const;
    /// Appends a control after the present ones (a plug-in's button).
    void AddItem(QWidget *AItem);
    /// Makes a button narrower than its caption plus 5 as wide as the caption plus 40 (in the
    /// button's own font, so a bold caption is not cut; a caption counts at most
    /// cMaxCaptionWidth, beyond which it shows cut); it never shrinks.
    static void WidenToCaption(QToolButton *AButton);
    /// "Factory reset 12 modules?" in the current language.
    static QString ManyModulesQuestion(const QString &AsCaption, int ACount);
    /// The controls in their order, btnSet first.
    QList<QWidget *> Items() const;

signals:
    /// btnSet was clicked.
    void SetAllRequested();

private:
    void SendToSelected(const QString &AsText);
    /// A bold button's command going to more than one selected device is asked for first
    /// (unless the settings say not to ask); true to send.
    bool ConfirmMany(const QString &AsCaption);

    TFlowRowLayout *FLayout;
    QToolButton *FSetButton;
};
