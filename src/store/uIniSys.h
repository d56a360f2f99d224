#pragma once
// Section System of Cfg.ini: the chosen user-interface language and the window's questions.

#include "uIniSection.h"

class TIniSys : public TIniSection<TIniSys> {
public:
    static constexpr const char *Section = "System";
    /// Locale, AskBeforeBoldPerform, AuditLogMaxBytes (read only).
    static const QList<TField> &Fields();

    /// Locale identifier of the interface language; -1 until the operator picks one, 0 for the
    /// English source texts.
    int SystemLocale = -1;
    /// A bold perform command (restart, factory reset) going to more than one module is asked
    /// for first.
    bool AskBoldPerform = true;
    /// Size at which the audit trail (audit.log) moves to audit.log.1; read, never written.
    int AuditLogMaxBytes = 1024 * 1024;
};

extern TIniSys gIniSys;
