/*
 * Turns one log call into an optional header line of bracketed tags and one styled line per line
 * of the message, and appends them to an ILogView. AddLine is the single path to the view. It
 * drops data lines while gShowStream is off, takes the view's own mutex and opens a batch update.
 * It then appends the header and the message lines before asking for a scroll. HeaderText picks
 * its tags by HeadFilter and reads the time through the replaceable Clock; the Add helpers only
 * fix the line type, the whois and the hex/ascii tag.
 */
#include "uRichEditCtrl.h"
#include "uGlobals.h"

#include <QRegularExpression>
#include <mutex>

const TsetHeadType gDefLogHeadFilter{htLineType, htHexAscType, htWhois, htTime};

// Defaults to the local clock; tests may replace it, and HeaderText falls back to the same clock
// when it is empty.
std::function<QDateTime()> TRichEditCtrl::Clock = [] { return QDateTime::currentDateTime(); };

namespace {

bool IsDataLine(TeLineType A) {
    return A == ltTx || A == ltRxOk || A == ltRxErr || A == ltRxOther;
}

/// Ends the view's batch update on every path out of AddLine.
class TUpdateGuard {
public:
    // Pairs BeginUpdate with EndUpdate even when an exception leaves AddLine; the view must not be
    // null.
    explicit TUpdateGuard(ILogView *AView) : FView(AView) { FView->BeginUpdate(); }
    ~TUpdateGuard() { FView->EndUpdate(); }
    TUpdateGuard(const TUpdateGuard &) = delete;
    TUpdateGuard &operator=(const TUpdateGuard &) = delete;

private:
    ILogView *FView;
};

} // namespace

QString LineTypeTag(TeLineType A) {
    switch (A) {
    case ltTx:
        return QStringLiteral("Tx ->");
    case ltRxOk:
    case ltRxErr:
    case ltRxOther:
        return QStringLiteral("Rx <-");
    case ltHint:
        return QStringLiteral("Hint");
    case ltWarn:
        return QStringLiteral("Warn");
    case ltOk:
        return QStringLiteral("Success");
    case ltCustom:
        return QStringLiteral("Custom");
    }
    return QString();
}

TLineStyle LineTypeStyle(TeLineType A, int APointSize) {
    static const QColor Blue(0, 0, 255);
    static const QColor Green(0, 128, 0);
    static const QColor Red(255, 0, 0);
    TLineStyle s;
    s.PointSize = APointSize;
    switch (A) {
    case ltTx:
        s.Color = Blue;
        break;
    case ltRxOk:
        s.Color = Green;
        break;
    case ltRxErr:
    case ltWarn:
        s.Color = Red;
        s.Bold = true;
        break;
    case ltOk:
        s.Color = Green;
        s.Bold = true;
        break;
    case ltRxOther:
    case ltHint:
    case ltCustom:
        s.Bold = true; // invalid colour: the system window-text colour
        break;
    }
    return s;
}

TRichEditCtrl::TRichEditCtrl(ILogView *AOwner, const QString &aWhois)
    : Whois(aWhois), FEdt(AOwner) {}

QString TRichEditCtrl::HeaderText(TeLineType aLineType, const QString &asWhois,
                                  THexAscType aHat) const {
    // htNull anywhere in the set suppresses the header, whatever else the set holds.
    if (HeadFilter.Contains(htNull))
        return QString();
    QString h = QStringLiteral(">");
    if (HeadFilter.Contains(htLineType))
        h += u'[' + LineTypeTag(aLineType) + u']';
    if (!asWhois.isEmpty() && HeadFilter.Contains(htWhois))
        h += u'[' + asWhois + u']';
    if (HeadFilter.Contains(htDate) || HeadFilter.Contains(htTime)) {
        // One clock read serves both tags, so the date and time tags always agree.
        const QDateTime now = Clock ? Clock() : QDateTime::currentDateTime();
        if (HeadFilter.Contains(htDate))
            h += u'[' + now.toString(QStringLiteral("yyyy-MM-dd")) + u']';
        if (HeadFilter.Contains(htTime))
            h += u'[' + now.toString(QStringLiteral("hh:mm:ss:zzz")) + u']';
    }
    if (HeadFilter.Contains(htHexAscType)) {
        if (aHat == haHex)
            h += QStringLiteral("[Hex]");
        else if (aHat == haAsc)
            h += QStringLiteral("[Asc]");
    }
    // A header of only the leading ">" means no tag applied. For example, the filter
    // {htHexAscType} with haUnknow yields ">" of size 1, so no header line is written.
    return h.size() > 1 ? h : QString();
}

void TRichEditCtrl::AddLine(const QString &asMsg, TeLineType aLineType, const QString &asWhois,
                            THexAscType aHat) {
    if (!gShowStream && IsDataLine(aLineType))
        return;
    if (!FEdt)
        return;
    // The lock belongs to the view: controllers sharing a view never split a header from its
    // message line.
    std::lock_guard<std::mutex> lock(FEdt->Lock());
    // Declared after the lock, so EndUpdate runs before the mutex is released.
    TUpdateGuard update(FEdt);
    try {
        if (FEdt->LineCount() > MaxLines)
            FEdt->Clear();
        const QString header = HeaderText(aLineType, asWhois, aHat);
        if (!header.isEmpty())
            FEdt->AppendLine(header, TLineStyle{QColor(), false, HeadFontSize});
        // CR LF is tried first so it counts as one break. Empty parts are kept, so "a\n" gives "a"
        // and an empty line, and an empty message still gives one line.
        static const QRegularExpression LineBreak(QStringLiteral("\r\n|\n|\r"));
        const TLineStyle style = LineTypeStyle(aLineType, MsgFontSize);
        for (const QString &line : asMsg.split(LineBreak))
            FEdt->AppendLine(line, style);
        FEdt->ScrollToEnd();
    } catch (...) {
        // Logging never fails towards the caller; the line is lost.
    }
}

void TRichEditCtrl::AddTx(const QString &sStr, THexAscType aHat) {
    AddLine(sStr, ltTx, Whois, aHat);
}

void TRichEditCtrl::AddRxOk(const QString &sStr, THexAscType aHat) {
    AddLine(sStr, ltRxOk, Whois, aHat);
}

// An empty aTmpWhois falls back to the controller's Whois; haUnknow adds no hex/ascii tag.
void TRichEditCtrl::AddWarn(const QString &sStr, const QString &aTmpWhois) {
    AddLine(sStr, ltWarn, aTmpWhois.isEmpty() ? Whois : aTmpWhois, haUnknow);
}

void TRichEditCtrl::AddHint(const QString &sStr, const QString &aTmpWhois) {
    AddLine(sStr, ltHint, aTmpWhois.isEmpty() ? Whois : aTmpWhois, haUnknow);
}

void TRichEditCtrl::AddOk(const QString &sStr, const QString &aTmpWhois) {
    AddLine(sStr, ltOk, aTmpWhois.isEmpty() ? Whois : aTmpWhois, haUnknow);
}
