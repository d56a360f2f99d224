/*
 * A fixed-size dialog for a module's firmware upgrade that fronts a TDevFwUp procedure object it
 * creates. The form collects the module's MAC and address, the local address and the firmware
 * file, and hands them to the procedure on Start. The procedure reports back through stepChanged,
 * enableChanged and progress, which drive the step bar, the start button and the progress bar.
 * Closing, finishing or destroying the dialog calls Close on the procedure, and the dialog deletes
 * itself once it is closed.
 */
#include "uFrmDevFwUp.h"

#include "uDevFwUp.h"
#include "uIcons.h"
#include "uIniFwUp.h"
#include "uInterfaces.h"
#include "uLanguageRes.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace {

constexpr int cClientWidth = 580;
constexpr int cClientHeight = 250;
// Side length in pixels of the error marks in the step bar.
constexpr int cMarkSize = 16;

/// An editable address box whose list is refilled each time it is opened: interfaces come
/// and go while the window is open.
class TLoIpComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    // Called just before the list opens; if it is left empty the box behaves as a plain combo box.
    std::function<void()> OnPopup;

protected:
    void showPopup() override {
        if (OnPopup)
            OnPopup();
        QComboBox::showPopup();
    }
};

} // namespace

// A centred red label that wraps; the caller sets its text and places it.
QLabel *NewUpgradeHint(QWidget *AParent) {
    auto *hint = new QLabel(AParent);
    hint->setObjectName(QStringLiteral("cxLabelHint"));
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet(QStringLiteral("color: #c62828;"));
    // Wrapping: the main window cuts the captions of its children that do not wrap.
    hint->setWordWrap(true);
    return hint;
}

QLineEdit *NewFirmwareFileEdit(QWidget *AParent) {
    auto *edit = new QLineEdit(AParent);
    edit->setObjectName(QStringLiteral("cxButtonEditFile"));
    QAction *browse = edit->addAction(AParent->style()->standardIcon(QStyle::SP_DirOpenIcon),
                                      QLineEdit::TrailingPosition);
    browse->setObjectName(QStringLiteral("cxButtonEditFileButton"));
    // The file dialog opens at the current text; a cancelled dialog returns an empty name, which
    // leaves the field unchanged.
    QObject::connect(browse, &QAction::triggered, edit, [edit] {
        const QString file = QFileDialog::getOpenFileName(
            edit->window(), GetResText(QStringLiteral("resCptcxLabelFile")), edit->text(),
            QStringLiteral("Bin File (*.bin);;All File (*)"));
        if (!file.isEmpty())
            edit->setText(file);
    });
    return edit;
}

TFrmDevFwUp::TFrmDevFwUp(QWidget *AOwner, ISubject_FwUp *APIFwUpSvr)
    : QDialog(AOwner), FUp(new TDevFwUp(APIFwUpSvr, this)) {
    setObjectName(QStringLiteral("FrmDevFwUp"));
    // The dialog is freed after it closes, so a pointer to it becomes invalid then.
    setAttribute(Qt::WA_DeleteOnClose);
    FormCreate();
}

TFrmDevFwUp::~TFrmDevFwUp() {
    // Before the widgets go: the procedure's last signals must not reach them.
    FUp->disconnect(this);
    FUp->Close();
}

void TFrmDevFwUp::FormCreate() {
    auto *top = new QVBoxLayout(this);
    cxLabelHint = NewUpgradeHint(this);
    top->addWidget(cxLabelHint);

    auto *grid = new QGridLayout;
    auto label = [this](const char *AsName) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(AsName));
        return l;
    };
    auto edit = [this](const char *AsName) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(AsName));
        return e;
    };
    cxLabelDevMac = label("cxLabelDevMac");
    cxTextEditDevMac = edit("cxTextEditDevMac");
    cxTextEditDevMac->setMaxLength(17); // 12 digits and the spaces between the byte pairs
    // textEdited fires only for user edits, not for setText, so upper-casing does not trigger
    // itself again. The cursor is restored because setText moves it to the end: typing "a" after
    // "00 1" gives "00 1A" with the cursor after the A.
    connect(cxTextEditDevMac, &QLineEdit::textEdited, this, [this](const QString &AsText) {
        if (AsText == AsText.toUpper())
            return;
        const int pos = cxTextEditDevMac->cursorPosition();
        cxTextEditDevMac->setText(AsText.toUpper());
        cxTextEditDevMac->setCursorPosition(pos);
    });
    cxLabelDevIp = label("cxLabelDevIp");
    cxTextEditDevIp = edit("cxTextEditDevIp");
    cxLabelLoIp = label("cxLabelLoIp");
    auto *loIp = new TLoIpComboBox(this);
    loIp->setObjectName(QStringLiteral("cxComboBoxLoIp"));
    loIp->setEditable(true);
    loIp->setInsertPolicy(QComboBox::NoInsert);
    // The list of local IPv4 addresses is rebuilt each time it opens.
    loIp->OnPopup = [this] { cxComboBoxLoIpMouseDown(); };
    cxComboBoxLoIp = loIp;
    cxCheckBoxNoChkMac = new QCheckBox(this);
    cxCheckBoxNoChkMac->setObjectName(QStringLiteral("cxCheckBoxNoChkMac"));
    // The check box writes straight into the procedure, so the setting is already in place when
    // Start runs.
    connect(cxCheckBoxNoChkMac, &QCheckBox::toggled, FUp, &TDevFwUp::SetNoChkMac);
    cxLabelFile = label("cxLabelFile");
    cxButtonEditFile = NewFirmwareFileEdit(this);
    // Every change of the path, typed or picked, updates the tooltip and may store the file.
    connect(cxButtonEditFile, &QLineEdit::textChanged, this,
            &TFrmDevFwUp::cxButtonEditFilePropertiesChange);
    cxButtonStartUp = new QPushButton(this);
    cxButtonStartUp->setObjectName(QStringLiteral("cxButtonStartUp"));
    cxButtonStartUp->setDefault(true);
    connect(cxButtonStartUp, &QPushButton::clicked, this, [this] { cxButtonStartUpClick(); });

    cxLabelDevMac->setBuddy(cxTextEditDevMac);
    cxLabelDevIp->setBuddy(cxTextEditDevIp);
    cxLabelLoIp->setBuddy(cxComboBoxLoIp);
    cxLabelFile->setBuddy(cxButtonEditFile);
    grid->addWidget(cxLabelDevMac, 0, 0);
    grid->addWidget(cxTextEditDevMac, 0, 1);
    grid->addWidget(cxLabelDevIp, 0, 2);
    grid->addWidget(cxTextEditDevIp, 0, 3);
    grid->addWidget(cxLabelLoIp, 1, 0);
    grid->addWidget(cxComboBoxLoIp, 1, 1);
    grid->addWidget(cxCheckBoxNoChkMac, 1, 2, 1, 2);
    grid->addWidget(cxLabelFile, 2, 0);
    grid->addWidget(cxButtonEditFile, 2, 1, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    top->addLayout(grid);

    auto *startRow = new QHBoxLayout;
    startRow->addStretch(1);
    startRow->addWidget(cxButtonStartUp);
    top->addLayout(startRow);

    BuildStepBar(this, top);

    FProgress = new QProgressBar(this);
    FProgress->setObjectName(QStringLiteral("ProgressBarFwUp"));
    FProgress->setRange(0, 1000);
    QSizePolicy keep = FProgress->sizePolicy();
    keep.setRetainSizeWhenHidden(true); // the window keeps its size when it appears
    FProgress->setSizePolicy(keep);
    FProgress->hide();
    top->addWidget(FProgress);
    top->addStretch(1);

    // Only the step index is used; ShowStep reads the caption and error state back from the
    // procedure.
    connect(FUp, &TDevFwUp::stepChanged, this,
            [this](int AiStep, const QString &, bool, bool) { ShowStep(AiStep); });
    connect(FUp, &TDevFwUp::enableChanged, this, &TFrmDevFwUp::OnEnableChanged);
    connect(FUp, &TDevFwUp::progress, this, &TFrmDevFwUp::OnProgress);

    // Texts are set before sizing because the wrapped hint and the step captions decide the
    // height.
    Retranslate();
    // A fixed-size dialog: the client area is 580 wide and as high as its rows need, at least
    // 250.
    setFixedSize(cClientWidth, qMax(cClientHeight, layout()->totalHeightForWidth(cClientWidth)));
}

void TFrmDevFwUp::BuildStepBar(QWidget *AParent, QBoxLayout *ALayout) {
    auto *bar = new QFrame(AParent);
    bar->setObjectName(QStringLiteral("RzPathBar1"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    const QPixmap mark = ErrorMarkIcon().pixmap(cMarkSize, cMarkSize);
    // Each step gets a framed box with a hidden error mark and a wrapping caption, a ">" label
    // before every box but the first, and an equal stretch.
    for (int i = 0; i < TDevFwUp::cStepCount; ++i) {
        if (i > 0) {
            auto *sep = new QLabel(QStringLiteral(">"), bar);
            sep->setObjectName(QStringLiteral("RzPathBar1Sep%1").arg(i));
            row->addWidget(sep);
        }
        auto *box = new QFrame(bar);
        box->setFrameShape(QFrame::StyledPanel);
        auto *boxRow = new QHBoxLayout(box);
        boxRow->setContentsMargins(4, 2, 4, 2);
        auto *markLabel = new QLabel(box);
        markLabel->setObjectName(QStringLiteral("RzPathBar1Mark%1").arg(i));
        markLabel->setPixmap(mark);
        markLabel->setFixedSize(cMarkSize, cMarkSize);
        QSizePolicy keep = markLabel->sizePolicy();
        keep.setRetainSizeWhenHidden(true); // the captions do not jump when a mark appears
        markLabel->setSizePolicy(keep);
        markLabel->hide();
        auto *caption = new QLabel(box);
        caption->setObjectName(QStringLiteral("RzPathBar1Step%1").arg(i));
        caption->setWordWrap(true);
        // The longest texts wrap to three lines in a third of the window.
        caption->setMinimumHeight(3 * caption->fontMetrics().lineSpacing());
        caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        boxRow->addWidget(markLabel, 0, Qt::AlignVCenter);
        boxRow->addWidget(caption, 1);
        row->addWidget(box, 1);
        // ShowStep, StepCaption and StepErrorShown index these arrays by step number.
        FStepMarks[size_t(i)] = markLabel;
        FStepLabels[size_t(i)] = caption;
    }
    ALayout->addWidget(bar);
}

void TFrmDevFwUp::ParamInit(const QString &AsFileName, const QString &AsMac, const QString &AsDevIp,
                            const QString &AsSvrIp, int AiBindingIndex) {
    // The MAC is upper-cased for both the procedure and the field, and the binding index is kept
    // for Start. Setting the file text fires textChanged, which updates the tooltip and may store
    // the path. Setting the check box passes the procedure's own value back through SetNoChkMac.
    FUp->ParamInit(AsFileName, AsMac.toUpper(), AsDevIp, AsSvrIp, AiBindingIndex);
    FiBindingIndex = AiBindingIndex;
    cxButtonEditFile->setText(AsFileName);
    cxTextEditDevMac->setText(AsMac.toUpper());
    cxTextEditDevIp->setText(AsDevIp);
    cxComboBoxLoIp->setEditText(AsSvrIp);
    cxCheckBoxNoChkMac->setChecked(FUp->NoChkMac());
}

bool TFrmDevFwUp::cxButtonStartUpClick() {
    // The fields are read at click time, so edits made after ParamInit count. The MAC is
    // upper-cased again and both addresses are trimmed.
    return FUp->Start(cxButtonEditFile->text(), cxTextEditDevMac->text().toUpper(),
                      cxTextEditDevIp->text().trimmed(), cxComboBoxLoIp->currentText().trimmed(),
                      FiBindingIndex);
}

QString TFrmDevFwUp::GetDevIp() const {
    return FUp->GetDevIp();
}

QString TFrmDevFwUp::StepCaption(int AiStep) const {
    return AiStep >= 0 && AiStep < TDevFwUp::cStepCount ? FStepLabels[size_t(AiStep)]->text()
                                                        : QString();
}

bool TFrmDevFwUp::StepErrorShown(int AiStep) const {
    // isHidden rather than isVisible reports the mark's own state even while the dialog itself is
    // not shown.
    return AiStep >= 0 && AiStep < TDevFwUp::cStepCount && !FStepMarks[size_t(AiStep)]->isHidden();
}

void TFrmDevFwUp::ShowStep(int AiStep) {
    if (AiStep < 0 || AiStep >= TDevFwUp::cStepCount)
        return;
    // Out-of-range steps return above; both the caption and the error mark come from the
    // procedure.
    FStepLabels[size_t(AiStep)]->setText(FUp->StepCaption(AiStep));
    FStepMarks[size_t(AiStep)]->setVisible(FUp->StepError(AiStep));
}

void TFrmDevFwUp::OnEnableChanged(bool AbEnable) {
    // The start button works only while AbEnable is false; a true value also hides and empties the
    // progress bar.
    cxButtonStartUp->setEnabled(!AbEnable);
    if (AbEnable) {
        FProgress->hide();
        FProgress->reset();
    }
}

void TFrmDevFwUp::OnProgress(qint64 AiSent, qint64 AiTotal) {
    // Per mille of the image: its size may be beyond what the bar's int range holds.
    FProgress->setValue(AiTotal > 0 ? int(std::clamp<qint64>(AiSent * 1000 / AiTotal, 0, 1000))
                                    : 1000);
    // The text shows raw byte counts; %p is the bar's percentage of its 0 to 1000 range.
    FProgress->setFormat(QStringLiteral("%1 / %2 bytes (%p%)").arg(AiSent).arg(AiTotal));
    FProgress->show();
}

void TFrmDevFwUp::Retranslate() {
    setWindowTitle(GetResText(QStringLiteral("resCptFwForm")));
    cxLabelHint->setText(GetResText(QStringLiteral("resFwUpHint")));
    cxLabelDevMac->setText(GetResText(QStringLiteral("resCptcxLabelDevMac")));
    cxLabelDevIp->setText(GetResText(QStringLiteral("resCptcxLabelDevIp")));
    cxLabelLoIp->setText(GetResText(QStringLiteral("resCptcxLabelLoIp")));
    cxLabelFile->setText(GetResText(QStringLiteral("resCptcxLabelFile")));
    cxCheckBoxNoChkMac->setText(GetResText(QStringLiteral("resCptcxCheckBoxNoChkMac")));
    cxButtonStartUp->setText(GetResText(QStringLiteral("resCptcxButtonStartUp")));
    // Step captions come from the procedure, so redrawing each step picks up the new language.
    for (int i = 0; i < TDevFwUp::cStepCount; ++i)
        ShowStep(i);
    ShowFileHint();
}

void TFrmDevFwUp::ShowFileHint() {
    const QString file = cxButtonEditFile->text();
    // The tooltip shows the path only when it names an existing file, otherwise the request for a
    // correct file.
    cxButtonEditFile->setToolTip(
        QFileInfo(file).isFile() ? file : GetResText(QStringLiteral("resSpecifyCorrectFile")));
}

void TFrmDevFwUp::closeEvent(QCloseEvent *AEvent) {
    // The module's address is free for another window at once, and the server stops when no
    // window is left.
    FUp->Close();
    QDialog::closeEvent(AEvent);
}

void TFrmDevFwUp::done(int AiResult) {
    // Accepting or rejecting reaches the procedure's Close just as closing the window does, before
    // the base class ends the dialog.
    FUp->Close();
    QDialog::done(AiResult);
}

void TFrmDevFwUp::cxComboBoxLoIpMouseDown() {
    // Clearing the list would also clear the edit text, so the typed address is saved and put
    // back.
    const QString typed = cxComboBoxLoIp->currentText();
    QStringList list;
    GetLocalIPv4List(list);
    cxComboBoxLoIp->clear();
    cxComboBoxLoIp->addItems(list);
    cxComboBoxLoIp->setEditText(typed);
}

void TFrmDevFwUp::cxButtonEditFilePropertiesChange() {
    const QString file = cxButtonEditFile->text();
    // Only existing files are stored in gIniFwUp.FwUpPath, so partly typed paths do not overwrite
    // the stored one.
    if (QFileInfo(file).isFile())
        gIniFwUp.FwUpPath = file;
    ShowFileHint();
}
