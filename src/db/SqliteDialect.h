#pragma once

#include "db/Dialect.h"

// A database in one SQLite file.
class SqliteDialect : public Dialect {
public:
    QString displayName(const QString& path) const override;
    QSqlDatabase open(const QString& path, const QString& connectionName) const override;
    QSqlDatabase create(const QString& path, const QString& connectionName) const override;
    void checkWritable(const QString& path) const override;
    void discardCreated(const QString& path) const override;
    QStringList schemaStatements() const override;
    QString columnType(QMetaType type) const override;
    bool hasTable(const QSqlDatabase& db, const QString& table) const override;
    bool hasUniqueKey(const QSqlDatabase& db, const QString& table) const override;
    QStringList readRows(const QSqlDatabase& db, const QString& sql, const QVariantList& parameters,
                         RowStore& rows) const override;
    void beginConsistentRead(QSqlDatabase& db) const override;
    void beginWrite(QSqlDatabase& db) const override;
    std::unique_ptr<BulkWriter> bulkWriter(QSqlDatabase& db, const QString& table,
                                           const QStringList& columns) const override;
    qint64 lastKey(QSqlDatabase& db, const QString& table, const QString& keyColumn) const override;
    void moveKeysPast(QSqlDatabase& db, const QString& table, const QString& keyColumn, qint64 key) const override;
    qint64 insertRow(QSqlDatabase& db, const QString& table, const QString& keyColumn, const QStringList& columns,
                     const QVariantList& values) const override;
    QString nullSafeEquals(const QString& quotedColumn) const override;
    QString sameBytes(const QString& quotedColumn) const override;
    QString likeCondition(const QString& quotedColumn) const override;
    void snapshot(const QString& path, const QString& snapshotPath) const override;

    // Drops a table's indexes and returns the statements that build them again, so that a
    // bulk load builds them once after its rows; throws DbError.
    static QStringList takeIndexes(QSqlDatabase& db, const QString& table);

    // True when the file starts like a Microsoft Access (Jet or ACE) database.
    static bool isAccessFile(const QString& path);
};
