#pragma once
// The free texts the operator sends besides the grid's orders: the stored texts of the perform
// table and the console's typed text. Shared by the window and the command-line program.

#include <QString>

/// The text a perform row sends: AsContent with every "[0d]" turned into a carriage return and
/// every "[0a]" into a line feed (tags in any case); "AT+" + AsName + "\r" when AsContent is
/// empty.
QString PerformSendText(const QString &AsName, const QString &AsContent);

/// The console's text as it goes out: line breaks inside the text become "\r\n"; a text that
/// begins with "AT" (any case) and ends with neither "\r" nor "\r\n" gets "\r\n" appended.
QString ConsoleSendText(const QString &AsText);
