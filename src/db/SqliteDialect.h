#pragma once

#include "db/Dialect.h"

// A database in one SQLite file.
class SqliteDialect : public Dialect {
public:
    QSqlDatabase open(const QString& path, const QString& connectionName) const override;
    QSqlDatabase create(const QString& path, const QString& connectionName) const override;
    QStringList schemaStatements() const override;
    qint64 insertRow(QSqlDatabase& db, const QString& table, const QString& keyColumn, const QStringList& columns,
                     const QVariantList& values) const override;
    QString nullSafeEquals(const QString& quotedColumn) const override;
    QString likeCondition(const QString& quotedColumn) const override;
    void snapshot(const QString& path, const QString& snapshotPath) const override;

    // Drops a table's indexes and returns the statements that build them again, so that a
    // bulk load builds them once after its rows; throws DbError.
    static QStringList takeIndexes(QSqlDatabase& db, const QString& table);

    // True when the file starts like a Microsoft Access (Jet or ACE) database.
    static bool isAccessFile(const QString& path);
};
