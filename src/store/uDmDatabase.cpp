/*
 * Opens and prepares the SQLite command database on a connection of its own. DataModuleCreate
 * chooses the file, copies the shipped command set into a fresh home, and refuses a file whose
 * tables belong to another program. Then, in one transaction, it creates the missing tables, adds
 * the English caption columns and seeds the default options. Every statement goes through Run,
 * which checks that the connection is open, prepares the statement, binds its values by position
 * and executes it. Every failure goes through Fail, which logs the message and throws
 * EDatabaseError naming the file, the step and the shortened SQL. FQryExec and FQryOpt are reused
 * query slots, and each Run replaces the row set of its slot. CreateDmDatabase and
 * DestroyDmDatabase make and drop the one instance that DmDatabase returns.
 */
#include "uDmDatabase.h"

#include "uGlobals.h"
#include "uIniFile.h"
#include "uPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <atomic>
#include <memory>

Q_LOGGING_CATEGORY(lcDmDatabase, "qav.store.db")

namespace {

// The tables as the program creates them; the English caption columns are added afterwards
// (AddCaptionColumns), so files made by older versions get them the same way.
const char *const cCreateTables[] = {
    "CREATE TABLE IF NOT EXISTS \"category\" (\r\n"
    "\tcatg_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\r\n"
    "\tcatg_name varchar NOT NULL,\r\n"
    "\tcatg_caption varchar,\r\n"
    "\tcatg_hint varchar,\r\n"
    "\tcatg_own_category varchar NOT NULL,\r\n"
    "\tcatg_order REAL NOT NULL,\r\n"
    "\tcatg_enable INTEGER,\r\n"
    "\tcatg_visible INTEGER,\r\n"
    "\tcatg_expand INTEGER DEFAULT 0,\r\n"
    "\tCONSTRAINT \"分类名\" UNIQUE (catg_name ASC)\r\n"
    ")",
    "CREATE TABLE IF NOT EXISTS \"cmd\" (\r\n"
    "\tcmd_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\r\n"
    "\tcmd_name varchar NOT NULL,\r\n"
    "\tcmd_own_category varchar NOT NULL,\r\n"
    "\tcmd_order REAL NOT NULL,\r\n"
    "\tCONSTRAINT \"命令字\" UNIQUE (cmd_name ASC)\r\n"
    ")",
    "CREATE TABLE IF NOT EXISTS \"param\" (\r\n"
    "\tparam_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,\r\n"
    "\tparam_name varchar NOT NULL,\r\n"
    "\tparam_caption varchar,\r\n"
    "\tparam_hint varchar,\r\n"
    "\tparam_type varchar,\r\n"
    "\tparam_optional varchar,\r\n"
    "\tparam_def varchar,\r\n"
    "\tparam_own_cmd varchar,\r\n"
    "\tparam_order REAL NOT NULL\r\n"
    ")",
    "CREATE TABLE IF NOT EXISTS \"perform\" (\r\n"
    "\tpfm_name varchar NOT NULL,\r\n"
    "\tpfm_caption varchar,\r\n"
    "\tpfm_bolda INTEGER NOT NULL DEFAULT 0,\r\n"
    "\tpfm_content varchar,\r\n"
    "\tpfm_order REAL NOT NULL,\r\n"
    "\tPRIMARY KEY (pfm_name ASC)\r\n"
    ")",
    "CREATE TABLE IF NOT EXISTS \"option\" (\r\n"
    "\topt_key varchar NOT NULL,\r\n"
    "\topt_value varchar NOT NULL,\r\n"
    "\topt_caption varchar,\r\n"
    "\topt_type varchar,\r\n"
    "\tPRIMARY KEY (opt_key ASC)\r\n"
    ")",
};

// The columns by which a table of that name is recognised as ours: those the program looks up,
// orders by or writes. A table of the same name without them belongs to another program.
struct TrOwnTable {
    // Lower-case, because CheckOwnDatabase lower-cases the names it reads from sqlite_master
    // before comparing.
    const char *sTable;
    QStringList Columns;
};
// Only the tables present in a file are checked; a file with none of them is refused as a whole.
const TrOwnTable cOwnTables[] = {
    {"category", {"catg_name", "catg_own_category", "catg_order"}},
    {"cmd", {"cmd_name", "cmd_own_category", "cmd_order"}},
    {"param", {"param_name", "param_own_cmd", "param_order"}},
    {"perform", {"pfm_name", "pfm_order"}},
    {"option", {"opt_key", "opt_value", "opt_caption", "opt_type"}},
};

struct TrCaptionColumn {
    const char *sTable;
    const char *sField;
};
// Each column is added as varchar when the table's stored CREATE text does not mention it yet.
const TrCaptionColumn cCaptionColumns[] = {
    {"category", "catg_caption_en"},
    {"param", "param_caption_en"},
    {"perform", "pfm_caption_en"},
};

// Starts at the top category 'Dev' and follows up to four more levels of subcategories. It joins
// each command whose category is any of these five, then each parameter of that command. GROUP BY
// keeps one row per parameter name, and rows without a parameter fall into a single group. The
// rows are ordered by the category levels, then command order, then parameter order.
const char *const cSqlCCP = "SELECT\r\n"
                            "\t*\r\n"
                            "FROM\r\n"
                            "\tcategory a\r\n"
                            "\tLEFT JOIN category b ON b.catg_own_category = a.catg_name\r\n"
                            "\tLEFT JOIN category c ON c.catg_own_category = b.catg_name\r\n"
                            "\tLEFT JOIN category d ON d.catg_own_category = c.catg_name\r\n"
                            "\tLEFT JOIN category e ON e.catg_own_category = d.catg_name\r\n"
                            "\tLEFT JOIN cmd ON cmd.cmd_own_category = a.catg_name\r\n"
                            "\t\tOR cmd.cmd_own_category = b.catg_name\r\n"
                            "\t\tOR cmd.cmd_own_category = c.catg_name\r\n"
                            "\t\tOR cmd.cmd_own_category = d.catg_name\r\n"
                            "\t\tOR cmd.cmd_own_category = e.catg_name\r\n"
                            "\tLEFT JOIN param ON param.param_own_cmd = cmd.cmd_name\r\n"
                            "WHERE\r\n"
                            "\ta.catg_own_category = 'Dev'\r\n"
                            "GROUP BY\r\n"
                            "\tparam.param_name\r\n"
                            "ORDER BY\r\n"
                            "\ta.catg_order ASC,\r\n"
                            "\tb.catg_order ASC,\r\n"
                            "\tc.catg_order ASC,\r\n"
                            "\td.catg_order ASC,\r\n"
                            "\te.catg_order ASC,\r\n"
                            "\tcmd.cmd_order ASC,\r\n"
                            "\tparam.param_order ASC";

// All categories, grouped by owning category, each group in its own order.
const char *const cSqlCatgs = "SELECT *\r\nFROM \"category\"\r\nORDER BY\r\n"
                              "category.catg_own_category ASC,\r\ncategory.catg_order ASC";
const char *const cSqlPfm =
    "SELECT\r\n\t*\r\nFROM\r\n\t\"perform\"\r\nORDER BY\r\n\tperform.pfm_order";
// One option row; the key is bound, never pasted into the text.
const char *const cSqlOpt = "SELECT *\r\nFROM \"option\"\r\nWHERE opt_key = ?";
// opt_key is the primary key, so OR REPLACE overwrites the row of an existing key instead of
// failing.
const char *const cSqlInsOpt =
    "INSERT\r\nOR REPLACE INTO \"option\" (\r\n\topt_key,\r\n\topt_value,"
    "\r\n\topt_caption,\r\n\topt_type\r\n)\r\nVALUES\r\n\t(\r\n\t\t?,"
    "\r\n\t\t?,\r\n\t\t?,\r\n\t\t?\r\n\t)";
// Finds a column by its name appearing anywhere in the table's stored CREATE text (LIKE '%name%').
// A name that only occurs inside a longer column name counts as found too.
const char *const cSqlFieldExist =
    "SELECT\r\n\t*\r\nFROM\r\n\tsqlite_master\r\nWHERE\r\n\tname = ?\r\nAND sql LIKE ?";

// The same name as the literal 'Dev' in cSqlCCP.
const QString cTopCategory = QStringLiteral("Dev");
// Options are stored as text; only exactly "1" reads as true.
const QString cOptTrue = QStringLiteral("1");
const QString cOptFalse = QStringLiteral("0");

// A null QString binds as SQL NULL; option texts are NOT NULL columns, so an empty text must be
// stored as ''.
QVariant BindText(const QString &AsText) {
    // Example: QString() binds as '' and not as NULL, while QString("x") binds as it is.
    return AsText.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(AsText);
}

// The statement on one line, shortened: enough to recognise it in a message box.
QString ShortSql(const QString &AsSql) {
    // simplified() folds the \r\n and tab layout into single blanks. Past 120 characters it keeps
    // 117 and adds "...", exactly 120.
    const QString sSql = AsSql.simplified();
    return sSql.size() <= 120 ? sSql : sSql.left(117) + QStringLiteral("...");
}

// Holds the one instance; DmDatabase returns null until CreateDmDatabase has run.
std::unique_ptr<TDmDatabase> gDmDatabase;

} // namespace

EDatabaseError::EDatabaseError(const QString &AsMessage)
    : std::runtime_error(AsMessage.toStdString()) {}

// The connection is only registered here; SetDatabase opens it on a file.
TDmDatabase::TDmDatabase(const QString &AsShippedDb) : FsShippedDb(AsShippedDb) {
    // A connection name of our own per instance: the default connection is left to others and
    // a second instance (tests) never shares this one's state.
    // Atomic: the start-up makes the file ready on a worker thread.
    static std::atomic<int> SiSerial = 0;
    // Gives QavDmDatabase_1, QavDmDatabase_2, and so on; the atomic increment gives each instance
    // a distinct number even across threads.
    FsConnName = QStringLiteral("QavDmDatabase_%1").arg(++SiSerial);
    FConn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FsConnName);
}

// The queries and the handle are dropped before removeDatabase, because Qt warns about removing a
// connection that is still in use.
TDmDatabase::~TDmDatabase() {
    DataModuleDestroy();
    FQryOpt = QSqlQuery();
    FQryExec = QSqlQuery();
    FConn = QSqlDatabase();
    QSqlDatabase::removeDatabase(FsConnName);
}

// The keep file is used only when the data file is missing and the keep file exists. Otherwise the
// data file path is returned even if missing, for the shipped copy to fill.
QString TDmDatabase::ChooseDbFile() const {
    const QString sData = GetDataDbFile();
    const QString sKeep = GetDevKeepDbFile();
    if (!QFileInfo::exists(sData) && QFileInfo::exists(sKeep))
        return sKeep;
    return sData;
}

// Only a regular file of zero bytes is set aside. Any other state of the data file is left for
// ChooseDbFile.
void TDmDatabase::SetEmptyDataDbAside() {
    const QString sData = GetDataDbFile();
    const QFileInfo Info(sData);
    if (!Info.isFile() || Info.size() != 0)
        return;
    // What an interrupted copy or a full disk leaves: opened, it would be an empty command set
    // for good, and the shipped one would never come back.
    FsDbFile = sData;
    QString sKept;
    try {
        sKept = KeepBadCopyOf(sData);
    } catch (const EIniWriteError &E) {
        Fail(QStringLiteral("cannot set the empty file aside"), QString::fromStdString(E.what()));
    }
    QFile Empty(sData);
    // The empty file is removed only after the kept copy, so ChooseDbFile then sees no data file
    // and the shipped set is copied in again.
    if (!Empty.remove())
        Fail(QStringLiteral("cannot set the empty file aside"), Empty.errorString());
    qCInfo(lcDmDatabase) << "the empty command database was set aside as" << sKept;
}

void TDmDatabase::DataModuleCreate(bool AbAnnounce) {
    // The order matters: an empty file must be gone before the choice, the choice before the copy,
    // and the file must be open before it is checked.
    SetEmptyDataDbAside();
    FsDbFile = ChooseDbFile();
    if (!QFileInfo::exists(FsDbFile) && !FsShippedDb.isEmpty()) {
        // A fresh home starts with the full command set. A failed copy is reported rather than
        // replaced by an empty file, which would hide the shipped set on every later start.
        QFile Shipped(FsShippedDb);
        if (!Shipped.copy(FsDbFile))
            Fail(QStringLiteral("cannot copy the shipped command set"),
                 QStringLiteral("copy from \"%1\" failed: %2")
                     .arg(FsShippedDb, Shipped.errorString()));
        // An installed copy is usually read-only; the home copy must take the option rows.
        QFile::setPermissions(FsDbFile, QFile::permissions(FsDbFile) | QFileDevice::ReadOwner |
                                            QFileDevice::WriteOwner);
        qCInfo(lcDmDatabase) << "copied the shipped command set" << FsShippedDb << "to" << FsDbFile;
    }
    // SQLite would wait forever on a FIFO and take a device for an empty database.
    const QFileInfo Info(FsDbFile);
    // A missing file passes here; SQLite creates it when SetDatabase opens it.
    if (Info.exists() && !Info.isFile())
        Fail(QStringLiteral("cannot open the database"), QStringLiteral("not a regular file"));
    SetDatabase(FsDbFile);
    try {
        CheckOwnDatabase();
    } catch (const EDatabaseError &E) {
        // Nothing may read or extend another program's database afterwards.
        FQryExec = QSqlQuery();
        FConn.close();
        // Kept so that every later Run reports this reason through CheckOpen instead of a bare
        // closed connection.
        FsNotOpenWhy = E.Message();
        throw;
    }

    // One transaction: a fresh file is set up in one write, and an interrupted start leaves
    // nothing half-made (the next start simply repeats the work).
    if (!FConn.transaction())
        Fail(QStringLiteral("cannot begin a transaction"), FConn.lastError().text());
    try {
        // CREATE TABLE IF NOT EXISTS, the column check and the seeding of missing keys only, so
        // repeating the set-up on a ready file changes nothing.
        CreateTables();
        AddCaptionColumns();
        SeedOptions();
    } catch (...) {
        // The reused queries are reset before rollback and commit, so no statement of this
        // connection is left open across the transaction's end.
        EndSetUpQueries();
        FConn.rollback();
        throw;
    }
    EndSetUpQueries();
    if (!FConn.commit())
        Fail(QStringLiteral("cannot commit the set-up"), FConn.lastError().text());
    if (AbAnnounce)
        qCInfo(lcDmDatabase) << "using the command database" << FsDbFile;
}

void TDmDatabase::CheckOwnDatabase() {
    QStringList Tables;
    {
        // User tables and views only. The backslash escapes the underscore, which LIKE would
        // otherwise take for any one character, so that only sqlite_ names are left out.
        QSqlQuery &Q = Run(FQryExec, QStringLiteral("SELECT name FROM sqlite_master WHERE type IN "
                                                    "('table', 'view') AND name NOT LIKE "
                                                    "'sqlite\\_%' ESCAPE '\\'"));
        while (Q.next())
            Tables << Q.value(0).toString().toLower();
    }
    // Releases the read statement before the next query runs.
    FQryExec = QSqlQuery();
    // A file with no tables at all is taken as new and set up.
    if (Tables.isEmpty())
        return; // a new, empty file: set up below
    bool bAnyOwn = false;
    for (const TrOwnTable &Own : cOwnTables) {
        const QString sTable = QLatin1String(Own.sTable);
        if (!Tables.contains(sTable))
            continue;
        bAnyOwn = true;
        QStringList Columns;
        {
            QSqlQuery &Q =
                Run(FQryExec, QStringLiteral("SELECT name FROM pragma_table_info(?)"), {sTable});
            while (Q.next())
                Columns << Q.value(0).toString().toLower();
        }
        FQryExec = QSqlQuery();
        QStringList Missing;
        for (const QString &sCol : Own.Columns)
            if (!Columns.contains(sCol))
                Missing << sCol;
        // Fail throws, so the first table that lacks columns ends the check; nothing has been
        // written to the file.
        if (!Missing.isEmpty())
            Fail(QStringLiteral("not a command database of this program"),
                 QStringLiteral("its table \"%1\" has no column %2; the file is left as it is")
                     .arg(sTable, Missing.join(QStringLiteral(", "))));
    }
    // Example: a file holding only a table "notes" is refused and left as it is.
    if (!bAnyOwn)
        Fail(QStringLiteral("not a command database of this program"),
             QStringLiteral("it holds none of the tables category, cmd, param, perform, option, "
                            "but %1; the file is left as it is")
                 .arg(Tables.join(QStringLiteral(", "))));
}

void TDmDatabase::EndSetUpQueries() {
    FQryExec = QSqlQuery();
    FQryOpt = QSqlQuery();
}

void TDmDatabase::DataModuleDestroy() {
    if (FConn.isOpen())
        FConn.close();
}

// Closing first lets the same connection be reopened on another file. The earlier reason for a
// closed connection is cleared.
void TDmDatabase::SetDatabase(const QString &AsDbFile) {
    FConn.close();
    FsNotOpenWhy.clear();
    FsDbFile = AsDbFile;
    FConn.setDatabaseName(AsDbFile);
    if (!FConn.open())
        Fail(QStringLiteral("cannot open the database"), FConn.lastError().text());
}

void TDmDatabase::CreateTables() {
    for (const char *sSql : cCreateTables)
        Run(FQryExec, QString::fromUtf8(sSql));
}

void TDmDatabase::AddCaptionColumns() {
    for (const TrCaptionColumn &Col : cCaptionColumns)
        InsFieldIfNotExist(QLatin1String(Col.sTable), QLatin1String(Col.sField),
                           QStringLiteral("varchar"));
}

// Seeds only the keys not present, so a value already in the file is never changed.
void TDmDatabase::SeedOptions() {
    struct TrTextOpt {
        QString sKey, sDef, sCpt;
    };
    const TrTextOpt TextOpts[] = {
        {QStringLiteral("company_name"), QStringLiteral("QavCfg project"),
         QStringLiteral("公司名称")},
        {QStringLiteral("company_short_name"), QStringLiteral("QAV"), QStringLiteral("公司短名称")},
        {QStringLiteral("website"), QStringLiteral("localhost"), QStringLiteral("网址")},
        {QStringLiteral("technical_support"), QStringLiteral("localhost"),
         QStringLiteral("技术支持")},
        {QStringLiteral("product_name"), gProductName, QStringLiteral("产品名称")},
    };
    for (const TrTextOpt &Opt : TextOpts) {
        QString sFound;
        if (!QueryOptKeyExist(Opt.sKey, sFound))
            InsOptItem(Opt.sKey, Opt.sDef, Opt.sCpt, QStringLiteral("OEM"));
    }

    struct TrBoolOpt {
        QString sKey, sCpt, sType;
    };
    const TrBoolOpt BoolOpts[] = {
        {QStringLiteral("eth_fw_up_enable"), QStringLiteral("ETH固件升级（1:启用 0:禁用）"),
         QStringLiteral("SYS")},
        {QStringLiteral("fw_up_enable"), QStringLiteral("固件升级（1:启用 0:禁用）"),
         QStringLiteral("SYS")},
        {QStringLiteral("use_uart_enable"), QStringLiteral("通过串口操作（1:启用 0:禁用）"),
         QStringLiteral("SYS")},
        {QStringLiteral("use_udp_enable"), QStringLiteral("通过网络操作（1:启用 0:禁用）"),
         QStringLiteral("SYS")},
        {QStringLiteral("default_use_udp"), QStringLiteral("默认用UDP（1:是 0:否）"),
         QStringLiteral("SYS")},
        {QStringLiteral("multi_lang_enable"), QStringLiteral("切换语言（1:启用 0:禁用）"),
         QStringLiteral("SYS")},
        {QStringLiteral("encfg_enable"), QStringLiteral("进入配置状态（1:显示 0:隐藏）"),
         QStringLiteral("SYS")},
        {QStringLiteral("entm_enable"), QStringLiteral("退出配置状态（1:显示 0:隐藏）"),
         QStringLiteral("SYS")},
        {QStringLiteral("auto_send_e"), QStringLiteral("自动发送 AT+E（1:是 0:否）"),
         QStringLiteral("CMD")},
    };
    for (const TrBoolOpt &Opt : BoolOpts) {
        bool bFound = false;
        // Only whether the key exists matters here; the value read is not used. Every missing flag
        // is seeded as "1".
        if (!QueryOptKeyExist(Opt.sKey, bFound))
            InsOptItem(Opt.sKey, true, Opt.sCpt, Opt.sType);
    }
}

// The table name is bound, and the field is wrapped in % for the LIKE of cSqlFieldExist.
bool TDmDatabase::IsFieldExist(const QString &AsTableName, const QString &AsFieldName) {
    QSqlQuery &Q =
        Run(FQryExec, QString::fromLatin1(cSqlFieldExist),
            {BindText(AsTableName), QString(QLatin1Char('%') + AsFieldName + QLatin1Char('%'))});
    const bool bFound = Q.next();
    // Releases the statement at once, since FQryExec is reused by the ALTER TABLE that may follow.
    Q.finish();
    return bFound;
}

void TDmDatabase::InsFieldIfNotExist(const QString &AsTableName, const QString &AsFieldName,
                                     const QString &AsType) {
    if (IsFieldExist(AsTableName, AsFieldName))
        return;
    // Names cannot be bound; they are quoted so that no name can end the statement early.
    const QString sSql =
        QStringLiteral("ALTER TABLE %1 ADD %2 %3")
            .arg(FConn.driver()->escapeIdentifier(AsTableName, QSqlDriver::TableName),
                 FConn.driver()->escapeIdentifier(AsFieldName, QSqlDriver::FieldName), AsType);
    Run(FQryExec, sSql);
}

template <typename T, typename TRead>
QList<T> TDmDatabase::ReadRows(const char *AsSql, TRead ARead) {
    // A local query, so a read of rows leaves FQryExec and FQryOpt untouched.
    QSqlQuery Q;
    Run(Q, QString::fromLatin1(AsSql));
    const QSqlRecord Rec = Q.record();
    // A missing column (a file without the caption migration, say) reads as empty text.
    auto Text = [&Q, &Rec](const char *AsName) {
        const int iCol = Rec.indexOf(QLatin1String(AsName));
        return iCol < 0 ? QString() : Q.value(iCol).toString();
    };
    QList<T> Rows;
    while (Q.next())
        ARead(Rows.emplace_back(), Text);
    // An error while stepping through the rows only shows in lastError after next() returns false,
    // so it is checked after the loop.
    if (Q.lastError().isValid())
        Fail(QStringLiteral("reading the command set failed"), Q.lastError().text(), Q.lastQuery());
    return Rows;
}

QList<TrCmdParam> TDmDatabase::CommandParams() {
    // The LEFT JOINs leave missing command or parameter fields NULL, which read as empty text.
    return ReadRows<TrCmdParam>(cSqlCCP, [](TrCmdParam &R, const auto &Text) {
        R.sCmdName = Text("cmd_name");
        R.sCmdCatg = Text("cmd_own_category");
        R.sParamName = Text("param_name");
        R.sCaption = Text("param_caption");
        R.sCaptionEn = Text("param_caption_en");
        R.sHint = Text("param_hint");
        R.sType = Text("param_type");
        R.sOptional = Text("param_optional");
        R.sDef = Text("param_def");
        R.sOwnCmd = Text("param_own_cmd");
    });
}

QList<TrCategory> TDmDatabase::Categories() {
    return ReadRows<TrCategory>(cSqlCatgs, [](TrCategory &R, const auto &Text) {
        R.sName = Text("catg_name");
        R.sOwner = Text("catg_own_category");
        R.sCaption = Text("catg_caption");
        R.sCaptionEn = Text("catg_caption_en");
        R.sHint = Text("catg_hint");
        // Any non-zero value expands the category.
        R.bExpand = Text("catg_expand").toInt() != 0;
    });
}

QList<TrPerformRow> TDmDatabase::PerformRows() {
    return ReadRows<TrPerformRow>(cSqlPfm, [](TrPerformRow &R, const auto &Text) {
        R.sName = Text("pfm_name");
        R.sContent = Text("pfm_content");
        // Only exactly 1 makes the row bold.
        R.bBold = Text("pfm_bolda").toInt() == 1;
        R.sCaption = Text("pfm_caption");
        R.sCaptionEn = Text("pfm_caption_en");
    });
}

// The returned reference is FQryOpt itself; the next QueryOpt replaces its rows.
QSqlQuery &TDmDatabase::QueryOpt(const QString &AsKey) {
    return Run(FQryOpt, QString::fromLatin1(cSqlOpt), {BindText(AsKey)});
}

bool TDmDatabase::QueryOptKeyExist(const QString &AsKey, QString &AsValue) {
    QSqlQuery &Q = QueryOpt(AsKey);
    const bool bFound = Q.next();
    if (bFound)
        AsValue = Q.value(QStringLiteral("opt_value")).toString();
    // A half-read statement keeps a read lock on the file; release it for other writers.
    Q.finish();
    return bFound;
}

bool TDmDatabase::QueryOptKeyExist(const QString &AsKey, bool &AbValue) {
    QString sValue;
    if (!QueryOptKeyExist(AsKey, sValue))
        return false;
    // Any value other than "1", an empty one included, reads as false, while the key still counts
    // as found.
    AbValue = sValue == cOptTrue;
    return true;
}

QString TDmDatabase::QueryOptStr(const QString &AsKey) {
    QString sValue;
    // A missing key leaves sValue empty, so the result is the same as for an empty stored value.
    QueryOptKeyExist(AsKey, sValue);
    return sValue;
}

bool TDmDatabase::QueryOptBool(const QString &AsKey) {
    return QueryOptStr(AsKey) == cOptTrue;
}

void TDmDatabase::InsOptItem(const QString &AsKey, const QString &AsValue, const QString &AsCpt,
                             const QString &AsType) {
    Run(FQryExec, QString::fromLatin1(cSqlInsOpt),
        {BindText(AsKey), BindText(AsValue), BindText(AsCpt), BindText(AsType)});
}

void TDmDatabase::InsOptItem(const QString &AsKey, bool AbValue, const QString &AsCpt,
                             const QString &AsType) {
    // Stored as the text "1" or "0", as QueryOptBool reads it.
    InsOptItem(AsKey, AbValue ? cOptTrue : cOptFalse, AsCpt, AsType);
}

QString TDmDatabase::GetCatgRowName(const QString &AsCatgName) {
    // Example: category "Net" gives "cxGrid_Catg_Net".
    return QStringLiteral("cxGrid_Catg_") + AsCatgName;
}

void TDmDatabase::CheckOpen(const QString &AsSql) const {
    if (!FConn.isOpen()) {
        // The stored reason from DataModuleCreate comes first, then the driver's last error, then
        // "never opened".
        const QString sWhy = !FsNotOpenWhy.isEmpty()       ? FsNotOpenWhy
                             : FConn.lastError().isValid() ? FConn.lastError().text()
                                                           : QStringLiteral("never opened");
        Fail(QStringLiteral("the database is not open"), sWhy, AsSql);
    }
}

QSqlQuery &TDmDatabase::Run(QSqlQuery &AQuery, const QString &AsSql, const QVariantList &ABinds) {
    CheckOpen(AsSql);
    // Assigning a new query ends the row set this slot held before.
    AQuery = QSqlQuery(FConn); // ends the previous row set of this operation
    if (!AQuery.prepare(AsSql))
        Fail(QStringLiteral("SQL error"), AQuery.lastError().text(), AsSql);
    for (const QVariant &Value : ABinds)
        AQuery.addBindValue(Value);
    if (!AQuery.exec())
        Fail(QStringLiteral("SQL error"), AQuery.lastError().text(), AsSql);
    return AQuery;
}

// Always throws. Example: Command database "/x/data.db": SQL error: DETAIL [in: SELECT ...].
void TDmDatabase::Fail(const QString &AsWhat, const QString &AsDetail, const QString &AsSql) const {
    const QString sFile = FsDbFile.isEmpty() ? QStringLiteral("(no file chosen)") : FsDbFile;
    QString sMsg = QStringLiteral("Command database \"%1\": %2: %3").arg(sFile, AsWhat, AsDetail);
    if (!AsSql.isEmpty())
        sMsg += QStringLiteral(" [in: %1]").arg(ShortSql(AsSql));
    qCWarning(lcDmDatabase).noquote() << sMsg;
    throw EDatabaseError(sMsg);
}

TDmDatabase *DmDatabase() {
    return gDmDatabase.get();
}

TDmDatabase *CreateDmDatabase() {
    return CreateDmDatabase(GetShippedDataDbFile());
}

TDmDatabase *CreateDmDatabase(const QString &AsShippedDb) {
    // The old instance is destroyed first, so its connection is closed before the new one opens.
    DestroyDmDatabase();
    gDmDatabase = std::make_unique<TDmDatabase>(AsShippedDb);
    // If this throws, the exception passes on and the new instance stays in gDmDatabase.
    gDmDatabase->DataModuleCreate();
    return gDmDatabase.get();
}

void DestroyDmDatabase() {
    gDmDatabase.reset();
}
