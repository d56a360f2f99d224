#pragma once
// The parameter grid's plan: which rows the grid shows for a device, in which order and under
// which header, and which editor each parameter gets, made from the command database's
// categories and the device's query orders. Widget-free, so what the grid will show can be
// checked without a window; the grid only turns the plan into rows and editors.

#include <QList>
#include <QString>
#include <QStringList>

class TDevice;
class TQueryOrder;
struct TrCategory;

/// The editor kinds of the grid's command rows.
enum TParamEditorKind { ekText, ekCombo, ekRadio };

/// The editor kind a parameter type of the command database names; a type without an editor
/// of its own gets a text editor.
TParamEditorKind EditorKindOf(const QString &AsParamType);

/// Cuts an option list into items. Items end at commas and, outside quotes, at blanks and
/// control characters, which are skipped; the text between two commas (or after a last comma)
/// is an empty item. With AbQuotes an item may be enclosed in double quotes (a doubled quote
/// inside stands for one); without it a quote is an ordinary character.
QStringList SplitOptionText(const QString &AText, bool AbQuotes);

/// A category header row.
struct TrGridCatgRow {
    QString sRowName;
    /// The row it sits under; empty for the top level (a parent that comes later in the
    /// database's order, or none).
    QString sParentRowName;
    QString sCaption; ///< in the current language
    QString sHint;
    bool bExpand = false;
    bool operator==(const TrGridCatgRow &) const = default;
};

/// One parameter's editor on a command row.
struct TrGridEditor {
    QString sName;    ///< the editor's object name: row name, "-", parameter name
    QString sCaption; ///< in the current language
    TParamEditorKind Kind = ekText;
    QStringList Items; ///< the choices of a choice editor
    bool operator==(const TrGridEditor &) const = default;
};

/// A command row: one query order with one editor per parameter, in parameter order.
struct TrGridCmdRow {
    QString sRowName;
    /// The category row it sits under; empty for the top level (no such category).
    QString sParentRowName;
    TQueryOrder *Order = nullptr;
    QList<TrGridEditor> Editors;
};

/// Everything a build of the grid makes of a device, top to bottom: the device row, the
/// category rows (each after its parent), then the command rows.
struct TGridPlan {
    QString sDevRowName;
    QList<TrGridCatgRow> Catgs;
    QList<TrGridCmdRow> Cmds;
    /// What decides how the rows come out except what a refill sets (values, the device row's
    /// caption, expansion, styles): two plans of equal shape make the same rows.
    QStringList Shape;
};

/// The plan for ADev's query orders under ACatgs (in the database's order). A category named
/// twice (in any case) is one row, where it first came, with the last one's caption, hint and
/// expansion; of query orders whose rows would share a name only the first gets a row.
TGridPlan MakeGridPlan(const QList<TrCategory> &ACatgs, TDevice *ADev);
