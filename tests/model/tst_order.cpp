// Orders and their parameters: value columns, the comma text of a column, order texts and the
// order collection.

#include "uOrder.h"
#include "uParam.h"

#include <QTest>

namespace {

/// Appends ACount empty parameters.
void FillParams(TOdrParams &AParams, int ACount) {
    for (int i = 0; i < ACount; ++i)
        AParams.Add();
}

// Reads one value column of every parameter, in list order, through Value.
QStringList Column(const TOdrParams &AParams, int AColumn) {
    QStringList values;
    for (int i = 0; i < AParams.Count(); ++i)
        values << AParams.Items(i)->Value(AColumn);
    return values;
}

} // namespace

class TstOrder : public QObject {
    Q_OBJECT

private slots:
    void paramValueColumns();
    void paramIsChanged_data();
    void paramIsChanged();

    void splitCommaText_data();
    void splitCommaText();
    void joinCommaText_data();
    void joinCommaText();

    void writeColumn_data();
    void writeColumn();
    void writeColumnTouchesOnlyThatColumn();
    void writeToEmptyListIsIgnored();
    void readColumn_data();
    void readColumn();
    void paramsChanged();

    void encodeToSend_data();
    void encodeToSend();
    void orderTextsFollowWordWrites();
    void saveOrderSendsParamsVerbatim();
    void saveOrderFromAddSaveHasNoParams();
    void newOrderState();
    void findQueryCmd();
    void cmdRowName();
    void clearRemovesEverything();
};

// Value(0) and Value(1) read the queried and changed columns; -1 reads the default, and so does
// any number outside these three.
void TstOrder::paramValueColumns() {
    TOdrParam param;
    param.SetValue(vcDefault, QStringLiteral("d"));
    param.SetValue(vcQueried, QStringLiteral("q"));
    param.SetValue(vcChanged, QStringLiteral("c"));
    QCOMPARE(param.sParamDef, QStringLiteral("d"));
    QCOMPARE(param.sParamQueried, QStringLiteral("q"));
    QCOMPARE(param.sParamChanged, QStringLiteral("c"));
    QCOMPARE(param.Value(-1), QStringLiteral("d"));
    QCOMPARE(param.Value(0), QStringLiteral("q"));
    QCOMPARE(param.Value(1), QStringLiteral("c"));

    // Any other column reads the default and writes nothing.
    QCOMPARE(param.Value(2), QStringLiteral("d"));
    QCOMPARE(param.Value(-2), QStringLiteral("d"));
    // Writes to a column number outside the three are dropped, and all three fields keep their
    // values.
    param.SetValue(2, QStringLiteral("x"));
    param.SetValue(-2, QStringLiteral("x"));
    QCOMPARE(param.sParamDef, QStringLiteral("d"));
    QCOMPARE(param.sParamQueried, QStringLiteral("q"));
    QCOMPARE(param.sParamChanged, QStringLiteral("c"));
}

void TstOrder::paramIsChanged_data() {
    QTest::addColumn<QString>("queried");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<bool>("isChanged");
    // bIsChanged compares queried and changed as exact text: a leading zero, case or a trailing
    // blank all count, and a queried value with an empty changed one is a change; two empty values
    // are not.
    QTest::newRow("both empty") << QString() << QString() << false;
    QTest::newRow("same") << "ON"
                          << "ON" << false;
    QTest::newRow("1 vs 01") << "1"
                             << "01" << true;
    QTest::newRow("case differs") << "on"
                                  << "ON" << true;
    QTest::newRow("trailing blank") << "a"
                                    << "a " << true;
    QTest::newRow("queried only") << "1" << QString() << true;
}

void TstOrder::paramIsChanged() {
    QFETCH(QString, queried);
    QFETCH(QString, changed);
    QFETCH(bool, isChanged);
    TOdrParam param;
    param.sParamQueried = queried;
    param.sParamChanged = changed;
    QCOMPARE(param.bIsChanged(), isChanged);
}

void TstOrder::splitCommaText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("values");
    // An empty text gives no values at all, but n commas give n+1 values, empty ones included.
    // Blanks are kept; double quotes protect commas and blanks, and a doubled quote inside quotes
    // stands for one quote. An unclosed quote runs to the end of the text, text after a closing
    // quote joins the same value, a quote inside an unquoted value is literal, and a CR LF stays
    // in the last value.
    QTest::newRow("empty text") << QString() << QStringList();
    QTest::newRow("one value") << "ON" << QStringList{"ON"};
    QTest::newRow("three values") << "a,b,c" << QStringList{"a", "b", "c"};
    QTest::newRow("empty middle") << "a,,c" << QStringList{"a", "", "c"};
    QTest::newRow("leading comma") << ",a" << QStringList{"", "a"};
    QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
    QTest::newRow("only a comma") << "," << QStringList{"", ""};
    QTest::newRow("blanks kept") << " a , b " << QStringList{" a ", " b "};
    QTest::newRow("blank inside") << "TCP Server,4001" << QStringList{"TCP Server", "4001"};
    QTest::newRow("quoted with comma") << "\"x,y\",z" << QStringList{"x,y", "z"};
    QTest::newRow("quoted keeps blanks") << "\" a \",b" << QStringList{" a ", "b"};
    QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\"" << QStringList{"say \"hi\""};
    QTest::newRow("empty quoted") << "\"\"" << QStringList{""};
    QTest::newRow("empty quoted pair") << "\"\",\"\"" << QStringList{"", ""};
    QTest::newRow("unclosed quote") << "\"ab,c" << QStringList{"ab,c"};
    QTest::newRow("text after closing quote") << "\"ab\"cd,e" << QStringList{"abcd", "e"};
    QTest::newRow("quote inside unquoted") << "a\"b,c" << QStringList{"a\"b", "c"};
    QTest::newRow("line end kept") << "1,2\r\n" << QStringList{"1", "2\r\n"};
}

void TstOrder::splitCommaText() {
    QFETCH(QString, text);
    QFETCH(QStringList, values);
    QCOMPARE(SplitCommaText(text), values);
}

void TstOrder::joinCommaText_data() {
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("text");
    // An empty list gives empty text, so a single empty value must be written as a quoted pair to
    // split back into one value rather than none; two empty values need only the comma. A value
    // with a blank, comma, quote, tab or line end is quoted, with its quotes doubled.
    QTest::newRow("empty list") << QStringList() << QString();
    QTest::newRow("one empty value") << QStringList{""} << "\"\"";
    QTest::newRow("two empty values") << QStringList{"", ""} << ",";
    QTest::newRow("plain") << QStringList{"1", "2", "ON"} << "1,2,ON";
    QTest::newRow("blank quoted") << QStringList{"a b", "c"} << "\"a b\",c";
    QTest::newRow("comma quoted") << QStringList{"x,y"} << "\"x,y\"";
    QTest::newRow("quote doubled") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"";
    QTest::newRow("tab quoted") << QStringList{"a\tb"} << "\"a\tb\"";
    QTest::newRow("line end quoted") << QStringList{"a\r\n"} << "\"a\r\n\"";
    QTest::newRow("empty among others") << QStringList{"a", "", "b"} << "a,,b";
}

void TstOrder::joinCommaText() {
    QFETCH(QStringList, values);
    QFETCH(QString, text);
    QCOMPARE(JoinCommaText(values), text);
    // Whatever is joined splits back into the same values.
    QCOMPARE(SplitCommaText(JoinCommaText(values)), values);
}

void TstOrder::writeColumn_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("values");
    // The text is split and handed out by position: missing values become empty and extra ones are
    // dropped, so "1,2,3,4" over two parameters keeps "1" and "2".
    QTest::newRow("three values") << 3 << "1,,3" << QStringList{"1", "", "3"};
    QTest::newRow("one value for three") << 3 << "v" << QStringList{"v", "", ""};
    QTest::newRow("four values for two") << 2 << "1,2,3,4" << QStringList{"1", "2"};
    QTest::newRow("quoted comma") << 2 << "\"x,y\",z" << QStringList{"x,y", "z"};
    QTest::newRow("blanks kept") << 2 << " a, b" << QStringList{" a", " b"};
    QTest::newRow("empty text empties all") << 2 << QString() << QStringList{"", ""};
}

void TstOrder::writeColumn() {
    QFETCH(int, count);
    QFETCH(QString, text);
    QFETCH(QStringList, values);
    TOdrParams params;
    FillParams(params, count);
    // Every parameter starts as "old" so the check shows that parameters without a value are
    // overwritten too.
    for (int i = 0; i < count; ++i)
        params.Items(i)->sParamQueried = QStringLiteral("old");
    params.SetsParamsQueried(text);
    QCOMPARE(Column(params, vcQueried), values);
}

void TstOrder::writeColumnTouchesOnlyThatColumn() {
    TOdrParams params;
    FillParams(params, 2);
    params.SetsParamsDef(QStringLiteral("d1,d2"));
    params.SetsParamsQueried(QStringLiteral("q1,q2"));
    params.SetsParamsChanged(QStringLiteral("c1,c2"));
    QCOMPARE(Column(params, vcDefault), (QStringList{"d1", "d2"}));
    QCOMPARE(Column(params, vcQueried), (QStringList{"q1", "q2"}));
    QCOMPARE(Column(params, vcChanged), (QStringList{"c1", "c2"}));

    // Column 2 behaves as in TOdrParam: writing it changes nothing, and reading it gives the
    // default column joined, "d1,d2".
    params.SetsParams(2, QStringLiteral("x,y"));
    QCOMPARE(Column(params, vcDefault), (QStringList{"d1", "d2"}));
    QCOMPARE(Column(params, vcQueried), (QStringList{"q1", "q2"}));
    QCOMPARE(Column(params, vcChanged), (QStringList{"c1", "c2"}));
    QCOMPARE(params.sParams(2), QStringLiteral("d1,d2"));
}

// With no parameters the write has nowhere to go: nothing is kept and nothing counts as changed.
void TstOrder::writeToEmptyListIsIgnored() {
    TOdrParams params;
    params.SetsParamsQueried(QStringLiteral("1,2"));
    QCOMPARE(params.Count(), 0);
    QCOMPARE(params.sParamsQueried(), QString());
    QVERIFY(!params.bIsParamsChanged());
}

void TstOrder::readColumn_data() {
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("text");
    QTest::newRow("blank in first") << QStringList{"a b", "c"} << "\"a b\",c";
    QTest::newRow("single empty") << QStringList{""} << "\"\"";
    QTest::newRow("two empty") << QStringList{"", ""} << ",";
    QTest::newRow("plain") << QStringList{"TCP", "4001"} << "TCP,4001";
}

void TstOrder::readColumn() {
    QFETCH(QStringList, values);
    QFETCH(QString, text);
    TOdrParams params;
    for (const QString &value : values)
        params.Add()->sParamChanged = value;
    // The changed column is joined by the JoinCommaText rules, so a single empty value reads back
    // as two quote marks.
    QCOMPARE(params.sParamsChanged(), text);
}

void TstOrder::paramsChanged() {
    TOdrParams params;
    // An empty list is unchanged; the list counts as changed as soon as one parameter does, here
    // "2" against "02".
    QVERIFY(!params.bIsParamsChanged());
    FillParams(params, 2);
    params.SetsParamsQueried(QStringLiteral("1,2"));
    params.SetsParamsChanged(QStringLiteral("1,2"));
    QVERIFY(!params.bIsParamsChanged());
    params.Items(1)->sParamChanged = QStringLiteral("02");
    QVERIFY(params.bIsParamsChanged());
}

void TstOrder::encodeToSend_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Query and manager orders send "AT+", the word and CR LF; save orders add "=" and the
    // parameter text as given, even when empty or holding "%1"; a search order sends its word
    // alone, with no line end.
    QTest::newRow("query") << TQueryOrder::EncodeToSend("E") << "AT+E\r\n";
    QTest::newRow("manager") << TManagerOrder::EncodeToSend("Z") << "AT+Z\r\n";
    QTest::newRow("save") << TSaveOrder::EncodeToSend("E", "ON") << "AT+E=ON\r\n";
    QTest::newRow("save empty params") << TSaveOrder::EncodeToSend("E", "") << "AT+E=\r\n";
    QTest::newRow("save verbatim")
        << TSaveOrder::EncodeToSend("IPCFG", "\"a b\",%1") << "AT+IPCFG=\"a b\",%1\r\n";
    QTest::newRow("search") << TSearchOrder::EncodeToSend("QAV.SEARCH") << "QAV.SEARCH";
}

void TstOrder::encodeToSend() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

void TstOrder::orderTextsFollowWordWrites() {
    TOrders orders;
    TQueryOrder *query = orders.AddQuery(QStringLiteral("E"));
    // sToSendText follows the current word, so it changes with SetsCmdWord.
    QCOMPARE(query->sToSendText(), QStringLiteral("AT+E\r\n"));
    query->SetsCmdWord(QStringLiteral("IPCFG"));
    QCOMPARE(query->sCmdWord(), QStringLiteral("IPCFG"));
    QCOMPARE(query->sToSendText(), QStringLiteral("AT+IPCFG\r\n"));

    // AddEx returns the base type; the object it makes is of the class asked for, as newOrderState
    // checks, so the cast holds.
    auto *manager = static_cast<TManagerOrder *>(orders.AddEx(ocManagerOrder));
    manager->SetsCmdWord(QStringLiteral("Z"));
    QCOMPARE(manager->sToSendText(), QStringLiteral("AT+Z\r\n"));

    auto *search = static_cast<TSearchOrder *>(orders.AddEx(ocSearchOrder));
    search->SetsSearchWord(QStringLiteral("www.qav.find"));
    QCOMPARE(search->sSearchWord(), QStringLiteral("www.qav.find"));
    QCOMPARE(search->sToSendText(), QStringLiteral("www.qav.find"));

    TSaveOrder *save = orders.AddSave(QStringLiteral("E"), QStringLiteral("ON"));
    QCOMPARE(save->sCmdWord(), QStringLiteral("E"));
    QCOMPARE(save->sToSendText(), QStringLiteral("AT+E=ON\r\n"));
    QCOMPARE(orders.AddSave(QStringLiteral("E"), QString())->sToSendText(),
             QStringLiteral("AT+E=\r\n"));
}

void TstOrder::saveOrderSendsParamsVerbatim() {
    TOrders orders;
    auto *save = static_cast<TSaveOrder *>(orders.AddEx(ocSaveOrder));
    FillParams(save->Params(), 2);
    // Unusual spacing and quoting stay as given; the changed column gets the split values.
    save->SetCmdParams(QStringLiteral("NETMODE"), QStringLiteral("\"TCP Server\", 4001"));
    // The send text keeps the parameter text exactly, while the changed column gets the split
    // values, where " 4001" keeps its blank.
    QCOMPARE(save->sToSendText(), QStringLiteral("AT+NETMODE=\"TCP Server\", 4001\r\n"));
    QCOMPARE(Column(save->Params(), vcChanged), (QStringList{"TCP Server", " 4001"}));
}

void TstOrder::saveOrderFromAddSaveHasNoParams() {
    TOrders orders;
    TSaveOrder *save = orders.AddSave(QStringLiteral("UART"), QStringLiteral("9600,8,1"));
    // AddSave creates no parameters, so a later column write is dropped and the send text keeps
    // the parameters passed to AddSave.
    QCOMPARE(save->Params().Count(), 0);
    save->Params().SetsParamsChanged(QStringLiteral("115200,8,1"));
    QCOMPARE(save->Params().Count(), 0);
    QCOMPARE(save->sToSendText(), QStringLiteral("AT+UART=9600,8,1\r\n"));
}

void TstOrder::newOrderState() {
    TOrders orders;
    const QList<TOrderClass> kinds{ocQueryOrder, ocSaveOrder, ocManagerOrder, ocSearchOrder,
                                   ocRawOrder};
    // Every kind starts unexecuted with a send count of 0, owned by this collection and with
    // nothing received.
    for (TOrderClass kind : kinds) {
        TOrder *order = orders.AddEx(kind);
        QVERIFY(order);
        QCOMPARE(order->OrderClass, kind);
        QCOMPARE(order->OrderStatus, osUnExecuted);
        QCOMPARE(order->iSendedNum(), 0);
        QCOMPARE(order->Owner(), &orders);
        QVERIFY(order->sNewRcv.isEmpty());
    }
    // Items keeps the order of creation, each item of the class its kind names.
    QVERIFY(dynamic_cast<TQueryOrder *>(orders.Items(0)));
    QVERIFY(dynamic_cast<TSaveOrder *>(orders.Items(1)));
    QVERIFY(dynamic_cast<TManagerOrder *>(orders.Items(2)));
    QVERIFY(dynamic_cast<TSearchOrder *>(orders.Items(3)));
    QVERIFY(dynamic_cast<TRawOrder *>(orders.Items(4)));
    QCOMPARE(orders.Count(), 5);

    TOrder *order = orders.Items(0);
    // Each IncSendNum adds one, and ResetSendNum returns the count to 0.
    order->IncSendNum();
    order->IncSendNum();
    QCOMPARE(order->iSendedNum(), 2);
    order->ResetSendNum();
    QCOMPARE(order->iSendedNum(), 0);
}

void TstOrder::findQueryCmd() {
    TOrders orders;
    QCOMPARE(orders.FindQueryCmd(QStringLiteral("E")), nullptr);

    // Other kinds with the same word come first and must be skipped.
    orders.AddSave(QStringLiteral("E"), QStringLiteral("ON"));
    static_cast<TManagerOrder *>(orders.AddEx(ocManagerOrder))->SetsCmdWord(QStringLiteral("E"));
    QCOMPARE(orders.FindQueryCmd(QStringLiteral("E")), nullptr);

    // FindQueryCmd returns the first query order whose word matches exactly: the earlier save and
    // manager orders with word E are passed over, the second query E is never returned, and
    // another case, a prefix or an empty word finds nothing.
    TQueryOrder *first = orders.AddQuery(QStringLiteral("E"));
    orders.AddQuery(QStringLiteral("E"));
    TQueryOrder *ipcfg = orders.AddQuery(QStringLiteral("IPCFG"));
    QCOMPARE(orders.FindQueryCmd(QStringLiteral("E")), first);
    QCOMPARE(orders.FindQueryCmd(QStringLiteral("IPCFG")), ipcfg);
    QCOMPARE(orders.FindQueryCmd(QStringLiteral("ipcfg")), nullptr);
    QCOMPARE(orders.FindQueryCmd(QStringLiteral("IPCF")), nullptr);
    QCOMPARE(orders.FindQueryCmd(QString()), nullptr);
}

void TstOrder::cmdRowName() {
    // The row name is "cxGrid_Cmd_" followed by the word; an empty word leaves just the prefix.
    QCOMPARE(TQueryOrder::GetCmdRowName(QStringLiteral("IPCFG")),
             QStringLiteral("cxGrid_Cmd_IPCFG"));
    QCOMPARE(TQueryOrder::GetCmdRowName(QString()), QStringLiteral("cxGrid_Cmd_"));
}

void TstOrder::clearRemovesEverything() {
    TOrders orders;
    TQueryOrder *query = orders.AddQuery(QStringLiteral("UART"));
    // Clear also removes an order holding parameters and the save order of the same word.
    FillParams(query->Params(), 4);
    orders.AddSave(QStringLiteral("UART"), QStringLiteral("9600,8,1,None"));
    orders.Clear();
    QCOMPARE(orders.Count(), 0);
    QCOMPARE(orders.FindQueryCmd(QStringLiteral("UART")), nullptr);
    // The collection stays usable after clearing.
    QVERIFY(orders.AddQuery(QStringLiteral("UART")));
    QCOMPARE(orders.Count(), 1);
}

QTEST_GUILESS_MAIN(TstOrder)
#include "tst_order.moc"
