/*
 * Inspects the objects below a root object in a window of its own. FillList lists every named
 * descendant each time the window is shown. The find field moves the current row to the first name
 * containing the typed text. Enter jumps to the next match and picks it. Picking a row resolves
 * its name back to an object, fills the tree with that object's properties grouped by class, and
 * briefly frames the object when it is a visible widget. Values that convert from text can be
 * edited in place. FbFilling stops the tree's own change signals from writing back while rows are
 * being filled.
 */
#include "uFrmView.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaProperty>
#include <QPainter>
#include <QPointer>
#include <QRect>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Each property row keeps the absolute property index of its object's meta-object; group rows keep
// nothing.
constexpr int cPropertyRole = Qt::UserRole;

/// Whether AObject is AOwner or lies below it.
bool IsInside(const QObject *AObject, const QObject *AOwner) {
    // The walk starts at AObject itself, so an object counts as inside itself.
    for (const QObject *o = AObject; o; o = o->parent())
        if (o == AOwner)
            return true;
    return false;
}

/// The frame drawn over a picked widget: the pixels under it inverted, so it shows on any
/// colour, and removed when the flash ends.
class TFrameFlash : public QWidget {
public:
    explicit TFrameFlash(QWidget *ATarget) : QWidget(ATarget) {
        setObjectName(QStringLiteral("InspectorFlash"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(ATarget->rect());
    }

protected:
    // Difference with white inverts what lies beneath. The side bands leave out the corners
    // already covered by the top and bottom bands, because inverting a corner twice would cancel
    // out.
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setCompositionMode(QPainter::CompositionMode_Difference);
        const int w = TfrmView::FlashWidth;
        const QRect r = rect();
        for (const QRect &band :
             {QRect(0, 0, r.width(), w), QRect(0, r.height() - w, r.width(), w),
              QRect(0, w, w, r.height() - 2 * w), QRect(r.width() - w, w, w, r.height() - 2 * w)})
            p.fillRect(band, Qt::white);
    }
};

/// Property values a text can be turned into (besides enumerations and flags).
bool TextEditable(const QMetaProperty &AProp) {
    // These are exactly the kinds that ValueOfText can turn back from a typed value.
    if (AProp.isEnumType())
        return true;
    switch (AProp.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

QString ValueText(const QMetaProperty &AProp, const QVariant &AValue) {
    if (AProp.isEnumType()) {
        const QMetaEnum e = AProp.enumerator();
        const int v = AValue.toInt();
        // Flags are shown as their key names joined by the enumeration's separator; a plain
        // enumeration shows its one key.
        return AProp.isFlagType() ? QString::fromLatin1(e.valueToKeys(v))
                                  : QString::fromLatin1(e.valueToKey(v));
    }
    switch (AValue.metaType().id()) {
    // Sizes, points and rectangles get a readable form, e.g. a rectangle at 10,20 of 300 by 40
    // reads "10, 20, 300 x 40".
    case QMetaType::QSize: {
        const QSize s = AValue.toSize();
        return QStringLiteral("%1 x %2").arg(s.width()).arg(s.height());
    }
    case QMetaType::QPoint: {
        const QPoint pt = AValue.toPoint();
        return QStringLiteral("%1, %2").arg(pt.x()).arg(pt.y());
    }
    case QMetaType::QRect: {
        const QRect r = AValue.toRect();
        return QStringLiteral("%1, %2, %3 x %4")
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height());
    }
    default:
        break;
    }
    if (AValue.canConvert<QString>())
        return AValue.toString();
    // A value with no text form shows as its type name in brackets, e.g. "(QIcon)".
    return QStringLiteral("(%1)").arg(QString::fromLatin1(AValue.typeName()));
}

/// The value a typed text stands for; invalid when it does not fit the property.
QVariant ValueOfText(const QMetaProperty &AProp, const QString &AsText) {
    if (AProp.isEnumType()) {
        bool ok = false;
        const QMetaEnum e = AProp.enumerator();
        const QByteArray key = AsText.trimmed().toLatin1();
        // Flags accept several keys at once; a key that is not in the enumeration makes the value
        // invalid.
        const int v = AProp.isFlagType() ? e.keysToValue(key, &ok) : e.keyToValue(key, &ok);
        return ok ? QVariant(v) : QVariant();
    }
    // Only "true", "false", "1" and "0", trimmed and in any case, are accepted, so a stray word
    // never becomes a boolean.
    if (AProp.metaType().id() == QMetaType::Bool) {
        const QString t = AsText.trimmed().toLower();
        if (t == QLatin1String("true") || t == QLatin1String("1"))
            return true;
        if (t == QLatin1String("false") || t == QLatin1String("0"))
            return false;
        return QVariant();
    }
    QVariant v(AsText);
    // Strings pass as typed. Any other type must convert, so "abc" for an int gives an invalid
    // value and no write.
    if (AProp.metaType().id() != QMetaType::QString && !v.convert(AProp.metaType()))
        return QVariant();
    return v;
}

} // namespace

// Qt::Window gives the inspector its own top-level window even with a parent.
TfrmView::TfrmView(QObject *ARoot, QWidget *AParent) : QWidget(AParent, Qt::Window), FRoot(ARoot) {
    setObjectName(QStringLiteral("frmView"));
    setWindowTitle(QStringLiteral("属性"));
    FFind = new QLineEdit(this);
    FFind->setObjectName(QStringLiteral("cxTextEdit1"));
    FFind->setClearButtonEnabled(true);
    FList = new QListWidget(this);
    FList->setObjectName(QStringLiteral("cxListBoxComponents"));
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FInspector = new QTreeWidget(this);
    FInspector->setObjectName(QStringLiteral("Inspector"));
    FInspector->setColumnCount(2);
    FInspector->setHeaderLabels({QStringLiteral("Property"), QStringLiteral("Value")});
    FInspector->setAlternatingRowColors(true);
    FInspector->setEditTriggers(QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::SelectedClicked);
    FInspector->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);

    auto *left = new QWidget(this);
    auto *leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(FFind);
    leftLayout->addWidget(FList);
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    splitter->addWidget(left);
    splitter->addWidget(FInspector);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(splitter);
    resize(760, 560);
    splitter->setSizes({300, 460});

    connect(FFind, &QLineEdit::textChanged, this, &TfrmView::FilterChanged);
    connect(FFind, &QLineEdit::returnPressed, this, &TfrmView::FindNext);
    connect(FList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *AItem) { PickItem(FList->row(AItem)); });
    connect(FInspector, &QTreeWidget::itemChanged, this, &TfrmView::OnValueEdited);
}

void TfrmView::showEvent(QShowEvent *AEvent) {
    QWidget::showEvent(AEvent);
    // The list is rebuilt on every show, so objects created or renamed since the last show appear.
    FillList();
}

void TfrmView::FillList() {
    FList->clear();
    if (!FRoot)
        return;
    FList->addItem(FRoot->objectName());
    // The search is recursive, so all descendants are listed, not only direct children. Two
    // objects with the same name give two rows, but both resolve to the first match in
    // ObjectByName.
    for (const QObject *o : FRoot->findChildren<QObject *>()) {
        const QString name = o->objectName();
        // Qt's own helper objects ("qt_...") and this window are not the window's parts.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || IsInside(o, this))
            continue;
        FList->addItem(name);
    }
}

void TfrmView::FilterChanged() {
    const QString text = FFind->text();
    // An empty text leaves the current row alone. A text with no match leaves no row current,
    // because the selection is cleared first.
    if (text.isEmpty() || FList->count() == 0)
        return;
    FList->clearSelection();
    FList->setCurrentItem(nullptr);
    // Typing only moves the current row; it does not pick the object or flash it.
    for (int i = 0; i < FList->count(); ++i)
        if (FList->item(i)->text().contains(text, Qt::CaseInsensitive)) {
            FList->setCurrentRow(i);
            FList->scrollToItem(FList->item(i));
            return;
        }
}

bool TfrmView::FindNext() {
    const QString text = FFind->text();
    // The search begins after the current row and does not wrap, so after the last match it
    // returns false.
    for (int i = FList->currentRow() + 1; i < FList->count(); ++i)
        if (FList->item(i)->text().contains(text, Qt::CaseInsensitive)) {
            FList->setCurrentRow(i);
            FList->scrollToItem(FList->item(i));
            PickItem(i);
            return true;
        }
    return false;
}

QObject *TfrmView::ObjectByName(const QString &AsName) const {
    if (!FRoot || AsName.isEmpty())
        return nullptr;
    if (FRoot->objectName() == AsName)
        return FRoot;
    // Objects of this window are skipped, just as FillList leaves them out.
    for (QObject *o : FRoot->findChildren<QObject *>(AsName))
        if (!IsInside(o, this))
            return o;
    return nullptr;
}

void TfrmView::PickItem(int ARow) {
    QListWidgetItem *item = FList->item(ARow);
    // A row outside the list gives no item and so picks nothing.
    QObject *o = item ? ObjectByName(item->text()) : nullptr;
    if (!o)
        return;
    Inspect(o);
    if (auto *w = qobject_cast<QWidget *>(o))
        Flash(w);
}

void TfrmView::Flash(QWidget *AWidget) {
    // A hidden widget is not framed, since the frame, being its child, would not show either.
    if (!AWidget->isVisible())
        return;
    auto *flash = new TFrameFlash(AWidget);
    flash->show();
    flash->raise();
    // The frame is its own timer context, so it is deleted after FlashMs. If the target is deleted
    // first, the frame goes with it and the timer does not fire.
    QTimer::singleShot(FlashMs, flash, &QObject::deleteLater);
}

void TfrmView::Inspect(QObject *AObject) {
    // The previous object's connection is dropped first, so that object's destruction can no
    // longer clear the rows of the new one.
    disconnect(FDestroyed);
    FInspected = AObject;
    FbFilling = true;
    FInspector->clear();
    if (AObject) {
        // An object that goes away takes its rows with it.
        FDestroyed = connect(AObject, &QObject::destroyed, this, [this] { Inspect(nullptr); });
        // One group per class, the object's own class first.
        for (const QMetaObject *mo = AObject->metaObject(); mo; mo = mo->superClass()) {
            // A class that declares no properties of its own gets no group.
            if (mo->propertyOffset() == mo->propertyCount())
                continue;
            auto *group = new QTreeWidgetItem(FInspector, {QString::fromLatin1(mo->className())});
            group->setFirstColumnSpanned(true);
            QFont bold = group->font(0);
            bold.setBold(true);
            group->setFont(0, bold);
            // Indexes run from this class's offset, so each row's index is absolute and works with
            // the object's most derived meta-object in OnValueEdited.
            for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
                const QMetaProperty prop = mo->property(i);
                auto *row = new QTreeWidgetItem(
                    group, {QString::fromLatin1(prop.name()), ValueText(prop, prop.read(AObject))});
                row->setData(0, cPropertyRole, i);
                // A read-only property, or one whose type has no text form, is shown greyed and
                // cannot be edited.
                if (prop.isWritable() && TextEditable(prop))
                    row->setFlags(row->flags() | Qt::ItemIsEditable);
                else
                    row->setForeground(1, palette().color(QPalette::Disabled, QPalette::Text));
            }
            group->setExpanded(true);
        }
    }
    FbFilling = false;
}

void TfrmView::OnValueEdited(QTreeWidgetItem *AItem, int AColumn) {
    // Group rows have no stored index and are skipped; so are changes made while filling and edits
    // to the name column.
    if (FbFilling || AColumn != 1 || !FInspected || !AItem->data(0, cPropertyRole).isValid())
        return;
    const QMetaProperty prop =
        FInspected->metaObject()->property(AItem->data(0, cPropertyRole).toInt());
    const QVariant value = ValueOfText(prop, AItem->text(1));
    // A text that does not fit leaves the property unchanged.
    if (value.isValid())
        prop.write(FInspected, value);
    // The value the object took (or kept, when the text did not fit).
    FbFilling = true;
    AItem->setText(1, ValueText(prop, prop.read(FInspected)));
    FbFilling = false;
}
