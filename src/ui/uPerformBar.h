#pragma once
// The perform toolbar under the parameter grid ("RzToolbarPfm"). It is shown exactly while at
// least one device is selected, and holds "[一键设置所有参数]" (btnSet), which sends every
// parameter of the grid to the shown device. The perform buttons of the command database
// and the plug-in buttons join it here.

#include <QToolBar>

class QToolButton;

class TPerformBar : public QToolBar {
    Q_OBJECT
public:
    explicit TPerformBar(QWidget *AParent = nullptr);

    /// Shows the toolbar when ACount (the number of selected devices) is above 0, else hides it.
    void SetSelectedCount(int ACount);
    QToolButton *SetButton() const { return FSetButton; }
    /// Re-captions btnSet in the current language.
    void Retranslate();

signals:
    /// btnSet was clicked.
    void SetAllRequested();

private:
    QToolButton *FSetButton;
};
