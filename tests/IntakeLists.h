#pragma once

#include "TestDatabase.h"

#include <QDir>
#include <QList>
#include <QLocale>
#include <QString>

// The intake lists of tests/data/make-intake-lists.py, written at build time into the folder
// VELMORA_INTAKE_LISTS names. Each holds thirteen students: four new ones, three the list has
// already (one of them with Ё written as Е, one repeating a row above), three wrong in
// themselves and three whose group or supervisor the reference lists lack.

// The lists write dates day first ("01/09/2009"), as a Russian office does, and the tests read them
// as such a workplace does, whatever locale the tests run in: the program in this process, and the
// tools it starts.
inline void workAsARussianOffice()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    qputenv("LANG", "ru_RU.UTF-8");
    qunsetenv("LC_ALL");
    qunsetenv("LC_TIME");
}

inline QString intakeList(const QString& name)
{
    return QDir(qEnvironmentVariable("VELMORA_INTAKE_LISTS")).filePath(name);
}

// The default fixture's students, and one whose name has Ё where the lists write Е.
inline QList<TestDatabase::Student> studentsBefore()
{
    QList<TestDatabase::Student> students = TestDatabase::defaultStudents();
    students.append({QStringLiteral("Семёнов Пётр Ильич"), QStringLiteral("12.03.2008"), QStringLiteral("ЭС-32"),
                     QStringLiteral("Сидорова Анна Ивановна")});
    return students;
}

// One student as the table Main holds it: ФИО, birth date, group, supervisor.
using Row = QStringList;

// Every student the database holds, in key order.
inline QList<Row> studentRows(const TestDatabase& db)
{
    const QStringList names = db.column(Schema::kMain, Schema::kFio);
    const QStringList dates = db.column(Schema::kMain, Schema::kBirthDate);
    const QStringList groups = db.column(Schema::kMain, Schema::kGroup);
    const QStringList supervisors = db.column(Schema::kMain, Schema::kSupervisor);
    QList<Row> rows;
    for (qsizetype i = 0; i < names.size(); ++i)
        rows.append({names.value(i), dates.value(i), groups.value(i), supervisors.value(i)});
    return rows;
}
