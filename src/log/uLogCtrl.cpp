#include "uLogCtrl.h"
#include "uGlobals.h"

#include <QVarLengthArray>
#include <algorithm>
#include <iterator>
#include <limits>
#include <mutex>

const TsetHeadType gDefLogHeadFilter{htLineType, htHexAscType, htWhois, htTime};

std::function<QDateTime()> TRichEditCtrl::Clock;

namespace {

bool IsDataLine(TeLineType A) {
    return A == ltTx || A == ltRxOk || A == ltRxErr || A == ltRxOther;
}

/// Ends the view's batch update on every path out of AddLine.
class TUpdateGuard {
public:
    explicit TUpdateGuard(ILogView *AView) : FView(AView) { FView->BeginUpdate(); }
    ~TUpdateGuard() { FView->EndUpdate(); }
    TUpdateGuard(const TUpdateGuard &) = delete;
    TUpdateGuard &operator=(const TUpdateGuard &) = delete;

private:
    ILogView *FView;
};

void PutDigits(QChar *ADst, int AValue, int AWidth) {
    for (int i = AWidth - 1; i >= 0; --i) {
        ADst[i] = QChar(u'0' + AValue % 10);
        AValue /= 10;
    }
}

/// "[yyyy-mm-dd]" of a date.
void PutDateTag(QChar *ADst, const QDate &ADate) {
    ADst[0] = u'[';
    PutDigits(ADst + 1, qBound(0, ADate.year(), 9999), 4);
    ADst[5] = u'-';
    PutDigits(ADst + 6, ADate.month(), 2);
    ADst[8] = u'-';
    PutDigits(ADst + 9, ADate.day(), 2);
    ADst[11] = u']';
}

/// "[hh:nn:ss:zzz]" of a time.
void PutTimeTag(QChar *ADst, const QTime &ATime) {
    ADst[0] = u'[';
    PutDigits(ADst + 1, ATime.hour(), 2);
    ADst[3] = u':';
    PutDigits(ADst + 4, ATime.minute(), 2);
    ADst[6] = u':';
    PutDigits(ADst + 7, ATime.second(), 2);
    ADst[9] = u':';
    PutDigits(ADst + 10, ATime.msec(), 3);
    ADst[13] = u']';
}

constexpr int cDateTagLen = 12;
constexpr int cTimeTagLen = 14;

/// The date and time tags of now, by the local clock. Converting to local time is what costs;
/// it is done once per second and thread, and only the milliseconds are rewritten in between.
struct TClockTags {
    QChar Date[cDateTagLen];
    QChar Time[cTimeTagLen];
    qint64 Second = std::numeric_limits<qint64>::min();

    void Update() {
        const qint64 ms = QDateTime::currentMSecsSinceEpoch();
        const qint64 second = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
        if (second != Second) {
            const QDateTime local = QDateTime::fromMSecsSinceEpoch(second * 1000);
            PutDateTag(Date, local.date());
            PutTimeTag(Time, local.time());
            Second = second;
        }
        PutDigits(Time + 10, int(ms - second * 1000), 3);
    }
};

/// Appends the lines of a message: a message that holds line breaks (CR LF, LF or CR) becomes
/// several lines; one without (nearly all) is shared, not copied.
void SplitMessage(const QString &AsMsg, const TLineStyle &AStyle,
                  QVarLengthArray<TLogLine, 4> &ALines) {
    const QChar *data = AsMsg.constData();
    const qsizetype n = AsMsg.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i].unicode();
        if (c != u'\r' && c != u'\n')
            continue;
        ALines.append({AsMsg.mid(start, i - start), AStyle});
        if (c == u'\r' && i + 1 < n && data[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    ALines.append({start == 0 ? AsMsg : AsMsg.mid(start), AStyle});
}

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
    if (HeadFilter.Contains(htNull))
        return QString();
    const bool date = HeadFilter.Contains(htDate);
    const bool time = HeadFilter.Contains(htTime);
    // Built in place in one allocation: this runs for every line of a burst.
    QString h;
    h.reserve(1 + 16 + asWhois.size() + 2 + cDateTagLen + cTimeTagLen + 5);
    h += u'>';
    if (HeadFilter.Contains(htLineType)) {
        h += u'[';
        h += LineTypeTag(aLineType);
        h += u']';
    }
    if (!asWhois.isEmpty() && HeadFilter.Contains(htWhois)) {
        h += u'[';
        h += asWhois;
        h += u']';
    }
    if (date || time) {
        QChar dateTag[cDateTagLen];
        QChar timeTag[cTimeTagLen];
        if (Clock) {
            const QDateTime now = Clock();
            PutDateTag(dateTag, now.date());
            PutTimeTag(timeTag, now.time());
        } else {
            thread_local TClockTags tags;
            tags.Update();
            std::copy(std::begin(tags.Date), std::end(tags.Date), dateTag);
            std::copy(std::begin(tags.Time), std::end(tags.Time), timeTag);
        }
        if (date)
            h.append(dateTag, cDateTagLen);
        if (time)
            h.append(timeTag, cTimeTagLen);
    }
    if (HeadFilter.Contains(htHexAscType)) {
        if (aHat == haHex)
            h += QLatin1String("[Hex]");
        else if (aHat == haAsc)
            h += QLatin1String("[Asc]");
    }
    return h.size() > 1 ? h : QString();
}

void TRichEditCtrl::AddLine(const QString &asMsg, TeLineType aLineType, const QString &asWhois,
                            THexAscType aHat) {
    if (!gShowStream && IsDataLine(aLineType))
        return;
    if (!FEdt)
        return;
    // The lines are built before the lock is taken; the view takes the lines of one call in
    // one hand-over.
    QVarLengthArray<TLogLine, 4> lines;
    try {
        QString header = HeaderText(aLineType, asWhois, aHat);
        if (!header.isEmpty())
            lines.append({std::move(header), TLineStyle{QColor(), false, HeadFontSize}});
        SplitMessage(asMsg, LineTypeStyle(aLineType, MsgFontSize), lines);
    } catch (...) {
        return; // out of memory: the line is lost
    }
    // The lock belongs to the view: controllers sharing a view never split a header from its
    // message line.
    std::lock_guard<std::mutex> lock(FEdt->Lock());
    TUpdateGuard update(FEdt);
    try {
        if (FEdt->LineCount() > MaxLines)
            FEdt->Clear();
        FEdt->AppendLines(lines.constData(), lines.size());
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

void TRichEditCtrl::AddWarn(const QString &sStr, const QString &aTmpWhois) {
    AddLine(sStr, ltWarn, aTmpWhois.isEmpty() ? Whois : aTmpWhois, haUnknow);
}

void TRichEditCtrl::AddHint(const QString &sStr, const QString &aTmpWhois) {
    AddLine(sStr, ltHint, aTmpWhois.isEmpty() ? Whois : aTmpWhois, haUnknow);
}

void TRichEditCtrl::AddOk(const QString &sStr, const QString &aTmpWhois) {
    AddLine(sStr, ltOk, aTmpWhois.isEmpty() ? Whois : aTmpWhois, haUnknow);
}
