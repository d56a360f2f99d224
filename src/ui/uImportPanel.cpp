/*
 * Builds the import panel's widgets, then places the panel in the splitter right after the
 * parameter area and hidden. The checkable import action drives two slots: ActionImportExecute
 * frees the command rows and makes them again when on, and ShowInPlaceOfParams swaps the panel
 * with the parameter area. The rows live in FFrameDictionary keyed from 0, which is empty while
 * import is off, so loading, saving and running work through that map. RunBatch checks every row
 * into steps before any is queued on FGroup; each queued job is RunJob, which sends one row to
 * every checked device, waits in a local event loop for all exchanges, writes the audit trail and
 * then waits out the rest of the row's delay.
 */
#include "uImportPanel.h"
#include "uAuditLog.h"
#include "uBatchRunner.h"
#include "uCommandFrame.h"
#include "uDevList.h"
#include "uDevice.h"
#include "uDmDatabase.h"
#include "uIcons.h"
#include "uJobPool.h"
#include "uLanguageRes.h"
#include "uMainActions.h"
#include "uModeController.h"
#include "uNestedWait.h"
#include "uParamArea.h"
#include "uSendIntf.h"
#include "uTRX.h"
#include "uTextUtil.h"
#include "uUiError.h"
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The save dialog's filter; only opening accepts the export format as well.
const QString cBatchFilter = QStringLiteral("Bin File (*.ini);;All File (*.*)");
// Loading also takes an export (AT commands, one per line).
const QString cOpenFilter = QStringLiteral(
    "Batch or export file (*.ini *.txt);;Bin File (*.ini);;Export file (*.txt);;All File (*.*)");

} // namespace

TImportPanel::TImportPanel(const TMainPartContext &ACtx)
    : QGroupBox(QStringLiteral("导入"), ACtx.Columns), FMode(ACtx.Mode), FParamArea(ACtx.ParamArea),
      FColumns(ACtx.Columns) {
    setObjectName(QStringLiteral("cxGroupBoxImport"));
    FActionImport =
        TMainActions::NewAction(this, "ActionImport", QStringLiteral("导入"), TToolIcon::Import);
    // Checkable so that toggled(bool) carries the on and off state to both connected slots.
    FActionImport->setCheckable(true);
    // Owned by the panel, except while a job is running at destruction, when the destructor
    // detaches it.
    FGroup = new TJobGroup(nullptr, this);
    FGroup->setObjectName(QStringLiteral("FGroup"));

    FFileLabel = new QLabel(QStringLiteral("选择导入文件:"), this);
    FFileBox = new QComboBox(this);
    FFileBox->setObjectName(QStringLiteral("cxComboBoxImport"));
    FFileBox->setEditable(true);
    FFileBox->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Both the combo and its line edit are watched, since a press on the edit area goes to the
    // line edit and not to the combo; eventFilter turns either press into a file pick.
    FFileBox->installEventFilter(this);
    FFileBox->lineEdit()->installEventFilter(this);
    FFileLabel->setBuddy(FFileBox);
    FActionLoadFile = new QAction(QStringLiteral("执行导入"), this);
    FActionLoadFile->setObjectName(QStringLiteral("ActionLoadFile"));
    FLoadButton = new QToolButton(this);
    FLoadButton->setObjectName(QStringLiteral("cxButtonPerformImport"));
    FLoadButton->setDefaultAction(FActionLoadFile);
    FLoadButton->setToolButtonStyle(Qt::ToolButtonTextOnly);

    FHint = new QLabel(this);
    FHint->setObjectName(QStringLiteral("cxLabelISelectedDevsHint"));
    FHint->setStyleSheet(QStringLiteral("color: red;"));
    FHint->setWordWrap(true);
    auto newButton = [this](const char *AsName, const QString &AsCaption) {
        auto *b = new QPushButton(AsCaption, this);
        b->setObjectName(QString::fromLatin1(AsName));
        return b;
    };
    FClearAll = newButton("cxButtonClearall", QStringLiteral("清除所有"));
    FSaveAs = newButton("cxButtonSaveas", QStringLiteral("导出到文件"));
    FRun = newButton("cxButtonRun", QStringLiteral("运行"));
    FStop = newButton("cxButtonStop", QStringLiteral("停止"));

    // The header above the rows, column by column as in a row.
    FChooseAll = new QCheckBox(QStringLiteral("Choose all command"), this);
    FChooseAll->setObjectName(QStringLiteral("cxCheckBoxChooseAll"));
    FEnterAll = new QCheckBox(QStringLiteral("Enter"), this);
    FEnterAll->setObjectName(QStringLiteral("cxCheckBoxEnterAll"));
    auto *hexLabel = new QLabel(QStringLiteral("Hex"), this);
    hexLabel->setObjectName(QStringLiteral("cxLabelHex"));
    auto *delayLabel = new QLabel(QStringLiteral("Delay(ms)"), this);
    delayLabel->setObjectName(QStringLiteral("cxLabelDelay"));
    // The same column widths the rows use, so each header label sits above its column in every
    // row.
    const TCommandFrame::TColumns c = TCommandFrame::Columns(fontMetrics());
    hexLabel->setFixedWidth(c.iHex);
    FEnterAll->setFixedWidth(c.iEnter);
    delayLabel->setFixedWidth(c.iDelay);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(c.iSpacing);
    header->addWidget(FChooseAll, 1);
    header->addWidget(hexLabel);
    header->addWidget(FEnterAll);
    // Room for the row's number column, which has no header label.
    header->addSpacing(c.iNo);
    header->addWidget(delayLabel);

    // Created without a parent: setWidget below gives it to the scroll area.
    FRowPanel = new QWidget;
    FRowPanel->setObjectName(QStringLiteral("RzPanel1"));
    auto *rows = new QVBoxLayout(FRowPanel);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    // The stretch keeps the rows packed at the top; CreateRows inserts each row before it.
    rows->addStretch(1);
    FScroll = new QScrollArea(this);
    FScroll->setObjectName(QStringLiteral("RzPanel1Scroll"));
    FScroll->setWidgetResizable(true);
    FScroll->setFrameShape(QFrame::NoFrame);
    FScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FScroll->setWidget(FRowPanel);
    // The header keeps its columns over the rows when the scroll bar comes.
    FScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // This matches the rows' narrower width only because the vertical bar is always shown.
    header->addSpacing(FScroll->verticalScrollBar()->sizeHint().width());

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(FFileLabel);
    fileRow->addWidget(FFileBox, 1);
    fileRow->addWidget(FLoadButton);
    // The hint names every selected device: it gets the whole width, the buttons a row below.
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(FClearAll);
    buttons->addWidget(FSaveAs);
    buttons->addWidget(FRun);
    buttons->addWidget(FStop);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(4, 4, 4, 4);
    box->addLayout(fileRow);
    box->addWidget(FHint);
    box->addLayout(buttons);
    box->addLayout(header);
    box->addWidget(FScroll, 1);

    ChooseOpenFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), FFileBox->currentText(), cOpenFilter);
    };
    ChooseSaveFile = [this] {
        QFileDialog dialog(this, QStringLiteral("Save"), QString(), cBatchFilter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("ini"));
        // Its question would be whether to replace the file, which a save never does.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // Empty when the dialog is cancelled or returns no file, which SaveBatch takes as "do not
        // save".
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
    ConfirmAppend = [this](const QString &AsFileName) {
        return QMessageBox::question(this, QStringLiteral("Save"), AppendQuestion(AsFileName)) ==
               QMessageBox::Yes;
    };

    connect(FActionImport, &QAction::toggled, this, &TImportPanel::ActionImportExecute);
    connect(FActionImport, &QAction::toggled, this, &TImportPanel::ShowInPlaceOfParams);
    connect(ACtx.Mode, &TModeController::TrxChanged, this, &TImportPanel::ShowSelectedDevsHint);
    connect(ACtx.DevList, &TDevListPanel::SelectionChanged, this,
            &TImportPanel::ShowSelectedDevsHint);
    // Loads whatever text the box holds, whether typed or set by PickAndLoadFile.
    connect(FActionLoadFile, &QAction::triggered, this,
            [this] { LoadBatchFile(FFileBox->currentText()); });
    connect(FClearAll, &QPushButton::clicked, this, &TImportPanel::ClearBatchRows);
    connect(FSaveAs, &QPushButton::clicked, this, &TImportPanel::SaveBatch);
    connect(FRun, &QPushButton::clicked, this, &TImportPanel::RunBatch);
    connect(FStop, &QPushButton::clicked, this, &TImportPanel::StopBatch);
    // clicked, not toggled: only an operator's click spreads to the rows, while setChecked on this
    // box changes no row.
    connect(FChooseAll, &QCheckBox::clicked, this, [this](bool AbOn) {
        for (TCommandFrame *row : std::as_const(FFrameDictionary))
            row->Choose()->setChecked(AbOn);
    });
    connect(FEnterAll, &QCheckBox::clicked, this, [this](bool AbOn) {
        for (TCommandFrame *row : std::as_const(FFrameDictionary))
            row->Enter()->setChecked(AbOn);
    });
    // Hidden until the import action goes on; ShowInPlaceOfParams shows it.
    setVisible(false);
    // The parameter area's place, which it shares: the same share of the width.
    const int at = FColumns->indexOf(FParamArea) + 1;
    FColumns->insertWidget(at, this);
    FColumns->setStretchFactor(at, 4);
}

QList<TToolEntry> TImportPanel::ToolEntries() const {
    return {{TToolSlot::Transfer, FActionImport, {}, true}};
}

ISend *TImportPanel::Send() const {
    // FMode is a QPointer, so this gives null once the controller is gone and callers must handle
    // null.
    return FMode ? FMode->Trx() : nullptr;
}

// Moves the whole width from the widget being hidden to the one being shown. Example: sizes {200,
// 600, 0} with the parameter area at 1 and the panel at 2 become {200, 0, 600} when on. Both
// widgets must be in FColumns, or indexOf gives -1.
void TImportPanel::ShowInPlaceOfParams(bool AbOn) {
    QList<int> sizes = FColumns->sizes();
    const int from = FColumns->indexOf(AbOn ? static_cast<QWidget *>(FParamArea) : this);
    const int to = FColumns->indexOf(AbOn ? static_cast<QWidget *>(this) : FParamArea);
    sizes[to] = sizes[from];
    sizes[from] = 0;
    setVisible(AbOn);
    FParamArea->setVisible(!AbOn);
    FColumns->setSizes(sizes);
}

void TImportPanel::ShowSelectedDevsHint() {
    ISend *trx = Send();
    // No transceiver leaves the hint empty.
    SetSelectedDevsHint(trx ? trx->GetDevsRowCaption() : QString());
}

TImportPanel::~TImportPanel() {
    // Release cancels the group first, so IsRunning below is true only while a started job has not
    // returned.
    Release();
    if (FGroup->IsRunning()) {
        // A row is waiting its delay in a nested event loop further up the stack: the group
        // must outlive this panel until that row returns to it.
        FGroup->setParent(nullptr);
        connect(FGroup, &TJobGroup::Done, FGroup, &QObject::deleteLater);
    }
}

QList<TrBatchRow> TImportPanel::BatchRows() const {
    QList<TrBatchRow> rows;
    // QMap iterates in key order, so the list runs from key 0 upward.
    for (const TCommandFrame *row : FFrameDictionary)
        rows.append(row->Row());
    return rows;
}

void TImportPanel::ActionImportExecute(bool AbOn) {
    // Rows are always freed first, so a repeated "on" never doubles them; switching off discards
    // the rows' contents.
    FreeRows();
    if (AbOn)
        CreateRows();
}

void TImportPanel::CreateRows() {
    auto *rows = static_cast<QVBoxLayout *>(FRowPanel->layout());
    for (int key = 0; key < cBatchRowCount; ++key) {
        // Parented to the row panel; deleting a row also takes it out of the layout.
        auto *row = new TCommandFrame(key, FRowPanel);
        // In key order from the top; the stretch stays below the last row.
        rows->insertWidget(rows->count() - 1, row);
        FFrameDictionary.insert(key, row);
    }
}

void TImportPanel::FreeRows() {
    for (TCommandFrame *row : std::as_const(FFrameDictionary))
        delete row;
    FFrameDictionary.clear();
}

void TImportPanel::ClearBatchRows() {
    // A default TrBatchRow empties the row.
    for (TCommandFrame *row : std::as_const(FFrameDictionary))
        row->SetRow(TrBatchRow());
}

void TImportPanel::LoadBatchFile(const QString &AsFileName) {
    // The rows are cleared even when the load fails; the rows the load yielded before its error
    // stay filled. File rows whose key has no frame are skipped, so with import off nothing is
    // filled but an error is still shown.
    const TrBatchLoad load = LoadImportFile(AsFileName);
    ClearBatchRows();
    for (int key = 0; key < load.Rows.size(); ++key)
        if (TCommandFrame *row = FFrameDictionary.value(key))
            row->SetRow(load.Rows.at(key));
    if (!load.Ok())
        ShowUiError(this, load.sError);
}

void TImportPanel::PickAndLoadFile() {
    // A cancelled dialog, or no hook, keeps the box's current text, and that file is loaded again.
    const QString file = ChooseOpenFile ? ChooseOpenFile() : QString();
    if (!file.isEmpty())
        FFileBox->setEditText(file);
    LoadBatchFile(FFileBox->currentText());
}

bool TImportPanel::eventFilter(QObject *AWatched, QEvent *AEvent) {
    // Any press on the box or its edit field is swallowed by returning true and becomes a file
    // pick, so the press itself never reaches the widget.
    if (AEvent->type() == QEvent::MouseButtonPress &&
        (AWatched == FFileBox || AWatched == FFileBox->lineEdit())) {
        // The dialog opens once the press has been handled, not inside it.
        QTimer::singleShot(0, this, &TImportPanel::PickAndLoadFile);
        return true;
    }
    return QGroupBox::eventFilter(AWatched, AEvent);
}

void TImportPanel::SaveBatch() {
    // With import off there are no rows to save, and no dialog is shown.
    if (FFrameDictionary.isEmpty())
        return;
    const QString file = ChooseSaveFile ? ChooseSaveFile() : QString();
    if (file.isEmpty())
        return;
    // With no ConfirmAppend hook, an existing file is appended to without asking.
    if (QFileInfo::exists(file) && ConfirmAppend && !ConfirmAppend(file))
        return;
    // SaveBatchRows errors are left to RunGuarded.
    RunGuarded(this, [&] { SaveBatchRows(file, BatchRows()); });
}

QString TImportPanel::AppendQuestion(const QString &AsFileName) {
    // %1 is the file in the platform's path style; %2 is the row count, used twice.
    return QStringLiteral("%1 exists. The %2 rows are added at its end; its lines stay in front "
                          "of them (a load shows the first %2). Append?")
        .arg(QDir::toNativeSeparators(AsFileName))
        .arg(cBatchRowCount);
}

void TImportPanel::RunBatch() {
    // Every row is checked before the first job is added: a refused run leaves the group as it
    // was, ready for the next run (or still running an earlier batch).
    QList<TrBatchStep> steps;
    QString error;
    // A failed conversion sets error itself; only converted steps go on to the character check,
    // which falls back to the UDP limit when the sender is not a TTrx.
    if (BatchSteps(BatchRows(), steps, error)) {
        TTrx *trx = dynamic_cast<TTrx *>(Send());
        error = BatchRefusal(steps, trx ? trx->MaxWireChar() : cUdpMaxChar, QStringLiteral("Row"));
    }
    if (!error.isEmpty()) {
        ShowUiError(this, error);
        return;
    }
    // Queued jobs may run after the panel is destroyed; the guard makes them do nothing then.
    QPointer<TImportPanel> self(this);
    for (const TrBatchStep &step : std::as_const(steps))
        FGroup->Add([self, job = step.Job] {
            if (self)
                self->RunJob(job);
        });
    FGroup->Run();
}

void TImportPanel::RunJob(const TCommands &AJob) {
    // The row goes to every checked device through its queue, so its reply is matched as every
    // order's is (the grid's waiting orders never take it). It waits its delay, and for replies
    // at least one send period; the delay is waited even when the send fails, so the next row
    // keeps its spacing.
    TTrx *trx = dynamic_cast<TTrx *>(Send());
    const QString text = BatchSendText(AJob.Command, AJob.Hex, AJob.Enter);
    // Each exchange is held by pointer, so its address, which the Done connection uses, stays
    // fixed while the vector grows.
    std::vector<std::unique_ptr<TBatchExchange>> exchanges;
    QEventLoop loop;
    // True for an empty vector: with no checked device or no transceiver the loop is never entered
    // and only the delay is waited.
    auto allDone = [&exchanges] {
        return std::all_of(exchanges.begin(), exchanges.end(),
                           [](const auto &AEx) { return AEx->Finished(); });
    };
    QString error;
    QElapsedTimer clock;
    clock.start();
    try {
        for (int i = 0; trx && i < trx->Devices().Count(); ++i) {
            TDevice *dev = trx->Devices().Items(i);
            if (!dev->DbChecked)
                continue;
            exchanges.push_back(std::make_unique<TBatchExchange>(trx, dev, text, AJob.Delay,
                                                                 trx->SendTimer().interval()));
            // Each Done checks all exchanges, so the last one to finish quits the loop.
            connect(exchanges.back().get(), &TBatchExchange::Done, &loop, [&] {
                if (allDone())
                    loop.quit();
            });
        }
        // Index-based above: a send pauses with the event loop running.
        for (size_t i = 0; i < exchanges.size(); ++i)
            exchanges.at(i)->Start();
    } catch (...) {
        // The text is kept and shown after the row's delay rather than at once.
        error = CurrentExceptionText();
    }
    // Taken before the nested loops, since the panel can be destroyed while they run.
    QPointer<TImportPanel> self(this);
    if (!allDone())
        loop.exec();
    // A trail that cannot be written is said once, after the row; the writes stand.
    QString auditError;
    // Only the first error is shown: a send error wins over audit errors, and among audit errors
    // the first wins.
    for (const auto &ex : exchanges)
        if (TrAuditEntry entry;
            BatchAuditEntry(AJob, *ex, QStringLiteral("window"), QString(), entry) &&
            !AppendAudit(entry, DmDatabase(), &auditError) && error.isEmpty())
            error = auditError;
    // The delay counts from before the sends. Example: Delay 500 and exchanges that took 320 ms
    // leave 180 ms to wait; exchanges that took longer give no wait.
    if (const qint64 rest = AJob.Delay - clock.elapsed(); rest > 0)
        WaitWithMessages(int(rest));
    // The error box needs a live panel as its parent.
    if (self && !error.isEmpty())
        ShowUiError(this, error);
}

void TImportPanel::StopBatch() {
    FGroup->Cancel();
}

void TImportPanel::SetSelectedDevsHint(const QString &AsText) {
    FHint->setText(AsText);
}

void TImportPanel::Release() {
    // Cancel comes first, so no queued job starts against rows that are being freed.
    FGroup->Cancel();
    FreeRows();
}

void TImportPanel::Retranslate() {
    FActionImport->setText(GetResText(QStringLiteral("resCptActionImport")));
    setTitle(GetResText(QStringLiteral("resCptcxGBoxImport")));
    FFileLabel->setText(GetResText(QStringLiteral("resCptImportFile")));
    FActionLoadFile->setText(GetResText(QStringLiteral("resCptActionLoadFile")));
    FClearAll->setText(GetResText(QStringLiteral("resCptcxBtnClearAll")));
    FSaveAs->setText(GetResText(QStringLiteral("resCptcxBtnSaveas")));
    FRun->setText(GetResText(QStringLiteral("resCptcxBtnRun")));
    FStop->setText(GetResText(QStringLiteral("resCptcxBtnStop")));
    // The hint text comes from the transceiver, so it is fetched again for the new language.
    ShowSelectedDevsHint();
}
