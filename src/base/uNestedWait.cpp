#include "uNestedWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

void WaitWithMessages(int AMs) {
    if (AMs <= 0)
        return;
    if (QCoreApplication::instance() == nullptr) {
        QThread::msleep(static_cast<unsigned long>(AMs));
        return;
    }
    // A precise single-shot timer never fires early, so one pass of the nested loop suffices.
    // If the loop is ended from outside (the application quitting), return early with it.
    QEventLoop Loop;
    QTimer Timer;
    Timer.setSingleShot(true);
    Timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&Timer, &QTimer::timeout, &Loop, &QEventLoop::quit);
    Timer.start(AMs);
    Loop.exec(QEventLoop::AllEvents);
}
