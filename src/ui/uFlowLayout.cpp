/*
 * Wraps items left to right into rows within the given width, gives each row the height of its
 * tallest item and centres items vertically in it. DoLayout both measures, for heightForWidth, and
 * places, for setGeometry, so the reported height matches the placement. The layout owns its items
 * and deletes them when it is destroyed.
 */
#include "uFlowLayout.h"
#include <QWidget>

TFlowLayout::TFlowLayout(QWidget *AParent, int AiHSpacing, int AiVSpacing)
    : QLayout(AParent), FHSpacing(AiHSpacing), FVSpacing(AiVSpacing) {}

TFlowLayout::~TFlowLayout() {
    // takeAt returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void TFlowLayout::addItem(QLayoutItem *AItem) {
    FItems.append(AItem);
}

int TFlowLayout::count() const {
    return int(FItems.size());
}

QLayoutItem *TFlowLayout::itemAt(int AIndex) const {
    return AIndex >= 0 && AIndex < FItems.size() ? FItems.at(AIndex) : nullptr;
}

QLayoutItem *TFlowLayout::takeAt(int AIndex) {
    return AIndex >= 0 && AIndex < FItems.size() ? FItems.takeAt(AIndex) : nullptr;
}

Qt::Orientations TFlowLayout::expandingDirections() const {
    // No direction: items keep their size hints and never stretch.
    return {};
}

bool TFlowLayout::hasHeightForWidth() const {
    return true;
}

int TFlowLayout::heightForWidth(int AWidth) const {
    return DoLayout(QRect(0, 0, AWidth, 0), true);
}

QSize TFlowLayout::minimumSize() const {
    // The widest item on a row of its own.
    QSize size;
    for (const QLayoutItem *item : FItems)
        if (!item->isEmpty())
            size = size.expandedTo(item->sizeHint());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TFlowLayout::sizeHint() const {
    // Everything on one row.
    int width = 0, height = 0;
    for (const QLayoutItem *item : FItems) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? FHSpacing : 0) + item->sizeHint().width();
        height = qMax(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void TFlowLayout::setGeometry(const QRect &ARect) {
    QLayout::setGeometry(ARect);
    DoLayout(ARect, false);
}

int TFlowLayout::DoLayout(const QRect &ARect, bool AbMeasureOnly) const {
    struct TPlaced {
        QLayoutItem *Item;
        int X;
        QSize Size;
    };
    const QRect area = ARect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int rowHeight = 0;
    // The items of a row share its height and are centred in it.
    QList<TPlaced> row;
    auto placeRow = [&] {
        if (!AbMeasureOnly)
            for (const TPlaced &p : row)
                p.Item->setGeometry(
                    QRect(QPoint(p.X, y + (rowHeight - p.Size.height()) / 2), p.Size));
        row.clear();
    };
    // Example with a width of 100, items 40 wide and spacing 2: the first sits at 0 and the second
    // at 42 (ending at 82, which fits), while the third would end at 124 and so starts a new row.
    // The first item of a row never wraps, so an item wider than the area is still placed and
    // overhangs the edge.
    for (QLayoutItem *item : FItems) {
        if (item->isEmpty())
            continue;
        const QSize size = item->sizeHint();
        if (x > area.x() && x + size.width() > area.right() + 1) {
            placeRow();
            y += rowHeight + FVSpacing;
            x = area.x();
            rowHeight = 0;
        }
        row.append({item, x, size});
        x += size.width() + FHSpacing;
        rowHeight = qMax(rowHeight, size.height());
    }
    placeRow();
    // The height is measured from the top of ARect, so it includes the top margin (through area)
    // and the bottom margin added here.
    return y + rowHeight - ARect.y() + contentsMargins().bottom();
}
