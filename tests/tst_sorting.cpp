/*
 * Checks that a click on a column title in the program's data grids cycles the rows through
 * ascending order, descending order and back to the order they were read in, with " ▲" or " ▼"
 * added to the sorted column's title. The helpers in the anonymous namespace find a column by its
 * title with that mark removed, click the header at the middle of its section, and read back the
 * mark, a column's values and the current name. Each test builds a program on a test database of
 * students and drives its widgets as the operator would. It then compares grid contents, the
 * current record, the data set's state, the printed rows and the stored table. init runs before
 * every test function and resets the default locale to Russian, because one test changes it.
 */
#include "ChooseFromList.h"
#include "DatabaseDump.h"
#include "DialogDriver.h"
#include "GridContents.h"
#include "ScopedState.h"
#include "TestProgram.h"
#include "TypeText.h"

#include "app/FormSet.h"
#include "common/DateText.h"
#include "common/MessageBoxes.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "dbwidgets/DbEdit.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbLookupComboBox.h"
#include "dbwidgets/DbNavigator.h"
#include "forms/DatePicker.h"
#include "forms/TfrmEdit.h"
#include "forms/TfrmMain.h"
#include "forms/TfrmOtchet.h"
#include "forms/TfrmSprav.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

// A missing value (NULL) in a table of cases; the grid shows it as an empty cell.
const QString kNull = QStringLiteral("<NULL>");

// kNull becomes a null QString, while "" stays an empty string, so a case table can hold both a
// missing value and an empty one. Any other value passes through unchanged.
QString shown(const QString& value)
{
    return value == kNull ? QString() : value;
}

// The title of a column without the sort's mark.
QString titleOf(const DbGrid* grid, int column)
{
    // The mark is a space plus one character, which is two QChars, so chop(2) turns "ФИО ▲" into
    // "ФИО". A title without a mark is returned as it is.
    QString title = grid->model()->headerData(column, Qt::Horizontal).toString();
    if (title.endsWith(" ▲") || title.endsWith(" ▼"))
        title.chop(2);
    return title;
}

// Returns the first column whose unmarked title matches, or -1 when none does. The search is
// linear over the model's columns.
int columnTitled(const DbGrid* grid, const QString& title)
{
    for (int column = 0; column < grid->model()->columnCount(); ++column) {
        if (titleOf(grid, column) == title)
            return column;
    }
    return -1;
}

// Clicks the title of a column, as the operator does.
[[nodiscard]] bool clickTitle(DbGrid* grid, const QString& title)
{
    // An unknown title fails the helper here instead of clicking an arbitrary point.
    const int column = columnTitled(grid, title);
    HELPER_VERIFY2(column >= 0, qPrintable(QStringLiteral("the grid has no column «%1»").arg(title)));
    QHeaderView* header = grid->horizontalHeader();
    // sectionViewportPosition gives the section's left edge in viewport coordinates, which
    // accounts for horizontal scrolling. A section at 120 that is 80 wide is clicked at x = 160,
    // halfway down the header.
    const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
    // The click goes to the header's viewport, which receives mouse events in QHeaderView. The
    // empty brace means no keyboard modifiers.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
    return true;
}

// The titles that carry the sort's mark, as the operator reads them: "ФИО ▲" ascending,
// "ФИО ▼" descending, "" for none. A mark wider than its column would not be seen.
QString sortMark(const DbGrid* grid)
{
    // A column counts as marked only when its full header differs from its unmarked title. If two
    // columns carried a mark, both would appear in the joined text, so a mark left behind on
    // another column also fails the comparison.
    QStringList marked;
    for (int column = 0; column < grid->model()->columnCount(); ++column) {
        const QString title = grid->model()->headerData(column, Qt::Horizontal).toString();
        if (title == titleOf(grid, column))
            continue;
        marked.append(title);
        const QHeaderView* header = grid->horizontalHeader();
        // A section narrower than its size hint would hide the end of its title. The extra "(cut
        // short)" makes a comparison with title + " ▲" fail in that case, for example "ФИО ▲ (cut
        // short)".
        if (header->sectionSize(column) < header->sectionSizeHint(column))
            marked.append(QStringLiteral("(cut short)"));
    }
    return marked.join(' ');
}

// Reads the display text of each row from row 0 down, which is the order the operator sees and not
// the data set's key order.
QStringList columnOf(const DbGrid* grid, const QString& title)
{
    const int column = columnTitled(grid, title);
    QStringList values;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        values.append(grid->model()->index(row, column).data().toString());
    return values;
}

// Takes the name from the current index's row in the column titled ФИО, so it reflects what the
// grid highlights after a sort.
QString currentName(const DbGrid* grid)
{
    return grid->model()->index(grid->currentIndex().row(), columnTitled(grid, "ФИО")).data().toString();
}

// The three clicks on one title: ascending, descending, then the order the rows were read in.
[[nodiscard]] bool checkThreeClicks(DbGrid* grid, const QString& title, const QStringList& asRead,
                                    const QStringList& ascending, const QStringList& descending)
{
    // The grid must start unsorted and show asRead. Because the third click returns it to that
    // state, the same grid can be checked again afterwards, as the supervisor panel case does with
    // its dates.
    HELPER_COMPARE(columnOf(grid, title), asRead);
    HELPER_COMPARE(sortMark(grid), QString());
    // Each click is followed by a check of both the values and the mark. This way a correct order
    // under a wrong or missing mark still fails.
    if (!clickTitle(grid, title))
        return false;
    HELPER_COMPARE(columnOf(grid, title), ascending);
    HELPER_COMPARE(sortMark(grid), title + " ▲");
    if (!clickTitle(grid, title))
        return false;
    HELPER_COMPARE(columnOf(grid, title), descending);
    HELPER_COMPARE(sortMark(grid), title + " ▼");
    if (!clickTitle(grid, title))
        return false;
    HELPER_COMPARE(columnOf(grid, title), asRead);
    HELPER_COMPARE(sortMark(grid), QString());
    return true;
}

// The program shown, with what ПЕЧАТЬ writes read back.
struct Program : TestProgram, PrintedWorkbooks {
    // The students given are written to the test database before the main window is shown. A
    // window that never becomes active only produces a warning, and the test's own checks then
    // fail.
    explicit Program(const QList<TestDatabase::Student>& students = TestDatabase::defaultStudents())
        : TestProgram(students)
    {
        if (!show())
            qWarning("the main window never became active");
    }

    // НАЙТИ in the name panel with the box empty: every student.
    void findEveryone()
    {
        // The box is cleared first, so any earlier search text cannot narrow the result.
        frmMain->edt1->clear();
        QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
    }
};

// Seven students of three groups, in key order.
const QList<TestDatabase::Student> kGroupOfSeven = {
    {"Сидоров Ян", "01.09.2005", "ТМ-21", "Петров Пётр Петрович"},
    {"Абрамова Ева", "28.02.2006", "ЭС-32", "Сидорова Анна Ивановна"},
    {"Ёлкин Лев", "01.09.2005", "ТМ-21", "Петров Пётр Петрович"},
    {"Борисов Ян", "01.09.2005", "ИС-11", "Сидорова Анна Ивановна"},
    {"Ежов Пётр", "17.07.2004", "ТМ-21", "Петров Пётр Петрович"},
    {"Яковлева Ия", "09.01.2006", "ЭС-32", "Петров Пётр Петрович"},
    {"Коваль Ян", "30.06.2005", "ТМ-21", "Сидорова Анна Ивановна"},
};
// The seven names sorted as a Russian reader expects, with Ежов before Ёлкин because Ё follows Е.
// In key order Борисов Ян is row 3, here row 1, and in the reversed list row 5.
const QStringList kSevenByName = {"Абрамова Ева", "Борисов Ян", "Ежов Пётр", "Ёлкин Лев",
                                  "Коваль Ян",    "Сидоров Ян", "Яковлева Ия"};

// Returns the names in the order of the list, which is the order the grids read them in.
QStringList namesOf(const QList<TestDatabase::Student>& students)
{
    QStringList names;
    for (const TestDatabase::Student& student : students)
        names.append(student.fio);
    return names;
}

// The list is taken by value, so the caller's list is left unreversed.
QStringList reversed(QStringList list)
{
    std::reverse(list.begin(), list.end());
    return list;
}

} // namespace

// QtTest runs each private slot as a test, and feeds every slot named with _data as rows to the
// slot of the same name. init runs before each test function.
class SortingTest : public QObject {
    Q_OBJECT

private slots:
    // datesInTheProgramsFormat sets another default locale, so resetting it here keeps a later
    // test from sorting under that locale.
    void init() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }

    // The order a Russian reader expects, in the main grid; the column's values are the
    // students' in key order, the other columns the same for all.
    void orderOfValues_data()
    {
        // Each row gives the values as read, the order after one click and the order after a
        // second click. Descending is listed in full because equal and blank values do not simply
        // reverse.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("ascending");
        QTest::addColumn<QStringList>("descending");

        // Case is ignored: "борисов Иван" comes before "Борисова Анна" because the space sorts
        // before "а". All Latin names follow all Cyrillic ones.
        QTest::newRow("Cyrillic before Latin, letter case ignored")
            << "ФИО"
            << QStringList{"smith John", "Борисова Анна", "АНДРЕЕВ Олег", "Zimmer Paul", "борисов Иван", "adams Kate",
                           "Ющенко Ольга"}
            << QStringList{"АНДРЕЕВ Олег", "борисов Иван", "Борисова Анна", "Ющенко Ольга", "adams Kate",
                           "smith John", "Zimmer Paul"}
            << QStringList{"Zimmer Paul", "smith John", "adams Kate", "Ющенко Ольга", "Борисова Анна",
                           "борисов Иван", "АНДРЕЕВ Олег"};
        // Ё is a letter between Е and Ж, not a variant of Е. Семенов, Семёнов and Семочкин
        // therefore order by е < ё < о at their fourth letter.
        QTest::newRow("Ё right after Е")
            << "ФИО"
            << QStringList{"Жуков Ян", "Ёлкин Лев", "Ежов Пётр", "Семёнов Иван", "Семенов Иван", "Елисеев Ян",
                           "ёжиков Ян", "Семочкин Ян"}
            << QStringList{"Ежов Пётр", "Елисеев Ян", "ёжиков Ян", "Ёлкин Лев", "Жуков Ян", "Семенов Иван",
                           "Семёнов Иван", "Семочкин Ян"}
            << QStringList{"Семочкин Ян", "Семёнов Иван", "Семенов Иван", "Жуков Ян", "Ёлкин Лев", "ёжиков Ян",
                           "Елисеев Ян", "Ежов Пётр"};
        // Space before hyphen before letter, so "Иванов Пётр" < "Иванов-Крымов Ян" < "Иванова
        // Анна". Й sorts after every name starting with И.
        QTest::newRow("Й a letter of its own, a space before a hyphen before a letter")
            << "ФИО" << QStringList{"Йорданов Ян", "Ильин Ян", "Иванова Анна", "Иванов Пётр", "Иванов-Крымов Ян"}
            << QStringList{"Иванов Пётр", "Иванов-Крымов Ян", "Иванова Анна", "Ильин Ян", "Йорданов Ян"}
            << QStringList{"Йорданов Ян", "Ильин Ян", "Иванова Анна", "Иванов-Крымов Ян", "Иванов Пётр"};
        // The null entry, the empty string and the three spaces all count as blank. They stay last
        // in the order read, "", "", "   ", in both directions, while only the two names reverse.
        QTest::newRow("empty, missing and blank values last, in the order read")
            << "ФИО" << QStringList{"Петров Ян", "", kNull, "   ", "антонов Ян"}
            << QStringList{"антонов Ян", "Петров Ян", "", "", "   "}
            << QStringList{"Петров Ян", "антонов Ян", "", "", "   "};
        // Each letter here is one byte of the sort's key; the sort holds the first 15 bytes of a
        // key apart from the rest. The names as read are out of order at every place.
        QTest::newRow("names that differ only after 15, 16, 31 and 32 letters")
            << "ФИО"
            << QStringList{"Константинопольцев Ян",
                           "Александровский Константин Владленович",
                           "Александровский Юрий",
                           "Константинопольский Ян",
                           "Александровский Константин Владимирович",
                           "Александровский Артём",
                           "Александровский Константин Владиславович"}
            << QStringList{"Александровский Артём",
                           "Александровский Константин Владимирович",
                           "Александровский Константин Владиславович",
                           "Александровский Константин Владленович",
                           "Александровский Юрий",
                           "Константинопольский Ян",
                           "Константинопольцев Ян"}
            << QStringList{"Константинопольцев Ян",
                           "Константинопольский Ян",
                           "Александровский Юрий",
                           "Александровский Константин Владленович",
                           "Александровский Константин Владиславович",
                           "Александровский Константин Владимирович",
                           "Александровский Артём"};
        {
            // The runs of 17 Е and 16 Ё push the deciding letter beyond the first 15. Every yo16
            // name sorts after every e17 name, because the first letter already differs.
            const QString e17 = QString(17, QChar(0x0415)); // Е
            const QString yo16 = QString(16, QChar(0x0401)); // Ё
            // e17 + "Е" is a prefix, ignoring case, of e17 + "еж", so it comes first. e17 + "ё"
            // follows, because Ё comes after Е at the 18th letter.
            QTest::newRow("Е and Ё after a long run of them")
                << "ФИО" << QStringList{yo16 + "Ёе", e17 + "ё", yo16 + "ее", e17 + "еж", e17 + "Е"}
                << QStringList{e17 + "Е", e17 + "еж", e17 + "ё", yo16 + "ее", yo16 + "Ёе"}
                << QStringList{yo16 + "Ёе", yo16 + "ее", e17 + "ё", e17 + "еж", e17 + "Е"};
        }
        // The three spellings of Ким Ан compare equal. They keep the read order "Ким Ан", "КИМ
        // АН", "ким ан" both ascending and descending, so descending here is not the reverse of
        // ascending.
        QTest::newRow("names equal but for letter case keep the order read")
            << "ФИО" << QStringList{"Ким Ан", "КИМ АН", "ким ан", "Ан Ли"}
            << QStringList{"Ан Ли", "Ким Ан", "КИМ АН", "ким ан"} << QStringList{"Ким Ан", "КИМ АН", "ким ан", "Ан Ли"};
        // Valid dates come first, by the day, including "7.1.2006" without leading zeros.
        // "31.02.2005" is no real date, so it sorts as text after "2005" and before "неизвестно".
        // The empty value stays last in both directions.
        QTest::newRow("dates by the day, other texts after them")
            << "Дата_рождения"
            << QStringList{"15.03.2005", "01.12.2004", "неизвестно", "", "31.02.2005", "7.1.2006", "02.03.2005",
                           "2005"}
            << QStringList{"01.12.2004", "02.03.2005", "15.03.2005", "7.1.2006", "2005", "31.02.2005", "неизвестно",
                           ""}
            << QStringList{"7.1.2006", "15.03.2005", "02.03.2005", "01.12.2004", "неизвестно", "31.02.2005", "2005",
                           ""};
    }

    // Builds one student per value, so each row of the case table becomes one row in the main grid
    // in the order given.
    void orderOfValues()
    {
        QFETCH(QString, title);
        QFETCH(QStringList, values);
        QFETCH(QStringList, ascending);
        QFETCH(QStringList, descending);
        QList<TestDatabase::Student> students;
        for (int i = 0; i < values.size(); ++i) {
            // Each student gets the same group and supervisor, so only the column under test
            // decides the order.
            TestDatabase::Student student{QStringLiteral("Студент %1").arg(i), "01.02.2005", "ТМ-21",
                                          "Петров Пётр Петрович"};
            (title == "ФИО" ? student.fio : student.birthDate) = shown(values[i]);
            students.append(student);
        }
        Program program(students);
        QStringList asRead;
        // The expected read order uses shown() as well, because the grid displays both kNull and
        // "" as an empty cell.
        for (const QString& value : values)
            asRead.append(shown(value));
        QVERIFY(checkThreeClicks(frmMain->dbgrd1, title, asRead, ascending, descending));
    }

    // Numbers another program stored in a column of its own, added to the groups' list: integers
    // compare as integers, also beyond 2^53, where doubles no longer tell them apart, and
    // against reals. A server's column holds one type, so integers and reals meet only in a file.
    void numbersAsStored_data()
    {
        QTest::addColumn<QString>("fileType");
        // The values are inserted one row each, so the key order is the list order.
        QTest::addColumn<QStringList>("values"); // SQL literals, in key order
        QTest::addColumn<QStringList>("ascending");

        // 9007199254740993 is 2^53 + 1, which rounds to 2^53 as a double. "-9223372036854775807 -
        // 1" yields the smallest 64-bit integer, which the grid shows as -9223372036854775808.
        QTest::newRow("integers beyond 2^53")
            << "INTEGER"
            << QStringList{"9007199254740993", "9007199254740992", "-9007199254740992", "-9007199254740993",
                           "9223372036854775807", "-9223372036854775807 - 1", "9223372036854775806"}
            << QStringList{"-9223372036854775808", "-9007199254740993", "-9007199254740992", "9007199254740992",
                           "9007199254740993", "9223372036854775806", "9223372036854775807"};
        // An empty file type adds the column with no declared type, so the file keeps integers and
        // reals side by side. 9007199254740993 must still sort above 9007199254740992.0, which it
        // equals as a double. "1e300" is displayed as "1e+300".
        QTest::newRow("integers and reals")
            << ""
            << QStringList{"9007199254740993", "9007199254740992.0", "9007199254740991", "9007199254740994.0",
                           "1e300", "-0.5", "-9007199254740993", "0.1"}
            << QStringList{"-9007199254740993", "-0.5", "0.1", "9007199254740991", "9007199254740992",
                           "9007199254740993", "9007199254740994", "1e+300"};
    }

    void numbersAsStored()
    {
        QFETCH(QString, fileType);
        QFETCH(QStringList, values);
        QFETCH(QStringList, ascending);
        // The server always gets a bigint column, so mixed integers and reals cannot be stored
        // there.
        if (TestDatabase::onServer() && fileType.isEmpty())
            QSKIP("a column on the server holds numbers of one type");
        TestDatabase db(kGroupOfSeven, {}, {"Петров Пётр Петрович"});
        // The column and the rows are written before FormSet creates the forms, so their first
        // read of the groups already includes the new column.
        QStringList statements{QStringLiteral("ALTER TABLE \"Gruppa\" ADD COLUMN \"Кабинет\" %1")
                                   .arg(TestDatabase::onServer() ? QStringLiteral("bigint") : fileType)};
        // The group names come from statements.size(), which grows with each insert, so they run
        // ТМ-1, ТМ-2 and so on without repeating.
        for (const QString& value : values)
            statements.append(
                QStringLiteral("INSERT INTO \"Gruppa\" (\"Группа\", \"Кабинет\") VALUES ('ТМ-%1', %2)")
                    .arg(statements.size())
                    .arg(value));
        QVERIFY(db.execute(statements));
        FormSet forms(db.path());
        forms.create();
        frmMain->showMaximized();
        QVERIFY(QTest::qWaitForWindowActive(frmMain));
        QVERIFY(inDialog([] { chooseCommand(frmMain->N3); },
                         [&] {
                             DbGrid* grid = frmSprav->dbgrd1;
                             // The read order is taken from the grid itself, because the expected
                             // lists give only the displayed text of the sorted values. The size
                             // check confirms that every inserted row appears.
                             const QStringList asRead = columnOf(grid, "Кабинет");
                             QCOMPARE(asRead.size(), values.size());
                             // No two values are equal, so descending is the exact reverse of
                             // ascending.
                             QVERIFY(checkThreeClicks(grid, "Кабинет", asRead, ascending, reversed(ascending)));
                         }));
    }

    // Birth dates sort by the day in the program's date format, whatever the locale makes it.
    void datesInTheProgramsFormat_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::newRow("Russian, 15.03.2005") << QLocale(QLocale::Russian, QLocale::Russia);
        QTest::newRow("USA, 3/15/2005") << QLocale(QLocale::English, QLocale::UnitedStates);
        QTest::newRow("Britain, 15/03/2005") << QLocale(QLocale::English, QLocale::UnitedKingdom);
    }

    void datesInTheProgramsFormat()
    {
        QFETCH(QLocale, locale);
        // Only the default locale changes here. The next test's init restores Russian.
        QLocale::setDefault(locale);
        // Read in this order, the dates sort ascending as 01.12.2004, 02.03.2005, 15.03.2005,
        // 07.01.2006. The expected texts come from dateToText, so they match the program's format
        // under each locale.
        const QList<QDate> read = {QDate(2005, 3, 15), QDate(2004, 12, 1), QDate(2006, 1, 7), QDate(2005, 3, 2)};
        QList<QDate> sorted = read;
        std::sort(sorted.begin(), sorted.end());
        QList<TestDatabase::Student> students;
        QStringList asRead;
        for (const QDate& date : read) {
            asRead.append(dateToText(date));
            students.append({QStringLiteral("Студент %1").arg(students.size()), asRead.last(), "ТМ-21",
                             "Петров Пётр Петрович"});
        }
        QStringList ascending;
        for (const QDate& date : sorted)
            ascending.append(dateToText(date));
        Program program(students);
        QVERIFY(checkThreeClicks(frmMain->dbgrd1, "Дата_рождения", asRead, ascending, reversed(ascending)));
    }

    // Every grid of the program sorts its rows by a click on a title.
    void everyGridSorts_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::newRow("main window") << "main window";
        QTest::newRow("name panel") << "name panel";
        QTest::newRow("date panel") << "date panel";
        QTest::newRow("group panel") << "group panel";
        QTest::newRow("supervisor panel") << "supervisor panel";
        QTest::newRow("ОТЧЕТЫ") << "ОТЧЕТЫ";
        QTest::newRow("РЕДАКТИРОВАТЬ ЗАПИСЬ") << "РЕДАКТИРОВАТЬ ЗАПИСЬ";
        QTest::newRow("СПРАВОЧНИКИ, groups") << "СПРАВОЧНИКИ, groups";
        QTest::newRow("СПРАВОЧНИКИ, supervisors") << "СПРАВОЧНИКИ, supervisors";
    }

    void everyGridSorts()
    {
        // Each row names one grid. The branches below open it, and each fills it with a different
        // subset of kGroupOfSeven.
        QFETCH(QString, grid);
        Program program(kGroupOfSeven);
        const QStringList read = namesOf(kGroupOfSeven);
        const auto byName = [&](DbGrid* target, const QStringList& asRead, const QStringList& sorted) {
            QVERIFY(checkThreeClicks(target, "ФИО", asRead, sorted, reversed(sorted)));
        };
        if (grid == "main window") {
            byName(frmMain->dbgrd1, read, kSevenByName);
        } else if (grid == "name panel") {
            program.findEveryone();
            byName(frmMain->dbgrd2, read, kSevenByName);
        } else if (grid == "date panel") {
            frmMain->dtp1->setFocus();
            // The digits typed fill day, month and year, giving 1 September 2005, the birth date
            // of Сидоров, Ёлкин and Борисов.
            QTest::keyClicks(frmMain->dtp1, "01092005");
            QCOMPARE(frmMain->dtp1->date(), QDate(2005, 9, 1));
            QTest::mouseClick(frmMain->btn4, Qt::LeftButton);
            byName(frmMain->dbgrd3, {"Сидоров Ян", "Ёлкин Лев", "Борисов Ян"},
                   {"Борисов Ян", "Ёлкин Лев", "Сидоров Ян"});
        } else if (grid == "group panel") {
            // Index 0 of the group list is expected to be ТМ-21, whose four students are shown in
            // key order.
            QVERIFY(chooseFromList(frmMain->dblkcbb1, 0));
            QCOMPARE(frmMain->dblkcbb1->currentText(), "ТМ-21");
            QTest::mouseClick(frmMain->btn7, Qt::LeftButton);
            byName(frmMain->dbgrd4, {"Сидоров Ян", "Ёлкин Лев", "Ежов Пётр", "Коваль Ян"},
                   {"Ежов Пётр", "Ёлкин Лев", "Коваль Ян", "Сидоров Ян"});
        } else if (grid == "supervisor panel") {
            // Index 1 is Сидорова Анна Ивановна, whose students' names are already in ascending
            // order. For them, the read order and the ascending order coincide.
            QVERIFY(chooseFromList(frmMain->dblkcbb2, 1));
            QCOMPARE(frmMain->dblkcbb2->currentText(), "Сидорова Анна Ивановна");
            QTest::mouseClick(frmMain->btn10, Qt::LeftButton);
            byName(frmMain->dbgrd5, {"Абрамова Ева", "Борисов Ян", "Коваль Ян"},
                   {"Абрамова Ева", "Борисов Ян", "Коваль Ян"});
            // Already in order by name: the dates show the descending order too.
            QVERIFY(checkThreeClicks(frmMain->dbgrd5, "Дата_рождения", {"28.02.2006", "01.09.2005", "30.06.2005"},
                                     {"30.06.2005", "01.09.2005", "28.02.2006"},
                                     {"28.02.2006", "01.09.2005", "30.06.2005"}));
        } else if (grid == "ОТЧЕТЫ") {
            QVERIFY(inDialog([] { chooseCommand(frmMain->N4); },
                             [] {
                                 // The year 2006 leaves Абрамова Ева and Яковлева Ия, read as
                                 // 28.02.2006 and 09.01.2006.
                                 typeText(frmOtchet->edt1, "2006");
                                 QTest::mouseClick(frmOtchet->btn1, Qt::LeftButton);
                                 QVERIFY(checkThreeClicks(frmOtchet->dbgrd1, "Дата_рождения",
                                                          {"28.02.2006", "09.01.2006"}, {"09.01.2006", "28.02.2006"},
                                                          {"28.02.2006", "09.01.2006"}));
                             }));
        } else if (grid == "РЕДАКТИРОВАТЬ ЗАПИСЬ") {
            QVERIFY(inDialog([] { chooseCommand(frmMain->N2); },
                             [&] { byName(frmEdit->dbgrd1, read, kSevenByName); }));
            // The main grid shows the same data set, in the same order.
            QCOMPARE(columnOf(frmMain->dbgrd1, "ФИО"), read);
        } else if (grid == "СПРАВОЧНИКИ, groups" || grid == "СПРАВОЧНИКИ, supervisors") {
            // An entry from another workplace that belongs first.
            const bool groups = grid.endsWith("groups");
            // The row is inserted straight into the database, after the program has read its
            // lists. Its name sorts before the existing ones.
            QVERIFY(program.db.execute({groups ? "INSERT INTO \"Gruppa\" (\"Группа\") VALUES ('АБ-11')"
                                               : "INSERT INTO \"Rukov\" (\"Руководитель\") VALUES ('Алексеев Ян')"}));
            QVERIFY(inDialog([] { chooseCommand(frmMain->N3); },
                             [&] {
                                 DbGrid* target = groups ? frmSprav->dbgrd1 : frmSprav->dbgrd2;
                                 DbNavigator* navigator = groups ? frmSprav->dbnvgr1 : frmSprav->dbnvgr2;
                                 // Refresh rereads the table, which brings in the new row and
                                 // leaves it where the read put it, not in sorted order.
                                 QTest::mouseClick(navigator->button(DbNavigator::Refresh), Qt::LeftButton);
                                 const QString title = groups ? "Группа" : "Руководитель";
                                 const QStringList asRead = columnOf(target, title);
                                 QStringList sorted = asRead;
                                 // std::sort uses QString's operator<, which compares UTF-16 code
                                 // units. The check below makes sure the read order actually
                                 // differs, so the sort check cannot pass trivially.
                                 std::sort(sorted.begin(), sorted.end());
                                 QVERIFY(asRead != sorted);
                                 QVERIFY(checkThreeClicks(target, title, asRead, sorted, reversed(sorted)));
                                 // The lists to choose from offer the same rows in that order, whatever
                                 // order the grid shows.
                                 QVERIFY(clickTitle(target, title));
                                 DbLookupComboBox* box = groups ? frmMain->dblkcbb1 : frmMain->dblkcbb2;
                                 QStringList offered;
                                 for (int i = 0; i < box->count(); ++i)
                                     offered.append(box->itemText(i));
                                 QCOMPARE(offered, sorted);
                             }));
        } else {
            QFAIL("unknown grid");
        }
    }

    // The student current before a click stays current after it, in the grid and in the boxes.
    void currentStudentStays()
    {
        // Every check below follows Борисов Ян, row 3 in key order.
        Program program(kGroupOfSeven);
        DbGrid* grid = frmMain->dbgrd1;
        clickCell(grid, 3, 0);
        QCOMPARE(currentName(grid), "Борисов Ян");
        // The three clicks move him to row 1 in ascending order, row 5 in descending order, and
        // back to row 3.
        for (const int expectedRow : {1, 5, 3}) {
            QVERIFY(clickTitle(grid, "ФИО"));
            QCOMPARE(grid->currentIndex().row(), expectedRow);
            QCOMPARE(currentName(grid), "Борисов Ян");
            QCOMPARE(frmMain->dbedt1->text(), "Борисов Ян");
            QCOMPARE(DM->tblMain->fieldByName("ФИО")->asString(), "Борисов Ян");
            // The vertical header marks the current record's row with ▶, so the marker has to move
            // with the record.
            QCOMPARE(grid->model()->headerData(expectedRow, Qt::Vertical).toString(), QStringLiteral("\u25B6"));
        }
        // Moving on from the sorted list goes by what the grid shows.
        QVERIFY(clickTitle(grid, "ФИО"));
        // In the sorted list, Ежов Пётр follows Борисов Ян, so Next is expected to land on him.
        QTest::mouseClick(frmMain->dbnvgr1->button(DbNavigator::Next), Qt::LeftButton);
        QCOMPARE(frmMain->dbedt1->text(), "Ежов Пётр");
    }

    // What the operator typed is saved (or, untouched, dropped) before the rows move.
    void pendingRowIsSettled_data()
    {
        QTest::addColumn<QString>("pending");
        QTest::newRow("a name typed into a cell left open") << "typed into a cell";
        QTest::newRow("a new row left empty") << "empty new row";
        QTest::newRow("a name typed into РЕДАКТИРОВАТЬ ЗАПИСЬ") << "typed into the dialog";
    }

    void pendingRowIsSettled()
    {
        QFETCH(QString, pending);
        Program program(kGroupOfSeven);
        // Each case ends with the ascending list, adjusted for the name that was saved.
        QStringList expected = kSevenByName;
        if (pending == "typed into the dialog") {
            QVERIFY(inDialog([] { chooseCommand(frmMain->N2); },
                             [] {
                                 // The first row, Сидоров Ян, renamed without СОХРАНИТЬ.
                                 frmEdit->dbedt1->setFocus();
                                 // selectAll makes the typed text replace Сидоров Ян instead of
                                 // being added to it.
                                 frmEdit->dbedt1->selectAll();
                                 typeText(frmEdit->dbedt1, "Аарон Ян");
                                 QVERIFY(clickTitle(frmEdit->dbgrd1, "ФИО"));
                                 // "Аарон Ян" sorts before "Абрамова Ева", so the saved, renamed
                                 // record is expected at row 0 and still current.
                                 QCOMPARE(currentName(frmEdit->dbgrd1), "Аарон Ян");
                                 QCOMPARE(frmEdit->dbgrd1->currentIndex().row(), 0);
                             }));
            expected.removeOne("Сидоров Ян");
            expected.prepend("Аарон Ян");
            // The dialog's grid and the main grid show the same data set, so the main grid shows
            // the dialog's ascending order.
            QCOMPARE(columnOf(frmMain->dbgrd1, "ФИО"), expected);
        } else {
            program.findEveryone();
            DbGrid* grid = frmMain->dbgrd2;
            grid->setFocus();
            if (pending == "typed into a cell") {
                // Row 0 in key order is Сидоров Ян, whom the typed name replaces. "Яшин Ян" sorts
                // after "Яковлева Ия", so it goes last.
                grid->setCurrentIndex(grid->model()->index(0, 0));
                QVERIFY(typeIntoOpenCell(grid, "Яшин Ян"));
                expected.removeOne("Сидоров Ян");
                expected.append("Яшин Ян");
            } else {
                // Insert adds an eighth, empty row. The click must drop it unsaved, which leaves
                // exactly the seven names.
                QTest::keyClick(grid, Qt::Key_Insert);
                QCOMPARE(grid->model()->rowCount(), 8);
            }
            QVERIFY(clickTitle(grid, "ФИО"));
            QCOMPARE(columnOf(grid, "ФИО"), expected);
            // Browse shows that the edit or the empty insert was settled before the sort, not left
            // open.
            QCOMPARE(DM->qryZapros1->state(), DataSet::State::Browse);
            if (pending == "typed into a cell")
                QCOMPARE(currentName(grid), "Яшин Ян");
        }
        // Each expected name must be in the stored table, and the table must still hold 7 rows. A
        // rename must update its row, and the empty row must not be stored.
        const QString stored = DatabaseDump::table(program.db.path(), "Main").join('\n');
        for (const QString& name : expected)
            QVERIFY2(stored.contains(name), qPrintable(name));
        QCOMPARE(DatabaseDump::table(program.db.path(), "Main").size(), 7);
    }

    // A pending row that cannot be saved keeps what was typed, and the rows keep their order.
    void failedSaveKeepsTheOrder()
    {
        Program program(kGroupOfSeven);
        program.findEveryone();
        DbGrid* grid = frmMain->dbgrd2;
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, 0));
        // Renaming the record in the database, as another workplace would, makes saving the cell's
        // edit fail when the title is clicked.
        QVERIFY(program.db.execute({"UPDATE \"Main\" SET \"ФИО\" = 'Сидоров Ян Ильич' WHERE \"ФИО\" = 'Сидоров Ян'"}));
        QVERIFY(typeIntoOpenCell(grid, "Яшин Ян"));
        // Collects the message boxes shown from here on, so the test can check there is exactly
        // one and read its text.
        MessageBoxes::Recorder boxes;
        QVERIFY(clickTitle(grid, "ФИО"));
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY2(boxes.shown.first().text.contains("изменили или удалили на другом рабочем месте"),
                 qPrintable(boxes.shown.first().text));
        // After the failed save there is no sort: no mark, the data set still in Edit, and rows 1
        // to 6 still in key order.
        QCOMPARE(sortMark(grid), QString());
        QCOMPARE(DM->qryZapros1->state(), DataSet::State::Edit);
        // Row 0 is left out because it holds the pending edit. The field below shows that the
        // typed name was kept.
        QCOMPARE(columnOf(grid, "ФИО").mid(1), namesOf(kGroupOfSeven).mid(1));
        QCOMPARE(DM->qryZapros1->fieldByName("ФИО")->asString(), "Яшин Ян");
    }

    // ПЕЧАТЬ writes the rows in the order the grid shows them.
    void printFollowsTheGrid()
    {
        Program program(kGroupOfSeven);
        program.findEveryone();
        DbGrid* grid = frmMain->dbgrd2;
        // Sorted by birth date, Ежов Пётр (17.07.2004) comes first. Every row's four columns are
        // compared with what ПЕЧАТЬ writes.
        QVERIFY(clickTitle(grid, "Дата_рождения"));
        const QStringList byDate = gridRows(grid);
        QCOMPARE(byDate.first(), "Ежов Пётр|17.07.2004|ТМ-21|Петров Пётр Петрович");
        QCOMPARE(program.print(frmMain->btn2), byDate);
        QVERIFY(clickTitle(grid, "ФИО"));
        QCOMPARE(program.print(frmMain->btn2), gridRows(grid));
        QVERIFY(clickTitle(grid, "ФИО"));
        QCOMPARE(program.print(frmMain->btn2), gridRows(grid));
        QCOMPARE(columnOf(grid, "ФИО"), reversed(kSevenByName));

        QVERIFY(inDialog([] { chooseCommand(frmMain->N4); },
                         [&] {
                             // With no year typed, the report lists the rows it finds. Two clicks
                             // sort them descending by date, which puts Абрамова Ева (28.02.2006)
                             // first.
                             QTest::mouseClick(frmOtchet->btn1, Qt::LeftButton);
                             QVERIFY(clickTitle(frmOtchet->dbgrd1, "Дата_рождения"));
                             QVERIFY(clickTitle(frmOtchet->dbgrd1, "Дата_рождения"));
                             const QStringList rows = gridRows(frmOtchet->dbgrd1);
                             QCOMPARE(rows.first(), "Абрамова Ева|28.02.2006|ЭС-32|Сидорова Анна Ивановна");
                             QCOMPARE(program.print(frmOtchet->btn2), rows);
                         }));
    }

    // The order lasts until the rows are read again.
    void sortEndsWhenTheRowsAreReadAgain_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("обновить") << "обновить";
        QTest::newRow("НАЙТИ") << "НАЙТИ";
        QTest::newRow("СБРОС, then НАЙТИ") << "СБРОС";
    }

    void sortEndsWhenTheRowsAreReadAgain()
    {
        QFETCH(QString, how);
        Program program(kGroupOfSeven);
        program.findEveryone();
        DbGrid* grid = frmMain->dbgrd2;
        QVERIFY(clickTitle(grid, "ФИО"));
        QCOMPARE(columnOf(grid, "ФИО"), kSevenByName);
        // Three ways to read the rows again: the navigator's Refresh, НАЙТИ alone, and СБРОС
        // followed by НАЙТИ.
        if (how == "обновить") {
            QTest::mouseClick(frmMain->dbnvgr2->button(DbNavigator::Refresh), Qt::LeftButton);
        } else {
            if (how == "СБРОС") {
                QTest::mouseClick(frmMain->btn3, Qt::LeftButton);
                // СБРОС empties the grid, and the mark has to go with its rows.
                QCOMPARE(grid->model()->rowCount(), 0);
                QCOMPARE(sortMark(grid), QString());
            }
            program.findEveryone();
        }
        // After rereading, the grid is back in key order with no mark, so the sort only changed
        // what the grid shows.
        QCOMPARE(columnOf(grid, "ФИО"), namesOf(kGroupOfSeven));
        QCOMPARE(sortMark(grid), QString());
        // Nothing was stored by the sort.
        QCOMPARE(DatabaseDump::table(program.db.path(), "Main").size(), 7);
    }
};

VELMORA_GUI_TEST_MAIN(SortingTest)
#include "tst_sorting.moc"
