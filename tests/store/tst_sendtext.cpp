// The free texts sent besides the grid's orders: a perform row's stored text and the console's
// typed text, byte for byte as they go to the module.

#include "uSendText.h"
#include <QTest>

namespace {
/// A row of QString columns.
template <class... TTexts> void Row(const char *AsTag, const TTexts &...ATexts) {
    (QTest::newRow(AsTag) << ... << QString::fromUtf8(ATexts));
}
} // namespace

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
    Row("empty content", "VER", "", "AT+VER\r");
    Row("tags in mixed case", "Z", "AT+Z[0D][0a]", "AT+Z\r\n");
    Row("lower-case tags", "RELD", "AT+RELD[0d][0a]", "AT+RELD\r\n");
    Row("tags inside the text", "X", "a[0A]b[0d]c", "a\nb\rc");
    Row("repeated tags", "X", "[0d][0D][0a][0A]", "\r\r\n\n");
    // Only the two tags are special; the name plays no part when there is content.
    Row("other tags stay", "VER", "AT+E=ON[0b][0d", "AT+E=ON[0b][0d");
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
    Row("at command gets a line end", "at+ver", "at+ver\r\n");
    Row("upper case", "AT+MID=X", "AT+MID=X\r\n");
    Row("mixed case prefix", "aT+Z", "aT+Z\r\n");
    Row("not a command: unchanged", "hello", "hello");
    Row("prefix must lead", " AT+VER", " AT+VER");
    Row("ends with a line break", "AT+VER\r\n", "AT+VER\r\n");
    Row("ends with a carriage return", "AT+VER\r", "AT+VER\r");
    // The box separates its lines with a line feed; each becomes a line break.
    Row("typed line break at the end", "AT+VER\n", "AT+VER\r\n");
    Row("two lines", "AT+VER\nAT+MAC", "AT+VER\r\nAT+MAC\r\n");
    Row("lines of other text", "a\nb", "a\r\nb");
    Row("just the prefix", "AT", "AT\r\n");
    Row("empty", "", "");
}

void TstSendText::consoleSendText() {
    QFETCH(QString, typed);
    QFETCH(QString, sent);
    QCOMPARE(ConsoleSendText(typed), sent);
}

QTEST_MAIN(TstSendText)
#include "tst_sendtext.moc"
