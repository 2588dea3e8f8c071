#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class IntakeSheet;

// Which columns of an intake list feed which field of a student, found by the titles of its
// header (letter case, spaces, dots, commas and underscores ignored), guessed from the values
// of a list without titles, or chosen by the operator.
struct IntakeColumns {
    // What a column's title names.
    enum class Title { Other, FullName, Surname, FirstName, Patronymic, BirthDate, Group, Supervisor };
    // The fields a column may feed, as the operator names them ("ФИО", "Дата_рождения" …).
    enum class Field { FullName, Surname, FirstName, Patronymic, BirthDate, Group, Supervisor };

    static Title titleOf(const QString& text);
    // How many cells of a row carry a title the program knows.
    static int knownTitles(const QStringList& cells);
    // A column's letters, as spreadsheet programs name it: A, B, …, Z, AA, …
    static QString letters(int column);
    // The column given by its letters ("C") or by a title of the header; -1 when none.
    int columnNamed(const IntakeSheet& sheet, const QString& name) const;
    // The field a name given by the operator means ("ФИО", "Фамилия", "Дата_рождения", a title
    // the program knows); false when none.
    static bool fieldNamed(const QString& name, Field* field);

    // Finds the header, the first of the first rows with a known title, and the columns under
    // its titles: a column "ФИО" (or "Ф.И.О.", "Фамилия, имя, отчество"), else the columns
    // "Фамилия", "Имя" and "Отчество" joined; "Дата рождения" (or "Дата рожд.", "Д.р.", "Год
    // рождения", whose years are then no birth dates), "Группа", "Руководитель" (or "Куратор",
    // "Классный руководитель", "Куратор группы"). A row right under the header that names the
    // parts of the name ("Фамилия | Имя | Отчество" under a "ФИО" merged over them) belongs to
    // the header. A list without a known title in its first rows has no header: all its rows
    // are students, and the columns are guessed from their values (see guess()).
    static IntakeColumns detect(const IntakeSheet& sheet);
    // The columns under the titles of the given row (and of a row of name parts under it); -1
    // for a list without titles, whose columns are guessed.
    static IntakeColumns withHeaderAt(const IntakeSheet& sheet, int headerRow);
    // For a list without titles: the first column whose values look like full names feeds the
    // name, the first of dates the birth date, the first of short codes with digits ("ТМ-21")
    // the group, and the next column of full names the supervisor.
    static IntakeColumns guess(const IntakeSheet& sheet);

    // The index of the header's first row among the sheet's rows; -1 when the list has no titles.
    int headerRow = -1;
    // The index of the first row of students.
    int firstDataRow = 0;
    // The columns whose texts, joined with single spaces, make the full name.
    QList<int> name;
    int birthDate = -1;
    int group = -1;
    int supervisor = -1;

    bool hasHeader() const { return headerRow >= 0; }
    void setField(Field field, int column);
    // A column's title in the header (the row of name parts under it, where it names one); empty
    // without a header.
    QString titleOf(const IntakeSheet& sheet, int column) const;
    // The header's titles, in column order, for a message that names them.
    QStringList titles(const IntakeSheet& sheet) const;
    // Throws OperatorError naming the titles found when no column feeds the full name.
    void checkName(const IntakeSheet& sheet) const;

private:
    // The parts of the name given one by one (setField), as surname, first name, patronymic.
    int m_parts[3] = {-1, -1, -1};
};
