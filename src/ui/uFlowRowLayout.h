#pragma once
// A row of widgets (the grid's editors, the perform buttons) that continues on a new line when
// it is wider than the room it is given, like words in a paragraph. Widgets keep their preferred
// widths (never squeezed) and sit on the bottom edge of their line. A line may break only before
// a widget added with a break allowed (every widget added through addWidget), so a widget and
// the ones added after it without a break stay together.

#include <QLayout>
#include <QList>

class TFlowRowLayout : public QLayout {
public:
    explicit TFlowRowLayout(QWidget *AParent = nullptr);
    ~TFlowRowLayout() override;

    /// Appends AWidget; with AbBreakBefore a new line may start before it.
    void AddWidget(QWidget *AWidget, bool AbBreakBefore);
    /// Gap between two lines (the gap between widgets is spacing()).
    void SetLineSpacing(int AiSpacing);

    void addItem(QLayoutItem *AItem) override;
    int count() const override;
    QLayoutItem *itemAt(int AIndex) const override;
    QLayoutItem *takeAt(int AIndex) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int AiWidth) const override;
    /// Everything on one line.
    QSize sizeHint() const override;
    /// The widest group of widgets that must stay together, on the tallest line.
    QSize minimumSize() const override;
    void setGeometry(const QRect &ARect) override;

private:
    /// Widgets that stay together on one line, with their width including the gaps between.
    struct TGroup {
        QList<QLayoutItem *> Items;
        int Width = 0;
    };
    QList<TGroup> Groups() const;
    /// Lays the widgets out in ARect (only measures with AbApply false); returns the height.
    int DoLayout(const QRect &ARect, bool AbApply) const;
    int Spacing() const;

    QList<QLayoutItem *> FItems;
    QList<bool> FBreakBefore;
    int FiLineSpacing = 2;
};
