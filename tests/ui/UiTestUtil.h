#pragma once
// Helpers for the tests that drive the real main window offscreen: a temporary home with fast
// send timers, a free UDP port, finding widgets by object name, reading the log, and a direct
// AT query to a simulated module on loopback.

#include "FreeUdpPort.h"
#include "TestHome.h"
#include "uAppSession.h"
#include "uDevList.h"
#include "uLogWidget.h"
#include "uMain.h"
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHostAddress>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTest>
#include <QUdpSocket>

/// Writes Cfg.ini in the home folder with short send intervals, so timeouts come in tenths of a
/// second instead of seconds. The window starts in Chinese (2052), the language of its own
/// captions, whatever the machine's locale is.
inline bool WriteFastCfg(const TTestHome &AHome, int AUdpMs = 100, int AUartMs = 400,
                         int AResend = 1, const QString &AsExtra = QString()) {
    QFile f(AHome.File(QStringLiteral("Cfg.ini")));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    f.write(QStringLiteral("[System]\nLocale=2052\n"
                           "[AT]\nATUartSendIntervalMs=%1\nATUdpSendIntervalMs=%2\n"
                           "ATMaxReSendNum=%3\n%4")
                .arg(AUartMs)
                .arg(AUdpMs)
                .arg(AResend)
                .arg(AsExtra)
                .toUtf8());
    return true;
}

template <class T> T *Child(const QObject *ARoot, const char *AsName) {
    return ARoot->findChild<T *>(QString::fromLatin1(AsName));
}

/// The main log as plain text, with every queued line written first.
inline QString LogText(TfrmMain *AWindow) {
    AWindow->LogView()->Flush();
    return AWindow->LogView()->Edit()->toPlainText();
}

/// Sends "AT+<cmd>\r\n" to a simulated module and returns its reply ("" on timeout).
inline QString DirectQuery(const QString &AsIp, quint16 APort, const QString &AsCmd) {
    QUdpSocket s;
    if (!s.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0))
        return QString();
    s.writeDatagram(QStringLiteral("AT+%1\r\n").arg(AsCmd).toLatin1(), QHostAddress(AsIp), APort);
    if (!s.waitForReadyRead(3000))
        return QString();
    return QString::fromLatin1(s.receiveDatagram().data());
}

/// The folder for the README's pictures (QAV_SCREENSHOT_DIR; they are taken under Xvfb);
/// empty when no pictures are wanted.
inline QString ScreenshotDir() {
    return qEnvironmentVariable("QAV_SCREENSHOT_DIR");
}

/// With QAV_SCREENSHOT_DIR set, saves the window as <dir>/<name>.png, with APopup (an open
/// menu) drawn where it lies over the window; otherwise does nothing.
inline void SaveScreenshot(TfrmMain *AWindow, const QString &AsName, QWidget *APopup = nullptr) {
    const QString dir = ScreenshotDir();
    if (dir.isEmpty())
        return;
    // The window's own default size and splitter positions: what a user sees first.
    AWindow->showNormal();
    AWindow->resize(1280, 800);
    QTest::qWait(50);
    AWindow->PlaceSplitter();
    QTest::qWait(500); // layout, the log's flush and the toolbar settle
    QPixmap shot = AWindow->grab();
    if (APopup && APopup->isVisible()) {
        QPainter p(&shot);
        p.drawPixmap(AWindow->mapFromGlobal(APopup->mapToGlobal(QPoint(0, 0))), APopup->grab());
    }
    shot.save(dir + QLatin1Char('/') + AsName + QStringLiteral(".png"));
}

/// The same for a window at the size it has (a fixed-size dialog, say).
inline void SaveWidgetScreenshot(QWidget *AWidget, const QString &AsName) {
    const QString dir = qEnvironmentVariable("QAV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QTest::qWait(300); // layout and painting settle
    AWidget->grab().save(dir + QLatin1Char('/') + AsName + QStringLiteral(".png"));
}
