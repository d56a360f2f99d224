#pragma once
// The UI inspector ("属性"): the named objects of one window in a list with a find box, and the
// properties of the picked object from Qt's meta-object system, editable where the property
// is writable and its value can be typed. Picking a widget flashes a frame on it.

#include <QPointer>
#include <QWidget>

class QLineEdit;
class QListWidget;
class QTreeWidget;
class QTreeWidgetItem;

class TfrmView : public QWidget {
    Q_OBJECT
public:
    /// Inspects ARoot; a window of its own owned by AParent (destroyed with it).
    explicit TfrmView(QObject *ARoot, QWidget *AParent = nullptr);

    /// Refills the list: the root's name, then every named object it owns, depth first.
    void FillList();
    /// The first item from the top whose name holds the find text (any case) becomes the
    /// selection; the inspected object stays.
    void FilterChanged();
    /// From the item after the selected one down (no wrap-around): selects and inspects the
    /// first whose name holds the find text. False when none does.
    bool FindNext();
    /// Inspects the object of a list item's name and flashes a frame on it when it is a widget.
    void PickItem(int ARow);
    /// Shows AObject's properties (none: an empty view).
    void Inspect(QObject *AObject);
    /// The root itself for its own name, else the first object of that name it owns.
    QObject *ObjectByName(const QString &AsName) const;
    QObject *Inspected() const { return FInspected; }

    QLineEdit *FindEdit() const { return FFind; }
    QListWidget *List() const { return FList; }
    QTreeWidget *Inspector() const { return FInspector; }
    /// The frame drawn on a picked widget for a moment.
    static constexpr int FlashMs = 100;
    static constexpr int FlashWidth = 4;

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    void OnValueEdited(QTreeWidgetItem *AItem, int AColumn);
    void Flash(QWidget *AWidget);

    QPointer<QObject> FRoot;
    QPointer<QObject> FInspected;
    QLineEdit *FFind;
    QListWidget *FList;
    QTreeWidget *FInspector;
    QMetaObject::Connection FDestroyed;
    bool FbFilling = false;
};
