/*
 * Builds the grid plan for one device. CatgRows merges the database categories by case-folded
 * name, and RowOrders picks one query order per distinct row name. MakeGridPlan then gives each
 * command row an editor per parameter and maps the order's category to the spelling its category
 * row uses. Every input that decides the rows is appended to Shape in a fixed order, so two equal
 * Shapes mean the grid would come out the same.
 */
#include "uGridPlan.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uLanguageRes.h"
#include "uOrder.h"
#include "uParam.h"

#include <QHash>
#include <QSet>

namespace {
// Space and every control character (code 32 or below) count as separators, the same range
// NeedsQuotes uses for parameter values.
bool IsBlank(QChar AChar) {
    return AChar.unicode() <= 32;
}

// Only an owner spelled exactly like this (case-sensitive) puts a category directly under the
// device row.
const QString cTopCategory = QStringLiteral("Dev");

/// ADev's query orders that get a command row: in order, the first of each row name (row names
/// are compared case-insensitively).
QList<TQueryOrder *> RowOrders(TDevice *ADev) {
    QList<TQueryOrder *> orders;
    QSet<QString> names;
    TOrders &all = ADev->Orders();
    for (int i = 0; i < all.Count(); ++i) {
        if (all.Items(i)->OrderClass != ocQueryOrder)
            continue;
        auto *order = static_cast<TQueryOrder *>(all.Items(i));
        const QString name = TQueryOrder::GetCmdRowName(order->sCmdWord()).toCaseFolded();
        // A later query whose row name folds to one already seen gets no row; for example, words
        // "CSQ" and "csq" keep only the first.
        if (!names.contains(name)) {
            names.insert(name);
            orders << order;
        }
    }
    return orders;
}

/// The category rows, each once; a parent must come earlier to hold its children.
QList<TrGridCatgRow> CatgRows(const QList<TrCategory> &ACatgs, const QString &AsDevRowName) {
    QList<TrGridCatgRow> rows;
    QHash<QString, qsizetype> index; // case-folded row name -> position in rows
    for (const TrCategory &catg : ACatgs) {
        TrGridCatgRow row;
        row.sRowName = TDmDatabase::GetCatgRowName(catg.sName);
        row.sHint = catg.sHint;
        row.bExpand = catg.bExpand;
        row.sCaption = CaptionByLanguage(row.sRowName, catg.sCaption, catg.sCaptionEn);
        // A repeated name overwrites the first row's caption, hint and expansion but keeps that
        // row's position and parent, so the last occurrence's texts win.
        if (const auto it = index.constFind(row.sRowName.toCaseFolded()); it != index.cend()) {
            TrGridCatgRow &first = rows[*it];
            first.sCaption = row.sCaption;
            first.sHint = row.sHint;
            first.bExpand = row.bExpand;
            continue;
        }
        // The owner is looked up only among rows already added, so an owner listed later leaves
        // sParentRowName empty and the row goes to the top level.
        if (catg.sOwner == cTopCategory)
            row.sParentRowName = AsDevRowName;
        else if (const auto parent =
                     index.constFind(TDmDatabase::GetCatgRowName(catg.sOwner).toCaseFolded());
                 parent != index.cend())
            row.sParentRowName = rows[*parent].sRowName;
        // The row is indexed only after the parent lookup, so a category naming itself as owner
        // finds no parent.
        index.insert(row.sRowName.toCaseFolded(), rows.size());
        rows << row;
    }
    return rows;
}
} // namespace

TParamEditorKind EditorKindOf(const QString &AsParamType) {
    if (AsParamType == QLatin1String("TcxComboBoxProperties"))
        return ekCombo;
    if (AsParamType == QLatin1String("TcxRadioGroupProperties"))
        return ekRadio;
    return ekText;
}

QStringList SplitOptionText(const QString &AText, bool AbQuotes) {
    QStringList items;
    const int n = int(AText.size());
    int i = 0;
    while (i < n && IsBlank(AText[i]))
        ++i;
    while (i < n) {
        QString item;
        if (AbQuotes && AText[i] == QLatin1Char('"')) {
            ++i;
            // An unclosed quote runs to the end of the text.
            while (i < n) {
                if (AText[i] == QLatin1Char('"')) {
                    if (i + 1 < n && AText[i + 1] == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += AText[i++];
            }
        } else {
            const int start = i;
            // An unquoted item also ends at a blank, so "a b" gives two items without any comma.
            while (i < n && !IsBlank(AText[i]) && AText[i] != QLatin1Char(','))
                ++i;
            item = AText.mid(start, i - start);
        }
        items << item;
        while (i < n && IsBlank(AText[i]))
            ++i;
        // Each pass consumes one comma, so in "a,,b" the next pass makes an empty item between the
        // commas. With quotes on, a, "b""c", traces to "a", b"c and a final empty item.
        if (i < n && AText[i] == QLatin1Char(',')) {
            if (i + 1 == n)
                items << QString(); // a last comma ends an empty item
            do
                ++i;
            while (i < n && IsBlank(AText[i]));
        }
    }
    return items;
}

TGridPlan MakeGridPlan(const QList<TrCategory> &ACatgs, TDevice *ADev) {
    TGridPlan plan;
    // Shape starts with the device row name, so plans of different devices differ even when their
    // orders match.
    plan.sDevRowName = TDevice::GetDevRowName(ADev->DsMac);
    plan.Shape << plan.sDevRowName;
    plan.Catgs = CatgRows(ACatgs, plan.sDevRowName);
    QHash<QString, QString> catgRowNames; // case-folded row name -> the row's own spelling
    for (const TrGridCatgRow &catg : std::as_const(plan.Catgs)) {
        catgRowNames.insert(catg.sRowName.toCaseFolded(), catg.sRowName);
        plan.Shape << catg.sParentRowName << catg.sRowName << catg.sHint << catg.sCaption;
    }
    for (TQueryOrder *order : RowOrders(ADev)) {
        TrGridCmdRow row;
        row.sRowName = TQueryOrder::GetCmdRowName(order->sCmdWord());
        // An order whose category has no row gets an empty parent from value()'s default, which
        // places it at the top level.
        row.sParentRowName =
            catgRowNames.value(TDmDatabase::GetCatgRowName(order->sCatg).toCaseFolded());
        row.Order = order;
        TOdrParams &params = order->Params();
        // The count keeps Shape unambiguous: without it, the same string sequence could split
        // differently between a row's editors and the next row.
        plan.Shape << row.sRowName << row.sParentRowName << QString::number(params.Count());
        for (int i = 0; i < params.Count(); ++i) {
            const TOdrParam *param = params.Items(i);
            TrGridEditor editor;
            // For example, command word "CSQ" and parameter "mode" give "cxGrid_Cmd_CSQ-mode".
            editor.sName = row.sRowName + QLatin1Char('-') + param->sParamName;
            editor.sCaption =
                CaptionByLanguage(editor.sName, param->sParamCaption, param->sParamCaptionEn);
            editor.Kind = EditorKindOf(param->sParamType);
            if (editor.Kind != ekText)
                // A choice list may quote its items; radio buttons show every character.
                editor.Items = SplitOptionText(param->sParamOptional, editor.Kind == ekCombo);
            // The raw type and option text go into Shape, not only the derived kind and items, so
            // any change to them counts as a different shape.
            plan.Shape << editor.sName << param->sParamType << param->sParamOptional
                       << param->sParamHint << editor.sCaption;
            row.Editors << editor;
        }
        plan.Cmds << row;
    }
    return plan;
}
