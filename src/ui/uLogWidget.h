#pragma once
// The GUI's log view: a read-only QPlainTextEdit written through one cursor. Lines are queued
// and flushed on a short single-shot timer inside one edit block, so a burst of thousands of
// lines does not repaint line by line; the view follows the end only when it was at the end.

#include "uLogView.h"
#include <QPlainTextEdit>
#include <QTimer>
#include <QVector>
#include <mutex>

class TLogWidgetView : public QObject, public ILogView {
    Q_OBJECT
public:
    explicit TLogWidgetView(QPlainTextEdit *AEdit);

    void AppendLine(const QString &AsText, const TLineStyle &AStyle) override;
    int LineCount() const override;
    void Clear() override;
    void ScrollToEnd() override;

    QPlainTextEdit *Edit() const { return FEdit; }
    /// Writes every queued line now (tests and benchmarks use it to measure the real cost).
    void Flush();

private:
    void ScheduleFlush();

    struct TPending {
        QString Text;
        TLineStyle Style;
    };
    QPlainTextEdit *FEdit;
    QTimer FFlushTimer;
    mutable std::mutex FPendingLock;
    QVector<TPending> FPending;
    bool FScrollRequested = false;
};
