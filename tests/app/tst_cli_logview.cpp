// The command line's in-memory log: what it keeps is bounded by characters, whatever the number
// and the length of the lines, and it keeps the newest.

#include "CliLogView.h"
#include <QTest>

class TstCliLogView : public QObject {
    Q_OBJECT
private slots:
    void keptCharactersAreBounded_data();
    void keptCharactersAreBounded();
};

void TstCliLogView::keptCharactersAreBounded_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("length");
    // 64 KB junk datagrams as hexadecimal: three characters a byte.
    QTest::newRow("a few huge lines") << 40 << 3 * 65000;
    QTest::newRow("many long lines") << 3000 << 3 * 1024;
    QTest::newRow("many short lines") << 100000 << 40;
}

void TstCliLogView::keptCharactersAreBounded() {
    QFETCH(int, lines);
    QFETCH(int, length);
    TTailLogView view;
    for (int i = 0; i < lines; ++i)
        view.AppendLine(QString::number(i).leftJustified(length, QLatin1Char('x')), TLineStyle());
    qsizetype kept = 0;
    for (const QString &line : view.Lines()) {
        QVERIFY(line.size() <= TTailLogView::cMaxLineChars + 32);
        kept += line.size();
    }
    QVERIFY2(kept <= TTailLogView::cKeptChars, qPrintable(QString::number(kept)));
    QCOMPARE(view.KeptChars(), kept);
    QCOMPARE(view.LineCount(), lines);
    // The newest line is there, a cut one says how long it was.
    QVERIFY(!view.Lines().empty());
    const QString &last = view.Lines().back();
    QVERIFY(last.startsWith(QString::number(lines - 1)));
    if (length > TTailLogView::cMaxLineChars)
        QVERIFY2(last.endsWith(QStringLiteral(" [... %1 more characters]")
                                   .arg(length - TTailLogView::cMaxLineChars)),
                 qPrintable(last.right(40)));
}

QTEST_GUILESS_MAIN(TstCliLogView)
#include "tst_cli_logview.moc"
