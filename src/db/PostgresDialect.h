#pragma once

#include "db/Dialect.h"

// A database on a PostgreSQL server, named by a connection URI:
// postgresql://user@host:port/database?option=value. The password comes from PGPASSWORD
// or ~/.pgpass as libpq finds it (a password written in the URI works too); no message
// or display name ever shows it. A connection sends keep-alives, and a statement of the
// working program may run statement_timeout seconds (an option of the URI, 30 by default).
class PostgresDialect : public Dialect {
public:
    QString displayName(const QString& uri) const override;
    QSqlDatabase open(const QString& uri, const QString& connectionName) const override;
    QSqlDatabase create(const QString& uri, const QString& connectionName) const override;
    QStringList schemaStatements() const override;
    QString columnType(QMetaType type) const override;
    bool hasTable(const QSqlDatabase& db, const QString& table) const override;
    bool connectionLost(const QSqlDatabase& db) const override;
    bool hasUniqueKey(const QSqlDatabase& db, const QString& table) const override;
    QStringList readRows(const QSqlDatabase& db, const QString& sql, const QVariantList& parameters,
                         RowStore& rows) const override;
    QStringList readRowsInKeyOrder(const QSqlDatabase& db, const QString& select, const QVariantList& parameters,
                                   RowStore& rows) const override;
    void beginConsistentRead(QSqlDatabase& db) const override;
    qint64 insertRow(QSqlDatabase& db, const QString& table, const QString& keyColumn, const QStringList& columns,
                     const QVariantList& values) const override;
    std::unique_ptr<BulkWriter> bulkWriter(QSqlDatabase& db, const QString& table,
                                           const QStringList& columns) const override;
    qint64 lastKey(QSqlDatabase& db, const QString& table, const QString& keyColumn) const override;
    void moveKeysPast(QSqlDatabase& db, const QString& table, const QString& keyColumn, qint64 key) const override;
    QString nullSafeEquals(const QString& quotedColumn) const override;
    QString likeCondition(const QString& quotedColumn) const override;
    QVariant likeArgument(const QString& pattern) const override;
    void snapshot(const QString& uri, const QString& snapshotPath) const override;
    std::optional<Interrupt> interrupt(const QSqlDatabase& db) const override;
    qint64 reserveKey(QSqlDatabase& db, const QString& table, const QString& keyColumn) const override;
    int statementLimitMs(const QString& uri) const override;
    void holdTableForWriting(QSqlDatabase& db, const QString& table) const override;
    void limitStatements(QSqlDatabase& db, const QString& uri) const override;

private:
    // Set when a connection opens: the collation under which matching folds Cyrillic letters,
    // for a database whose own locale does not ("C", for example); empty otherwise.
    mutable QString m_likeCollation;
};
