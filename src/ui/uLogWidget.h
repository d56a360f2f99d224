#pragma once
// The GUI's log view: a read-only QPlainTextEdit written through one cursor. Lines may come from
// any thread: they are queued under a lock and written on the widget's thread by a short
// single-shot timer inside one edit block, so a burst of thousands of lines does not repaint line
// by line. The view counts its lines itself (written and queued), so counting never touches the
// widget from another thread. It follows the end only while the operator is at the end.

#include "uLogView.h"
#include <QPlainTextEdit>
#include <QTimer>
#include <QVector>
#include <mutex>

class TLogWidgetView : public QObject, public ILogView {
    Q_OBJECT
public:
    explicit TLogWidgetView(QPlainTextEdit *AEdit);

    /// Any thread.
    void AppendLine(const QString &AsText, const TLineStyle &AStyle) override;
    /// Lines since the last clear, queued ones included; any thread.
    int LineCount() const override;
    /// Any thread: lines queued before are dropped, lines appended after come after the clear.
    /// On the widget's thread the widget is emptied at once. Emptying the widget directly
    /// resets the count too.
    void Clear() override;
    /// Any thread.
    void ScrollToEnd() override;

    QPlainTextEdit *Edit() const { return FEdit; }
    /// Writes every queued line now; on the widget's thread only (tests and benchmarks use it
    /// to measure the real cost).
    void Flush();

private:
    void ScheduleFlush();
    void DocumentChanged();

    struct TPending {
        QString Text;
        TLineStyle Style;
    };
    QPlainTextEdit *FEdit;
    QTimer FFlushTimer;
    // Guarded by FPendingLock: what other threads hand over.
    mutable std::mutex FPendingLock;
    QVector<TPending> FPending;
    int FiLines = 0;
    bool FbClearRequested = false;
    bool FScrollRequested = false;
    // Widget thread only.
    bool FbWriting = false;
};
