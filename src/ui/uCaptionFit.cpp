#include "uCaptionFit.h"
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

namespace {

/// One caption with the means to change it; AKey tells the captions of one object apart.
struct TCaption {
    int MaxWidth;
    QObject *Owner;
    QByteArray Key;
    QString Text;
    QString Tip;
    QFontMetrics Metrics;
    std::function<void(const QString &)> SetText;
    std::function<void(const QString &)> SetTip;
};

/// What was cut is remembered on the object: the whole text, the text shown, the control's own
/// hint and the hint put in its place.
QByteArray Prop(const TCaption &AC, const char *AsWhat) {
    return QByteArray("qavCaptionFit_") + AsWhat + AC.Key;
}

void Fit(const TCaption &AC) {
    QObject *o = AC.Owner;
    const bool marked = o->property(Prop(AC, "cut")).isValid();
    // A caption nobody has set since it was cut is still the cut one.
    const bool stillCut = marked && o->property(Prop(AC, "cut")).toString() == AC.Text;
    const QString full = stillCut ? o->property(Prop(AC, "full")).toString() : AC.Text;
    const bool ownTipKept = marked && o->property(Prop(AC, "tip")).toString() == AC.Tip;
    const QString own = ownTipKept ? o->property(Prop(AC, "own")).toString() : AC.Tip;
    const QString shown = AC.Metrics.elidedText(full, Qt::ElideRight, AC.MaxWidth);
    if (shown == full) {
        if (marked) {
            // It fits again (another language): its own hint comes back.
            if (ownTipKept)
                AC.SetTip(own);
            for (const char *what : {"cut", "full", "own", "tip"})
                o->setProperty(Prop(AC, what), QVariant());
        }
        return;
    }
    if (AC.Text != shown)
        AC.SetText(shown);
    // An action's hint is its caption unless it has one of its own.
    const QString ownTip = own == full ? QString() : own;
    const QString tip = ownTip.isEmpty() ? full : full + QLatin1Char('\n') + ownTip;
    AC.SetTip(tip);
    o->setProperty(Prop(AC, "cut"), shown);
    o->setProperty(Prop(AC, "full"), full);
    o->setProperty(Prop(AC, "own"), ownTip);
    o->setProperty(Prop(AC, "tip"), tip);
}

/// Inside a list or grid the captions are data, and scroll instead of widening the window.
bool InItemView(const QWidget *AWidget) {
    for (const QWidget *w = AWidget->parentWidget(); w; w = w->parentWidget())
        if (qobject_cast<const QAbstractItemView *>(w))
            return true;
    return false;
}

} // namespace

void FitCaptions(QWidget *ARoot) {
    if (!ARoot)
        return;
    const QFontMetrics rootMetrics = ARoot->fontMetrics();
    for (QAction *a : ARoot->findChildren<QAction *>()) {
        if (a->isSeparator() || a->text().isEmpty())
            continue;
        Fit({cMaxCaptionWidth, a, QByteArray(), a->text(), a->toolTip(), QFontMetrics(a->font()),
             [a](const QString &s) { a->setText(s); },
             [a](const QString &s) { a->setToolTip(s); }});
    }
    for (QWidget *w : ARoot->findChildren<QWidget *>()) {
        if (InItemView(w))
            continue;
        if (auto *b = qobject_cast<QAbstractButton *>(w)) {
            // A tool button shows its action's caption, fitted with the action.
            auto *tool = qobject_cast<QToolButton *>(b);
            if ((tool && tool->defaultAction()) || b->text().isEmpty())
                continue;
            Fit({cMaxCaptionWidth, b, QByteArray(), b->text(), b->toolTip(), b->fontMetrics(),
                 [b](const QString &s) { b->setText(s); },
                 [b](const QString &s) { b->setToolTip(s); }});
        } else if (auto *l = qobject_cast<QLabel *>(w)) {
            // A wrapping label takes more lines, not more width.
            if (l->wordWrap() || l->text().isEmpty() || Qt::mightBeRichText(l->text()))
                continue;
            Fit({cMaxCaptionWidth, l, QByteArray(), l->text(), l->toolTip(), l->fontMetrics(),
                 [l](const QString &s) { l->setText(s); },
                 [l](const QString &s) { l->setToolTip(s); }});
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            Fit({cMaxTitleWidth, g, QByteArray(), g->title(), g->toolTip(), g->fontMetrics(),
                 [g](const QString &s) { g->setTitle(s); },
                 [g](const QString &s) { g->setToolTip(s); }});
        } else if (auto *t = qobject_cast<QTreeWidget *>(w); t && !t->isHeaderHidden()) {
            QTreeWidgetItem *h = t->headerItem();
            for (int c = 0; c < t->columnCount(); ++c)
                Fit({cMaxCaptionWidth, t, QByteArray::number(c), h->text(c), h->toolTip(c),
                     rootMetrics, [h, c](const QString &s) { h->setText(c, s); },
                     [h, c](const QString &s) { h->setToolTip(c, s); }});
        }
    }
}
