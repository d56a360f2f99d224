#include "uAppSession.h"
#include "uDmDatabase.h"
#include "uMain.h"
#include "uPublic.h"
#include "uRichEditCtrl.h"
#include "uSettings.h"
#include "uUiError.h"

TAppSession::TAppSession() {
    const QStringList problems = {LoadAllSettings(), FSoftCfg.LoadFromFile(GetSoftCfgIniFile())};
    FWindow = std::make_unique<TfrmMain>(FSoftCfg);
    // A settings file that could not be read is named at start, not only when the exit cannot
    // replace it.
    for (const QString &p : problems)
        if (!p.isEmpty())
            FWindow->MainLog()->AddWarn(p);
    try {
        CreateDmDatabase();
    } catch (const EDatabaseError &e) {
        FWindow->MainLog()->AddWarn(e.Message());
        ShowUiError(FWindow.get(), e.Message());
    }
}

TAppSession::~TAppSession() {
    Finish();
}

void TAppSession::Show() {
    FWindow->show();
}

QStringList TAppSession::Finish(bool AbReport) {
    QStringList errors;
    if (FbFinished)
        return errors;
    FbFinished = true;
    if (FWindow) {
        errors << FWindow->FormDestroy();
        FWindow.reset();
    }
    try {
        FSoftCfg.SaveToFile(GetSoftCfgIniFile());
    } catch (...) {
        errors << CurrentExceptionText();
    }
    DestroyDmDatabase();
    try {
        SaveAllSettings();
    } catch (...) {
        errors << CurrentExceptionText();
    }
    if (AbReport)
        for (const QString &e : std::as_const(errors))
            ReportExitError(e);
    return errors;
}
