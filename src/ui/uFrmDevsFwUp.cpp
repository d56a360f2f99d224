/*
 * Shows the upgrade of a list of modules as one table row per module, and leaves every decision to
 * the campaign member. The operator's file choice and the targets from ParamInit go to the
 * campaign on Start. The campaign's per-module signals then refresh only the cells they touch, and
 * the summary line and buttons follow its state. Every exit path (the destructor, Cancel, closing,
 * Escape through done) calls the campaign's Cancel. The file field is checked on each change, so
 * Start is enabled only for a file whose check passes.
 */
#include "uFrmDevsFwUp.h"

#include "uFrmDevFwUp.h"
#include "uFwUpRows.h"
#include "uFwUpSvr.h"
#include "uIniFwUp.h"
#include "uLanguageRes.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The preferred window size; FormCreate shrinks it to the screen's free area when that is smaller.
constexpr int cWindowWidth = 1000;
constexpr int cWindowHeight = 520;

} // namespace

TFrmDevsFwUp::TFrmDevsFwUp(QWidget *AOwner, TFwUpSvr *ASvr)
    : QDialog(AOwner), FCampaign(ASvr), FRows(new TFwUpRowsModel(&FCampaign, this)) {
    setObjectName(QStringLiteral("FrmDevsFwUp"));
    setAttribute(Qt::WA_DeleteOnClose);
    FormCreate();
}

TFrmDevsFwUp::~TFrmDevsFwUp() {
    // Before the widgets go: the campaign's last signals must not reach them.
    FCampaign.disconnect(this);
    FCampaign.Cancel();
}

void TFrmDevsFwUp::FormCreate() {
    auto *top = new QVBoxLayout(this);
    // The hint and file field come from the same factories as the single module's window.
    cxLabelHint = NewUpgradeHint(this);
    top->addWidget(cxLabelHint);

    auto *fileRow = new QHBoxLayout;
    cxLabelFile = new QLabel(this);
    cxLabelFile->setObjectName(QStringLiteral("cxLabelFile"));
    cxButtonEditFile = NewFirmwareFileEdit(this);
    cxLabelFile->setBuddy(cxButtonEditFile);
    fileRow->addWidget(cxLabelFile);
    fileRow->addWidget(cxButtonEditFile, 1);
    top->addLayout(fileRow);
    cxLabelFileCheck = new QLabel(this);
    cxLabelFileCheck->setObjectName(QStringLiteral("cxLabelFileCheck"));
    cxLabelFileCheck->setWordWrap(true);
    cxLabelFileCheck->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(cxLabelFileCheck);
    // The path is stored in the settings only when it names an existing file, so a half-typed path
    // never replaces the stored one. The check text and Start's state follow every edit.
    connect(cxButtonEditFile, &QLineEdit::textChanged, this, [this] {
        const QString file = cxButtonEditFile->text();
        if (QFileInfo(file).isFile())
            gIniFwUp.FwUpPath = file;
        ShowFileCheck();
        UpdateButtons();
    });

    cxGridDevs = new QTableView(this);
    cxGridDevs->setObjectName(QStringLiteral("cxGridDevs"));
    cxGridDevs->setModel(FRows);
    cxGridDevs->setItemDelegateForColumn(TFwUpRowsModel::colProgress,
                                         new TFwUpProgressDelegate(cxGridDevs));
    cxGridDevs->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGridDevs->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGridDevs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGridDevs->setWordWrap(false);
    cxGridDevs->setTextElideMode(Qt::ElideRight);
    cxGridDevs->verticalHeader()->hide();
    // Fixed widths: sizing to the contents would measure every row at each progress tick.
    const QFontMetrics fm = cxGridDevs->fontMetrics();
    QHeaderView *header = cxGridDevs->horizontalHeader();
    cxGridDevs->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    cxGridDevs->verticalHeader()->setDefaultSectionSize(fm.height() + 8);
    // The step takes what the others leave, so on a small screen the result still shows (the
    // whole step is its cell's hint).
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(TFwUpRowsModel::colStep, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    header->resizeSection(TFwUpRowsModel::colIp,
                          fm.horizontalAdvance(QStringLiteral("255.255.255.255")) + 24);
    header->resizeSection(TFwUpRowsModel::colMac,
                          fm.horizontalAdvance(QStringLiteral("DDDDDDDDDDDD")) + 24);
    header->resizeSection(TFwUpRowsModel::colProgress, 140);
    // Sized for a long failure text, so a typical result is not elided.
    header->resizeSection(TFwUpRowsModel::colResult,
                          fm.horizontalAdvance(QStringLiteral("failure: Firmware does not match")) +
                              16);
    top->addWidget(cxGridDevs, 1);

    auto *buttons = new QHBoxLayout;
    cxLabelSummary = new QLabel(this);
    cxLabelSummary->setObjectName(QStringLiteral("cxLabelSummary"));
    cxLabelSummary->setWordWrap(true);
    cxButtonStartUp = new QPushButton(this);
    cxButtonStartUp->setObjectName(QStringLiteral("cxButtonStartUp"));
    cxButtonStartUp->setDefault(true);
    connect(cxButtonStartUp, &QPushButton::clicked, this, [this] { cxButtonStartUpClick(); });
    cxButtonCancel = new QPushButton(this);
    cxButtonCancel->setObjectName(QStringLiteral("cxButtonCancel"));
    connect(cxButtonCancel, &QPushButton::clicked, this, &TFrmDevsFwUp::cxButtonCancelClick);
    buttons->addWidget(cxLabelSummary, 1);
    buttons->addWidget(cxButtonStartUp);
    buttons->addWidget(cxButtonCancel);
    top->addLayout(buttons);

    // A module starting or ending can change its step, progress and result cells and the counts in
    // the summary. So the whole range from step to result is refreshed, and the summary is too.
    connect(&FCampaign, &TFwUpCampaign::moduleStarted, this, [this](int AiIndex) {
        FRows->RowChanged(AiIndex, TFwUpRowsModel::colStep, TFwUpRowsModel::colResult);
        ShowSummary();
    });
    // Step and progress signals refresh a single cell each and leave the summary alone, keeping
    // progress ticks cheap.
    connect(&FCampaign, &TFwUpCampaign::moduleStep, this, [this](int AiIndex) {
        FRows->RowChanged(AiIndex, TFwUpRowsModel::colStep, TFwUpRowsModel::colStep);
    });
    connect(&FCampaign, &TFwUpCampaign::moduleProgress, this, [this](int AiIndex) {
        FRows->RowChanged(AiIndex, TFwUpRowsModel::colProgress, TFwUpRowsModel::colProgress);
    });
    connect(&FCampaign, &TFwUpCampaign::moduleEnded, this, [this](int AiIndex) {
        FRows->RowChanged(AiIndex, TFwUpRowsModel::colStep, TFwUpRowsModel::colResult);
        ShowSummary();
    });
    // Only the end of the whole campaign re-enables Start and makes the file field editable again.
    connect(&FCampaign, &TFwUpCampaign::finished, this, [this] {
        ShowSummary();
        UpdateButtons();
    });

    Retranslate();
    // Within a small screen; the columns stay as they are and the list scrolls.
    const QRect screenArea = screen()->availableGeometry();
    // Each side is the smaller of the preferred size and the screen's free area, e.g. a 1366x480
    // area gives 1000x480.
    resize(qMin(cWindowWidth, screenArea.width()), qMin(cWindowHeight, screenArea.height()));
}

void TFrmDevsFwUp::ParamInit(const QString &AsFileName, const QList<TrFwUpTarget> &ATargets) {
    // While a campaign runs, the rows it works on stay as they are and new targets are ignored.
    if (FCampaign.IsRunning())
        return;
    // A new set of targets drops the reason for the last refusal, so the summary shows the new
    // count.
    FsRefusal.clear();
    FRows->SetTargets(ATargets);
    // When the field already holds this name, setting it again would not run the change handler,
    // so the check is rerun directly. Otherwise the handler runs the check, stores the path and
    // updates the buttons.
    if (cxButtonEditFile->text() == AsFileName)
        ShowFileCheck();
    else
        cxButtonEditFile->setText(AsFileName);
    ShowSummary();
    UpdateButtons();
}

bool TFrmDevsFwUp::cxButtonStartUpClick() {
    if (FCampaign.IsRunning())
        return false;
    // The MAC check as the single module's window last had it.
    FCampaign.SetNoChkMac(gIniFwUp.FwUpChkMac);
    // The file is taken from the field as it is now, not from the stored setting.
    const bool started = FCampaign.Start(cxButtonEditFile->text(), FRows->Targets());
    // The refusal is kept only for a failed start, so a successful one clears any earlier reason
    // from the summary.
    FsRefusal = started ? QString() : FCampaign.Refusal();
    if (started)
        FRows->SetStarted();
    ShowSummary();
    UpdateButtons();
    return started;
}

void TFrmDevsFwUp::cxButtonCancelClick() {
    FCampaign.Cancel();
}

void TFrmDevsFwUp::ShowFileCheck() {
    const QString file = cxButtonEditFile->text();
    // An empty field gets the plain request for a file and keeps whatever colour the last check
    // set.
    if (file.isEmpty()) {
        cxLabelFileCheck->setText(GetResText(QStringLiteral("resSpecifyCorrectFile")));
        return;
    }
    const TrFwFileCheck check = CheckFirmwareFile(file);
    cxLabelFileCheck->setText(
        check.bOk ? CaptionByLanguage("resFwUpManyFileOk", "固件标识 %1，镜像 %2 字节",
                                      "Type flag %1, image of %2 bytes")
                        .arg(check.sFlag)
                        .arg(check.iImageSize)
                  : CaptionByLanguage("resFwUpManyFileBad", "无法发送：%1", "Cannot be sent: %1")
                        .arg(check.sReason));
    // A failed check turns the line red; a passed one goes back to the default colour.
    cxLabelFileCheck->setStyleSheet(check.bOk ? QString() : QStringLiteral("color: #c62828;"));
}

void TFrmDevsFwUp::ShowSummary() {
    QString text;
    const int count = int(FRows->Targets().size());
    // The cases are tried in order. No targets, then a refused start, then a campaign that has not
    // counted any module yet, then a running one; otherwise the final tally is shown.
    if (count == 0)
        text = CaptionByLanguage("resFwUpManyNoneTicked", "设备列表中没有勾选的模块",
                                 "No module is ticked in the device list");
    else if (!FsRefusal.isEmpty())
        text = CaptionByLanguage("resFwUpManyNotStarted", "未开始：%1", "Not started: %1")
                   .arg(FsRefusal);
    else if (FCampaign.Count() == 0)
        text = CaptionByLanguage("resFwUpManyCount", "%1 个模块", "%1 modules").arg(count);
    else if (FCampaign.IsRunning())
        text =
            CaptionByLanguage("resFwUpManyRunningSummary", "升级中 %1 个，已结束 %2 个，共 %3 个",
                              "%1 upgrading, %2 ended, of %3")
                .arg(FCampaign.CountOf(fsRunning))
                .arg(count - FCampaign.CountOf(fsRunning) - FCampaign.CountOf(fsWaiting))
                .arg(count);
    else
        text = CaptionByLanguage("resFwUpManySummary", "成功 %1 个，失败 %2 个，取消 %3 个",
                                 "%1 succeeded, %2 failed, %3 cancelled")
                   .arg(FCampaign.CountOf(fsSuccess))
                   .arg(FCampaign.CountOf(fsFailure))
                   .arg(FCampaign.CountOf(fsCancelled));
    cxLabelSummary->setText(text);
}

void TFrmDevsFwUp::UpdateButtons() {
    const bool running = FCampaign.IsRunning();
    // Start needs all three: no campaign running, at least one target and a file that passes the
    // check.
    cxButtonStartUp->setEnabled(!running && !FRows->Targets().isEmpty() &&
                                CheckFirmwareFile(cxButtonEditFile->text()).bOk);
    cxButtonCancel->setEnabled(running);
    // The file cannot be edited while modules are being sent to.
    cxButtonEditFile->setReadOnly(running);
}

QString TFrmDevsFwUp::FileCheckText() const {
    return cxLabelFileCheck->text();
}

QString TFrmDevsFwUp::SummaryText() const {
    return cxLabelSummary->text();
}

void TFrmDevsFwUp::Retranslate() {
    setWindowTitle(
        CaptionByLanguage("resCptFwUpMany", "升级选中的模块", "Upgrade the selected modules"));
    cxLabelHint->setText(GetResText(QStringLiteral("resFwUpHint")));
    cxLabelFile->setText(GetResText(QStringLiteral("resCptcxLabelFile")));
    cxButtonStartUp->setText(GetResText(QStringLiteral("resCptcxButtonStartUp")));
    cxButtonCancel->setText(CaptionByLanguage("resCptcxButtonCancel", "取消", "Cancel"));
    FRows->Retranslate();
    // The file check and summary texts are rebuilt here because they are composed from
    // language-dependent captions.
    ShowFileCheck();
    ShowSummary();
}

// Closing by the title bar cancels the campaign before the window goes.
void TFrmDevsFwUp::closeEvent(QCloseEvent *AEvent) {
    FCampaign.Cancel();
    QDialog::closeEvent(AEvent);
}

// Escape and any other accept or reject end here, so they cancel the campaign the same way.
void TFrmDevsFwUp::done(int AiResult) {
    FCampaign.Cancel();
    QDialog::done(AiResult);
}
