#pragma once
// The one place where errors raised in user-interface handlers end: a message box. Handlers run
// their work through RunGuarded; their clean-up (re-enabling buttons and the like) lives in
// scope guards, so it runs whether the work succeeds or throws.

#include "uTextUtil.h"
#include <QString>
#include <exception>
#include <functional>
#include <utility>

class QWidget;

/// Shows AsText in a message box over AParent without blocking the caller.
void ShowUiError(QWidget *AParent, const QString &AsText);

/// Runs AWork; an exception it raises is shown by ShowUiError. True when it did not raise.
template <class TWork> bool RunGuarded(QWidget *AParent, TWork &&AWork) {
    try {
        std::forward<TWork>(AWork)();
        return true;
    } catch (...) {
        ShowUiError(AParent, CurrentExceptionText());
        return false;
    }
}

/// Runs its action when it goes out of scope.
class TScopeGuard {
public:
    explicit TScopeGuard(std::function<void()> AAction) : FAction(std::move(AAction)) {}
    ~TScopeGuard() {
        if (FAction)
            FAction();
    }
    TScopeGuard(const TScopeGuard &) = delete;
    TScopeGuard &operator=(const TScopeGuard &) = delete;

private:
    std::function<void()> FAction;
};

/// Reports an error that happens when no window can show it any more (at exit): always on
/// standard error, and in a message box when the platform has a screen a person looks at.
void ReportExitError(const QString &AsText);
/// True when the platform plugin draws for nobody (offscreen, minimal): no modal boxes then.
bool IsHeadlessPlatform();
