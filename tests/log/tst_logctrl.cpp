// Log controller: header tags and filtering, line styles, multi-line messages, the line cap,
// swallowed view errors and the per-view lock.

#include "uGlobals.h"
#include "uLogCtrl.h"

#include <QTest>
#include <atomic>
#include <stdexcept>
#include <thread>

// Registering these types lets the data functions put them in QTest columns and lets QFETCH read
// them back.
Q_DECLARE_METATYPE(TsetHeadType)
Q_DECLARE_METATYPE(TeLineType)
Q_DECLARE_METATYPE(THexAscType)

namespace {

// Installed as the controller's clock in initTestCase, so every expected tag below reads
// [2023-11-07] and [09:05:03:007], with the 7 milliseconds padded to three digits.
const QDateTime FixedNow(QDate(2023, 11, 7), QTime(9, 5, 3, 7));

/// A view whose line count can be faked and whose appends can be made to fail.
class TProbeView : public TMemoryLogView {
public:
    // When 0 or more, LineCount reports this number instead of the real count, so a test can act
    // as if the view holds MaxLines lines without appending them; Clear sets it back to -1.
    int FakeCount = -1;
    // -1 never throws; once the count reaches 0 it stays there, so every later append throws until
    // the test resets it.
    int FailAfter = -1; ///< throw on the append after this many successful ones
    // These count the controller's calls so a test can check that BeginUpdate and EndUpdate stay
    // paired even when an append throws.
    int Begins = 0;
    int Ends = 0;
    int Clears = 0;
    // The throw happens before the base append, so a refused line never reaches Texts().
    void AppendLine(const QString &AsText, const TLineStyle &AStyle) override {
        if (FailAfter == 0)
            throw std::runtime_error("view refuses the line");
        if (FailAfter > 0)
            --FailAfter;
        TMemoryLogView::AppendLine(AsText, AStyle);
    }
    int LineCount() const override {
        return FakeCount >= 0 ? FakeCount : TMemoryLogView::LineCount();
    }
    void Clear() override {
        ++Clears;
        FakeCount = -1;
        TMemoryLogView::Clear();
    }
    // Only counted; the base view's update calls are not made.
    void BeginUpdate() override { ++Begins; }
    void EndUpdate() override { ++Ends; }
};

/// Appends slowly enough that an unlocked writer on another thread would cut in.
class TYieldingView : public TMemoryLogView {
public:
    // Yielding after each line widens the gap between a header and its message, so if one AddHint
    // were not locked as a whole, the other thread's lines would land between them.
    void AppendLine(const QString &AsText, const TLineStyle &AStyle) override {
        TMemoryLogView::AppendLine(AsText, AStyle);
        for (int i = 0; i < 50; ++i)
            std::this_thread::yield();
    }
};

} // namespace

class TstLogCtrl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // Every test that compares tags depends on this fixed clock.
        TRichEditCtrl::Clock = [] { return FixedNow; };
    }
    // Runs before each test; showStreamHidesDataLines turns the global off, and a failed
    // comparison there would return before it turns it back on.
    void init() { gShowStream = true; }
    void cleanupTestCase() {
        // Puts back a clock that reads the real time, and restores the global, once the whole
        // suite has run.
        TRichEditCtrl::Clock = [] { return QDateTime::currentDateTime(); };
        gShowStream = true;
    }

    void initialValues();
    void header_data();
    void header();
    void localClockTags();
    void wrappersPassTheirSource();
    void styles_data();
    void styles();
    void showStreamHidesDataLines();
    void multiLineMessage_data();
    void multiLineMessage();
    void clearedAboveTheLineCap();
    void viewErrorsAreSwallowed();
    void lockIsPerView();
};

// The controller's own filter leaves out the rendering tag, while the global default filter adds
// htHexAscType.
void TstLogCtrl::initialValues() {
    TMemoryLogView view;
    TRichEditCtrl c(&view, "COM3");
    QVERIFY(c.HeadFilter == (TsetHeadType{htLineType, htWhois, htTime}));
    QCOMPARE(c.HeadFontSize, 8);
    QCOMPARE(c.MsgFontSize, 24);
    QCOMPARE(c.Whois, QStringLiteral("COM3"));
    QCOMPARE(c.DataHexAscType, haHex);
    QCOMPARE(c.View(), &view);
    QVERIFY(gDefLogHeadFilter == (TsetHeadType{htLineType, htHexAscType, htWhois, htTime}));
}

// The rows show that tags follow a fixed order (line type, source, date, time, rendering) whatever
// order the set is written in. An empty source drops its tag, htNull suppresses the whole header,
// and a header with no tags adds no line at all.
void TstLogCtrl::header_data() {
    QTest::addColumn<TsetHeadType>("filter");
    QTest::addColumn<TeLineType>("lineType");
    QTest::addColumn<QString>("whois");
    QTest::addColumn<THexAscType>("hat");
    QTest::addColumn<QString>("expected"); // empty: no header line

    const TsetHeadType initial{htLineType, htWhois, htTime};
    QTest::newRow("serial Tx, initial set")
        << initial << ltTx << "COM3" << haAsc << ">[Tx ->][COM3][09:05:03:007]";
    QTest::newRow("serial Tx, default set")
        << gDefLogHeadFilter << ltTx << "COM3" << haAsc << ">[Tx ->][COM3][09:05:03:007][Asc]";
    QTest::newRow("hex rendering")
        << gDefLogHeadFilter << ltRxOk << "" << haHex << ">[Rx <-][09:05:03:007][Hex]";
    QTest::newRow("hint has no rendering tag")
        << gDefLogHeadFilter << ltHint << "COM3" << haUnknow << ">[Hint][COM3][09:05:03:007]";
    QTest::newRow("only whois, empty source")
        << TsetHeadType{htWhois} << ltWarn << "" << haHex << "";
    QTest::newRow("only whois, with source")
        << TsetHeadType{htWhois} << ltWarn << "udp" << haHex << ">[udp]";
    QTest::newRow("htNull wins") << TsetHeadType{htNull, htLineType, htWhois, htDate, htTime}
                                 << ltOk << "COM3" << haHex << "";
    QTest::newRow("empty set") << TsetHeadType{} << ltOk << "COM3" << haHex << "";
    QTest::newRow("date") << TsetHeadType{htDate} << ltOk << "" << haUnknow << ">[2023-11-07]";
    QTest::newRow("date before time")
        << TsetHeadType{htTime, htDate} << ltOk << "" << haUnknow << ">[2023-11-07][09:05:03:007]";
    QTest::newRow("all parts in order")
        << TsetHeadType{htHexAscType, htTime, htDate, htWhois, htLineType} << ltRxErr << "X"
        << haAsc << ">[Rx <-][X][2023-11-07][09:05:03:007][Asc]";
    QTest::newRow("rendering only, unknown")
        << TsetHeadType{htHexAscType} << ltTx << "" << haUnknow << "";
    QTest::newRow("tag RxOther") << TsetHeadType{htLineType} << ltRxOther << "" << haHex
                                 << ">[Rx <-]";
    QTest::newRow("tag Warn") << TsetHeadType{htLineType} << ltWarn << "" << haHex << ">[Warn]";
    QTest::newRow("tag Success") << TsetHeadType{htLineType} << ltOk << "" << haHex << ">[Success]";
    QTest::newRow("tag Custom") << TsetHeadType{htLineType} << ltCustom << "" << haHex
                                << ">[Custom]";
}

// AddLine and HeaderText must agree; one scroll request is made per message even when no header
// line is written.
void TstLogCtrl::header() {
    QFETCH(TsetHeadType, filter);
    QFETCH(TeLineType, lineType);
    QFETCH(QString, whois);
    QFETCH(THexAscType, hat);
    QFETCH(QString, expected);
    TMemoryLogView view;
    TRichEditCtrl c(&view, QString());
    c.HeadFilter = filter;
    c.AddLine("msg", lineType, whois, hat);
    QStringList lines{"msg"};
    if (!expected.isEmpty())
        lines.prepend(expected);
    QCOMPARE(view.Texts(), lines);
    QCOMPARE(c.HeaderText(lineType, whois, hat), expected);
    QCOMPARE(view.ScrollRequests(), 1);
}

void TstLogCtrl::localClockTags() {
    // Without a clock of its own the controller reads the local clock through a per-thread
    // cache: every tag still names the moment of its call, on any thread.
    TRichEditCtrl::Clock = nullptr;
    // Reads 200 tags on the calling thread; returns empty when all pass, otherwise the first tag
    // that falls outside the window from one millisecond before the first reading to the second
    // reading.
    auto check = []() -> QString {
        TMemoryLogView view;
        TRichEditCtrl c(&view, QString());
        c.HeadFilter = TsetHeadType{htDate, htTime};
        for (int i = 0; i < 200; ++i) {
            const QDateTime before = QDateTime::currentDateTime();
            const QString tags = c.HeaderText(ltOk, QString(), haUnknow);
            const QDateTime after = QDateTime::currentDateTime();
            // The format includes the literal ">[" and "]" around each tag, so any extra or
            // missing tag makes the result invalid.
            const QDateTime at =
                QDateTime::fromString(tags, QStringLiteral(">[yyyy-MM-dd][hh:mm:ss:zzz]"));
            // Whole milliseconds: the tag may lie up to one before the moment read before it.
            if (!at.isValid() || at < before.addMSecs(-1) || at > after)
                return tags + QStringLiteral(" read between ") +
                       before.toString(Qt::ISODateWithMs) + QStringLiteral(" and ") +
                       after.toString(Qt::ISODateWithMs);
            if (i % 50 == 0)
                QTest::qSleep(3); // spread the calls over several milliseconds
        }
        return QString();
    };
    const QString here = check();
    QString there;
    // A second thread runs the same check, so the per-thread cache is also tested on a thread that
    // did not fill the main one.
    std::thread other([&] { there = check(); });
    other.join();
    // The fixed clock is put back before the checks, because a failing QVERIFY2 returns from here
    // and later tests need FixedNow.
    TRichEditCtrl::Clock = [] { return FixedNow; };
    QVERIFY2(here.isEmpty(), qPrintable(here));
    QVERIFY2(there.isEmpty(), qPrintable(there));
}

// Each wrapper uses the controller's Whois as its source, except AddHint given its own ("plug").
// Warn, Hint and Success carry no rendering tag even under the default filter.
void TstLogCtrl::wrappersPassTheirSource() {
    TMemoryLogView view;
    TRichEditCtrl c(&view, "COM3");
    c.HeadFilter = gDefLogHeadFilter;
    c.AddTx("AT+VER", haAsc);
    c.AddRxOk("+OK=1.0", haHex);
    c.AddWarn("w");
    c.AddHint("h", "plug");
    c.AddOk("o");
    QCOMPARE(view.Texts(),
             (QStringList{">[Tx ->][COM3][09:05:03:007][Asc]", "AT+VER",
                          ">[Rx <-][COM3][09:05:03:007][Hex]", "+OK=1.0",
                          ">[Warn][COM3][09:05:03:007]", "w", ">[Hint][plug][09:05:03:007]", "h",
                          ">[Success][COM3][09:05:03:007]", "o"}));
}

// The header line's style is checked in styles itself; these rows give only the message line's
// style.
void TstLogCtrl::styles_data() {
    QTest::addColumn<TeLineType>("lineType");
    QTest::addColumn<QColor>("color"); // invalid: the system window-text colour
    QTest::addColumn<bool>("bold");
    QTest::newRow("Tx") << ltTx << QColor(0, 0, 255) << false;
    QTest::newRow("RxOk") << ltRxOk << QColor(0, 128, 0) << false;
    QTest::newRow("RxErr") << ltRxErr << QColor(255, 0, 0) << true;
    QTest::newRow("RxOther") << ltRxOther << QColor() << true;
    QTest::newRow("Hint") << ltHint << QColor() << true;
    QTest::newRow("Warn") << ltWarn << QColor(255, 0, 0) << true;
    QTest::newRow("Ok") << ltOk << QColor(0, 128, 0) << true;
    QTest::newRow("Custom") << ltCustom << QColor() << true;
}

// The header is plain, never bold and at HeadFontSize 8, whatever the line type; only the message
// line gets the type's colour, boldness and MsgFontSize.
void TstLogCtrl::styles() {
    QFETCH(TeLineType, lineType);
    QFETCH(QColor, color);
    QFETCH(bool, bold);
    TMemoryLogView view;
    TRichEditCtrl c(&view, "src");
    c.MsgFontSize = 12;
    c.AddLine("m", lineType, "src", haHex);
    QCOMPARE(view.LineCount(), 2);
    const TLineStyle head = view.Lines()[0].Style;
    QVERIFY(!head.Color.isValid());
    QVERIFY(!head.Bold);
    QCOMPARE(head.PointSize, 8);
    const TLineStyle msg = view.Lines()[1].Style;
    QCOMPARE(msg.Color.isValid(), color.isValid());
    if (color.isValid())
        QCOMPARE(msg.Color, color);
    QCOMPARE(msg.Bold, bold);
    QCOMPARE(msg.PointSize, 12);
}

// With gShowStream off, Tx, RxOk, RxErr and RxOther write nothing and request no scroll. The four
// other kinds still give header plus message: 4 × 2 = 8 lines; one Tx after re-enabling adds 2,
// making 10.
void TstLogCtrl::showStreamHidesDataLines() {
    TMemoryLogView view;
    TRichEditCtrl c(&view, "COM3");
    gShowStream = false;
    c.AddTx("AT", haAsc);
    c.AddRxOk("+OK", haAsc);
    c.AddLine("ERR", ltRxErr, "", haAsc);
    c.AddLine("?", ltRxOther, "", haAsc);
    QCOMPARE(view.LineCount(), 0);
    QCOMPARE(view.ScrollRequests(), 0);
    c.AddWarn("w");
    c.AddHint("h");
    c.AddOk("o");
    c.AddLine("c", ltCustom, "", haUnknow);
    QCOMPARE(view.LineCount(), 8);
    gShowStream = true;
    c.AddTx("AT", haAsc);
    QCOMPARE(view.LineCount(), 10);
}

// CR LF, a lone LF and a lone CR each end a line; an empty message still gives one empty line, and
// a trailing break gives a trailing empty line.
void TstLogCtrl::multiLineMessage_data() {
    QTest::addColumn<QString>("msg");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one line") << "AT+VER" << QStringList{"AT+VER"};
    QTest::newRow("empty") << "" << QStringList{""};
    QTest::newRow("CR LF, LF, CR") << "a\r\nb\nc\rd" << QStringList{"a", "b", "c", "d"};
    QTest::newRow("blank line kept") << "a\n\nb" << QStringList{"a", "", "b"};
    QTest::newRow("trailing break") << "+OK\r\n" << QStringList{"+OK", ""};
}

// Every split line gets the RxErr message style (red, bold, size 12), not only the first, and the
// whole message asks for a single scroll.
void TstLogCtrl::multiLineMessage() {
    QFETCH(QString, msg);
    QFETCH(QStringList, lines);
    TMemoryLogView view;
    TRichEditCtrl c(&view, QString());
    c.HeadFilter = TsetHeadType{htLineType};
    c.MsgFontSize = 12;
    c.AddLine(msg, ltRxErr, QString(), haAsc);
    QCOMPARE(view.Texts(), QStringList{">[Rx <-]"} + lines);
    for (int i = 1; i < view.LineCount(); ++i) {
        QCOMPARE(view.Lines()[i].Style.Color, QColor(255, 0, 0));
        QVERIFY(view.Lines()[i].Style.Bold);
        QCOMPARE(view.Lines()[i].Style.PointSize, 12);
    }
    QCOMPARE(view.ScrollRequests(), 1);
}

// Reaching exactly MaxLines does not clear the view; one more line does. The clear comes before
// the new lines are appended, so only "above the cap" and its header remain; Clear also drops
// FakeCount, so Texts() shows the real lines.
void TstLogCtrl::clearedAboveTheLineCap() {
    TProbeView view;
    TRichEditCtrl c(&view, QString());
    c.HeadFilter = TsetHeadType{htLineType};
    view.AppendLine("old", TLineStyle());
    view.FakeCount = TRichEditCtrl::MaxLines;
    c.AddOk("at the cap");
    QCOMPARE(view.Clears, 0);
    view.FakeCount = TRichEditCtrl::MaxLines + 1;
    c.AddOk("above the cap");
    QCOMPARE(view.Clears, 1);
    QCOMPARE(view.Texts(), (QStringList{">[Success]", "above the cap"}));
}

// The exception from the message line is caught inside the controller: the header stays, no scroll
// is requested, BeginUpdate and EndUpdate stay paired and the view's lock is released.
void TstLogCtrl::viewErrorsAreSwallowed() {
    TProbeView view;
    TRichEditCtrl c(&view, QString());
    c.HeadFilter = TsetHeadType{htLineType};
    view.FailAfter = 1; // the header goes in, the message line fails
    c.AddHint("lost");
    QCOMPARE(view.Texts(), QStringList{">[Hint]"});
    QCOMPARE(view.ScrollRequests(), 0);
    QCOMPARE(view.Begins, 1);
    QCOMPARE(view.Ends, 1);
    QVERIFY2(view.Lock().try_lock(), "the view's lock must be released after an error");
    view.Lock().unlock();
    view.FailAfter = -1;
    // The next call works normally and appends after the orphaned header left by the failure.
    c.AddHint("next");
    QCOMPARE(view.Texts(), (QStringList{">[Hint]", ">[Hint]", "next"}));
    QCOMPARE(view.Begins, 2);
    QCOMPARE(view.Ends, 2);
}

// Two controllers share one view from two threads; the lock belongs to the view, so each header
// stays directly above its own message.
void TstLogCtrl::lockIsPerView() {
    TYieldingView view;
    TRichEditCtrl a(&view, "A");
    TRichEditCtrl b(&view, "B");
    const int perThread = 500;
    std::atomic<bool> go{false};
    auto run = [&](TRichEditCtrl &c, const QString &who) {
        while (!go)
            std::this_thread::yield();
        for (int i = 0; i < perThread; ++i)
            c.AddHint(who + QString::number(i));
    };
    std::thread ta(run, std::ref(a), QStringLiteral("A"));
    std::thread tb(run, std::ref(b), QStringLiteral("B"));
    go = true;
    ta.join();
    tb.join();

    const QStringList t = view.Texts();
    // 500 hints per thread × 2 lines × 2 threads = 2000 lines.
    QCOMPARE(t.size(), 4 * perThread);
    int nextA = 0, nextB = 0;
    for (int i = 0; i < t.size(); i += 2) {
        QVERIFY2(t[i].startsWith(">[Hint]["), qPrintable(t[i]));
        // ">[Hint][" is 8 characters, so index 8 holds the source's letter, A or B.
        const QString who = t[i].mid(8, 1);
        QVERIFY2(t[i + 1].startsWith(who), qPrintable(t[i] + " / " + t[i + 1]));
        int &next = who == "A" ? nextA : nextB;
        // Each source's messages must also arrive in order, 0 to 499.
        QCOMPARE(t[i + 1], who + QString::number(next++));
    }
    QCOMPARE(nextA, perThread);
    QCOMPARE(nextB, perThread);
}

QTEST_GUILESS_MAIN(TstLogCtrl)
#include "tst_logctrl.moc"
