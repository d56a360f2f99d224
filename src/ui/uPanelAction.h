#pragma once
// A drop-down panel of a toolbar button: a menu that shows one persistent widget. Unlike a
// plain QWidgetAction default widget, the panel stays a child of its menu (and so of the main
// window) while the menu is closed, so its controls keep their state and can be found by name.

#include <QFormLayout>
#include <QLabel>
#include <QMenu>
#include <QPoint>
#include <QToolButton>
#include <QWidgetAction>

class TPanelAction : public QWidgetAction {
public:
    /// Shows APanel in AMenu; the panel becomes a child of the menu.
    TPanelAction(QWidget *APanel, QMenu *AMenu) : QWidgetAction(AMenu), FPanel(APanel) {
        FPanel->setParent(AMenu);
        FPanel->hide();
        AMenu->addAction(this);
    }
    QWidget *Panel() const { return FPanel; }

protected:
    QWidget *createWidget(QWidget *AParent) override {
        if (FPanel->parentWidget() != AParent)
            FPanel->setParent(AParent);
        return FPanel;
    }
    // The panel belongs to the menu and dies with it; here it is only put away.
    void deleteWidget(QWidget *AWidget) override { AWidget->hide(); }

private:
    QWidget *FPanel;
};

/// Opens a button's drop-down without blocking (QToolButton::showMenu runs a nested loop).
inline void OpenDropDown(QToolButton *AButton) {
    if (AButton && AButton->menu() && AButton->isVisible())
        AButton->menu()->popup(AButton->mapToGlobal(QPoint(0, AButton->height())));
}

/// Sets the caption of a form's row: the label in front of AField.
inline void SetFieldCaption(QFormLayout *AForm, QWidget *AField, const QString &AsCaption) {
    if (auto *label = qobject_cast<QLabel *>(AForm->labelForField(AField)))
        label->setText(AsCaption);
}
