/*
 * Builds the console box: the log view above a splitter, and the send box with its three buttons
 * below it, then wires the send, clear and save commands. Sending runs through ActionSendExecute,
 * which asks the GetSend hook for the current transceiver. A debug switch word is turned into the
 * DebugSwitch signal instead of being sent, and the same word check also runs when the send box
 * loses the focus. ChooseLogFile defaults to a save dialog, and GetSend must be set from outside
 * before anything can be sent.
 */
#include "uConsolePanel.h"
#include "uDevList.h"
#include "uLanguageRes.h"
#include "uLogWidget.h"
#include "uSendIntf.h"
#include "uSendText.h"
#include "uUiError.h"
#include <QAction>
#include <QDateTime>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QVBoxLayout>

TConsolePanel::TConsolePanel(QWidget *AParent) : QGroupBox(QStringLiteral("LOG"), AParent) {
    setObjectName(QStringLiteral("cxGroupBoxLog"));
    FLogEdit = new QPlainTextEdit(this);
    FLogEdit->setObjectName(QStringLiteral("cxRichEditLog"));
    FLogEdit->setFrameShape(QFrame::NoFrame);
    // Lines reach the editor through this view; SaveLog flushes it first so that lines still
    // queued are written as well.
    FLogView = new TLogWidgetView(FLogEdit);

    auto *sendPanel = new QWidget(this);
    sendPanel->setObjectName(QStringLiteral("RzPanelSend"));
    FSendEdit = new QPlainTextEdit(sendPanel);
    FSendEdit->setObjectName(QStringLiteral("cxRichEditSend"));
    FActionSend = new QAction(QStringLiteral("发送(Ctrl+Enter)"), this);
    FActionSend->setObjectName(QStringLiteral("ActionSend"));
    // The keypad's Enter too.
    FActionSend->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    FSendButton = new QPushButton(FActionSend->text(), sendPanel);
    FSendButton->setObjectName(QStringLiteral("cxButton9"));
    // The shortcut lives as long as the button carries the action.
    FSendButton->addAction(FActionSend);
    // The button only triggers the action, so a click and the shortcut share one path.
    connect(FSendButton, &QPushButton::clicked, FActionSend, &QAction::trigger);
    // Retranslate sets the action's text, and this keeps the button's caption following it.
    connect(FActionSend, &QAction::changed, FSendButton,
            [this] { FSendButton->setText(FActionSend->text()); });
    FClearButton = new QPushButton(QStringLiteral("清空"), sendPanel);
    FClearButton->setObjectName(QStringLiteral("cxButton10"));
    connect(FClearButton, &QPushButton::clicked, this, &TConsolePanel::Clear);
    FSaveLogButton = new QPushButton(QStringLiteral("保存日志"), sendPanel);
    FSaveLogButton->setObjectName(QStringLiteral("cxButtonSaveLog"));
    connect(FSaveLogButton, &QPushButton::clicked, this, &TConsolePanel::SaveLog);
    ChooseLogFile = [this] {
        return QFileDialog::getSaveFileName(
            this, QString(),
            QDateTime::currentDateTime().toString(QStringLiteral("'log_'yyyyMMdd_HHmmss'.txt'")),
            QStringLiteral("Text file (*.txt);;All File (*.*)"));
    };
    connect(FActionSend, &QAction::triggered, this,
            [this] { RunGuarded(this, [this] { ActionSendExecute(); }); });
    // Leaving the box commits its text.
    FSendEdit->installEventFilter(this);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(FSaveLogButton);
    buttons->addStretch(1);
    buttons->addWidget(FClearButton);
    buttons->addWidget(FSendButton);
    auto *sendBox = new QVBoxLayout(sendPanel);
    sendBox->setContentsMargins(0, 0, 0, 0);
    sendBox->addWidget(FSendEdit, 1);
    sendBox->addLayout(buttons);

    FSplitter = new QSplitter(Qt::Vertical, this);
    FSplitter->setObjectName(QStringLiteral("RzSplitterSend"));
    FSplitter->addWidget(FLogEdit);
    FSplitter->addWidget(sendPanel);
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 0);
    // These are the starting heights: the log takes most of the room and the send box about a
    // seventh; on a resize only the log grows.
    FSplitter->setSizes({640, 110});
    // Dragged, never closed.
    FSplitter->setChildrenCollapsible(false);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(4, 4, 4, 4);
    box->addWidget(FSplitter);
}

bool TConsolePanel::CommitDebugWord() {
    const int word = DebugSwitchWord(FSendEdit->toPlainText());
    if (word < 0)
        return false;
    emit DebugSwitch(word == 1);
    return true;
}

bool TConsolePanel::eventFilter(QObject *AWatched, QEvent *AEvent) {
    if (AWatched == FSendEdit && AEvent->type() == QEvent::FocusOut)
        CommitDebugWord();
    return QGroupBox::eventFilter(AWatched, AEvent);
}

void TConsolePanel::ActionSendExecute() {
    // A serial send pauses with the event loop running: no second send may start inside.
    FSendButton->removeAction(FActionSend);
    FActionSend->setEnabled(false);
    FSendEdit->setReadOnly(true);
    // Runs however the function is left, early returns included, and undoes all three changes in
    // one place.
    const TScopeGuard restore([this] {
        FActionSend->setEnabled(true);
        FSendButton->addAction(FActionSend);
        FSendEdit->setReadOnly(false);
    });
    // Ctrl+Enter anywhere else in the window (the grid, the find box) sends nothing.
    if (!FSendEdit->hasFocus() && !FSendButton->hasFocus())
        return;
    // A debug word is reported and not sent; the text stays in the box.
    if (CommitDebugWord())
        return;
    // Without a GetSend hook, or with no current transceiver, nothing is sent.
    if (ISend *send = GetSend ? GetSend() : nullptr)
        send->SendStrToDevs(ConsoleSendText(FSendEdit->toPlainText()));
}

void TConsolePanel::Clear() {
    FSendEdit->clear();
    FLogView->Clear();
}

void TConsolePanel::SaveLog() {
    const QString file = ChooseLogFile ? ChooseLogFile() : QString();
    if (file.isEmpty())
        return;
    // The flush comes first so that lines still queued in the view are part of the editor's text.
    FLogView->Flush();
    QSaveFile out(file);
    const QByteArray text = FLogEdit->toPlainText().toUtf8() + '\n';
    // QSaveFile writes to a temporary file and replaces the target only on commit, so any failed
    // step leaves the old file as it was; the error text names the cause.
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit()) {
        ShowUiError(this, QStringLiteral("%1: %2").arg(file, out.errorString()));
        return;
    }
    emit LogSaved(file);
}

void TConsolePanel::Retranslate() {
    FActionSend->setText(GetResText(QStringLiteral("resCptActionSend")));
    FClearButton->setText(GetResText(QStringLiteral("resCptClear")));
    // This caption has built-in Chinese and English texts next to its resource key.
    FSaveLogButton->setText(CaptionByLanguage(
        QStringLiteral("resCptSaveLog"), QStringLiteral("保存日志"), QStringLiteral("Save log")));
}
