#pragma once

#include <QSqlDatabase>
#include <QStringList>
#include <QVariantList>

#include <memory>

// Everything that depends on the kind of database: how a connection is opened and
// checked, the schema's DDL, how a new row gets its key back, null-safe comparison.
// The forms and the data-set layer only talk to this interface.
class Dialect {
public:
    virtual ~Dialect();

    // The dialect for a database target (today: the path of an SQLite file).
    static std::unique_ptr<Dialect> forTarget(const QString& target);

    // Opens an existing database read-write; throws DbError with a message for the operator.
    virtual QSqlDatabase open(const QString& target, const QString& connectionName) const = 0;

    // Creates a new, empty database; throws DbError when the target exists or cannot be made.
    virtual QSqlDatabase create(const QString& target, const QString& connectionName) const = 0;

    // The statements that create the program's tables and indexes.
    virtual QStringList schemaStatements() const = 0;

    // Inserts one row (columns may be empty) and returns the key the database gave it.
    virtual qint64 insertRow(QSqlDatabase& db, const QString& table, const QString& keyColumn,
                             const QStringList& columns, const QVariantList& values) const = 0;

    // A condition that is true when the quoted column equals the bound value, nulls included.
    virtual QString nullSafeEquals(const QString& quotedColumn) const = 0;

    // Writes a consistent copy of the whole database at target into a new SQLite file
    // (an existing empty file may stand there). Opens a connection of its own, so it
    // may run on any thread, and never changes the database; throws DbError.
    virtual void snapshot(const QString& target, const QString& snapshotPath) const = 0;

    // A condition that is true when the quoted column matches the bound LIKE pattern,
    // ignoring letter case in every script ("%" and "_" are wildcards, no escape character).
    virtual QString likeCondition(const QString& quotedColumn) const = 0;
};
