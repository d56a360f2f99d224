/*
 * Draws the grid icons with QPainter in a 24-unit space that is scaled to the requested pixel
 * size, so one drawing serves every size. GridPixmap rejects unknown indices and sizes of zero or
 * less, then paints on a transparent pixmap through Draw, which dispatches by index to the shape
 * helpers. GridIcon builds a QIcon from the 16-, 24- and 32-pixel pixmaps on the first request for
 * an index and keeps it in a function-static hash.
 */
#include "uGridIcons.h"
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {
const QColor cDarkBlue(0, 0, 64);
const QColor cBlue(30, 90, 200);
const QColor cGreen(20, 150, 40);
const QColor cGrey(110, 110, 110);
const QColor cOrange(220, 120, 0);
const QColor cRed(200, 30, 30);

// Positions are offsets from ARect's corners, so the same module can be drawn at several places,
// as giSelectedDevs does.
void DrawModule(QPainter &p, const QRectF &ARect) {
    p.setPen(QPen(cDarkBlue, 1.5));
    p.setBrush(QColor(200, 210, 235));
    p.drawRoundedRect(ARect, 2, 2);
    // Two status lights and a port, so it reads as a small network module.
    p.setPen(Qt::NoPen);
    p.setBrush(cGreen);
    p.drawEllipse(QPointF(ARect.left() + 3.5, ARect.top() + 3.5), 1.5, 1.5);
    p.setBrush(cOrange);
    p.drawEllipse(QPointF(ARect.left() + 7.5, ARect.top() + 3.5), 1.5, 1.5);
    p.setBrush(cDarkBlue);
    p.drawRect(QRectF(ARect.right() - 6, ARect.bottom() - 5, 4, 3));
}

// The mark uses fixed 24-unit coordinates, not a rectangle; callers that want it elsewhere move
// the painter.
void DrawCheckMark(QPainter &p, const QColor &AColor, qreal AWidth) {
    QPainterPath path;
    path.moveTo(6.5, 12.5);
    path.lineTo(10.5, 16.5);
    path.lineTo(18, 7.5);
    p.setPen(QPen(AColor, AWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void DrawCheckBox(QPainter &p, bool AbChecked) {
    p.setPen(QPen(cGrey, 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(3, 3, 18, 18), 2, 2);
    if (AbChecked)
        DrawCheckMark(p, cGreen, 2.5);
}

/// A buffer as a tray filled to the brim (normal) or running over (overflow, red).
void DrawBuffer(QPainter &p, bool AbOverflow) {
    const QColor fill = AbOverflow ? cRed : cGreen;
    p.setPen(QPen(cDarkBlue, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5, 7, 14, 14));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    // Both fills end at y 20, inside the bottom wall. Normal fills from 13, about half the tray;
    // overflow fills from 8, up to the rim at 7.
    p.drawRect(QRectF(6, AbOverflow ? 8 : 13, 12, AbOverflow ? 12 : 7));
    if (AbOverflow) {
        // Drops spilling over the rim.
        p.drawEllipse(QPointF(4, 5), 2, 2);
        p.drawEllipse(QPointF(20, 5), 2, 2);
        p.drawEllipse(QPointF(12, 3), 2, 2);
    }
}

/// Two plug halves, joined (connected, green) or apart (not connected, grey).
void DrawLink(QPainter &p, bool AbConnected) {
    const QColor c = AbConnected ? cGreen : cGrey;
    // A gap of 0 makes the halves meet at x 12. A gap of 4 moves them to 5..10 and 14..19 and
    // shortens the leads to match.
    const qreal gap = AbConnected ? 0 : 4;
    p.setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2, 12), QPointF(8 - gap / 2, 12));
    p.drawLine(QPointF(16 + gap / 2, 12), QPointF(22, 12));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(7 - gap / 2, 7, 5, 10), 1.5, 1.5);
    p.drawRoundedRect(QRectF(12 + gap / 2, 7, 5, 10), 1.5, 1.5);
}

void Draw(QPainter &p, int AIndex) {
    switch (AIndex) {
    case giDevice:
        DrawModule(p, QRectF(2, 6, 20, 12));
        break;
    case giSelectedDevs:
        DrawModule(p, QRectF(6, 2, 16, 10));
        DrawModule(p, QRectF(2, 9, 16, 10));
        // save and restore keep the translate and scale from reaching later drawing. At 0.75 the
        // mark's tip (18, 7.5) lands near (19.5, 11.6), and the 3.5 pen draws about 2.6 wide.
        p.save();
        p.translate(6, 6);
        p.scale(0.75, 0.75);
        DrawCheckMark(p, cGreen, 3.5);
        p.restore();
        break;
    case giExportOff:
        DrawCheckBox(p, false);
        break;
    case giExportOn:
        DrawCheckBox(p, true);
        break;
    case giClickedEditor: {
        QPainterPath arrow;
        arrow.moveTo(6, 4);
        arrow.lineTo(19, 12);
        arrow.lineTo(6, 20);
        arrow.closeSubpath();
        p.setPen(QPen(cDarkBlue, 1));
        p.setBrush(cBlue);
        p.drawPath(arrow);
        break;
    }
    case giSetAll: {
        // An arrow into a tray: everything goes to the module.
        p.setPen(QPen(cOrange, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(12, 3), QPointF(12, 14));
        p.drawPolyline(QPolygonF({QPointF(7, 10), QPointF(12, 15), QPointF(17, 10)}));
        p.setPen(QPen(cDarkBlue, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(
            QPolygonF({QPointF(3, 15), QPointF(3, 21), QPointF(21, 21), QPointF(21, 15)}));
        break;
    }
    case giBufferNormal:
    case giBufferOverflow:
        DrawBuffer(p, AIndex == giBufferOverflow);
        break;
    case giConnected:
    case giNotConnected:
        DrawLink(p, AIndex == giConnected);
        break;
    default:
        break;
    }
}

// Indices 2 and 3 are left out. The range test relies on 4 through 11 being contiguous in the
// enum.
bool IsKnown(int AIndex) {
    return AIndex == giDevice || AIndex == giSelectedDevs ||
           (AIndex >= giExportOff && AIndex <= giNotConnected);
}
} // namespace

QPixmap GridPixmap(int AIndex, int ASize) {
    if (!IsKnown(AIndex) || ASize <= 0)
        return QPixmap();
    QPixmap pm(ASize, ASize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A size of 16 scales by 0.667, so the 24-unit drawing fills the pixmap exactly.
    p.scale(ASize / 24.0, ASize / 24.0);
    Draw(p, AIndex);
    return pm;
}

QIcon GridIcon(int AIndex) {
    static QHash<int, QIcon> cache;
    // Unknown indices return before the cache, so only drawable icons are ever stored.
    if (!IsKnown(AIndex))
        return QIcon();
    auto it = cache.find(AIndex);
    if (it == cache.end()) {
        QIcon icon;
        icon.addPixmap(GridPixmap(AIndex, 16));
        icon.addPixmap(GridPixmap(AIndex, 24));
        icon.addPixmap(GridPixmap(AIndex, 32));
        it = cache.insert(AIndex, icon);
    }
    return *it;
}
