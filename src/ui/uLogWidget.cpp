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
    connect(FEdit->document(), &QTextDocument::contentsChanged, this,
            &TLogWidgetView::DocumentChanged);
}

void TLogWidgetView::AppendLine(const QString &AsText, const TLineStyle &AStyle) {
    {
        std::lock_guard<std::mutex> guard(FPendingLock);
        FPending.append({AsText, AStyle});
        ++FiLines;
    }
    ScheduleFlush();
}

int TLogWidgetView::LineCount() const {
    std::lock_guard<std::mutex> guard(FPendingLock);
    return FiLines;
}

void TLogWidgetView::Clear() {
    {
        std::lock_guard<std::mutex> guard(FPendingLock);
        FPending.clear();
        FiLines = 0;
        // The widget is emptied by the next flush, on its own thread and in order with the lines
        // that follow; a clear posted on its own could overtake them.
        FbClearRequested = true;
    }
    if (QThread::currentThread() == thread())
        Flush();
    else
        ScheduleFlush();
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

void TLogWidgetView::DocumentChanged() {
    // Someone emptied the widget directly (not through Clear): only the queued lines are left.
    if (FbWriting || !FEdit->document()->isEmpty())
        return;
    std::lock_guard<std::mutex> guard(FPendingLock);
    FiLines = int(FPending.size());
}

void TLogWidgetView::Flush() {
    QVector<TPending> lines;
    bool scroll;
    bool clear;
    {
        std::lock_guard<std::mutex> guard(FPendingLock);
        // Taken lines stay counted: the count never dips while they are being written.
        lines.swap(FPending);
        scroll = FScrollRequested;
        FScrollRequested = false;
        clear = FbClearRequested;
        FbClearRequested = false;
    }
    FbWriting = true;
    struct TDone {
        bool &Flag;
        ~TDone() { Flag = false; }
    } done{FbWriting};
    if (clear)
        FEdit->clear();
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
    // Follow the end only when the operator was there; someone reading older lines keeps
    // their place.
    if (scroll && atEnd)
        bar->setValue(bar->maximum());
}
