// The free texts sent besides the grid's orders: a perform row's stored text and the console's
// typed text, byte for byte as they go to the module.

#include "uSendText.h"
#include <QTest>

class TstSendText : public QObject {
    Q_OBJECT
private slots:
    void performSendText_data();
    void performSendText();
    void consoleSendText_data();
    void consoleSendText();
};

void TstSendText::performSendText_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("sent");
    // An empty content sends the name as a command with a carriage return only.
    QTest::newRow("empty content") << "VER" << "" << "AT+VER\r";
    QTest::newRow("tags in mixed case") << "Z" << "AT+Z[0D][0a]" << "AT+Z\r\n";
    QTest::newRow("lower-case tags") << "RELD" << "AT+RELD[0d][0a]" << "AT+RELD\r\n";
    QTest::newRow("tags inside the text") << "X" << "a[0A]b[0d]c" << "a\nb\rc";
    QTest::newRow("repeated tags") << "X" << "[0d][0D][0a][0A]" << "\r\r\n\n";
    // Only the two tags are special; the name plays no part when there is content.
    QTest::newRow("other tags stay") << "VER" << "AT+E=ON[0b][0d" << "AT+E=ON[0b][0d";
}

void TstSendText::performSendText() {
    QFETCH(QString, name);
    QFETCH(QString, content);
    QFETCH(QString, sent);
    QCOMPARE(PerformSendText(name, content), sent);
}

void TstSendText::consoleSendText_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("sent");
    QTest::newRow("at command gets a line end") << "at+ver" << "at+ver\r\n";
    QTest::newRow("upper case") << "AT+MID=X" << "AT+MID=X\r\n";
    QTest::newRow("mixed case prefix") << "aT+Z" << "aT+Z\r\n";
    QTest::newRow("not a command: unchanged") << "hello" << "hello";
    QTest::newRow("prefix must lead") << " AT+VER" << " AT+VER";
    QTest::newRow("ends with a line break") << "AT+VER\r\n" << "AT+VER\r\n";
    QTest::newRow("ends with a carriage return") << "AT+VER\r" << "AT+VER\r";
    // The box separates its lines with a line feed; each becomes a line break.
    QTest::newRow("typed line break at the end") << "AT+VER\n" << "AT+VER\r\n";
    QTest::newRow("two lines") << "AT+VER\nAT+MAC" << "AT+VER\r\nAT+MAC\r\n";
    QTest::newRow("lines of other text") << "a\nb" << "a\r\nb";
    QTest::newRow("just the prefix") << "AT" << "AT\r\n";
    QTest::newRow("empty") << "" << "";
}

void TstSendText::consoleSendText() {
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QCOMPARE(ConsoleSendText(typed), sent);
}

QTEST_MAIN(TstSendText)
#include "tst_sendtext.moc"
