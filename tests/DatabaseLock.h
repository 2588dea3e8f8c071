#pragma once

#include "db/Dialect.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <future>
#include <thread>

// What another program's transaction runs to keep every reader and writer of Main out.
inline QStringList lockStatements(const QString& target)
{
    return Dialect::isServerTarget(target) ? QStringList{"BEGIN", "LOCK TABLE \"Main\" IN ACCESS EXCLUSIVE MODE"}
                                           : QStringList{"BEGIN EXCLUSIVE"};
}

// Holds the database locked from a connection of its own, as another program's long
// transaction does, until it is destroyed: nothing can be read from Main or written to it.
class DatabaseLock {
public:
    explicit DatabaseLock(const QString& target)
        : m_name(QStringLiteral("lock-%1").arg(quintptr(this)))
    {
        QSqlDatabase db = Dialect::forTarget(target)->open(target, m_name);
        QSqlQuery query(db);
        for (const QString& statement : lockStatements(target)) {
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

// Holds the database locked from a thread of its own, as another program's short transaction
// does, and lets it go holdMs after it took the lock, whatever the program's thread is doing
// meanwhile (waiting for that lock, for one). The constructor returns once the lock is held.
class BriefDatabaseLock {
public:
    BriefDatabaseLock(const QString& target, int holdMs)
    {
        std::promise<QString> taken;
        std::future<QString> outcome = taken.get_future();
        m_thread = std::thread([target, holdMs, taken = std::move(taken)]() mutable {
            const QString name = QStringLiteral("brief-lock-%1").arg(quintptr(QThread::currentThreadId()));
            {
                QSqlDatabase db = Dialect::forTarget(target)->open(target, name);
                QSqlQuery query(db);
                QString failure;
                for (const QString& statement : lockStatements(target)) {
                    if (failure.isEmpty() && !query.exec(statement))
                        failure = statement + QStringLiteral(": ") + query.lastError().text();
                }
                taken.set_value(failure);
                if (failure.isEmpty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
                    query.exec(QStringLiteral("ROLLBACK"));
                }
                query = QSqlQuery();
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
        });
        m_failure = outcome.get();
    }

    ~BriefDatabaseLock() { m_thread.join(); }
    BriefDatabaseLock(const BriefDatabaseLock&) = delete;
    BriefDatabaseLock& operator=(const BriefDatabaseLock&) = delete;

    // Why the lock could not be taken; empty when it was.
    const QString& failure() const { return m_failure; }

private:
    std::thread m_thread;
    QString m_failure;
};
