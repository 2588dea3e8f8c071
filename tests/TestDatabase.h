#pragma once

#include "TestServer.h"

#include "data/Schema.h"
#include "db/DbError.h"
#include "db/Dialect.h"

#include <QCoreApplication>
#include <QSqlDatabase>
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
        {
            QSqlDatabase db = Schema::createDatabase(m_path, name);
            QSqlQuery query(db);
            for (const Student& s : students) {
                query.prepare(QStringLiteral(
                    "INSERT INTO \"Main\" (ФИО, Дата_рождения, Группа, Руководитель) VALUES (?, ?, ?, ?)"));
                query.addBindValue(s.fio);
                query.addBindValue(s.birthDate);
                query.addBindValue(s.group);
                query.addBindValue(s.supervisor);
                query.exec();
            }
            for (const QString& group : groups) {
                query.prepare(QStringLiteral("INSERT INTO \"Gruppa\" (Группа) VALUES (?)"));
                query.addBindValue(group);
                query.exec();
            }
            for (const QString& supervisor : supervisors) {
                query.prepare(QStringLiteral("INSERT INTO \"Rukov\" (Руководитель) VALUES (?)"));
                query.addBindValue(supervisor);
                query.exec();
            }
            query = QSqlQuery();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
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

    // A column of a table as it is stored now, in key order; null shows as "<null>".
    QStringList column(const QString& table, const QString& column) const
    {
        const QString name = QStringLiteral("reader-%1").arg(quintptr(this));
        QStringList values;
        {
            QSqlDatabase db = Dialect::forTarget(m_path)->open(m_path, name);
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT \"%1\" FROM \"%2\" ORDER BY \"Код\"").arg(column, table));
            while (query.next())
                values.append(query.value(0).isNull() ? QStringLiteral("<null>") : query.value(0).toString());
            query = QSqlQuery();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return values;
    }

    QStringList names() const { return column(Schema::kMain, Schema::kFio); }

private:
    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<TestServer::Schema> m_schema;
};
