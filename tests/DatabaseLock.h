#pragma once

#include "db/Dialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

// Holds the database locked from a connection of its own, as another program's long
// transaction does, until it is destroyed: nothing can be read from Main or written to it.
class DatabaseLock {
public:
    explicit DatabaseLock(const QString& target)
        : m_name(QStringLiteral("lock-%1").arg(quintptr(this)))
    {
        QSqlDatabase db = Dialect::forTarget(target)->open(target, m_name);
        QSqlQuery query(db);
        const QStringList statements =
            Dialect::isServerTarget(target)
                ? QStringList{"BEGIN", "LOCK TABLE \"Main\" IN ACCESS EXCLUSIVE MODE"}
                : QStringList{"BEGIN EXCLUSIVE"};
        for (const QString& statement : statements) {
            if (!query.exec(statement))
                qFatal("cannot lock the database: %s", qPrintable(query.lastError().text()));
        }
    }

    ~DatabaseLock()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }

private:
    QString m_name;
};
