// The characters of a text that a line cannot carry, named for the operator's warning.

#include "uWireText.h"
#include <QTest>

class TstWireText : public QObject {
    Q_OBJECT
private slots:
    void unsendableChars_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxCode");
        QTest::addColumn<QString>("named");
        QTest::newRow("empty") << "" << 0xFF << "";
        QTest::newRow("Latin-1 fits the serial line")
            << QString("AT+NAME=Caf") + QChar(0xE9) + QChar(0xFF) << 0xFF << "";
        QTest::newRow("each character once, in order of appearance")
            << QStringLiteral("AT+NAME=中€x中€\r\n") << 0xFF << QStringLiteral("中, €");
        QTest::newRow("a character beyond 16 bits is one character")
            << QStringLiteral("A\U0001F600B") << 0xFF << QStringLiteral("\U0001F600");
        QTest::newRow("7-bit line refuses Latin-1")
            << QString("Caf") + QChar(0xE9) + QChar(0x7F) << 0x7F << QString(QChar(0xE9));
        QTest::newRow("a lone surrogate is named as it stands")
            << QString("A") + QChar(0xD800) << 0xFF << QString(QChar(0xD800));
    }
    void unsendableChars() {
        QFETCH(QString, text);
        QFETCH(int, maxCode);
        QTEST(UnsendableChars(text, char32_t(maxCode)), "named");
    }
};

QTEST_GUILESS_MAIN(TstWireText)
#include "tst_wiretext.moc"
