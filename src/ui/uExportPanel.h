#pragma once
// The export panel under the parameter grid ("cxGroupBoxExport"): while the toolbar's export
// button is down, a click on a command row of the grid marks or unmarks it, and the box shows
// the AT set command of every marked row, in grid order. The operator may edit the text; it is
// saved under a time-stamped name as UTF-16 little-endian with a byte-order mark and CR LF.
//
// The panel also owns the exclusive pairing of the export and import buttons (checking one
// releases the other; both may be up) and the export button's enabled state.

#include <QDateTime>
#include <QGroupBox>

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class TExportMarks;
class TMainActions;
class TParamGrid;
class TRichEditCtrl;

class TExportPanel : public QGroupBox {
    Q_OBJECT
public:
    /// Brings the work of AActions' ActionExport and pairs it with ActionImport; marks rows of
    /// AGrid.
    TExportPanel(TMainActions *AActions, TParamGrid *AGrid, QWidget *AParent = nullptr);

    /// "yyyymmdd_hhmmss.txt" of ANow.
    static QString ProposedFileName(const QDateTime &ANow);
    /// The AT set commands of the grid's marked command rows, in grid order.
    QString ExportTextByGridRowSelect() const;
    /// The rows marked for export; marking is on while the export button is down.
    TExportMarks *Marks() const { return FMarks; }

    /// Where a saved export names its file; may stay nullptr.
    TRichEditCtrl *Log = nullptr;

    QPlainTextEdit *ExportBox() const { return FExportBox; }
    QLineEdit *FileBox() const { return FFileBox; }
    QToolButton *SaveButton() const { return FSaveButton; }
    /// "执行导出": saves the box's text to the file named in the file box.
    QAction *ActionSaveFile() const { return FActionSaveFile; }

    /// The export button went down or up: the grid's marks are shown (all unmarked) or
    /// removed, the box is refilled and a fresh file name proposed; the panel shows exactly
    /// while the button is down.
    void ActionExportExecute(bool AbOn);
    /// Replaces the file with the box's text and names it in the log; a failure goes to the
    /// error box.
    void ActionSaveFileExecute();
    /// The export button works only while the grid has more than one row.
    void UpdateExportEnabled();
    void Retranslate();

private:
    void RefillExportBox();

    TMainActions *FActions;
    TParamGrid *FGrid;
    QActionGroup *FGroup;
    QPlainTextEdit *FExportBox;
    QLabel *FFileLabel;
    QLineEdit *FFileBox;
    QToolButton *FSaveButton;
    QAction *FActionSaveFile;
    TExportMarks *FMarks;
};
