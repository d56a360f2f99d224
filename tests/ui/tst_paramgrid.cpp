// The parameter grid built from a real command database: the row tree and its parent rule,
// the editor kinds and their options, row texts, captions by language, the click marker, the
// export marks and the caption column.

#include "ParamTestKit.h"
#include "TestFiles.h"
#include "uCmdSetOrders.h"
#include "uExportMarks.h"
#include "uGridIcons.h"
#include "uParamEditors.h"
#include "uParamGrid.h"
#include "uTranslation.h"

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <memory>

namespace {
const QString cMac = QStringLiteral("AABBCCDDEE01");

/// A home with the fixture database, a transceiver with one selected device whose orders come
/// from it, and a grid built for that device.
struct TGridBench {
    // Members are destroyed in reverse order, so the grid goes first, then the transceiver, and
    // the home last.
    TTestHome Home;
    TRecordingTrx Trx;
    // Stays null until Build runs. Row and Editor only make sense after Build.
    TDevice *Dev = nullptr;
    TParamGrid Grid;

    /// AExtra may add orders of its own before the grid is built.
    void Build(const std::function<void(TDevice *)> &AExtra = {}) {
        // DmDatabase() below returns the database created here. cleanup destroys it after each
        // test, so every bench starts from the same fixture.
        CreateFixtureDb();
        Dev = Trx.AddDevice(QStringLiteral("127.0.0.2"), cMac, true);
        // The database orders are filled in before AExtra runs. AExtra therefore adds to them, and
        // BuildParamGrid sees both kinds of order.
        DefQueryOrders(*DmDatabase(), Dev->Orders());
        if (AExtra)
            AExtra(Dev);
        // The lambda captures this, so it stays valid only while the bench lives. The fresh grid
        // in the rebuild test sets its own callback the same way before building.
        Grid.GetSend = [this] { return &Trx; };
        Grid.BuildParamGrid(Dev);
    }
    // The size 900x700 is the width the layout tests return to after they shrink the grid.
    void Show() {
        Grid.resize(900, 700);
        Grid.show();
        // QVERIFY returns from Show only, not from the calling test. A failure is recorded, but
        // the caller carries on.
        QVERIFY(QTest::qWaitForWindowExposed(&Grid));
    }
    // Rows are looked up by name without regard to case. The result is null for a name the grid
    // does not hold.
    QTreeWidgetItem *Row(const QString &AName) const { return Grid.GridRowByName(AName); }
    TParamEditor *Editor(const QString &AName) const {
        // Editor object names join the row name and the parameter name with "-", as in
        // cxGrid_Cmd_MODE-MODE_combo. findChild searches all descendants of the grid.
        return Grid.findChild<TParamEditor *>(AName);
    }
    QStringList CmdRowNames() const {
        QStringList names;
        // CmdRows yields rows in depth-first display order, including rows under collapsed
        // categories.
        for (QTreeWidgetItem *row : Grid.CmdRows())
            names << TParamGrid::RowName(row);
        return names;
    }
};

/// What a grid shows, row by row and editor by editor.
QStringList GridSnapshot(const TParamGrid &AGrid) {
    // Each row adds one line: name, parent name, text, hint, expansion, style and icon. Each of
    // its editors adds an indented line. Two grids give equal snapshots only if they agree on all
    // of these, row by row and in order.
    QStringList lines;
    // The iterator wants a non-const tree, hence the const_cast. It walks every item in pre-order,
    // whether or not its parent is expanded.
    for (QTreeWidgetItemIterator it(const_cast<TParamGrid *>(&AGrid)); *it; ++it) {
        const QTreeWidgetItem *row = *it;
        // For a top-level row the parent is null, and RowName of that null parent fills %2.
        lines << QStringLiteral("%1 in %2: %3 [%4] expanded %5 style %6 icon %7")
                     .arg(TParamGrid::RowName(row), TParamGrid::RowName(row->parent()),
                          row->text(0), row->toolTip(0))
                     .arg(row->isExpanded())
                     .arg(int(TParamGrid::CmdRowStyle(row)))
                     .arg(TParamGrid::RowIconIndex(row));
        for (const TParamEditor *e : AGrid.Editors(row)) {
            // Only line edits have a read-only state. For any other input, being enabled is what
            // counts as editable.
            const auto *edit = qobject_cast<const QLineEdit *>(e->Input());
            lines << QStringLiteral("  %1 %2 = %3 [%4] icon %5 editable %6")
                         .arg(e->objectName(), e->Caption(), e->Value(), e->toolTip())
                         .arg(e->IconIndex())
                         .arg(edit ? !edit->isReadOnly() : e->Input()->isEnabled());
        }
    }
    return lines;
}

} // namespace

class TstParamGrid : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function and after each data row. The database and the translation
    // store are global, so both are reset here to keep the tests independent.
    void cleanup() {
        DestroyDmDatabase();
        // Assigning a default-constructed store drops any language that captionsByLanguage loaded.
        gTranslations() = TTranslationStore();
    }

    void buildWithoutDeviceRemovesAllRows() {
        TGridBench b;
        b.Build();
        QVERIFY(b.Grid.topLevelItemCount() > 0);
        // Building for a null device removes every row, the header rows included, and leaves
        // CmdRows empty.
        b.Grid.BuildParamGrid(nullptr);
        QCOMPARE(b.Grid.topLevelItemCount(), 0);
        QVERIFY(b.Grid.CmdRows().isEmpty());
    }

    void buildsTheRowTreeWithTheParentRule() {
        TGridBench b;
        b.Build();
        QTreeWidgetItem *devs = b.Row(QStringLiteral("cxGrid_Devs_SelectedCount"));
        QTreeWidgetItem *dev = b.Row(QStringLiteral("cxGrid_Dev_Dev"));
        QTreeWidgetItem *net = b.Row(QStringLiteral("cxGrid_Catg_Net"));
        QTreeWidgetItem *lan = b.Row(QStringLiteral("cxGrid_Catg_Lan"));
        QTreeWidgetItem *wan = b.Row(QStringLiteral("cxGrid_Catg_Wan"));
        QTreeWidgetItem *ser = b.Row(QStringLiteral("cxGrid_Catg_Ser"));
        // All six rows must exist, otherwise the parent checks below would use null pointers.
        // QVERIFY ends the test first.
        QVERIFY(devs && dev && net && lan && wan && ser);

        // Owners sort "Dev", "Lan", "Net": Wan (owner Lan) comes before Lan exists.
        QCOMPARE(b.Grid.topLevelItemCount(), 3);
        QCOMPARE(b.Grid.topLevelItem(0), devs);
        QCOMPARE(b.Grid.topLevelItem(1), dev);
        // Wan is not moved under Lan once Lan is built. A row whose owner comes later stays at top
        // level for good.
        QCOMPARE(b.Grid.topLevelItem(2), wan);
        QCOMPARE(net->parent(), dev);
        QCOMPARE(lan->parent(), net);
        QCOMPARE(ser->parent(), dev);
        QCOMPARE(b.Row(QStringLiteral("cxGrid_Cmd_MODE"))->parent(), lan);
        QCOMPARE(b.Row(QStringLiteral("cxGrid_Cmd_CMD3"))->parent(), net);
        QCOMPARE(b.Row(QStringLiteral("cxGrid_Cmd_WTX"))->parent(), wan);
        QCOMPARE(b.Row(QStringLiteral("cxGrid_Cmd_BAUD"))->parent(), ser);

        // Display order is depth first; collapsed categories' rows included.
        QCOMPARE(b.CmdRowNames(),
                 QStringList({"cxGrid_Cmd_MODE", "cxGrid_Cmd_CMD3", "cxGrid_Cmd_MASK",
                              "cxGrid_Cmd_BAUD", "cxGrid_Cmd_WTX"}));
        // CmdRows with a row argument returns command rows at any depth below it. MODE sits under
        // Lan, which sits under Net, and it still comes first for Net.
        QCOMPARE(TParamGrid::RowName(b.Grid.CmdRows(net).first()),
                 QStringLiteral("cxGrid_Cmd_MODE"));
        // Ser holds BAUD and nothing else.
        QCOMPARE(b.Grid.CmdRows(ser).size(), 1);

        // Expand state from catg_expand; NULL counts as collapsed.
        QVERIFY(dev->isExpanded() && net->isExpanded() && lan->isExpanded());
        QVERIFY(!wan->isExpanded());
        QVERIFY(!ser->isExpanded());
        // A row counts as visible only if every ancestor is expanded. MODE passes through Dev, Net
        // and Lan. WTX fails at Wan, BAUD fails at Ser, and the top-level Dev row counts as
        // visible.
        QVERIFY(b.Grid.GetCmdRowVisiable(b.Row(QStringLiteral("cxGrid_Cmd_MODE"))));
        QVERIFY(!b.Grid.GetCmdRowVisiable(b.Row(QStringLiteral("cxGrid_Cmd_WTX"))));
        QVERIFY(!b.Grid.GetCmdRowVisiable(b.Row(QStringLiteral("cxGrid_Cmd_BAUD"))));
        QVERIFY(b.Grid.GetCmdRowVisiable(dev));

        // Names are compared without regard to case.
        QCOMPARE(b.Row(QStringLiteral("CXGRID_CMD_mode")),
                 b.Row(QStringLiteral("cxGrid_Cmd_MODE")));
        QVERIFY(!b.Row(QStringLiteral("cxGrid_Cmd_NONE")));

        // Header rows: captions, hints, icons and styles.
        QCOMPARE(devs->text(0), b.Trx.GetDevsRowCaption());
        QCOMPARE(TParamGrid::RowIconIndex(devs), int(giSelectedDevs));
        // The selected-devices row is drawn red and bold. Its caption comes from the transceiver.
        QCOMPARE(devs->foreground(0).color(), QColor(Qt::red));
        QVERIFY(devs->font(0).bold());
        QCOMPARE(dev->text(0), TDevice::GetDevRowCaption(cMac));
        QCOMPARE(dev->toolTip(0), cMac);
        QCOMPARE(TParamGrid::RowIconIndex(dev), int(giDevice));
        // Category rows are dark blue, bold and larger than the grid font. They take their hint
        // from the database, have no icon (-1) and cannot be selected.
        QCOMPARE(net->foreground(0).color(), QColor(0, 0, 64));
        QVERIFY(net->font(0).bold());
        QVERIFY(net->font(0).pointSizeF() > b.Grid.font().pointSizeF());
        QCOMPARE(net->toolTip(0), QStringLiteral("net hint"));
        QCOMPARE(TParamGrid::RowIconIndex(net), -1);
        QVERIFY(!(net->flags() & Qt::ItemIsSelectable));

        // Command rows start in the wait-for-result style; editors carry name and hint.
        for (QTreeWidgetItem *row : b.Grid.CmdRows())
            QCOMPARE(TParamGrid::CmdRowStyle(row), csWaitResult);
        // The wait style shows as a light yellow background in column 1.
        QCOMPARE(b.Row(QStringLiteral("cxGrid_Cmd_MODE"))->background(1).color(),
                 QColor(255, 255, 128));
        TParamEditor *combo = b.Editor(QStringLiteral("cxGrid_Cmd_MODE-MODE_combo"));
        QVERIFY(combo);
        QCOMPARE(combo->toolTip(), QStringLiteral("mode hint"));
        QCOMPARE(combo->Param()->sParamName, QStringLiteral("MODE_combo"));
        // The MODE row carries four editors, the four MODE editors that editorKinds names.
        QCOMPARE(b.Grid.Editors(b.Row(QStringLiteral("cxGrid_Cmd_MODE"))).size(), 4);
        // RowOfEditor maps an editor back to the row it was built for.
        QCOMPARE(b.Grid.RowOfEditor(combo), b.Row(QStringLiteral("cxGrid_Cmd_MODE")));
    }

    void editorKinds_data() {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("value");
        // checked is the index of the checked radio button, with -1 meaning none is checked.
        QTest::addColumn<int>("checked");
        // A drop-down's items are combo items; a radio choice's are its buttons.
        // Nothing is read yet: no editor shows a value, never the database default as if the
        // module held it.
        QTest::newRow("drop-down, default not shown")
            << "cxGrid_Cmd_MODE-MODE_combo" << QStringList({"STATIC", "DHCP"}) << "" << -1;
        QTest::newRow("drop-down, quoted item")
            << "cxGrid_Cmd_MODE-MODE_quoted" << QStringList({"a b", "c"}) << "" << -1;
        QTest::newRow("radio, words separated by a blank")
            << "cxGrid_Cmd_MODE-MODE_radio" << QStringList({"a", "b"}) << "" << -1;
        QTest::newRow("radio, empty item")
            << "cxGrid_Cmd_MODE-MODE_gap" << QStringList({"a", "", "b"}) << "" << -1;
        QTest::newRow("text editor, default not shown")
            << "cxGrid_Cmd_CMD3-CMD3_a" << QStringList() << "" << -1;
        // MASK_v yields no combo, no radio buttons and no line edit, so there are no items and the
        // value is empty.
        QTest::newRow("kind without an editor: plain and empty")
            << "cxGrid_Cmd_MASK-MASK_v" << QStringList() << "" << -1;
    }
    void editorKinds() {
        QFETCH(QString, editor);
        QFETCH(QStringList, items);
        QFETCH(QString, value);
        QFETCH(int, checked);
        TGridBench b;
        b.Build();
        TParamEditor *e = b.Editor(editor);
        QVERIFY(e);
        QCOMPARE(e->Value(), value);
        QStringList shown;
        int checkedAt = -1;
        // The combo's current text must match the value, so an empty value means no item is shown
        // as chosen.
        if (auto *combo = e->findChild<QComboBox *>()) {
            for (int i = 0; i < combo->count(); ++i)
                shown << combo->itemText(i);
            QCOMPARE(combo->currentText(), value);
        }
        const auto radios = e->findChildren<QRadioButton *>();
        for (int i = 0; i < radios.size(); ++i) {
            shown << radios[i]->text();
            if (radios[i]->isChecked())
                checkedAt = i;
        }
        // Only a line-edit input is compared by its text. The other kinds are checked through
        // their items.
        if (auto *edit = qobject_cast<QLineEdit *>(e->Input()))
            QCOMPARE(edit->text(), value);
        QCOMPARE(shown, items);
        QCOMPARE(checkedAt, checked);
    }

    void radioValueMatchingNoItemIsKept() {
        TGridBench b;
        b.Build();
        TParamEditor *e = b.Editor(QStringLiteral("cxGrid_Cmd_MODE-MODE_radio"));
        // "c" is not among the radio items "a" and "b". The value is still kept, with no button
        // checked.
        e->SetValue(QStringLiteral("c"));
        QCOMPARE(e->Value(), QStringLiteral("c"));
        for (QRadioButton *r : e->findChildren<QRadioButton *>())
            QVERIFY(!r->isChecked());
        e->SetValue(QStringLiteral("a"));
        // A value that matches an item checks that item's button, here the first one.
        QVERIFY(e->findChildren<QRadioButton *>().first()->isChecked());
    }

    void splitOptionText_data() {
        QTest::addColumn<QString>("text");
        // quotes is true for drop-down options, where quoting works. It is false for radio
        // options, where quote marks stay part of the words.
        QTest::addColumn<bool>("quotes");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("two names") << "STATIC,DHCP" << true << QStringList({"STATIC", "DHCP"});
        QTest::newRow("blank ends an item") << "a b" << false << QStringList({"a", "b"});
        QTest::newRow("empty between commas") << "a,,b" << false << QStringList({"a", "", "b"});
        // A blank directly after a comma is skipped rather than read as another separator, so no
        // empty item appears between "a" and "b".
        QTest::newRow("blank after comma skipped") << "a, b" << false << QStringList({"a", "b"});
        // A trailing comma yields a trailing empty item, whereas an empty text yields no items at
        // all.
        QTest::newRow("last comma") << "a," << false << QStringList({"a", ""});
        QTest::newRow("control characters") << "\ta\r\nb\t" << false << QStringList({"a", "b"});
        // Inside the quotes the comma and the blank stay in the item, and "" turns into one quote
        // mark. The text therefore splits into x,"y" z and w.
        QTest::newRow("quoted with comma and doubled quote")
            << "\"x,\"\"y\"\" z\",w" << true << QStringList({"x,\"y\" z", "w"});
        QTest::newRow("no quoting for radio") << "\"a b\"" << false << QStringList({"\"a", "b\""});
        QTest::newRow("empty") << "" << true << QStringList();
    }
    void splitOptionText() {
        QFETCH(QString, text);
        QFETCH(bool, quotes);
        QFETCH(QStringList, items);
        QCOMPARE(SplitOptionText(text, quotes), items);
    }

    void rowTexts() {
        TGridBench b;
        // Adds a NOP order with no parameters in category Net, so that an empty command row
        // appears beside CMD3.
        b.Build([](TDevice *ADev) {
            ADev->Orders().AddQuery(QStringLiteral("NOP"))->sCatg = QStringLiteral("Net");
        });

        QTreeWidgetItem *cmd3 = b.Row(QStringLiteral("cxGrid_Cmd_CMD3"));
        // The command word comes from the row's order, not from its caption.
        QCOMPARE(b.Grid.GetsCmdWordByGridRow(cmd3), QStringLiteral("CMD3"));
        // Nothing read: no values (the defaults are not the module's).
        QCOMPARE(b.Grid.GetsParamsByGridRow(cmd3), QStringLiteral(",,"));
        // Values are joined as they are: no quoting of blanks or commas.
        b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a"))->SetValue(QStringLiteral("a b"));
        b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_b"))->SetValue(QStringLiteral("p,q"));
        b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_c"))->SetValue(QStringLiteral("3"));
        // The value "p,q" comes out looking like two values, so the result "a b,p,q,3" cannot be
        // split back into editors.
        QCOMPARE(b.Grid.GetsParamsByGridRow(cmd3), QStringLiteral("a b,p,q,3"));

        // A command without parameters: an empty row that yields no word and no text.
        QTreeWidgetItem *nop = b.Row(QStringLiteral("cxGrid_Cmd_NOP"));
        QVERIFY(nop);
        QCOMPARE(nop->parent(), b.Row(QStringLiteral("cxGrid_Catg_Net")));
        QVERIFY(b.Grid.Editors(nop).isEmpty());
        QCOMPARE(b.Grid.GetsCmdWordByGridRow(nop), QString());
        QCOMPARE(b.Grid.GetsParamsByGridRow(nop), QString());
        QTreeWidgetItem *net = b.Row(QStringLiteral("cxGrid_Catg_Net"));
        // Category rows have no command word and no parameter text.
        QCOMPARE(b.Grid.GetsCmdWordByGridRow(net), QString());
        QCOMPARE(b.Grid.GetsParamsByGridRow(net), QString());
    }

    void captionsByLanguage_data() {
        QTest::addColumn<int>("locale");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QString>("catg");
        QTest::addColumn<QString>("param");
        QTest::addColumn<int>("added");
        // With no active language, the captions are the database texts.
        QTest::newRow("no language") << 0 << QByteArray() << "Network"
                                     << "Mode" << 0;
        QTest::newRow("1033 English") << 1033 << QByteArray() << "Network"
                                      << "Mode" << 0;
        QTest::newRow("2052 Chinese") << 2052 << QByteArray() << "网络"
                                      << "方式" << 0;
        // Four categories and ten parameters get an entry each.
        QTest::newRow("1031 empty table") << 1031 << QByteArray() << "Network"
                                          << "Mode" << 14;
        // Entries named after a row or editor override its caption. Both of these already exist,
        // so only 14 - 2 = 12 entries are added.
        QTest::newRow("1031 translated")
            << 1031
            << QByteArray("cxGrid_Catg_Net=\"Netzwerk\"\ncxGrid_Cmd_MODE-MODE_combo=\"Modus\"\n")
            << "Netzwerk"
            << "Modus" << 12;
    }
    void captionsByLanguage() {
        QFETCH(int, locale);
        QFETCH(QByteArray, extra);
        QFETCH(QString, catg);
        QFETCH(QString, param);
        QFETCH(int, added);
        TGridBench b;
        const QString ini = b.Home.File(QStringLiteral("Language.ini"));
        // extra is appended after the [1031] header, so it fills only that section. The other two
        // sections carry just resBaud.
        WriteFile(ini,
                  "[1033]\nresBaud=\"Baud Rate\"\n\n[2052]\nresBaud=\"BR\"\n\n[1031]\n" + extra);
        QVERIFY(gTranslations().Prepare(ini) || QFile::exists(ini));
        gTranslations().SetActiveIndex(gTranslations().LanguageIndexByLocale(locale));
        // The count is taken before building, so after - before counts only the entries the build
        // adds. With no current language, both counts are 0.
        const int before = gTranslations().CurrentLanguage()
                               ? int(gTranslations().CurrentLanguage()->Texts.size())
                               : 0;
        b.Build();
        QCOMPARE(b.Row(QStringLiteral("cxGrid_Catg_Net"))->text(0), catg);
        QCOMPARE(b.Editor(QStringLiteral("cxGrid_Cmd_MODE-MODE_combo"))->Caption(), param);
        const TLanguage *lang = gTranslations().CurrentLanguage();
        const int after = lang ? int(lang->Texts.size()) : 0;
        QCOMPARE(after - before, added);
        // Only the empty-table case checks that the added entries hold the database captions, for
        // example "Second" for CMD3_b.
        if (added == 14) {
            QCOMPARE(lang->Texts.value(QStringLiteral("cxGrid_Catg_Net")),
                     QStringLiteral("Network"));
            QCOMPARE(lang->Texts.value(QStringLiteral("cxGrid_Cmd_MODE-MODE_combo")),
                     QStringLiteral("Mode"));
            QCOMPARE(lang->Texts.value(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_b")),
                     QStringLiteral("Second"));
        }
    }

    void operatorEditsRaiseValueChangedProgramDoesNot() {
        TGridBench b;
        b.Build();
        b.Show();
        QSignalSpy spy(&b.Grid, &TParamGrid::OnEditorValueChanged);

        TParamEditor *text = b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_b"));
        text->SetValue(QStringLiteral("5"));
        b.Editor(QStringLiteral("cxGrid_Cmd_MODE-MODE_combo"))->SetValue(QStringLiteral("STATIC"));
        b.Editor(QStringLiteral("cxGrid_Cmd_MODE-MODE_radio"))->SetValue(QStringLiteral("a"));
        // Setting values from code raises no OnEditorValueChanged, for text, drop-down and radio
        // editors alike.
        QCOMPARE(spy.count(), 0);

        auto *edit = qobject_cast<QLineEdit *>(text->Input());
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("7"));
        QCOMPARE(spy.count(), 0); // typing alone commits nothing
        // Return commits the edit. It raises one signal carrying the editor, and the value is "5"
        // with the typed "7" added, giving "57".
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<TParamEditor *>(), text);
        QCOMPARE(text->Value(), QStringLiteral("57"));
        // Enter moves on to the next editor.
        QTRY_VERIFY(b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_c"))->Input()->hasFocus());

        TParamEditor *radio = b.Editor(QStringLiteral("cxGrid_Cmd_MODE-MODE_gap"));
        // MODE_gap has the items a, "" and b, so its third button is "b".
        QTest::mouseClick(radio->findChildren<QRadioButton *>().at(2), Qt::LeftButton);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(radio->Value(), QStringLiteral("b"));
        // An item without text is chosen by its indicator.
        QRadioButton *empty = radio->findChildren<QRadioButton *>().at(1);
        // The button has no text, so the click lands on its indicator. The point lies half the
        // button's height in from the left and from the top.
        QTest::mouseClick(empty, Qt::LeftButton, {},
                          QPoint(empty->height() / 2, empty->height() / 2));
        // The empty item yields its index "1" as the value, not its empty text.
        QCOMPARE(radio->Value(), QStringLiteral("1"));
        QCOMPARE(spy.count(), 3);

        TParamEditor *combo = b.Editor(QStringLiteral("cxGrid_Cmd_MODE-MODE_combo"));
        auto *box = combo->findChild<QComboBox *>();
        // The combo was set to STATIC above, so Down moves on to the next item, DHCP. That is an
        // operator change, so it raises the fourth signal.
        QTest::keyClick(box, Qt::Key_Down);
        QCOMPARE(combo->Value(), QStringLiteral("DHCP"));
        QCOMPARE(spy.count(), 4);
    }

    void clickMarkMoves() {
        TGridBench b;
        b.Build();
        b.Show();
        TParamEditor *first = b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a"));
        TParamEditor *second = b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_c"));
        QTest::mouseClick(first->Input(), Qt::LeftButton);
        // A click puts giClickedEditor on the editor's icon and records both the editor and its
        // command row.
        QCOMPARE(first->IconIndex(), int(giClickedEditor));
        QCOMPARE(b.Grid.PrevHitEdt(), first);
        QCOMPARE(b.Grid.PrevHitCmdRow(), b.Row(QStringLiteral("cxGrid_Cmd_CMD3")));

        QTest::mouseClick(second->Input(), Qt::LeftButton);
        // Only one editor carries the mark at a time. Clicking the second editor clears the first
        // one's icon.
        QCOMPARE(first->IconIndex(), -1);
        QCOMPARE(second->IconIndex(), int(giClickedEditor));
        QCOMPARE(b.Grid.PrevHitEdt(), second);

        // A click on a category row removes the mark.
        QTreeWidgetItem *net = b.Row(QStringLiteral("cxGrid_Catg_Net"));
        // A category row has no editor widget, so the click goes to the viewport at the row's
        // centre.
        QTest::mouseClick(b.Grid.viewport(), Qt::LeftButton, {},
                          b.Grid.visualItemRect(net).center());
        QCOMPARE(second->IconIndex(), -1);
        QVERIFY(!b.Grid.PrevHitEdt());
        QCOMPARE(b.Grid.PrevHitCagtRow(), net);
        QVERIFY(!b.Grid.PrevHitCmdRow());
    }

    void exportMarks() {
        TGridBench b;
        b.Build();
        b.Show();
        QString title;
        // The title callback has to be set before export mode changes, because the title is
        // reported only through it.
        b.Grid.OnTitleChanged = [&](const QString &t) { title = t; };
        TExportMarks marks;
        // The marks are attached before they are switched on. The spy is also created before
        // SetOn, so the count below shows that SetOn(true) itself emits no MarksChanged.
        b.Grid.SetExportMarks(&marks);
        QSignalSpy toggles(&marks, &TExportMarks::MarksChanged);

        marks.SetOn(true);
        QCOMPARE(title, QStringLiteral("Params -- Please check the parameters to be exported"));
        for (QTreeWidgetItem *row : b.Grid.CmdRows()) {
            const auto editors = b.Grid.Editors(row);
            // Only the first editor of each row shows the export icon. A second editor shows no
            // icon.
            QCOMPARE(editors.first()->IconIndex(), int(giExportOff));
            if (editors.size() > 1)
                QCOMPARE(editors.at(1)->IconIndex(), -1);
        }
        auto *edit =
            qobject_cast<QLineEdit *>(b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a"))->Input());
        // Editors stay editable in export mode.
        QVERIFY(!edit->isReadOnly());

        // In export mode a click toggles the row's mark on its first editor.
        TParamEditor *first = b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a"));
        TParamEditor *third = b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_c"));
        // A click anywhere in the row toggles its mark on the first editor. The clicked third
        // editor gets no click mark (-1). Marks are kept under the command row's name.
        QTest::mouseClick(third->Input(), Qt::LeftButton);
        QCOMPARE(first->IconIndex(), int(giExportOn));
        QCOMPARE(third->IconIndex(), -1);
        QVERIFY(marks.IsMarked(QStringLiteral("cxGrid_Cmd_CMD3")));
        QTest::mouseClick(third->Input(), Qt::LeftButton);
        QCOMPARE(first->IconIndex(), int(giExportOff));
        QVERIFY(!marks.IsMarked(QStringLiteral("cxGrid_Cmd_CMD3")));
        // Each of the two toggles emits MarksChanged once.
        QCOMPARE(toggles.count(), 2);

        // A rebuild starts with every row unmarked.
        QTest::mouseClick(third->Input(), Qt::LeftButton);
        b.Grid.BuildParamGrid(b.Dev);
        QVERIFY(!marks.IsMarked(QStringLiteral("cxGrid_Cmd_CMD3")));
        for (QTreeWidgetItem *row : b.Grid.CmdRows())
            QCOMPARE(b.Grid.Editors(row).first()->IconIndex(), int(giExportOff));

        // Off: the marks go, the editors take clicks again.
        marks.SetOn(false);
        // Turning export off restores the plain title.
        QCOMPARE(title, QStringLiteral("Params"));
        QCOMPARE(first->IconIndex(), -1);
        QTest::mouseClick(third->Input(), Qt::LeftButton);
        // With export off, a click marks the clicked editor again instead of toggling an export
        // mark.
        QCOMPARE(third->IconIndex(), int(giClickedEditor));

        // With export off, this call leaves the title and the icons unchanged, but the CMD3_a line
        // edit becomes read-only.
        b.Grid.GridRowSelectStatus(-1, true);
        QCOMPARE(title, QStringLiteral("Params"));
        QCOMPARE(first->IconIndex(), -1);
        QVERIFY(edit->isReadOnly());
    }

    void selectedDevsRowStaysFirst() {
        TGridBench b;
        b.Build();
        b.Trx.AddDevice(QStringLiteral("127.0.0.3"), QStringLiteral("AABBCCDDEE02"), true);
        int shownWith = -1;
        b.Grid.OnSelectedDevsShown = [&](int n) { shownWith = n; };
        // Moves the selected-devices row to the end, so that ShowSelectedDevsRow has to put it
        // back first.
        b.Grid.addTopLevelItem(b.Grid.takeTopLevelItem(0));
        // The row is moved back rather than added a second time, which leaves three top-level
        // rows. Its caption spans the first and last selected MAC, and the callback receives the
        // count of selected devices, 2.
        b.Grid.ShowSelectedDevsRow();
        QTreeWidgetItem *devs = b.Grid.topLevelItem(0);
        QCOMPARE(TParamGrid::RowName(devs), QStringLiteral("cxGrid_Devs_SelectedCount"));
        QCOMPARE(devs->text(0), b.Trx.GetDevsRowCaption());
        QVERIFY(devs->text(0).contains(QStringLiteral("AABBCCDDEE01 .. AABBCCDDEE02")));
        QCOMPARE(shownWith, 2);
        QCOMPARE(b.Grid.topLevelItemCount(), 3);

        // On an empty grid the row is created alone.
        b.Grid.ClearRows();
        // On an empty grid, ShowSelectedDevsRow creates the selected-devices row as the only row.
        b.Grid.ShowSelectedDevsRow();
        QCOMPARE(b.Grid.topLevelItemCount(), 1);
    }

    void commandRowsShowOnlyTheirEditors() {
        TGridBench b;
        b.Build();
        b.Show();
        // No caption of their own: the editors' cell starts where a caption would.
        for (QTreeWidgetItem *row : b.Grid.CmdRows()) {
            QCOMPARE(row->text(0), QString());
            QCOMPARE(row->text(1), QString());
            // The first column is spanned, so one cell holds all of the row's editors across the
            // grid's width.
            QVERIFY(row->isFirstColumnSpanned());
        }
        QTreeWidgetItem *cmd3 = b.Row(QStringLiteral("cxGrid_Cmd_CMD3"));
        TParamEditor *first = b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a"));
        QTRY_VERIFY(first->isVisible());
        const int left = first->mapTo(b.Grid.viewport(), QPoint()).x();
        // The first editor starts inside the caption column's span, after the row's indentation.
        QVERIFY(left > 0 && left < b.Grid.header()->sectionSize(0));
        QVERIFY(first->height() <= b.Grid.visualItemRect(cmd3).height());
        // At 900 pixels every row fits, so there is no horizontal scrolling.
        QCOMPARE(b.Grid.horizontalScrollBar()->maximum(), 0);

        // Narrower than a row: its editors continue on a second line, keeping their widths.
        QTreeWidgetItem *mode = b.Row(QStringLiteral("cxGrid_Cmd_MODE"));
        const QList<TParamEditor *> editors = b.Grid.Editors(mode);
        QList<int> widths;
        // One line: every editor sits on the same bottom edge.
        const auto bottom = [](const TParamEditor *AEditor) {
            return AEditor->geometry().bottom();
        };
        for (const TParamEditor *e : editors) {
            QCOMPARE(bottom(e), bottom(editors.first()));
            widths << e->Input()->width();
        }
        // Height of the MODE row while all its editors sit on one line, used to show that wrapping
        // makes the row taller.
        const int oneLine = b.Grid.visualItemRect(mode).height();
        const int rowRight =
            editors.last()->mapTo(b.Grid.viewport(), QPoint()).x() + editors.last()->width();
        // The new width cuts the last editor in half: it keeps the editor's left edge and half its
        // width. The editor must then move to a second line.
        b.Grid.resize(rowRight - editors.last()->width() / 2, 700);
        QTRY_VERIFY(bottom(editors.last()) > bottom(editors.first()));
        QTRY_VERIFY(b.Grid.visualItemRect(mode).height() > oneLine);
        QCOMPARE(b.Grid.horizontalScrollBar()->maximum(), 0);
        for (int i = 0; i < editors.size(); ++i) {
            // Wrapping moves editors but never narrows their inputs, and each wrapped editor is
            // shown whole.
            QCOMPARE(editors[i]->Input()->width(), widths[i]);
            QTRY_COMPARE(editors[i]->visibleRegion(), QRegion(editors[i]->rect()));
        }
        // A "," stays behind its editor: no line starts with one.
        const auto commas = editors.first()->parentWidget()->findChildren<QLabel *>(
            QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(commas.size(), editors.size() - 1);
        for (const QLabel *comma : commas) {
            QCOMPARE(comma->text(), QStringLiteral(","));
            QVERIFY(comma->x() > editors.first()->x());
        }

        // Too narrow for an editor beside its row's indentation: the grid scrolls sideways
        // rather than cut it, and scrolled to it, shows it whole.
        TParamEditor *widest = editors.first();
        for (TParamEditor *e : editors)
            if (e->width() > widest->width())
                widest = e;
        // 40 pixels over the widest editor leaves no room for the indentation as well. The grid
        // gains horizontal scroll range instead of shrinking the editor.
        b.Grid.resize(widest->width() + 40, 700);
        QTRY_VERIFY(b.Grid.horizontalScrollBar()->maximum() > 0);
        QCOMPARE(widest->Input()->width(), widths[editors.indexOf(widest)]);
        b.Grid.scrollToItem(mode);
        // Scrolling by the editor's x in the viewport brings its left edge to the viewport's left
        // edge.
        b.Grid.horizontalScrollBar()->setValue(b.Grid.horizontalScrollBar()->value() +
                                               widest->mapTo(b.Grid.viewport(), QPoint()).x());
        QTRY_COMPARE(widest->visibleRegion(), QRegion(widest->rect()));
        // Back at 900 pixels, both the scroll range and the wrap are undone.
        b.Grid.resize(900, 700);
        QTRY_COMPARE(b.Grid.horizontalScrollBar()->maximum(), 0);
        QTRY_COMPARE(bottom(editors.last()), bottom(editors.first()));
    }

    void longHeaderCaptionContinuesOnASecondLine() {
        TGridBench b;
        b.Build();
        b.Show();
        QTreeWidgetItem *devs = b.Row(QStringLiteral("cxGrid_Devs_SelectedCount"));
        QTreeWidgetItem *net = b.Row(QStringLiteral("cxGrid_Catg_Net"));
        const QFontMetrics fm(devs->font(0));
        // The caption must fit within 800 pixels, so at 900 pixels it takes a single line.
        QVERIFY(fm.horizontalAdvance(devs->text(0)) < 800);
        const int oneLine = b.Grid.visualItemRect(devs).height();
        const int catgLine = b.Grid.visualItemRect(net).height();
        // Half the caption's width forces at least one more text line, so the row grows by at
        // least one line spacing.
        b.Grid.resize(fm.horizontalAdvance(devs->text(0)) / 2, 700);
        QTRY_VERIFY(b.Grid.visualItemRect(devs).height() >= oneLine + fm.lineSpacing());
        QCOMPARE(b.Grid.visualItemRect(net).height(), catgLine); // a short caption stays as is
        QVERIFY(b.Grid.wordWrap());
        b.Grid.resize(900, 700);
        QTRY_COMPARE(b.Grid.visualItemRect(devs).height(), oneLine);
    }

    void editorOfARemovedRowHasNoRow() {
        // The view deletes a removed row's editors later; until then they belong to no row.
        TGridBench b;
        b.Build();
        b.Show();
        QPointer<TParamEditor> old = b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_b"));
        QVERIFY(b.Grid.RowOfEditor(old));
        b.Grid.ClearRows();
        // ClearRows does not delete the editor at once, so the QPointer is still set.
        QVERIFY(old);
        QVERIFY(!b.Grid.RowOfEditor(old));
        b.Grid.BuildParamGrid(b.Dev);
        // A rebuild does not reattach the old editor. The row gets a new editor of the same name.
        QVERIFY(!b.Grid.RowOfEditor(old));
        TParamEditor *fresh = b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_b"));
        QVERIFY(fresh && fresh != old);
        QCOMPARE(b.Grid.RowOfEditor(fresh), b.Row(QStringLiteral("cxGrid_Cmd_CMD3")));
    }

    void rebuildForTheSameCommandSetRefillsTheRows() {
        TGridBench b;
        b.Build();
        b.Show();
        // The original editors in their original order. Later rebuilds are compared against this
        // list for object identity.
        const QList<TParamEditor *> editors = b.Grid.findChildren<TParamEditor *>();
        // What the operator and a read leave behind: values, marks, styles, expansion, scroll.
        b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_a"))->SetValue(QStringLiteral("9"));
        b.Editor(QStringLiteral("cxGrid_Cmd_MODE-MODE_radio"))->SetValue(QStringLiteral("a"));
        b.Grid.GridRowSelectStatus(giExportOn, true);
        QTest::mouseClick(b.Editor(QStringLiteral("cxGrid_Cmd_CMD3-CMD3_c"))->Input(),
                          Qt::LeftButton);
        QVERIFY(b.Grid.PrevHitEdt());
        b.Grid.SetCmdRowStyle(b.Row(QStringLiteral("cxGrid_Cmd_MODE")), csFailure);
        b.Row(QStringLiteral("cxGrid_Catg_Ser"))->setExpanded(true);
        b.Row(QStringLiteral("cxGrid_Catg_Net"))->setExpanded(false);
        b.Grid.setCurrentItem(b.Row(QStringLiteral("cxGrid_Cmd_BAUD")));
        // The grid is made small enough to have a vertical scroll range, then scrolled to the
        // bottom, so the reset to 0 can be checked below.
        b.Grid.resize(400, 120);
        QTRY_VERIFY(b.Grid.verticalScrollBar()->maximum() > 0);
        b.Grid.verticalScrollBar()->setValue(b.Grid.verticalScrollBar()->maximum());

        // Another module of the same command set: the same editors, shown as new ones for it.
        TDevice *other =
            b.Trx.AddDevice(QStringLiteral("127.0.0.3"), QStringLiteral("AABBCCDDEE02"), true);
        DefQueryOrders(*DmDatabase(), other->Orders());
        b.Grid.BuildParamGrid(other);
        // The same command set reuses the same editor objects, in the same order.
        QCOMPARE(b.Grid.findChildren<TParamEditor *>(), editors);
        TParamGrid fresh;
        fresh.GetSend = [&b] { return &b.Trx; };
        fresh.BuildParamGrid(other);
        // A fresh grid built for the same device serves as the reference. Equal snapshots show
        // that values, marks, styles and expansion carry nothing over from before.
        QCOMPARE(GridSnapshot(b.Grid), GridSnapshot(fresh));
        QVERIFY(!b.Grid.PrevHitEdt() && !b.Grid.PrevHitCmdRow());
        QVERIFY(!b.Grid.currentItem());
        QCOMPARE(b.Grid.verticalScrollBar()->value(), 0);
        // Collects every editor whose parameter is not the i-th parameter of the order found by
        // the row's command word. A row without an order counts all its editors.
        const auto paramsOf = [&b](TDevice *ADev) {
            QList<TOdrParam *> mismatched;
            for (QTreeWidgetItem *row : b.Grid.CmdRows()) {
                const QList<TParamEditor *> rowEditors = b.Grid.Editors(row);
                TQueryOrder *order = ADev->Orders().FindQueryCmd(b.Grid.GetsCmdWordByGridRow(row));
                for (int i = 0; i < rowEditors.size(); ++i)
                    if (!order || rowEditors[i]->Param() != order->Params().Items(i))
                        mismatched << rowEditors[i]->Param();
            }
            return mismatched;
        };
        QVERIFY(paramsOf(other).isEmpty());

        // The shown device's orders rebuilt, as a read does: the editors let go of the old
        // parameters first and take the new ones.
        b.Grid.ReleaseParams();
        for (QTreeWidgetItem *row : b.Grid.CmdRows()) {
            // Once released, a row reports no command word and none of its editors holds a
            // parameter.
            QCOMPARE(b.Grid.GetsCmdWordByGridRow(row), QString());
            for (const TParamEditor *e : b.Grid.Editors(row))
                QVERIFY(!e->Param());
        }
        // Refilling the orders of the same device creates new parameter objects. The rebuild must
        // bind the reused editors to them.
        DefQueryOrders(*DmDatabase(), other->Orders());
        b.Grid.BuildParamGrid(other);
        QCOMPARE(b.Grid.findChildren<TParamEditor *>(), editors);
        QVERIFY(paramsOf(other).isEmpty());

        // Rows that would come out otherwise are built anew, and so are rows whose editors
        // went with a removed row.
        TDevice *more =
            b.Trx.AddDevice(QStringLiteral("127.0.0.4"), QStringLiteral("AABBCCDDEE03"), true);
        DefQueryOrders(*DmDatabase(), more->Orders());
        // The extra NOP order changes the row layout. The rebuild then creates new editors, even
        // for CMD3, whose editors are not in the original list.
        more->Orders().AddQuery(QStringLiteral("NOP"))->sCatg = QStringLiteral("Net");
        b.Grid.BuildParamGrid(more);
        QVERIFY(b.Row(QStringLiteral("cxGrid_Cmd_NOP")));
        QTreeWidgetItem *cmd3 = b.Row(QStringLiteral("cxGrid_Cmd_CMD3"));
        QVERIFY(!editors.contains(b.Grid.Editors(cmd3).first()));
        fresh.BuildParamGrid(more);
        QCOMPARE(GridSnapshot(b.Grid), GridSnapshot(fresh));
        // Moving the second top-level row to the end breaks the layout, and a rebuild must restore
        // the fresh grid's layout.
        b.Grid.addTopLevelItem(b.Grid.takeTopLevelItem(1));
        b.Grid.BuildParamGrid(more);
        QCOMPARE(GridSnapshot(b.Grid), GridSnapshot(fresh));
    }

    void captionColumnIsHalfTheWidth() {
        TGridBench b;
        b.Build();
        b.Show();
        b.Grid.resize(600, 400);
        // The caption column is half the grid's width: 300 for 600, and 200 for 401, so an odd
        // width rounds down.
        QTRY_COMPARE(b.Grid.header()->sectionSize(0), 300);
        b.Grid.resize(401, 400);
        QTRY_COMPARE(b.Grid.header()->sectionSize(0), 200);
        // The value column takes the rest, also when someone else sets the caption column.
        QTRY_COMPARE(b.Grid.header()->length(), b.Grid.viewport()->width());
        // The value column still fills the rest after the caption column is resized from outside.
        // No horizontal scrolling appears.
        b.Grid.header()->resizeSection(0, 120);
        QTRY_COMPARE(b.Grid.header()->length(), b.Grid.viewport()->width());
        QCOMPARE(b.Grid.horizontalScrollBar()->maximum(), 0);
    }
};

// QTEST_MAIN creates the application object that the widgets need and runs each private slot as a
// test. The moc include supplies Q_OBJECT's code for a class declared in this .cpp file.
QTEST_MAIN(TstParamGrid)
#include "tst_paramgrid.moc"
