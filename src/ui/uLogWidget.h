#pragma once
// The GUI's log view: a read-only QPlainTextEdit written through one cursor. Lines may come from
// any thread: they are queued under a lock and written on the widget's thread by a short
// single-shot timer, many lines per edit block, so a burst of thousands of lines does not
// repaint or relayout line by line. A long queue is written in slices of a few milliseconds so
// the window keeps answering while a burst drains. The view counts its lines itself (written and
// queued), so counting never touches the widget from another thread. It follows the end only
// while the operator is at the end.
//
// Bounded: the widget keeps the last MaxBlocks lines and at most MaxChars characters (older
// lines leave at the top), a line longer than MaxLineChars is cut, and queued lines that would
// be trimmed as soon as written are dropped unwritten, so a flooding module cannot grow the
// window's memory without bound.

#include "uLogView.h"
#include <QPlainTextEdit>
#include <QTextCharFormat>
#include <QTimer>
#include <QVector>
#include <deque>
#include <mutex>

class TLogWidgetView : public QObject, public ILogView {
    Q_OBJECT
public:
    /// Lines the widget keeps: the last 25 000 log calls (a header and a message line each),
    /// more than a write to a thousand modules logs. Also the bound of the queue. The widget
    /// keeps its text in one buffer that it copies whole now and then as lines come and go,
    /// so what it keeps is also what one such copy costs the event loop.
    static constexpr int MaxBlocks = 50000;
    /// Characters the widget keeps (4 MiB of text, about 40 characters a line at MaxBlocks):
    /// the bound when lines are long.
    static constexpr qsizetype MaxChars = 2 * 1024 * 1024;
    /// Longest line written in full; the rest is replaced by a note of how much was cut. A
    /// 64 KiB datagram would otherwise be one 64 Ki-character line (three times that as hex)
    /// that costs milliseconds to lay out and, a hundred thousand times over, gigabytes.
    static constexpr int MaxLineChars = 2048;
    /// Longest time one event-loop turn spends writing queued lines, the layout of the new lines
    /// and the trim of old ones included: with the painting that follows, a slice fits in a
    /// frame.
    static constexpr int SliceMs = 8;
    /// Bounds of the work one slice does, in characters plus a block's share per line (how much
    /// follows what the work cost lately).
    static constexpr qsizetype MinSliceWork = 2048;
    static constexpr qsizetype MaxSliceWork = 1 << 20;

    explicit TLogWidgetView(QPlainTextEdit *AEdit);

    /// Any thread.
    void AppendLine(const QString &AsText, const TLineStyle &AStyle) override;
    /// Any thread; one lock and at most one wake-up of the widget's thread per call.
    void AppendLines(const TLogLine *ALines, qsizetype ACount) override;
    /// Lines since the last clear, queued ones included, at most MaxBlocks; any thread.
    int LineCount() const override;
    /// Any thread: lines queued before are dropped, lines appended after come after the clear.
    /// On the widget's thread the widget is emptied at once. Emptying the widget directly
    /// resets the count too.
    void Clear() override;
    /// Any thread.
    void ScrollToEnd() override;

    /// Other bounds than MaxBlocks and MaxChars (tests use small ones); widget thread, before
    /// the first line.
    void SetBounds(int AiMaxLines, qsizetype AiMaxChars) {
        FiMaxLines = AiMaxLines;
        FiMaxChars = AiMaxChars;
    }

    QPlainTextEdit *Edit() const { return FEdit; }
    /// Writes every queued line now; on the widget's thread only (tests and benchmarks use it
    /// to measure the real cost).
    void Flush();
    /// Lines handed over but not yet in the widget; any thread.
    int QueuedCount() const;

signals:
    /// The queue was written to its end (widget thread).
    void Drained();

private:
    void Wake();
    void ScheduleFlush();
    /// Writes queued lines for at most ASliceNs (all of them when negative).
    void WriteQueued(qint64 ASliceNs);
    /// The share of a slice's work that writing ALine takes.
    static qsizetype WorkOf(const TLogLine &ALine);
    /// Sets the work of the next slice from the last one: AiWork done in AiNs.
    void FitSliceWork(qsizetype AiWork, qint64 AiNs, qint64 ASliceNs);
    void DocumentChanged();
    /// Drops the widget's oldest lines beyond the bounds, in one removal.
    void Trim();
    const QTextCharFormat &Format(const TLineStyle &AStyle);
    /// Index of the first of ALines that the bounds keep once all of them are in the widget:
    /// the ones before would leave it at the top as soon as the last ones came in.
    qsizetype FirstKept(const QVector<TLogLine> &ALines) const;

    QPlainTextEdit *FEdit;
    QTimer FFlushTimer;
    int FiMaxLines = MaxBlocks;
    qsizetype FiMaxChars = MaxChars;
    // Guarded by FPendingLock: what other threads hand over.
    mutable std::mutex FPendingLock;
    QVector<TLogLine> FPending;
    qsizetype FiPendingChars = 0;
    int FiLines = 0;
    int FiTaken = 0; ///< lines of FTaken not written yet, for QueuedCount
    bool FbClearRequested = false;
    bool FScrollRequested = false;
    bool FbWakePosted = false;
    // Widget thread only.
    QVector<TLogLine> FTaken; ///< taken from FPending, written from FiNext on
    qsizetype FiNext = 0;
    std::deque<int> FLens; ///< length of each line in the widget, oldest first
    qsizetype FiChars = 0; ///< their sum
    bool FbScroll = false;
    bool FbWriting = false;
    qsizetype FiSliceWork = 16384;
    QVector<std::pair<TLineStyle, QTextCharFormat>> FFormats;
    QColor FFormatsText;
};
