#pragma once

#include "data/Schema.h"
#include "db/DbError.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

// The three students of the default fixture, in key order.
inline const QString A = QStringLiteral("Андреев Иван Петрович");
inline const QString B = QStringLiteral("Борисова Анна Олеговна");
inline const QString V = QStringLiteral("Васильев Олег Юрьевич");

// A fixture database file in a temporary folder.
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
        m_path = m_dir.filePath(QStringLiteral("Base.mdb"));
        const QString name = QStringLiteral("fixture-%1").arg(quintptr(this));
        {
            QSqlDatabase db = Schema::createDatabase(m_path, name);
            QSqlQuery query(db);
            for (const Student& s : students) {
                query.prepare(
                    QStringLiteral("INSERT INTO Main (ФИО, Дата_рождения, Группа, Руководитель) VALUES (?, ?, ?, ?)"));
                query.addBindValue(s.fio);
                query.addBindValue(s.birthDate);
                query.addBindValue(s.group);
                query.addBindValue(s.supervisor);
                query.exec();
            }
            for (const QString& group : groups) {
                query.prepare(QStringLiteral("INSERT INTO Gruppa (Группа) VALUES (?)"));
                query.addBindValue(group);
                query.exec();
            }
            for (const QString& supervisor : supervisors) {
                query.prepare(QStringLiteral("INSERT INTO Rukov (Руководитель) VALUES (?)"));
                query.addBindValue(supervisor);
                query.exec();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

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

    // A column of a table as it is stored now, in key order; null shows as "<null>".
    QStringList column(const QString& table, const QString& column) const
    {
        const QString name = QStringLiteral("reader-%1").arg(quintptr(this));
        QStringList values;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_path);
            db.open();
            QSqlQuery query(db);
            query.exec(QStringLiteral("SELECT \"%1\" FROM \"%2\" ORDER BY rowid").arg(column, table));
            while (query.next())
                values.append(query.value(0).isNull() ? QStringLiteral("<null>") : query.value(0).toString());
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return values;
    }

    QStringList names() const { return column(Schema::kMain, Schema::kFio); }

private:
    QTemporaryDir m_dir;
    QString m_path;
};
