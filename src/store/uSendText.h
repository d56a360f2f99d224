#pragma once
// The free texts the operator sends besides the grid's orders: the stored texts of the perform
// table and the console's typed text. Shared by the window and the command-line program.

#include <QList>
#include <QString>

class TDmDatabase;

/// One row of the perform table.
struct TrPerformRow {
    QString sName;
    QString sContent;
    bool bBold = false;
    QString sCaption;   // Chinese
    QString sCaptionEn; // English
};

/// The rows of the perform table in their sort order (a failing query raises EDatabaseError).
QList<TrPerformRow> LoadPerformRows(TDmDatabase &ADb);

/// The text a perform row sends: AsContent with every "[0d]" turned into a carriage return and
/// every "[0a]" into a line feed (tags in any case); "AT+" + AsName + "\r" when AsContent is
/// empty.
QString PerformSendText(const QString &AsName, const QString &AsContent);

/// The console's text as it goes out: line breaks inside the text become "\r\n"; a text that
/// begins with "AT" (any case) and ends with neither "\r" nor "\r\n" gets "\r\n" appended.
QString ConsoleSendText(const QString &AsText);
