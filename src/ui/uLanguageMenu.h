#pragma once
// The language switch: the drop-down menu of the language button (English first, then the
// languages of Language.ini in file order, one exclusive group) and the switch itself, which
// reloads the file, completes the chosen language, asks the window to re-caption and stores
// the choice in Cfg.ini. As a part of the main window it brings the language button (shown by
// the database's option) and chooses the start language before the window shows.

#include "uMainPart.h"
#include <QObject>

class QAction;
class QActionGroup;
class QMenu;
class QToolButton;
class TRichEditCtrl;
class TTranslationStore;

class TLanguageMenu : public QObject, public IMainPart {
    Q_OBJECT
public:
    /// Makes the language button in the context's toolbar; fills its menu from the program's
    /// translations.
    explicit TLanguageMenu(const TMainPartContext &ACtx);

    QList<TToolEntry> ToolEntries() const override;
    /// The stored language file, the stored or the system's language; a file problem is
    /// logged.
    void Start() override;
    void Retranslate() override;
    void Release() override { FLog = nullptr; }
    /// Writes Language.ini (the texts completed while running).
    QStringList StoreFiles() override;

    /// Creates AsIniFile from the built-in content when missing, loads it and fills the menu.
    /// Returns why the file could not be created or read; empty when it could.
    QString BuildLanguageMenu(const QString &AsIniFile);
    /// Switches to language AIndex of the file (-1: the English source texts), clamped to the
    /// languages there are. Emits TranslationChanged once the texts are in place.
    void SelectLanguage(int AIndex);
    void SelectLanguageByLocale(int ALocaleId);
    /// The stored choice (Cfg.ini's SystemLocale), or the system's language when none is stored.
    static int StartLocale();

    QMenu *Menu() const;
    QToolButton *Button() const { return FButton; }
    /// The menu item of language AIndex (-1 for English); none when there is no such item.
    QAction *Item(int AIndex) const;

    /// The hint of the language button while no translation is active.
    static QString OriginalName() { return QStringLiteral("English (Original translation)"); }

signals:
    /// The texts of the active language are in place: every control re-captions.
    void TranslationChanged();

private:
    void MarkCurrent(int AIndex);

    QAction *FActionLang;
    QToolButton *FButton;
    TTranslationStore &FStore;
    TRichEditCtrl *FLog;
    QActionGroup *FGroup;
};
