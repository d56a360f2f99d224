#pragma once
// Log views of the command-line program: the transceiver's log goes to standard error with
// --verbose, and is kept in memory (and dropped) otherwise.

#include "CliCommon.h"
#include "uLogView.h"
#include <cstdio>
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

/// The view of the transceiver's log: standard error with --verbose, else memory.
inline std::unique_ptr<ILogView> MakeCliLogView(bool AbVerbose) {
    if (AbVerbose)
        return std::make_unique<TStderrLogView>();
    return std::make_unique<TMemoryLogView>();
}
