/*
 * Builds the export group box: an unwrapped text box above a row with a file-name field and a save
 * button, plus the checkable toolbar action that turns marking on. Toggling that action switches
 * the shared TExportMarks, refills the box from the grid's marked command rows and proposes a file
 * name. Every later change of the marks refills the box again. Saving writes whatever text the box
 * holds at that moment, so operator edits last until the marks change or the action is toggled.
 */
#include "uExportPanel.h"
#include "uBatchFile.h"
#include "uExportMarks.h"
#include "uIcons.h"
#include "uLanguageRes.h"
#include "uLogCtrl.h"
#include "uMainActions.h"
#include "uParamArea.h"
#include "uParamGrid.h"
#include "uUiError.h"
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

TExportPanel::TExportPanel(const TMainPartContext &ACtx)
    : QGroupBox(QStringLiteral("导出"), ACtx.ParamArea), FGrid(ACtx.ParamArea->Grid()),
      FLog(ACtx.Log) {
    setObjectName(QStringLiteral("cxGroupBoxExport"));
    FExportBox = new QPlainTextEdit(this);
    FExportBox->setObjectName(QStringLiteral("cxRichEditIE"));
    // No wrapping keeps each exported command on one visual line.
    FExportBox->setLineWrapMode(QPlainTextEdit::NoWrap);
    FFileLabel = new QLabel(QStringLiteral("指定文件名:"), this);
    FFileBox = new QLineEdit(this);
    FFileBox->setObjectName(QStringLiteral("cxTextEditExport"));
    FFileLabel->setBuddy(FFileBox);
    FActionSaveFile = new QAction(QStringLiteral("执行导出"), this);
    FActionSaveFile->setObjectName(QStringLiteral("ActionSaveFile"));
    FSaveButton = new QToolButton(this);
    FSaveButton->setObjectName(QStringLiteral("cxButtonPerformExport"));
    // As the default action, the button takes its text and enabled state from the action, so
    // Retranslate only needs to set the action.
    FSaveButton->setDefaultAction(FActionSaveFile);
    FSaveButton->setToolButtonStyle(Qt::ToolButtonTextOnly);

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(FFileLabel);
    fileRow->addWidget(FFileBox, 1);
    fileRow->addWidget(FSaveButton);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(4, 4, 4, 4);
    box->addWidget(FExportBox, 1);
    box->addLayout(fileRow);

    FActionExport =
        TMainActions::NewAction(this, "ActionExport", QStringLiteral("导出"), TToolIcon::Export);
    FActionExport->setCheckable(true);
    connect(FActionExport, &QAction::toggled, this, &TExportPanel::ActionExportExecute);
    connect(FActionSaveFile, &QAction::triggered, this, &TExportPanel::ActionSaveFileExecute);

    FMarks = new TExportMarks(this);
    // The grid gets the marks object so clicks on its rows toggle marks; each MarksChanged then
    // rebuilds the box's text.
    FGrid->SetExportMarks(FMarks);
    connect(FMarks, &TExportMarks::MarksChanged, this, &TExportPanel::RefillExportBox);
    QAbstractItemModel *rows = FGrid->model();
    // Any insert, removal or reset of grid rows re-checks whether exporting is possible; the
    // direct call below sets the state for the rows present at construction.
    connect(rows, &QAbstractItemModel::rowsInserted, this, &TExportPanel::UpdateExportEnabled);
    connect(rows, &QAbstractItemModel::rowsRemoved, this, &TExportPanel::UpdateExportEnabled);
    connect(rows, &QAbstractItemModel::modelReset, this, &TExportPanel::UpdateExportEnabled);
    UpdateExportEnabled();
    // Hidden until the export action is checked.
    setVisible(false);
    ACtx.ParamArea->AddSplitPanel(this);
}

QList<TToolEntry> TExportPanel::ToolEntries() const {
    return {{TToolSlot::Transfer, FActionExport, {}, true}};
}

QString TExportPanel::ProposedFileName(const QDateTime &ANow) {
    return ANow.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".txt");
}

QString TExportPanel::ExportTextByGridRowSelect() const {
    QList<QPair<QString, QString>> marked;
    // A row contributes only when it is marked and has at least one editor, as its command word
    // and parameter text, in the order CmdRows yields them.
    for (QTreeWidgetItem *row : FGrid->CmdRows())
        if (FMarks->IsMarked(TParamGrid::RowName(row)) && FGrid->EditorCount(row) > 0)
            marked.append({FGrid->GetsCmdWordByGridRow(row), FGrid->GetsParamsByGridRow(row)});
    return ExportSetText(marked);
}

void TExportPanel::RefillExportBox() {
    // The box shows plain line ends; the file gets CR LF when it is saved.
    QString text = ExportTextByGridRowSelect();
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    FExportBox->setPlainText(text);
}

void TExportPanel::ActionExportExecute(bool AbOn) {
    // Marks are switched first so the refill below reads the new marking state.
    FMarks->SetOn(AbOn);
    RefillExportBox();
    FFileBox->setText(ProposedFileName(QDateTime::currentDateTime()));
    setVisible(AbOn);
}

void TExportPanel::ActionSaveFileExecute() {
    QString err;
    // The text is taken from the box, not regenerated, so manual edits are saved; on failure the
    // error is shown and no hint is logged.
    if (!WriteExportFile(FFileBox->text(), FExportBox->toPlainText(), err)) {
        ShowUiError(this, err);
        return;
    }
    // A bare name lands in the current folder, which the operator may not know.
    if (FLog)
        FLog->AddHint(
            QStringLiteral("Export saved to %1")
                .arg(QDir::toNativeSeparators(QFileInfo(FFileBox->text()).absoluteFilePath())));
}

void TExportPanel::UpdateExportEnabled() {
    FActionExport->setEnabled(FGrid->RowCount(2) > 1);
}

void TExportPanel::Retranslate() {
    // The action's text and the group box title share one resource.
    FActionExport->setText(GetResText(QStringLiteral("resCptActionExport")));
    setTitle(GetResText(QStringLiteral("resCptActionExport")));
    FFileLabel->setText(GetResText(QStringLiteral("resCptExportFile")));
    FActionSaveFile->setText(GetResText(QStringLiteral("resCptActionSaveFile")));
}
