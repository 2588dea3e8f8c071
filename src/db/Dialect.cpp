#include "db/Dialect.h"

#include "db/PostgresDialect.h"
#include "db/SqliteDialect.h"

#include "db/DbError.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace {

// Bound values in one INSERT of several rows (both kinds allow far more).
constexpr int kBoundValues = 2000;

// Rows gathered into INSERT statements of several rows each.
class BatchInsertWriter : public BulkWriter {
public:
    BatchInsertWriter(QSqlDatabase& db, const QString& table, const QStringList& columns)
        : m_db(db)
        , m_columns(int(columns.size()))
        , m_batchRows(std::max(1, kBoundValues / std::max(1, int(columns.size()))))
    {
        QSqlDriver* driver = db.driver();
        QStringList quoted;
        for (const QString& column : columns)
            quoted.append(driver->escapeIdentifier(column, QSqlDriver::FieldName));
        m_head = QStringLiteral("INSERT INTO %1 (%2) VALUES ")
                     .arg(driver->escapeIdentifier(table, QSqlDriver::TableName), quoted.join(QStringLiteral(", ")));
        m_tuple = QLatin1Char('(') + QStringList(columns.size(), QStringLiteral("?")).join(QLatin1Char(',')) +
                  QLatin1Char(')');
    }

    void add(const QSqlQuery& row) override
    {
        for (int i = 0; i < m_columns; ++i)
            m_pending.append(row.value(i));
        if (m_pending.size() == qsizetype(m_batchRows) * m_columns)
            flush();
    }

    void finish() override { flush(); }

private:
    void flush()
    {
        const int rows = m_columns == 0 ? 0 : int(m_pending.size() / m_columns);
        if (rows == 0)
            return;
        if (rows != m_preparedRows) {
            m_query = QSqlQuery(m_db);
            if (!m_query.prepare(m_head + QStringList(rows, m_tuple).join(QLatin1Char(','))))
                throw DbError(m_query.lastError().databaseText());
            m_preparedRows = rows;
        }
        for (int i = 0; i < m_pending.size(); ++i)
            m_query.bindValue(i, m_pending[i]);
        if (!m_query.exec())
            throw DbError(m_query.lastError().databaseText());
        m_pending.clear();
    }

    QSqlDatabase& m_db;
    int m_columns;
    int m_batchRows;
    QString m_head;
    QString m_tuple;
    QSqlQuery m_query;
    int m_preparedRows = 0;
    QVariantList m_pending;
};

} // namespace

BulkWriter::~BulkWriter() = default;

std::unique_ptr<BulkWriter> Dialect::bulkWriter(QSqlDatabase& db, const QString& table,
                                                const QStringList& columns) const
{
    return std::make_unique<BatchInsertWriter>(db, table, columns);
}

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
