#pragma once
// The centre column "参数及操作区": the parameter grid, the perform toolbar under it, below a
// splitter the place of the status monitor, then the places of the import and export panels.
// Features put their panels into these places; the window's layout does not change for them.

#include <QGroupBox>

class QSplitter;
class QVBoxLayout;
class TParamGrid;
class TPerformBar;

class TParamArea : public QGroupBox {
    Q_OBJECT
public:
    /// The grid never gets lower than this: the splitter's panes (the status monitor, the
    /// export panel) take what is left.
    static constexpr int cGridMinHeight = 200;

    explicit TParamArea(QWidget *AParent = nullptr);

    TParamGrid *Grid() const { return FGrid; }
    TPerformBar *PerformBar() const { return FPerformBar; }
    /// The splitter between the grid (with the perform toolbar) and the status monitor.
    QSplitter *Splitter() const { return FSplitter; }

    /// Puts the status monitor below the splitter; it shows and hides itself.
    void SetStatusMonitor(QWidget *AMonitor);
    /// Appends a panel under the splitter.
    void AddPanel(QWidget *APanel);
    /// Appends a panel inside the splitter, below the grid (the export panel): the operator
    /// drags its height; its handle shows and hides with it. Each time it is shown it gets a
    /// third of the column, at least the height it asks for.
    void AddSplitPanel(QWidget *APanel);

    /// Removes every grid row; with no device shown none is selected there either, so the
    /// perform toolbar goes too.
    void ClearRows();
    /// Re-captions the box and the perform toolbar in the current language.
    void Retranslate();

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

signals:
    /// The grid rebuilt its selected-devices row; ACount devices are selected.
    void SelectedDevsShown(int ACount);

private:
    TParamGrid *FGrid;
    TPerformBar *FPerformBar;
    QSplitter *FSplitter;
    QVBoxLayout *FPanels;
};
