/*
 * Drives the program's dialogs through simulated mouse clicks and key presses, then checks what
 * the test database stores, which message boxes appeared and which record is current. Most tests
 * build a Program over a database holding the given students, groups and supervisors. They then
 * pass two functions to inDialog: the first opens a dialog through a menu command or button, and
 * the second performs the operator's steps inside it. Each data-driven test pairs an _data slot,
 * which declares columns and rows, with the slot of the same name, which reads them back with
 * QFETCH. Two small interpreters turn scripts such as "name X; save" into steps in the new-record
 * and edit dialogs. MessageBoxes::Recorder collects the boxes shown, and its scripted answers
 * decide any questions.
 */
#include "ChooseFromList.h"
#include "DialogDriver.h"
#include "GridContents.h"
#include "OperatorInput.h"
#include "TestProgram.h"
#include "TypeText.h"

#include "app/Application.h"
#include "app/FormSet.h"
#include "common/MessageBoxes.h"
#include "common/ProgramLocale.h"
#include "data/TDM.h"
#include "data/TypedStudent.h"
#include "db/Connection.h"
#include "db/DataSet.h"
#include "dbwidgets/DbEdit.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbLookupComboBox.h"
#include "dbwidgets/DbNavigator.h"
#include "forms/StudentChoice.h"
#include "forms/TfrmEdit.h"
#include "forms/TfrmInsert.h"
#include "forms/TfrmMain.h"
#include "forms/TfrmSprav.h"
#include "forms/TfrmZagruzka.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableView>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

// Registers DataSet::State with Qt's meta-type system so it can serve as a QTest data column;
// typedCellIsHandedOverBeforeTheNavigatorActs_data declares one with addColumn<DataSet::State>.
Q_DECLARE_METATYPE(DataSet::State)

namespace {

// The tests compare recorded box texts against this text as a whole list, so it must match the
// program's message exactly, letter case included.
const QString kAdded = QStringLiteral("ЗАПИСЬ ДОБАВЛЕНА В БАЗУ ДАННЫХ");
// Expected after a changed record is saved from the edit dialog; an unchanged save is expected to
// show no box at all.
const QString kEdited = QStringLiteral("ЗАПИСЬ ОТРЕДАКТИРОВАНА");

// The program with its main window shown, as the menu commands expect.
struct Program : TestProgram {
    // The defaults give three students, two groups and two supervisors. Lookup entries are chosen
    // by position, so "group 1" in a script picks ЭС-32 and "supervisor 0" picks the first
    // supervisor listed here.
    explicit Program(const QList<TestDatabase::Student>& students = TestDatabase::defaultStudents(),
                     const QStringList& supervisors = {QStringLiteral("Петров Пётр Петрович"),
                                                       QStringLiteral("Сидорова Анна Ивановна")})
        : TestProgram(students, {QStringLiteral("ТМ-21"), QStringLiteral("ЭС-32")}, supervisors)
    {
        // qWaitForWindowActive returns false after its timeout. The constructor only warns, so a
        // test whose window never activates goes on and fails later at its own checks.
        frmMain->show();
        if (!QTest::qWaitForWindowActive(frmMain))
            qWarning("the main window never became active");
    }
};

// The operator's choice: a click opens the list, a click on the entry chooses it.
[[nodiscard]] bool choose(DbLookupComboBox* lookup, int entry)
{
    // Returns chooseFromList's result unchanged. [[nodiscard]] makes every caller check whether
    // the entry was really chosen.
    return chooseFromList(lookup, entry);
}

// While it lives, message boxes are shown as the operator sees them, for a test that reads the
// box itself; an unscripted box fails the test again afterwards.
class RealBoxes {
public:
    // Installs an empty handler and keeps the one it replaces, so the destructor can put the
    // earlier behaviour back.
    RealBoxes()
        : m_previous(MessageBoxes::setUnscriptedHandler({}))
    {
    }
    // Restores the saved handler when the object leaves scope, so the change lasts only for the
    // test that declared it.
    ~RealBoxes() { MessageBoxes::setUnscriptedHandler(m_previous); }
    // Copying is forbidden because two objects would each restore the handler. A copy destroyed
    // first would put scripted failures back while the original still expects real boxes.
    RealBoxes(const RealBoxes&) = delete;
    RealBoxes& operator=(const RealBoxes&) = delete;

private:
    // The handler that was active before construction, reinstalled by the destructor.
    MessageBoxes::UnscriptedHandler m_previous;
};

// What the operator reads on a dialog of Qt's own: its title, its captions and its buttons, in
// their order on the screen.
QStringList wordsOn(QWidget* dialog)
{
    // The window title comes first, then the labels, then the buttons.
    QStringList words{dialog->windowTitle()};
    // Labels are kept in findChildren order and are not sorted. Only visible labels with non-empty
    // text are counted, so the list holds what is on screen.
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty())
            words.append(label->text());
    }
    // Buttons, unlike labels, are sorted by their position on screen.
    QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
    const auto place = [dialog](const QWidget* button) {
        // Maps the button's top-left corner into the dialog's coordinates, so buttons nested in
        // different layouts are compared on one coordinate system.
        const QPoint at = button->mapTo(dialog, QPoint());
        // The pair puts y first, so std::sort orders rows top to bottom and then left to right
        // within a row. For example, buttons at (y 300, x 400) and (y 300, x 500) come out in that
        // order, and any button at y 100 precedes both.
        return std::make_pair(at.y(), at.x());
    };
    std::sort(buttons.begin(), buttons.end(),
              [&place](const QPushButton* a, const QPushButton* b) { return place(a) < place(b); });
    // Hidden buttons are dropped only after sorting; their positions take part in the sort but
    // their texts are not returned.
    for (const QPushButton* button : buttons) {
        if (button->isVisible())
            words.append(button->text());
    }
    return words;
}

// The button of a dialog that declines: Cancel.
QAbstractButton* cancelButton(QWidget* dialog)
{
    // Looks through every QDialogButtonBox in the dialog and returns the first button whose role
    // is RejectRole.
    for (const QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* button : box->buttons()) {
            if (box->buttonRole(button) == QDialogButtonBox::RejectRole)
                return button;
        }
    }
    // No reject button was found. readAndCancel checks the result with QVERIFY, so a dialog
    // without one fails the test instead of hanging.
    return nullptr;
}

// Runs "op arg; op arg" in the new-record dialog: name, date, group, supervisor, save.
[[nodiscard]] bool runInsertScript(const QString& script)
{
    // SkipEmptyParts means a trailing ';' or a doubled ";;" yields no step. Each step's op is its
    // first word, and arg is everything after the first space. For "name   Новиков   Олег  Ильич "
    // the op is "name" and the arg keeps its leading and doubled spaces, which the insertDialog
    // row on spaces relies on.
    for (QString step : script.split(';', Qt::SkipEmptyParts)) {
        step = step.trimmed();
        const QString op = step.section(' ', 0, 0);
        const QString arg = step.section(' ', 1);
        if (op == "name") {
            // The name is typed into the bound name box; the date box is passed along with it.
            typeInto(frmInsert->dbedt1, arg, frmInsert->edt1);
        } else if (op == "date") {
            // A date that cannot be typed stops the script with false, and the remaining steps are
            // not run.
            if (!typeOver(frmInsert->edt1, arg))
                return false;
        } else if (op == "group") {
            // arg.toInt() yields 0 for text that is not a number, so a misspelt index chooses the
            // first entry.
            if (!choose(frmInsert->dblkcbb1, arg.toInt()))
                return false;
        } else if (op == "supervisor") {
            if (!choose(frmInsert->dblkcbb2, arg.toInt()))
                return false;
        } else if (op == "save") {
            // The click's outcome is not checked here. Callers read the recorded boxes and the
            // database afterwards.
            QTest::mouseClick(frmInsert->btn1, Qt::LeftButton);
        } else {
            // An op the script does not know is reported through HELPER_FAIL, with the whole step
            // in the message.
            HELPER_FAIL(qPrintable("unknown step of the new-record dialog: " + step));
        }
    }
    // Reached only when every step was recognised and no typing or choosing step reported failure.
    return true;
}

// Runs "op arg; op arg" in the edit dialog: name, find, reset, save.
[[nodiscard]] bool runEditScript(const QString& script)
{
    // Parsed exactly as in runInsertScript: the first word is the op and the rest is the argument.
    for (QString step : script.split(';', Qt::SkipEmptyParts)) {
        step = step.trimmed();
        const QString op = step.section(' ', 0, 0);
        const QString arg = step.section(' ', 1);
        if (op == "name") {
            // Types the new name into the record's name box; dbedt_ is passed along with it, as
            // typeInto expects.
            typeInto(frmEdit->dbedt1, arg, frmEdit->dbedt_);
        } else if (op == "find") {
            // "find" types the searched text over the search box, then clicks btn2 to search.
            if (!typeOver(frmEdit->edt1, arg))
                return false;
            QTest::mouseClick(frmEdit->btn2, Qt::LeftButton);
        } else if (op == "reset") {
            // Puts a non-empty text into the search box first. Otherwise the check after btn3
            // would pass even if btn3 cleared nothing.
            if (!typeOver(frmEdit->edt1, "что-то"))
                return false;
            QTest::mouseClick(frmEdit->btn3, Qt::LeftButton);
            // Only the search box is checked here. The editDialog row on reset shows that the
            // record's typed name survives.
            HELPER_COMPARE(frmEdit->edt1->text(), QString());
        } else if (op == "save") {
            // Saving is checked by the caller through the stored names and the recorded messages.
            QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
        } else {
            HELPER_FAIL(qPrintable("unknown step of the edit dialog: " + step));
        }
    }
    return true;
}

} // namespace

// QtTest runs each private slot as a test. A slot ending in _data is not run as a test; it
// supplies the rows for the slot of the same name.
class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void insertDialog_data();
    void insertDialog();
    void insertDialogAsksBeforeTheSameStudentAgain_data();
    void insertDialogAsksBeforeTheSameStudentAgain();
    void insertDialogLayout();
    void birthDateBoxKeepsItsTextToTheNextOpening();
    void refusedPostKeepsTheValues();
    void commonFailuresAreExplained_data();
    void commonFailuresAreExplained();
    void editDialog_data();
    void editDialog();
    void editDialogFindsByTheBeginningOfTheName_data();
    void editDialogFindsByTheBeginningOfTheName();
    void editDialogOnEmptyTableOrPendingNewRow_data();
    void editDialogOnEmptyTableOrPendingNewRow();
    void groupTypedInTheGridCell_data();
    void groupTypedInTheGridCell();
    void referenceBooksRenameAndDeleteLeaveStudentsAlone();
    void referenceBooksAllowDuplicateNames();
    void referenceBooksOpenAtTheStartOfTheNames_data();
    void referenceBooksOpenAtTheStartOfTheNames();
    void typedCellIsHandedOverBeforeTheNavigatorActs_data();
    void typedCellIsHandedOverBeforeTheNavigatorActs();
    void typedCellIsSavedByTheEditDialog();
    void aClickSelectsWithoutEditing();
    void pendingReferenceRowIsSettledByTheLookupBoxes_data();
    void pendingReferenceRowIsSettledByTheLookupBoxes();
    void wheelChangesALookupBoxOnlyWithTheFocus();
    void aVeryLongValueStaysWhole_data();
    void aVeryLongValueStaysWhole();
    void standardDialogsSpeakRussian_data();
    void standardDialogsSpeakRussian();
};

// Each row gives a script for the new-record dialog, the boxes expected, the four stored fields of
// the last row, and the row count afterwards. Program starts with three students, so 4 means
// exactly one row was added.
void TestDialogs::insertDialog_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("lastRow"); // ФИО, date, group, supervisor of the last stored row
    QTest::addColumn<int>("rows");

    // The first group and first supervisor of Program's defaults, which are entry 0 of each
    // lookup.
    const QString tm = "ТМ-21";
    const QString petrov = "Петров Пётр Петрович";
    QTest::newRow("a whole student") << "name Новиков Олег Ильич; date 01.09.2006; group 0; supervisor 0; save"
                                     << QStringList{kAdded}
                                     << QStringList{"Новиков Олег Ильич", "01.09.2006", tm, petrov} << 4;
    // Saving a record with nothing typed shows no box and adds nothing. The last row stays the
    // third default student, with 3 rows in all.
    QTest::newRow("untouched record: nothing")
        << "save" << QStringList{} << QStringList{V, "30.11.2004", tm, petrov} << 3;
    // A field left empty is an empty text, as an intake list's empty cell is.
    QTest::newRow("only a birth date") << "date 01.09.2006; save" << QStringList{kAdded}
                                       << QStringList{"", "01.09.2006", "", ""} << 4;
    // A second save with no change since the first adds no row and shows no second message.
    QTest::newRow("second save straight after: nothing")
        << "name Новиков; save; save" << QStringList{kAdded} << QStringList{"Новиков", "", "", ""} << 4;
    // A save, a changed name and another save update the row already added: two messages, but
    // still 4 rows.
    QTest::newRow("save, new name, save: the same row")
        << "name Новиков; save; name Новикова; save" << QStringList{kAdded, kAdded}
        << QStringList{"Новикова", "", "", ""} << 4;
    // A date typed after the first save is stored in the same row, not in a new one.
    QTest::newRow("birth date typed after a save edits the row")
        << "name Новиков; save; date 02.09.2006; save" << QStringList{kAdded, kAdded}
        << QStringList{"Новиков", "02.09.2006", "", ""} << 4;
    // The stored name has its outer spaces removed and its inner runs of spaces collapsed to
    // single ones.
    QTest::newRow("spaces typed around and inside the name")
        << "name   Новиков   Олег  Ильич ; save" << QStringList{kAdded} << QStringList{"Новиков Олег Ильич", "", "", ""}
        << 4;
}

// Opens the new-record dialog, runs the row's script, then checks the boxes, the last stored row
// and the row counts.
void TestDialogs::insertDialog()
{
    QFETCH(QString, script);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, lastRow);
    QFETCH(int, rows);

    Program program;
    // Records every box shown from here to the end of the test.
    MessageBoxes::Recorder boxes;
    // When inDialog returns false the test stops, so the checks below never run on a dialog that
    // did not behave.
    if (!inDialog([] { chooseCommand(frmMain->N1); }, [&] { return runInsertScript(script); }))
        return;

    QCOMPARE(boxes.texts(), messages);
    // Each box must be a plain message; an error or a question here fails the row.
    for (const MessageBoxes::Shown& box : boxes.shown)
        QCOMPARE(box.kind, MessageBoxes::Kind::Message);
    // This column order matches the order of the lastRow values in the data.
    const QStringList columns{Schema::kFio, Schema::kBirthDate, Schema::kGroup, Schema::kSupervisor};
    QStringList stored;
    for (const QString& column : columns)
        stored.append(program.db.column(Schema::kMain, column).last());
    QCOMPARE(stored, lastRow);
    QCOMPARE(program.db.names().size(), rows);
    // When nothing was saved, the grid's row count is not checked.
    if (!messages.isEmpty()) // the grid shows the student at once
        QCOMPARE(frmMain->dbgrd1->model()->rowCount(), rows);
}

// Each row names a student typed into the new-record dialog, the answers to any question, the
// boxes expected and the rows afterwards.
void TestDialogs::insertDialogAsksBeforeTheSameStudentAgain_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<int>("rows");

    // The expected question text is built from a name and a group.
    const QString asked = sameStudentQuestion(A, QStringLiteral("ТМ-21"));
    // With "Нет" (false) only the question appears and no row is added. With "Да" (true) the
    // question is followed by kAdded and a fourth row.
    QTest::newRow("same name and date: Нет") << A << "01.02.2005" << QList<bool>{false} << QStringList{asked} << 3;
    QTest::newRow("same name and date: Да")
        << A << "01.02.2005" << QList<bool>{true} << QStringList{asked, kAdded} << 4;
    // Different letter case, Ё, a doubled space and the date written "1.2.2005" still count as the
    // same student. The question shows the name as typed, with only its spaces collapsed.
    QTest::newRow("letter case, Ё, spaces and the date's form")
        << "андреЁв  иван петрович"
        << "1.2.2005" << QList<bool>{false}
        << QStringList{sameStudentQuestion(QStringLiteral("андреЁв иван петрович"), QStringLiteral("ТМ-21"))} << 3;
    // With no match nothing is asked, so no answers are given and the record is added at once.
    QTest::newRow("same name, another date") << A << "02.02.2005" << QList<bool>{} << QStringList{kAdded} << 4;
    // A longer name that begins with the existing one is a different student: no question is
    // asked.
    QTest::newRow("a name that contains his") << A + " мл."
                                              << "01.02.2005" << QList<bool>{} << QStringList{kAdded} << 4;
}

// "НОВАЯ ЗАПИСЬ" for a student the list has already (the same name and birth date, compared as an
// intake list compares them) asks first; "Нет" keeps the record pending as typed.
void TestDialogs::insertDialogAsksBeforeTheSameStudentAgain()
{
    QFETCH(QString, name);
    QFETCH(QString, date);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, boxes);
    QFETCH(int, rows);

    Program program;
    MessageBoxes::Recorder recorder;
    // The recorder hands out these answers in order, one per question box.
    recorder.answers = answers;
    if (!inDialog([] { chooseCommand(frmMain->N1); },
                  [&] {
                      QVERIFY(runInsertScript(QStringLiteral("name %1; date %2; save").arg(name, date)));
                      // After "Нет" the record is still being edited, with 3 rows stored. After
                      // "Да" it is saved and the table is no longer editing.
                      QCOMPARE(DM->tblMain->isEditing(), rows == 3);
                      // The name box shows the typed name with its spaces collapsed; "андреЁв
                      // иван петрович" becomes "андреЁв иван петрович".
                      QCOMPARE(frmInsert->dbedt1->text(), name.simplified());
                  }))
        return;
    QCOMPARE(recorder.texts(), boxes);
    QCOMPARE(program.db.names().size(), rows);
}

// Checks the new-record dialog's starting focus, fixed size, label widths and group list.
void TestDialogs::insertDialogLayout()
{
    Program program;
    // Captured inside the dialog, because after it closes the focus belongs elsewhere.
    QWidget* focused = nullptr;
    if (!inDialog([] { chooseCommand(frmMain->N1); }, [&] { focused = QApplication::focusWidget(); }))
        return;
    QCOMPARE(focused, frmInsert->btn1); // the save button comes first
    // The dialog must open at exactly 624 by 362 pixels.
    QCOMPARE(frmInsert->size(), QSize(624, 362));
    // Each label's text, measured in the label's own font, must fit its width. A failure message
    // names the label.
    for (const QLabel* label : frmInsert->findChildren<QLabel*>())
        QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(), qPrintable(label->text()));
    // Program's two groups, with no added or empty entry.
    QCOMPARE(frmInsert->dblkcbb1->count(), 2);
}

// The date typed at the first opening is still in the date box at the second. A record saved
// without typing a date then receives that date.
void TestDialogs::birthDateBoxKeepsItsTextToTheNextOpening()
{
    Program program;
    MessageBoxes::Recorder boxes;
    if (!inDialog([] { chooseCommand(frmMain->N1); },
                  [] { return runInsertScript("name Первый; date 05.05.2005; save"); }))
        return;
    if (!inDialog([] { chooseCommand(frmMain->N1); },
                  [] {
                      QCOMPARE(frmInsert->edt1->text(), QStringLiteral("05.05.2005"));
                      // This return leaves only the lambda; the checks after inDialog still run.
                      if (!runInsertScript("name Второй; save"))
                          return;
                  }))
        return;
    // mid(3) skips Program's three default students, leaving only the two added here.
    QCOMPARE(program.db.names().mid(3), (QStringList{"Первый", "Второй"}));
    QCOMPARE(program.db.column(Schema::kMain, Schema::kBirthDate).mid(3), (QStringList{"05.05.2005", "05.05.2005"}));
}

// A database trigger refuses any insert named 'Отказ'. The dialog must show the error, keep the
// typed values, and accept a corrected save.
void TestDialogs::refusedPostKeepsTheValues()
{
    Program program;
    // On the server the trigger is a PostgreSQL plpgsql function; otherwise it is a SQLite trigger
    // using RAISE(ABORT).
    if (TestDatabase::onServer()) {
        QVERIFY(program.db.execute(
            {"CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
             "IF NEW.\"ФИО\" = 'Отказ' THEN RAISE EXCEPTION 'запись отклонена правилом базы'; END IF; "
             "RETURN NEW; END $$",
             "CREATE TRIGGER refuse BEFORE INSERT ON \"Main\" FOR EACH ROW EXECUTE FUNCTION refuse()"}));
    } else {
        QVERIFY(program.db.execute({"CREATE TRIGGER refuse BEFORE INSERT ON Main WHEN NEW.ФИО = 'Отказ' "
                                    "BEGIN SELECT RAISE(ABORT, 'запись отклонена правилом базы'); END"}));
    }

    MessageBoxes::Recorder boxes;
    if (!inDialog([] { chooseCommand(frmMain->N1); },
                  [&] {
                      if (!runInsertScript("name Отказ; date 01.01.2005; group 1; save"))
                          return;
                      // Exactly one box, an error that carries the trigger's text.
                      QCOMPARE(boxes.shown.size(), 1);
                      QCOMPARE(boxes.shown.first().kind, MessageBoxes::Kind::Error);
                      QVERIFY(boxes.shown.first().text.contains("запись отклонена"));
                      // The refused record stays in Insert state, so the typed name and the chosen
                      // group are not lost.
                      QCOMPARE(DM->tblMain->state(), DataSet::State::Insert);
                      QCOMPARE(frmInsert->dbedt1->text(), QStringLiteral("Отказ"));
                      // Entry 1 of the group list is ЭС-32.
                      QCOMPARE(frmInsert->dblkcbb1->text(), QStringLiteral("ЭС-32"));
                      // The operator corrects it and saves again.
                      if (!runInsertScript("name Принят; save"))
                          return;
                  }))
        return;
    QCOMPARE(boxes.texts().last(), kAdded);
    QCOMPARE(program.db.names().last(), QStringLiteral("Принят"));
    QCOMPARE(program.db.column(Schema::kMain, Schema::kGroup).last(), QStringLiteral("ЭС-32"));
}

// One row per kind of failure, with the sentence the error box must start with.
void TestDialogs::commonFailuresAreExplained_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("read-only database") << "read-only"
                                        << "База данных открыта только для чтения";
    // The disk-full row exists only for the local database, because it caps the file's page count.
    if (!TestDatabase::onServer()) // a server's disk cannot be filled from here
        QTest::newRow("disk full") << "full"
                                   << "На диске с базой данных не осталось места";
}

void TestDialogs::commonFailuresAreExplained()
{
    QFETCH(QString, failure);
    QFETCH(QString, sentence);
    Program program;
    // The query runs on the program's own connection, so the setting applies to the session the
    // program writes through.
    QSqlQuery setting(DM->con1->database());
    if (failure == "read-only") {
        // Makes writes fail: PostgreSQL's default_transaction_read_only or SQLite's query_only.
        QVERIFY(setting.exec(TestDatabase::onServer() ? "SET default_transaction_read_only = on"
                                                      : "PRAGMA query_only = 1"));
    } else {
        // Reads the file's current page count and caps max_page_count at it. For example, a 5-page
        // file gets a cap of 5, so a write that needs another page fails as if the disk were full.
        QVERIFY(setting.exec("PRAGMA page_count"));
        QVERIFY(setting.next());
        const int pages = setting.value(0).toInt();
        QVERIFY(setting.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
    }
    // One character repeated 20000 times. Typing the first 10 and pasting the other 19990 keeps
    // the simulated input short.
    const QString longName = QString(20000, QChar(0x0416));
    MessageBoxes::Recorder boxes;
    if (!inDialog([] { chooseCommand(frmMain->N1); },
                  [&] {
                      // The operator types its beginning and pastes the rest.
                      QVERIFY(clickInto(frmInsert->dbedt1));
                      QVERIFY(typeAtCursor(longName.left(10)));
                      QVERIFY(pasteAtCursor(longName.mid(10)));
                      QCOMPARE(frmInsert->dbedt1->text(), longName);
                      // Clicking the date box takes focus from the name box before the save button
                      // is clicked.
                      QTest::mouseClick(frmInsert->edt1, Qt::LeftButton);
                      QTest::mouseClick(frmInsert->btn1, Qt::LeftButton);
                      // The failed save must leave the record pending, not dropped.
                      QCOMPARE(DM->tblMain->state(), DataSet::State::Insert); // the record waits, nothing is lost
                  }))
        return;
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().kind, MessageBoxes::Kind::Error);
    // Only the start of the text is compared; the full text is printed on failure.
    QVERIFY2(boxes.shown.first().text.startsWith(sentence), qPrintable(boxes.shown.first().text));
    // No row reached the database.
    QCOMPARE(program.db.names().size(), 3);
}

// Each row gives the row clicked first, a script for the edit dialog, the current row afterwards,
// the stored names and the boxes.
void TestDialogs::editDialog_data()
{
    QTest::addColumn<int>("startRow");
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("messages");

    // The three default names in storage order.
    const QStringList all{A, B, V};
    QTest::newRow("change the name and save")
        << 1 << "name Борисова-Ким; save" << 1 << QStringList{A, "Борисова-Ким", V} << QStringList{kEdited};
    QTest::newRow("save without a change: nothing") << 1 << "save" << 1 << all << QStringList{};
    // Starting at row 0, finding the whole third name moves the current row to 2 and shows no box.
    QTest::newRow("find: whole name") << 0 << "find " + V << 2 << all << QStringList{};
    QTest::newRow("find: no such student")
        << 1 << "find Яковлев" << 1 << all << QStringList{"Студент «Яковлев» не найден"};
    // Row 3 is a second student with the same name as row 1. Searching from row 3 lands on row 1,
    // the first match.
    QTest::newRow("find: duplicates land on the first")
        << 3 << "find " + B << 1 << QStringList{A, B, V, B} << QStringList{};
    // A pending name is stored by "find" even when the search fails. The only box is the not-found
    // message, without kEdited.
    QTest::newRow("find stores a pending change without a save message")
        << 1 << "name Борисова-Ким; find Яковлев" << 1 << QStringList{A, "Борисова-Ким", V}
        << QStringList{"Студент «Яковлев» не найден"};
    // Reset clears the search box but keeps the name typed into the record, which the following
    // save stores.
    QTest::newRow("reset clears only the search box")
        << 1 << "name Борисова-Ким; reset; save" << 1 << QStringList{A, "Борисова-Ким", V} << QStringList{kEdited};
}

// Opens the edit dialog on startRow, runs the script, then checks the current row, the names and
// the boxes.
void TestDialogs::editDialog()
{
    QFETCH(int, startRow);
    QFETCH(QString, script);
    QFETCH(int, row);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, messages);

    QList<TestDatabase::Student> students = TestDatabase::defaultStudents();
    // A fourth expected name means the row needs a duplicate. The last expected name is added as a
    // fourth student with its own date, group and supervisor.
    if (stored.size() > students.size()) // a second student of the same name, in the last row
        students.append({stored.last(), "02.02.2002", "ЭС-32", "Сидорова Анна Ивановна"});
    Program program(students);
    // Clicking the first cell of startRow makes it the table's current row, as the next check
    // confirms.
    clickCell(frmMain->dbgrd1, startRow, 0);
    QCOMPARE(DM->tblMain->currentRow(), startRow);
    MessageBoxes::Recorder boxes;
    if (!inDialog([] { chooseCommand(frmMain->N2); },
                  [&] {
                      // The edit dialog must open with focus in the name box.
                      QCOMPARE(QApplication::focusWidget(), frmEdit->dbedt1);
                      if (!runEditScript(script))
                          return;
                  }))
        return;
    QCOMPARE(DM->tblMain->currentRow(), row);
    QCOMPARE(program.db.names(), stored);
    QCOMPARE(boxes.texts(), messages);
}

// Each row adds three students, so the names are A, B, V, then the three defined below at rows 3,
// 4 and 5.
void TestDialogs::editDialogFindsByTheBeginningOfTheName_data()
{
    QTest::addColumn<int>("startRow");
    QTest::addColumn<QString>("change"); // a name typed into the record before "НАЙТИ"; empty for none
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("offered"); // the names the window lists; empty when no window opens
    QTest::addColumn<QString>("pick");        // "ok N", "enter N", "double N" (a row of the list) or "cancel"
    QTest::addColumn<int>("row");             // the current student afterwards
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QStringList>("messages");

    const QString vasilyeva = "Васильева Ольга Петровна";
    const QString alyoshin = "Алёшин Пётр Ильич";
    const QString aleshina = "алешина анна сергеевна";
    const QStringList all{A, B, V, vasilyeva, alyoshin, aleshina};
    // Spaces around the typed text are ignored; the only match is offered, and OK makes row 0
    // current.
    QTest::newRow("a surname with spaces around it, picked with OK")
        << 2 << QString() << "  Андреев " << QStringList{A} << "ok 0" << 0 << all << QStringList{};
    QTest::newRow("lower case, the second picked by a double click")
        << 0 << QString() << "васильев" << QStringList{V, vasilyeva} << "double 1" << 3 << all << QStringList{};
    // "АЛЁШИН" matches both names regardless of case and of Ё against Е. The window lists
    // "алешина…" first, so "ok 1" picks "Алёшин…", row 4.
    QTest::newRow("Ё typed for Е and Е for Ё, upper case")
        << 0 << QString() << "АЛЁШИН" << QStringList{aleshina, alyoshin} << "ok 1" << 4 << all << QStringList{};
    // "Алеш" also offers both, and Enter on entry 0 picks "алешина…", row 5.
    QTest::newRow("Е typed for Ё, picked with Enter")
        << 0 << QString() << "Алеш" << QStringList{aleshina, alyoshin} << "enter 0" << 5 << all << QStringList{};
    QTest::newRow("Отмена keeps the current student")
        << 1 << QString() << "Вас" << QStringList{V, vasilyeva} << "cancel" << 1 << all << QStringList{};
    // The expected names after row 1 is renamed before searching.
    QStringList changed = all;
    changed[1] = "Борисова-Ким";
    QTest::newRow("a pending change is stored first")
        << 1 << "Борисова-Ким" << QString("Андр") << QStringList{A} << "ok 0" << 0 << changed << QStringList{};
    // With no match, no window opens; only the message box appears, and the current row stays at
    // 1.
    QTest::newRow("nobody begins with it: the message alone")
        << 1 << QString() << "Яковлев" << QStringList{} << QString() << 1 << all
        << QStringList{"Студент «Яковлев» не найден"};
    // Matching is at the beginning of the whole name, so a first name alone finds nobody.
    QTest::newRow("a first name is not the beginning") << 1 << QString() << "Олег" << QStringList{} << QString() << 1
                                                       << all << QStringList{"Студент «Олег» не найден"};
    // An empty search box shows a hint instead of searching.
    QTest::newRow("an empty box asks for a surname")
        << 1 << QString() << QString() << QStringList{} << QString() << 1 << all
        << QStringList{"Введите фамилию студента (или начало ФИО) и нажмите «НАЙТИ»."};
}

// "НАЙТИ" with a surname alone, or the beginning of a name, offers the students whose name begins
// with it in one window, and the one picked becomes the current record.
void TestDialogs::editDialogFindsByTheBeginningOfTheName()
{
    // Reads the row's values, then searches from the edit dialog and handles the choice window as
    // the row's pick says.
    QFETCH(int, startRow);
    QFETCH(QString, change);
    QFETCH(QString, typed);
    QFETCH(QStringList, offered);
    QFETCH(QString, pick);
    QFETCH(int, row);
    QFETCH(QStringList, stored);
    QFETCH(QStringList, messages);

    QList<TestDatabase::Student> students = TestDatabase::defaultStudents();
    // Appended after the defaults, at rows 3, 4 and 5. The last has an empty birth date and a
    // lowercase name.
    students.append({"Васильева Ольга Петровна", "02.03.2006", "ЭС-32", "Сидорова Анна Ивановна"});
    students.append({"Алёшин Пётр Ильич", "11.04.2005", "ТМ-21", "Петров Пётр Петрович"});
    students.append({"алешина анна сергеевна", "", "ЭС-32", "Сидорова Анна Ивановна"});
    Program program(students);
    clickCell(frmMain->dbgrd1, startRow, 0);
    MessageBoxes::Recorder boxes;
    QStringList listed;
    QString said;
    // Runs while the choice window is open. It shadows the file's choose function inside this
    // test.
    const auto choose = [&] {
        // The active modal window must be a StudentChoice; otherwise QVERIFY fails here.
        auto* choice = qobject_cast<StudentChoice*>(QApplication::activeModalWidget());
        QVERIFY(choice);
        said = choice->lblMessage->text();
        QTableView* list = choice->grdStudents;
        // Collects column 0 of every listed row, to be compared with the expected offer after the
        // dialogs close.
        for (int i = 0; i < list->model()->rowCount(); ++i)
            listed.append(list->model()->index(i, 0).data().toString());
        // Column 1 of the first listed row must show the birth date stored for that name; its row
        // in the database is found with indexOf.
        QCOMPARE(list->model()->index(0, 1).data().toString(),
                 program.db.column(Schema::kMain, Schema::kBirthDate).at(program.db.names().indexOf(listed.first())));
        // The number after the pick's first word. "cancel" has no number, so this is 0 and unused.
        const int at = pick.section(' ', 1).toInt();
        if (pick.startsWith("ok")) {
            clickCell(list, at, 0);
            QTest::mouseClick(choice->btnOk, Qt::LeftButton);
        } else if (pick.startsWith("enter")) {
            clickCell(list, at, 0);
            QVERIFY(pressKey(Qt::Key_Return));
        } else if (pick.startsWith("double")) {
            // Through the window, as the desktop delivers both clicks of a double click.
            const QPoint cell = list->visualRect(list->model()->index(at, 0)).center();
            // visualRect is in the list viewport's coordinates, so it is mapped into the choice
            // window before the double click is delivered to its window handle.
            QTest::mouseDClick(choice->windowHandle(), Qt::LeftButton, {}, list->viewport()->mapTo(choice, cell));
        } else {
            QTest::mouseClick(choice->btnCancel, Qt::LeftButton);
        }
        // Polls until the choice window hides, letting the event loop run in between.
        QTRY_VERIFY(!choice->isVisible());
    };
    if (!inDialog([] { chooseCommand(frmMain->N2); },
                  [&] {
                      // An empty change means the record is left as it was before searching.
                      if (!change.isEmpty())
                          typeInto(frmEdit->dbedt1, change, frmEdit->dbedt_);
                      QVERIFY(typeOver(frmEdit->edt1, typed));
                      // With no window expected, the click shows only the message box, which the
                      // recorder takes.
                      if (offered.isEmpty()) {
                          QTest::mouseClick(frmEdit->btn2, Qt::LeftButton);
                          return;
                      }
                      // The choice window is a second modal dialog, opened and handled with a
                      // nested inDialog.
                      if (!inDialog([] { QTest::mouseClick(frmEdit->btn2, Qt::LeftButton); }, choose))
                          return;
                      QCOMPARE(frmEdit->dbedt1->text(), stored.at(row)); // the bound boxes show him
                  }))
        return;
    QCOMPARE(listed, offered);
    // The caption begins with the not-found sentence built from the trimmed text. "  Андреев "
    // gives "Студент «Андреев» не найден.".
    if (!offered.isEmpty())
        QVERIFY2(said.startsWith(QStringLiteral("Студент «%1» не найден.").arg(typed.trimmed())), qPrintable(said));
    QCOMPARE(DM->tblMain->currentRow(), row);
    // After the pick the table is back in Browse state, whether or not a change was stored first.
    QCOMPARE(DM->tblMain->state(), DataSet::State::Browse);
    QCOMPARE(frmMain->dbgrd1->currentIndex().row(), row); // the main window's list follows
    QCOMPARE(program.db.names(), stored);
    QCOMPARE(boxes.texts(), messages);
}

// Both rows start the edit dialog with a new row pending, either from an empty table or from an
// untouched new-record dialog.
void TestDialogs::editDialogOnEmptyTableOrPendingNewRow_data()
{
    QTest::addColumn<bool>("empty");
    QTest::newRow("empty table starts a new row") << true;
    QTest::newRow("a new row left pending by the new-record dialog") << false;
}

void TestDialogs::editDialogOnEmptyTableOrPendingNewRow()
{
    QFETCH(bool, empty);
    // An empty list gives a table with no students.
    Program program(empty ? QList<TestDatabase::Student>{} : TestDatabase::defaultStudents());
    const int before = program.db.names().size();
    // Opening the new-record dialog and leaving it untouched leaves a new row pending for the edit
    // dialog.
    if (!empty)
        if (!inDialog([] { chooseCommand(frmMain->N1); }, [] {}))
            return;
    MessageBoxes::Recorder boxes;
    if (!inDialog([] { chooseCommand(frmMain->N2); },
                  [] {
                      // Either way the edit dialog opens on that pending new row, with an empty
                      // name.
                      QCOMPARE(DM->tblMain->state(), DataSet::State::Insert);
                      QCOMPARE(frmEdit->dbedt1->text(), QString());
                      typeInto(frmEdit->dbedt1, "Новиков", frmEdit->dbedt_);
                      QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
                  }))
        return;
    // The save shows kEdited, even though the save adds a row.
    QCOMPARE(boxes.texts(), QStringList{kEdited});
    QCOMPARE(program.db.names().size(), before + 1);
    QCOMPARE(program.db.names().last(), QStringLiteral("Новиков"));
}

// Each row gives the group typed into the edit dialog's grid, the answers, the boxes and the first
// student's stored group.
void TestDialogs::groupTypedInTheGridCell_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("stored");

    // The question is built from "Новая группа" with one space. The "Нет" row types a doubled
    // space, which the question collapses.
    const QString question = notInGroupsQuestion(QStringLiteral("Новая группа"));
    QTest::newRow("a group of the list, in other letters")
        << "эс-32" << QList<bool>{} << QStringList{kEdited} << "ЭС-32";
    QTest::newRow("spaces around it") << "  ЭС-32 " << QList<bool>{} << QStringList{kEdited} << "ЭС-32";
    QTest::newRow("not in the list: Да") << "Новая группа" << QList<bool>{true} << QStringList{question, kEdited}
                                         << "Новая группа";
    // After "Нет" nothing is stored, so the first student keeps ТМ-21.
    QTest::newRow("not in the list: Нет") << "Новая  группа" << QList<bool>{false} << QStringList{question} << "ТМ-21";
}

// A student's group typed into the grid's cell takes the spelling of the groups' list, spaces
// tidied; one the list lacks is stored only after "Да", and "Нет" keeps the record pending.
void TestDialogs::groupTypedInTheGridCell()
{
    QFETCH(QString, typed);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, boxes);
    QFETCH(QString, stored);

    Program program;
    // The first student becomes current before the edit dialog opens.
    clickCell(frmMain->dbgrd1, 0, 0);
    MessageBoxes::Recorder recorder;
    recorder.answers = answers;
    if (!inDialog([] { chooseCommand(frmMain->N2); },
                  [&] {
                      DbGrid* grid = frmEdit->dbgrd1;
                      clickCell(grid, 0, 2); // Группа: free text, no list
                      // If the text cannot be typed into the cell, the lambda stops.
                      if (!typeIntoCell(grid, typed))
                          return;
                      // Supervisor entry 1 is a second change in the same record. It is stored
                      // only when the group is accepted.
                      QVERIFY(choose(frmEdit->dblkcbb2, 1));
                      QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
                      // The record stays in editing only after "Нет". Both an accepted list group
                      // and a group accepted with "Да" leave editing.
                      QCOMPARE(DM->tblMain->isEditing(),
                               stored != QStringLiteral("ЭС-32") && stored != QStringLiteral("Новая группа"));
                  }))
        return;
    QCOMPARE(recorder.texts(), boxes);
    // Only the first student's group changes; the other two keep their default groups.
    QCOMPARE(program.db.column(Schema::kMain, Schema::kGroup), (QStringList{stored, "ЭС-32", "ТМ-21"}));
    // The supervisor chosen in the dialog is stored only when the save ends with kEdited;
    // otherwise the default remains.
    QCOMPARE(program.db.column(Schema::kMain, Schema::kSupervisor).at(0), boxes.last() == kEdited
                                                                              ? QStringLiteral("Сидорова Анна Ивановна")
                                                                              : QStringLiteral("Петров Пётр Петрович"));
    QCOMPARE(program.db.names(), (QStringList{A, B, V}));
}

// Renames a group and deletes a supervisor in the reference books, then checks that students'
// stored texts are unchanged.
void TestDialogs::referenceBooksRenameAndDeleteLeaveStudentsAlone()
{
    Program program;
    MessageBoxes::Recorder boxes;
    if (!inDialog([] { chooseCommand(frmMain->N3); },
                  [] {
                      QCOMPARE(QApplication::focusWidget(), frmSprav->dbgrd2); // the supervisors' grid first
                      QCOMPARE(frmSprav->dbgrd1->model()->columnCount(), 2);   // every column of Gruppa
                      // Rename the first group in its cell, then delete the first supervisor.
                      DbGrid* groups = frmSprav->dbgrd1;
                      clickCell(groups, 0, 1);
                      if (!typeIntoCell(groups, "ТМ-22"))
                          return;
                      // Post stores the renamed group before the supervisor is deleted.
                      clickButton(frmSprav->dbnvgr1, DbNavigator::Post);
                      // The delete asks "Delete record?". The supervisors' column afterwards shows
                      // the deletion went through.
                      clickButton(frmSprav->dbnvgr2, DbNavigator::Delete);
                  }))
        return;
    QCOMPARE(boxes.texts(), QStringList{"Delete record?"});
    QCOMPARE(program.db.column(Schema::kGruppa, Schema::kGroup), (QStringList{"ТМ-22", "ЭС-32"}));
    QCOMPARE(program.db.column(Schema::kRukov, Schema::kSupervisor), QStringList{"Сидорова Анна Ивановна"});
    // Renaming a group does not rename the students' stored group text.
    QCOMPARE(program.db.column(Schema::kMain, Schema::kGroup), (QStringList{"ТМ-21", "ЭС-32", "ТМ-21"}));
    // The main window's group lookup shows the new name at once.
    QCOMPARE(frmMain->dblkcbb1->count(), 2);
    QCOMPARE(frmMain->dblkcbb1->itemText(0), QStringLiteral("ТМ-22"));

    // A student whose supervisor vanished from the list shows an empty lookup.
    if (!inDialog([] { chooseCommand(frmMain->N2); }, [] { QCOMPARE(frmEdit->dblkcbb2->text(), QString()); }))
        return;
    // The student row still stores the deleted supervisor's name, though the lookup shows nothing.
    QCOMPARE(program.db.column(Schema::kMain, Schema::kSupervisor).first(), QStringLiteral("Петров Пётр Петрович"));
}

// Inserts a second group named ЭС-32 and checks that both are stored and offered.
void TestDialogs::referenceBooksAllowDuplicateNames()
{
    Program program;
    if (!inDialog([] { chooseCommand(frmMain->N3); },
                  [] {
                      clickButton(frmSprav->dbnvgr1, DbNavigator::Insert);
                      DbGrid* groups = frmSprav->dbgrd1;
                      // The inserted row is the groups table's current row, so its name cell is
                      // clicked there.
                      clickCell(groups, DM->tblGruppa->currentRow(), 1);
                      QVERIFY(typeIntoOpenCell(groups, "ЭС-32"));
                      clickButton(frmSprav->dbnvgr1, DbNavigator::Post);
                  }))
        return;
    QCOMPARE(program.db.column(Schema::kGruppa, Schema::kGroup).count("ЭС-32"), 2);
    // The new-record dialog's group lookup lists the duplicate too: 3 entries.
    QCOMPARE(frmInsert->dblkcbb1->count(), 3);
}

void TestDialogs::referenceBooksOpenAtTheStartOfTheNames_data()
{
    QTest::addColumn<QString>("earlier"); // what the operator did in the supervisors' grid at an earlier opening
    // Whether the grid must be scrolled all the way left, not just show where the names begin.
    QTest::addColumn<bool>("fullyLeft");
    QTest::newRow("first opening") << "" << true;
    QTest::newRow("a new row cancelled") << "insert; cancel" << true;
    // "last" moves to the last supervisor; "right" moves the current cell from the key column into
    // the names.
    QTest::newRow("the last supervisor") << "last" << true;
    // The operator took the grid to the names himself: the key column may stay out of sight.
    QTest::newRow("Right into the names") << "right" << false;
}

// Supervisors' names wider than their grid: the grid opens with the beginning of the names in
// sight, scrolled fully left unless the operator scrolled it himself.
void TestDialogs::referenceBooksOpenAtTheStartOfTheNames()
{
    QFETCH(QString, earlier);
    QFETCH(bool, fullyLeft);
    // Eight names are added after the two defaults: each long name and a variant. The variant
    // replaces every "ая " with "ий " and appends "-Орлов", so "Константинопольская Александра
    // Владимировна" becomes "Константинопольский Александра Владимировна-Орлов".
    QStringList supervisors{"Петров Пётр Петрович", "Сидорова Анна Ивановна"};
    for (const QString& name : {"Константинопольская Александра Владимировна", "Преображенский Вениамин Аристархович",
                                "Новомосковская Евфросиния Вячеславовна", "Краснознаменский Ростислав Станиславович"})
        supervisors.append({name, QString(name).replace(QStringLiteral("ая "), QStringLiteral("ий ")) + "-Орлов"});
    Program program(TestDatabase::defaultStudents(), supervisors);
    MessageBoxes::Recorder boxes;
    // Taken once, so the same grid object is checked across both openings.
    DbGrid* grid = frmSprav->dbgrd2;
    if (!earlier.isEmpty()) {
        if (!inDialog([] { chooseCommand(frmMain->N3); },
                      [&] {
                          // The steps are separated by "; " exactly, as the data rows write them.
                          for (const QString& step : earlier.split("; ")) {
                              if (step == "insert")
                                  clickButton(frmSprav->dbnvgr2, DbNavigator::Insert);
                              else if (step == "cancel")
                                  clickButton(frmSprav->dbnvgr2, DbNavigator::Cancel);
                              else if (step == "last")
                                  clickButton(frmSprav->dbnvgr2, DbNavigator::Last);
                              else if (step == "right") {
                                  clickCell(grid, DM->tblRukov->currentRow(), 0);
                                  QVERIFY(pressKey(Qt::Key_Right));
                                  QCOMPARE(grid->currentIndex().column(), 1);
                              }
                          }
                      }))
            return;
        // Returns to the main window before the second opening; a failed return fails the test
        // here.
        QVERIFY(backToMainWindow());
    }
    if (!inDialog([] { chooseCommand(frmMain->N3); },
                  [&] {
                      // Column 1 is wider than half the visible area, so the premise holds for
                      // every row.
                      QVERIFY(grid->columnWidth(1) > grid->viewport()->width() / 2); // the names are long
                      const int names = grid->columnViewportPosition(1);
                      // The names' column must begin inside the visible area, 0 ≤ x < viewport
                      // width.
                      QVERIFY2(names >= 0 && names < grid->viewport()->width(),
                               qPrintable(QStringLiteral("the names' column starts at x = %1").arg(names)));
                      if (fullyLeft) {
                          QCOMPARE(grid->horizontalScrollBar()->value(), 0);
                          QCOMPARE(grid->columnViewportPosition(0), 0);
                      }
                  }))
        return;
    QCOMPARE(boxes.texts(), QStringList());
    // No step left a stored change: a cancelled insert adds nothing.
    QCOMPARE(program.db.column(Schema::kRukov, Schema::kSupervisor), supervisors);
}

// Each row types "НОВ-01" into a group cell with its editor left open, presses one navigator
// button or none, then checks the stored groups and the table state.
void TestDialogs::typedCellIsHandedOverBeforeTheNavigatorActs_data()
{
    QTest::addColumn<int>("row");    // the row typed into; -1 for a new row added with "+"
    QTest::addColumn<int>("button"); // the navigator button pressed with the editor still open; -1 for none
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<DataSet::State>("state");

    using S = DataSet::State;
    // The new row is stored last, after the two defaults.
    QTest::newRow("new row, post") << -1 << int(DbNavigator::Post) << QStringList{"ТМ-21", "ЭС-32", "НОВ-01"}
                                   << S::Browse;
    QTest::newRow("rename, post") << 0 << int(DbNavigator::Post) << QStringList{"НОВ-01", "ЭС-32"} << S::Browse;
    QTest::newRow("rename, next") << 0 << int(DbNavigator::Next) << QStringList{"НОВ-01", "ЭС-32"} << S::Browse;
    // Renaming row 1 and then moving to the prior row stores the rename in row 1.
    QTest::newRow("rename, prior") << 1 << int(DbNavigator::Prior) << QStringList{"ТМ-21", "НОВ-01"} << S::Browse;
    QTest::newRow("rename, refresh") << 0 << int(DbNavigator::Refresh) << QStringList{"НОВ-01", "ЭС-32"} << S::Browse;
    // A second new row stores the first and leaves the table in Insert state.
    QTest::newRow("new row, another new row")
        << -1 << int(DbNavigator::Insert) << QStringList{"ТМ-21", "ЭС-32", "НОВ-01"} << S::Insert;
    QTest::newRow("rename, cancel drops it")
        << 0 << int(DbNavigator::Cancel) << QStringList{"ТМ-21", "ЭС-32"} << S::Browse;
    QTest::newRow("new row, cancel drops it")
        << -1 << int(DbNavigator::Cancel) << QStringList{"ТМ-21", "ЭС-32"} << S::Browse;
    // With no button pressed, closing the dialog keeps the rename pending in Edit state, unstored.
    QTest::newRow("rename, dialog closed: pending") << 0 << -1 << QStringList{"ТМ-21", "ЭС-32"} << S::Edit;
}

void TestDialogs::typedCellIsHandedOverBeforeTheNavigatorActs()
{
    QFETCH(int, row);
    QFETCH(int, button);
    QFETCH(QStringList, stored);
    QFETCH(DataSet::State, state);

    Program program;
    MessageBoxes::Recorder boxes;
    if (!inDialog([] { chooseCommand(frmMain->N3); },
                  [&] {
                      DbGrid* groups = frmSprav->dbgrd1;
                      // Row -1 means a new row, added before its cell is clicked.
                      if (row < 0)
                          clickButton(frmSprav->dbnvgr1, DbNavigator::Insert);
                      // A new row is the current row, so that row's name cell is clicked.
                      clickCell(groups, row < 0 ? DM->tblGruppa->currentRow() : row, 1);
                      if (!typeIntoOpenCell(groups, "НОВ-01"))
                          return;
                      if (button >= 0) {
                          // The data stores the button as an int, so it is converted back to
                          // DbNavigator::Button here.
                          clickButton(frmSprav->dbnvgr1, DbNavigator::Button(button));
                          QVERIFY(!groups->indexWidget(groups->currentIndex())); // the editor is closed
                      }
                  }))
        return;
    QCOMPARE(boxes.texts(), QStringList{});
    QCOMPARE(program.db.column(Schema::kGruppa, Schema::kGroup), stored);
    QCOMPARE(DM->tblGruppa->state(), state);
    // Only in Edit state does the typed text remain in the table's pending field.
    if (state == DataSet::State::Edit) // the typed text waits in the pending row
        QCOMPARE(DM->tblGruppa->fieldByName(Schema::kGroup)->text(), QStringLiteral("НОВ-01"));
}

// The edit dialog's save stores a group still open in the grid's cell editor.
void TestDialogs::typedCellIsSavedByTheEditDialog()
{
    Program program;
    // The second student becomes current before the dialog opens.
    clickCell(frmMain->dbgrd1, 1, 0);
    MessageBoxes::Recorder boxes;
    if (!inDialog([] { chooseCommand(frmMain->N2); },
                  [] {
                      DbGrid* grid = frmEdit->dbgrd1;
                      clickCell(grid, 1, 2); // Группа
                      if (!typeIntoOpenCell(grid, "ТМ-21"))
                          return;
                      // The save is clicked with the cell editor still open.
                      QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
                  }))
        return;
    QCOMPARE(boxes.texts(), QStringList{kEdited});
    QCOMPARE(program.db.column(Schema::kMain, Schema::kGroup).at(1), QStringLiteral("ТМ-21"));
}

// A click on a row that is not current only selects it. A click on the current cell opens its
// editor.
void TestDialogs::aClickSelectsWithoutEditing()
{
    Program program;
    MessageBoxes::Recorder boxes;
    // A click on the current cell opens its editor only after a double-click's time: whether
    // one opens is known after that.
    const auto editorTime = [] { QTest::qWait(QApplication::doubleClickInterval() + 100); };
    if (!inDialog([] { chooseCommand(frmMain->N2); },
                  [&] {
                      DbGrid* grid = frmEdit->dbgrd1;
                      clickCell(grid, 2, 0);
                      // Same column, different row: this click selects row 1 without editing it.
                      clickCell(grid, 1, 0); // another row, same column: selected, not edited
                      editorTime();
                      QCOMPARE(DM->tblMain->currentRow(), 1);
                      QVERIFY(!grid->indexWidget(grid->currentIndex()));
                      // A save with nothing changed must show no box; the final check of the
                      // recorded boxes confirms it.
                      QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
                      // Row 1 is current now, so a click on its cell opens the editor after the
                      // delay.
                      clickCell(grid, 1, 0); // the cell already current: edited
                      QTRY_VERIFY(grid->indexWidget(grid->currentIndex()));
                      // Escape closes the editor without a change, so the save after it stores
                      // nothing.
                      QVERIFY(pressKey(Qt::Key_Escape));
                      QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
                  }))
        return;
    QCOMPARE(boxes.texts(), QStringList{}); // nothing changed, nothing saved
    QCOMPARE(program.db.names(), (QStringList{A, B, V}));

    // The same rule in the groups' grid of the reference books.
    if (!inDialog([] { chooseCommand(frmMain->N3); },
                  [&] {
                      DbGrid* groups = frmSprav->dbgrd1;
                      clickCell(groups, 0, 1);
                      clickCell(groups, 1, 1);
                      editorTime();
                      QCOMPARE(DM->tblGruppa->currentRow(), 1);
                      QVERIFY(!groups->indexWidget(groups->currentIndex()));
                      // Merely selecting the row must not mark the groups table as modified.
                      QVERIFY(!DM->tblGruppa->modified());
                  }))
        return;
}

void TestDialogs::pendingReferenceRowIsSettledByTheLookupBoxes_data()
{
    QTest::addColumn<bool>("groups");
    QTest::newRow("a group") << true;
    QTest::newRow("a supervisor") << false;
}

// A new reference row left pending when the dialog closes is stored once a lookup box in the
// new-record dialog selects it.
void TestDialogs::pendingReferenceRowIsSettledByTheLookupBoxes()
{
    QFETCH(bool, groups);
    Program program;
    MessageBoxes::Recorder boxes;
    // Typed into a new row and left pending when the dialog closes.
    if (!inDialog([] { chooseCommand(frmMain->N3); },
                  [&] {
                      // The groups' grid and navigator, or the supervisors' ones.
                      DbGrid* grid = groups ? frmSprav->dbgrd1 : frmSprav->dbgrd2;
                      clickButton(groups ? frmSprav->dbnvgr1 : frmSprav->dbnvgr2, DbNavigator::Insert);
                      // The inserted row is current; its name column is 1.
                      clickCell(grid, grid->dataSet()->currentRow(), 1);
                      if (!typeIntoOpenCell(grid, "ПЕН-77"))
                          return;
                  }))
        return;
    const QString table = groups ? Schema::kGruppa : Schema::kRukov;
    const QString column = groups ? Schema::kGroup : Schema::kSupervisor;
    // After the dialog closes, the pending value is still not stored.
    QVERIFY(!program.db.column(table, column).contains("ПЕН-77"));

    // The next student the new-record dialog looks up moves the list, which stores the row.
    if (!inDialog([] { chooseCommand(frmMain->N1); },
                  [&] {
                      DbLookupComboBox* box = groups ? frmInsert->dblkcbb1 : frmInsert->dblkcbb2;
                      // The pending value is already listed by the lookup box, so it can be
                      // chosen.
                      QVERIFY(box->findText("ПЕН-77") >= 0);
                      QVERIFY(choose(box, box->findText("ПЕН-77")));
                      typeInto(frmInsert->dbedt1, "Новиков", frmInsert->edt1);
                      QTest::mouseClick(frmInsert->btn1, Qt::LeftButton);
                  }))
        return;
    QCOMPARE(boxes.texts(), QStringList{kAdded});
    // Both the reference table and the student row end up holding the value.
    QCOMPARE(program.db.column(table, column).last(), QStringLiteral("ПЕН-77"));
    QCOMPARE(program.db.column(Schema::kMain, column).last(), QStringLiteral("ПЕН-77"));
}

// A wheel turn over a lookup box that lacks focus changes nothing; with focus it moves one entry.
void TestDialogs::wheelChangesALookupBoxOnlyWithTheFocus()
{
    Program program;
    const auto wheel = [](QWidget* box) { turnWheel(box, -1); }; // one notch down
    if (!inDialog([] { chooseCommand(frmMain->N2); },
                  [&] {
                      DbLookupComboBox* box = frmEdit->dblkcbb2;
                      // Focus goes to the name box, so the lookup box does not have it.
                      QVERIFY(clickInto(frmEdit->dbedt1));
                      wheel(box);
                      // Still entry 0, and the record has not been marked modified.
                      QCOMPARE(box->currentIndex(), 0);
                      QVERIFY(!DM->tblMain->modified());
                      // The operator tabs to the box: a click would open its list.
                      for (int tabs = 0; tabs < 5 && !box->hasFocus(); ++tabs)
                          QVERIFY(pressKey(Qt::Key_Tab));
                      QVERIFY(box->hasFocus());
                      wheel(box);
                      // With focus, one notch down moves from entry 0 to entry 1.
                      QCOMPARE(box->currentIndex(), 1);
                  }))
        return;
    wheel(frmMain->dblkcbb1); // the search boxes alike
    // The main window's lookup had no entry selected, -1, and the unfocused wheel leaves it so.
    QCOMPARE(frmMain->dblkcbb1->currentIndex(), -1);
}

// A value of five million letters (ten million bytes) that another program wrote. The grids and
// the edit dialog show its beginning with a note; neither a cell nor the box, which could not
// hold it whole, takes it for editing, so saving another field of the student leaves the value
// as it was. ПЕЧАТЬ prints as much of it as a cell of the workbook holds.
void TestDialogs::aVeryLongValueStaysWhole_data()
{
    QTest::addColumn<int>("column"); // in the grids and in the print
    QTest::addColumn<QString>("otherValue");
    // In the name row the other field typed is a date; in the date row it is a name.
    QTest::newRow("a name") << 0 << "03.03.2003";
    QTest::newRow("a birth date") << 1 << "Иванов Иван";
}

void TestDialogs::aVeryLongValueStaysWhole()
{
    QFETCH(int, column);
    QFETCH(QString, otherValue);
    // On the server a name this long is skipped; the date row still runs.
    if (TestDatabase::onServer() && column == 0)
        QSKIP("the server's index on the names takes no value this long");
    // "Ив" followed by five million copies of one character.
    const QString longValue = QStringLiteral("Ив") + QString(5000000, QChar(0x0416));
    QList<TestDatabase::Student> students = TestDatabase::defaultStudents();
    // Added as the fourth student, row 3, with the long value in the name or birth-date column.
    students.append({column == 0 ? longValue : "Борисов Ян", column == 0 ? "02.02.2002" : longValue, "ЭС-32",
                     "Сидорова Анна Ивановна"});
    Program program(students);
    clickCell(frmMain->dbgrd1, 3, 0);
    // A cell must show more than 2 and fewer than 32768 characters. All but its last character
    // must be a prefix of the value, and the cell must carry a tooltip. For example, a cell
    // showing 1000 characters must match the value's first 999.
    const auto showsTheBeginning = [&longValue](const QModelIndex& cell) {
        const QString shown = cell.data().toString();
        HELPER_VERIFY2(shown.size() > 2 && shown.size() < 32768, qPrintable(QString::number(shown.size())));
        HELPER_VERIFY(longValue.startsWith(shown.chopped(1)));
        HELPER_VERIFY(!cell.data(Qt::ToolTipRole).toString().isEmpty());
        // Each HELPER_ check comes before this, so true is reached only when all passed.
        return true;
    };
    QVERIFY(showsTheBeginning(frmMain->dbgrd1->model()->index(3, column)));

    MessageBoxes::Recorder boxes;
    if (!inDialog([] { chooseCommand(frmMain->N2); },
                  [&] {
                      DbGrid* grid = frmEdit->dbgrd1;
                      QVERIFY(showsTheBeginning(grid->model()->index(3, column)));
                      clickCell(grid, 3, column);
                      // F2 opens a cell editor in Qt views; here none must open for the long
                      // value.
                      QVERIFY(pressKey(Qt::Key_F2));
                      QVERIFY(!grid->indexWidget(grid->currentIndex())); // no cell editor opened

                      DbEdit* box = column == 0 ? frmEdit->dbedt1 : frmEdit->dbedt_;
                      DbEdit* other = column == 0 ? frmEdit->dbedt_ : frmEdit->dbedt1;
                      QVERIFY(box->isReadOnly());
                      // The box follows the same rule as the cells: all but its last character is
                      // a prefix of the value.
                      QVERIFY(longValue.startsWith(box->text().chopped(1)));
                      QVERIFY(!box->toolTip().isEmpty());
                      // The operator puts right what looks like the end of the value.
                      QVERIFY(clickInto(box));
                      QVERIFY(pressKey(Qt::Key_End));
                      QVERIFY(pressKey(Qt::Key_Backspace));
                      QVERIFY(typeAtCursor("X"));
                      // The other field changes, so the save has something to store.
                      typeInto(other, otherValue, box);
                      QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
                  }))
        return;
    QCOMPARE(boxes.texts(), QStringList{kEdited});
    const QString longField = column == 0 ? Schema::kFio : Schema::kBirthDate;
    const QString stored = program.db.column(Schema::kMain, longField).at(3);
    // Compared in full; on failure only the stored length is printed, not five million characters.
    QVERIFY2(stored == longValue, qPrintable(QStringLiteral("%1 characters stored").arg(stored.size())));
    QCOMPARE(program.db.column(Schema::kMain, column == 0 ? Schema::kBirthDate : Schema::kFio).at(3), otherValue);

    PrintedWorkbooks printed;
    // With the search box empty, btn1 lists every student, so the print covers all four rows.
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton); // the empty box finds every student
    // The printed rows come back as text, with fields separated by '|'.
    const QStringList rows = printed.print(frmMain->btn2);
    QCOMPARE(rows.size(), 4);
    // Takes field number column of the fourth row, the long student.
    const QString cell = rows.at(3).section(QLatin1Char('|'), column, column);
    // The printed cell is cut to exactly 32767 characters, ending with the note checked next.
    QCOMPARE(cell.size(), 32767);
    QVERIFY(cell.endsWith(QStringLiteral("… [текст не поместился в ячейку и обрезан]")));
    QVERIFY(longValue.startsWith(cell.left(1000)));
}

// Each row names a dialog, the words it must show in screen order, and the names stored
// afterwards.
void TestDialogs::standardDialogsSpeakRussian_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QStringList>("words"); // title, captions, buttons
    QTest::addColumn<QStringList>("names"); // the students stored afterwards
    // Qt's file dialog, translated into Russian.
    QTest::newRow("the file chooser of ЗАГРУЗКА СПИСКА")
        << "file"
        << QStringList{"Файл со списком студентов", "Перейти к:", "&Имя файла:", "Типы файлов:", "&Открыть", "Отмена"}
        << QStringList{A, B, V};
    QTest::newRow("the menu of a text box")
        << "menu"
        << QStringList{"&Отменить действие", "&Повторить действие", "&Вырезать", "&Копировать", "В&ставить", "Удалить",
                       "Выделить всё"}
        << QStringList{A, B, V};
    // The program's own English confirmation text must stay untranslated.
    QTest::newRow("Delete record? keeps its own words")
        << "delete" << QStringList{"Confirm", "Delete record?", "OK", "Cancel"} << QStringList{A, B, V};
}

// Qt's own dialogs speak the office's language; the words the program chose itself stay.
void TestDialogs::standardDialogsSpeakRussian()
{
    QFETCH(QString, dialog);
    QFETCH(QStringList, words);
    QFETCH(QStringList, names);
    // The office's own workplace, whatever locale the tests run in.
    if (programLocale().language() != QLocale::Russian) {
        // Switches to Russian, so the row's expected words do not depend on the machine's locale.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        // Fails the test if the Qt translation cannot be installed.
        QVERIFY(installQtTranslation(*QCoreApplication::instance()));
    }
    Program program;
    // Lets the delete confirmation appear as a real dialog that can be read and cancelled.
    const RealBoxes real;
    QStringList read;
    // Reads the dialog, then declines it with its Cancel button.
    const auto readAndCancel = [&read] {
        // The dialog must be the active modal widget; otherwise QVERIFY fails before reading.
        QWidget* shown = QApplication::activeModalWidget();
        QVERIFY(shown);
        read = wordsOn(shown);
        QAbstractButton* cancel = cancelButton(shown);
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        // Waits until the declined dialog has hidden before the next step.
        QTRY_VERIFY(!shown->isVisible());
    };
    if (dialog == "file") {
        if (!inDialog([] { chooseCommand(frmMain->N10); },
                      [&] {
                          // The window opened by the command must be a TfrmZagruzka before its
                          // btn1 is clicked.
                          auto* window = qobject_cast<TfrmZagruzka*>(QApplication::activeModalWidget());
                          QVERIFY(window);
                          // The file chooser is a second modal dialog, read and cancelled inside
                          // the first.
                          if (!inDialog([window] { QTest::mouseClick(window->btn1, Qt::LeftButton); }, readAndCancel))
                              return;
                      }))
            return;
    } else if (dialog == "menu") {
        // The right button on the name search box opens its menu.
        QTest::mouseClick(frmMain->windowHandle(), Qt::RightButton, {},
                          frmMain->edt1->mapTo(frmMain, frmMain->edt1->rect().center()));
        // Waits until a QMenu is the active popup. The static_cast just below relies on this
        // check.
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* menu = static_cast<QMenu*>(QApplication::activePopupWidget());
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator())
                read.append(action->text().section(QLatin1Char('\t'), 0, 0)); // without the shortcut
        }
        // Escape closes the menu, so nothing is pasted or deleted.
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu->isVisible());
    } else {
        // Selects the second student before Delete.
        clickCell(frmMain->dbgrd1, 1, 0);
        // The confirmation is cancelled, so the three names stay stored.
        if (!inDialog([] { clickButton(frmMain->dbnvgr1, DbNavigator::Delete); }, readAndCancel))
            return;
    }
    QCOMPARE(read, words);
    QCOMPARE(program.db.names(), names);
}

VELMORA_GUI_TEST_MAIN(TestDialogs)

#include "tst_dialogs.moc"
