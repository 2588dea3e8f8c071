/*
 * Creates the schema in one transaction and, for a new database, undoes the whole creation when it
 * fails.
 */
#include "data/Schema.h"

#include "db/DbError.h"
#include "db/Dialect.h"

#include <QSqlError>
#include <QSqlQuery>

void Schema::create(QSqlDatabase& db, const Dialect& dialect)
{
    if (!db.transaction())
        throw DbError(db.lastError().text());
    QSqlQuery query(db);
    for (const QString& statement : dialect.schemaStatements()) {
        if (!query.exec(statement)) {
            const QString error = query.lastError().databaseText();
            // Rolling back leaves none of the earlier statements' tables behind.
            db.rollback();
            throw DbError(QStringLiteral("Не удалось создать таблицы базы данных: %1").arg(error));
        }
    }
    if (!db.commit())
        throw DbError(db.lastError().text());
}

QSqlDatabase Schema::createDatabase(const QString& target, const QString& connectionName)
{
    const auto dialect = Dialect::forTarget(target);
    QSqlDatabase db = dialect->create(target, connectionName);
    try {
        create(db, *dialect);
    } catch (...) {
        db.close();
        // The copy is dropped before removeDatabase, which warns while a connection is in use, and
        // the dialect then discards what it created at target.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        dialect->discardCreated(target);
        throw;
    }
    return db;
}
