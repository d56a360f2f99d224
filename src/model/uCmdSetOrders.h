#pragma once
// The query orders of a device made from the command set of the command database.

class TDmDatabase;
class TOrders;

/// Clears AOrders and rebuilds it from ADb's command set: one query order per distinct command
/// word (in first-occurrence order, sCatg set), one parameter per row with its default filled.
/// When the command set cannot be read AOrders is left unchanged and EDatabaseError is thrown.
void DefQueryOrders(TDmDatabase &ADb, TOrders &AOrders);
