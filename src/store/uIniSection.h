#pragma once
// A section of a settings file declared as one table: each entry names its key once, with the
// field it fills and, for numbers, the values the field may take. Loading, saving and checking
// all walk that table, so a key is never spelled by hand in two places.
//
// Loading keeps what the file says, in the field's own type, and gives the default (the field as
// a new object has it) where the key is missing or unreadable. A number outside its limits is
// loaded as it is: the caller decides whether it refuses it (ProblemOf names section, key, value
// and why) or brings it into the limits (LimitsOf, as the window's boxes do).

#include "uIniFile.h"

#include <QList>
#include <QStringList>
#include <climits>
#include <optional>
#include <type_traits>
#include <variant>

/// A value of a section that is outside what its entry allows: where it is and why.
struct TrIniProblem {
    QString sSection;
    QString sKey;
    QString sValue;
    QString sWhy;
};

/// The smallest and largest value a number entry allows.
struct TrIniLimits {
    int iMin = INT_MIN;
    int iMax = INT_MAX;
    bool Contains(int AiValue) const { return AiValue >= iMin && AiValue <= iMax; }
};

/// Base of the settings classes that own one section of a settings file.
class TIniSettings {
public:
    virtual ~TIniSettings() = default;
    /// Reads the section into the fields, with their defaults; a null accessor does nothing.
    virtual void LoadSettings(const TIniFile *Ini) = 0;
    /// Writes the section's keys into the accessor; a null accessor does nothing.
    virtual void SaveSettings(TIniFile *Ini) const = 0;
    virtual QString SectionName() const = 0;
    /// Every key the section reads, in table order.
    virtual QStringList KeyNames() const = 0;
    /// The values the fields hold now that their entries do not allow.
    virtual QList<TrIniProblem> Problems() const = 0;
    /// Loads from a file; a missing or unreadable file gives the defaults. Never writes.
    /// Returns the file's Problem() (empty when it was read or is missing).
    QString LoadFromFile(const QString &FileName);
    /// Loads the file (keeping keys and sections it does not know), writes this section's keys
    /// and replaces the file safely. Throws EIniWriteError when the write is refused.
    void SaveToFile(const QString &FileName) const;
};

/// One key of a section of T and the field it fills.
template <class T> class TIniField {
public:
    using TMember = std::variant<QString T::*, int T::*, bool T::*>;

    static TIniField Text(const char *AsKey, QString T::*AMember) { return {AsKey, AMember}; }
    static TIniField Number(const char *AsKey, int T::*AMember, TrIniLimits ALimits = {}) {
        TIniField f{AsKey, AMember};
        f.FLimits = ALimits;
        return f;
    }
    /// Written as "1" or "0"; any nonzero number reads as true.
    static TIniField Flag(const char *AsKey, bool T::*AMember) { return {AsKey, AMember}; }

    /// Read, but never written: the file keeps whatever the user put there.
    TIniField ReadOnly() const {
        TIniField f = *this;
        f.FbWritten = false;
        return f;
    }
    /// A text that may not be empty.
    TIniField NotEmpty() const {
        TIniField f = *this;
        f.FbNotEmpty = true;
        return f;
    }
    /// A flag written from AGet rather than from its field (state that lives elsewhere by then).
    TIniField SavedFrom(bool (*AGet)(const T &)) const {
        TIniField f = *this;
        f.FSavedFlag = AGet;
        return f;
    }

    QString Key() const { return QLatin1String(FsKey); }
    bool Written() const { return FbWritten; }
    TrIniLimits Limits() const { return FLimits; }
    template <class V> bool Fills(V T::*AMember) const {
        const auto *m = std::get_if<V T::*>(&FMember);
        return m && *m == AMember;
    }

    void Load(T &ATarget, const T &ADefaults, const TIniFile &AIni, const QString &ASection) const {
        std::visit(
            [&](auto AMember) {
                using V = std::remove_cvref_t<decltype(ATarget.*AMember)>;
                if constexpr (std::is_same_v<V, QString>)
                    ATarget.*AMember = AIni.ReadString(ASection, Key(), ADefaults.*AMember);
                else if constexpr (std::is_same_v<V, int>)
                    ATarget.*AMember = AIni.ReadInteger(ASection, Key(), ADefaults.*AMember);
                else
                    ATarget.*AMember = AIni.ReadBool(ASection, Key(), ADefaults.*AMember);
            },
            FMember);
    }

    void Save(const T &ASource, TIniFile &AIni, const QString &ASection) const {
        if (!FbWritten)
            return;
        std::visit(
            [&](auto AMember) {
                using V = std::remove_cvref_t<decltype(ASource.*AMember)>;
                if constexpr (std::is_same_v<V, QString>)
                    AIni.WriteString(ASection, Key(), ASource.*AMember);
                else if constexpr (std::is_same_v<V, int>)
                    AIni.WriteInteger(ASection, Key(), ASource.*AMember);
                else
                    AIni.WriteBool(ASection, Key(),
                                   FSavedFlag ? FSavedFlag(ASource) : ASource.*AMember);
            },
            FMember);
    }

    /// Why the field's value is not one the entry allows; nothing when it is.
    std::optional<TrIniProblem> Problem(const T &ASource, const QString &ASection) const {
        if (const auto *m = std::get_if<int T::*>(&FMember)) {
            const int v = ASource.**m;
            if (!FLimits.Contains(v))
                return TrIniProblem{ASection, Key(), QString::number(v),
                                    QStringLiteral("not a whole number from %1 to %2")
                                        .arg(FLimits.iMin)
                                        .arg(FLimits.iMax)};
        } else if (const auto *t = std::get_if<QString T::*>(&FMember)) {
            if (FbNotEmpty && (ASource.**t).isEmpty())
                return TrIniProblem{ASection, Key(), QString(), QStringLiteral("it is empty")};
        }
        return std::nullopt;
    }

private:
    TIniField(const char *AsKey, TMember AMember) : FsKey(AsKey), FMember(AMember) {}

    const char *FsKey;
    TMember FMember;
    TrIniLimits FLimits;
    bool FbWritten = true;
    bool FbNotEmpty = false;
    bool (*FSavedFlag)(const T &) = nullptr;
};

/// A settings class whose section is the table T::Fields() (keys in the order they are written
/// to a file that lacks them) under the name T::Section; defaults are T's own field values.
template <class T> class TIniSection : public TIniSettings {
public:
    using TField = TIniField<T>;

    void LoadSettings(const TIniFile *Ini) override {
        if (!Ini)
            return;
        const T defaults;
        for (const TField &f : T::Fields())
            f.Load(Self(), defaults, *Ini, SectionName());
    }
    void SaveSettings(TIniFile *Ini) const override {
        if (!Ini)
            return;
        for (const TField &f : T::Fields())
            f.Save(Self(), *Ini, SectionName());
    }
    QString SectionName() const override { return QLatin1String(T::Section); }
    QStringList KeyNames() const override {
        QStringList r;
        for (const TField &f : T::Fields())
            r << f.Key();
        return r;
    }
    QList<TrIniProblem> Problems() const override {
        QList<TrIniProblem> r;
        for (const TField &f : T::Fields())
            if (const auto p = f.Problem(Self(), SectionName()))
                r << *p;
        return r;
    }

    /// The entry that fills AMember; every field a caller asks about is in the table.
    template <class V> static const TField &FieldOf(V T::*AMember) {
        const QList<TField> &fields = T::Fields();
        for (const TField &f : fields)
            if (f.Fills(AMember))
                return f;
        Q_ASSERT_X(false, "TIniSection::FieldOf", "field not in the table");
        return fields.front();
    }
    template <class V> static QString KeyOf(V T::*AMember) { return FieldOf(AMember).Key(); }
    static TrIniLimits LimitsOf(int T::*AMember) { return FieldOf(AMember).Limits(); }
    /// Why AMember's value is not one its entry allows, naming section, key and value.
    template <class V> std::optional<TrIniProblem> ProblemOf(V T::*AMember) const {
        return FieldOf(AMember).Problem(Self(), SectionName());
    }

private:
    T &Self() { return static_cast<T &>(*this); }
    const T &Self() const { return static_cast<const T &>(*this); }
};
