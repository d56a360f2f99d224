#pragma once
// The export panel under the parameter grid ("cxGroupBoxExport"): while the toolbar's export
// button is down, a click on a command row of the grid marks or unmarks it, and the box shows
// the AT set command of every marked row, in grid order. The operator may edit the text; it is
// saved under a time-stamped name as UTF-16 little-endian with a byte-order mark and CR LF.
//
// As a part of the main window it brings the toolbar's export button (a panel switch: checking
// it releases the import button) and keeps its enabled state.

#include "uMainPart.h"
#include <QDateTime>
#include <QGroupBox>

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class TExportMarks;
class TParamGrid;
class TRichEditCtrl;

class TExportPanel : public QGroupBox, public IMainPart {
    Q_OBJECT
public:
    /// Sits in the parameter area under its grid, whose rows it marks; names saved files in the
    /// context's log.
    explicit TExportPanel(const TMainPartContext &ACtx);

    QList<TToolEntry> ToolEntries() const override;

    /// "yyyymmdd_hhmmss.txt" of ANow.
    static QString ProposedFileName(const QDateTime &ANow);
    /// The AT set commands of the grid's marked command rows, in grid order.
    QString ExportTextByGridRowSelect() const;
    /// The rows marked for export; marking is on while the export button is down.
    TExportMarks *Marks() const { return FMarks; }

    QPlainTextEdit *ExportBox() const { return FExportBox; }
    QLineEdit *FileBox() const { return FFileBox; }
    QToolButton *SaveButton() const { return FSaveButton; }
    /// "执行导出": saves the box's text to the file named in the file box.
    QAction *ActionSaveFile() const { return FActionSaveFile; }
    /// The toolbar's export button.
    QAction *ActionExport() const { return FActionExport; }

    /// The export button went down or up: the grid's marks are shown (all unmarked) or
    /// removed, the box is refilled and a fresh file name proposed; the panel shows exactly
    /// while the button is down.
    void ActionExportExecute(bool AbOn);
    /// Replaces the file with the box's text and names it in the log; a failure goes to the
    /// error box.
    void ActionSaveFileExecute();
    /// The export button works only while the grid has more than one row.
    void UpdateExportEnabled();
    void Retranslate() override;
    /// Saved files are no longer named in the log.
    void Release() override { FLog = nullptr; }

private:
    void RefillExportBox();

    TParamGrid *FGrid;
    TRichEditCtrl *FLog;
    QAction *FActionExport;
    QPlainTextEdit *FExportBox;
    QLabel *FFileLabel;
    QLineEdit *FFileBox;
    QToolButton *FSaveButton;
    QAction *FActionSaveFile;
    TExportMarks *FMarks;
};
