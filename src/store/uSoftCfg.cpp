/*
 * Lists the seven window texts of SoftCfg.ini, each keyed by its control's name and bound to a
 * TSoftCfg member; the list is built once, on first call.
 */
#include "uSoftCfg.h"

const QList<TSoftCfg::TField> &TSoftCfg::Fields() {
    static const QList<TField> fields{
        TField::Text("dxBarComboBaud", &TSoftCfg::Baud),
        TField::Text("dxBarComboByteSize", &TSoftCfg::ByteSize),
        TField::Text("dxBarComboCommName", &TSoftCfg::CommName),
        TField::Text("dxBarComboFC", &TSoftCfg::FC),
        TField::Text("dxBarComboParity", &TSoftCfg::Parity),
        TField::Text("dxBarComboStopBits", &TSoftCfg::StopBits),
        TField::Text("dxBarComboLocalIp", &TSoftCfg::LocalIp),
    };
    return fields;
}
