// The grid's plan from a real command database file, without widgets: which rows come in which
// order under which header, and which editor each parameter gets.

#include "TestHome.h"
#include "uCmdSetOrders.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uGridPlan.h"
#include "uOrder.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTest>

namespace {

/// Runs the statements on the current command database through a connection of its own.
QString ExecOnDb(const QStringList &ASql) {
    // Opens a second SQLite connection named "fill" on the file of the current command database
    // and runs the statements in order; after the first failure the rest are skipped, and the
    // result is that failure's text with its statement, or empty when all ran.
    QString sError;
    {
        // The braces close before removeDatabase so that Conn and every query are destroyed first;
        // Qt warns about removing a connection that is still in use otherwise.
        QSqlDatabase Conn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "fill");
        Conn.setDatabaseName(DmDatabase()->DbFile());
        // A failed open also sets sError, so no statement is run.
        if (!Conn.open())
            sError = Conn.lastError().text();
        for (const QString &sSql : ASql) {
            QSqlQuery Q(Conn);
            if (sError.isEmpty() && !Q.exec(sSql))
                sError = Q.lastError().text() + QStringLiteral(" in ") + sSql;
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fill"));
    return sError;
}

/// A row name without the prefix every grid row has.
QString Short(const QString &AsRowName) {
    // For example cxGrid_Catg_Net becomes Catg_Net; an empty parent name stays empty and renders
    // as a line that starts with '>'.
    return QString(AsRowName).remove(QStringLiteral("cxGrid_"));
}

/// The plan as lines: "parent>row caption[+]" for a category ("+": expanded), then
/// "parent>row: caption=kind(items) ..." for a command row.
QStringList Render(const TGridPlan &APlan) {
    // Indexed by Edt.Kind, so the order must match the editor kinds: text, combo, radio.
    static const char *const cKinds[] = {"text", "combo", "radio"};
    QStringList Lines{Short(APlan.sDevRowName)};
    // Categories come first, then commands, each in plan order, so Expected lists them the same
    // way.
    for (const TrGridCatgRow &Catg : APlan.Catgs)
        Lines << QStringLiteral("%1>%2 %3%4")
                     .arg(Short(Catg.sParentRowName), Short(Catg.sRowName), Catg.sCaption,
                          Catg.bExpand ? QStringLiteral("+") : QString());
    for (const TrGridCmdRow &Cmd : APlan.Cmds) {
        QString sLine =
            QStringLiteral("%1>%2:").arg(Short(Cmd.sParentRowName), Short(Cmd.sRowName));
        for (const TrGridEditor &Edt : Cmd.Editors) {
            sLine += QStringLiteral(" %1=%2").arg(Edt.sCaption, QLatin1String(cKinds[Edt.Kind]));
            // Only combo and radio editors carry items; they are joined with '|', so values
            // holding blanks or commas stay readable.
            if (Edt.Kind != ekText)
                sLine += QStringLiteral("(%1)").arg(Edt.Items.join(QLatin1Char('|')));
        }
        Lines << sLine;
    }
    return Lines;
}

// Each template takes its VALUES tuples through arg; the category columns are name, two captions
// (the plan shows the English one), hint, owner category, order and expand flag.
const QString cCatgs =
    QStringLiteral("INSERT INTO category (catg_name, catg_caption, catg_caption_en, catg_hint, "
                   "catg_own_category, catg_order, catg_expand) VALUES %1");
const QString cCmds =
    QStringLiteral("INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) VALUES %1");
const QString cParams =
    QStringLiteral("INSERT INTO param (param_name, param_own_cmd, param_order, param_caption, "
                   "param_caption_en, param_type, param_optional) VALUES %1");

} // namespace

class TstGridPlan : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the statements that fill the database and the rendered plan expected from
    // them; a line starting with '>' has an empty parent and sits at the top level.
    void planFollowsTheCommandSet_data() {
        QTest::addColumn<QStringList>("Sql");
        QTest::addColumn<QStringList>("Expected");
        // Every set gets an order of its own whose category is named in lower case.
        QTest::newRow("empty set: the device row, the order at the top level")
            << QStringList() << QStringList{"Dev_Dev", ">Cmd_EXTRA:"};
        // Under Dev, Ser (order 1) precedes Net (order 2); Net is expanded and Ser, with a NULL
        // flag, is not. Command rows follow category order and then cmd_order, so BAUD comes
        // before IP and IP before MODE. The combo item " c" shows without its blank, the radio
        // keeps the quotes of "b", a mask editor counts as text, and EXTRA's lower-case "net"
        // finds the Net row and comes last.
        QTest::newRow("nesting, order and editor kinds")
            << QStringList{cCatgs.arg("('Net', '网络', 'Network', 'h', 'Dev', 2, 1), "
                                      "('Lan', '局域网', 'LAN', 'h', 'Net', 1, 0), "
                                      "('Ser', '串口', 'Serial', 'h', 'Dev', 1, NULL)"),
                           cCmds.arg("('MODE', 'Lan', 2), ('IP', 'Lan', 1), ('BAUD', 'Ser', 3)"),
                           cParams.arg(
                               "('MODE_c', 'MODE', 1, '方', 'Mode', 'TcxComboBoxProperties', "
                               "'\"a b\", c'), "
                               "('MODE_r', 'MODE', 2, '单', 'Pick', 'TcxRadioGroupProperties', "
                               "'a,,\"b\"'), "
                               "('MODE_m', 'MODE', 3, '掩', 'Mask', 'TcxMaskEditProperties', 'x'), "
                               "('IP_v', 'IP', 1, '地址', 'Address', 'TcxTextEditProperties', "
                               "NULL), "
                               "('BAUD_v', 'BAUD', 1, '波特率', 'Baud', "
                               "'TcxComboBoxProperties', '9600,115200')")}
            << QStringList{"Dev_Dev",
                           "Dev_Dev>Catg_Ser Serial",
                           "Dev_Dev>Catg_Net Network+",
                           "Catg_Net>Catg_Lan LAN",
                           "Catg_Ser>Cmd_BAUD: Baud=combo(9600|115200)",
                           "Catg_Lan>Cmd_IP: Address=text",
                           "Catg_Lan>Cmd_MODE: Mode=combo(a b|c) Pick=radio(a||\"b\") Mask=text",
                           "Catg_Net>Cmd_EXTRA:"};
        // Owners sort "Dev", "Lan", "Net": Wan is taken before its parent Lan exists.
        QTest::newRow("a parent that comes later: the child at the top level")
            << QStringList{cCatgs.arg("('Net', '网络', 'Network', 'h', 'Dev', 1, 1), "
                                      "('Lan', '局域网', 'LAN', 'h', 'Net', 1, 1), "
                                      "('Wan', '广域网', 'WAN', 'h', 'Lan', 1, 0)"),
                           cCmds.arg("('WTX', 'Wan', 1)"),
                           cParams.arg("('WTX_v', 'WTX', 1, '发', 'Send', "
                                       "'TcxTextEditProperties', NULL)")}
            << QStringList{"Dev_Dev",
                           "Dev_Dev>Catg_Net Network+",
                           ">Catg_Wan WAN",
                           "Catg_Net>Catg_Lan LAN+",
                           "Catg_Wan>Cmd_WTX: Send=text",
                           "Catg_Net>Cmd_EXTRA:"};
        // Names differing in case only are one row: a category where the first came, with the
        // last one's caption; a command row for the first order of the name.
        QTest::newRow("names in another case")
            << QStringList{cCatgs.arg("('Net', '网络', 'Network', 'h', 'Dev', 1, 0), "
                                      "('NET', '网', 'Net again', 'h', 'Dev', 2, 1)"),
                           cCmds.arg("('MTU', 'NET', 1), ('Mtu', 'Net', 2)"),
                           cParams.arg("('MTU_v', 'MTU', 1, '包', 'Size', "
                                       "'TcxTextEditProperties', NULL), "
                                       "('Mtu_v', 'Mtu', 1, '包', 'Other', "
                                       "'TcxTextEditProperties', NULL)")}
            << QStringList{"Dev_Dev", "Dev_Dev>Catg_Net Net again+", "Catg_Net>Cmd_Mtu: Other=text",
                           "Catg_Net>Cmd_EXTRA:"};
    }
    // Each row starts from a fresh command database, fills it, builds the device's query orders
    // from it and adds one more order, EXTRA, whose category "net" is written in lower case.
    void planFollowsTheCommandSet() {
        QFETCH(QStringList, Sql);
        QFETCH(QStringList, Expected);
        TTestHome Home;
        TDmDatabase *Db = CreateDmDatabase(QString());
        // An empty result means every statement ran.
        QCOMPARE(ExecOnDb(Sql), QString());
        // The device belongs to no registry.
        TDevice Dev(nullptr);
        DefQueryOrders(*Db, Dev.Orders());
        Dev.Orders().AddQuery(QStringLiteral("EXTRA"))->sCatg = QStringLiteral("net");
        QCOMPARE(Render(MakeGridPlan(Db->Categories(), &Dev)), Expected);
        DestroyDmDatabase();
    }

    // Shape compares two plans for the same rows: another device with other values and other
    // expansion flags gives an equal Shape, while a changed caption gives a different one.
    void shapeTellsWhetherRowsCanBeReused() {
        TTestHome Home;
        TDmDatabase *Db = CreateDmDatabase(QString());
        QCOMPARE(ExecOnDb({cCatgs.arg("('Net', '网络', 'Network', 'h', 'Dev', 1, 0)"),
                           cCmds.arg("('IP', 'Net', 1)"),
                           cParams.arg("('IP_v', 'IP', 1, '地址', 'Address', "
                                       "'TcxTextEditProperties', NULL)")}),
                 QString());
        TDevice First(nullptr), Second(nullptr);
        DefQueryOrders(*Db, First.Orders());
        DefQueryOrders(*Db, Second.Orders());
        // Gives First a queried value that Second lacks, so the two plans differ in values only.
        First.Orders().FindQueryCmd(QStringLiteral("IP"))->Params().Items(0)->sParamQueried =
            QStringLiteral("10.0.0.1");
        const TGridPlan Plan = MakeGridPlan(Db->Categories(), &First);
        // Another device of the same set, other values, other expansion: the same rows.
        QCOMPARE(ExecOnDb({QStringLiteral("UPDATE category SET catg_expand = 1")}), QString());
        const TGridPlan Same = MakeGridPlan(Db->Categories(), &Second);
        QCOMPARE(Same.Shape, Plan.Shape);
        // Even with an equal Shape, a plan's command rows point at the orders of the device it was
        // built for, here Second.
        QCOMPARE(Same.Cmds.first().Order, Second.Orders().FindQueryCmd(QStringLiteral("IP")));
        // A caption that changed does not.
        QCOMPARE(ExecOnDb({QStringLiteral("UPDATE category SET catg_caption_en = 'Network 2'")}),
                 QString());
        // Only the English caption changed, yet the Shape differs.
        QVERIFY(MakeGridPlan(Db->Categories(), &Second).Shape != Plan.Shape);
        DestroyDmDatabase();
    }
};

QTEST_GUILESS_MAIN(TstGridPlan)
#include "tst_gridplan.moc"
