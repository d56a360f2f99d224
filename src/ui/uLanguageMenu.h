#pragma once
// The language switch: the drop-down menu of the language button (English first, then the
// languages of Language.ini in file order, one exclusive group) and the switch itself, which
// reloads the file, completes the chosen language, asks the window to re-caption and stores
// the choice in Cfg.ini.

#include <QObject>

class QAction;
class QActionGroup;
class QMenu;
class QToolButton;
class TTranslationStore;

class TLanguageMenu : public QObject {
    Q_OBJECT
public:
    /// Fills AButton's menu from AStore.
    TLanguageMenu(QToolButton *AButton, TTranslationStore &AStore, QObject *AParent = nullptr);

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
    /// The menu item of language AIndex (-1 for English); none when there is no such item.
    QAction *Item(int AIndex) const;

    /// The hint of the language button while no translation is active.
    static QString OriginalName() { return QStringLiteral("English (Original translation)"); }

signals:
    /// The texts of the active language are in place: every control re-captions.
    void TranslationChanged();

private:
    void MarkCurrent(int AIndex);

    QToolButton *FButton;
    TTranslationStore &FStore;
    QActionGroup *FGroup;
};
