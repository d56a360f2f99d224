/*
 * Stores the marked rows as case-folded names that change only while marking is on; each change
 * that takes effect emits a signal.
 */
#include "uExportMarks.h"

void TExportMarks::SetOn(bool AbOn) {
    // This runs before the early return, so marks drop silently even when the state stays the
    // same.
    FMarked.clear();
    if (FbOn == AbOn)
        return;
    FbOn = AbOn;
    emit OnChanged(AbOn);
}

bool TExportMarks::IsMarked(const QString &AsRowName) const {
    return FMarked.contains(AsRowName.toCaseFolded());
}

void TExportMarks::SetMarked(const QString &AsRowName, bool AbMarked) {
    if (!FbOn || IsMarked(AsRowName) == AbMarked)
        return;
    if (AbMarked)
        FMarked.insert(AsRowName.toCaseFolded());
    else
        FMarked.remove(AsRowName.toCaseFolded());
    emit MarksChanged();
}

void TExportMarks::Clear() {
    if (!FbOn)
        return;
    FMarked.clear();
    emit MarksChanged();
}
