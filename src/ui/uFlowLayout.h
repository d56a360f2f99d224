#pragma once
// A layout that places its items left to right and starts a new row where the width ends, so a
// toolbar of many buttons in a narrow column shows every button instead of cutting some off.

#include <QLayout>
#include <QList>

class TFlowLayout : public QLayout {
public:
    explicit TFlowLayout(QWidget *AParent = nullptr, int AiHSpacing = 2, int AiVSpacing = 2);
    ~TFlowLayout() override;

    void addItem(QLayoutItem *AItem) override;
    int count() const override;
    QLayoutItem *itemAt(int AIndex) const override;
    QLayoutItem *takeAt(int AIndex) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int AWidth) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &ARect) override;

private:
    /// Places the items in ARect (or only measures); returns the height used.
    int DoLayout(const QRect &ARect, bool AbMeasureOnly) const;

    QList<QLayoutItem *> FItems;
    int FHSpacing;
    int FVSpacing;
};
