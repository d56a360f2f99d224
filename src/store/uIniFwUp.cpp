/*
 * Binds the keys of section FwUp to the fields of TIniFwUp; a file that lacks them gets them in
 * this order.
 */
#include "uIniFwUp.h"

TIniFwUp gIniFwUp;

const QList<TIniFwUp::TField> &TIniFwUp::Fields() {
    static const QList<TField> fields{
        TField::Text("DevMac", &TIniFwUp::FwUpDevMac), TField::Text("DevIp", &TIniFwUp::FwUpDevIp),
        TField::Text("LoIp", &TIniFwUp::FwUpLoIp),     TField::Text("Path", &TIniFwUp::FwUpPath),
        TField::Flag("ChkMac", &TIniFwUp::FwUpChkMac),
    };
    return fields;
}
