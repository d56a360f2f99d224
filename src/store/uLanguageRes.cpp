#include "uLanguageRes.h"
#include "uTranslation.h"

QString GetResText(const QString &AsName) {
    QString s;
    if (gTranslations().Lookup(AsName, s))
        return s;
    return ResSourceText(AsName);
}
