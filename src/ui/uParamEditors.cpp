#include "uParamEditors.h"
#include "uGridIcons.h"
#include "uParam.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

namespace {
/// Moves the keyboard focus on as the Tab key would; posted, so the editor finishes handling
/// the Enter key (and commits its value) first.
void PostTab(QWidget *AFrom) {
    QCoreApplication::postEvent(AFrom,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
}

// An input leaves room for a few characters when its value is short or empty, and stops
// growing at a width where a longer value is better scrolled inside the input.
constexpr int cInputMinChars = 6;
constexpr int cInputMaxChars = 40;

/// What a line edit adds around its text: frame, margins and the cursor. Its size hint is
/// the width of 17 "x" plus exactly these.
int LineEditChrome(const QLineEdit *AEdit) {
    return AEdit->sizeHint().width() -
           17 * AEdit->fontMetrics().horizontalAdvance(QLatin1Char('x')) + 1;
}

/// What an editable drop-down adds around its edit field (frame and arrow button).
int ComboChrome(const QComboBox *ACombo) {
    QStyleOptionComboBox opt;
    opt.initFrom(ACombo);
    opt.editable = ACombo->isEditable();
    opt.frame = ACombo->hasFrame();
    opt.subControls = QStyle::SC_All;
    constexpr int width = 1000;
    opt.rect = QRect(0, 0, width, ACombo->sizeHint().height());
    const QRect field = ACombo->style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                        QStyle::SC_ComboBoxEditField, ACombo);
    return width - field.width();
}
} // namespace

// ---------------------------------------------------------------------------------------------
// TParamEditor

TParamEditor::TParamEditor(TOdrParam *AParam, const QString &ACaption, QWidget *AParent)
    : QWidget(AParent), FParam(AParam), FCaption(ACaption), FIcon(new QLabel(this)),
      FCaptionLabel(new QLabel(ACaption, this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    auto *head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(2);
    FIcon->setFixedSize(16, 16);
    FIcon->hide();
    QFont small = FCaptionLabel->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    FCaptionLabel->setFont(small);
    head->addWidget(FIcon);
    head->addWidget(FCaptionLabel);
    head->addStretch(1);
    column->addLayout(head);
    if (AParam)
        setToolTip(AParam->sParamHint);
}

void TParamEditor::SetInput(QWidget *AInput) {
    FInput = AInput;
    static_cast<QVBoxLayout *>(layout())->addWidget(AInput);
    QList<QWidget *> parts = AInput->findChildren<QWidget *>();
    parts.prepend(AInput);
    for (QWidget *part : std::as_const(parts)) {
        part->installEventFilter(this);
        // The wheel never takes the focus: turned over a grid being scrolled it must not land
        // in an editor and change a value.
        if (part->focusPolicy() == Qt::WheelFocus)
            part->setFocusPolicy(Qt::StrongFocus);
    }
}

bool TParamEditor::InputHasFocus() const {
    const QWidget *focus = QApplication::focusWidget();
    return FInput && focus && (focus == FInput || FInput->isAncestorOf(focus));
}

void TParamEditor::Reset(TOdrParam *AParam) {
    FParam = AParam;
    setToolTip(AParam ? AParam->sParamHint : QString());
    SetIconIndex(-1);
    SetReadOnly(false);
    SetValue(QString());
}

void TParamEditor::SetValue(const QString &AValue) {
    ApplyValue(AValue);
    FCommitted = Value();
    FitInput();
}

void TParamEditor::FitInput() {
    if (!FInput || !FitsToText())
        return;
    const QFontMetrics fm = FInput->fontMetrics();
    if (FiItemsWidth < 0) {
        FiItemsWidth = 0;
        for (const QString &text : ItemTexts())
            FiItemsWidth = qMax(FiItemsWidth, fm.horizontalAdvance(text));
        FiChrome = InputChrome();
        FiCaptionWidth = FCaptionLabel->sizeHint().width();
    }
    const int chars = fm.averageCharWidth();
    const int widest =
        qBound(cInputMinChars * chars, qMax(FiItemsWidth, fm.horizontalAdvance(Value())),
               cInputMaxChars * chars);
    FInput->setFixedWidth(qMax(widest + FiChrome, FiCaptionWidth));
}

void TParamEditor::changeEvent(QEvent *AEvent) {
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::FontChange || AEvent->type() == QEvent::StyleChange) {
        FiItemsWidth = -1;
        FitInput();
    }
}

void TParamEditor::SetIconIndex(int AIndex) {
    FIconIndex = AIndex;
    const QPixmap pm = GridPixmap(AIndex, 16);
    FIcon->setPixmap(pm);
    FIcon->setVisible(!pm.isNull());
}

void TParamEditor::Commit() {
    const QString value = Value();
    if (value == FCommitted)
        return;
    FCommitted = value;
    emit ValueEdited(this);
}

void TParamEditor::NoteClick(QMouseEvent *AEvent) {
    // A press that starts on the caption reaches the editor twice (the label, then the editor
    // itself, as the label ignores it); report it once.
    if (FClickSeen && AEvent->timestamp() == FLastClickStamp)
        return;
    FClickSeen = true;
    FLastClickStamp = AEvent->timestamp();
    emit Clicked(this);
}

bool TParamEditor::eventFilter(QObject *AWatched, QEvent *AEvent) {
    if (AEvent->type() == QEvent::MouseButtonPress)
        NoteClick(static_cast<QMouseEvent *>(AEvent));
    if (AEvent->type() == QEvent::Wheel && !InputHasFocus()) {
        // Not taken here: ignored, the event goes on to the parents and scrolls the grid.
        AEvent->ignore();
        return true;
    }
    return QWidget::eventFilter(AWatched, AEvent);
}

void TParamEditor::mousePressEvent(QMouseEvent *AEvent) {
    NoteClick(AEvent);
    AEvent->accept();
}

void TParamEditor::mouseReleaseEvent(QMouseEvent *AEvent) {
    // Keeps the grid from taking a click on an editor for a click on the row.
    AEvent->accept();
}

// ---------------------------------------------------------------------------------------------
// Editor kinds

namespace {

/// Free text.
class TTextParamEditor : public TParamEditor {
public:
    TTextParamEditor(TOdrParam *AParam, const QString &ACaption, QWidget *AParent)
        : TParamEditor(AParam, ACaption, AParent), FEdit(new QLineEdit(this)) {
        SetInput(FEdit);
        FitInput();
        connect(FEdit, &QLineEdit::editingFinished, this, [this] { Commit(); });
        connect(FEdit, &QLineEdit::returnPressed, this, [this] { PostTab(FEdit); });
        connect(FEdit, &QLineEdit::textEdited, this, [this] { FitInput(); });
    }
    QString Value() const override { return FEdit->text(); }
    void SetReadOnly(bool AbReadOnly) override { FEdit->setReadOnly(AbReadOnly); }

protected:
    void ApplyValue(const QString &AValue) override { FEdit->setText(AValue); }
    bool FitsToText() const override { return true; }
    int InputChrome() const override { return LineEditChrome(FEdit); }

private:
    QLineEdit *FEdit;
};

/// Drop-down choice list. It accepts a typed value too, so a value the module reports outside
/// the list is shown as it is rather than hidden.
class TComboParamEditor : public TParamEditor {
public:
    TComboParamEditor(TOdrParam *AParam, const QString &ACaption, QWidget *AParent,
                      const QStringList &AItems)
        : TParamEditor(AParam, ACaption, AParent), FCombo(new QComboBox(this)) {
        FCombo->setEditable(true);
        FCombo->setInsertPolicy(QComboBox::NoInsert);
        FCombo->addItems(AItems);
        FCombo->setCurrentIndex(-1);
        SetInput(FCombo);
        FitInput();
        connect(FCombo, &QComboBox::textActivated, this, [this] { Commit(); });
        connect(FCombo->lineEdit(), &QLineEdit::editingFinished, this, [this] { Commit(); });
        connect(FCombo->lineEdit(), &QLineEdit::returnPressed, this, [this] { PostTab(FCombo); });
        connect(FCombo->lineEdit(), &QLineEdit::textEdited, this, [this] { FitInput(); });
    }
    QString Value() const override { return FCombo->currentText(); }
    void SetReadOnly(bool AbReadOnly) override { FCombo->setEnabled(!AbReadOnly); }
    QComboBox *Combo() const { return FCombo; }

protected:
    void ApplyValue(const QString &AValue) override {
        const int index = FCombo->findText(AValue, Qt::MatchExactly | Qt::MatchCaseSensitive);
        FCombo->setCurrentIndex(index);
        if (index < 0)
            FCombo->setEditText(AValue);
    }
    bool FitsToText() const override { return true; }
    QStringList ItemTexts() const override {
        QStringList texts;
        for (int i = 0; i < FCombo->count(); ++i)
            texts << FCombo->itemText(i);
        return texts;
    }
    int InputChrome() const override {
        return LineEditChrome(FCombo->lineEdit()) + ComboChrome(FCombo);
    }

private:
    QComboBox *FCombo;
};

/// Radio choice in two columns. An item without text stands for its zero-based position; a
/// value that matches no item checks none but is kept.
class TRadioParamEditor : public TParamEditor {
public:
    TRadioParamEditor(TOdrParam *AParam, const QString &ACaption, QWidget *AParent,
                      const QStringList &AItems)
        : TParamEditor(AParam, ACaption, AParent), FItems(AItems), FGroup(new QButtonGroup(this)) {
        auto *box = new QWidget(this);
        auto *grid = new QGridLayout(box);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(8);
        grid->setVerticalSpacing(0);
        // Filled column by column, as a two-column radio group lists its items.
        const int rows = int((AItems.size() + 1) / 2);
        for (int i = 0; i < AItems.size(); ++i) {
            auto *button = new QRadioButton(AItems[i], box);
            FGroup->addButton(button, i);
            grid->addWidget(button, i % qMax(rows, 1), i / qMax(rows, 1));
        }
        SetInput(box);
        connect(FGroup, &QButtonGroup::idClicked, this, [this](int AId) {
            FValue = ItemValue(AId);
            Commit();
        });
    }
    QString Value() const override { return FValue; }
    void SetReadOnly(bool AbReadOnly) override { Input()->setEnabled(!AbReadOnly); }

protected:
    void ApplyValue(const QString &AValue) override {
        FValue = AValue;
        int match = -1;
        for (int i = 0; i < FItems.size() && match < 0; ++i)
            if (ItemValue(i) == AValue)
                match = i;
        if (match >= 0) {
            FGroup->button(match)->setChecked(true);
            return;
        }
        FGroup->setExclusive(false);
        for (QAbstractButton *b : FGroup->buttons())
            b->setChecked(false);
        FGroup->setExclusive(true);
    }

private:
    QString ItemValue(int AIndex) const {
        return FItems[AIndex].isEmpty() ? QString::number(AIndex) : FItems[AIndex];
    }

    QStringList FItems;
    QButtonGroup *FGroup;
    QString FValue;
};

} // namespace

TParamEditor *CreateParamEditor(const TrGridEditor &APlan, TOdrParam *AParam, QWidget *AParent) {
    switch (APlan.Kind) {
    case ekCombo:
        return new TComboParamEditor(AParam, APlan.sCaption, AParent, APlan.Items);
    case ekRadio:
        return new TRadioParamEditor(AParam, APlan.sCaption, AParent, APlan.Items);
    case ekText:
        break;
    }
    return new TTextParamEditor(AParam, APlan.sCaption, AParent);
}
