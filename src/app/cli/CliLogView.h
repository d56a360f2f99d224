#pragma once
// Log views of the command-line program: the transceiver's log goes to standard error with
// --verbose; otherwise its last lines are kept in memory.

#include "CliCommon.h"
#include "uLogView.h"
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

/// The last lines of the log, kept to be shown when a command fails. Bounded: a long run (a
/// module flooding the endpoint, a batch over hours) must not grow the program without end.
class TTailLogView : public ILogView {
public:
    static constexpr int cKeptLines = 2000;
    void AppendLine(const QString &AsText, const TLineStyle &) override {
        if (FLines.size() >= cKeptLines)
            FLines.pop_front();
        FLines.push_back(AsText);
        ++FiLines;
    }
    int LineCount() const override { return FiLines; }
    void Clear() override {
        FLines.clear();
        FiLines = 0;
    }
    void ScrollToEnd() override {}
    const std::deque<QString> &Lines() const { return FLines; }

private:
    std::deque<QString> FLines;
    int FiLines = 0;
};

/// The view of the transceiver's log: standard error with --verbose, else the last lines in
/// memory.
inline std::unique_ptr<ILogView> MakeCliLogView(bool AbVerbose) {
    if (AbVerbose)
        return std::make_unique<TStderrLogView>();
    return std::make_unique<TTailLogView>();
}
