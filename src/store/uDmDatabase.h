#pragma once
// The command database: a SQLite file in the home folder that describes the AT command set
// (categories, commands, parameters), the perform buttons and the option table that brands the
// window and switches parts of the user interface. The program only creates missing tables,
// adds missing caption columns and inserts missing option rows; the content is shipped data.
//
// Answers: every question returns its rows as values (no query object leaves this unit, and no
// other unit names a table or a column); a NULL column reads as the empty text (or 0 / false).
//
// Errors: an unopenable file or a failed SQL statement throws EDatabaseError, whose message
// names the database file, the SQL error and the statement (shortened). The object stays
// usable afterwards: later operations fail the same way instead of crashing.

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <stdexcept>

/// One category of the command set.
struct TrCategory {
    QString sName;
    /// The parent category's name; "Dev" for a category at the top of the set.
    QString sOwner;
    QString sCaption;   // Chinese
    QString sCaptionEn; // English
    QString sHint;
    /// The category starts expanded.
    bool bExpand = false;
    bool operator==(const TrCategory &) const = default;
};

/// One parameter of a command, with the command it belongs to. A command without parameters
/// comes as one row with an empty sParamName.
struct TrCmdParam {
    QString sCmdName;
    QString sCmdCatg; ///< the command's category
    QString sParamName;
    QString sCaption;   // Chinese
    QString sCaptionEn; // English
    QString sHint;
    QString sType;     ///< the editor kind
    QString sOptional; ///< the choices of a choice editor
    QString sDef;
    QString sOwnCmd;
    bool operator==(const TrCmdParam &) const = default;
};

/// One perform button.
struct TrPerformRow {
    QString sName;
    QString sContent;
    bool bBold = false;
    QString sCaption;   // Chinese
    QString sCaptionEn; // English
    bool operator==(const TrPerformRow &) const = default;
};

/// Raised on a database that cannot be opened or a statement that fails.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString &AsMessage);
    /// The message as a QString (what() holds the same text in UTF-8).
    QString Message() const { return QString::fromUtf8(what()); }
};

/// The data module: owns the database connection.
/// Used from the user-interface thread only.
class TDmDatabase {
public:
    /// AsShippedDb: the command set copied into the home folder when it holds neither data.db
    /// nor DevKeep.db; empty means none, so a fresh home starts with an empty database.
    /// Nothing is opened until DataModuleCreate.
    explicit TDmDatabase(const QString &AsShippedDb);
    ~TDmDatabase();
    TDmDatabase(const TDmDatabase &) = delete;
    TDmDatabase &operator=(const TDmDatabase &) = delete;

    /// Chooses the file (DevKeep.db only when data.db is missing and DevKeep.db exists; a
    /// missing data.db is first copied from the shipped file; an empty data.db is set aside as
    /// data.db.bad and counts as missing), opens it, creates missing
    /// tables, adds the English caption columns and seeds the missing options.
    /// A file that is not a regular file, or a database of another program (tables, but none
    /// of ours, or one of ours without the columns the program uses), is refused unchanged.
    /// Throws EDatabaseError; the object stays in place either way. AbAnnounce: log which file
    /// is used (off for a set-up ahead of the opening that is then announced).
    void DataModuleCreate(bool AbAnnounce = true);
    /// Closes the connection (also done by the destructor).
    void DataModuleDestroy();

    /// The file chosen by DataModuleCreate (empty before).
    const QString &DbFile() const { return FsDbFile; }

    /// Closes the connection, points it at AsDbFile and opens it. Throws when it cannot open.
    void SetDatabase(const QString &AsDbFile);
    /// True when the stored CREATE text of table AsTableName contains AsFieldName anywhere.
    bool IsFieldExist(const QString &AsTableName, const QString &AsFieldName);
    /// Adds the column when IsFieldExist is false. AsType is a column type declaration.
    void InsFieldIfNotExist(const QString &AsTableName, const QString &AsFieldName,
                            const QString &AsType);

    /// Every parameter of every command in a category tree under "Dev", at most five category
    /// levels deep, one row per parameter name, in category, command and parameter order.
    QList<TrCmdParam> CommandParams();
    /// All categories ordered by parent name, then by their order in the parent.
    QList<TrCategory> Categories();
    /// All perform buttons in their order.
    QList<TrPerformRow> PerformRows();

    /// True when the key exists; AsValue is set to its value only then.
    bool QueryOptKeyExist(const QString &AsKey, QString &AsValue);
    /// True when the key exists; AbValue is set to (value == "1") only then.
    bool QueryOptKeyExist(const QString &AsKey, bool &AbValue);
    /// The option's value; empty for a missing key.
    QString QueryOptStr(const QString &AsKey);
    /// True exactly when the value is "1"; false for a missing key.
    bool QueryOptBool(const QString &AsKey);
    /// Inserts or replaces an option row.
    void InsOptItem(const QString &AsKey, const QString &AsValue, const QString &AsCpt,
                    const QString &AsType);
    /// As above with "1" for true and "0" for false.
    void InsOptItem(const QString &AsKey, bool AbValue, const QString &AsCpt,
                    const QString &AsType);

    /// "cxGrid_Catg_%s": name of the grid row of a category.
    static QString GetCatgRowName(const QString &AsCatgName);

private:
    /// The option row(s) with key AsKey (compared as text). Column: opt_value.
    QSqlQuery &QueryOpt(const QString &AsKey);
    /// Runs AsSql and turns every row into a T with ARead(T &, column reader); a column the
    /// file lacks reads as empty. Throws when the statement or a row fails.
    template <typename T, typename TRead> QList<T> ReadRows(const char *AsSql, TRead ARead);
    /// Throws unless the connection is open.
    void CheckOpen(const QString &AsSql) const;
    /// Resets AQuery onto the connection and runs AsSql with ABinds bound in order.
    QSqlQuery &Run(QSqlQuery &AQuery, const QString &AsSql,
                   const QVariantList &ABinds = QVariantList());
    [[noreturn]] void Fail(const QString &AsWhat, const QString &AsDetail,
                           const QString &AsSql = QString()) const;
    QString ChooseDbFile() const;
    /// An empty (0-byte) data.db counts as missing: it is kept as data.db.bad (KeepBadCopyOf)
    /// and removed. Throws when that cannot be done.
    void SetEmptyDataDbAside();
    /// Throws, changing nothing, unless the open file is empty or its tables are ours: at
    /// least one of the five, each with the columns by which the program uses it.
    void CheckOwnDatabase();
    void CreateTables();
    void AddCaptionColumns();
    void SeedOptions();
    /// Ends the row sets used during set-up so that commit and rollback find none open.
    void EndSetUpQueries();

    QString FsShippedDb;
    QString FsDbFile;
    QString FsConnName;
    QString FsNotOpenWhy; ///< why a file was refused after opening it
    QSqlDatabase FConn;
    QSqlQuery FQryOpt;
    QSqlQuery FQryExec;
};

/// The process-wide data module; nullptr before CreateDmDatabase and after DestroyDmDatabase.
TDmDatabase *DmDatabase();
/// Replaces the process-wide data module with a new one over the shipped command set found by
/// GetShippedDataDbFile and runs its DataModuleCreate. When that throws, the new module stays
/// in place (later operations fail the same way) and the error is passed on.
TDmDatabase *CreateDmDatabase();
/// As above with an explicit shipped file; empty means none.
TDmDatabase *CreateDmDatabase(const QString &AsShippedDb);
/// Closes and frees the process-wide data module.
void DestroyDmDatabase();
