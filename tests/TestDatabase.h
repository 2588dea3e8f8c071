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

#include <memory>
#include <stdexcept>

// The three students of the default fixture, in key order.
inline const QString A = QStringLiteral("Андреев Иван Петрович");
inline const QString B = QStringLiteral("Борисова Анна Олеговна");
inline const QString V = QStringLiteral("Васильев Олег Юрьевич");

// A fixture database: a file in a temporary folder or, when the test runs against the test
// server (VELMORA_TEST_SERVER), a schema of its own on the server, dropped at the end.
// Either way folder() is a temporary folder for what the test writes besides.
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
        } else {
            m_path = m_dir.filePath(QStringLiteral("Base.mdb"));
        }
        const QString name = QStringLiteral("fixture-%1").arg(quintptr(this));
        QString failure;
        {
            QSqlDatabase db = Schema::createDatabase(m_path, name);
            QSqlQuery query(db);
            // Stops at the first row the database refuses: a fixture short of rows would
            // let a test that expects to find nothing pass.
            const auto insert = [&](const QString& table, const QStringList& columns, const QVariantList& values) {
                if (!failure.isEmpty())
                    return;
                QStringList quoted;
                for (const QString& column : columns)
                    quoted.append(QLatin1Char('"') + column + QLatin1Char('"'));
                const QString statement = QStringLiteral("INSERT INTO \"%1\" (%2) VALUES (%3)")
                                              .arg(table, quoted.join(QStringLiteral(", ")),
                                                   QStringList(columns.size(), QStringLiteral("?")).join(", "));
                if (!query.prepare(statement)) {
                    failure = statement + QStringLiteral(": ") + query.lastError().text();
                    return;
                }
                for (const QVariant& value : values)
                    query.addBindValue(value);
                if (!query.exec()) {
                    QStringList shown;
                    for (const QVariant& value : values)
                        shown.append(value.toString());
                    failure = statement + QStringLiteral(" with ") + shown.join(QStringLiteral(" | ")) +
                              QStringLiteral(": ") + query.lastError().text();
                }
            };
            for (const Student& s : students)
                insert(Schema::kMain, {Schema::kFio, Schema::kBirthDate, Schema::kGroup, Schema::kSupervisor},
                       {s.fio, s.birthDate, s.group, s.supervisor});
            for (const QString& group : groups)
                insert(Schema::kGruppa, {Schema::kGroup}, {group});
            for (const QString& supervisor : supervisors)
                insert(Schema::kRukov, {Schema::kSupervisor}, {supervisor});
            query = QSqlQuery();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (!failure.isEmpty())
            throw std::runtime_error("the fixture database was not filled: " + failure.toStdString());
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

    const QString& path() const { return m_path; }
    QString folder() const { return m_dir.path(); }

    // Runs statements through a connection of their own, as another workplace would.
    void execute(const QStringList& statements) const { TestServer::executeOn(m_path, statements); }

    // A column of a table as it is stored now, in key order; null shows as "<null>". Throws
    // std::runtime_error when it cannot be read: an empty column must mean no rows.
    QStringList column(const QString& table, const QString& column) const
    {
        const QString name = QStringLiteral("reader-%1").arg(quintptr(this));
        const QString statement = QStringLiteral("SELECT \"%1\" FROM \"%2\" ORDER BY \"Код\"").arg(column, table);
        QStringList values;
        QString failure;
        {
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
        }
        QSqlDatabase::removeDatabase(name);
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
        return values;
    }

    QStringList names() const { return column(Schema::kMain, Schema::kFio); }

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<TestServer::Schema> m_schema;
};
