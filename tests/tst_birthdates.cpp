// A birth date the operator types is stored in the program's form, which the reports find by its
// end, wherever it is typed: the two dialogs' boxes, the edit dialog's grid, a search panel's grid
// and the reports' grid. A text that is no date is stored only when the operator says so; "Нет"
// keeps the record pending as typed. Dates already stored stay as they are.

#include "DialogDriver.h"
#include "GridContents.h"
#include "OperatorInput.h"
#include "TestProgram.h"
#include "TypeText.h"

#include "app/Application.h"
#include "common/MessageBoxes.h"
#include "data/Schema.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "dbwidgets/DbEdit.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbNavigator.h"
#include "forms/TfrmEdit.h"
#include "forms/TfrmInsert.h"
#include "forms/TfrmMain.h"
#include "forms/TfrmOtchet.h"

#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QtTest>

#include <functional>

namespace {

const QString kAdded = QStringLiteral("ЗАПИСЬ ДОБАВЛЕНА В БАЗУ ДАННЫХ");
const QString kEdited = QStringLiteral("ЗАПИСЬ ОТРЕДАКТИРОВАНА");
const QString kNewStudent = QStringLiteral("Новиков Олег Ильич");

QString question(const QString& text)
{
    return QStringLiteral("Дата рождения «%1» не является датой. Записать как есть?").arg(text);
}

// One place where the operator types a birth date, with what stores it there. The student is
// the second one of the fixture (row 1), or in the new-record dialog a new student.
struct Place {
    DataSet* dataSet = nullptr;
    // Types the text as the birth date; false (the failure reported) when it could not be typed.
    std::function<bool(const QString&)> type;
    // Types the text as the student's full name, as type does (not in the new-record dialog,
    // where the new student's name is typed as the dialog opens).
    std::function<bool(const QString&)> typeName;
    // Does what stores the record there: the dialog's button, the navigator's ✓, another row.
    std::function<void()> store;
    // What the box or the cell shows as the birth date.
    std::function<QString()> shown;
    // The message a stored record is confirmed with, if any.
    QString confirmation;
};

// Replaces the text of the grid's current cell as the operator does: F2, the text over the
// old one (Backspace for none), Enter.
[[nodiscard]] bool typeIntoGridCell(DbGrid* grid, const QString& text)
{
    if (!text.isEmpty())
        return typeIntoCell(grid, text);
    if (!typeIntoOpenCell(grid, QString()))
        return false;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    return true;
}

Place gridPlace(DbGrid* grid, std::function<void()> store)
{
    const int dateColumn = 1; // ФИО, Дата_рождения, Группа, Руководитель
    Place place;
    place.dataSet = grid->dataSet();
    place.type = [grid, dateColumn](const QString& text) {
        clickCell(grid, 1, dateColumn);
        return typeIntoGridCell(grid, text);
    };
    place.typeName = [grid](const QString& text) {
        clickCell(grid, 1, 0);
        return typeIntoCell(grid, text);
    };
    place.store = std::move(store);
    place.shown = [grid, dateColumn] { return grid->model()->index(1, dateColumn).data().toString(); };
    return place;
}

// Opens the window of a place as the operator does and acts in it; false when the test failed.
[[nodiscard]] bool atPlace(const QString& where, const std::function<void(const Place&)>& act)
{
    if (where == "НОВАЯ ЗАПИСЬ") {
        return inDialog([] { chooseCommand(frmMain->N1); },
                        [&] {
                            typeInto(frmInsert->dbedt1, kNewStudent, frmInsert->edt1);
                            Place place;
                            place.dataSet = DM->tblMain;
                            place.type = [](const QString& text) { return typeOver(frmInsert->edt1, text); };
                            place.store = [] { QTest::mouseClick(frmInsert->btn1, Qt::LeftButton); };
                            place.shown = [] { return frmInsert->edt1->text(); };
                            place.confirmation = kAdded;
                            act(place);
                        });
    }
    if (where == "РЕДАКТИРОВАТЬ ЗАПИСЬ: поле") {
        clickCell(frmMain->dbgrd1, 1, 0);
        return inDialog([] { chooseCommand(frmMain->N2); },
                        [&] {
                            Place place;
                            place.dataSet = DM->tblMain;
                            place.type = [](const QString& text) {
                                if (!typeOver(frmEdit->dbedt_, text))
                                    return false;
                                QTest::mouseClick(frmEdit->dbedt1, Qt::LeftButton); // the box hands its text over
                                return true;
                            };
                            place.typeName = [](const QString& text) {
                                typeInto(frmEdit->dbedt1, text, frmEdit->dbedt_);
                                return !QTest::currentTestFailed();
                            };
                            place.store = [] { QTest::mouseClick(frmEdit->btn1, Qt::LeftButton); };
                            place.shown = [] { return frmEdit->dbedt_->text(); };
                            place.confirmation = kEdited;
                            act(place);
                        });
    }
    if (where == "РЕДАКТИРОВАТЬ ЗАПИСЬ: таблица") {
        return inDialog([] { chooseCommand(frmMain->N2); },
                        [&] {
                            Place place =
                                gridPlace(frmEdit->dbgrd1, [] { QTest::mouseClick(frmEdit->btn1, Qt::LeftButton); });
                            place.confirmation = kEdited;
                            act(place);
                        });
    }
    if (where == "ПОИСК ПО ФИО") {
        QTest::mouseClick(frmMain->btn1, Qt::LeftButton); // an empty box finds every student
        act(gridPlace(frmMain->dbgrd2, [] { clickButton(frmMain->dbnvgr2, DbNavigator::Post); }));
        return !QTest::currentTestFailed();
    }
    if (where == "ОТЧЕТЫ") {
        return inDialog([] { chooseCommand(frmMain->N4); },
                        [&] {
                            QTest::mouseClick(frmOtchet->btn1, Qt::LeftButton); // an empty box finds every date
                            // The grid has no navigator: the record is stored when the operator moves on.
                            act(gridPlace(frmOtchet->dbgrd1, [] { clickCell(frmOtchet->dbgrd1, 0, 0); }));
                        });
    }
    HELPER_FAIL(qPrintable("no such place: " + where));
}

const QStringList kPlaces{"НОВАЯ ЗАПИСЬ", "РЕДАКТИРОВАТЬ ЗАПИСЬ: поле", "РЕДАКТИРОВАТЬ ЗАПИСЬ: таблица", "ПОИСК ПО ФИО",
                          "ОТЧЕТЫ"};

// The birth dates stored now, in key order.
QStringList birthDates(const TestProgram& program)
{
    return program.db.column(Schema::kMain, Schema::kBirthDate);
}

// The fixture's dates with the place's student given a date: the new student's comes last.
QStringList withDate(const QStringList& before, const QString& where, const QString& date)
{
    QStringList dates = before;
    if (where == "НОВАЯ ЗАПИСЬ")
        dates.append(date);
    else
        dates[1] = date;
    return dates;
}

} // namespace

class TestBirthDates : public QObject {
    Q_OBJECT

private slots:
    void init();
    void typedDateIsStoredInTheProgramsForm_data();
    void typedDateIsStoredInTheProgramsForm();
    void noKeepsTheRecordPendingToBeCorrected_data();
    void noKeepsTheRecordPendingToBeCorrected();
    void storedDatesAreLeftAsTheyAre_data();
    void storedDatesAreLeftAsTheyAre();
    void endingTheProgramAsksAboutAPendingDate_data();
    void endingTheProgramAsksAboutAPendingDate();
    void printingAsksAboutAPendingDate();
};

void TestBirthDates::init()
{
    // The program's form of a date is the Russian one here, whatever the locale the test runs in.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void TestBirthDates::typedDateIsStoredInTheProgramsForm_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("asked"); // and answered "Да"

    struct Case {
        const char* name;
        QString typed;
        QString stored;
        bool asked;
    };
    const QList<Case> cases{
        {"day and month without zeros", "1.9.2009", "01.09.2009", false},
        {"dashes", "01-09-2009", "01.09.2009", false},
        {"the year first", "2009-09-01", "01.09.2009", false},
        {"slashes, the day first", "1/9/2009", "01.09.2009", false},
        {"spaces around", " 01.09.2009 ", "01.09.2009", false},
        {"the program's own form", "01.09.2009", "01.09.2009", false},
        {"empty", "", "", false},
        {"a day the month lacks, stored as it is", "31.02.2009", "31.02.2009", true},
        {"words, stored as they are", "весна 2009", "весна 2009", true},
        {"a two-digit year is no date", "1.9.09", "1.9.09", true},
    };
    for (const QString& where : kPlaces) {
        for (const Case& c : cases)
            QTest::addRow("%s: %s", qPrintable(where), c.name) << where << c.typed << c.stored << c.asked;
    }
}

void TestBirthDates::typedDateIsStoredInTheProgramsForm()
{
    QFETCH(QString, where);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(bool, asked);

    TestProgram program;
    QVERIFY(program.show());
    const QStringList before = birthDates(program);
    MessageBoxes::Recorder boxes;
    boxes.answers = {true};
    QString confirmation;
    QString shownAfter;
    if (!atPlace(where, [&](const Place& place) {
            if (!place.type(typed))
                return;
            place.store();
            confirmation = place.confirmation;
            QCOMPARE(place.dataSet->state(), DataSet::State::Browse);
            shownAfter = place.shown();
        }))
        return;

    QStringList expected = asked ? QStringList{question(typed.trimmed())} : QStringList{};
    if (!confirmation.isEmpty())
        expected.append(confirmation);
    QCOMPARE(boxes.texts(), expected);
    QCOMPARE(birthDates(program), withDate(before, where, stored));
    QCOMPARE(shownAfter, stored); // the operator sees what was stored
}

void TestBirthDates::noKeepsTheRecordPendingToBeCorrected_data()
{
    QTest::addColumn<QString>("where");
    for (const QString& where : kPlaces)
        QTest::newRow(qPrintable(where)) << where;
}

// "Нет" leaves the window open and the record pending with the text as typed; the operator
// corrects it and stores it, and is not asked again.
void TestBirthDates::noKeepsTheRecordPendingToBeCorrected()
{
    QFETCH(QString, where);
    TestProgram program;
    QVERIFY(program.show());
    const QStringList before = birthDates(program);
    const QStringList names = program.db.names();
    MessageBoxes::Recorder boxes;
    boxes.answers = {false};
    QString confirmation;
    if (!atPlace(where, [&](const Place& place) {
            QWidget* window = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : frmMain;
            if (!place.type(QStringLiteral("31.02.2009")))
                return;
            const int row = place.dataSet->currentRow();
            place.store();
            QCOMPARE(boxes.texts(), QStringList{question("31.02.2009")});
            QVERIFY(window->isVisible());
            QCOMPARE(place.dataSet->state(), where == "НОВАЯ ЗАПИСЬ" ? DataSet::State::Insert : DataSet::State::Edit);
            QCOMPARE(place.dataSet->currentRow(), row);
            QCOMPARE(place.shown(), QStringLiteral("31.02.2009"));
            QCOMPARE(birthDates(program), before);

            if (!place.type(QStringLiteral("1.9.2009")))
                return;
            place.store();
            confirmation = place.confirmation;
        }))
        return;

    QStringList expected{question("31.02.2009")};
    if (!confirmation.isEmpty())
        expected.append(confirmation);
    QCOMPARE(boxes.texts(), expected);
    QCOMPARE(birthDates(program), withDate(before, where, "01.09.2009"));
    QCOMPARE(program.db.names().mid(0, names.size()), names);
}

void TestBirthDates::storedDatesAreLeftAsTheyAre_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("date"); // the student's stored birth date
    for (const QString& where : kPlaces.mid(1)) {
        QTest::addRow("%s: a date in another form", qPrintable(where)) << where << "1.9.2009";
        QTest::addRow("%s: a text that is no date", qPrintable(where)) << where << "весна 2009";
    }
}

// A student whose birth date was stored in another form, or is no date, has another field
// changed: the date stays exactly as it was, and nothing is asked.
void TestBirthDates::storedDatesAreLeftAsTheyAre()
{
    QFETCH(QString, where);
    QFETCH(QString, date);
    QList<TestDatabase::Student> students = TestDatabase::defaultStudents();
    students[1].birthDate = date;
    TestProgram program(students);
    QVERIFY(program.show());
    const QStringList before = birthDates(program);
    MessageBoxes::Recorder boxes;
    if (!atPlace(where, [&](const Place& place) {
            if (!place.typeName(QStringLiteral("Борисова-Ким Анна Олеговна")))
                return;
            place.store();
            QCOMPARE(place.dataSet->state(), DataSet::State::Browse);
        }))
        return;
    QCOMPARE(errorTexts(boxes), QStringList{});
    QCOMPARE(program.db.names().at(1), QStringLiteral("Борисова-Ким Анна Олеговна"));
    QCOMPARE(birthDates(program), before);
    for (const MessageBoxes::Shown& box : boxes.shown)
        QVERIFY2(box.kind != MessageBoxes::Kind::Question, qPrintable(box.text));
}

void TestBirthDates::endingTheProgramAsksAboutAPendingDate_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("ВЫХОД") << false;
    QTest::newRow("the main window's close box") << true;
}

// A new student left pending in "НОВАЯ ЗАПИСЬ" with a birth date that is no date: ending the
// program asks; "Нет" keeps the program open with the record, and the next end, answered "Да",
// stores it as typed.
void TestBirthDates::endingTheProgramAsksAboutAPendingDate()
{
    QFETCH(bool, closeBox);
    TestDatabase db;
    QVERIFY(db.filled());
    const QStringList names = db.names();
    MessageBoxes::Recorder boxes;
    boxes.answers = {false, true};
    int code = -1;
    QVERIFY(whileProgramRuns([&] { code = static_cast<Application*>(qApp)->run(db.path()); },
                             [&] {
                                 if (!inDialog([] { chooseCommand(frmMain->N1); },
                                               [] {
                                                   typeInto(frmInsert->dbedt1, kNewStudent, frmInsert->edt1);
                                                   QVERIFY(typeOver(frmInsert->edt1, QStringLiteral("весна 2009")));
                                               }))
                                     return;
                                 QVERIFY(backToMainWindow());
                                 if (closeBox)
                                     frmMain->close();
                                 else
                                     chooseCommand(frmMain->N9);
                                 QCOMPARE(boxes.texts(), QStringList{question("весна 2009")});
                                 QVERIFY(frmMain->isVisible());
                                 QCOMPARE(DM->tblMain->state(), DataSet::State::Insert);
                                 QCOMPARE(db.names(), names);
                                 chooseCommand(frmMain->N9);
                             }));
    QCOMPARE(code, 0);
    QCOMPARE(boxes.texts(), (QStringList{question("весна 2009"), question("весна 2009")}));
    QCOMPARE(db.names(), names + QStringList{kNewStudent});
    QCOMPARE(db.column(Schema::kMain, Schema::kBirthDate).last(), QStringLiteral("весна 2009"));
}

// A date typed into a found student and not yet stored is asked about when the list is
// printed: after "Нет" nothing is printed and the row waits; after "Да" it is stored and printed.
void TestBirthDates::printingAsksAboutAPendingDate()
{
    TestProgram program;
    QVERIFY(program.show());
    const QStringList before = birthDates(program);
    PrintedWorkbooks printed;
    MessageBoxes::Recorder boxes;
    boxes.answers = {false, true};
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton); // an empty box finds every student
    clickCell(frmMain->dbgrd2, 1, 1);
    QVERIFY(typeIntoCell(frmMain->dbgrd2, QStringLiteral("весна 2006")));

    QCOMPARE(printed.print(frmMain->btn2), QStringList{"<nothing printed>"});
    QCOMPARE(boxes.texts(), QStringList{question("весна 2006")});
    QCOMPARE(DM->qryZapros1->state(), DataSet::State::Edit);
    QCOMPARE(birthDates(program), before);

    const QStringList rows = printed.print(frmMain->btn2);
    QCOMPARE(rows.value(1), QStringLiteral("%1|весна 2006|ЭС-32|Сидорова Анна Ивановна").arg(B));
    QCOMPARE(boxes.texts(), (QStringList{question("весна 2006"), question("весна 2006")}));
    QCOMPARE(birthDates(program), withDate(before, "ПОИСК ПО ФИО", "весна 2006"));
}

VELMORA_GUI_TEST_MAIN(TestBirthDates)

#include "tst_birthdates.moc"
