#include "db/DatabaseCopy.h"

#include "db/DbError.h"
#include "db/Dialect.h"
#include "db/SqliteDialect.h"

#include <QAtomicInt>
#include <QByteArrayView>
#include <QFileInfo>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

#include <sqlite3.h>

#include <limits>
#include <optional>

namespace {

const QString kKeyColumn = QStringLiteral("Код");
const QStringList kTables = {QStringLiteral("Main"), QStringLiteral("Gruppa"), QStringLiteral("Rukov")};
// Rows are read in key ranges of this size, so that memory stays small on large tables.
constexpr int kReadRows = 5000;

QString newConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("velmora-copy-%1").arg(counter.fetchAndAddRelaxed(1));
}

QString errorText(const QSqlError& error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

// Throws for a statement that failed: that the database is busy, or the database's words.
[[noreturn]] void throwStatementError(const QSqlError& error)
{
    if (isLockError(error))
        throw DatabaseBusy();
    throw DbError(errorText(error));
}

QSqlQuery run(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // A server prepares only queries and data changes, so statements without values run directly.
    if (values.isEmpty()) {
        if (!query.exec(sql))
            throwStatementError(query.lastError());
        return query;
    }
    if (!query.prepare(sql))
        throwStatementError(query.lastError());
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throwStatementError(query.lastError());
    return query;
}

QString quoteTable(const QSqlDatabase& db, const QString& name)
{
    return db.driver()->escapeIdentifier(name, QSqlDriver::TableName);
}

QString quoteField(const QSqlDatabase& db, const QString& name)
{
    return db.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}

QSqlRecord columnsOf(const QSqlDatabase& db, const QString& table)
{
    return run(db, QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(quoteTable(db, table))).record();
}

qint64 scalar(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query = run(db, sql);
    if (!query.next())
        throwStatementError(query.lastError());
    return query.value(0).toLongLong();
}

// A connection that is closed and forgotten however the copy ends.
class OwnConnection {
public:
    OwnConnection() = default;
    ~OwnConnection()
    {
        if (m_name.isEmpty())
            return;
        if (m_inTransaction && m_db.isOpen())
            m_db.rollback();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    OwnConnection(const OwnConnection&) = delete;
    OwnConnection& operator=(const OwnConnection&) = delete;

    void set(QSqlDatabase db, const QString& name)
    {
        m_db = db;
        m_name = name;
    }
    QSqlDatabase& db() { return m_db; }

    // Whether a transaction is open that is to be rolled back unless it was ended.
    void setInTransaction(bool open) { m_inTransaction = open; }

private:
    bool m_inTransaction = false;
    QSqlDatabase m_db;
    QString m_name;
};

// Creates the program's tables where there are none, accepts them empty, refuses to mix
// the copy into rows that are already there.
void prepareDestination(QSqlDatabase& to, const Dialect& dialect, const QString& displayName)
{
    QStringList present;
    for (const QString& table : kTables) {
        if (dialect.hasTable(to, table))
            present.append(table);
    }
    if (present.isEmpty()) {
        for (const QString& statement : dialect.schemaStatements())
            run(to, statement);
        return;
    }
    if (present.size() != kTables.size())
        throw DbError(QObject::tr("В базе данных «%1» есть только часть таблиц программы (%2); копирование "
                                  "в неё не выполняется.")
                          .arg(displayName, present.join(QStringLiteral(", "))));
    for (const QString& table : kTables) {
        if (scalar(to,
                   QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 LIMIT 1) AS r").arg(quoteTable(to, table))) >
            0)
            throw DbError(QObject::tr("В базе данных «%1» уже есть данные (таблица %2 не пуста); они не будут "
                                      "изменены. Копируйте в пустую базу данных.")
                              .arg(displayName, table));
    }
}

// ---- values a server cannot hold as they are stored ----

using Kind = Dialect::Storage;

QMetaType metaTypeOf(Kind kind)
{
    switch (kind) {
    case Kind::Integer:
        return QMetaType::fromType<qlonglong>();
    case Kind::Real:
        return QMetaType::fromType<double>();
    case Kind::Blob:
        return QMetaType::fromType<QByteArray>();
    case Kind::Text:
        break;
    }
    return QMetaType::fromType<QString>();
}

// A value of the kind, as a message names it.
QString valueOfKind(Kind kind)
{
    switch (kind) {
    case Kind::Integer:
        return QObject::tr("целое число");
    case Kind::Real:
        return QObject::tr("дробное число");
    case Kind::Blob:
        return QObject::tr("двоичные данные");
    case Kind::Text:
        break;
    }
    return QObject::tr("текст");
}

// What a server's column of the kind holds, as a message names it.
QString valuesOfKind(Kind kind)
{
    switch (kind) {
    case Kind::Integer:
        return QObject::tr("целые числа");
    case Kind::Real:
        return QObject::tr("дробные числа");
    case Kind::Blob:
        return QObject::tr("двоичные данные");
    case Kind::Text:
        break;
    }
    return QObject::tr("текст в кодировке UTF-8 без нулевых символов");
}

// SQL function velmora_invalid_utf8(value, ...): the position (from 1) of the first value that is
// a text whose bytes are no valid UTF-8, or 0. Qt's driver reads a file's texts as UTF-16, and
// SQLite changes such bytes on the way without a word; this looks at them as they are stored.
void invalidUtf8(sqlite3_context* context, int count, sqlite3_value** values)
{
    for (int i = 0; i < count; ++i) {
        if (sqlite3_value_type(values[i]) != SQLITE_TEXT)
            continue;
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(values[i]));
        if (!QByteArrayView(bytes, sqlite3_value_bytes(values[i])).isValidUtf8()) {
            sqlite3_result_int(context, i + 1);
            return;
        }
    }
    sqlite3_result_int(context, 0);
}

void addTextCheck(const QSqlDatabase& file)
{
    const QVariant handle = file.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DbError(QObject::tr("Драйвер SQLite не дал доступа к соединению."));
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
    if (sqlite3_create_function_v2(connection, "velmora_invalid_utf8", -1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, invalidUtf8, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw DbError(QString::fromUtf8(sqlite3_errmsg(connection)));
}

// The one kind of value a file's column holds (nulls aside), if it holds one kind only: a
// column with no declared type, or one of a type Qt does not know (BIGINT, DOUBLE PRECISION),
// holds whatever was written into it.
std::optional<Kind> kindHeld(const QSqlDatabase& file, const QString& table, const QString& column)
{
    const QString quoted = quoteField(file, column);
    QSqlQuery kinds = run(file, QStringLiteral("SELECT DISTINCT typeof(%1) FROM %2 WHERE %1 IS NOT NULL LIMIT 2")
                                    .arg(quoted, quoteTable(file, table)));
    QStringList names;
    while (kinds.next())
        names.append(kinds.value(0).toString());
    if (names.size() != 1)
        return std::nullopt;
    if (names.front() == QLatin1String("integer"))
        return Kind::Integer;
    if (names.front() == QLatin1String("real"))
        return Kind::Real;
    if (names.front() == QLatin1String("blob"))
        return Kind::Blob;
    return Kind::Text;
}

// The columns of a row from a file going to a server, with what the server's columns hold.
// The rows read carry two more values after the copied ones: the position of a text that is no
// UTF-8 (velmora_invalid_utf8) and the record's key.
struct ServerColumns {
    QStringList names;
    QList<Kind> kinds;
};

// Throws when a value read from a file would not reach the server as it is stored: the copy
// is to be exact, and the server's column holds one kind of value, and texts only in UTF-8
// without a NUL.
void checkServerHolds(const QSqlQuery& row, const ServerColumns& columns, const QString& table)
{
    const int count = int(columns.names.size());
    const int invalidText = row.value(count).toInt() - 1;
    for (int i = 0; i < count; ++i) {
        const QVariant value = row.value(i);
        if (value.isNull())
            continue;
        const Kind kind = Dialect::storageOf(value.metaType());
        QString stored;
        if (kind != columns.kinds[i])
            stored = valueOfKind(kind);
        else if (kind == Kind::Text && i == invalidText)
            stored = QObject::tr("текст с байтами не в кодировке UTF-8");
        else if (kind == Kind::Text && value.toString().contains(QChar(0)))
            stored = QObject::tr("текст с нулевым символом (NUL)");
        if (stored.isEmpty())
            continue;
        throw DbError(QObject::tr("в записи с кодом %1 таблицы %2 в столбце «%3» — %4, а на сервере этот столбец "
                                  "может хранить только %5. Без изменения такое значение туда не перенести: "
                                  "исправьте запись в файле и повторите копирование.")
                          .arg(row.value(count + 1).toString(), table, columns.names[i], stored,
                               valuesOfKind(columns.kinds[i])));
    }
}

// ---- copying a table ----

// Whether the copy goes from a file to a file, from a file to a server, or the other ways.
struct Direction {
    bool fromFile = false;
    bool toFile = false;
};

// The schema name under which a file copied into another is attached to the destination's connection.
const QString kSourceSchema = QStringLiteral("velmora_source");

// Opens the source file, read-only, inside the destination file's connection, so that SQLite
// copies the rows from one file to the other itself: every value as it is stored, its kind and
// its bytes, also a text that is no UTF-8 or a blob in a column of texts, which a copy through
// Qt's values would change. A connection takes a file only outside a transaction.
void attachSource(QSqlDatabase& to, const QString& path)
{
    const QByteArray encoded = QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/");
    run(to, QStringLiteral("ATTACH DATABASE ? AS %1").arg(kSourceSchema),
        {QStringLiteral("file:%1?mode=ro").arg(QString::fromLatin1(encoded))});
}

// The declared types of a file's columns, which a copy into another file keeps: a column keeps
// how SQLite treats the values written into it later.
QHash<QString, QString> declaredTypes(const QSqlDatabase& file, const QString& table)
{
    QHash<QString, QString> types;
    QSqlQuery columns = run(file, QStringLiteral("SELECT name, type FROM pragma_table_info(?)"), {table});
    while (columns.next())
        types.insert(columns.value(0).toString(), columns.value(1).toString());
    return types;
}

qint64 copyRowsBetweenFiles(QSqlDatabase& to, const QString& table, const QStringList& columns)
{
    QStringList quoted;
    for (const QString& column : columns)
        quoted.append(quoteField(to, column));
    // The indexes are built once, after the rows.
    const QStringList indexes = SqliteDialect::takeIndexes(to, table);
    const QSqlQuery inserted = run(to, QStringLiteral("INSERT INTO main.%1 (%2) SELECT %2 FROM %3.%1 ORDER BY %4")
                                           .arg(quoteTable(to, table), quoted.join(QStringLiteral(", ")),
                                                kSourceSchema, quoteField(to, kKeyColumn)));
    const qint64 done = inserted.numRowsAffected();
    for (const QString& index : indexes)
        run(to, index);
    return done;
}

qint64 copyTable(QSqlDatabase& from, const Dialect& fromDialect, QSqlDatabase& to, const Dialect& toDialect,
                 Direction direction, const QString& table, const CopyProgress& progress)
{
    const QSqlRecord source = columnsOf(from, table);
    const QSqlRecord existing = columnsOf(to, table);
    if (source.indexOf(kKeyColumn) != 0)
        throw DbError(QObject::tr("В таблице %1 первым столбцом должен быть «%2».").arg(table, kKeyColumn));

    // A key that repeats or is no integer (a table made by another program) cannot be kept:
    // such rows are read in one pass and the destination numbers them anew.
    const bool keepKeys = fromDialect.hasUniqueKey(from, table);
    const bool fileToServer = direction.fromFile && !direction.toFile;
    const QHash<QString, QString> sourceTypes =
        direction.fromFile && direction.toFile ? declaredTypes(from, table) : QHash<QString, QString>();

    // Columns the destination lacks (brought along from an old database) are added to it.
    QStringList columns;
    ServerColumns serverColumns;
    for (int i = keepKeys ? 0 : 1; i < source.count(); ++i) {
        const QSqlField field = source.field(i);
        columns.append(field.name());
        const int present = existing.indexOf(field.name());
        Kind kind = Dialect::storageOf(present >= 0 ? existing.field(present).metaType() : field.metaType());
        if (present < 0) {
            QString type;
            if (direction.fromFile && direction.toFile) {
                type = sourceTypes.value(field.name());
            } else if (fileToServer) {
                kind = kindHeld(from, table, field.name()).value_or(kind);
                type = toDialect.columnType(metaTypeOf(kind));
            } else {
                type = toDialect.columnType(field.metaType());
            }
            run(to, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                        .arg(quoteTable(to, table), quoteField(to, field.name()), type));
        }
        serverColumns.names.append(field.name());
        serverColumns.kinds.append(kind);
    }

    const qint64 total = scalar(from, QStringLiteral("SELECT count(*) FROM %1").arg(quoteTable(from, table)));
    if (direction.fromFile && direction.toFile) {
        const qint64 done = copyRowsBetweenFiles(to, table, columns);
        if (progress)
            progress(table, done, total);
        if (keepKeys)
            toDialect.moveKeysPast(to, table, kKeyColumn, fromDialect.lastKey(from, table, kKeyColumn));
        return done;
    }

    QStringList quoted;
    for (const QString& column : columns)
        quoted.append(quoteField(from, column));
    QString selected = quoted.join(QStringLiteral(", "));
    // A file's rows going to a server bring along what checkServerHolds needs.
    if (fileToServer)
        selected += QStringLiteral(", velmora_invalid_utf8(%1), %2")
                        .arg(quoted.join(QStringLiteral(", ")), quoteField(from, kKeyColumn));
    const auto add = [&](BulkWriter& writer, const QSqlQuery& row) {
        if (fileToServer)
            checkServerHolds(row, serverColumns, table);
        writer.add(row);
    };
    const std::unique_ptr<BulkWriter> writer = toDialect.bulkWriter(to, table, columns);
    qint64 done = 0;
    if (!keepKeys) {
        QSqlQuery rows = run(from, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                       .arg(selected, quoteTable(from, table), quoteField(from, kKeyColumn)));
        while (rows.next()) {
            add(*writer, rows);
            if (++done % kReadRows == 0 && progress)
                progress(table, done, total);
        }
        if (progress)
            progress(table, done, total);
        writer->finish();
        return done;
    }

    const QString read = QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3 LIMIT %4")
                             .arg(selected, quoteTable(from, table), quoteField(from, kKeyColumn))
                             .arg(kReadRows);
    QVariant lastKey = std::numeric_limits<qint64>::min();
    for (;;) {
        QSqlQuery rows = run(from, read, {lastKey});
        int inRange = 0;
        while (rows.next()) {
            add(*writer, rows);
            lastKey = rows.value(0);
            ++inRange;
        }
        done += inRange;
        if (progress)
            progress(table, done, total);
        if (inRange < kReadRows)
            break;
    }
    writer->finish();

    toDialect.moveKeysPast(to, table, kKeyColumn, fromDialect.lastKey(from, table, kKeyColumn));
    return done;
}

} // namespace

QList<CopiedTable> copyDatabase(const QString& source, const QString& destination, const CopyProgress& progress)
{
    const auto fromDialect = Dialect::forTarget(source);
    const auto toDialect = Dialect::forTarget(destination);
    const QString fromName = fromDialect->displayName(source);
    const QString toName = toDialect->displayName(destination);
    const bool newFile = !Dialect::isServerTarget(destination);
    const Direction direction{!Dialect::isServerTarget(source), newFile};

    const auto failed = [&](const DbError& error) {
        return DbError(
            QObject::tr("Не удалось скопировать базу данных «%1» в «%2»: %3").arg(fromName, toName, error.message()));
    };

    QList<CopiedTable> copied;
    bool created = false;
    try {
        OwnConnection from;
        const QString fromConnection = newConnectionName();
        from.set(fromDialect->open(source, fromConnection), fromConnection);
        if (direction.fromFile && !direction.toFile)
            addTextCheck(from.db());
        fromDialect->beginConsistentRead(from.db());
        from.setInTransaction(true);
        for (const QString& table : kTables) {
            if (!fromDialect->hasTable(from.db(), table))
                throw DbError(QObject::tr("В базе данных «%1» нет таблицы «%2».").arg(fromName, table));
        }

        OwnConnection to;
        const QString toConnection = newConnectionName();
        to.set(newFile ? toDialect->create(destination, toConnection) : toDialect->open(destination, toConnection),
               toConnection);
        created = newFile;
        try {
            if (direction.fromFile && direction.toFile)
                attachSource(to.db(), source);
        } catch (const DatabaseBusy&) {
            throw;
        } catch (const DbError& error) {
            throw failed(error);
        }
        if (!to.db().transaction())
            throw DbError(errorText(to.db().lastError()));
        to.setInTransaction(true);
        try {
            prepareDestination(to.db(), *toDialect, toName);
            for (const QString& table : kTables)
                copied.append(
                    {table, copyTable(from.db(), *fromDialect, to.db(), *toDialect, direction, table, progress)});
        } catch (const DatabaseBusy&) {
            throw;
        } catch (const DbError& error) {
            throw failed(error);
        }
        if (!to.db().commit())
            throw DbError(QObject::tr("Не удалось сохранить копию базы данных в «%1»: %2")
                              .arg(toName, errorText(to.db().lastError())));
        to.setInTransaction(false);
        from.db().commit();
        from.setInTransaction(false);
    } catch (...) {
        if (created)
            toDialect->discardCreated(destination);
        throw;
    }
    return copied;
}
