/*
 * Draws small flag icons for a fixed table of locale identifiers at run time instead of loading
 * images. Each table entry pairs an identifier with a paint function that draws on a 24 by 16
 * area. LocaleFlag finds the entry, paints it onto a transparent antialiased pixmap and adds a
 * faint border, and FlaggedLocales lists the identifiers in table order. Bands and Star are
 * drawing helpers shared by the paint functions.
 */
#include "uFlags.h"
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>
#include <functional>

namespace {

constexpr int cW = 24;
constexpr int cH = 16;

using TPaint = std::function<void(QPainter &)>;

// Cuts the side into bands by weight using cumulative sums, so rounding leaves no gap and the last
// band ends exactly at the edge: weights 1, 2, 1 over a height of 16 end at 4, 12 and 16. With
// AbVertical the bands sit side by side across the width, otherwise they are stacked down the
// height.
void Bands(QPainter &p, std::initializer_list<std::pair<QColor, int>> ABands, bool AbVertical) {
    int total = 0;
    for (const auto &b : ABands)
        total += b.second;
    const int length = AbVertical ? cW : cH;
    int at = 0;
    int sum = 0;
    for (const auto &[color, weight] : ABands) {
        sum += weight;
        const int end = length * sum / total;
        if (AbVertical)
            p.fillRect(at, 0, end - at, cH, color);
        else
            p.fillRect(0, at, cW, end - at, color);
        at = end;
    }
}

// Ten points alternate between the outer radius and 0.4 of it, 36 degrees apart, starting straight
// up at -90 degrees, which traces a five-pointed star.
QPainterPath Star(QPointF ACenter, qreal AOuter) {
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal r = i % 2 ? AOuter * 0.4 : AOuter;
        const qreal a = qDegreesToRadians(-90.0 + 36.0 * i);
        const QPointF pt(ACenter.x() + r * qCos(a), ACenter.y() + r * qSin(a));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

const QColor cFlagRed(0xd5, 0x2b, 0x1e);
const QColor cFlagBlue(0x1f, 0x3f, 0x9a);
const QColor cFlagYellow(0xff, 0xcc, 0x00);
const QColor cFlagGreen(0x00, 0x66, 0x33);

struct TFlag {
    int LocaleId;
    TPaint Paint;
};

const QList<TFlag> &Flags() {
    // Built once on first use as a function-local static; the identifiers are listed in ascending
    // order, which FlaggedLocales passes on.
    static const QList<TFlag> flags = {
        {1028,
         [](QPainter &p) {
             p.fillRect(0, 0, cW, cH, cFlagRed);
             p.fillRect(0, 0, cW / 2, cH / 2, cFlagBlue);
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::white);
             p.drawEllipse(QPointF(cW / 4.0, cH / 4.0), 2.5, 2.5);
         }},
        {1031,
         [](QPainter &p) {
             Bands(p, {{Qt::black, 1}, {cFlagRed, 1}, {cFlagYellow, 1}}, false);
         }},
        {1033,
         [](QPainter &p) {
             // Each stripe is half a pixel taller than its 16/7 share and overlaps the next, which
             // paints over it, so no seam shows at the fractional edges.
             for (int i = 0; i < 7; ++i)
                 p.fillRect(QRectF(0, i * cH / 7.0, cW, cH / 7.0 + 0.5),
                            i % 2 ? QColor(Qt::white) : cFlagRed);
             p.fillRect(QRectF(0, 0, cW * 0.45, cH * 4 / 7.0), cFlagBlue);
         }},
        {1036,
         [](QPainter &p) {
             Bands(p, {{cFlagBlue, 1}, {Qt::white, 1}, {cFlagRed, 1}}, true);
         }},
        {1049,
         [](QPainter &p) {
             Bands(p, {{Qt::white, 1}, {cFlagBlue, 1}, {cFlagRed, 1}}, false);
         }},
        {2052,
         [](QPainter &p) {
             p.fillRect(0, 0, cW, cH, cFlagRed);
             p.setPen(Qt::NoPen);
             p.setBrush(cFlagYellow);
             p.drawPath(Star(QPointF(5, 5), 3.5));
             for (const QPointF c :
                  {QPointF(10, 2), QPointF(12, 4), QPointF(12, 7), QPointF(10, 9)})
                 p.drawPath(Star(c, 1.2));
         }},
        {2070,
         [](QPainter &p) {
             // Weights 2 and 3 over the width of 24 put the boundary at 24 * 2 / 5 = 9.
             Bands(p, {{cFlagGreen, 2}, {cFlagRed, 3}}, true);
             p.setPen(Qt::NoPen);
             p.setBrush(cFlagYellow);
             p.drawEllipse(QPointF(cW * 2 / 5.0, cH / 2.0), 3.5, 3.5);
         }},
        {3082,
         [](QPainter &p) {
             Bands(p, {{cFlagRed, 1}, {cFlagYellow, 2}, {cFlagRed, 1}}, false);
         }},
    };
    return flags;
}

} // namespace

QIcon LocaleFlag(int ALocaleId) {
    // Linear search; an identifier missing from the table falls through to a null icon.
    for (const TFlag &f : Flags()) {
        if (f.LocaleId != ALocaleId)
            continue;
        QPixmap pm(cW, cH);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        f.Paint(p);
        // A thin edge keeps white bands visible on a white menu.
        p.setPen(QPen(QColor(0, 0, 0, 90), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(0.5, 0.5, cW - 1, cH - 1));
        return QIcon(pm);
    }
    return QIcon();
}

QList<int> FlaggedLocales() {
    QList<int> ids;
    for (const TFlag &f : Flags())
        ids << f.LocaleId;
    return ids;
}
