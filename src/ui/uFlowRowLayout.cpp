/*
 * Lays widgets in lines and breaks only between groups: a group starts at each item that allows a
 * break before it, and items added without that permission join the group before them. Groups
 * recomputes the groups and their widths from current size hints on each call. DoLayout packs
 * whole groups into lines and either only measures, for heightForWidth, or also sets geometries,
 * for setGeometry. FItems and FBreakBefore are parallel lists that every add and takeAt keep the
 * same length.
 */
#include "uFlowRowLayout.h"

#include <QWidget>

TFlowRowLayout::TFlowRowLayout(QWidget *AParent) : QLayout(AParent) {}

TFlowRowLayout::~TFlowRowLayout() {
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void TFlowRowLayout::AddWidget(QWidget *AWidget, bool AbBreakBefore) {
    // addChildWidget reparents the widget to the layout's widget; invalidate makes the new item
    // count in the next layout pass.
    addChildWidget(AWidget);
    FItems << new QWidgetItem(AWidget);
    FBreakBefore << AbBreakBefore;
    invalidate();
}

void TFlowRowLayout::SetLineSpacing(int AiSpacing) {
    FiLineSpacing = AiSpacing;
    invalidate();
}

void TFlowRowLayout::addItem(QLayoutItem *AItem) {
    FItems << AItem;
    // Items added through plain QLayout calls always allow a break before them.
    FBreakBefore << true;
}

int TFlowRowLayout::count() const {
    return int(FItems.size());
}

QLayoutItem *TFlowRowLayout::itemAt(int AIndex) const {
    return AIndex >= 0 && AIndex < FItems.size() ? FItems.at(AIndex) : nullptr;
}

QLayoutItem *TFlowRowLayout::takeAt(int AIndex) {
    if (AIndex < 0 || AIndex >= FItems.size())
        return nullptr;
    // Removing from both lists keeps each break flag aligned with its item.
    FBreakBefore.removeAt(AIndex);
    return FItems.takeAt(AIndex);
}

Qt::Orientations TFlowRowLayout::expandingDirections() const {
    return {};
}

bool TFlowRowLayout::hasHeightForWidth() const {
    return true;
}

int TFlowRowLayout::heightForWidth(int AiWidth) const {
    return DoLayout(QRect(0, 0, AiWidth, 0), false);
}

int TFlowRowLayout::Spacing() const {
    // spacing() can be negative when no spacing is set or inherited; clamping to 0 keeps group
    // widths from shrinking.
    return spacing() < 0 ? 0 : spacing();
}

QList<TFlowRowLayout::TGroup> TFlowRowLayout::Groups() const {
    QList<TGroup> groups;
    // Hidden items are skipped together with their break flags, and the first visible item always
    // opens a group. Example with spacing 4: widths 30 (break), 20 (no break) and 40 (break) give
    // groups of 54 and 40.
    for (int i = 0; i < FItems.size(); ++i) {
        QLayoutItem *item = FItems[i];
        if (item->isEmpty())
            continue;
        if (groups.isEmpty() || FBreakBefore[i])
            groups.append(TGroup());
        TGroup &group = groups.last();
        group.Width += (group.Items.isEmpty() ? 0 : Spacing()) + item->sizeHint().width();
        group.Items << item;
    }
    return groups;
}

QSize TFlowRowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const TGroup &group : Groups()) {
        width += (width > 0 ? Spacing() : 0) + group.Width;
        for (const QLayoutItem *item : group.Items)
            height = qMax(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

QSize TFlowRowLayout::minimumSize() const {
    int width = 0;
    int height = 0;
    for (const TGroup &group : Groups()) {
        width = qMax(width, group.Width);
        for (const QLayoutItem *item : group.Items)
            height = qMax(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void TFlowRowLayout::setGeometry(const QRect &ARect) {
    QLayout::setGeometry(ARect);
    DoLayout(ARect, true);
}

int TFlowRowLayout::DoLayout(const QRect &ARect, bool AbApply) const {
    const QRect area = ARect.marginsRemoved(contentsMargins());
    // Whole groups per line; a group wider than the room still gets a line of its own.
    QList<QList<QLayoutItem *>> lines;
    int x = 0;
    for (const TGroup &group : Groups()) {
        // Continuing that example in a width of 80: the first line holds 54, and 54 + 4 + 40 = 98
        // exceeds 80, so the second group opens a new line.
        if (lines.isEmpty() || x + Spacing() + group.Width > area.width()) {
            lines.append(QList<QLayoutItem *>());
            x = group.Width;
        } else {
            x += Spacing() + group.Width;
        }
        lines.last() << group.Items;
    }
    int y = area.top();
    for (const QList<QLayoutItem *> &line : lines) {
        int height = 0;
        for (const QLayoutItem *item : line)
            height = qMax(height, item->sizeHint().height());
        if (AbApply) {
            int left = area.left();
            for (QLayoutItem *item : line) {
                const QSize s = item->sizeHint();
                item->setGeometry(QRect(QPoint(left, y + height - s.height()), s));
                left += s.width() + Spacing();
            }
        }
        y += height + FiLineSpacing;
    }
    // The gap after the last line is not part of the height.
    if (!lines.isEmpty())
        y -= FiLineSpacing;
    const QMargins m = contentsMargins();
    return y - area.top() + m.top() + m.bottom();
}
