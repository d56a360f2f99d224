#include "uIniSys.h"

TIniSys gIniSys;

const QList<TIniSys::TField> &TIniSys::Fields() {
    static const QList<TField> fields{
        TField::Number("Locale", &TIniSys::SystemLocale),
        TField::Flag("AskBeforeBoldPerform", &TIniSys::AskBoldPerform),
    };
    return fields;
}
