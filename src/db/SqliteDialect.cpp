#include "db/SqliteDialect.h"

#include "db/DbError.h"
#include "db/LockWait.h"
#include "db/RowStore.h"
#include "db/UnicodeLike.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <sqlite3.h>

#include <limits>

namespace {

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// An SQLite URI for the file; the path is percent-encoded so that spaces, "?", "#"
// and "%" in folder names keep their meaning as part of the path.
QString fileUri(const QString& path, const char* mode)
{
    const QByteArray encoded = QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/");
    return QStringLiteral("file:%1?mode=%2").arg(QString::fromLatin1(encoded), QLatin1String(mode));
}

QSqlDatabase openUri(const QString& path, const QString& connectionName, const char* mode)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(fileUri(path, mode));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(lockWaitMs()));
    if (!db.open()) {
        const QString reason = db.lastError().databaseText();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw DbError(QObject::tr("Не удалось открыть файл базы данных «%1»: %2.").arg(nativePath(path), reason));
    }
    return db;
}

// Registers the case-insensitive like() and proves the file is an SQLite database.
void prepare(QSqlDatabase& db, const QString& path)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DbError(QObject::tr("Драйвер SQLite не дал доступа к соединению."));
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
    // Errors carry SQLite's extended codes, which tell a file removed under the program from
    // one that is read-only.
    sqlite3_extended_result_codes(connection, 1);
    if (registerUnicodeLike(connection) != SQLITE_OK)
        throw DbError(QObject::tr("Не удалось подготовить поиск без учёта регистра: %1.")
                          .arg(QString::fromUtf8(sqlite3_errmsg(connection))));

    QSqlQuery check(db);
    if (!check.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"))) {
        const QSqlError error = check.lastError();
        // A database another program holds locked is healthy: it is only busy.
        if (isLockError(error))
            throw DbError(QObject::tr("База данных «%1» сейчас занята: другая программа (или другая копия этой "
                                      "программы) держит её заблокированной. Подождите немного и запустите "
                                      "программу снова (%2).")
                              .arg(nativePath(path), error.databaseText()));
        throw DbError(QObject::tr("Файл «%1» не является базой данных программы (%2).")
                          .arg(nativePath(path), error.databaseText()));
    }
}

void closeAndRemove(QSqlDatabase& db, const QString& connectionName)
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

QSqlDatabase openPrepared(const QString& path, const QString& connectionName, const char* mode)
{
    QSqlDatabase db = openUri(path, connectionName, mode);
    try {
        prepare(db, path);
    } catch (...) {
        closeAndRemove(db, connectionName);
        throw;
    }
    return db;
}

} // namespace

QSqlDatabase SqliteDialect::open(const QString& path, const QString& connectionName) const
{
    const QFileInfo info(path);
    if (!info.exists())
        throw DbError(QObject::tr("Файл базы данных %1 не найден в папке «%2». Запустите программу из папки, "
                                  "где лежит %1, или создайте пустую базу командой: velmora-db init %1")
                          .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath())));
    // A pipe or a device named like the database would block the first read for ever.
    if (!info.isFile())
        throw DbError(QObject::tr("Файл «%1» не является базой данных программы (это не обычный файл).")
                          .arg(nativePath(path)));
    if (isAccessFile(path))
        throw DbError(QObject::tr("Файл «%1» — база данных Microsoft Access, а программа работает с базой SQLite. "
                                  "Переименуйте файл (например, в Base-access.mdb) и преобразуйте его командой: "
                                  "velmora-db import Base-access.mdb %2")
                          .arg(nativePath(path), info.fileName()));
    // SQLite would take an empty file for an empty database; it is no database of the program.
    if (info.size() == 0)
        throw DbError(QObject::tr("Файл «%1» не является базой данных программы (файл пустой).").arg(nativePath(path)));
    return openPrepared(path, connectionName, "rw");
}

void SqliteDialect::checkWritable(const QString& path) const
{
    const QFileInfo info(path);
    if (!info.isFile())
        return; // open() says what is wrong with it
    // Every change is written at once, and a write needs a journal beside the file: a file or
    // folder that cannot be written is refused now rather than at the first save.
    if (!info.isWritable())
        throw DbError(QObject::tr("Не удалось открыть файл базы данных «%1»: файл только для чтения, а программа "
                                  "записывает в него каждое изменение.")
                          .arg(nativePath(path)));
    if (!QFileInfo(info.absolutePath()).isWritable())
        throw DbError(QObject::tr("Не удалось открыть файл базы данных «%1»: в папку «%2» нельзя записывать, а "
                                  "программе нужно создавать в ней рабочий файл базы при каждом сохранении.")
                          .arg(nativePath(path), QDir::toNativeSeparators(info.absolutePath())));
}

QSqlDatabase SqliteDialect::create(const QString& path, const QString& connectionName) const
{
    const QFileInfo info(path);
    if (info.exists() && (!info.isFile() || info.size() > 0))
        throw DbError(QObject::tr("Файл «%1» уже существует; он не будет перезаписан.").arg(nativePath(path)));
    return openPrepared(path, connectionName, "rwc");
}

void SqliteDialect::discardCreated(const QString& path) const
{
    QFile::remove(path);
    QFile::remove(path + QStringLiteral("-journal"));
}

QString SqliteDialect::displayName(const QString& path) const
{
    return nativePath(path);
}

QString SqliteDialect::columnType(QMetaType type) const
{
    switch (storageOf(type)) {
    case Storage::Integer:
        return QStringLiteral("INTEGER");
    case Storage::Real:
        return QStringLiteral("REAL");
    case Storage::Blob:
        return QStringLiteral("BLOB");
    case Storage::Text:
        break;
    }
    return QStringLiteral("TEXT");
}

bool SqliteDialect::hasTable(const QSqlDatabase& db, const QString& table) const
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"));
    query.addBindValue(table);
    if (!query.exec())
        throw DbError(query.lastError().databaseText());
    return query.next();
}

bool SqliteDialect::hasUniqueKey(const QSqlDatabase& db, const QString& table) const
{
    // Only a rowid table's single-column INTEGER PRIMARY KEY is the row's own number: any
    // other key may repeat (a plain column), hold text, or not come back from an insert.
    QSqlQuery columns = run(db, QStringLiteral("SELECT cid, upper(type), pk FROM pragma_table_info(?) ORDER BY cid"),
                            {table});
    bool firstIsKey = false;
    while (columns.next()) {
        const int pk = columns.value(2).toInt();
        if (columns.value(0).toInt() == 0)
            firstIsKey = pk == 1 && columns.value(1).toString() == QLatin1String("INTEGER");
        else if (pk != 0)
            return false;
    }
    if (!firstIsKey)
        return false;
    // A table WITHOUT ROWID keeps its primary key in an index of its own.
    QSqlQuery indexes = run(db, QStringLiteral("SELECT 1 FROM pragma_index_list(?) WHERE origin = 'pk'"), {table});
    return !indexes.next();
}

void SqliteDialect::beginConsistentRead(QSqlDatabase& db) const
{
    // Every read of a transaction sees the same state of the file, whatever others write meanwhile.
    if (!db.transaction())
        throw DbError(db.lastError().databaseText());
}

void SqliteDialect::beginWrite(QSqlDatabase& db) const
{
    // A deferred transaction that read first could not wait for another writer's lock.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
        throw DbError(databaseErrorText(query.lastError()));
}

namespace {

sqlite3* rawConnection(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DbError(QObject::tr("Драйвер SQLite не дал доступа к соединению."));
    return *static_cast<sqlite3* const*>(handle.constData());
}

QString rawErrorText(sqlite3* connection)
{
    return databaseErrorText(sqlite3_extended_errcode(connection), QString::fromUtf8(sqlite3_errmsg(connection)));
}

// Binds a parameter with SQLite's own call for the kind of value it holds.
int bindValue(sqlite3_stmt* statement, int index, const QVariant& value)
{
    if (value.isNull())
        return sqlite3_bind_null(statement, index);
    switch (Dialect::storageOf(value.metaType())) {
    case Dialect::Storage::Integer:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case Dialect::Storage::Real:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case Dialect::Storage::Blob: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                                   SQLITE_TRANSIENT);
    }
    case Dialect::Storage::Text:
        break;
    }
    const QString text = value.toString();
    return sqlite3_bind_text16(statement, index, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
}

// Fills a table through one prepared INSERT bound straight with SQLite's own calls, with
// the table's indexes dropped and built once at the end, and a page cache large enough
// that SQLite does not spill half-written pages to disk meanwhile.
class SqliteRowWriter : public BulkWriter {
public:
    SqliteRowWriter(QSqlDatabase& db, const QString& table, const QStringList& columns, QStringList indexes)
        : m_db(db)
        , m_connection(rawConnection(db))
        , m_columns(int(columns.size()))
        , m_indexes(std::move(indexes))
    {
        QSqlDriver* driver = db.driver();
        QStringList quoted;
        for (const QString& column : columns)
            quoted.append(driver->escapeIdentifier(column, QSqlDriver::FieldName));
        const QString sql =
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(driver->escapeIdentifier(table, QSqlDriver::TableName), quoted.join(QStringLiteral(", ")),
                     QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(',')));
        if (sqlite3_prepare_v2(m_connection, sql.toUtf8().constData(), -1, &m_insert, nullptr) != SQLITE_OK)
            fail();
    }
    ~SqliteRowWriter() override { sqlite3_finalize(m_insert); }

    void add(const QSqlQuery& row) override
    {
        insert([&row](int i) { return row.value(i); });
    }

    void addValues(const QVariantList& values) override
    {
        insert([&values](int i) { return values.value(i); });
    }

    void finish() override
    {
        QSqlQuery query(m_db);
        for (const QString& index : m_indexes) {
            if (!query.exec(index))
                throw DbError(query.lastError().databaseText());
        }
    }

private:
    template <class ValueAt> void insert(const ValueAt& valueAt)
    {
        for (int i = 0; i < m_columns; ++i) {
            const int result = bindValue(m_insert, i + 1, valueAt(i));
            if (result != SQLITE_OK)
                fail();
        }
        const int stepped = sqlite3_step(m_insert);
        sqlite3_reset(m_insert);
        if (stepped != SQLITE_DONE)
            fail();
    }

    [[noreturn]] void fail() const { throw DbError(QString::fromUtf8(sqlite3_errmsg(m_connection))); }

    QSqlDatabase& m_db;
    sqlite3* m_connection;
    int m_columns;
    QStringList m_indexes;
    sqlite3_stmt* m_insert = nullptr;
};

constexpr int kBulkCacheKib = 64 * 1024;


} // namespace

QStringList SqliteDialect::readRows(const QSqlDatabase& db, const QString& sql, const QVariantList& parameters,
                                    RowStore& rows) const
{
    // SQLite's own calls copy every text straight into the store, without a QVariant or a
    // QString in between: the whole of a large table is read at every open.
    sqlite3* connection = rawConnection(db);
    sqlite3_stmt* raw = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(connection, text.constData(), int(text.size()), &raw, nullptr) != SQLITE_OK)
        throw DbError(rawErrorText(connection));
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    for (int i = 0; i < parameters.size(); ++i)
        if (bindValue(raw, i + 1, parameters[i]) != SQLITE_OK)
            throw DbError(rawErrorText(connection));

    const int columnCount = sqlite3_column_count(raw);
    QStringList columns;
    for (int i = 0; i < columnCount; ++i)
        columns.append(QString::fromUtf8(sqlite3_column_name(raw, i)));
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(raw)) == SQLITE_ROW) {
        rows.beginRow(sqlite3_column_int64(raw, 0));
        for (int i = 1; i < columnCount; ++i) {
            switch (sqlite3_column_type(raw, i)) {
            case SQLITE_INTEGER:
                rows.addInteger(sqlite3_column_int64(raw, i));
                break;
            case SQLITE_FLOAT:
                rows.addReal(sqlite3_column_double(raw, i));
                break;
            case SQLITE_TEXT: {
                const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(raw, i));
                rows.addText(bytes, std::size_t(sqlite3_column_bytes(raw, i)));
                break;
            }
            case SQLITE_BLOB: {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(raw, i));
                rows.addBlob(bytes, std::size_t(sqlite3_column_bytes(raw, i)));
                break;
            }
            default:
                rows.addNull();
                break;
            }
        }
        rows.endRow();
    }
    if (stepped != SQLITE_DONE)
        throw DbError(rawErrorText(connection));
    return columns;
}

std::unique_ptr<BulkWriter> SqliteDialect::bulkWriter(QSqlDatabase& db, const QString& table,
                                                      const QStringList& columns) const
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kBulkCacheKib)))
        throw DbError(query.lastError().databaseText());
    // Into an empty table (a copy being made) the indexes are built once at the end; rows added
    // to a table that holds rows already (an intake list) keep them up to date as they go, rather
    // than building them again over the whole table.
    if (!query.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)")
                        .arg(db.driver()->escapeIdentifier(table, QSqlDriver::TableName))) ||
        !query.next())
        throw DbError(query.lastError().databaseText());
    const bool holdsRows = query.value(0).toBool();
    query.finish();
    QStringList indexes = holdsRows ? QStringList() : takeIndexes(db, table);
    return std::make_unique<SqliteRowWriter>(db, table, columns, std::move(indexes));
}

qint64 SqliteDialect::lastKey(QSqlDatabase& db, const QString& table, const QString& keyColumn) const
{
    const QString sql = QStringLiteral("SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name = ?), 0), "
                                       "coalesce((SELECT max(%1) FROM %2), 0))")
                            .arg(db.driver()->escapeIdentifier(keyColumn, QSqlDriver::FieldName),
                                 db.driver()->escapeIdentifier(table, QSqlDriver::TableName));
    QSqlQuery query(db);
    query.prepare(sql);
    query.addBindValue(table);
    if (!query.exec() || !query.next())
        throw DbError(query.lastError().databaseText());
    return query.value(0).toLongLong();
}

void SqliteDialect::moveKeysPast(QSqlDatabase& db, const QString& table, const QString&, qint64 key) const
{
    // AUTOINCREMENT never hands out a key at or below the table's entry in sqlite_sequence.
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?"));
    query.addBindValue(key);
    query.addBindValue(table);
    if (!query.exec())
        throw DbError(query.lastError().databaseText());
    if (query.numRowsAffected() > 0)
        return;
    query.prepare(QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"));
    query.addBindValue(table);
    query.addBindValue(key);
    if (!query.exec())
        throw DbError(query.lastError().databaseText());
}

QStringList SqliteDialect::schemaStatements() const
{
    return {
        QStringLiteral("CREATE TABLE \"Main\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"ФИО\" TEXT, "
                       "\"Дата_рождения\" TEXT, \"Группа\" TEXT, \"Руководитель\" TEXT)"),
        // Helps the exact look-up of a student by full name; the LIKE searches scan anyway.
        QStringLiteral("CREATE INDEX \"Main_ФИО\" ON \"Main\" (\"ФИО\")"),
        QStringLiteral("CREATE TABLE \"Gruppa\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Группа\" TEXT)"),
        QStringLiteral("CREATE TABLE \"Rukov\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Руководитель\" TEXT)"),
    };
}

qint64 SqliteDialect::insertRow(QSqlDatabase& db, const QString& table, const QString& keyColumn, const QStringList& columns,
                                const QVariantList& values) const
{
    QSqlQuery query(db);
    if (!query.prepare(insertStatement(db, table, columns)))
        throw DbError(databaseErrorText(query.lastError()));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        // SQLite reports a table whose keys reached the largest number as a full disk.
        QSqlQuery last(db);
        if ((query.lastError().nativeErrorCode().toInt() & 0xff) == SQLITE_FULL &&
            last.exec(QStringLiteral("SELECT max(%1) FROM %2")
                          .arg(db.driver()->escapeIdentifier(keyColumn, QSqlDriver::FieldName),
                               db.driver()->escapeIdentifier(table, QSqlDriver::TableName))) &&
            last.next() && last.value(0).toLongLong() == std::numeric_limits<qint64>::max())
            throw DbError(keysExhaustedText(table));
        throw DbError(databaseErrorText(query.lastError()));
    }
    return query.lastInsertId().toLongLong();
}

QString SqliteDialect::nullSafeEquals(const QString& quotedColumn) const
{
    return quotedColumn + QStringLiteral(" IS ?");
}

QString SqliteDialect::sameBytes(const QString& quotedColumn) const
{
    return QStringLiteral("CAST(%1 AS BLOB) IS ?").arg(quotedColumn);
}

void SqliteDialect::snapshot(const QString& path, const QString& snapshotPath) const
{
    static QAtomicInt counter;
    const QString connectionName = QStringLiteral("velmora-snapshot-%1").arg(counter.fetchAndAddRelaxed(1));
    QSqlError failure;
    {
        // Read-only: the copy is taken inside one read transaction, whatever others write meanwhile.
        QSqlDatabase db = openUri(path, connectionName, "ro");
        QSqlQuery query(db);
        if (!query.prepare(QStringLiteral("VACUUM INTO ?")))
            failure = query.lastError();
        query.addBindValue(QFileInfo(snapshotPath).absoluteFilePath());
        if (!failure.isValid() && !query.exec())
            failure = query.lastError();
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (isLockError(failure))
        throw DatabaseBusy();
    if (failure.isValid())
        throw DbError(
            QObject::tr("Не удалось снять копию базы данных «%1»: %2.").arg(nativePath(path), failure.databaseText()));
}

QString SqliteDialect::likeCondition(const QString& quotedColumn) const
{
    // like() of this connection is the Unicode-aware one registered when it opened.
    return quotedColumn + QStringLiteral(" LIKE ?");
}

QStringList SqliteDialect::takeIndexes(QSqlDatabase& db, const QString& table)
{
    const auto fail = [&table](const QSqlQuery& query) {
        return DbError(QObject::tr("Не удалось перестроить индексы таблицы «%1»: %2.")
                           .arg(table, query.lastError().databaseText()));
    };
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? "
                                 "AND sql IS NOT NULL"));
    query.addBindValue(table);
    if (!query.exec())
        throw fail(query);
    QStringList names;
    QStringList definitions;
    while (query.next()) {
        names.append(query.value(0).toString());
        definitions.append(query.value(1).toString());
    }
    query.finish();
    for (const QString& name : names) {
        if (!query.exec(
                QStringLiteral("DROP INDEX %1").arg(db.driver()->escapeIdentifier(name, QSqlDriver::TableName))))
            throw fail(query);
    }
    return definitions;
}

bool SqliteDialect::isAccessFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(19);
    return head.size() == 19 && head.startsWith(QByteArray("\x00\x01\x00\x00", 4)) &&
           (head.mid(4) == "Standard Jet DB" || head.mid(4) == "Standard ACE DB");
}
