#pragma once

#include "db/Dialect.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUrl>

#include <stdexcept>

// The throw-away PostgreSQL server that scripts/test-server started for this run, named
// by VELMORA_TEST_SERVER (its state folder). Tests of the server kind run only with it.
namespace TestServer {

inline QString stateDir()
{
    return qEnvironmentVariable("VELMORA_TEST_SERVER");
}

inline bool configured()
{
    return !stateDir().isEmpty();
}

// The URI of the server's database; the password reaches libpq through PGPASSFILE.
inline QString uri()
{
    QFile file(stateDir() + QStringLiteral("/uri"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the test server is not running: no uri in VELMORA_TEST_SERVER");
    qputenv("PGPASSFILE", (stateDir() + QStringLiteral("/pgpass")).toLocal8Bit());
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Acts on the running server through scripts/test-server: "restart" cuts every connection
// and starts it again, "halt" stops it, "resume" starts a halted one again. Returns the
// script's complaint, empty when it did what was asked.
inline QString control(const QString& command)
{
    QProcess script;
    script.start(qEnvironmentVariable("VELMORA_TEST_SERVER_SCRIPT"), {command, stateDir()});
    if (!script.waitForFinished(120000))
        return QStringLiteral("scripts/test-server %1 did not finish").arg(command);
    if (script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0)
        return QStringLiteral("scripts/test-server %1 failed: %2")
            .arg(command, QString::fromLocal8Bit(script.readAllStandardError()));
    return {};
}

// Runs statements on a database (a file or the server) through a connection of their own;
// throws std::runtime_error naming the statement that failed.
inline void executeOn(const QString& target, const QStringList& statements)
{
    static QAtomicInt counter;
    const QString name = QStringLiteral("test-statements-%1").arg(counter.fetchAndAddRelaxed(1));
    QString failure;
    {
        QSqlDatabase db = Dialect::forTarget(target)->open(target, name);
        QSqlQuery query(db);
        // The server's notices (on DROP ... CASCADE, for example) would only clutter the output.
        if (Dialect::isServerTarget(target))
            query.exec(QStringLiteral("SET client_min_messages = warning"));
        for (const QString& statement : statements) {
            if (failure.isEmpty() && !query.exec(statement))
                failure = statement + QStringLiteral(": ") + query.lastError().text();
        }
        query = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!failure.isEmpty())
        throw std::runtime_error(failure.toStdString());
}

// Runs statements on the server's database.
inline void execute(const QStringList& statements)
{
    executeOn(uri(), statements);
}

// A URI whose connections work in a schema of their own, so that every fixture starts empty.
inline QString uriInSchema(const QString& schema)
{
    QUrl url(uri());
    url.setQuery(QStringLiteral("options=-c%20search_path%3D") + schema);
    return url.toString(QUrl::FullyEncoded);
}

// A schema of its own on the server, dropped with everything in it at the end; its URI
// makes connections work in it.
class Schema {
public:
    Schema()
        : m_name(QStringLiteral("fixture_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter()))
    {
        execute({QStringLiteral("CREATE SCHEMA %1").arg(m_name)});
    }
    ~Schema()
    {
        try {
            execute({QStringLiteral("DROP SCHEMA %1 CASCADE").arg(m_name)});
        } catch (const std::exception& error) {
            qWarning("a schema stays on the test server: %s", error.what());
        }
    }
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;

    QString uri() const { return uriInSchema(m_name); }

private:
    static int& counter()
    {
        static int value = 0;
        return value;
    }
    QString m_name;
};

} // namespace TestServer
