#include "uLogWidget.h"
#include "uTextUtil.h"
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QThread>

namespace {
QString Bounded(const QString &AsText) {
    return BoundedText(AsText, TLogWidgetView::MaxLineChars);
}
} // namespace

TLogWidgetView::TLogWidgetView(QPlainTextEdit *AEdit) : QObject(AEdit), FEdit(AEdit) {
    FEdit->setReadOnly(true);
    FEdit->setUndoRedoEnabled(false);
    FEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    FFlushTimer.setSingleShot(true);
    connect(&FFlushTimer, &QTimer::timeout, this,
            [this] { WriteQueued(qint64(SliceMs) * 1000000); });
    connect(FEdit->document(), &QTextDocument::contentsChanged, this,
            &TLogWidgetView::DocumentChanged);
}

void TLogWidgetView::AppendLine(const QString &AsText, const TLineStyle &AStyle) {
    const TLogLine line{AsText, AStyle};
    AppendLines(&line, 1);
}

void TLogWidgetView::AppendLines(const TLogLine *ALines, qsizetype ACount) {
    bool wake;
    {
        std::lock_guard<std::mutex> guard(FPendingLock);
        for (qsizetype i = 0; i < ACount; ++i) {
            FPending.append({Bounded(ALines[i].Text), ALines[i].Style});
            FiPendingChars += FPending.last().Text.size();
        }
        // Lines the widget would trim as soon as written leave the queue unwritten; dropped in
        // chunks, not for every line.
        if (FPending.size() >= 2 * qsizetype(FiMaxLines) || FiPendingChars >= 2 * FiMaxChars) {
            const qsizetype first = FirstKept(FPending);
            for (qsizetype i = 0; i < first; ++i)
                FiPendingChars -= FPending.at(i).Text.size();
            FPending.remove(0, first);
        }
        FiLines = int(qMin<qsizetype>(FiMaxLines, FiLines + ACount));
        wake = !FbWakePosted;
        FbWakePosted = true;
    }
    if (wake)
        Wake();
}

int TLogWidgetView::LineCount() const {
    std::lock_guard<std::mutex> guard(FPendingLock);
    return FiLines;
}

int TLogWidgetView::QueuedCount() const {
    std::lock_guard<std::mutex> guard(FPendingLock);
    return int(qMin<qsizetype>(FiMaxLines, FPending.size() + FiTaken));
}

void TLogWidgetView::Clear() {
    {
        std::lock_guard<std::mutex> guard(FPendingLock);
        FPending.clear();
        FiPendingChars = 0;
        FiLines = 0;
        // The widget is emptied by the next flush, on its own thread and in order with the lines
        // that follow; a clear posted on its own could overtake them.
        FbClearRequested = true;
        FbWakePosted = true;
    }
    if (QThread::currentThread() == thread())
        Flush();
    else
        Wake();
}

void TLogWidgetView::ScrollToEnd() {
    std::lock_guard<std::mutex> guard(FPendingLock);
    FScrollRequested = true;
}

void TLogWidgetView::Wake() {
    // Log calls may come from any thread; the widget is touched only on its own.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, &TLogWidgetView::ScheduleFlush, Qt::QueuedConnection);
        return;
    }
    ScheduleFlush();
}

void TLogWidgetView::ScheduleFlush() {
    // A short delay gathers a burst into one write.
    if (!FFlushTimer.isActive())
        FFlushTimer.start(15);
}

void TLogWidgetView::DocumentChanged() {
    // Someone emptied the widget directly (not through Clear): only the queued lines are left.
    if (FbWriting || !FEdit->document()->isEmpty())
        return;
    FLens.clear();
    FiChars = 0;
    std::lock_guard<std::mutex> guard(FPendingLock);
    FiLines = int(qMin<qsizetype>(FiMaxLines, FPending.size() + FiTaken));
}

void TLogWidgetView::Flush() {
    WriteQueued(-1);
}

qsizetype TLogWidgetView::FirstKept(const QVector<TLogLine> &ALines) const {
    const qsizetype first = qMax<qsizetype>(0, ALines.size() - FiMaxLines);
    qsizetype chars = 0;
    for (qsizetype i = ALines.size() - 1; i >= first; --i) {
        chars += ALines.at(i).Text.size();
        if (chars > FiMaxChars)
            return i + 1;
    }
    return first;
}

void TLogWidgetView::Trim() {
    int drop = 0;
    qsizetype dropChars = 0;
    const qsizetype n = qsizetype(FLens.size());
    while (n - drop > FiMaxLines || FiChars - dropChars > FiMaxChars) {
        dropChars += FLens[size_t(drop)];
        ++drop;
    }
    if (drop == 0)
        return;
    // One removal for all of them: the lines and the break after the last one. Positions, not
    // cursor moves: moving block by block would lay out every line on the way.
    QTextCursor top(FEdit->document());
    top.setPosition(0);
    top.setPosition(FEdit->document()->findBlockByNumber(drop).position(), QTextCursor::KeepAnchor);
    top.removeSelectedText();
    FLens.erase(FLens.begin(), FLens.begin() + drop);
    FiChars -= dropChars;
}

const QTextCharFormat &TLogWidgetView::Format(const TLineStyle &AStyle) {
    // A handful of styles in all: each format is built once, not once per line.
    for (const auto &f : std::as_const(FFormats))
        if (f.first == AStyle)
            return f.second;
    QTextCharFormat fmt;
    fmt.setForeground(AStyle.Color.isValid() ? QBrush(AStyle.Color)
                                             : FEdit->palette().brush(QPalette::Text));
    fmt.setFontWeight(AStyle.Bold ? QFont::Bold : QFont::Normal);
    fmt.setFontPointSize(AStyle.PointSize);
    FFormats.append({AStyle, fmt});
    return FFormats.last().second;
}

qsizetype TLogWidgetView::WorkOf(const TLogLine &ALine) {
    // Laying out a line costs with its length (a long line wraps to many), and every line
    // costs a block of its own besides.
    return ALine.Text.size() + 40;
}

void TLogWidgetView::FitSliceWork(qsizetype AiWork, qint64 AiNs, qint64 ASliceNs) {
    // Only slices of some size say what the work costs; the next slice's work follows the cost
    // of the last, and changes by at most half or double at a time.
    if (AiWork < 16 * WorkOf({}) || AiNs <= 0)
        return;
    const double perUnit = double(AiNs) / double(AiWork);
    const qsizetype fit = qsizetype(double(ASliceNs) / perUnit);
    FiSliceWork = qBound<qsizetype>(qMax<qsizetype>(MinSliceWork, FiSliceWork / 2), fit,
                                    qMin<qsizetype>(MaxSliceWork, FiSliceWork * 2));
}

void TLogWidgetView::WriteQueued(qint64 ASliceNs) {
    bool clear;
    {
        std::lock_guard<std::mutex> guard(FPendingLock);
        FbWakePosted = false;
        clear = std::exchange(FbClearRequested, false);
        if (clear) {
            FTaken.clear();
            FiNext = 0;
        }
        // Taken lines stay counted: the count never dips while they are being written.
        FTaken.remove(0, FiNext);
        FiNext = 0;
        if (FTaken.isEmpty())
            FTaken.swap(FPending);
        else
            FTaken.append(FPending);
        FPending.clear();
        FiPendingChars = 0;
        FiNext = FirstKept(FTaken);
        FbScroll = FbScroll || FScrollRequested;
        FScrollRequested = false;
        FiTaken = int(FTaken.size() - FiNext);
    }
    FbWriting = true;
    struct TDone {
        bool &Flag;
        ~TDone() { Flag = false; }
    } done{FbWriting};
    if (clear) {
        FEdit->clear();
        FLens.clear();
        FiChars = 0;
    }
    if (FiNext == FTaken.size()) {
        FTaken.clear();
        FiNext = 0;
        emit Drained();
        return;
    }
    QScrollBar *bar = FEdit->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum() - 2;
    QElapsedTimer slice;
    slice.start();
    qsizetype work = 0;
    // Formats made for another palette (a changed theme) are made anew.
    const QColor text = FEdit->palette().color(QPalette::Text);
    if (text != FFormatsText) {
        FFormats.clear();
        FFormatsText = text;
    }
    {
        QTextCursor cursor(FEdit->document());
        cursor.movePosition(QTextCursor::End);
        // One edit block per slice: the layout runs once for all its lines.
        cursor.beginEditBlock();
        bool first = FEdit->document()->isEmpty();
        const qsizetype n = FTaken.size();
        // Formats handed over ready: the cursor's own block and character formats would be
        // looked up and copied for every line.
        const QTextBlockFormat block;
        // A slice takes as much as the last ones' cost says fit in it: the layout at the end of
        // the edit block and the trim cost as much as the inserting again, so a clock watched
        // only while inserting let a slice run to twice and three times its time.
        while (FiNext < n && (ASliceNs < 0 || work < FiSliceWork)) {
            const TLogLine &line = FTaken.at(FiNext++);
            work += WorkOf(line);
            const QTextCharFormat &format = Format(line.Style);
            if (!first)
                cursor.insertBlock(block, format);
            first = false;
            cursor.insertText(line.Text, format);
            FLens.push_back(int(line.Text.size()));
            FiChars += line.Text.size();
            if (ASliceNs >= 0 && (FiNext & 7) == 0 && slice.nsecsElapsed() > ASliceNs)
                break;
        }
        cursor.endEditBlock();
    }
    // An edit of its own: in the same edit block as the new lines at the end, the change would
    // span the whole document, and the layout would revisit every line in it.
    Trim();
    if (ASliceNs >= 0)
        FitSliceWork(work, slice.nsecsElapsed(), ASliceNs);
    const bool drained = FiNext == FTaken.size();
    {
        std::lock_guard<std::mutex> guard(FPendingLock);
        FiTaken = int(FTaken.size() - FiNext);
    }
    // Follow the end only when the operator was there; someone reading older lines keeps
    // their place.
    if (FbScroll && atEnd)
        bar->setValue(bar->maximum());
    if (drained) {
        FbScroll = false;
        FTaken.clear();
        FiNext = 0;
        emit Drained();
    } else {
        // The rest after the events that waited meanwhile (input, painting).
        FFlushTimer.start(0);
    }
}
