// Every click lands on the row and the cell under the pointer, on both database kinds: a row cut
// off at a grid's bottom edge, and a cell of a column scrolled into sight while the current cell's
// column is out of it. What the operator then does (delete, type) reaches that student and no other.

#include "ChooseFromList.h"
#include "DialogDriver.h"
#include "OperatorInput.h"
#include "TestProgram.h"

#include "common/MessageBoxes.h"
#include "data/Schema.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "dbwidgets/DbEdit.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbLookupComboBox.h"
#include "dbwidgets/DbNavigator.h"
#include "forms/DatePicker.h"
#include "forms/TfrmMain.h"
#include "forms/TfrmOtchet.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest>

namespace {

const QString kGroup = QStringLiteral("ТМ-21");
const QString kPetrov = QStringLiteral("Петров Пётр Петрович");

// Forty students alike but for their names, so that every search finds them all and each grid
// scrolls.
QList<TestDatabase::Student> fortyStudents()
{
    QList<TestDatabase::Student> students;
    for (int i = 1; i <= 40; ++i)
        students.append({QStringLiteral("Студентов%1 Иван Петрович").arg(i, 2, 10, QLatin1Char('0')),
                         QStringLiteral("01.02.2005"), kGroup, kPetrov});
    return students;
}

// The first row whose bottom lies below the grid's visible part while its top is in sight.
int rowCutOffAtTheBottom(const QTableView* grid)
{
    const int visible = grid->viewport()->height();
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        const QRect cell = grid->visualRect(grid->model()->index(row, 0));
        if (cell.top() < visible - 4 && cell.bottom() >= visible)
            return row;
    }
    return -1;
}

// A click on the visible part of a cell of that row, in the column given.
void clickVisiblePart(QTableView* grid, int row, int column)
{
    const QRect cell = grid->visualRect(grid->model()->index(row, column));
    const QPoint at(cell.center().x(), (cell.top() + grid->viewport()->height()) / 2);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
}

QString nameShown(const QTableView* grid, int row)
{
    return grid->model()->index(row, 0).data().toString();
}

// Fills the grid: the search that shows every student in it.
bool search(const QString& grid)
{
    if (grid == "dbgrd2") {
        QTest::mouseClick(frmMain->btn1, Qt::LeftButton); // an empty box finds every student
    } else if (grid == "dbgrd3") {
        frmMain->dtp1->setDate(QDate(2005, 2, 1)); // the picker's typing is checked elsewhere
        QTest::mouseClick(frmMain->btn4, Qt::LeftButton);
    } else if (grid == "dbgrd4") {
        if (!chooseFromList(frmMain->dblkcbb1, frmMain->dblkcbb1->findText(kGroup)))
            return false;
        QTest::mouseClick(frmMain->btn7, Qt::LeftButton);
    } else if (grid == "dbgrd5") {
        if (!chooseFromList(frmMain->dblkcbb2, frmMain->dblkcbb2->findText(kPetrov)))
            return false;
        QTest::mouseClick(frmMain->btn10, Qt::LeftButton);
    }
    return true;
}

DbGrid* mainWindowGrid(const QString& name)
{
    return frmMain->findChild<DbGrid*>(name);
}

DbNavigator* navigatorOf(const QString& grid)
{
    const QString number = grid.mid(QStringLiteral("dbgrd").size());
    return frmMain->findChild<DbNavigator*>(QStringLiteral("dbnvgr") + number);
}

} // namespace

class TestPointer : public QObject {
    Q_OBJECT

private slots:
    void deleteAfterClickOnRowCutOff_data();
    void deleteAfterClickOnRowCutOff();
    void typingAfterClickOnRowCutOff_data();
    void typingAfterClickOnRowCutOff();
    void clickOnColumnScrolledIntoSight();
};

void TestPointer::deleteAfterClickOnRowCutOff_data()
{
    QTest::addColumn<QString>("grid");
    QTest::newRow("список студентов") << "dbgrd1";
    QTest::newRow("ПОИСК ПО ФИО") << "dbgrd2";
    QTest::newRow("ПОИСК ПО ДАТЕ РОЖДЕНИЯ") << "dbgrd3";
    QTest::newRow("ПОИСК ПО ГРУППЕ") << "dbgrd4";
    QTest::newRow("ПОИСК ПО РУКОВОДИТЕЛЮ") << "dbgrd5";
}

// A click on the bottom row, partly hidden, makes exactly that student current; the navigator's
// Delete then deletes him and nobody else.
void TestPointer::deleteAfterClickOnRowCutOff()
{
    QFETCH(QString, grid);
    TestProgram program(fortyStudents());
    QVERIFY(program.db.filled());
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    const QStringList before = program.db.names();
    QVERIFY(search(grid));
    DbGrid* view = mainWindowGrid(grid);
    QVERIFY(view);
    QVERIFY(view->model()->rowCount() == 40);
    const int row = rowCutOffAtTheBottom(view);
    QVERIFY2(row > 0, "no row is cut off at the grid's bottom edge");
    const QString clicked = nameShown(view, row);

    clickVisiblePart(view, row, 0);
    QTest::qWait(QApplication::doubleClickInterval() + 200); // the view brings the row into sight meanwhile
    DataSet* ds = view->dataSet();
    QCOMPARE(ds->currentValue(1).toString(), clicked);
    QCOMPARE(nameShown(view, view->currentIndex().row()), clicked);
    if (grid == "dbgrd1")
        QCOMPARE(frmMain->dbedt1->text(), clicked);

    boxes.answers = {true}; // OK to "Delete record?"
    clickButton(navigatorOf(grid), DbNavigator::Delete);
    QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Delete record?")});
    QStringList expected = before;
    expected.removeOne(clicked);
    QCOMPARE(program.db.names(), expected);
}

void TestPointer::typingAfterClickOnRowCutOff_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<int>("delayMs");
    for (const int delay : {0, 300, 1000}) {
        QTest::addRow("ПОИСК ПО ФИО, %d ms", delay) << "dbgrd2" << delay;
        QTest::addRow("ОТЧЕТЫ, %d ms", delay) << "otchet" << delay;
    }
}

// A click on the partly hidden row of an editable grid and a name typed at once or after a pause:
// the name goes to the student clicked, every other student stays as he was.
void TestPointer::typingAfterClickOnRowCutOff()
{
    QFETCH(QString, grid);
    QFETCH(int, delayMs);
    TestProgram program(fortyStudents());
    QVERIFY(program.db.filled());
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    const QStringList before = program.db.names();
    const QString typed = QStringLiteral("Новиков Ян Ильич");
    const auto clickAndType = [&](DbGrid* view) {
        QVERIFY(view->model()->rowCount() == 40);
        const int row = rowCutOffAtTheBottom(view);
        QVERIFY2(row > 0, "no row is cut off at the grid's bottom edge");
        const QString clicked = nameShown(view, row);
        clickVisiblePart(view, row, 0);
        QTest::qWait(delayMs);
        QVERIFY(typeAtCursor(typed));
        QVERIFY(pressKey(Qt::Key_Return));
        QVERIFY(pressKey(Qt::Key_Up)); // leaving the row stores it
        QStringList expected = before;
        expected[expected.indexOf(clicked)] = typed;
        QCOMPARE(program.db.names(), expected);
    };
    if (grid == "otchet") {
        QVERIFY(inDialog([] { chooseCommand(frmMain->N4); },
                         [&] {
                             QVERIFY(typeOver(frmOtchet->edt1, QStringLiteral("2005")));
                             QTest::mouseClick(frmOtchet->btn1, Qt::LeftButton);
                             clickAndType(frmOtchet->dbgrd1);
                         }));
    } else {
        QVERIFY(search(grid));
        clickAndType(mainWindowGrid(grid));
    }
    QCOMPARE(boxes.texts(), QStringList());
}

// The name panel's grid scrolled sideways to the group, the current cell (a name) out of sight:
// a click on another student's group and a group typed change that student's group only.
void TestPointer::clickOnColumnScrolledIntoSight()
{
    TestProgram program(fortyStudents(), {kGroup, QStringLiteral("ТМ-12")});
    QVERIFY(program.db.filled());
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    const QStringList names = program.db.names();
    QVERIFY(search("dbgrd2"));
    DbGrid* view = frmMain->dbgrd2;
    const int groupColumn = 2;
    QCOMPARE(view->model()->headerData(groupColumn, Qt::Horizontal).toString(), Schema::kGroup);
    // The operator clicks the scroll bar's right arrow until the name's column is out of sight.
    QScrollBar* bar = view->horizontalScrollBar();
    for (int i = 0; i < 40 && view->columnViewportPosition(0) + view->columnWidth(0) > 0; ++i)
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - bar->height() / 2, bar->height() / 2));
    QVERIFY2(view->columnViewportPosition(0) + view->columnWidth(0) <= 0, "the name column is still in sight");
    QVERIFY(view->columnViewportPosition(groupColumn) >= 0);
    QVERIFY(view->columnViewportPosition(groupColumn) + view->columnWidth(groupColumn) <= view->viewport()->width());
    clickCell(view, 1, groupColumn);
    QTest::qWait(300);
    QVERIFY(typeAtCursor(QStringLiteral("ТМ-12")));
    QVERIFY(pressKey(Qt::Key_Return));
    clickButton(frmMain->dbnvgr2, DbNavigator::Post);

    QCOMPARE(program.db.names(), names);
    QStringList groups(40, kGroup);
    groups[1] = QStringLiteral("ТМ-12");
    QCOMPARE(program.db.column(Schema::kMain, Schema::kGroup), groups);
    QCOMPARE(boxes.texts(), QStringList());
}

VELMORA_GUI_TEST_MAIN(TestPointer)

#include "tst_pointer.moc"
