#include "uLogWidget.h"
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>

TLogWidgetView::TLogWidgetView(QPlainTextEdit *AEdit) : QObject(AEdit), FEdit(AEdit) {
    FEdit->setReadOnly(true);
    FEdit->setUndoRedoEnabled(false);
    FEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FFlushTimer.setSingleShot(true);
    FFlushTimer.setInterval(15);
    connect(&FFlushTimer, &QTimer::timeout, this, &TLogWidgetView::Flush);
}

void TLogWidgetView::AppendLine(const QString &AsText, const TLineStyle &AStyle) {
    {
        std::lock_guard<std::mutex> guard(FPendingLock);
        FPending.append({AsText, AStyle});
    }
    ScheduleFlush();
}

int TLogWidgetView::LineCount() const {
    std::lock_guard<std::mutex> guard(FPendingLock);
    const bool empty = FEdit->document()->isEmpty();
    return (empty ? 0 : FEdit->document()->blockCount()) + int(FPending.size());
}

void TLogWidgetView::Clear() {
    {
        std::lock_guard<std::mutex> guard(FPendingLock);
        FPending.clear();
    }
    if (QThread::currentThread() == thread())
        FEdit->clear();
    else
        QMetaObject::invokeMethod(FEdit, &QPlainTextEdit::clear, Qt::QueuedConnection);
}

void TLogWidgetView::ScrollToEnd() {
    std::lock_guard<std::mutex> guard(FPendingLock);
    FScrollRequested = true;
}

void TLogWidgetView::ScheduleFlush() {
    // Log calls may come from any thread; the widget is touched only on its own.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &TLogWidgetView::ScheduleFlush, Qt::QueuedConnection);
        return;
    }
    if (!FFlushTimer.isActive())
        FFlushTimer.start();
}

void TLogWidgetView::Flush() {
    QVector<TPending> lines;
    bool scroll;
    {
        std::lock_guard<std::mutex> guard(FPendingLock);
        lines.swap(FPending);
        scroll = FScrollRequested;
        FScrollRequested = false;
    }
    if (lines.isEmpty())
        return;
    QScrollBar *bar = FEdit->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum() - 2;
    QTextCursor cursor(FEdit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    bool first = FEdit->document()->isEmpty();
    for (const TPending &line : lines) {
        if (!first)
            cursor.insertBlock();
        first = false;
        QTextCharFormat fmt;
        fmt.setForeground(line.Style.Color.isValid() ? QBrush(line.Style.Color)
                                                     : FEdit->palette().brush(QPalette::Text));
        fmt.setFontWeight(line.Style.Bold ? QFont::Bold : QFont::Normal);
        fmt.setFontPointSize(line.Style.PointSize);
        cursor.setCharFormat(fmt);
        cursor.insertText(line.Text);
    }
    cursor.endEditBlock();
    if (scroll && atEnd)
        bar->setValue(bar->maximum());
}
