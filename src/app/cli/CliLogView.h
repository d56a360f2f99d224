#pragma once
// Log views of the command-line program: the transceiver's log goes to standard error with
// --verbose; otherwise its last lines are kept in memory.

#include "CliCommon.h"
#include "uLogView.h"
#include "uTextUtil.h"
#include <cstdio>
#include <deque>
#include <memory>

class TStderrLogView : public ILogView {
public:
    void AppendLine(const QString &AsText, const TLineStyle &) override {
        PrintTo(stderr, AsText);
        ++FiLines;
    }
    int LineCount() const override { return FiLines; }
    void Clear() override { FiLines = 0; }
    void ScrollToEnd() override {}

private:
    int FiLines = 0;
};

/// The last lines of the log, kept to be shown when a command fails. Bounded by characters,
/// not lines: a long run (a module flooding the endpoint, a batch over hours) or a few huge
/// lines must not grow the program without end. A line longer than cMaxLineChars is cut, the
/// cut marked.
class TTailLogView : public ILogView {
public:
    static constexpr qsizetype cKeptChars = 256 * 1024;
    static constexpr qsizetype cMaxLineChars = 8 * 1024;
    void AppendLine(const QString &AsText, const TLineStyle &) override {
        QString line = BoundedText(AsText, cMaxLineChars);
        FiChars += line.size();
        FLines.push_back(std::move(line));
        while (FiChars > cKeptChars && !FLines.empty()) {
            FiChars -= FLines.front().size();
            FLines.pop_front();
        }
        ++FiLines;
    }
    int LineCount() const override { return FiLines; }
    void Clear() override {
        FLines.clear();
        FiChars = 0;
        FiLines = 0;
    }
    void ScrollToEnd() override {}
    const std::deque<QString> &Lines() const { return FLines; }
    /// Characters kept now.
    qsizetype KeptChars() const { return FiChars; }

private:
    std::deque<QString> FLines;
    qsizetype FiChars = 0;
    int FiLines = 0;
};

/// The view of the transceiver's log: standard error with --verbose, else the last lines in
/// memory.
inline std::unique_ptr<ILogView> MakeCliLogView(bool AbVerbose) {
    if (AbVerbose)
        return std::make_unique<TStderrLogView>();
    return std::make_unique<TTailLogView>();
}
