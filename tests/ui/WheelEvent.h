#pragma once
// A mouse-wheel notch as the window system delivers it. Qt hands a wheel event on to the parents
// of a widget that does not take it only when the event is spontaneous (it came from the window
// system); an event a test sends itself would stop at the first widget. Include this header in
// one source file of a test program (it defines the function below).

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

// Qt's own name for the hook that may send spontaneous events (a friend of QCoreApplication).
bool qt_sendSpontaneousEvent(QObject *AReceiver, QEvent *AEvent) {
    return QCoreApplication::sendSpontaneousEvent(AReceiver, AEvent);
}

/// Turns the wheel ANotches notches (positive: away from the user) over the centre of AAt.
inline void WheelOver(QWidget *AAt, int ANotches) {
    const QPointF at = QRectF(AAt->rect()).center();
    QWheelEvent e(at, AAt->mapToGlobal(at), QPoint(), QPoint(0, 120 * ANotches), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    qt_sendSpontaneousEvent(AAt, &e);
}
