#pragma once
// The command database: a SQLite file in the home folder that describes the AT command set
// (categories, commands, parameters), the perform buttons and the option table that brands the
// window and switches parts of the user interface. The program only creates missing tables,
// adds missing caption columns and inserts missing option rows; the content is shipped data.
//
// Result rows: every query operation returns its OWN QSqlQuery, positioned before the first
// row (iterate with `while (q.next())`, read with `q.value("column")`). The rows stay valid
// until the same operation runs again. All columns read as text except those named below;
// a NULL column reads as the empty text (or 0).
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

/// Raised on a database that cannot be opened or a statement that fails.
class EDatabaseError : public std::runtime_error {
public:
    explicit EDatabaseError(const QString &AsMessage);
    /// The message as a QString (what() holds the same text in UTF-8).
    QString Message() const { return QString::fromUtf8(what()); }
};

/// One row of QueryCCP: a command and one of its parameters (sName empty: a command without
/// parameters).
struct TrCmdParamRow {
    QString sCmd, sCatg, sName, sCaption, sCaptionEn, sHint, sType, sOptional, sDef, sOwnCmd;
};

/// The data module: owns the database connection and one query object per operation.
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
    /// levels deep, one row per parameter name. Read by CommandSetRows: cmd_name,
    /// cmd_own_category, param_name, param_caption, param_caption_en, param_hint, param_type,
    /// param_optional, param_def, param_own_cmd.
    QSqlQuery &QueryCCP();
    /// All categories ordered by parent name, then catg_order. Columns: catg_own_category,
    /// catg_name, catg_expand (integer), catg_hint, catg_caption, catg_caption_en.
    QSqlQuery &QueryCatgs();
    /// The option row(s) with key AsKey (compared as text). Column: opt_value.
    QSqlQuery &QueryOpt(const QString &AsKey);
    /// All perform buttons in pfm_order. Columns: pfm_name, pfm_content, pfm_bolda (integer),
    /// pfm_caption, pfm_caption_en.
    QSqlQuery &QueryPfm();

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

    /// The rows of QueryCCP in order, rows without a command word left out; a missing column
    /// (a file without the caption migration, say) reads as empty text. Throws EDatabaseError
    /// when the query or the reading of its rows fails.
    QList<TrCmdParamRow> CommandSetRows();

    /// "cxGrid_Catg_%s": name of the grid row of a category.
    static QString GetCatgRowName(const QString &AsCatgName);

private:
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
    QSqlQuery FQryCCP;
    QSqlQuery FQryCatgs;
    QSqlQuery FQryOpt;
    QSqlQuery FQryPfm;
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
