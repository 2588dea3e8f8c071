/*
 * Holds the defaults of the database interface that both kinds of database share or that only a
 * server overrides: choosing a dialect from a target, running prepared statements, reading results
 * into a row store, mapping Qt types to storage kinds and building INSERT text. The hooks for cut
 * connections, time limits and reserved keys do nothing here, as a database file needs none of
 * them.
 */
#include "db/Dialect.h"

#include "db/PostgresDialect.h"
#include "db/SqliteDialect.h"

#include "db/DbError.h"
#include "db/RowStore.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

BulkWriter::~BulkWriter() = default;

Dialect::~Dialect() = default;

bool Dialect::isServerTarget(const QString& target)
{
    return target.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           target.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

std::unique_ptr<Dialect> Dialect::forTarget(const QString& target)
{
    if (isServerTarget(target))
        return std::make_unique<PostgresDialect>();
    return std::make_unique<SqliteDialect>();
}

void Dialect::discardCreated(const QString&) const {}

void Dialect::checkWritable(const QString&) const {}

bool Dialect::connectionLost(const QSqlDatabase&) const
{
    return false;
}

void Dialect::beginWrite(QSqlDatabase& db) const
{
    if (!db.transaction())
        throw DbError(databaseErrorText(db.lastError()));
}

void Dialect::holdTableForWriting(QSqlDatabase&, const QString&) const
{
    // A file's write transaction holds the right to write for the whole database already.
}

// Values are bound in list order to the "?" placeholders; a failed prepare and a failed run both
// become a DbError in the operator's words.
QSqlQuery Dialect::run(const QSqlDatabase& db, const QString& sql, const QVariantList& parameters)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw DbError(databaseErrorText(query.lastError()));
    for (const QVariant& value : parameters)
        query.addBindValue(value);
    if (!query.exec())
        throw DbError(databaseErrorText(query.lastError()));
    return query;
}

QStringList Dialect::readRowsInKeyOrder(const QSqlDatabase& db, const QString& select,
                                        const QVariantList& parameters, RowStore& rows) const
{
    // The select becomes a subquery sorted by its first column, e.g. "SELECT a, b FROM t" runs as
    // "SELECT * FROM (SELECT a, b FROM t) AS q ORDER BY 1".
    return readRows(db, QStringLiteral("SELECT * FROM (%1) AS q ORDER BY 1").arg(select), parameters, rows);
}

QStringList Dialect::readRows(const QSqlDatabase& db, const QString& sql, const QVariantList& parameters,
                              RowStore& rows) const
{
    QSqlQuery query = run(db, sql, parameters);
    const QSqlRecord record = query.record();
    QStringList columns;
    for (int i = 0; i < record.count(); ++i)
        columns.append(record.fieldName(i));
    // Column 0 becomes the row's key and the rest its values in order; a null key reads as 0.
    while (query.next()) {
        rows.beginRow(query.value(0).toLongLong());
        for (int i = 1; i < record.count(); ++i)
            rows.addValue(query.value(i));
        rows.endRow();
    }
    // An error while stepping through the result also ends the loop, as the last row would, so it
    // is checked here.
    if (query.lastError().isValid())
        throw DbError(databaseErrorText(query.lastError()));
    return columns;
}

// Every type not listed, such as QString or a date, is stored as text.
Dialect::Storage Dialect::storageOf(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return Storage::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return Storage::Real;
    case QMetaType::QByteArray:
        return Storage::Blob;
    default:
        return Storage::Text;
    }
}

QString Dialect::insertStatement(const QSqlDatabase& db, const QString& table, const QStringList& columns)
{
    QSqlDriver* driver = db.driver();
    const QString head = QStringLiteral("INSERT INTO %1").arg(driver->escapeIdentifier(table, QSqlDriver::TableName));
    // With columns {"a", "b"} the text is INSERT INTO t (a, b) VALUES (?, ?), each name quoted by
    // the driver.
    if (columns.isEmpty())
        return head + QStringLiteral(" DEFAULT VALUES");
    QStringList quoted;
    for (const QString& column : columns)
        quoted.append(driver->escapeIdentifier(column, QSqlDriver::FieldName));
    return head + QStringLiteral(" (%1) VALUES (%2)")
                      .arg(quoted.join(QStringLiteral(", ")),
                           QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
}

// Defaults for a database file: no way to stop a statement, no time limit, and no key taken ahead
// of the insert.
std::optional<Dialect::Interrupt> Dialect::interrupt(const QSqlDatabase&) const
{
    return std::nullopt;
}

int Dialect::statementLimitMs(const QString&) const
{
    return 0;
}

void Dialect::limitStatements(QSqlDatabase&, const QString&) const {}

qint64 Dialect::reserveKey(QSqlDatabase&, const QString&, const QString&) const
{
    return 0;
}
