// The UI inspector: over a small window of named widgets, the list of named objects, the find
// box (first match on typing, the next one on Enter, no wrap-around), the property view and its
// edits, the frame flash; and on the main window, reached through the debug switch words.

#include "UiTestUtil.h"
#include "uAppSession.h"
#include "uDevList.h"
#include "uFrmView.h"
#include "uGlobals.h"
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

// Each test gets a fresh root window from init and an inspector over it; the widget names are
// chosen so every expected list, search result and property value is known in advance.
class TstFrmView : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void listsTheNamedObjectsInOwnershipOrder();
    void typingSelectsTheFirstMatch_data();
    void typingSelectsTheFirstMatch();
    void enterFindsTheNextMatchWithoutWrapping();
    void propertiesShowAndEdit_data();
    void propertiesShowAndEdit();
    void pickingAWidgetFlashesAFrame();
    void mainWindowShowsItWhileDebugIsOn();

private:
    QStringList Names() const;
    QString Selected() const;
    /// The value row of a property in the view.
    QTreeWidgetItem *Row(const QString &AsProperty) const;

    // FView is a raw pointer only; cleanup clears it after the root is destroyed, so no test uses
    // a dangling inspector.
    std::unique_ptr<QWidget> FRoot;
    TfrmView *FView = nullptr;
};

void TstFrmView::init() {
    FRoot = std::make_unique<QWidget>();
    FRoot->setObjectName("frmRoot");
    auto *layout = new QVBoxLayout(FRoot.get());
    // The lambda returns the widget it adds so that the panel can be given a layout of its own.
    auto add = [&layout](QWidget *AWidget, const char *AsName) {
        AWidget->setObjectName(QString::fromLatin1(AsName));
        layout->addWidget(AWidget);
        return AWidget;
    };
    add(new QLabel("a"), "alpha");
    add(new QLineEdit, "beta1");
    QWidget *panel = add(new QWidget, "panel");
    auto *inner = new QVBoxLayout(panel);
    auto *spin = new QSpinBox(panel);
    spin->setObjectName("Beta2");
    inner->addWidget(spin);
    // This label has no object name, so the inspector's list must leave it out.
    inner->addWidget(new QLabel("nameless", panel));
    // The qt_ prefix marks this as one of Qt's helpers, which the expected list leaves out.
    add(new QWidget, "qt_helper");
    add(new QPushButton("g"), "gamma");
    // Built after the tree, so its first fill sees every named widget above; the later "late"
    // label checks a refill on show.
    FView = new TfrmView(FRoot.get(), FRoot.get());
    FRoot->resize(300, 300);
    FRoot->show();
    // The tests wait for both windows to be exposed because the frame flash compares geometry and
    // the main-window test clicks at an item's on-screen rectangle.
    QVERIFY(QTest::qWaitForWindowExposed(FRoot.get()));
    FView->show();
    QVERIFY(QTest::qWaitForWindowExposed(FView));
}

void TstFrmView::cleanup() {
    FRoot.reset();
    FView = nullptr;
}

QStringList TstFrmView::Names() const {
    QStringList names;
    for (int i = 0; i < FView->List()->count(); ++i)
        names << FView->List()->item(i)->text();
    return names;
}

// Reporting "<n selected>" when the selection is not exactly one item lets a single comparison
// catch both zero and several selections. For example, the search "zzz" gives "<0 selected>".
QString TstFrmView::Selected() const {
    const QList<QListWidgetItem *> items = FView->List()->selectedItems();
    return items.size() == 1 ? items.first()->text()
                             : QStringLiteral("<%1 selected>").arg(items.size());
}

// The search is recursive because property rows sit under class rows, and the top-level items are
// class names. It returns the first row found, or null when no row has that name.
QTreeWidgetItem *TstFrmView::Row(const QString &AsProperty) const {
    const QList<QTreeWidgetItem *> found =
        FView->Inspector()->findItems(AsProperty, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return found.isEmpty() ? nullptr : found.first();
}

// Parents come before their children in creation order, so Beta2 follows panel, and the root is
// row 0.
void TstFrmView::listsTheNamedObjectsInOwnershipOrder() {
    // Unnamed objects, Qt's helpers and the inspector's own controls are left out.
    const QStringList want{"frmRoot", "alpha", "beta1", "panel", "Beta2", "gamma"};
    QCOMPARE(Names(), want);
    // Showing again refills the list with what the window holds now.
    auto *late = new QLabel(FRoot.get());
    late->setObjectName("late");
    FView->hide();
    FView->show();
    QCOMPARE(Names(), want + QStringList{"late"});
    QCOMPARE(FView->ObjectByName("frmRoot"), FRoot.get());
    QCOMPARE(FView->ObjectByName("Beta2"), FRoot->findChild<QSpinBox *>("Beta2"));
    QVERIFY(!FView->ObjectByName("cxTextEdit1"));
}

// Matching ignores case and looks inside names. "BETA" selects beta1 rather than Beta2 because
// beta1 comes earlier, and "root" finds frmRoot at row 0.
void TstFrmView::typingSelectsTheFirstMatch_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("selected");
    QTest::newRow("any case") << "BETA"
                              << "beta1";
    QTest::newRow("inside a name") << "ta2"
                                   << "Beta2";
    QTest::newRow("the root") << "root"
                              << "frmRoot";
    QTest::newRow("no match clears") << "zzz"
                                     << "<0 selected>";
}

void TstFrmView::typingSelectsTheFirstMatch() {
    QFETCH(QString, text);
    QFETCH(QString, selected);
    // Start from another selection: typing starts from the top.
    FView->List()->setCurrentRow(5);
    QTest::keyClicks(FView->FindEdit(), text);
    QCOMPARE(Selected(), selected);
    // Typing never changes the inspected object.
    QVERIFY(!FView->Inspected());
}

// Enter moves to the next match below the current row and, unlike typing, also inspects it.
void TstFrmView::enterFindsTheNextMatchWithoutWrapping() {
    QLineEdit *find = FView->FindEdit();
    QTest::keyClicks(find, "beta");
    QCOMPARE(Selected(), QStringLiteral("beta1"));
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(Selected(), QStringLiteral("Beta2"));
    QCOMPARE(FView->Inspected(), FRoot->findChild<QObject *>("Beta2"));
    // No further match below: everything stays, the search does not start over at the top.
    QTest::keyClick(find, Qt::Key_Return);
    QCOMPARE(Selected(), QStringLiteral("Beta2"));
    QCOMPARE(FView->Inspected(), FRoot->findChild<QObject *>("Beta2"));
    // FindNext returns false when no match lies below the selection, and it leaves the selection
    // where it was.
    QVERIFY(!FView->FindNext());
    // Enter with nothing selected searches from the top.
    FView->List()->setCurrentItem(nullptr);
    // The selection is cleared again after the text is set, so Enter starts from no selection
    // whatever the text change selected.
    find->setText("a");
    FView->List()->setCurrentItem(nullptr);
    // Key_Enter is used here while Key_Return was used above, so both keys are checked to run the
    // search.
    QTest::keyClick(find, Qt::Key_Enter);
    QCOMPARE(Selected(), QStringLiteral("alpha"));
    QCOMPARE(FView->Inspected(), FRoot->findChild<QObject *>("alpha"));
}

// "shown" is what the row reads after the edit, and "actual" is what the property reads back. Text
// that does not fit the property leaves both at the old value. For example, "many" leaves
// maxLength at QLineEdit's default of 32767, and "Loud", which is no EchoMode key, leaves echoMode
// at Normal.
void TstFrmView::propertiesShowAndEdit_data() {
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QString>("shown"); // after the edit
    QTest::addColumn<QString>("actual");
    QTest::newRow("text") << "text"
                          << "hello" << true << "hello"
                          << "hello";
    QTest::newRow("number") << "maxLength"
                            << "12" << true << "12"
                            << "12";
    QTest::newRow("not a number") << "maxLength"
                                  << "many" << true << "32767"
                                  << "32767";
    QTest::newRow("enumeration") << "echoMode"
                                 << "Password" << true << "Password"
                                 << "Password";
    QTest::newRow("unknown key") << "echoMode"
                                 << "Loud" << true << "Normal"
                                 << "Normal";
    QTest::newRow("bool") << "readOnly"
                          << "true" << true << "true"
                          << "true";
    // acceptableInput is read-only in QLineEdit, so its row must not be editable and must keep
    // showing true.
    QTest::newRow("read-only") << "acceptableInput"
                               << "false" << false << "true"
                               << "true";
}

void TstFrmView::propertiesShowAndEdit() {
    QFETCH(QString, property);
    QFETCH(QString, typed);
    QFETCH(bool, editable);
    QFETCH(QString, shown);
    QFETCH(QString, actual);
    auto *edit = FRoot->findChild<QLineEdit *>("beta1");
    // PickItem takes a row index of the list, so the name is first mapped to its row through
    // Names.
    FView->PickItem(int(Names().indexOf("beta1")));
    QCOMPARE(FView->Inspected(), edit);
    // The object's own class first, then its ancestors.
    QCOMPARE(FView->Inspector()->topLevelItem(0)->text(0), QStringLiteral("QLineEdit"));
    QCOMPARE(FView->Inspector()->topLevelItem(1)->text(0), QStringLiteral("QWidget"));
    QCOMPARE(Row("objectName")->text(1), QStringLiteral("beta1"));
    QTreeWidgetItem *row = Row(property);
    QVERIFY(row);
    QCOMPARE(bool(row->flags() & Qt::ItemIsEditable), editable);
    if (editable)
        row->setText(1, typed); // what the view's editor does on commit
    QCOMPARE(row->text(1), shown);
    const QMetaProperty prop =
        edit->metaObject()->property(edit->metaObject()->indexOfProperty(qPrintable(property)));
    const QVariant value = prop.read(edit);
    // Enumeration properties are compared by key name, so echoMode is read as "Password" rather
    // than as its integer value.
    QCOMPARE(prop.isEnumType() ? QString::fromLatin1(prop.enumerator().valueToKey(value.toInt()))
                               : value.toString(),
             actual);
}

void TstFrmView::pickingAWidgetFlashesAFrame() {
    auto *gamma = FRoot->findChild<QPushButton *>("gamma");
    FView->PickItem(int(Names().indexOf("gamma")));
    QCOMPARE(FView->Inspected(), gamma);
    // The flash is a child widget of the picked widget and covers its whole rectangle. QTRY then
    // waits for it to remove itself.
    auto *flash = gamma->findChild<QWidget *>("InspectorFlash");
    QVERIFY(flash);
    QVERIFY(flash->isVisible());
    QCOMPARE(flash->geometry(), gamma->rect());
    QTRY_VERIFY(!gamma->findChild<QWidget *>("InspectorFlash"));
    // An object that is no widget is inspected without a flash; the root by its name.
    FView->PickItem(0);
    QCOMPARE(FView->Inspected(), FRoot.get());
    // An inspected object that goes away empties the view.
    FView->PickItem(int(Names().indexOf("alpha")));
    QVERIFY(FView->Inspector()->topLevelItemCount() > 0);
    // No wait follows the delete, so the inspector must empty itself while the inspected object is
    // being destroyed.
    delete FRoot->findChild<QLabel *>("alpha");
    QCOMPARE(FView->Inspector()->topLevelItemCount(), 0);
    QVERIFY(!FView->Inspected());
}

void TstFrmView::mainWindowShowsItWhileDebugIsOn() {
    TTestHome home;
    QVERIFY(WriteFastCfg(home));
    TfrmMain::FirewallProbe = [] { return false; };
    TAppSession session;
    session.Show();
    TfrmMain *w = session.Window();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QAction *uiDebug = Child<QAction>(w, "dxBarLargeButtonUiDebug");
    QVERIFY(!uiDebug->isVisible());
    QVERIFY(!w->UiInspector());
    // The switch word in the device list's find box.
    QLineEdit *find = w->DevList()->FindEdit();
    // setText does not emit editingFinished, so the signal is emitted by hand to make the device
    // list check the switch word.
    find->setText("trace=up");
    emit find->editingFinished();
    QVERIFY(gDebugMode);
    QVERIFY(uiDebug->isVisible());
    uiDebug->trigger();
    QPointer<TfrmView> view = w->UiInspector();
    QVERIFY(view);
    QVERIFY(view->isVisible());
    QVERIFY(!view->isModal());
    QCOMPARE(view->windowTitle(), QStringLiteral("属性"));
    const QListWidget *list = view->List();
    QCOMPARE(list->item(0)->text(), QStringLiteral("frmMain"));
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    for (const char *name : {"ActionUseUdp", "dxBarLargeButtonLang", "cxListViewDevs", "btnSet"})
        QVERIFY2(names.contains(name), name);
    QVERIFY(!names.contains("cxListBoxComponents"));
    // A part of the name is enough, since matching looks inside names; here the text selects
    // cxGroupBoxDevs.
    QTest::keyClicks(view->FindEdit(), "GroupBoxDevs");
    // A click on the item the typing selected inspects it.
    QListWidgetItem *item = list->currentItem();
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("cxGroupBoxDevs"));
    // The click lands at the centre of the item's rectangle. Clicking inspects the item, which
    // typing alone never does.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    QCOMPARE(view->Inspected(), Child<QObject>(w, "cxGroupBoxDevs"));
    // A screenshot is saved only when a screenshot directory is set; the main window is resized
    // first so the capture has a fixed size.
    if (!ScreenshotDir().isEmpty()) {
        w->resize(1280, 800);
        QTest::qWait(300);
        view->grab().save(ScreenshotDir() + "/screenshot-inspector.png");
    }
    // Made once.
    uiDebug->trigger();
    QCOMPARE(w->UiInspector(), view.data());
    find->setText("trace=end");
    emit find->editingFinished();
    QVERIFY(!uiDebug->isVisible());
    // Finish returns an empty text when the session closes without problems. The QPointer checked
    // next turns null only if the inspector was destroyed with the main window.
    QVERIFY(session.Finish(false).isEmpty());
    // Gone with the window.
    QVERIFY(!view);
}

QTEST_MAIN(TstFrmView)
#include "tst_frmview.moc"
