#pragma once

#include "TestServer.h"

#include "data/Schema.h"
#include "db/DbError.h"
#include "db/Dialect.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <exception>
#include <memory>

// The three students of the default fixture, in key order.
inline const QString A = QStringLiteral("Андреев Иван Петрович");
inline const QString B = QStringLiteral("Борисова Анна Олеговна");
inline const QString V = QStringLiteral("Васильев Олег Юрьевич");

// A fixture database: a file in a temporary folder or, when the test runs against the test
// server (VELMORA_TEST_SERVER), a schema of its own on the server, dropped at the end.
// Either way folder() is a temporary folder for what the test writes besides.
//
// A fixture that could not be made or filled fails the test with the reason and the test goes
// on (a C++ exception would end the whole test program); filled() tells, for a test that
// would otherwise go on to something worse than failed checks:
//
//     TestDatabase db;
//     QVERIFY(db.filled());
class TestDatabase {
public:
    struct Student {
        QString fio;
        QString birthDate;
        QString group;
        QString supervisor;
    };

    explicit TestDatabase(const QList<Student>& students = defaultStudents(),
                          const QStringList& groups = {QStringLiteral("ТМ-21"), QStringLiteral("ЭС-32")},
                          const QStringList& supervisors = {QStringLiteral("Петров Пётр Петрович"),
                                                            QStringLiteral("Сидорова Анна Ивановна")})
    {
        if (TestServer::configured()) {
            m_schema = std::make_unique<TestServer::Schema>();
            m_path = m_schema->uri();
            if (!m_schema->created())
                return; // reported already
        } else {
            m_path = m_dir.filePath(QStringLiteral("Base.mdb"));
        }
        QList<Rows> tables{{Schema::kMain, {Schema::kFio, Schema::kBirthDate, Schema::kGroup, Schema::kSupervisor}, {}},
                           {Schema::kGruppa, {Schema::kGroup}, {}},
                           {Schema::kRukov, {Schema::kSupervisor}, {}}};
        for (const Student& s : students)
            tables[0].rows.append({s.fio, s.birthDate, s.group, s.supervisor});
        for (const QString& group : groups)
            tables[1].rows.append({group});
        for (const QString& supervisor : supervisors)
            tables[2].rows.append({supervisor});
        const QString failure = fill(tables);
        m_filled = failure.isEmpty();
        if (!m_filled)
            TestServer::reportFixtureFailure(QStringLiteral("the fixture database was not filled: ") + failure,
                                             __FILE__, __LINE__);
    }

    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    static bool onServer() { return TestServer::configured(); }

    static QList<Student> defaultStudents()
    {
        return {
            {A, QStringLiteral("01.02.2005"), QStringLiteral("ТМ-21"), QStringLiteral("Петров Пётр Петрович")},
            {B, QStringLiteral("15.07.2006"), QStringLiteral("ЭС-32"), QStringLiteral("Сидорова Анна Ивановна")},
            {V, QStringLiteral("30.11.2004"), QStringLiteral("ТМ-21"), QStringLiteral("Петров Пётр Петрович")},
        };
    }

    // Whether the database was made with every row asked for; when not, the test failed already.
    [[nodiscard]] bool filled() const { return m_filled; }

    const QString& path() const { return m_path; }
    QString folder() const { return m_dir.path(); }

    // Runs statements through a connection of their own, as another workplace would; false
    // (after a warning naming the statement) when one was refused: QVERIFY(db.execute({...})).
    [[nodiscard]] bool execute(const QStringList& statements) const
    {
        return TestServer::executeOn(m_path, statements);
    }

    // A column of a table as it is stored now, in key order; null shows as "<null>". When it
    // cannot be read the test fails, and the column is one value no stored one equals (an
    // empty column must mean no rows).
    QStringList column(const QString& table, const QString& column) const
    {
        const QString name = QStringLiteral("reader-%1").arg(quintptr(this));
        const QString statement = QStringLiteral("SELECT \"%1\" FROM \"%2\" ORDER BY \"Код\"").arg(column, table);
        QStringList values;
        QString failure;
        try {
            QSqlDatabase db = Dialect::forTarget(m_path)->open(m_path, name);
            QSqlQuery query(db);
            if (query.exec(statement)) {
                while (query.next())
                    values.append(query.value(0).isNull() ? QStringLiteral("<null>") : query.value(0).toString());
            } else {
                failure = statement + QStringLiteral(": ") + query.lastError().text();
            }
            query = QSqlQuery();
            db.close();
        } catch (const std::exception& error) {
            failure = QStringLiteral("cannot open %1: %2").arg(m_path, QString::fromUtf8(error.what()));
        }
        QSqlDatabase::removeDatabase(name);
        if (!failure.isEmpty()) {
            TestServer::reportFixtureFailure(QStringLiteral("a column could not be read: ") + failure, __FILE__,
                                             __LINE__);
            return {QStringLiteral("<unreadable column %1 of %2>").arg(column, table)};
        }
        return values;
    }

    QStringList names() const { return column(Schema::kMain, Schema::kFio); }

private:
    struct Rows {
        QString table;
        QStringList columns;
        QList<QVariantList> rows;
    };

    // Makes the program's tables and fills them, all rows in one transaction through one
    // prepared statement a table. Stops at the first row the database refuses, and returns
    // the statement, that row and the database's reason (empty when all went in): a fixture
    // short of rows would let a test that expects to find nothing pass.
    QString fill(const QList<Rows>& tables) const
    {
        const QString name = QStringLiteral("fixture-%1").arg(quintptr(this));
        QString failure;
        try {
            QSqlDatabase db = Schema::createDatabase(m_path, name);
            failure = insert(db, tables);
            db.close();
        } catch (const std::exception& error) {
            failure = QStringLiteral("cannot make %1: %2").arg(m_path, QString::fromUtf8(error.what()));
        }
        QSqlDatabase::removeDatabase(name);
        return failure;
    }

    static QString insert(QSqlDatabase& db, const QList<Rows>& tables)
    {
        if (!db.transaction())
            return QStringLiteral("cannot begin a transaction: ") + db.lastError().text();
        for (const Rows& table : tables) {
            QStringList quoted;
            for (const QString& column : table.columns)
                quoted.append(QLatin1Char('"') + column + QLatin1Char('"'));
            const QString statement = QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                                          .arg(table.table, quoted.join(QStringLiteral(", ")),
                                               QStringList(table.columns.size(), QStringLiteral("?")).join(", "));
            QSqlQuery query(db);
            // Rolled back while the statement is still prepared: the server frees it only
            // outside the failed transaction.
            const auto stop = [&db](const QString& failure) {
                db.rollback();
                return failure;
            };
            if (!query.prepare(statement))
                return stop(statement + QStringLiteral(": ") + query.lastError().text());
            for (qsizetype row = 0; row < table.rows.size(); ++row) {
                const QVariantList& values = table.rows.at(row);
                for (qsizetype i = 0; i < values.size(); ++i)
                    query.bindValue(int(i), values.at(i));
                if (!query.exec()) {
                    QStringList shown;
                    for (const QVariant& value : values) // a NUL would end the message
                        shown.append(value.toString().replace(QChar(0), QStringLiteral("\\0")));
                    return stop(QStringLiteral("%1, row %2 of %3, with %4: %5")
                                    .arg(statement)
                                    .arg(row + 1)
                                    .arg(table.rows.size())
                                    .arg(shown.join(QStringLiteral(" | ")), query.lastError().text()));
                }
            }
        }
        if (!db.commit())
            return QStringLiteral("cannot commit the rows: ") + db.lastError().text();
        return {};
    }

    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<TestServer::Schema> m_schema;
    bool m_filled = false;
};
