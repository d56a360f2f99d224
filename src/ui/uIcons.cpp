/*
 * Draws the toolbar icons on a 32-pixel canvas and the device list's row icons at DevListIconSize,
 * each on a transparent pixmap with antialiasing. ToolIcon and DevListIcon redraw their pixmap on
 * every call. DrawTool chooses shapes by TToolIcon from helpers for arrows, a document, a plug, a
 * serial connector, a network tree and a gear. DrawDevIcon draws a module box and adds a badge by
 * index: 0 none, 1 green tick, 4 grey bar, 5 red cross. Any other index yields a blank pixmap.
 * ErrorMarkIcon draws the red badge alone at 32 pixels.
 */
#include "uIcons.h"
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

constexpr int cToolSize = 32;

const QColor cBlue(0x1f, 0x5f, 0xbf);
const QColor cGreen(0x2e, 0x8b, 0x3e);
const QColor cRed(0xc6, 0x28, 0x28);
const QColor cOrange(0xe0, 0x8a, 0x00);
const QColor cGrey(0x70, 0x70, 0x70);

QPixmap Blank(int ASize) {
    QPixmap pm(ASize, ASize);
    pm.fill(Qt::transparent);
    return pm;
}

// Round caps and joins keep thick strokes and short arrowheads from showing square corners.
QPen Pen(const QColor &AColor, qreal AWidth) {
    return QPen(AColor, AWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// l runs from the tip back to the start, so turning it by 35 degrees either way gives two 7-unit
// strokes that form the head at ATo, whatever the arrow's direction.
void Arrow(QPainter &p, QPointF AFrom, QPointF ATo, const QColor &AColor) {
    p.setPen(Pen(AColor, 3));
    p.drawLine(AFrom, ATo);
    const QLineF l(ATo, AFrom);
    QLineF a = l;
    a.setLength(7);
    a.setAngle(l.angle() + 35);
    QLineF b = l;
    b.setLength(7);
    b.setAngle(l.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

void Document(QPainter &p, const QColor &AColor) {
    p.setPen(Pen(AColor, 2));
    p.setBrush(Qt::white);
    QPainterPath path;
    path.moveTo(7, 3);
    path.lineTo(20, 3);
    path.lineTo(26, 9);
    path.lineTo(26, 29);
    path.lineTo(7, 29);
    path.closeSubpath();
    p.drawPath(path);
    p.drawLine(QPointF(11, 14), QPointF(22, 14));
    p.drawLine(QPointF(11, 19), QPointF(22, 19));
    p.drawLine(QPointF(11, 24), QPointF(18, 24));
}

// The socket sits at x 20, where the prongs end, when connected. When apart it sits at 23, leaving
// a 3-unit gap.
void Plug(QPainter &p, const QColor &AColor, bool AbConnected) {
    p.setPen(Pen(AColor, 2));
    p.setBrush(AColor.lighter(160));
    p.drawRoundedRect(QRectF(4, 11, 12, 10), 2, 2);
    p.drawLine(QPointF(16, 14), QPointF(20, 14));
    p.drawLine(QPointF(16, 18), QPointF(20, 18));
    const qreal x = AbConnected ? 20 : 23;
    p.drawRoundedRect(QRectF(x, 9, 8, 14), 2, 2);
}

void Serial(QPainter &p, const QColor &AColor) {
    // A D-sub connector outline with its pins.
    p.setPen(Pen(AColor, 2));
    p.setBrush(AColor.lighter(170));
    QPainterPath path;
    path.moveTo(3, 9);
    path.lineTo(29, 9);
    path.lineTo(25, 23);
    path.lineTo(7, 23);
    path.closeSubpath();
    p.drawPath(path);
    p.setBrush(AColor);
    // Five pins on the top row from x 8 to 24 and four on the lower row from 10 to 22, offset by
    // half a pitch.
    for (int i = 0; i < 5; ++i)
        p.drawEllipse(QPointF(8 + i * 4, 14), 1.2, 1.2);
    for (int i = 0; i < 4; ++i)
        p.drawEllipse(QPointF(10 + i * 4, 19), 1.2, 1.2);
}

void Network(QPainter &p, const QColor &AColor) {
    p.setPen(Pen(AColor, 2));
    p.setBrush(AColor.lighter(170));
    p.drawRect(QRectF(12, 3, 8, 7));
    p.drawRect(QRectF(3, 22, 8, 7));
    p.drawRect(QRectF(21, 22, 8, 7));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(16, 10), QPointF(16, 16));
    p.drawLine(QPointF(7, 16), QPointF(25, 16));
    p.drawLine(QPointF(7, 16), QPointF(7, 22));
    p.drawLine(QPointF(25, 16), QPointF(25, 22));
}

void Gear(QPainter &p, const QColor &AColor) {
    p.setPen(Pen(AColor, 2));
    p.setBrush(AColor.lighter(160));
    const QPointF c(16, 16);
    // Eight teeth, 45 degrees apart, each stroked with a 5-wide pen from 7.8 units out to 13. The
    // body disc of radius 8 then covers their inner ends. save and restore bring back the 2-wide
    // pen for the body.
    for (int i = 0; i < 8; ++i) {
        QLineF tooth(c, c + QPointF(13, 0));
        tooth.setAngle(i * 45.0);
        p.save();
        p.setPen(Pen(AColor, 5));
        p.drawLine(QLineF(tooth.pointAt(0.6), tooth.p2()));
        p.restore();
    }
    p.drawEllipse(c, 8, 8);
    p.setBrush(Qt::white);
    p.drawEllipse(c, 3, 3);
}

QPixmap DrawTool(TToolIcon AKind) {
    QPixmap pm = Blank(cToolSize);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A kind without a case here leaves the pixmap blank.
    switch (AKind) {
    case TToolIcon::UseUdp:
        Network(p, cBlue);
        break;
    case TToolIcon::UseUart:
        Serial(p, cBlue);
        break;
    case TToolIcon::Search:
    case TToolIcon::FindNext:
        // Search and FindNext share the magnifier; only the colour tells them apart.
        p.setPen(Pen(AKind == TToolIcon::Search ? cBlue : cGrey, 3));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(13, 13), 8, 8);
        p.drawLine(QPointF(19, 19), QPointF(28, 28));
        break;
    case TToolIcon::UartOpen:
        Plug(p, cGreen, false);
        break;
    case TToolIcon::UartClose:
        Plug(p, cRed, true);
        break;
    case TToolIcon::EnCfg:
        Arrow(p, QPointF(3, 16), QPointF(19, 16), cGreen);
        p.setPen(Pen(cGrey, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(20, 5, 9, 22));
        break;
    case TToolIcon::Entm:
        Arrow(p, QPointF(14, 16), QPointF(29, 16), cOrange);
        p.setPen(Pen(cGrey, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(3, 5, 9, 22));
        break;
    case TToolIcon::Query:
        Document(p, cBlue);
        Arrow(p, QPointF(27, 14), QPointF(27, 30), cGreen);
        break;
    case TToolIcon::FwUp:
        p.setPen(Pen(cGrey, 2));
        p.setBrush(QColor(0x30, 0x30, 0x30));
        p.drawRect(QRectF(6, 17, 20, 12));
        // The arrow rises from the top of the dark box, which is the upgrade sign.
        Arrow(p, QPointF(16, 16), QPointF(16, 2), cOrange);
        break;
    case TToolIcon::UiDebug:
        p.setPen(Pen(cRed, 2));
        p.setBrush(cRed.lighter(170));
        p.drawEllipse(QRectF(10, 9, 12, 18));
        for (int y : {12, 18, 24}) {
            p.drawLine(QPointF(4, y), QPointF(10, y));
            p.drawLine(QPointF(22, y), QPointF(28, y));
        }
        p.drawLine(QPointF(13, 9), QPointF(10, 4));
        p.drawLine(QPointF(19, 9), QPointF(22, 4));
        break;
    case TToolIcon::CmdSet:
        p.setPen(Pen(cBlue, 2));
        p.setBrush(cBlue.lighter(170));
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QRectF(5, 4 + i * 8, 22, 8));
        break;
    case TToolIcon::ImpExp:
        Arrow(p, QPointF(4, 11), QPointF(27, 11), cGreen);
        Arrow(p, QPointF(27, 22), QPointF(4, 22), cBlue);
        break;
    case TToolIcon::Export:
        Document(p, cGrey);
        Arrow(p, QPointF(14, 22), QPointF(30, 22), cGreen);
        break;
    case TToolIcon::Import:
        Document(p, cGrey);
        Arrow(p, QPointF(30, 22), QPointF(14, 22), cBlue);
        break;
    case TToolIcon::SoftSet:
        Gear(p, cGrey);
        break;
    case TToolIcon::Lang:
        p.setPen(Pen(cBlue, 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 16), 13, 13);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 16), 6, 13);
        p.drawLine(QPointF(3, 16), QPointF(29, 16));
        p.drawLine(QPointF(16, 3), QPointF(16, 29));
        break;
    }
    return pm;
}

/// A red disc of radius ARadius with a white cross.
void ErrorBadge(QPainter &p, QPointF ACentre, qreal ARadius) {
    p.setPen(Pen(Qt::white, 1));
    p.setBrush(cRed);
    p.drawEllipse(ACentre, ARadius, ARadius);
    // The cross scales with the radius: at 7 the pen is 2.5 wide and reaches 3 units out; at 14 it
    // is 5 wide and reaches 6.
    p.setPen(Pen(Qt::white, ARadius * 2.5 / 7));
    const qreal d = ARadius * 3 / 7;
    p.drawLine(ACentre + QPointF(-d, -d), ACentre + QPointF(d, d));
    p.drawLine(ACentre + QPointF(d, -d), ACentre + QPointF(-d, d));
}

QPixmap DrawDevIcon(int AIndex) {
    QPixmap pm = Blank(DevListIconSize);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A module: a small box with a network port; the badge says the row's state.
    p.setPen(Pen(cGrey, 2));
    p.setBrush(QColor(0xe8, 0xe8, 0xe8));
    p.drawRoundedRect(QRectF(2, 8, 22, 16), 3, 3);
    p.setBrush(cGrey);
    p.drawRect(QRectF(6, 13, 6, 6));
    // Each badge is centred at (24, 22) with radius 7, over the box's lower right corner.
    switch (AIndex) {
    case 0:
        break;
    case 1:
        p.setPen(Pen(Qt::white, 1));
        p.setBrush(cGreen);
        p.drawEllipse(QPointF(24, 22), 7, 7);
        p.setPen(Pen(Qt::white, 2.5));
        p.drawPolyline(QPolygonF({QPointF(20.5, 22), QPointF(23, 25), QPointF(28, 19)}));
        break;
    case 4:
        p.setPen(Pen(Qt::white, 1));
        p.setBrush(cGrey);
        p.drawEllipse(QPointF(24, 22), 7, 7);
        p.setPen(Pen(Qt::white, 2.5));
        p.drawLine(QPointF(20, 22), QPointF(28, 22));
        break;
    case 5:
        ErrorBadge(p, QPointF(24, 22), 7);
        break;
    default:
        // An unknown index returns a fresh blank pixmap and discards the box already drawn, so
        // such a row shows no icon.
        return Blank(DevListIconSize);
    }
    return pm;
}

} // namespace

// Drawn on every call: a static cache would outlive the application object at exit.
QIcon ToolIcon(TToolIcon AKind) {
    // The icon wraps a single 32-pixel pixmap, which Qt scales for other sizes.
    return QIcon(DrawTool(AKind));
}

QIcon DevListIcon(int AIndex) {
    return QIcon(DrawDevIcon(AIndex));
}

QIcon ErrorMarkIcon() {
    QPixmap pm = Blank(32);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    ErrorBadge(p, QPointF(16, 16), 14);
    // Painting is ended before the pixmap is handed to the icon.
    p.end();
    return QIcon(pm);
}
