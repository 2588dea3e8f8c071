/*
 * Exercises the main window through a TestProgram built fresh in each test, checking its layout,
 * menu, starting state, and how its commands and navigator treat the main table. A program must be
 * shown before geometry, focus or activation is checked. Its forms and data module are then
 * reached through the globals frmMain, frmInsert and DM. Modal dialogs are run through inDialog,
 * whose second callback acts while the dialog is open; runClosingDialog only records which window
 * was modal. Results are read back from the widgets, from the state, row and count of DM->tblMain,
 * and from the names stored in program.db.
 */
#include "ChooseFromList.h"
#include "DialogDriver.h"
#include "OperatorInput.h"
#include "TestProgram.h"
#include "TypeText.h"

#include "app/Application.h"
#include "app/FormSet.h"
#include "common/MessageBoxes.h"
#include "data/TDM.h"
#include "db/Connection.h"
#include "db/DataSet.h"
#include "dbwidgets/DbEdit.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbLookupComboBox.h"
#include "dbwidgets/DbNavigator.h"
#include "forms/DatePicker.h"
#include "forms/TfrmEdit.h"
#include "forms/TfrmInsert.h"
#include "forms/TfrmMain.h"
#include "forms/TfrmOtchet.h"
#include "forms/TfrmSprav.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

// Lets QTest::addColumn and QFETCH carry DataSet::State values in the data rows of
// menuCommandsPrepareTheTable.
Q_DECLARE_METATYPE(DataSet::State)

namespace {

using Program = TestProgram;

// Calls handler, which shows a dialog modally; the dialog is closed as soon as it is
// shown. Returns the window that was modal meanwhile; null, the test failed, when none was.
QWidget* runClosingDialog(const std::function<void()>& handler)
{
    // A guarded pointer, so a dialog deleted by the time inDialog returns reads as null instead of
    // dangling.
    QPointer<QWidget> shown;
    if (!inDialog(handler, [&shown] { shown = QApplication::activeModalWidget(); }))
        return nullptr;
    return shown;
}

} // namespace

// Each private slot is one Qt Test case; a slot ending in _data fills the rows that its namesake
// runs once per row.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void captionsFitInTahoma();
    void menuOffersTheCommandsInOrder();
    void searchPanelsStartEmpty();
    void menuCommandsPrepareTheTable_data();
    void menuCommandsPrepareTheTable();
    void nextNewRecordSettlesThePendingOne_data();
    void nextNewRecordSettlesThePendingOne();
    void leavingDropsAnUnsavedNewRecord();
    void columnsFitTheFirstStudentOfAnEmptyList();
    void activationResetsTheDatePicker();
    void focusStartsOnTheStudentList();
    void studentListAndDetailsAreReadOnly();
    void errorInAHandlerIsShownAndWorkGoesOn();
};

// The caption font must resolve to Tahoma at 21 pixels; QFontInfo reports the font actually used,
// so a substituted family fails the check.
void TestMainWindow::captionsFitInTahoma()
{
    Program program;
    QVERIFY(program.show());
    QCOMPARE(QFontInfo(frmMain->lbl1->font()).family(), QStringLiteral("Tahoma"));
    QCOMPARE(QFontInfo(frmMain->lbl1->font()).pixelSize(), 21);

    for (const QLabel* label : frmMain->findChildren<QLabel*>()) {
        const int needed = label->fontMetrics().horizontalAdvance(label->text());
        QVERIFY2(needed <= label->width(), qPrintable(label->objectName() + " clips " + label->text()));
    }
    for (const QPushButton* button : frmMain->findChildren<QPushButton*>()) {
        // A button needs 4 pixels beyond its text width, so text that only just fits its width
        // still fails.
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) + 4;
        QVERIFY2(needed <= button->width(), qPrintable(button->objectName() + " clips " + button->text()));
    }
    for (const QGroupBox* box : frmMain->findChildren<QGroupBox*>()) {
        const int needed = box->fontMetrics().horizontalAdvance(box->title());
        QVERIFY2(needed <= box->width(), qPrintable(box->objectName() + " clips " + box->title()));
    }
    // The client area holds every control and scrolls when the window is smaller.
    const QRect area(QPoint(0, 0), frmMain->client->widget()->size());
    // Only direct children are checked, because their geometry is relative to the client widget,
    // the same frame as area; deeper widgets are placed relative to their own parents.
    for (const QWidget* child : frmMain->client->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        QVERIFY2(area.contains(child->geometry()), qPrintable(child->objectName()));
}

// The menu bar's item texts must come in exactly this order, and no item may carry a keyboard
// shortcut.
void TestMainWindow::menuOffersTheCommandsInOrder()
{
    Program program;
    QStringList bar;
    for (const QAction* action : frmMain->mm1->actions()) {
        bar.append(action->text());
        QVERIFY(action->shortcut().isEmpty());
    }
    QCOMPARE(bar, (QStringList{"НОВАЯ ЗАПИСЬ", "РЕДАКТИРОВАТЬ ЗАПИСЬ", "СПРАВОЧНИКИ", "ЗАГРУЗКА СПИСКА", "ОТЧЕТЫ",
                               "АРХИВАЦИЯ", "О ПРОГРАММЕ", "ВЫХОД"}));
    QStringList about;
    for (const QAction* action : frmMain->N6->actions())
        about.append(action->text());
    QCOMPARE(about, (QStringList{"РАЗРАБОТЧИК", "РУКОВОДСТВО ПОЛЬЗОВАТЕЛЯ"}));
}

void TestMainWindow::searchPanelsStartEmpty()
{
    Program program;
    // None of the five query data sets is open at start, so the four search grids show no rows
    // while the student list shows all three default students.
    for (DataSet* slot : {DM->qryZapros1, DM->qryZapros2, DM->qryZapros3, DM->qryZapros4, DM->qryZapros5})
        QVERIFY(!slot->isActive());
    for (DbGrid* grid : {frmMain->dbgrd2, frmMain->dbgrd3, frmMain->dbgrd4, frmMain->dbgrd5})
        QCOMPARE(grid->model()->rowCount(), 0);
    QCOMPARE(frmMain->dbgrd1->model()->rowCount(), 3);
    QCOMPARE(frmMain->dbgrd1->model()->columnCount(), 4);
    QCOMPARE(frmMain->dbedt1->text(), A);
    QCOMPARE(frmMain->dblkcbb1->count(), 2);
    QCOMPARE(frmMain->dblkcbb2->count(), 2);
}

// Each row gives the menu action's object name, whether the database starts without students, the
// row clicked first (-1 for none), the expected dialog's object name, then the table state,
// current row and record count after the command has run twice.
void TestMainWindow::menuCommandsPrepareTheTable_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<int>("startRow");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<DataSet::State>("state");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");

    using S = DataSet::State;
    // Clicking row 2 and then N1 puts a new row in front at row 0: three students plus the pending
    // row give a count of 4.
    QTest::newRow("new record: a new row in front of the first")
        << "N1" << false << 2 << "frmInsert" << S::Insert << 0 << 4;
    QTest::newRow("new record on an empty table") << "N1" << true << -1 << "frmInsert" << S::Insert << 0 << 1;
    QTest::newRow("edit record: the selected row") << "N2" << false << 1 << "frmEdit" << S::Edit << 1 << 3;
    QTest::newRow("edit record on an empty table starts a row")
        << "N2" << true << -1 << "frmEdit" << S::Insert << 0 << 1;
    QTest::newRow("reference books leave the table alone") << "N3" << false << 1 << "frmSprav" << S::Browse << 1 << 3;
    QTest::newRow("reports leave the table alone") << "N4" << false << 1 << "frmOtchet" << S::Browse << 1 << 3;
}

void TestMainWindow::menuCommandsPrepareTheTable()
{
    QFETCH(QString, command);
    QFETCH(bool, empty);
    QFETCH(int, startRow);
    QFETCH(QString, dialog);
    QFETCH(DataSet::State, state);
    QFETCH(int, row);
    QFETCH(int, count);

    Program program(empty ? QList<TestDatabase::Student>{} : TestDatabase::defaultStudents());
    QVERIFY(program.show());
    // An empty table has no cell to click, so the start row is skipped.
    if (startRow >= 0) {
        clickCell(frmMain->dbgrd1, startRow, 0);
        QCOMPARE(DM->tblMain->currentRow(), startRow);
    }
    QAction* item = frmMain->findChild<QAction*>(command);
    QVERIFY(item);

    // Choosing the command a second time must leave the same counts, so a repeated N1 keeps a
    // single pending row (4, not 5).
    for (int time = 0; time < 2; ++time) { // the same dialog instance every time
        QWidget* shown = runClosingDialog([item] { chooseCommand(item); });
        QVERIFY(shown);
        QCOMPARE(shown->objectName(), dialog);
    }
    QCOMPARE(DM->tblMain->state(), state);
    QCOMPARE(DM->tblMain->currentRow(), row);
    QCOMPARE(DM->tblMain->recordCount(), count);
    // A freshly inserted row must show an empty name in the main window's detail box.
    if (state == DataSet::State::Insert)
        QCOMPARE(frmMain->dbedt1->text(), QString());
}

void TestMainWindow::nextNewRecordSettlesThePendingOne_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("stored");
    // With nothing typed the pending row is untouched, so only the three students remain stored.
    QTest::newRow("untouched row dropped") << "" << QStringList{A, B, V};
    QTest::newRow("changed row stored") << "Новиков Олег Ильич" << QStringList{A, B, V, "Новиков Олег Ильич"};
}

void TestMainWindow::nextNewRecordSettlesThePendingOne()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, stored);

    Program program;
    QVERIFY(program.show());
    // The operator types a name (or nothing) and closes the dialog without saving.
    QVERIFY(inDialog([] { chooseCommand(frmMain->N1); },
                     [&] {
                         if (!typed.isEmpty())
                             typeInto(frmInsert->dbedt1, typed, frmInsert->edt1);
                     }));
    // The second N1 settles the row left by the first: an untouched row is dropped, a changed one
    // is stored, and a new pending row follows, so the count is stored plus one (4 or 5).
    QVERIFY(runClosingDialog([] { chooseCommand(frmMain->N1); }));

    QCOMPARE(program.db.names(), stored);
    QCOMPARE(DM->tblMain->state(), DataSet::State::Insert);
    QCOMPARE(DM->tblMain->recordCount(), stored.size() + 1);
}

// A name typed into a new record that was never saved must not reach the database when the forms
// are destroyed.
void TestMainWindow::leavingDropsAnUnsavedNewRecord()
{
    Program program;
    QVERIFY(program.show());
    QVERIFY(inDialog([] { chooseCommand(frmMain->N1); },
                     [] { typeInto(frmInsert->dbedt1, QStringLiteral("Недописанный"), frmInsert->edt1); }));
    program.forms.reset(); // the program ends
    QCOMPARE(program.db.names(), (QStringList{A, B, V}));
}

// A list made empty by "velmora-db init" sizes its columns for their titles; the first student
// stored widens them to fit, as a list opened with students is, without a restart.
void TestMainWindow::columnsFitTheFirstStudentOfAnEmptyList()
{
    // A long name with the other fields empty, so the first column must widen beyond its title to
    // show it.
    const TestDatabase::Student student{QStringLiteral("Константинов Александр Владимирович"), QStringLiteral(""),
                                        QStringLiteral(""), QStringLiteral("")};
    int opened = 0;
    {
        Program withHim({student});
        QVERIFY(withHim.show());
        opened = frmMain->dbgrd1->columnWidth(0);
    }
    Program program(QList<TestDatabase::Student>{});
    QVERIFY(program.db.filled());
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    const int empty = frmMain->dbgrd1->columnWidth(0);
    // With no students the first column is sized for its title only, narrower than with the
    // student shown.
    QVERIFY(empty < opened);
    QVERIFY(inDialog([] { chooseCommand(frmMain->N1); },
                     [&] {
                         typeInto(frmInsert->dbedt1, student.fio, frmInsert->edt1);
                         // btn1 saves the record, and exactly one confirmation box must be shown.
                         QTest::mouseClick(frmInsert->btn1, Qt::LeftButton);
                     }));
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("ЗАПИСЬ ДОБАВЛЕНА В БАЗУ ДАННЫХ")});
    QCOMPARE(program.db.names(), QStringList{student.fio});
    // Once stored, the student widens the column to the very width a program opened with him had.
    QCOMPARE(frmMain->dbgrd1->columnWidth(0), opened);
}

void TestMainWindow::activationResetsTheDatePicker()
{
    // The picker shows today as the window read it: a day from the one before the activation to now.
    QDate firstDay = QDate::currentDate();
    // Accepts any day from firstDay to the current date, so a run that crosses midnight between
    // reading and checking still passes.
    const auto showsToday = [&firstDay] {
        const QDate shown = frmMain->dtp1->date();
        return shown >= firstDay && shown <= QDate::currentDate();
    };
    Program program;
    QVERIFY(program.show());
    QTRY_VERIFY2(showsToday(), qPrintable(frmMain->dtp1->date().toString(Qt::ISODate)));

    // Moved up before the next activation, so the check afterwards proves the picker was reread,
    // not left over from startup.
    firstDay = QDate::currentDate();
    // The date is set in code: what is checked is what an activation does to it, not how it was picked.
    frmMain->dtp1->setDate(QDate(2005, 2, 1));
    // Text typed into the search box must survive the activation unchanged.
    QVERIFY(typeOver(frmMain->edt1, QStringLiteral("Ив")));
    QVERIFY(runClosingDialog([] { chooseCommand(frmMain->N3); }));
    // Without a window manager nothing gives the focus back; a desktop does that itself.
    frmMain->activateWindow();
    QTRY_VERIFY2(showsToday(), qPrintable(frmMain->dtp1->date().toString(Qt::ISODate)));
    QCOMPARE(frmMain->edt1->text(), QStringLiteral("Ив"));

    // A drop-down list belongs to the window: choosing from it keeps the picked date.
    frmMain->dtp1->setDate(QDate(2005, 2, 1));
    // Opening the drop-down moves the focus window away from the main window; the wait below
    // confirms the list really took it before Escape.
    QTest::mouseClick(frmMain->dblkcbb1, Qt::LeftButton);
    QTRY_VERIFY(QGuiApplication::focusWindow() != frmMain->windowHandle());
    QVERIFY(pressKey(Qt::Key_Escape)); // closes the list
    QTRY_VERIFY(!frmMain->dblkcbb1->view()->isVisible());
    frmMain->activateWindow();
    QTRY_COMPARE(QGuiApplication::focusWindow(), frmMain->windowHandle());
    QCOMPARE(frmMain->dtp1->date(), QDate(2005, 2, 1));

    // So does the progress window of a long export or archiving.
    {
        // Shown application modal with no cancel text; leaving the scope destroys it, and the
        // following activation must keep the set date.
        QProgressDialog progress(QStringLiteral("Запись найденных студентов в книгу…"), QString(), 0, 10, frmMain);
        progress.setWindowModality(Qt::ApplicationModal);
        progress.show();
        // Waits until the progress window holds the focus, so the main window is really
        // deactivated before the dialog goes away.
        QTRY_COMPARE(QGuiApplication::focusWindow(), progress.windowHandle());
    }
    frmMain->activateWindow();
    QTRY_COMPARE(QGuiApplication::focusWindow(), frmMain->windowHandle());
    QCOMPARE(frmMain->dtp1->date(), QDate(2005, 2, 1));
}

void TestMainWindow::focusStartsOnTheStudentList()
{
    Program program;
    QVERIFY(program.show());
    QCOMPARE(QApplication::focusWidget(), frmMain->dbgrd1);
    // The tab order runs round from the last search box back to the list, with no stop between.
    // The operator clicks the box, which opens its list, and closes the list with Escape.
    QTest::mouseClick(frmMain->dblkcbb2, Qt::LeftButton);
    QTRY_VERIFY(frmMain->dblkcbb2->view()->isVisible());
    QVERIFY(pressKey(Qt::Key_Escape));
    QTRY_VERIFY(!frmMain->dblkcbb2->view()->isVisible());
    QVERIFY(keyboardBackFromList(frmMain->dblkcbb2));
    QTRY_COMPARE(QApplication::focusWidget(), frmMain->dblkcbb2);
    // Tab from the last search box must land on the student list directly.
    QVERIFY(pressKey(Qt::Key_Tab));
    QCOMPARE(QApplication::focusWidget(), frmMain->dbgrd1);
}

void TestMainWindow::studentListAndDetailsAreReadOnly()
{
    Program program;
    QVERIFY(program.show());
    DbGrid* grid = frmMain->dbgrd1;
    // Row 2 is the third student, so the detail boxes show his date, group and supervisor.
    clickCell(grid, 2, 0);
    QCOMPARE(DM->tblMain->currentRow(), 2);
    QCOMPARE(frmMain->dbedt1->text(), V);
    QCOMPARE(frmMain->dbedt_->text(), QStringLiteral("30.11.2004"));
    QCOMPARE(frmMain->dbedt2->text(), QStringLiteral("ТМ-21"));
    QCOMPARE(frmMain->dbedt3->text(), QStringLiteral("Петров Пётр Петрович"));

    // Typing is tried both with the grid focused and inside the name box; neither may change the
    // text, the table state or the stored names.
    QVERIFY(typeAtCursor(QStringLiteral("Зуев")));
    QVERIFY(clickInto(frmMain->dbedt1));
    QVERIFY(typeAtCursor(QStringLiteral("Зуев")));
    clickCell(grid, 2, 0); // the focus leaves the box
    QCOMPARE(frmMain->dbedt1->text(), V);
    QCOMPARE(DM->tblMain->state(), DataSet::State::Browse);
    QCOMPARE(program.db.names(), (QStringList{A, B, V}));
}

// An edit left pending in memory meets a change posted on a second connection to the same record;
// the navigator's move must report one error box and keep working.
void TestMainWindow::errorInAHandlerIsShownAndWorkGoesOn()
{
    Program program;
    QVERIFY(program.show());
    // The change waits in code: the main window's boxes take no typing, and what is checked is
    // the move that meets the conflict.
    DM->tblMain->edit();
    DM->tblMain->fieldByName(Schema::kFio)->setText(QStringLiteral("Мой"));
    {
        // Another workplace changes the same student meanwhile.
        Connection other(program.db.path());
        // A second connection to the same database opens its table at the first row, the record
        // the main table is editing, as the stored first name afterwards confirms.
        DataSet table(&other);
        table.setTableName(Schema::kMain);
        table.open();
        table.edit();
        table.fieldByName(Schema::kFio)->setText(QStringLiteral("Чужой"));
        table.post();
    }

    MessageBoxes::Recorder boxes;
    // Next tries to store the pending edit; the conflict leaves the table in Edit and the other
    // connection's name stored.
    clickButton(frmMain->dbnvgr1, DbNavigator::Next);
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().kind, MessageBoxes::Kind::Error);
    QCOMPARE(boxes.shown.first().title, QStringLiteral("Velmora"));
    QVERIFY(boxes.shown.first().text.contains(QStringLiteral("другом рабочем месте")));
    QCOMPARE(DM->tblMain->state(), DataSet::State::Edit);
    QCOMPARE(program.db.names().first(), QStringLiteral("Чужой"));

    // The operator drops the change and goes on working.
    clickButton(frmMain->dbnvgr1, DbNavigator::Cancel);
    clickButton(frmMain->dbnvgr1, DbNavigator::Refresh);
    clickButton(frmMain->dbnvgr1, DbNavigator::Next);
    QCOMPARE(DM->tblMain->currentRow(), 1);
    QCOMPARE(frmMain->dbedt1->text(), B);
    QCOMPARE(boxes.shown.size(), 1);
}

VELMORA_GUI_TEST_MAIN(TestMainWindow)

#include "tst_mainwindow.moc"
