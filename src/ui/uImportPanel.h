#pragma once
// The import panel with the command batch ("cxGroupBoxImport"): while the toolbar's import
// button is down it shows 24 command rows that are filled by hand or from a batch file, saved
// back (appended) to a batch file, and run in row order against the selected devices. A run is
// an ordered job group on the UI thread: each chosen row goes through every selected device's
// queue and waits its delay (and for replies at least one send period) while the window keeps
// working, so Stop, editing and Run (which appends the chosen rows to the running batch) stay
// available.
//
// As a part of the main window it brings the toolbar's import button (a panel switch: checking
// it releases the export button) and takes the parameter area's place while the button is down.

#include "uBatchFile.h"
#include "uMainPart.h"
#include <QGroupBox>
#include <QMap>
#include <QPointer>
#include <functional>

class ISend;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSplitter;
class QToolButton;
class TCommandFrame;
class TJobGroup;
class TModeController;
class TParamArea;

class TImportPanel : public QGroupBox, public IMainPart {
    Q_OBJECT
public:
    /// Takes its column beside the context's parameter area; the batch sends through the mode
    /// controller's current transceiver.
    explicit TImportPanel(const TMainPartContext &ACtx);
    ~TImportPanel() override;

    QList<TToolEntry> ToolEntries() const override;
    /// The toolbar's import button.
    QAction *ActionImport() const { return FActionImport; }
    /// The batch file to open or to save to; empty when the operator cancels. Default: the
    /// file dialogs.
    std::function<QString()> ChooseOpenFile;
    /// The save dialog does not ask about an existing file: ConfirmAppend does.
    std::function<QString()> ChooseSaveFile;
    /// Whether to add the rows at the end of the existing file AsFileName (a save always
    /// appends). Default: a question box with AppendQuestion.
    std::function<bool(const QString &AsFileName)> ConfirmAppend;
    /// The question asked before the rows are added to the existing file AsFileName.
    static QString AppendQuestion(const QString &AsFileName);

    /// The rows by key (0 to 23); empty while import is off.
    const QMap<int, TCommandFrame *> &FrameDictionary() const { return FFrameDictionary; }
    /// The rows' contents in key order.
    QList<TrBatchRow> BatchRows() const;
    TJobGroup *Group() const { return FGroup; }

    /// The import button went down or up: the rows are freed, and made again empty when down.
    void ActionImportExecute(bool AbOn);
    /// Empties every row.
    void ClearBatchRows();
    /// Fills the rows from a batch file, or from an export file (its AT commands chosen, enter
    /// on); a missing file only clears them. An unreadable boolean stops the load with an
    /// error box naming the text, the rows before it stay; a file that yields no row says
    /// why in the box.
    void LoadBatchFile(const QString &AsFileName);
    /// Appends the 24 rows to the file the operator chooses, after ConfirmAppend when it exists;
    /// a file error goes to the error box.
    void SaveBatch();
    /// Adds the chosen rows to the batch and starts it (or extends the running one). A delay
    /// that is not an integer, or a row holding characters the current line cannot carry,
    /// refuses the run with an error box before anything is sent.
    void RunBatch();
    /// Drops the rows not yet started; the running one finishes its send and its delay.
    void StopBatch();
    /// The hint above the rows: the devices the batch goes to.
    void SetSelectedDevsHint(const QString &AsText);
    /// The hint from the current transceiver's selection, in the current language.
    void ShowSelectedDevsHint();
    /// The panel takes the parameter area's place (and width) while import is on.
    void ShowInPlaceOfParams(bool AbOn);
    /// Stops the batch and frees the rows (the window is closing).
    void Release() override;
    void Retranslate() override;

    QComboBox *FileBox() const { return FFileBox; }
    QCheckBox *ChooseAll() const { return FChooseAll; }
    QCheckBox *EnterAll() const { return FEnterAll; }
    QLabel *SelectedDevsHint() const { return FHint; }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    void CreateRows();
    void FreeRows();
    void PickAndLoadFile();
    void RunJob(const TCommands &AJob);
    ISend *Send() const;

    QPointer<TModeController> FMode;
    TParamArea *FParamArea;
    QSplitter *FColumns;
    QAction *FActionImport;
    QMap<int, TCommandFrame *> FFrameDictionary;
    TJobGroup *FGroup;
    QLabel *FFileLabel;
    QComboBox *FFileBox;
    QToolButton *FLoadButton;
    QAction *FActionLoadFile;
    QLabel *FHint;
    QPushButton *FClearAll;
    QPushButton *FSaveAs;
    QPushButton *FRun;
    QPushButton *FStop;
    QCheckBox *FChooseAll;
    QCheckBox *FEnterAll;
    QScrollArea *FScroll;
    QWidget *FRowPanel;
};
