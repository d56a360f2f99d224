#pragma once
// Parameters of one command: descriptive fields from the command database and three value
// columns, default (-1), queried (0) and changed (1).

#include <QString>
#include <memory>
#include <vector>

enum TValueColumn { vcDefault = -1, vcQueried = 0, vcChanged = 1 };

class TOdrParam {
public:
    QString sParamOwnCmd;
    QString sParamType;
    QString sParamName;
    QString sParamCaption;
    QString sParamCaptionEn;
    QString sParamHint;
    QString sParamOptional;
    QString sParamDef;
    QString sParamQueried;
    QString sParamChanged;

    /// True when the queried and changed values differ (exact comparison).
    bool bIsChanged() const { return sParamQueried != sParamChanged; }
    /// Value column access: -1 default, 0 queried, 1 changed; any other index reads the default
    /// and writes nothing.
    QString Value(int AIndex) const;
    void SetValue(int AIndex, const QString &AValue);
};

class TOdrParams {
public:
    TOdrParam *Add();
    TOdrParam *Items(int AIndex) const { return FItems.at(size_t(AIndex)).get(); }
    int Count() const { return int(FItems.size()); }
    void Clear() { FItems.clear(); }

    /// Whole value column as comma text (quoting as described in SplitCommaText/JoinCommaText).
    QString sParams(int AColumn) const;
    /// Splits AText and assigns value i to parameter i; missing values become empty, extra
    /// values are dropped; an empty list ignores the write.
    void SetsParams(int AColumn, const QString &AText);

    QString sParamsDef() const { return sParams(vcDefault); }
    QString sParamsQueried() const { return sParams(vcQueried); }
    QString sParamsChanged() const { return sParams(vcChanged); }
    void SetsParamsDef(const QString &A) { SetsParams(vcDefault, A); }
    void SetsParamsQueried(const QString &A) { SetsParams(vcQueried, A); }
    void SetsParamsChanged(const QString &A) { SetsParams(vcChanged, A); }

    bool bIsParamsChanged() const;

private:
    std::vector<std::unique_ptr<TOdrParam>> FItems;
};

/// Cuts a parameter text at commas; a value starting with '"' runs to the matching quote, may
/// hold commas and loses its quotes ("" inside is one quote). Nothing is trimmed.
QStringList SplitCommaText(const QString &AText);
/// Joins values with commas, quoting a value that holds a blank, a control character, a comma
/// or a double quote (inner quotes doubled). A single empty value gives "".
QString JoinCommaText(const QStringList &AValues);
