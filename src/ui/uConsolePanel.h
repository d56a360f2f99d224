#pragma once
// The "LOG" box on the right of the window: the main log view, and below a splitter the console
// send box with its buttons "清空" (empties the send box and the log view) and the send button,
// which carries ActionSend. Sending belongs to the console feature: it connects its work to
// SendAction()'s triggered signal; until then the button sends nothing.

#include <QGroupBox>

class QAction;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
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
    /// "发送（Ctrl+Enter）", shortcut Ctrl+Enter.
    QAction *SendAction() const { return FActionSend; }
    QSplitter *Splitter() const { return FSplitter; }

    /// Empties the send box, then the log view.
    void Clear();
    /// Re-captions ActionSend and the clear button in the current language.
    void Retranslate();

private:
    QPlainTextEdit *FLogEdit;
    TLogWidgetView *FLogView;
    QPlainTextEdit *FSendEdit;
    QAction *FActionSend;
    QPushButton *FSendButton;
    QPushButton *FClearButton;
    QSplitter *FSplitter;
};
