#pragma once
// The abstract view a log controller writes to. The GUI wraps its text widget; tests and the
// command-line program use TMemoryLogView. The lock belongs to the view, so a header line stays
// next to its message line even when several controllers share one view.

#include <QColor>
#include <QString>
#include <QStringList>
#include <QVector>
#include <mutex>

/// Presentation of one appended line. An invalid colour means the system window-text colour.
struct TLineStyle {
    QColor Color;
    bool Bold = false;
    int PointSize = 12;
    bool operator==(const TLineStyle &o) const {
        return Bold == o.Bold && PointSize == o.PointSize && Color == o.Color;
    }
};

/// One line handed to a view.
struct TLogLine {
    QString Text;
    TLineStyle Style;
};

class ILogView {
public:
    virtual ~ILogView() = default;
    /// Appends one line (the text holds no line breaks).
    virtual void AppendLine(const QString &AsText, const TLineStyle &AStyle) = 0;
    /// Appends the lines of one log call in order. A view that hands lines to another thread
    /// overrides it to take its lock and wake its writer once per call instead of once per line.
    virtual void AppendLines(const TLogLine *ALines, qsizetype ACount) {
        for (qsizetype i = 0; i < ACount; ++i)
            AppendLine(ALines[i].Text, ALines[i].Style);
    }
    virtual int LineCount() const = 0;
    virtual void Clear() = 0;
    /// Asks the view to show its last line; a GUI view does it later, on the event loop.
    virtual void ScrollToEnd() = 0;
    virtual void BeginUpdate() {}
    virtual void EndUpdate() {}
    std::mutex &Lock() { return FLock; }

private:
    std::mutex FLock;
};

/// Keeps the lines in memory; for tests and headless use.
class TMemoryLogView : public ILogView {
public:
    struct TLine {
        QString Text;
        TLineStyle Style;
    };
    void AppendLine(const QString &AsText, const TLineStyle &AStyle) override {
        FLines.append({AsText, AStyle});
    }
    int LineCount() const override { return int(FLines.size()); }
    void Clear() override { FLines.clear(); }
    void ScrollToEnd() override { ++FScrollRequests; }
    const QVector<TLine> &Lines() const { return FLines; }
    QStringList Texts() const {
        QStringList r;
        for (const auto &l : FLines)
            r << l.Text;
        return r;
    }
    int ScrollRequests() const { return FScrollRequests; }

private:
    QVector<TLine> FLines;
    int FScrollRequests = 0;
};
