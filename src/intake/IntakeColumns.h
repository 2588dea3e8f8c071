#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class IntakeSheet;

// Which columns of an intake list feed which field of a student, found by the titles of its
// header row (letter case, spaces and underscores ignored) or chosen by the operator.
struct IntakeColumns {
    // What a column's title names.
    enum class Title { Other, FullName, Surname, FirstName, Patronymic, BirthDate, Group, Supervisor };

    static Title titleOf(const QString& text);
    // How many cells of a row carry a title the program knows.
    static int knownTitles(const QStringList& cells);
    // A column's letters, as spreadsheet programs name it: A, B, …, Z, AA, …
    static QString letters(int column);

    // Finds the header, the first row with a known title, and the columns under its titles: a
    // column "ФИО" (or "Фамилия Имя Отчество"), else the columns "Фамилия", "Имя" and
    // "Отчество" joined; "Дата рождения", "Группа", "Руководитель" (or "Руководитель группы",
    // "Куратор"). Without such a row the first row that holds anything is the header, and no
    // column is chosen.
    static IntakeColumns detect(const IntakeSheet& sheet);

    // The index of the header among the sheet's rows; -1 for a sheet without rows.
    int headerRow = -1;
    // The columns whose texts, joined with single spaces, make the full name.
    QList<int> name;
    int birthDate = -1;
    int group = -1;
    int supervisor = -1;

    // The header's titles, in column order, for a message that names them.
    QStringList titles(const IntakeSheet& sheet) const;
    // Throws OperatorError naming the titles found when no column feeds the full name.
    void checkName(const IntakeSheet& sheet) const;
};
