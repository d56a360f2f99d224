#pragma once
// The "LOG" box on the right of the window: the main log view, and below a splitter the console
// send box with its buttons "清空" (empties the send box and the log view) and the send button,
// which carries ActionSend (Ctrl+Enter): the box's text goes to every selected device through
// the current transceiver. The debug switch words committed in the box are reported, not sent.
// "保存日志" writes the log view's text to a file.

#include <QGroupBox>
#include <functional>

class QAction;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class ISend;
class TLogWidgetView;

class TConsolePanel : public QGroupBox {
    Q_OBJECT
public:
    explicit TConsolePanel(QWidget *AParent = nullptr);

    /// The view the main log controller and the transceivers write to.
    TLogWidgetView *LogView() const { return FLogView; }
    QPlainTextEdit *LogEdit() const { return FLogEdit; }
    QPlainTextEdit *SendEdit() const { return FSendEdit; }
    QPushButton *SendButton() const { return FSendButton; }
    QPushButton *ClearButton() const { return FClearButton; }
    QPushButton *SaveLogButton() const { return FSaveLogButton; }
    /// "发送(Ctrl+Enter)", shortcut Ctrl+Enter.
    QAction *SendAction() const { return FActionSend; }
    QSplitter *Splitter() const { return FSplitter; }

    /// The current transceiver (may give nullptr).
    std::function<ISend *()> GetSend;
    /// The file the log is saved to; empty when the operator cancels. Default: a file dialog.
    std::function<QString()> ChooseLogFile;

    /// Sends the box's text (ConsoleSendText) to every selected device, only while the box or
    /// the send button has the focus. Meanwhile the action is off the button and disabled and
    /// the box read-only, so no second send starts inside the first; all three are undone
    /// however the send ends. The box keeps its text. A debug switch word is not sent.
    void ActionSendExecute();
    /// Empties the send box, then the log view.
    void Clear();
    /// Writes every line of the log view (queued ones too) as UTF-8 to the file the operator
    /// chooses, replacing it whole or not at all; LogSaved names it, a failure goes to the
    /// error box.
    void SaveLog();
    /// Re-captions ActionSend and the clear button in the current language.
    void Retranslate();

signals:
    /// The box's committed text was a debug switch word: true for "trace=up".
    void DebugSwitch(bool AbOn);
    /// SaveLog wrote the log to AsFile.
    void LogSaved(const QString &AsFile);

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    /// Reports a debug switch word in the box; false for any other text.
    bool CommitDebugWord();

    QPlainTextEdit *FLogEdit;
    TLogWidgetView *FLogView;
    QPlainTextEdit *FSendEdit;
    QAction *FActionSend;
    QPushButton *FSendButton;
    QPushButton *FClearButton;
    QPushButton *FSaveLogButton;
    QSplitter *FSplitter;
};
