#pragma once
// Log controller: turns one log call into an optional header line of bracketed tags and a
// styled message line in a log view.

#include "uLogView.h"
#include <QDateTime>
#include <QString>
#include <functional>

enum TeLineType { ltTx, ltRxOk, ltRxErr, ltRxOther, ltHint, ltWarn, ltOk, ltCustom };
enum THexAscType { haHex, haAsc, haUnknow };
enum TeHeadType { htNull, htLineType, htHexAscType, htWhois, htDate, htTime };

/// A set of TeHeadType values, one bit each (htNull the lowest).
class TsetHeadType {
public:
    TsetHeadType() = default;
    TsetHeadType(std::initializer_list<TeHeadType> AItems) {
        for (auto i : AItems)
            FBits |= 1u << i;
    }
    bool Contains(TeHeadType A) const { return FBits & (1u << A); }
    bool operator==(const TsetHeadType &o) const { return FBits == o.FBits; }

private:
    unsigned FBits = 0;
};

/// Header set of the main window's and the UDP endpoint's controllers.
extern const TsetHeadType gDefLogHeadFilter;

class TRichEditCtrl {
public:
    TRichEditCtrl(ILogView *AOwner, const QString &aWhois);

    /// The one primitive; never fails towards the caller.
    void AddLine(const QString &asMsg, TeLineType aLineType, const QString &asWhois,
                 THexAscType aHat);
    void AddTx(const QString &sStr, THexAscType aHat);
    void AddRxOk(const QString &sStr, THexAscType aHat);
    void AddWarn(const QString &sStr, const QString &aTmpWhois = QString());
    void AddHint(const QString &sStr, const QString &aTmpWhois = QString());
    void AddOk(const QString &sStr, const QString &aTmpWhois = QString());

    /// Header text for a call, or empty when no header line is written. Exposed for tests.
    QString HeaderText(TeLineType aLineType, const QString &asWhois, THexAscType aHat) const;

    ILogView *View() const { return FEdt; }
    TsetHeadType HeadFilter{htLineType, htWhois, htTime};
    int HeadFontSize = 8;
    int MsgFontSize = 24;
    QString Whois;
    THexAscType DataHexAscType = haHex;

    /// More lines than this and the view is cleared before the next line.
    static constexpr int MaxLines = 16777215;

    /// Source of the date and time tags; empty means the local clock, read through a per-thread
    /// cache so a burst does not convert the clock once per line. Tests set their own. Set it
    /// before logging starts, not while other threads log.
    static std::function<QDateTime()> Clock;

private:
    ILogView *FEdt;
};

/// Tag text of a line type ("Tx ->", "Rx <-", "Hint", ...).
QString LineTypeTag(TeLineType A);
/// Message style of a line type at the given size.
TLineStyle LineTypeStyle(TeLineType A, int APointSize);
