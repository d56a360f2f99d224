#include "uCmdSetOrders.h"

#include "uDmDatabase.h"
#include "uOrder.h"

void DefQueryOrders(TDmDatabase &ADb, TOrders &AOrders) {
    const QList<TrCmdParamRow> Rows = ADb.CommandSetRows();
    AOrders.Clear();
    for (const TrCmdParamRow &Row : Rows) {
        TQueryOrder *Order = AOrders.FindQueryCmd(Row.sCmd);
        if (!Order) {
            Order = AOrders.AddQuery(Row.sCmd);
            Order->sCatg = Row.sCatg;
        }
        if (Row.sName.isEmpty())
            continue;
        TOdrParam *Param = Order->Params().Add();
        Param->sParamName = Row.sName;
        Param->sParamCaption = Row.sCaption;
        Param->sParamCaptionEn = Row.sCaptionEn;
        Param->sParamHint = Row.sHint;
        Param->sParamType = Row.sType;
        Param->sParamOptional = Row.sOptional;
        Param->SetValue(vcDefault, Row.sDef);
        Param->sParamOwnCmd = Row.sOwnCmd;
    }
}
