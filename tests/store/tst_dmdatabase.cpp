// The command database on real SQLite files in a temporary home: file choice, creation,
// migration, option seeding and access, loading a device's orders, errors, and the shipped
// command set.

#include "TestHome.h"
#include "uCmdSetOrders.h"
#include "uDmDatabase.h"
#include "uGlobals.h"
#include "uOrder.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

/// A second connection to a database file, for looking at and changing it behind the data
/// module's back, as a maintainer with another tool would.
class TRawDb {
public:
    // Each instance gets its own connection name from a counter that only grows, so two raw
    // connections can be open at once without clashing. The result of open() is ignored; a file
    // that will not open shows up later as error text from Exec or Rows.
    explicit TRawDb(const QString &AsFile) {
        static int SiSerial = 0;
        FsName = QStringLiteral("tst_raw_%1").arg(++SiSerial);
        QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), FsName);
        Db.setDatabaseName(AsFile);
        Db.open();
    }
    // The connection is closed and then removed by name. The temporary handle on this line is
    // destroyed before removeDatabase runs, so no handle to the connection is still alive when it
    // is removed.
    ~TRawDb() {
        QSqlDatabase::database(FsName, false).close();
        QSqlDatabase::removeDatabase(FsName);
    }
    // Positional binds are added in list order, one for each '?' in the statement. The result is
    // an empty string on success and the driver's error text on failure, so tests compare it with
    // QString() to assert that a statement worked.
    QString Exec(const QString &AsSql, const QVariantList &ABinds = {}) const {
        QSqlQuery Q(QSqlDatabase::database(FsName, false));
        Q.prepare(AsSql);
        for (const QVariant &V : ABinds)
            Q.addBindValue(V);
        return Q.exec() ? QString() : Q.lastError().text();
    }
    /// The rows of a query, each row's columns joined with '|' (NULL as "<null>").
    QStringList Rows(const QString &AsSql) const {
        // A fresh query on this connection. No prepare step is needed because Rows takes literal
        // SQL with no binds.
        QSqlQuery Q(QSqlDatabase::database(FsName, false));
        QStringList Rows;
        // A failed query becomes a single row starting with "ERROR: ". Any comparison against
        // expected rows then fails and shows the driver's message, instead of quietly comparing an
        // empty list.
        if (!Q.exec(AsSql))
            return {QStringLiteral("ERROR: ") + Q.lastError().text()};
        while (Q.next()) {
            QStringList Cols;
            for (int i = 0; i < Q.record().count(); ++i)
                Cols << (Q.isNull(i) ? QStringLiteral("<null>") : Q.value(i).toString());
            Rows << Cols.join(QLatin1Char('|'));
        }
        return Rows;
    }

private:
    // The connection name made in the constructor. It is used to look the connection up again
    // without opening it a second time.
    QString FsName;
};

/// The message of the EDatabaseError that AFunc throws; empty when it throws none.
QString ErrorOf(const std::function<void()> &AFunc) {
    // Only EDatabaseError is caught. Any other exception passes through and fails the running
    // test, so a caller never mistakes a different failure for "no error".
    try {
        AFunc();
    } catch (const EDatabaseError &E) {
        return E.Message();
    }
    return QString();
}

// One expected row of the option table: key, value, caption and type, as UTF-8 literals.
struct TrOptDef {
    const char *sKey, *sValue, *sCpt, *sType;
};
// The fourteen rows a new file is expected to hold, in insertion order. The counts "14" and "15"
// later in this file are built on this size. createsFromNothing expects product_name to hold this
// value, so it relies on the global product name being that text when the module seeds.
const TrOptDef cSeededOptions[] = {
    {"company_name", "QavCfg project", "公司名称", "OEM"},
    {"company_short_name", "QAV", "公司短名称", "OEM"},
    {"website", "localhost", "网址", "OEM"},
    {"technical_support", "localhost", "技术支持", "OEM"},
    {"product_name", "ZEPRO", "产品名称", "OEM"},
    {"eth_fw_up_enable", "1", "ETH固件升级（1:启用 0:禁用）", "SYS"},
    {"fw_up_enable", "1", "固件升级（1:启用 0:禁用）", "SYS"},
    {"use_uart_enable", "1", "通过串口操作（1:启用 0:禁用）", "SYS"},
    {"use_udp_enable", "1", "通过网络操作（1:启用 0:禁用）", "SYS"},
    {"default_use_udp", "1", "默认用UDP（1:是 0:否）", "SYS"},
    {"multi_lang_enable", "1", "切换语言（1:启用 0:禁用）", "SYS"},
    {"encfg_enable", "1", "进入配置状态（1:显示 0:隐藏）", "SYS"},
    {"entm_enable", "1", "退出配置状态（1:显示 0:隐藏）", "SYS"},
    {"auto_send_e", "1", "自动发送 AT+E（1:是 0:否）", "CMD"},
};

// The only param_type values shippedCommandSet accepts. Every type other than the text edit must
// carry a comma list of choices in param_optional.
const QStringList cEditorKinds = {QStringLiteral("TcxComboBoxProperties"),
                                  QStringLiteral("TcxRadioGroupProperties"),
                                  QStringLiteral("TcxTextEditProperties")};

/// Tables as older files have them: without the English caption columns.
const char *const cOldSchema[] = {
    "CREATE TABLE category (catg_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, catg_name "
    "varchar NOT NULL, catg_caption varchar, catg_hint varchar, catg_own_category varchar NOT "
    "NULL, catg_order REAL NOT NULL, catg_enable INTEGER, catg_visible INTEGER, catg_expand "
    "INTEGER DEFAULT 0, CONSTRAINT \"分类名\" UNIQUE (catg_name ASC))",
    "CREATE TABLE cmd (cmd_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, cmd_name varchar NOT "
    "NULL, cmd_own_category varchar NOT NULL, cmd_order REAL NOT NULL, CONSTRAINT \"命令字\" "
    "UNIQUE (cmd_name ASC))",
    "CREATE TABLE param (param_id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, param_name "
    "varchar NOT NULL, param_caption varchar, param_hint varchar, param_type varchar, "
    "param_optional varchar, param_def varchar, param_own_cmd varchar, param_order REAL NOT "
    "NULL)",
    "CREATE TABLE perform (pfm_name varchar NOT NULL, pfm_caption varchar, pfm_bolda INTEGER "
    "NOT NULL DEFAULT 0, pfm_content varchar, pfm_order REAL NOT NULL, PRIMARY KEY (pfm_name "
    "ASC))",
};

// Inserts one category whose captions come from its name. For example, "x" gets the caption "x-zh"
// and the English caption "x-en". Because it writes catg_caption_en, it only works on files the
// module has created or migrated. The result is Exec's error text.
QString AddCatg(const TRawDb &ADb, const QString &AsName, const QString &AsOwner, double AOrder) {
    return ADb.Exec(
        QStringLiteral("INSERT INTO category (catg_name, catg_caption, "
                       "catg_own_category, catg_order, catg_caption_en) VALUES "
                       "(?, ?, ?, ?, ?)"),
        {AsName, AsName + QStringLiteral("-zh"), AsOwner, AOrder, AsName + QStringLiteral("-en")});
}

// Inserts one command row into the given category. The order is stored as REAL, so values such as
// 1 and 2 sort numerically.
QString AddCmd(const TRawDb &ADb, const QString &AsName, const QString &AsCatg, double AOrder) {
    return ADb.Exec(QStringLiteral("INSERT INTO cmd (cmd_name, cmd_own_category, cmd_order) "
                                   "VALUES (?, ?, ?)"),
                    {AsName, AsCatg, AOrder});
}

// Inserts one parameter of the text-edit kind, with a default derived from its name. For example,
// "P1" gets the default "P1-def".
QString AddParam(const TRawDb &ADb, const QString &AsName, const QString &AsCmd, double AOrder) {
    return ADb.Exec(QStringLiteral("INSERT INTO param (param_name, param_own_cmd, param_order, "
                                   "param_type, param_def) VALUES (?, ?, ?, ?, ?)"),
                    {AsName, AsCmd, AOrder, QStringLiteral("TcxTextEditProperties"),
                     AsName + QStringLiteral("-def")});
}

/// Command words of the orders, in collection order.
QStringList CmdWords(const TOrders &AOrders) {
    // Every item is cast to TQueryOrder. That holds for the collections DefQueryOrders builds and
    // for ones filled with AddQuery, which are the only ones this file passes in.
    QStringList Words;
    for (int i = 0; i < AOrders.Count(); ++i)
        Words << static_cast<TQueryOrder *>(AOrders.Items(i))->sCmdWord();
    return Words;
}

// Parameter names in the order the order object holds them. Tests compare this list with
// param_order to check the sequence of values sent.
QStringList ParamNames(const TQueryOrder &AOrder) {
    QStringList Names;
    for (int i = 0; i < AOrder.Params().Count(); ++i)
        Names << AOrder.Params().Items(i)->sParamName;
    return Names;
}

} // namespace

// Each test slot runs against a fresh temporary home from init(). The global data module is
// created through CreateDmDatabase and torn down in cleanup().
class TstDmDatabase : public QObject {
    Q_OBJECT

private:
    // Recreated before every slot, so files left by one test never reach the next.
    std::unique_ptr<TTestHome> FHome;

    /// A shipped command set of the old schema with one category, "shipped".
    static void MakeShippedDb(const QString &AsFile) {
        // Builds a file with the four old tables and one top-level category. It has no option
        // table, so a module that accepts this file must create and seed one. A failed QCOMPARE
        // here ends only this helper, but the failure is still recorded for the calling test.
        TRawDb Raw(AsFile);
        for (const char *sSql : cOldSchema)
            QCOMPARE(Raw.Exec(QString::fromUtf8(sSql)), QString());
        // Only the old-schema columns are named, because this table has no English caption column
        // yet.
        QCOMPARE(Raw.Exec(QStringLiteral("INSERT INTO category (catg_name, catg_own_category, "
                                         "catg_order) VALUES ('shipped', 'Dev', 1)")),
                 QString());
    }

    /// Restarts the data module on the current home, as the next program start would.
    void Restart(const QString &AsShipped = QString()) {
        // The old instance is destroyed first, so its connection to the file is closed before the
        // new instance opens it.
        DestroyDmDatabase();
        CreateDmDatabase(AsShipped);
    }

private slots:
    // A new temporary home for every test slot.
    void init() { FHome = std::make_unique<TTestHome>(); }
    // The module is destroyed before the home is removed, so the database file is closed before
    // its folder goes away.
    void cleanup() {
        DestroyDmDatabase();
        FHome.reset();
    }

    // Checks the global instance accessor across create, replace and destroy.
    void instanceLifecycle() {
        QVERIFY(DmDatabase() == nullptr);
        TDmDatabase *First = CreateDmDatabase(QString());
        QVERIFY(First != nullptr);
        QCOMPARE(DmDatabase(), First);
        // The marker row proves that the second instance opened the same data.db rather than
        // making a new file.
        First->InsOptItem(QStringLiteral("marker"), QStringLiteral("kept"), QString(), QString());
        // A second creation replaces the first on the same file.
        TDmDatabase *Second = CreateDmDatabase(QString());
        QCOMPARE(DmDatabase(), Second);
        QCOMPARE(Second->QueryOptStr(QStringLiteral("marker")), QStringLiteral("kept"));
        DestroyDmDatabase();
        QVERIFY(DmDatabase() == nullptr);
        DestroyDmDatabase(); // twice is harmless
    }

    // With an empty home and no shipped file, the module builds data.db from scratch and never
    // creates DevKeep.db.
    void createsFromNothing() {
        TDmDatabase *Dm = CreateDmDatabase(QString());
        const QString sFile = FHome->File(QStringLiteral("data.db"));
        QCOMPARE(QFileInfo(Dm->DbFile()).absoluteFilePath(), QFileInfo(sFile).absoluteFilePath());
        QVERIFY(QFile::exists(sFile));
        QVERIFY(!QFile::exists(FHome->File(QStringLiteral("DevKeep.db"))));

        TRawDb Raw(sFile);
        // Ordering sqlite_master by rowid gives the order in which the tables were created, so the
        // list also checks the creation order.
        QCOMPARE(Raw.Rows(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                         "AND name NOT LIKE 'sqlite_%' ORDER BY rowid")),
                 QStringList({"category", "cmd", "param", "perform", "option"}));
        // The English caption columns were added at the end of their tables.
        QCOMPARE(Raw.Rows(QStringLiteral("SELECT name FROM pragma_table_info('category')")).last(),
                 QStringLiteral("catg_caption_en"));
        QCOMPARE(Raw.Rows(QStringLiteral("SELECT name FROM pragma_table_info('param')")).last(),
                 QStringLiteral("param_caption_en"));
        QCOMPARE(Raw.Rows(QStringLiteral("SELECT name FROM pragma_table_info('perform')")).last(),
                 QStringLiteral("pfm_caption_en"));
        // All stored CREATE statements are joined into one string so that the named constraints
        // can be searched for. value(0) gives an empty string if there were no rows.
        const QString sSchema =
            Raw.Rows(QStringLiteral("SELECT group_concat(sql, ';') FROM sqlite_master")).value(0);
        QVERIFY(sSchema.contains(QStringLiteral("CONSTRAINT \"分类名\" UNIQUE (catg_name ASC)")));
        QVERIFY(sSchema.contains(QStringLiteral("CONSTRAINT \"命令字\" UNIQUE (cmd_name ASC)")));

        // All fourteen options, in seeding order, with their values, captions and groups.
        QStringList Expected;
        for (const TrOptDef &Opt : cSeededOptions)
            Expected << QStringList({QString::fromUtf8(Opt.sKey), QString::fromUtf8(Opt.sValue),
                                     QString::fromUtf8(Opt.sCpt), QString::fromUtf8(Opt.sType)})
                            .join(QLatin1Char('|'));
        // Comparing every column of every row in rowid order checks the values, the captions, the
        // groups and the seeding order at once.
        QCOMPARE(Raw.Rows(QStringLiteral("SELECT opt_key, opt_value, opt_caption, opt_type FROM "
                                         "option ORDER BY rowid")),
                 Expected);

        // An empty database gives an empty grid and no buttons.
        QVERIFY(Dm->Categories().isEmpty());
        QVERIFY(Dm->PerformRows().isEmpty());
        // A database with tables but no rows gives zero orders.
        TOrders Orders;
        DefQueryOrders(*Dm, Orders);
        QCOMPARE(Orders.Count(), 0);

        // The unique constraints hold.
        QCOMPARE(AddCatg(Raw, QStringLiteral("x"), QStringLiteral("Dev"), 1), QString());
        // The second insert of the same category name has to fail on the unique constraint, which
        // shows as non-empty error text.
        QVERIFY(!AddCatg(Raw, QStringLiteral("x"), QStringLiteral("Dev"), 2).isEmpty());
        QCOMPARE(AddCmd(Raw, QStringLiteral("X"), QStringLiteral("x"), 1), QString());
        // The same check for cmd_name: one command word cannot appear twice.
        QVERIFY(!AddCmd(Raw, QStringLiteral("X"), QStringLiteral("x"), 2).isEmpty());
    }

    // The global is restored before the value is queried. The expected text can then only come
    // from the row written at seeding time, not from reading the global again later.
    void productNameDefaultFollowsGlobal() {
        const QString sSaved = gProductName;
        gProductName = QStringLiteral("OTHERPROD");
        CreateDmDatabase(QString());
        gProductName = sSaved;
        QCOMPARE(DmDatabase()->QueryOptStr(QStringLiteral("product_name")),
                 QStringLiteral("OTHERPROD"));
    }

    // Each row gives which home files exist and which one the module is expected to open. data.db
    // wins whenever it exists, and DevKeep.db is used only when it stands alone.
    void fileChoice_data() {
        QTest::addColumn<bool>("bData");
        QTest::addColumn<bool>("bKeep");
        QTest::addColumn<QString>("sUsed");
        QTest::newRow("both: data.db") << true << true << "data.db";
        QTest::newRow("only DevKeep.db") << false << true << "DevKeep.db";
        QTest::newRow("only data.db") << true << false << "data.db";
    }
    void fileChoice() {
        QFETCH(bool, bData);
        QFETCH(bool, bKeep);
        QFETCH(QString, sUsed);
        // Each existing file carries its own marker option.
        for (const QString &sName : {QStringLiteral("data.db"), QStringLiteral("DevKeep.db")}) {
            // Skips the files that this data row says should not exist.
            if ((sName == QLatin1String("data.db")) ? !bData : !bKeep)
                continue;
            TRawDb Raw(FHome->File(sName));
            // A minimal option table with a marker row holding the file's own name.
            // QueryOptStr("marker") then tells directly which file the module opened.
            QCOMPARE(Raw.Exec(QStringLiteral("CREATE TABLE option (opt_key varchar NOT NULL, "
                                             "opt_value varchar NOT NULL, opt_caption varchar, "
                                             "opt_type varchar, PRIMARY KEY (opt_key ASC))")),
                     QString());
            QCOMPARE(Raw.Exec(QStringLiteral("INSERT INTO option VALUES ('marker', ?, '', '')"),
                              {sName}),
                     QString());
        }
        // A shipped file is offered too: it must not be copied while a file of the home exists.
        QTemporaryDir Shipped;
        // The shipped file holds only an unrelated table. If it were copied over a home file, the
        // marker would disappear and the check on the marker would fail.
        const QString sShipped = Shipped.filePath(QStringLiteral("data.db"));
        {
            TRawDb Raw(sShipped);
            QCOMPARE(Raw.Exec(QStringLiteral("CREATE TABLE t (x)")), QString());
        }

        TDmDatabase *Dm = CreateDmDatabase(sShipped);
        QCOMPARE(QFileInfo(Dm->DbFile()).fileName(), sUsed);
        QCOMPARE(Dm->QueryOptStr(QStringLiteral("marker")), sUsed);
        // In the "only DevKeep.db" row, data.db must still be absent. This shows the module
        // neither created it nor copied the shipped file when DevKeep.db was present.
        QCOMPARE(QFile::exists(FHome->File(QStringLiteral("data.db"))), bData);
    }

    // With an empty home and a shipped file, the module copies the shipped file into the home and
    // works on the copy.
    void copiesShippedFileIntoEmptyHome() {
        QTemporaryDir Shipped;
        const QString sShipped = Shipped.filePath(QStringLiteral("data.db"));
        MakeShippedDb(sShipped);
        // The shipped file's bytes are captured before the module runs, so any write to it can be
        // detected at the end.
        const QByteArray Original = [&] {
            QFile F(sShipped);
            F.open(QIODevice::ReadOnly);
            return F.readAll();
        }();
        // An installed file is read-only; the home copy must still take the option rows.
        QVERIFY(QFile::setPermissions(sShipped, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                    QFileDevice::ReadOther));

        TDmDatabase *Dm = CreateDmDatabase(sShipped);
        const QString sHomeDb = FHome->File(QStringLiteral("data.db"));
        QCOMPARE(QFileInfo(Dm->DbFile()).absoluteFilePath(), QFileInfo(sHomeDb).absoluteFilePath());
        // The owner write bit is checked on the copy, because the option rows have to be inserted
        // into it.
        QVERIFY(QFile::permissions(sHomeDb) & QFileDevice::WriteOwner);
        const QList<TrCategory> Catgs = Dm->Categories();
        QVERIFY(!Catgs.isEmpty());
        QCOMPARE(Catgs.first().sName, QStringLiteral("shipped"));
        // The shipped file has no option table, so this value shows that the home copy was seeded
        // after copying.
        QCOMPARE(Dm->QueryOptStr(QStringLiteral("company_short_name")), QStringLiteral("QAV"));
        // The shipped file itself is untouched.
        QFile F(sShipped);
        QVERIFY(F.open(QIODevice::ReadOnly));
        QCOMPARE(F.readAll(), Original);
    }

    // The second row puts a file at the ".bad" name first, so the module has to pick the next free
    // name, ".bad.2".
    void emptyDataDbIsSetAsideForTheShippedSet_data() {
        QTest::addColumn<bool>("bEarlierBad");
        QTest::addColumn<QString>("sKeptAs");
        QTest::newRow("first") << false << "data.db.bad";
        QTest::newRow("a .bad is there already") << true << "data.db.bad.2";
    }
    // A zero-byte data.db in the home is moved aside and replaced with a copy of the shipped set.
    void emptyDataDbIsSetAsideForTheShippedSet() {
        QFETCH(bool, bEarlierBad);
        QFETCH(QString, sKeptAs);
        QTemporaryDir Shipped;
        const QString sShipped = Shipped.filePath(QStringLiteral("data.db"));
        MakeShippedDb(sShipped);
        const QString sHomeDb = FHome->File(QStringLiteral("data.db"));
        {
            QFile Empty(sHomeDb);
            QVERIFY(Empty.open(QIODevice::WriteOnly));
        }
        // The earlier file has content, so it cannot be confused with the zero-byte file that gets
        // set aside.
        if (bEarlierBad) {
            QFile Earlier(FHome->File(QStringLiteral("data.db.bad")));
            QVERIFY(Earlier.open(QIODevice::WriteOnly));
            Earlier.write("earlier");
        }
        // Opened as it is, the empty file would be an empty command set from now on.
        TDmDatabase *Dm = CreateDmDatabase(sShipped);
        QCOMPARE(QFileInfo(Dm->DbFile()).absoluteFilePath(), QFileInfo(sHomeDb).absoluteFilePath());
        const QList<TrCategory> Catgs = Dm->Categories();
        QVERIFY(!Catgs.isEmpty());
        QCOMPARE(Catgs.first().sName, QStringLiteral("shipped"));
        // The set-aside file is the original empty one (size 0), and the new data.db is non-empty
        // because it holds the copied set.
        const QFileInfo Kept(FHome->File(sKeptAs));
        QVERIFY(Kept.isFile());
        QCOMPARE(Kept.size(), qint64(0));
        QVERIFY(QFileInfo(sHomeDb).size() > 0);
        // The next start uses the copy and sets nothing more aside.
        Restart(sShipped);
        // The next free name is ".bad.2", or ".bad.3" when ".bad.2" is already taken. Its absence
        // after a restart shows that a non-empty data.db is not set aside.
        QVERIFY(!QFile::exists(FHome->File(bEarlierBad ? QStringLiteral("data.db.bad.3")
                                                       : QStringLiteral("data.db.bad.2"))));
    }

    // The shipped path points into a folder that does not exist, so copying it into the home
    // cannot succeed.
    void failedCopyIsReported() {
        const QString sMissing = FHome->File(QStringLiteral("no-such-dir/data.db"));
        const QString sMsg = ErrorOf([&] { CreateDmDatabase(sMissing); });
        // The message has to name both the source and the destination of the failed copy.
        QVERIFY2(sMsg.contains(sMissing), qPrintable(sMsg));
        QVERIFY2(sMsg.contains(FHome->File(QStringLiteral("data.db"))), qPrintable(sMsg));
        // No empty file was left behind to hide the shipped set on the next start.
        QVERIFY(!QFile::exists(FHome->File(QStringLiteral("data.db"))));
        // Even after the failure the global instance exists, and its operations throw instead of
        // returning values.
        QVERIFY(DmDatabase() != nullptr);
        QVERIFY(
            !ErrorOf([] { DmDatabase()->QueryOptStr(QStringLiteral("product_name")); }).isEmpty());
    }

    // A file made with the old schema gains the three English caption columns. A later start does
    // not try to add them again.
    void migrationAddsColumnsOnce() {
        const QString sFile = FHome->File(QStringLiteral("data.db"));
        {
            TRawDb Raw(sFile);
            for (const char *sSql : cOldSchema)
                QCOMPARE(Raw.Exec(QString::fromUtf8(sSql)), QString());
            QCOMPARE(Raw.Exec(QStringLiteral("INSERT INTO category (catg_name, catg_caption, "
                                             "catg_own_category, catg_order) VALUES ('old', "
                                             "'旧', 'Dev', 1)")),
                     QString());
        }
        TDmDatabase *Dm = CreateDmDatabase(QString());
        // Each pair names a table and the column the migration adds to it.
        for (const auto &[sTable, sField] :
             {std::pair{"category", "catg_caption_en"}, std::pair{"param", "param_caption_en"},
              std::pair{"perform", "pfm_caption_en"}})
            QVERIFY(Dm->IsFieldExist(QLatin1String(sTable), QLatin1String(sField)));
        // IsFieldExist reports false for a column the table does not have.
        QVERIFY(!Dm->IsFieldExist(QStringLiteral("category"), QStringLiteral("no_such_col")));

        // Second start: the stored CREATE text names the column, so no second ALTER runs
        // (it would fail with a duplicate column).
        Restart();
        // The third start in this test. The CREATE text and the column list checked below show
        // there is still only one copy of each added column.
        Restart();
        TRawDb Raw(sFile);
        const QString sSql =
            Raw.Rows(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'category'"))
                .value(0);
        // SQLite rewrites the stored CREATE text when a column is added, so a single occurrence of
        // the column name means exactly one ALTER ran.
        QCOMPARE(sSql.count(QStringLiteral("catg_caption_en")), 1);
        QCOMPARE(Raw.Rows(QStringLiteral("SELECT count(*) FROM pragma_table_info('param') "
                                         "WHERE name = 'param_caption_en'")),
                 QStringList{QStringLiteral("1")});
        // The old rows are kept; the new column reads NULL.
        QCOMPARE(Raw.Rows(QStringLiteral("SELECT catg_name, catg_caption, catg_caption_en FROM "
                                         "category")),
                 QStringList{QStringLiteral("old|旧|<null>")});
        // Calling it again directly is a no-op as well.
        DmDatabase()->InsFieldIfNotExist(
            QStringLiteral("param"), QStringLiteral("param_caption_en"), QStringLiteral("varchar"));
    }

    // Seeding only inserts keys that are missing. Edited values survive a restart, and deleted
    // keys come back with their default values.
    void optionRowsAreNeverOverwritten() {
        CreateDmDatabase(QString());
        const QString sFile = DmDatabase()->DbFile();
        {
            TRawDb Raw(sFile);
            QCOMPARE(Raw.Exec(QStringLiteral("UPDATE option SET opt_value = '0' WHERE opt_key = "
                                             "'default_use_udp'")),
                     QString());
            QCOMPARE(Raw.Exec(QStringLiteral("UPDATE option SET opt_value = 'ACME' WHERE "
                                             "opt_key = 'company_short_name'")),
                     QString());
            QCOMPARE(Raw.Exec(QStringLiteral("DELETE FROM option WHERE opt_key = "
                                             "'use_udp_enable'")),
                     QString());
            QCOMPARE(Raw.Exec(QStringLiteral("DELETE FROM option WHERE opt_key = 'website'")),
                     QString());
        }
        Restart();
        TDmDatabase *Dm = DmDatabase();
        QCOMPARE(Dm->QueryOptStr(QStringLiteral("default_use_udp")), QStringLiteral("0"));
        // A stored "0" reads as false once the edited value has survived.
        QVERIFY(!Dm->QueryOptBool(QStringLiteral("default_use_udp")));
        QCOMPARE(Dm->QueryOptStr(QStringLiteral("company_short_name")), QStringLiteral("ACME"));
        QCOMPARE(Dm->QueryOptStr(QStringLiteral("use_udp_enable")), QStringLiteral("1"));
        QCOMPARE(Dm->QueryOptStr(QStringLiteral("website")), QStringLiteral("localhost"));
        // The two deleted keys were inserted again, which brings the table back to all fourteen
        // rows.
        TRawDb Raw(sFile);
        QCOMPARE(Raw.Rows(QStringLiteral("SELECT count(*) FROM option")),
                 QStringList{QStringLiteral("14")});
    }

    // Only the exact text "1" reads as true. Other spellings, padded values and the empty string
    // all read as false.
    void booleanOptions_data() {
        QTest::addColumn<QString>("sStored");
        QTest::addColumn<bool>("bExpected");
        QTest::newRow("1") << "1" << true;
        QTest::newRow("0") << "0" << false;
        QTest::newRow("true") << "true" << false;
        QTest::newRow("01") << "01" << false;
        QTest::newRow("blank 1") << " 1" << false;
        QTest::newRow("1 blank") << "1 " << false;
        QTest::newRow("empty") << "" << false;
    }
    void booleanOptions() {
        QFETCH(QString, sStored);
        QFETCH(bool, bExpected);
        TDmDatabase *Dm = CreateDmDatabase(QString());
        Dm->InsOptItem(QStringLiteral("flag"), sStored, QStringLiteral("cpt"),
                       QStringLiteral("SYS"));
        QCOMPARE(Dm->QueryOptBool(QStringLiteral("flag")), bExpected);
        QCOMPARE(Dm->QueryOptStr(QStringLiteral("flag")), sStored);
        // The variable starts at the opposite of the expected value. This proves that
        // QueryOptKeyExist writes its out-parameter when the key exists.
        bool bValue = !bExpected;
        QVERIFY(Dm->QueryOptKeyExist(QStringLiteral("flag"), bValue));
        QCOMPARE(bValue, bExpected);
    }

    // A missing key gives an empty string and false, and leaves both kinds of out-parameter as
    // they were.
    void missingOptionKey() {
        TDmDatabase *Dm = CreateDmDatabase(QString());
        QCOMPARE(Dm->QueryOptStr(QStringLiteral("nope")), QString());
        QVERIFY(!Dm->QueryOptBool(QStringLiteral("nope")));
        QString sValue = QStringLiteral("untouched");
        QVERIFY(!Dm->QueryOptKeyExist(QStringLiteral("nope"), sValue));
        QCOMPARE(sValue, QStringLiteral("untouched"));
        bool bValue = true;
        QVERIFY(!Dm->QueryOptKeyExist(QStringLiteral("nope"), bValue));
        QVERIFY(bValue);
        // The Boolean insert stores "1" and "0".
        Dm->InsOptItem(QStringLiteral("b0"), false, QString(), QString());
        Dm->InsOptItem(QStringLiteral("b1"), true, QString(), QString());
        QCOMPARE(Dm->QueryOptStr(QStringLiteral("b0")), QStringLiteral("0"));
        QCOMPARE(Dm->QueryOptStr(QStringLiteral("b1")), QStringLiteral("1"));
        // Replacing keeps one row per key.
        Dm->InsOptItem(QStringLiteral("b1"), QStringLiteral("x"), QString(), QString());
        QCOMPARE(Dm->QueryOptStr(QStringLiteral("b1")), QStringLiteral("x"));
    }

    // Keys and values containing quotes, SQL fragments, percent signs, a column name, an empty
    // value and non-Latin text. Each has to be stored and read back unchanged.
    void optionKeysAndValuesAreText_data() {
        QTest::addColumn<QString>("sKey");
        QTest::addColumn<QString>("sValue");
        QTest::newRow("single quote") << "it's"
                                      << "O'Brien";
        QTest::newRow("double quote") << "say \"hi\""
                                      << "a \"b\" c";
        // If this value were taken as part of a statement, it would end the statement and remove
        // the option table. The row count check in the test confirms that the table and all its
        // rows remain.
        QTest::newRow("both quotes") << "'\"'"
                                     << "\"');DROP TABLE option;--";
        QTest::newRow("percent") << "100%"
                                 << "50%";
        QTest::newRow("column name as key") << "opt_key"
                                            << "v";
        QTest::newRow("empty value") << "blank"
                                     << "";
        QTest::newRow("chinese") << "产品"
                                 << "网关";
    }
    void optionKeysAndValuesAreText() {
        QFETCH(QString, sKey);
        QFETCH(QString, sValue);
        TDmDatabase *Dm = CreateDmDatabase(QString());
        QString sFound;
        QVERIFY(!Dm->QueryOptKeyExist(sKey, sFound));
        // The caption also contains both quote characters, so the insert has to store it as plain
        // text as well.
        Dm->InsOptItem(sKey, sValue, QStringLiteral("c'a\"p"), QStringLiteral("OEM"));
        QVERIFY(Dm->QueryOptKeyExist(sKey, sFound));
        QCOMPARE(sFound, sValue);
        QCOMPARE(Dm->QueryOptStr(sKey), sValue);
        TRawDb Raw(Dm->DbFile());
        // The fourteen seeded rows plus the one new key. This also shows that no other row was
        // changed or removed.
        QCOMPARE(Raw.Rows(QStringLiteral("SELECT count(*) FROM option")),
                 QStringList{QStringLiteral("15")});
    }

    // Keys are compared as text, so "01" matches only "01" and not the numerically equal "1" or
    // "1.0".
    void optionKeyComparedAsText() {
        TDmDatabase *Dm = CreateDmDatabase(QString());
        Dm->InsOptItem(QStringLiteral("01"), QStringLiteral("zero-one"), QString(), QString());
        QCOMPARE(Dm->QueryOptStr(QStringLiteral("01")), QStringLiteral("zero-one"));
        QCOMPARE(Dm->QueryOptStr(QStringLiteral("1")), QString());
        QCOMPARE(Dm->QueryOptStr(QStringLiteral("1.0")), QString());
    }

    // Only categories up to five levels below "Dev" are loaded. The command at level six and a
    // tree whose root owner differs only in case are both left out.
    void categoryDepthLimit() {
        TDmDatabase *Dm = CreateDmDatabase(QString());
        {
            TRawDb Raw(Dm->DbFile());
            // A chain of six levels under "Dev", one command with one parameter on each.
            QString sOwner = QStringLiteral("Dev");
            for (int i = 1; i <= 6; ++i) {
                const QString sCatg = QStringLiteral("L%1").arg(i);
                // Each level is owned by the level before it, starting from "Dev". Every command's
                // order equals its level.
                QCOMPARE(AddCatg(Raw, sCatg, sOwner, 1), QString());
                QCOMPARE(AddCmd(Raw, QStringLiteral("C%1").arg(i), sCatg, i), QString());
                QCOMPARE(
                    AddParam(Raw, QStringLiteral("P%1").arg(i), QStringLiteral("C%1").arg(i), 1),
                    QString());
                sOwner = sCatg;
            }
            // A tree that does not hang under "Dev" (owner case differs) contributes nothing.
            QCOMPARE(AddCatg(Raw, QStringLiteral("Orphan"), QStringLiteral("dev"), 1), QString());
            QCOMPARE(AddCmd(Raw, QStringLiteral("CO"), QStringLiteral("Orphan"), 1), QString());
            QCOMPARE(AddParam(Raw, QStringLiteral("PO"), QStringLiteral("CO"), 1), QString());
        }
        TOrders Orders;
        DefQueryOrders(*Dm, Orders);
        // C6 sits at level six and is missing, while C1 to C5 appear in level order.
        QCOMPARE(CmdWords(Orders), QStringList({"C1", "C2", "C3", "C4", "C5"}));
        auto *C5 = static_cast<TQueryOrder *>(Orders.Items(4));
        QCOMPARE(C5->sCatg, QStringLiteral("L5"));
        QCOMPARE(ParamNames(*C5), QStringList{QStringLiteral("P5")});
    }

    // The test expects a parameter name shared by two commands to be loaded only once, and at most
    // one command without parameters to be loaded, with no parameters.
    void duplicateParamNamesAndParameterlessCommands() {
        TDmDatabase *Dm = CreateDmDatabase(QString());
        {
            TRawDb Raw(Dm->DbFile());
            QCOMPARE(AddCatg(Raw, QStringLiteral("A"), QStringLiteral("Dev"), 1), QString());
            QCOMPARE(AddCmd(Raw, QStringLiteral("X"), QStringLiteral("A"), 1), QString());
            QCOMPARE(AddCmd(Raw, QStringLiteral("Y"), QStringLiteral("A"), 2), QString());
            QCOMPARE(AddParam(Raw, QStringLiteral("dup"), QStringLiteral("X"), 1), QString());
            QCOMPARE(AddParam(Raw, QStringLiteral("dup"), QStringLiteral("Y"), 1), QString());
            QCOMPARE(AddParam(Raw, QStringLiteral("y2"), QStringLiteral("Y"), 2), QString());
            // Parameterless commands share one group: at most one of them is loaded.
            QCOMPARE(AddCmd(Raw, QStringLiteral("N1"), QStringLiteral("A"), 3), QString());
            QCOMPARE(AddCmd(Raw, QStringLiteral("N2"), QStringLiteral("A"), 4), QString());
        }
        TOrders Orders;
        DefQueryOrders(*Dm, Orders);
        int iDup = 0, iN = 0;
        for (int i = 0; i < Orders.Count(); ++i) {
            auto *Order = static_cast<TQueryOrder *>(Orders.Items(i));
            // Counts "dup" across all orders, so a copy attached to either X or Y is counted.
            iDup += int(ParamNames(*Order).count(QStringLiteral("dup")));
            if (Order->sCmdWord().startsWith(QLatin1Char('N'))) {
                ++iN;
                QCOMPARE(Order->Params().Count(), 0);
            }
        }
        QCOMPARE(iDup, 1);
        QVERIFY(iN <= 1);
        // Y has to stay loaded with its second parameter, whatever happens to its "dup".
        QVERIFY(Orders.FindQueryCmd(QStringLiteral("Y")) != nullptr);
        QVERIFY(
            ParamNames(*Orders.FindQueryCmd(QStringLiteral("Y"))).contains(QStringLiteral("y2")));
    }

    // Category order, command order and param_order decide the sequence, not the order in which
    // rows were inserted. Stale orders in the collection are replaced.
    void defQueryOrdersBuildsOrdersAndParams() {
        TDmDatabase *Dm = CreateDmDatabase(QString());
        {
            TRawDb Raw(Dm->DbFile());
            QCOMPARE(AddCatg(Raw, QStringLiteral("second"), QStringLiteral("Dev"), 2), QString());
            // "first" is inserted after "second" but has the lower catg_order, so its commands
            // come first.
            QCOMPARE(AddCatg(Raw, QStringLiteral("first"), QStringLiteral("Dev"), 1), QString());
            QCOMPARE(AddCatg(Raw, QStringLiteral("first_sub"), QStringLiteral("first"), 1),
                     QString());
            QCOMPARE(AddCmd(Raw, QStringLiteral("S1"), QStringLiteral("second"), 10), QString());
            QCOMPARE(AddCmd(Raw, QStringLiteral("F2"), QStringLiteral("first"), 3), QString());
            QCOMPARE(AddCmd(Raw, QStringLiteral("F1"), QStringLiteral("first"), 2), QString());
            QCOMPARE(AddCmd(Raw, QStringLiteral("FS"), QStringLiteral("first_sub"), 4), QString());
            // Parameters inserted out of order; param_order decides.
            QCOMPARE(AddParam(Raw, QStringLiteral("F1_b"), QStringLiteral("F1"), 2), QString());
            QCOMPARE(AddParam(Raw, QStringLiteral("F1_a"), QStringLiteral("F1"), 1), QString());
            QCOMPARE(AddParam(Raw, QStringLiteral("F2_a"), QStringLiteral("F2"), 1), QString());
            QCOMPARE(AddParam(Raw, QStringLiteral("FS_a"), QStringLiteral("FS"), 1), QString());
            QCOMPARE(AddParam(Raw, QStringLiteral("S1_a"), QStringLiteral("S1"), 1), QString());
            // Every mapped column filled, and one parameter with NULL in all of them.
            QCOMPARE(Raw.Exec(QStringLiteral("INSERT INTO param (param_name, param_caption, "
                                             "param_caption_en, param_hint, param_type, "
                                             "param_optional, param_def, param_own_cmd, "
                                             "param_order) VALUES ('S1_b', '波特率', 'Baud', "
                                             "'hint', 'TcxComboBoxProperties', '9600,115200', "
                                             "'115200', 'S1', 2)")),
                     QString());
            QCOMPARE(Raw.Exec(QStringLiteral("INSERT INTO param (param_name, param_own_cmd, "
                                             "param_order) VALUES ('S1_c', 'S1', 3)")),
                     QString());
            // An empty command word and an empty parameter name are skipped.
            QCOMPARE(AddCmd(Raw, QString(QLatin1String("")), QStringLiteral("second"), 20),
                     QString());
            QCOMPARE(AddParam(Raw, QStringLiteral("E_a"), QString(QLatin1String("")), 1),
                     QString());
            QCOMPARE(AddCmd(Raw, QStringLiteral("S2"), QStringLiteral("second"), 30), QString());
            // S2's only parameter has an empty name. S2 is still loaded, but with no parameters.
            QCOMPARE(AddParam(Raw, QString(QLatin1String("")), QStringLiteral("S2"), 1), QString());
        }
        TOrders Orders;
        Orders.AddQuery(QStringLiteral("OLD"));
        Orders.AddSave(QStringLiteral("OLD"), QStringLiteral("1"));
        // The collection already holds a query and a save for "OLD". Neither may survive the load.
        DefQueryOrders(*Dm, Orders);

        // The trace is "first" (order 1) giving F1 (2) and F2 (3), then its sub-category's FS,
        // then "second" (order 2) giving S1 (10) and S2 (30). The empty word at order 20 is
        // dropped.
        QCOMPARE(CmdWords(Orders), QStringList({"F1", "F2", "FS", "S1", "S2"}));
        for (int i = 0; i < Orders.Count(); ++i) {
            QCOMPARE(Orders.Items(i)->OrderClass, ocQueryOrder);
            QCOMPARE(Orders.Items(i)->OrderStatus, osUnExecuted);
        }
        auto *F1 = Orders.FindQueryCmd(QStringLiteral("F1"));
        QCOMPARE(F1->sCatg, QStringLiteral("first"));
        // The text sent for a query is "AT+", then the command word, then CR LF.
        QCOMPARE(F1->sToSendText(), QStringLiteral("AT+F1\r\n"));
        QCOMPARE(ParamNames(*F1), QStringList({"F1_a", "F1_b"}));
        QCOMPARE(Orders.FindQueryCmd(QStringLiteral("FS"))->sCatg, QStringLiteral("first_sub"));
        QCOMPARE(Orders.FindQueryCmd(QStringLiteral("S2"))->Params().Count(), 0);

        auto *S1 = Orders.FindQueryCmd(QStringLiteral("S1"));
        QCOMPARE(S1->sCatg, QStringLiteral("second"));
        QCOMPARE(ParamNames(*S1), QStringList({"S1_a", "S1_b", "S1_c"}));
        const TOdrParam *Full = S1->Params().Items(1);
        QCOMPARE(Full->sParamOwnCmd, QStringLiteral("S1"));
        QCOMPARE(Full->sParamCaption, QStringLiteral("波特率"));
        QCOMPARE(Full->sParamCaptionEn, QStringLiteral("Baud"));
        QCOMPARE(Full->sParamHint, QStringLiteral("hint"));
        QCOMPARE(Full->sParamType, QStringLiteral("TcxComboBoxProperties"));
        QCOMPARE(Full->sParamOptional, QStringLiteral("9600,115200"));
        // The default value comes from param_def. Before anything is queried or edited, the
        // queried and changed values are empty.
        QCOMPARE(Full->Value(vcDefault), QStringLiteral("115200"));
        QCOMPARE(Full->Value(vcQueried), QString());
        QCOMPARE(Full->Value(vcChanged), QString());
        // The parameter inserted with NULL in every optional column reads as empty strings, not as
        // failures.
        const TOdrParam *Empty = S1->Params().Items(2);
        for (const QString &sText :
             {Empty->sParamCaption, Empty->sParamCaptionEn, Empty->sParamHint, Empty->sParamType,
              Empty->sParamOptional, Empty->sParamDef})
            QVERIFY(sText.isEmpty());
        QCOMPARE(Empty->sParamOwnCmd, QStringLiteral("S1"));
    }

    // Categories are ordered by owner name, then catg_order. Perform rows are ordered by
    // pfm_order, with NULL content read as empty and pfm_bolda read as a Boolean.
    void categoryAndPerformQueries() {
        TDmDatabase *Dm = CreateDmDatabase(QString());
        {
            TRawDb Raw(Dm->DbFile());
            QCOMPARE(AddCatg(Raw, QStringLiteral("b"), QStringLiteral("a"), 1), QString());
            QCOMPARE(AddCatg(Raw, QStringLiteral("a2"), QStringLiteral("Dev"), 2), QString());
            QCOMPARE(AddCatg(Raw, QStringLiteral("a"), QStringLiteral("Dev"), 1), QString());
            QCOMPARE(Raw.Exec(QStringLiteral("UPDATE category SET catg_expand = 1 WHERE "
                                             "catg_name = 'a'")),
                     QString());
            QCOMPARE(Raw.Exec(QStringLiteral("INSERT INTO perform (pfm_name, pfm_caption, "
                                             "pfm_bolda, pfm_content, pfm_order, "
                                             "pfm_caption_en) VALUES ('Z', '重启', 1, NULL, 2, "
                                             "'Restart'), ('VER', '版本', 0, 'AT+VER[0d][0a]', "
                                             "1, 'Version')")),
                     QString());
        }
        QStringList Rows;
        for (const TrCategory &Catg : Dm->Categories())
            Rows << QStringLiteral("%1/%2/%3").arg(Catg.sOwner, Catg.sName).arg(Catg.bExpand);
        // Ordered by owner name ("Dev" before "a"), then by order; NULL expand reads as 0.
        QCOMPARE(Rows, QStringList({"Dev/a/1", "Dev/a2/0", "a/b/0"}));

        // A NULL content reads as empty.
        QCOMPARE(Dm->PerformRows(),
                 QList<TrPerformRow>({{"VER", "AT+VER[0d][0a]", false, "版本", "Version"},
                                      {"Z", "", true, "重启", "Restart"}}));

        // The row name is the category name with a fixed prefix added in front.
        QCOMPARE(TDmDatabase::GetCatgRowName(QStringLiteral("net_lan")),
                 QStringLiteral("cxGrid_Catg_net_lan"));
    }

    // Four ways for the home's data.db to be unusable. Each has to produce an error that names the
    // file.
    void unusableFileRaisesClearErrors_data() {
        QTest::addColumn<int>("iKind");
        QTest::newRow("data.db is a folder") << 0;
        QTest::newRow("data.db is not a database") << 1;
        QTest::newRow("data.db is a FIFO") << 2;
        QTest::newRow("data.db is linked to /dev/zero") << 3;
    }
    void unusableFileRaisesClearErrors() {
        QFETCH(int, iKind);
        const QString sFile = FHome->File(QStringLiteral("data.db"));
        if (iKind == 0) {
            // mkpath makes data.db a directory.
            QVERIFY(QDir().mkpath(sFile));
        } else if (iKind == 2) {
            // A FIFO with owner read and write. Opening it for reading would block, so it must be
            // refused on its type alone.
            QCOMPARE(::mkfifo(QFile::encodeName(sFile).constData(), 0600), 0);
        } else if (iKind == 3) {
            // A symbolic link to a device, which is not a regular file even though the path
            // exists.
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), sFile));
        } else {
            QFile F(sFile);
            QVERIFY(F.open(QIODevice::WriteOnly));
            // 4096 bytes of 'x', which do not form a valid SQLite header.
            F.write(QByteArray(4096, 'x'));
        }
        const QString sMsg = ErrorOf([] { CreateDmDatabase(QString()); });
        QVERIFY2(sMsg.contains(sFile), qPrintable(sMsg));
        // SQLite is not even asked to open what is not a file.
        if (iKind >= 2)
            QVERIFY2(sMsg.contains(QStringLiteral("not a regular file")), qPrintable(sMsg));
        // The module stays in place, and later operations fail the same way without crashing.
        TDmDatabase *Dm = DmDatabase();
        QVERIFY(Dm != nullptr);
        QVERIFY(ErrorOf([&] { Dm->QueryOptStr(QStringLiteral("product_name")); }).contains(sFile));
        QVERIFY(ErrorOf([&] { Dm->Categories(); }).contains(sFile));
        QVERIFY(ErrorOf([&] { Dm->PerformRows(); }).contains(sFile));
        QVERIFY(ErrorOf([&] {
                    Dm->InsOptItem(QStringLiteral("k"), QStringLiteral("v"), QString(), QString());
                }).contains(sFile));
        TOrders Orders;
        Orders.AddQuery(QStringLiteral("KEEP"));
        // A failed load leaves the collection as it was. The existing "KEEP" entry is still the
        // only one afterwards.
        QVERIFY(ErrorOf([&] { DefQueryOrders(*Dm, Orders); }).contains(sFile));
        QCOMPARE(CmdWords(Orders), QStringList{QStringLiteral("KEEP")});
    }

    // Databases that belong to something else must be refused without any change. sWhy is the
    // table or column whose absence the message has to mention.
    void foreignDatabaseIsRefusedUnchanged_data() {
        QTest::addColumn<QStringList>("lSql");
        QTest::addColumn<QString>("sWhy");
        QTest::newRow("tables of another program")
            << QStringList{"CREATE TABLE users (id INTEGER PRIMARY KEY, name TEXT)",
                           "INSERT INTO users (name) VALUES ('alice')"}
            << "users";
        QTest::newRow("a cmd table of another shape")
            << QStringList{"CREATE TABLE cmd (id INTEGER PRIMARY KEY, line TEXT)",
                           "CREATE TABLE history (at TEXT)"}
            << "cmd_name";
        QTest::newRow("an option table of another shape")
            << QStringList{"CREATE TABLE option (k TEXT PRIMARY KEY, v TEXT)"} << "opt_key";
    }
    void foreignDatabaseIsRefusedUnchanged() {
        QFETCH(QStringList, lSql);
        QFETCH(QString, sWhy);
        const QString sFile = FHome->File(QStringLiteral("data.db"));
        const QString sSchema = QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY "
                                               "name");
        QStringList Before;
        {
            TRawDb Raw(sFile);
            for (const QString &sSql : lSql)
                QCOMPARE(Raw.Exec(sSql), QString());
            Before = Raw.Rows(sSchema);
        }
        const QByteArray Bytes = [&] {
            QFile F(sFile);
            return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray();
        }();
        // A shipped path is offered, but the home data.db already exists, so it is neither
        // replaced nor copied over.
        const QString sMsg = ErrorOf([] { CreateDmDatabase(BinDir() + "/data.db"); });
        QVERIFY2(sMsg.contains(sFile) && sMsg.contains(sWhy), qPrintable(sMsg));
        // Nothing reads it or adds to it afterwards.
        QVERIFY(ErrorOf([] {
                    DmDatabase()->QueryOptStr(QStringLiteral("product_name"));
                }).contains(sFile));
        // The module is destroyed before the file is compared, so its connection is closed and
        // nothing is left pending.
        DestroyDmDatabase();
        TRawDb Raw(sFile);
        QCOMPARE(Raw.Rows(sSchema), Before);
        QFile F(sFile);
        QVERIFY(F.open(QIODevice::ReadOnly));
        // Byte equality shows that no migration, seeding or other write reached the file.
        QCOMPARE(F.readAll(), Bytes);
    }

    // A missing table gives an error naming the file and SQLite's cause, and the same object
    // recovers once the table is back.
    void sqlErrorNamesFileAndCause() {
        TDmDatabase *Dm = CreateDmDatabase(QString());
        const QString sFile = Dm->DbFile();
        {
            TRawDb Raw(sFile);
            QCOMPARE(Raw.Exec(QStringLiteral("DROP TABLE param")), QString());
        }
        TOrders Orders;
        const QString sMsg = ErrorOf([&] { DefQueryOrders(*Dm, Orders); });
        QVERIFY2(sMsg.contains(sFile), qPrintable(sMsg));
        QVERIFY2(sMsg.contains(QStringLiteral("no such table")), qPrintable(sMsg));
        // Once the file is repaired the same object works again.
        {
            TRawDb Raw(sFile);
            // The param table is recreated with fewer columns than before. With no rows in it,
            // loading gives zero orders without error.
            QCOMPARE(Raw.Exec(QStringLiteral("CREATE TABLE param (param_id INTEGER PRIMARY KEY, "
                                             "param_name varchar NOT NULL, param_own_cmd "
                                             "varchar, param_order REAL NOT NULL)")),
                     QString());
        }
        DefQueryOrders(*Dm, Orders);
        QCOMPARE(Orders.Count(), 0);
        // The seeded options are still readable through the same object after the earlier failure.
        QCOMPARE(Dm->QueryOptStr(QStringLiteral("company_short_name")), QStringLiteral("QAV"));
    }

    void moduleWithoutFileFailsCleanly() {
        // Built directly with an empty path, not through CreateDmDatabase, so no file is opened
        // and the global instance is not involved.
        TDmDatabase Dm{QString()};
        const QString sMsg = ErrorOf([&] { Dm.CommandParams(); });
        QVERIFY2(sMsg.contains(QStringLiteral("not open")), qPrintable(sMsg));
    }

    // The columns and indexes of a file the program builds must match the shipped file, including
    // where the added English caption columns fall.
    void programSchemaMatchesShippedSchema() {
        const QString sShipped = BinDir() + QStringLiteral("/data.db");
        QVERIFY2(QFile::exists(sShipped), qPrintable(sShipped));
        CreateDmDatabase(QString());
        TRawDb Fresh(DmDatabase()->DbFile());
        TRawDb Shipped(sShipped);
        // Name, type, NOT NULL, default and primary-key position are compared column by column, in
        // table order.
        for (const char *sTable : {"category", "cmd", "param", "perform", "option"}) {
            const QString sSql =
                QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                               "pragma_table_info('%1')")
                    .arg(QLatin1String(sTable));
            QCOMPARE(Shipped.Rows(sSql), Fresh.Rows(sSql));
        }
        // The unique constraints show up as automatic indexes, so comparing the index rows also
        // compares those constraints.
        const QString sIdx = QStringLiteral("SELECT tbl_name, sql FROM sqlite_master WHERE type "
                                            "= 'index' ORDER BY tbl_name, name");
        QCOMPARE(Shipped.Rows(sIdx), Fresh.Rows(sIdx));
    }

    void shippedCommandSet() {
        const QString sShipped = BinDir() + QStringLiteral("/data.db");
        // The home is empty, so the module works on a copy of the shipped file.
        TDmDatabase *Dm = CreateDmDatabase(sShipped);
        QCOMPARE(QFileInfo(Dm->DbFile()).absoluteFilePath(),
                 QFileInfo(FHome->File(QStringLiteral("data.db"))).absoluteFilePath());

        // Categories: every owner chain reaches "Dev" within five levels, and every parent row
        // exists by the time the grid (which takes categories in Categories order) needs it.
        QHash<QString, QString> Owner;
        QSet<QString> Built;
        bool bSomeExpanded = false, bSomeCollapsed = false;
        // Categories come in the order the grid builds its rows. A parent must therefore already
        // have been seen, unless the owner is "Dev".
        for (const TrCategory &Catg : Dm->Categories()) {
            QVERIFY2(Catg.sOwner == QLatin1String("Dev") || Built.contains(Catg.sOwner),
                     qPrintable(Catg.sName));
            Built.insert(Catg.sName);
            Owner.insert(Catg.sName, Catg.sOwner);
            (Catg.bExpand ? bSomeExpanded : bSomeCollapsed) = true;
            QVERIFY(!Catg.sCaption.isEmpty());
            QVERIFY(!Catg.sCaptionEn.isEmpty());
            QVERIFY(!Catg.sHint.isEmpty());
        }
        QVERIFY(bSomeExpanded && bSomeCollapsed);
        int iMaxDepth = 0;
        // Follows owner links up to "Dev". For example, a category owned by one directly under
        // "Dev" gives 2. The step limit ends any cycle, and a chain that never reaches "Dev" gives
        // -1.
        auto Depth = [&Owner](QString sCatg) {
            int iLevel = 0;
            while (sCatg != QLatin1String("Dev") && Owner.contains(sCatg) && iLevel <= 6) {
                sCatg = Owner.value(sCatg);
                ++iLevel;
            }
            return sCatg == QLatin1String("Dev") ? iLevel : -1;
        };

        TOrders Orders;
        DefQueryOrders(*Dm, Orders);
        // A lower bound on the size of the shipped set, with the actual count printed on failure.
        QVERIFY2(Orders.Count() >= 40, qPrintable(QString::number(Orders.Count())));

        TRawDb Raw(sShipped);
        // Nothing is lost to depth, grouping or missing parameters.
        QCOMPARE(Raw.Rows(QStringLiteral("SELECT count(*) FROM cmd")),
                 QStringList{QString::number(Orders.Count())});
        int iParams = 0;
        QHash<QString, double> LastCmdOrderOfCatg;
        for (int i = 0; i < Orders.Count(); ++i) {
            auto *Order = static_cast<TQueryOrder *>(Orders.Items(i));
            const QString sCmd = Order->sCmdWord();
            const int iDepth = Depth(Order->sCatg);
            QVERIFY2(iDepth >= 1 && iDepth <= 5, qPrintable(sCmd));
            iMaxDepth = qMax(iMaxDepth, iDepth);
            QVERIFY2(Order->Params().Count() >= 1 && Order->Params().Count() <= 5,
                     qPrintable(sCmd));
            // Commands of one category come in cmd_order.
            const double dCmdOrder =
                Raw.Rows(
                       QStringLiteral("SELECT cmd_order FROM cmd WHERE cmd_name = '%1'").arg(sCmd))
                    .value(0)
                    .toDouble();
            // The default of -1 lets the first command of each category pass. Every later command
            // must have a strictly higher cmd_order than the previous one in that category.
            QVERIFY2(dCmdOrder > LastCmdOrderOfCatg.value(Order->sCatg, -1), qPrintable(sCmd));
            LastCmdOrderOfCatg[Order->sCatg] = dCmdOrder;
            // Parameters come in param_order: that is the order of the values on the wire.
            QCOMPARE(ParamNames(*Order),
                     Raw.Rows(QStringLiteral("SELECT param_name FROM param WHERE param_own_cmd = "
                                             "'%1' ORDER BY param_order")
                                  .arg(sCmd)));
            for (int p = 0; p < Order->Params().Count(); ++p) {
                const TOdrParam *Param = Order->Params().Items(p);
                const QString sWhere = sCmd + QLatin1Char('/') + Param->sParamName;
                ++iParams;
                QVERIFY2(cEditorKinds.contains(Param->sParamType), qPrintable(sWhere));
                QVERIFY2(!Param->sParamCaption.isEmpty(), qPrintable(sWhere));
                QVERIFY2(!Param->sParamCaptionEn.isEmpty(), qPrintable(sWhere));
                QVERIFY2(!Param->sParamHint.isEmpty(), qPrintable(sWhere));
                QCOMPARE(Param->sParamOwnCmd, sCmd);
                // Only the text-edit kind may have no choice list.
                if (Param->sParamType != QLatin1String("TcxTextEditProperties")) {
                    // Choice lists: plain comma lists without blanks, default among them.
                    const QStringList Items = Param->sParamOptional.split(QLatin1Char(','));
                    QVERIFY2(Items.size() >= 2, qPrintable(sWhere));
                    QVERIFY2(!Param->sParamOptional.contains(QLatin1Char(' ')), qPrintable(sWhere));
                    QVERIFY2(Items.contains(Param->sParamDef), qPrintable(sWhere));
                }
            }
        }
        // The deepest category actually used sits at exactly five levels, the largest depth that
        // still loads.
        QCOMPARE(iMaxDepth, 5);
        // The number of param rows equals the parameters loaded across all orders, so every
        // parameter belongs to some loaded command.
        QCOMPARE(Raw.Rows(QStringLiteral("SELECT count(*) FROM param")),
                 QStringList{QString::number(iParams)});

        // The command the read sequence uses, and the ones the perform buttons send.
        const TQueryOrder *Echo = Orders.FindQueryCmd(QStringLiteral("E"));
        QVERIFY(Echo != nullptr);
        QCOMPARE(Echo->Params().Count(), 1);
        // The "E" command has one parameter with exactly the choices ON and OFF.
        QCOMPARE(Echo->Params().Items(0)->sParamOptional, QStringLiteral("ON,OFF"));
        QStringList Buttons;
        for (const TrPerformRow &Pfm : Dm->PerformRows()) {
            Buttons << Pfm.sName;
            QVERIFY(!Pfm.sCaption.isEmpty());
            QVERIFY(!Pfm.sCaptionEn.isEmpty());
        }
        for (const char *sName : {"Z", "ENTM", "VER", "MAC", "RELD"})
            QVERIFY2(Buttons.contains(QLatin1String(sName)), sName);
    }
};

// The tests run with a console application object, without a GUI.
QTEST_GUILESS_MAIN(TstDmDatabase)
#include "tst_dmdatabase.moc"
