/*
 * Rebuilds a device's query orders from command-set rows, grouping rows by command name into one
 * order and turning each named parameter row into a parameter.
 */
#include "uCmdSetOrders.h"

#include "uDmDatabase.h"
#include "uOrder.h"

void DefQueryOrders(TDmDatabase &ADb, TOrders &AOrders) {
    // Read before Clear, so a failing read leaves AOrders as it was.
    const QList<TrCmdParam> Rows = ADb.CommandParams();
    AOrders.Clear();
    for (const TrCmdParam &Row : Rows) {
        if (Row.sCmdName.isEmpty())
            continue;
        TQueryOrder *Order = AOrders.FindQueryCmd(Row.sCmdName);
        if (!Order) {
            Order = AOrders.AddQuery(Row.sCmdName);
            Order->sCatg = Row.sCmdCatg;
        }
        // A row without a parameter name still creates its order.
        if (Row.sParamName.isEmpty())
            continue;
        TOdrParam *Param = Order->Params().Add();
        Param->sParamName = Row.sParamName;
        Param->sParamCaption = Row.sCaption;
        Param->sParamCaptionEn = Row.sCaptionEn;
        Param->sParamHint = Row.sHint;
        Param->sParamType = Row.sType;
        Param->sParamOptional = Row.sOptional;
        Param->SetValue(vcDefault, Row.sDef);
        Param->sParamOwnCmd = Row.sOwnCmd;
    }
}
