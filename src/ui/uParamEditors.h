#pragma once
// Parameter editors of the grid's command rows: one small widget per parameter, made by one
// factory from the editor the grid's plan names for it. Each editor shows its caption (with an
// optional icon) above its input widget and refers to its TOdrParam. An input is as wide as its
// widest text (value, items) or its caption, so a value is never cut; the grid scrolls instead.

#include "uGridPlan.h"
#include <QString>
#include <QStringList>
#include <QWidget>

class TOdrParam;
class QLabel;

/// One parameter's editor. The value is text. SetValue is the program filling the editor and
/// never raises ValueEdited; ValueEdited is raised only when the operator's action left a value
/// different from the last one set or committed.
class TParamEditor : public QWidget {
    Q_OBJECT
public:
    TParamEditor(TOdrParam *AParam, const QString &ACaption, QWidget *AParent = nullptr);

    TOdrParam *Param() const { return FParam; }
    /// Refers the editor to AParam (nullptr: to none) and shows it as a new editor for AParam
    /// would be: no value, no icon, editable. Lets the grid reuse the editor for another device
    /// of the same command set.
    void Reset(TOdrParam *AParam);
    /// Lets go of the parameter (about to be freed) without touching what the editor shows.
    void DropParam() { FParam = nullptr; }
    QString Caption() const { return FCaption; }
    /// The current value; empty when the editor holds none.
    virtual QString Value() const = 0;
    void SetValue(const QString &AValue);

    /// Icon shown beside the caption (indices of uGridIcons.h); -1 for none.
    int IconIndex() const { return FIconIndex; }
    void SetIconIndex(int AIndex);

    virtual void SetReadOnly(bool AbReadOnly) = 0;
    /// The widget that takes the operator's input (tests click and type into it).
    QWidget *Input() const { return FInput; }

signals:
    void ValueEdited(TParamEditor *AEditor);
    /// A mouse button was pressed anywhere on the editor.
    void Clicked(TParamEditor *AEditor);

protected:
    /// Puts the input widget under the caption; called once by each kind's constructor.
    void SetInput(QWidget *AInput);
    /// Shows a value without raising ValueEdited.
    virtual void ApplyValue(const QString &AValue) = 0;
    /// Called by the kinds when the operator may have changed the value.
    void Commit();
    /// True when the input is sized for its texts (the value and ItemTexts); false: the input
    /// sizes itself from its own contents.
    virtual bool FitsToText() const { return false; }
    /// Texts besides the value that the input must show whole (a choice's items).
    virtual QStringList ItemTexts() const { return {}; }
    /// Width the input adds around the text it shows (frame, margins, buttons).
    virtual int InputChrome() const { return 0; }
    /// Sizes the input for its widest shown text (bounded), at least as wide as the caption.
    void FitInput();
    void changeEvent(QEvent *AEvent) override;
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;
    void mouseReleaseEvent(QMouseEvent *AEvent) override;

private:
    void NoteClick(QMouseEvent *AEvent);
    /// The keyboard focus is in the input: only then does it take the mouse wheel.
    bool InputHasFocus() const;

    TOdrParam *FParam;
    QString FCaption;
    QString FCommitted;
    QLabel *FIcon;
    QLabel *FCaptionLabel;
    QWidget *FInput = nullptr;
    /// What FitInput needs that changes only with the font or style, measured once: the
    /// widest item, the input's chrome and the caption's width (-1: not measured yet). A value
    /// is measured each time, as it changes.
    int FiItemsWidth = -1;
    int FiChrome = 0;
    int FiCaptionWidth = 0;
    int FIconIndex = -1;
    quint64 FLastClickStamp = 0;
    bool FClickSeen = false;
};

/// Makes the editor APlan names for AParam, empty: a value shows only once it was read from the
/// module (never the database default, which would look like the module's).
TParamEditor *CreateParamEditor(const TrGridEditor &APlan, TOdrParam *AParam,
                                QWidget *AParent = nullptr);
