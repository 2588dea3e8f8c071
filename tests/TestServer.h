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
#include <QtTest>

#include <exception>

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

// Reports a fixture that could not be made or changed: the test that runs fails with the
// message and goes on (a C++ exception would end the whole test program instead, hiding the
// results of the other tests); outside a test the message is only written out.
inline void reportFixtureFailure(const QString& message, const char* file, int line)
{
    if (QTest::currentTestFunction())
        QTest::qFail(qPrintable(message), file, line);
    else
        qCritical("%s", qPrintable(message));
}

// A server URI no connection can be made with: a socket folder that does not exist.
inline const QString kUnreachableUri = QStringLiteral("postgresql:///velmora?host=/nonexistent/no-test-server");

// The URI of the server's database; the password reaches libpq through PGPASSFILE. When the
// server's state has no URI the test fails, and what comes back reaches no server.
inline QString uri()
{
    QFile file(stateDir() + QStringLiteral("/uri"));
    if (!file.open(QIODevice::ReadOnly)) {
        reportFixtureFailure(
            QStringLiteral("the test server is not running: no uri in VELMORA_TEST_SERVER (%1)").arg(stateDir()),
            __FILE__, __LINE__);
        return kUnreachableUri;
    }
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

// Runs statements on a database (a file or the server) through a connection of their own,
// one after the other until one fails. Returns false when the database could not be opened or
// refused a statement, after a warning that names it; the caller checks:
//
//     QVERIFY(TestServer::executeOn(path, {...}));
[[nodiscard]] inline bool executeOn(const QString& target, const QStringList& statements)
{
    static QAtomicInt counter;
    const QString name = QStringLiteral("test-statements-%1").arg(counter.fetchAndAddRelaxed(1));
    QString failure;
    try {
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
    } catch (const std::exception& error) {
        failure = QStringLiteral("cannot open %1: %2").arg(target, QString::fromUtf8(error.what()));
    }
    QSqlDatabase::removeDatabase(name);
    if (!failure.isEmpty())
        qWarning("statements not run: %s", qPrintable(failure));
    return failure.isEmpty();
}

// Runs statements on the server's database, as executeOn does.
[[nodiscard]] inline bool execute(const QStringList& statements)
{
    return executeOn(uri(), statements);
}

// A URI whose connections work in a schema of their own, so that every fixture starts empty.
inline QString uriInSchema(const QString& schema)
{
    QUrl url(uri());
    url.setQuery(QStringLiteral("options=-c%20search_path%3D") + schema);
    return url.toString(QUrl::FullyEncoded);
}

// A schema of its own on the server, dropped with everything in it at the end; its URI
// makes connections work in it. When it cannot be made the test fails (created() tells) and
// goes on with a URI in a schema that does not exist.
class Schema {
public:
    Schema()
        : m_name(QStringLiteral("fixture_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter()))
        , m_created(execute({QStringLiteral("CREATE SCHEMA %1").arg(m_name)}))
    {
        if (!m_created)
            reportFixtureFailure(QStringLiteral("the schema %1 was not made on the test server").arg(m_name), __FILE__,
                                 __LINE__);
    }
    ~Schema()
    {
        if (m_created && !execute({QStringLiteral("DROP SCHEMA %1 CASCADE").arg(m_name)}))
            qWarning("the schema %s stays on the test server", qPrintable(m_name));
    }
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;

    [[nodiscard]] bool created() const { return m_created; }
    QString uri() const { return uriInSchema(m_name); }

private:
    static int& counter()
    {
        static int value = 0;
        return value;
    }
    QString m_name;
    bool m_created;
};

} // namespace TestServer
