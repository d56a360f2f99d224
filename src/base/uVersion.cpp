/*
 * Returns the version text compiled into the program; AFileName is ignored.
 */
#include "uVersion.h"

QString GetFileVersionText(const QString &AFileName) {
    Q_UNUSED(AFileName);
    return QStringLiteral(QAV_VERSION_TEXT);
}
