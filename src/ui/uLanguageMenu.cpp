/*
 * Drives the toolbar's language drop-down: its menu holds an English item with index -1, then one
 * checkable, exclusive item per language in the translation store, each carrying its store index
 * as data. Start must run first; it builds the menu from the language ini file and selects the
 * stored or system locale. Picking an item reloads the store, marks the clamped choice, fills
 * missing translations, emits TranslationChanged (which the host receives), updates the tooltip
 * and records the locale in gIniSys. StoreFiles saves the store and reports its error as text.
 */
#include "uLanguageMenu.h"
#include "uFlags.h"
#include "uIcons.h"
#include "uIniSys.h"
#include "uLanguageRes.h"
#include "uLogCtrl.h"
#include "uMainActions.h"
#include "uPaths.h"
#include "uTranslation.h"
#include "uUiError.h"
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QToolButton>

namespace {
constexpr int cEnglishFlag = 1033;
} // namespace

TLanguageMenu::TLanguageMenu(const TMainPartContext &ACtx)
    : QObject(ACtx.Window), FActionLang(TMainActions::NewAction(
                                this, "ActionLang", QStringLiteral("语言"), TToolIcon::Lang)),
      FButton(TMainActions::NewDropDownButton(ACtx.Actions->ToolBar(), "dxBarLargeButtonLang",
                                              FActionLang, nullptr, QToolButton::InstantPopup)),
      FStore(gTranslations()), FLog(ACtx.Log), FGroup(new QActionGroup(this)) {
    setObjectName(QStringLiteral("LanguageMenu"));
    FButton->menu()->setObjectName(QStringLiteral("dxBarPopupMenuLang"));
    FGroup->setObjectName(QStringLiteral("dxBarLangGroup"));
    FGroup->setExclusive(true);
    // The init capture copies the host pointer, since the context is only a reference held during
    // construction.
    connect(this, &TLanguageMenu::TranslationChanged, this,
            [host = ACtx.Host] { host->TranslationChanged(); });
}

QList<TToolEntry> TLanguageMenu::ToolEntries() const {
    return {{TToolSlot::Language, FButton, TMainActions::Option("multi_lang_enable")}};
}

void TLanguageMenu::Start() {
    // The language before anything is shown: the stored choice, or the system's language.
    const QString problem = BuildLanguageMenu(GetLanguageIniFile());
    // Without a log the problem is dropped, and the menu is still built and used.
    if (!problem.isEmpty() && FLog)
        FLog->AddWarn(problem);
    SelectLanguageByLocale(StartLocale());
}

QStringList TLanguageMenu::StoreFiles() {
    try {
        FStore.Save();
    } catch (...) {
        // Failure gives one message; success gives an empty list.
        return {CurrentExceptionText()};
    }
    return {};
}

void TLanguageMenu::Retranslate() {
    FActionLang->setText(GetResText(QStringLiteral("resCptdxBarLargeButtonLang")));
}

QMenu *TLanguageMenu::Menu() const {
    return FButton->menu();
}

QAction *TLanguageMenu::Item(int AIndex) const {
    // Finds an item by its stored index, so -1 gives English; null when no item has that index.
    for (QAction *a : FGroup->actions())
        if (a->data().toInt() == AIndex)
            return a;
    return nullptr;
}

QString TLanguageMenu::BuildLanguageMenu(const QString &AsIniFile) {
    QString problem;
    // A failed Prepare still builds the menu, with at least the English item.
    if (!FStore.Prepare(AsIniFile))
        problem =
            !FStore.Problem().isEmpty()
                ? FStore.Problem()
                : QStringLiteral("%1 could not be created; built-in texts are used").arg(AsIniFile);
    // Items from an earlier build are deleted first, so rebuilding never doubles the menu.
    for (QAction *a : FGroup->actions())
        delete a;
    Menu()->clear();
    auto add = [this](int AIndex, const QString &AsCaption, int ALocaleId) {
        auto *a = new QAction(LocaleFlag(ALocaleId), AsCaption, FGroup);
        // Names count from 1 after the index, so the English item ends in _0.
        a->setObjectName(QStringLiteral("dxBarButtonLang_%1").arg(AIndex + 1));
        a->setCheckable(true);
        a->setData(AIndex);
        connect(a, &QAction::triggered, this, [this, AIndex] { SelectLanguage(AIndex); });
        Menu()->addAction(a);
    };
    add(-1, QStringLiteral("English"), cEnglishFlag);
    const QVector<TLanguage> &langs = FStore.Languages();
    for (qsizetype i = 0; i < langs.size(); ++i)
        add(int(i), langs[i].DisplayName, langs[i].LocaleId);
    return problem;
}

void TLanguageMenu::MarkCurrent(int AIndex) {
    for (QAction *a : FGroup->actions()) {
        // The current item is both checked and bold; every other item is unchecked and normal
        // weight.
        const bool current = a->data().toInt() == AIndex;
        QFont font = a->font();
        font.setBold(current);
        a->setFont(font);
        a->setChecked(current);
    }
}

void TLanguageMenu::SelectLanguage(int AIndex) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The cursor is restored on every exit, including an exception from the store.
    const TScopeGuard restore([] { QApplication::restoreOverrideCursor(); });
    // Edits made to the file while the program runs take effect; earlier additions go.
    FStore.Reload();
    FStore.SetActiveIndex(AIndex);
    // The clamped choice: an index past the list still leaves one item marked.
    MarkCurrent(FStore.ActiveIndex());
    FStore.FillMissingTranslations();
    emit TranslationChanged();
    const TLanguage *lang = FStore.CurrentLanguage();
    // With no current language, the hint falls back to OriginalName.
    const QString hint = lang ? lang->DisplayName : OriginalName();
    // The action's own hint: the button takes it from its action on every change.
    if (QAction *action = FButton->defaultAction())
        action->setToolTip(hint);
    else
        FButton->setToolTip(hint);
    // 0 is stored when no language is current.
    gIniSys.SystemLocale = lang ? lang->LocaleId : 0;
}

void TLanguageMenu::SelectLanguageByLocale(int ALocaleId) {
    SelectLanguage(FStore.LanguageIndexByLocale(ALocaleId));
}

int TLanguageMenu::StartLocale() {
    // -1 means no stored choice, so the system's locale is used.
    return gIniSys.SystemLocale == -1 ? TTranslationStore::SystemLocaleId() : gIniSys.SystemLocale;
}
