/*
 * Builds a table that pairs each control of the main window with a resource name, and reads back
 * the text a control shows. CaptionRows lists the rows, and TCaptionRow says how to reach each
 * text. Shown finds the control under a root object by its object name and reads its caption,
 * tooltip, column title or tagged row. ResText looks the resource name up in ResTexts in English
 * or Chinese. Together they let a test compare Shown against ResText row by row after a language
 * change.
 */
#pragma once
// The main window's controls that take a named resource text on every language change, and
// how a test reads what a control shows.

#include "uResTexts.h"
#include <QAbstractButton>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QList>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

/// What of a control shows the text: its caption, its hint, a column title of a list, or the
/// caption of a list's row named by the row's tag (the status monitor's rows).
enum TWhat { wCaption, wHint, wColumn, wRow };

// One row of the table. Tag must be unique because it names the data row. Control is the object
// name passed to findChild.
struct TCaptionRow {
    QString Tag; ///< the row's name in a data table
    QString Control;
    TWhat What;
    // Column is read only for wColumn rows. It is 0 for all other rows.
    int Column;
    // Res is a name looked up in ResTexts. Several rows may share one name.
    QString Res;
};

inline QList<TCaptionRow> CaptionRows() {
    QList<TCaptionRow> rows;
    // Some resources serve more than one control: resCptActionSend is used by ActionSend and
    // cxButton9, and resCptActionUartQuery is also used by dxBarLargeButtonLvQuery. Tags stay
    // unique because the tag is the control name.
    const std::pair<const char *, const char *> captions[] = {
        {"ActionUseUdp", "resCptActionUseUdp"},
        {"ActionUseUart", "resCptActionUseUart"},
        {"ActionSearch", "resCptActionSearch"},
        {"ActionUartOpen", "resCptActionUartOpen"},
        {"ActionUartClose", "resCptActionUartClose"},
        {"ActionUartQuery", "resCptActionUartQuery"},
        {"ActionEnCfg", "resCptActionEnCfg"},
        {"ActionEntm", "resCptActionEntm"},
        {"ActionImport", "resCptActionImport"},
        {"ActionExport", "resCptActionExport"},
        {"ActionFwUp", "resCptActionFwUp"},
        {"ActionSend", "resCptActionSend"},
        {"cxButton9", "resCptActionSend"},
        {"dxBarLargeButtonLang", "resCptdxBarLargeButtonLang"},
        {"cxButtonClearLvDevs", "resCptClearLvDevs"},
        {"cxGroupBoxDevs", "resCptcxGroupBoxDevs"},
        {"cxButton8", "resCptSelectAll"},
        {"cxButton4", "resCptSelectInvert"},
        {"cxCheckBoxAutoSingle", "resCptAutoSingle"},
        {"cxGroupBoxParams", "resParamArea"},
        {"cxButton10", "resCptClear"},
        {"btnSet", "resCptbtnSet"},
        {"dxBarLargeButtonLvQuery", "resCptActionUartQuery"},
        {"dxBarLargeButtonLvWeb", "resOpenWebPage"},
        {"dxBarLargeButtonLvFwUp", "resCptFwForm"},
        {"dxBarEditSearchWord", "resSearchWord"},
        {"dxBarEditSearchPort", "resPort"},
        {"dxBarSeparatorSetUdpParam", "resSearchParamSet"},
        {"dxBarSeparatorSetUartParam", "resSerialParamSet"},
        {"dxBarComboCommName", "resSerialName"},
        {"dxBarComboBaud", "resBaud"},
        {"dxBarComboParity", "resParity"},
        {"dxBarComboByteSize", "resDataBit"},
        {"dxBarComboStopBits", "resStopBit"},
        {"dxBarComboFC", "resFC"},
        {"cxGroupBoxExport", "resCptActionExport"},
        {"cxTextEditExport", "resCptExportFile"},
        {"ActionSaveFile", "resCptActionSaveFile"},
        {"cxButtonPerformExport", "resCptActionSaveFile"},
        {"cxGroupBoxImport", "resCptcxGBoxImport"},
        {"cxComboBoxImport", "resCptImportFile"},
        {"ActionLoadFile", "resCptActionLoadFile"},
        {"cxButtonPerformImport", "resCptActionLoadFile"},
        {"cxButtonClearall", "resCptcxBtnClearAll"},
        {"cxButtonSaveas", "resCptcxBtnSaveas"},
        {"cxButtonRun", "resCptcxBtnRun"},
        {"cxButtonStop", "resCptcxBtnStop"},
    };
    // For plain captions the tag is the control name, and the column is 0.
    for (const auto &[control, res] : captions)
        rows.append({QString::fromLatin1(control), QString::fromLatin1(control), wCaption, 0,
                     QString::fromLatin1(res)});
    // The " hint" suffix keeps this tag apart from the column tags of the same list control.
    rows.append({QStringLiteral("cxListViewDevs hint"), QStringLiteral("cxListViewDevs"), wHint, 0,
                 QStringLiteral("resHintLvDevs")});
    const char *columns[] = {"resCptLvDevSel", "resCptLvDevIP", "resCptLvDevName", "resCptLvDevMAC",
                             "resCptLvDevVer"};
    // The titles are checked in header order, 0 to 4. For example, "cxListViewDevs column 2"
    // expects resCptLvDevName.
    for (int c = 0; c < 5; ++c)
        rows.append({QStringLiteral("cxListViewDevs column %1").arg(c),
                     QStringLiteral("cxListViewDevs"), wColumn, c,
                     QString::fromLatin1(columns[c])});
    // For wRow rows the tag is matched against the UserRole data in column 0 of an item, not
    // against its text.
    rows.append({QStringLiteral("cxVerticalGrid1CategoryRow_Can"),
                 QStringLiteral("cxVerticalGrid1"), wRow, 0,
                 QStringLiteral("resCptcxVGridCateRow_Can")});
    // Each code builds both names. For example, "0B" gives the tag "cxdtrw_0B" and the resource
    // "resCptcxdtw_0B".
    for (const char *code : {"01", "03", "04", "0B", "0C", "10", "11", "20", "21", "22",
                             "25", "26", "27", "28", "00", "02", "0D", "0E", "12", "13"})
        rows.append({QStringLiteral("cxdtrw_") + QLatin1String(code),
                     QStringLiteral("cxVerticalGrid1"), wRow, 0,
                     QStringLiteral("resCptcxdtw_") + QLatin1String(code)});
    return rows;
}

/// The text a control shows: an action's or a button's text, a box's title, a label's text,
/// or for an edit or a list the label in front of it.
inline QString Shown(const QObject *ARoot, const TCaptionRow &ARow) {
    // findChild searches all descendants recursively and returns the first object with this name.
    QObject *o = ARoot->findChild<QObject *>(ARow.Control);
    // Misses return a readable placeholder instead of failing, so a comparison shows which control
    // was not found.
    if (!o)
        return QStringLiteral("<no %1>").arg(ARow.Control);
    if (ARow.What == wHint)
        return qobject_cast<QWidget *>(o)->toolTip();
    if (ARow.What == wColumn)
        return qobject_cast<QTreeWidget *>(o)->headerItem()->text(ARow.Column);
    if (ARow.What == wRow) {
        // The iterator walks every item, children included, in pre-order. The first item whose tag
        // matches wins.
        for (QTreeWidgetItemIterator it(qobject_cast<QTreeWidget *>(o)); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == ARow.Tag)
                return (*it)->text(0);
        return QStringLiteral("<no row %1>").arg(ARow.Tag);
    }
    // The casts are tried in order, and the first type that matches decides which text is read.
    if (auto *a = qobject_cast<QAction *>(o))
        return a->text();
    if (auto *b = qobject_cast<QAbstractButton *>(o))
        return b->text();
    if (auto *g = qobject_cast<QGroupBox *>(o))
        return g->title();
    if (auto *l = qobject_cast<QLabel *>(o))
        return l->text();
    // This covers edits, combos and other controls with no caption of their own. The text comes
    // from the first label whose buddy is this control.
    for (const QLabel *l : ARoot->findChildren<QLabel *>())
        if (l->buddy() == o)
            return l->text();
    return QStringLiteral("<no caption for %1>").arg(ARow.Control);
}

/// The resource text of a name in English or in the built-in Chinese.
inline QString ResText(const QString &AsRes, bool AbChinese) {
    // This is a linear search over ResTexts. Names compare as Latin-1, and the chosen text is
    // decoded from UTF-8. If a name appears twice, the first entry wins.
    for (const TResText &r : ResTexts())
        if (AsRes == QLatin1String(r.Name))
            return QString::fromUtf8(AbChinese ? r.Zh : r.En);
    // An unknown name returns a placeholder, so the comparison fails with the name visible.
    return QStringLiteral("<no resource %1>").arg(AsRes);
}
