/*
 * Shows errors to the user: a non-modal box for handler errors, and at exit a line on stderr plus
 * a modal box unless the platform is headless.
 */
#include "uUiError.h"
#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <stdexcept>

void ShowUiError(QWidget *AParent, const QString &AsText) {
    auto *box = new QMessageBox(QMessageBox::Critical, QApplication::applicationDisplayName(),
                                AsText, QMessageBox::Ok, AParent);
    box->setObjectName(QStringLiteral("UiErrorBox"));
    // open() returns at once, so the box deletes itself when it is closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool IsHeadlessPlatform() {
    const QString name = QGuiApplication::platformName();
    return name == QLatin1String("offscreen") || name == QLatin1String("minimal");
}

void ReportExitError(const QString &AsText) {
    std::fprintf(stderr, "qavcfg: %s\n", AsText.toLocal8Bit().constData());
    std::fflush(stderr);
    if (qApp && !IsHeadlessPlatform())
        QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), AsText);
}
