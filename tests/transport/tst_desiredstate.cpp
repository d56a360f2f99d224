// Desired-state files: what is refused (each error naming file, line and text), and which
// section's value a module gets when several name it.

#include "uDesiredState.h"
#include "uDmDatabase.h"
#include "uWireText.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds one row of the command table as the database would list it: one row per parameter, so a
// command's row count is the number of values it takes.
TrCmdParam Row(const QString &AsCmd, const QString &AsParam) {
    TrCmdParam r;
    r.sCmdName = AsCmd;
    r.sParamName = AsParam;
    return r;
}

/// A command set as the database gives it: WANN four values, LANDHCP and MID one, VER none.
TCmdShapes Shapes() {
    // The VER row has a null parameter name, which Parse reads as a command with nothing to set.
    return CmdShapes({Row("WANN", "WANN_mode"), Row("WANN", "WANN_ip"), Row("WANN", "WANN_mask"),
                      Row("WANN", "WANN_gw"), Row("LANDHCP", "LANDHCP_en"), Row("MID", "MID_name"),
                      Row("VER", QString())});
}

using TSettings = QList<QPair<QString, QString>>;

// Flattens Resolve's result into (command, values) pairs so that QCOMPARE checks both the content
// and the order of the settings.
TSettings Pairs(const QList<TrDesiredSetting> &ASettings) {
    TSettings r;
    for (const TrDesiredSetting &s : ASettings)
        r.append({s.sCmd, s.sValues});
    return r;
}

} // namespace

class TstDesiredState : public QObject {
    Q_OBJECT
private slots:
    void goodFiles_data();
    void goodFiles();
    void badFiles_data();
    void badFiles();
    void specificSectionsWin_data();
    void specificSectionsWin();
    void fileBounds();
};

void TstDesiredState::goodFiles_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<TSettings>("forFirst"); // 02:51:41:56:00:01 at 10.0.0.5

    QTest::newRow("every module") << QByteArray("[*]\nLANDHCP=ON\n")
                                  << TSettings{{"LANDHCP", "ON"}};
    // The BOM, the CR of each CR LF, the ';' and '#' comment lines, blank lines, the spaces inside
    // brackets and around '=', the at+ prefix and lower case in the name are all accepted. The
    // value keeps its own case.
    QTest::newRow("comments, blanks, CR LF, BOM, AT+ and lower case")
        << QByteArray("\xEF\xBB\xBF; fleet\r\n# more\r\n\r\n [ * ] \r\n at+landhcp = ON \r\n")
        << TSettings{{"LANDHCP", "ON"}};
    // A comma inside quotes does not split, so "a,b" is MID's one value and keeps its quotes. A
    // trailing comma gives WANN an empty fourth value: 3 filled plus 1 empty is 4.
    QTest::newRow("quoted values count as one")
        << QByteArray("[*]\nMID=\"a,b\"\nWANN=STATIC,10.0.0.5,255.0.0.0,\n")
        << TSettings{{"MID", "\"a,b\""}, {"WANN", "STATIC,10.0.0.5,255.0.0.0,"}};
    // An empty value still counts as the one value MID takes.
    QTest::newRow("empty value of one parameter")
        << QByteArray("[*]\nMID=\n") << TSettings{{"MID", ""}};
    // Dashes, dotted groups of four and bare hex all name 025141560001. The :02 section does not
    // match, so MID stays A.
    QTest::newRow("MAC spellings")
        << QByteArray("[02-51-41-56-00-01]\nMID=A\n[0251.4156.0001]\nLANDHCP=ON\n"
                      "[025141560001]\nWANN=DHCP,0.0.0.0,0.0.0.0,0.0.0.0\n[02:51:41:56:00:02]\n"
                      "MID=B\n")
        << TSettings{{"MID", "A"}, {"LANDHCP", "ON"}, {"WANN", "DHCP,0.0.0.0,0.0.0.0,0.0.0.0"}};
    QTest::newRow("address, short and long range")
        << QByteArray("[10.0.0.5]\nMID=A\n[10.0.0.1-9]\nLANDHCP=ON\n[10.0.0.6-10.0.0.9]\n"
                      "WANN=DHCP,0.0.0.0,0.0.0.0,0.0.0.0\n")
        << TSettings{{"MID", "A"}, {"LANDHCP", "ON"}};
    // Across sections the later one wins. Within one section the same name is an error (see the
    // duplicate-key row).
    QTest::newRow("same command in two sections")
        << QByteArray("[*]\nMID=A\n[*]\nMID=B\n") << TSettings{{"MID", "B"}};
}

void TstDesiredState::goodFiles() {
    QFETCH(QByteArray, text);
    QFETCH(TSettings, forFirst);
    TDesiredState state;
    QVERIFY2(state.Parse("f.ini", text, Shapes(), cUdpMaxChar),
             qPrintable(state.Errors().join('\n')));
    // A true result alone is not enough: the error list must also be empty.
    QVERIFY(state.Errors().isEmpty());
    QCOMPARE(Pairs(state.Resolve("025141560001", "10.0.0.5")), forFirst);
}

void TstDesiredState::badFiles_data() {
    QTest::addColumn<QByteArray>("text");
    // The highest code point a value may hold: cUdpMaxChar for the network, cSerialMaxChar for the
    // serial line.
    QTest::addColumn<char32_t>("maxCode");
    QTest::addColumn<QStringList>("errors");

    const char32_t udp = cUdpMaxChar;
    // Each error reads "file:line: line text: message", and the good LANDHCP line gives no error.
    QTest::newRow("unknown command")
        << QByteArray("[*]\nLANDHCP=ON\nFOO=1\n") << udp
        << QStringList{"f.ini:3: FOO=1: unknown command FOO (not in the command database)"};
    // Parsing goes on after an error, so both bad lines are reported, in file order.
    QTest::newRow("wrong number of values")
        << QByteArray("[*]\nWANN=DHCP,1.2.3.4\nMID=a,b\n") << udp
        << QStringList{"f.ini:2: WANN=DHCP,1.2.3.4: WANN takes 4 value(s), not 2",
                       "f.ini:3: MID=a,b: MID takes 1 value(s), not 2"};
    QTest::newRow("command without parameters")
        << QByteArray("[*]\nVER=1\n") << udp
        << QStringList{"f.ini:2: VER=1: VER has no parameters to set"};
    QTest::newRow("characters the network cannot carry")
        << QByteArray("[*]\nMID=caf\xC3\xA9\n") << udp
        << QStringList{"f.ini:2: MID=caf\u00E9: \"caf\u00E9\" holds characters the network "
                       "(7-bit ASCII) cannot carry: \u00E9"};
    QTest::newRow("serial line carries Latin-1, not more")
        << QByteArray("[*]\nMID=caf\xC3\xA9\nLANDHCP=\xE2\x82\xAC\n") << char32_t(cSerialMaxChar)
        << QStringList{"f.ini:3: LANDHCP=\u20AC: \"\u20AC\" holds characters the serial line "
                       "(one byte per character) cannot carry: \u20AC"};
    // A five-group MAC and a double dash count as unknown selectors. A reversed range has its own
    // message. An empty section is no error.
    QTest::newRow("unknown selectors")
        << QByteArray("[all]\nMID=a\n[10.0.0.9-10.0.0.1]\n[02:51:41:56:00]\n[10.0.0.1-2-3]\n")
        << udp
        << QStringList{"f.ini:1: [all]: unknown selector (*, a MAC, an IPv4 address or "
                       "FIRST-LAST)",
                       "f.ini:3: [10.0.0.9-10.0.0.1]: the range ends before it begins",
                       "f.ini:4: [02:51:41:56:00]: unknown selector (*, a MAC, an IPv4 "
                       "address or FIRST-LAST)",
                       "f.ini:5: [10.0.0.1-2-3]: unknown selector (*, a MAC, an IPv4 address "
                       "or FIRST-LAST)"};
    QTest::newRow("duplicate key in one section")
        << QByteArray("[*]\nMID=a\nLANDHCP=ON\nmid=b\n[*]\nMID=c\n") << udp
        << QStringList{"f.ini:4: mid=b: MID is set already on line 2 of this section"};
    QTest::newRow("lines that are no setting")
        << QByteArray("MID=a\n[*]\nLANDHCP\n=ON\n[*\n") << udp
        << QStringList{"f.ini:1: MID=a: setting before the first section",
                       "f.ini:3: LANDHCP: not CMD=VALUES", "f.ini:4: =ON: not CMD=VALUES",
                       "f.ini:5: [*: section heading without \"]\""};
    // The ESC byte is shown as \x1b in the message, while the comma after it still splits the
    // value into two.
    QTest::newRow("control characters are shown escaped")
        << QByteArray("[*]\nMID=a\x1b[2Jb,c\n") << udp
        << QStringList{"f.ini:2: MID=a\\x1b[2Jb,c: MID takes 1 value(s), not 2"};
    // Undecodable text yields one error with no line number, and nothing else is checked.
    QTest::newRow("not UTF-8") << QByteArray("[*]\nMID=\xFF\xFE\n") << udp
                               << QStringList{"f.ini: not UTF-8 text"};
}

void TstDesiredState::badFiles() {
    QFETCH(QByteArray, text);
    QFETCH(char32_t, maxCode);
    QFETCH(QStringList, errors);
    TDesiredState state;
    QVERIFY(!state.Parse("f.ini", text, Shapes(), maxCode));
    QCOMPARE(state.Errors(), errors);
    // Nothing of a refused file is used.
    QVERIFY(state.Resolve("025141560001", "10.0.0.5").isEmpty());
}

void TstDesiredState::specificSectionsWin_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<TSettings>("settings");

    const QByteArray file("[02:51:41:56:00:01]\nMID=by-mac\n"
                          "[10.0.0.5]\nMID=by-ip\nLANDHCP=OFF\n"
                          "[10.0.0.1-10.0.0.9]\nMID=range\nLANDHCP=RANGE\nWANN=R,1,2,3\n"
                          "[*]\nMID=all\nLANDHCP=ALL\nWANN=A,1,2,3\n"
                          "[10.0.0.2-3]\nWANN=R2,1,2,3\n");
    // MAC over range over every module, per command: MID comes from the MAC section, and the rest
    // from the range section, since the MAC section sets neither.
    QTest::newRow("MAC over range and every module")
        << file << "025141560001"
        << "10.0.0.7" << TSettings{{"MID", "by-mac"}, {"LANDHCP", "RANGE"}, {"WANN", "R,1,2,3"}};
    // The MAC and the exact address rank alike, so the address section wins as it comes later.
    // WANN, which neither sets, comes from the range.
    QTest::newRow("MAC and address alike: the later")
        << file << "025141560001"
        << "10.0.0.5" << TSettings{{"MID", "by-ip"}, {"LANDHCP", "OFF"}, {"WANN", "R,1,2,3"}};
    QTest::newRow("two ranges: the later")
        << file << "025141560009"
        << "10.0.0.2" << TSettings{{"MID", "range"}, {"LANDHCP", "RANGE"}, {"WANN", "R2,1,2,3"}};
    QTest::newRow("outside every range")
        << file << "025141560009"
        << "10.0.1.2" << TSettings{{"MID", "all"}, {"LANDHCP", "ALL"}, {"WANN", "A,1,2,3"}};
    // With an empty address no address or range section can match, leaving the MAC and [*].
    QTest::newRow("module without an address: MAC and every module")
        << file << "025141560001"
        << "" << TSettings{{"MID", "by-mac"}, {"LANDHCP", "ALL"}, {"WANN", "A,1,2,3"}};
    // No matching section gives an empty list, not an error.
    QTest::newRow("no section for it") << QByteArray("[10.0.0.5]\nMID=x\n") << "025141560001"
                                       << "10.0.0.6" << TSettings{};
}

void TstDesiredState::specificSectionsWin() {
    QFETCH(QByteArray, text);
    QFETCH(QString, mac);
    QFETCH(QString, ip);
    QFETCH(TSettings, settings);
    TDesiredState state;
    QVERIFY2(state.Parse("f.ini", text, Shapes(), cUdpMaxChar),
             qPrintable(state.Errors().join('\n')));
    QCOMPARE(Pairs(state.Resolve(mac, ip)), settings);
}

void TstDesiredState::fileBounds() {
    QTemporaryDir dir;
    TDesiredState state;
    // A file that is not there, a folder, a file too large, a line too long: named, not read.
    QVERIFY(!state.Load(dir.filePath("none.ini"), Shapes(), cUdpMaxChar));
    QVERIFY(state.Errors().first().startsWith(dir.filePath("none.ini") + ": "));
    // Each Load or Parse replaces the previous errors, so the lists below compare exactly.
    QVERIFY(!state.Load(dir.path(), Shapes(), cUdpMaxChar));
    QCOMPARE(state.Errors(), QStringList{dir.path() + ": not a regular file"});

    QFile big(dir.filePath("big.ini"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // 1003 bytes per line. The loop writes MaxFileSize/1003 + 1 lines, which is 1046 × 1003 =
    // 1049138 bytes when MaxFileSize is the 1048576 of the message, just over the limit.
    const QByteArray line("; " + QByteArray(1000, 'x') + "\n");
    for (qint64 n = 0; n <= TDesiredState::MaxFileSize / line.size(); ++n)
        big.write(line);
    big.close();
    QVERIFY(!state.Load(big.fileName(), Shapes(), cUdpMaxChar));
    QCOMPARE(state.Errors(), QStringList{big.fileName() + ": larger than 1048576 bytes"});

    // "MID=" plus MaxLineChars letters exceeds the limit by four characters. The error quotes the
    // line shortened.
    const QByteArray longLine = "[*]\nMID=" + QByteArray(TDesiredState::MaxLineChars, 'a') + "\n";
    QVERIFY(!state.Parse("f.ini", longLine, Shapes(), cUdpMaxChar));
    QCOMPARE(state.Errors(), QStringList{"f.ini:2: MID=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa: "
                                         "line longer than 4096 characters"});

    // Many errors are counted, not listed.
    QByteArray many("[*]\n");
    for (int i = 0; i < 50; ++i)
        many += "FOO=1\n";
    QVERIFY(!state.Parse("f.ini", many, Shapes(), cUdpMaxChar));
    // MaxErrors errors are listed and one summary line follows. 50 bad lines minus the 30 counted
    // leaves MaxErrors at 20.
    QCOMPARE(state.Errors().size(), TDesiredState::MaxErrors + 1);
    QCOMPARE(state.Errors().last(), QStringLiteral("f.ini: 30 more errors"));
}

QTEST_GUILESS_MAIN(TstDesiredState)
#include "tst_desiredstate.moc"
