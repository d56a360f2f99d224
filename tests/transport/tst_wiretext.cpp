// The characters of a text that a line cannot carry, named for the operator's warning, and the
// refusal of a batch that holds them.

#include "uBatchRunner.h"
#include "uWireText.h"
#include <QTest>

// Each test has a data table, and each data row is a case. The slot of the same name then reads
// that row back with QFETCH and checks it with QTEST against the column named "named" or
// "refusal".
class TstWireText : public QObject {
    Q_OBJECT
private slots:
    void unsendableChars_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxCode");
        QTest::addColumn<QString>("named");
        // An empty text names nothing. An empty string also stands for "no characters named" in
        // every row below.
        QTest::newRow("empty") << "" << 0xFF << "";
        QTest::newRow("Latin-1 fits the serial line")
            << QString("AT+NAME=Caf") + QChar(0xE9) + QChar(0xFF) << 0xFF << "";
        // Repeats are named only once, in the order they first appear, and are joined by ", ". The
        // \r and \n are below 0xFF, so they are not named.
        QTest::newRow("each character once, in order of appearance")
            << QStringLiteral("AT+NAME=中€x中€\r\n") << 0xFF << QStringLiteral("中, €");
        // The surrogate pair for U+1F600 counts as one code point above 0xFF. It is named whole,
        // not as two halves.
        QTest::newRow("a character beyond 16 bits is one character")
            << QStringLiteral("A\U0001F600B") << 0xFF << QStringLiteral("\U0001F600");
        // The bound is inclusive. 0x7F itself passes under maxCode 0x7F, and only 0xE9 is named.
        QTest::newRow("7-bit line refuses Latin-1")
            << QString("Caf") + QChar(0xE9) + QChar(0x7F) << 0x7F << QString(QChar(0xE9));
        // An unpaired high surrogate, 0xD800, is above 0xFF. It is named as the single QChar it
        // is.
        QTest::newRow("a lone surrogate is named as it stands")
            << QString("A") + QChar(0xD800) << 0xFF << QString(QChar(0xD800));
    }
    void unsendableChars() {
        QFETCH(QString, text);
        QFETCH(int, maxCode);
        QTEST(UnsendableChars(text, char32_t(maxCode)), "named");
    }

    void batchRefusalNamesLineAndCharacters_data() {
        QTest::addColumn<QList<int>>("rows"); // the rows chosen, by number
        QTest::addColumn<QString>("command"); // of row 5; the others are plain AT commands
        QTest::addColumn<bool>("hex");
        QTest::addColumn<int>("maxCode");
        QTest::addColumn<QString>("refusal");
        const QList<int> all{1, 5, 7};
        // The refusal text is empty when every chosen row fits.
        QTest::newRow("every row fits") << all << "AT+NAME=ab" << false << 0x7F << "";
        // A maxCode of 0x7F gives the wording "the network (7-bit ASCII)", and 0xFF gives "the
        // serial line (one byte per character)". The message quotes the command and uses the
        // 1-based row number.
        QTest::newRow("CJK on the network")
            << all << QStringLiteral("AT+NAME=中文") << false << 0x7F
            << QStringLiteral("line 5: \"AT+NAME=中文\" holds characters the network (7-bit "
                              "ASCII) cannot carry: 中, 文");
        QTest::newRow("Latin-1 fits the serial line")
            << all << QStringLiteral("AT+NAME=Café") << false << 0xFF << "";
        QTest::newRow("euro sign on the serial line")
            << all << QStringLiteral("AT+NAME=5€") << false << 0xFF
            << QStringLiteral("line 5: \"AT+NAME=5€\" holds characters the serial line (one byte "
                              "per character) cannot carry: €");
        // In hex the wire carries the codes' digits.
        QTest::newRow("hex row") << all << QStringLiteral("中文") << true << 0x7F << "";
        // Row 5 is not chosen, so its characters are never checked.
        QTest::newRow("row not chosen")
            << QList<int>{1, 7} << QStringLiteral("中文") << false << 0x7F << "";
    }
    void batchRefusalNamesLineAndCharacters() {
        QFETCH(QList<int>, rows);
        QFETCH(QString, command);
        QFETCH(bool, hex);
        QFETCH(int, maxCode);
        // The batch file holds cBatchRowCount rows. Only rows 1, 5 and 7 are filled, at index row
        // - 1, and only row 5 can be hex.
        QList<TrBatchRow> file(cBatchRowCount);
        for (int row : {1, 5, 7})
            file[row - 1] = {rows.contains(row), row == 5 ? command : QStringLiteral("AT+MTU"),
                             row == 5 && hex, true, QString()};
        QList<TrBatchStep> steps;
        QString error;
        // Building the steps must succeed. One step is made per chosen row, and iRow keeps the
        // 1-based row number.
        QVERIFY(BatchSteps(file, steps, error));
        QCOMPARE(steps.size(), rows.size());
        QCOMPARE(steps.first().iRow, 1);
        QTEST(BatchRefusal(steps, char32_t(maxCode)), "refusal");
    }
};

QTEST_GUILESS_MAIN(TstWireText)
#include "tst_wiretext.moc"
