/*
 * Lists the keys of section System; AuditLogMaxBytes is loaded but never written back.
 */
#include "uIniSys.h"

TIniSys gIniSys;

const QList<TIniSys::TField> &TIniSys::Fields() {
    // Locale has no limits, so its -1 (no language chosen yet) never counts as a problem.
    static const QList<TField> fields{
        TField::Number("Locale", &TIniSys::SystemLocale),
        TField::Flag("AskBeforeBoldPerform", &TIniSys::AskBoldPerform),
        TField::Number("AuditLogMaxBytes", &TIniSys::AuditLogMaxBytes, {4096, 1 << 30}).ReadOnly(),
    };
    return fields;
}
