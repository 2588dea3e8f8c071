#include "ChooseFromList.h"
#include "DatabaseLock.h"
#include "DialogDriver.h"
#include "GridContents.h"
#include "OperatorInput.h"
#include "ScopedState.h"
#include "TestProgram.h"
#include "TypeText.h"

#include "app/Application.h"
#include "app/FormSet.h"
#include "common/DocumentOpener.h"
#include "common/MessageBoxes.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "dbwidgets/DbCountLabel.h"
#include "dbwidgets/DbEdit.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbLookupComboBox.h"
#include "dbwidgets/DbNavigator.h"
#include "forms/TfrmEdit.h"
#include "forms/TfrmInsert.h"
#include "forms/TfrmMain.h"
#include "forms/TfrmOtchet.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace {

const QString kKim = QStringLiteral("Ким Анна Сергеевна");
const QString kKozlov = QStringLiteral("Козлов Иван Ильич");
const QString kKuznetsova = QStringLiteral("Кузнецова Ольга Юрьевна");
const QString kKotov = QStringLiteral("Котов Иван Ильич");         // Козлов renamed
const QString kKravtsov = QStringLiteral("Кравцов Пётр Олегович"); // a student added

// Козлов, the student every case changes, is the second row of the main grid and the only
// student of group ЭС-32; a search for "К" finds him with two others.
const QList<TestDatabase::Student> kStudents = {
    {kKim, "01.02.2005", "ТМ-21", "Петров Пётр Петрович"},
    {kKozlov, "15.07.2006", "ЭС-32", "Сидорова Анна Ивановна"},
    {"Андреев Иван Петрович", "30.11.2004", "ТМ-21", "Петров Пётр Петрович"},
    {kKuznetsova, "03.03.2005", "ТМ-21", "Петров Пётр Петрович"},
};

QStringList firstCells(const QStringList& rows)
{
    QStringList result;
    for (const QString& row : rows)
        result.append(row.section(QLatin1Char('|'), 0, 0));
    return result;
}

// The whole program, shown, with what ПЕЧАТЬ writes read back.
struct Program : TestProgram, PrintedWorkbooks {
    explicit Program(const QList<TestDatabase::Student>& students = kStudents)
        : TestProgram(students)
    {
        if (!show())
            qWarning("the main window never became active");
    }

    [[nodiscard]] bool searchName(const QString& text)
    {
        if (!typeOver(frmMain->edt1, text))
            return false;
        QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
        return true;
    }
};

// Changes, deletes or adds a student through the main window and its dialogs, through the
// group panel's grid, or from another workplace.
void changeStudent(Program& program, const QString& via, const QString& change)
{
    if (via == "second connection") {
        if (change == "change")
            QVERIFY(program.db.execute(
                {QStringLiteral("UPDATE \"Main\" SET \"ФИО\" = '%1' WHERE \"ФИО\" = '%2'").arg(kKotov, kKozlov)}));
        else if (change == "delete")
            QVERIFY(program.db.execute({QStringLiteral("DELETE FROM \"Main\" WHERE \"ФИО\" = '%1'").arg(kKozlov)}));
        else
            QVERIFY(
                program.db.execute({QStringLiteral("INSERT INTO \"Main\" (\"ФИО\") VALUES ('%1')").arg(kKravtsov)}));
        return;
    }
    if (via == "tblMain") {
        if (change == "change") {
            clickCell(frmMain->dbgrd1, 1, 0);
            if (!inDialog([] { chooseCommand(frmMain->N2); },
                          [] {
                              typeInto(frmEdit->dbedt1, kKotov, frmEdit->dbedt_);
                              QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
                          }))
                return;
            QVERIFY(backToMainWindow());
        } else if (change == "delete") {
            clickCell(frmMain->dbgrd1, 1, 0);
            clickButton(frmMain->dbnvgr1, DbNavigator::Delete);
        } else {
            if (!inDialog([] { chooseCommand(frmMain->N1); },
                          [] {
                              typeInto(frmInsert->dbedt1, kKravtsov, frmInsert->edt1);
                              QTest::mouseClick(frmInsert->btn1, Qt::LeftButton);
                          }))
                return;
            QVERIFY(backToMainWindow());
        }
        return;
    }
    // The group panel: ЭС-32 finds Козлов alone.
    QVERIFY(chooseFromList(frmMain->dblkcbb1, 1));
    QCOMPARE(frmMain->dblkcbb1->currentText(), QStringLiteral("ЭС-32"));
    QTest::mouseClick(frmMain->btn7, Qt::LeftButton);
    DbGrid* grid = frmMain->dbgrd4;
    if (change == "change") {
        clickCell(grid, 0, 0);
        if (!typeIntoCell(grid, kKotov))
            return;
        clickButton(frmMain->dbnvgr4, DbNavigator::Post);
    } else if (change == "delete") {
        clickButton(frmMain->dbnvgr4, DbNavigator::Delete);
    } else {
        clickButton(frmMain->dbnvgr4, DbNavigator::Insert);
        clickCell(grid, 0, 0);
        if (!typeIntoCell(grid, kKravtsov))
            return;
        clickButton(frmMain->dbnvgr4, DbNavigator::Post);
    }
}

// The main window's grid, navigator and detail boxes all show the current row of tblMain.
void checkMainWindowAgrees()
{
    const DataSet* table = DM->tblMain;
    const int row = table->currentRow();
    QVERIFY(row >= 0);
    QCOMPARE(frmMain->dbgrd1->currentIndex().row(), row);
    const QStringList cells = gridRows(frmMain->dbgrd1).at(row).split(QLatin1Char('|'));
    QCOMPARE((QStringList{frmMain->dbedt1->text(), frmMain->dbedt_->text(), frmMain->dbedt2->text(),
                          frmMain->dbedt3->text()}),
             cells);
    QCOMPARE(table->fieldByName(Schema::kFio)->text(), cells.first());
    QCOMPARE(frmMain->dbnvgr1->button(DbNavigator::First)->isEnabled(), row > 0);
    QCOMPARE(frmMain->dbnvgr1->button(DbNavigator::Last)->isEnabled(), row < table->recordCount() - 1);
}

} // namespace

class TestHeldRows : public QObject {
    Q_OBJECT

private slots:
    void foundRowsAfterAChange_data();
    void foundRowsAfterAChange();
    void mainGridKeepsAStudentDeletedElsewhereUntilRefresh();
    void ownChangesShowInTheMainList_data();
    void ownChangesShowInTheMainList();
    void lockedDatabase();
};

void TestHeldRows::foundRowsAfterAChange_data()
{
    QTest::addColumn<QString>("via");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("foundAgain");

    for (const char* via : {"tblMain", "another slot", "second connection"}) {
        QTest::addRow("%s: change", via) << via << "change" << QStringList{kKim, kKotov};
        QTest::addRow("%s: delete", via) << via << "delete" << QStringList{kKim};
        QTest::addRow("%s: add", via) << via << "add" << QStringList{kKim, kKozlov, kKravtsov};
    }
}

void TestHeldRows::foundRowsAfterAChange()
{
    QFETCH(QString, via);
    QFETCH(QString, change);
    QFETCH(QStringList, foundAgain);

    Program program;
    MessageBoxes::Recorder boxes;
    QVERIFY(program.searchName("К"));
    const QStringList found = gridRows(frmMain->dbgrd2);
    QCOMPARE(firstCells(found), (QStringList{kKim, kKozlov, kKuznetsova}));

    changeStudent(program, via, change);
    QCOMPARE(errorTexts(boxes), QStringList{});
    // What the program itself changed or deleted shows at once; a student it added was not
    // found, and what another workplace did waits for a refresh.
    QStringList shown = found;
    if (via != "second connection" && change == "change")
        shown[1].replace(kKozlov, kKotov);
    if (via != "second connection" && change == "delete")
        shown.removeAt(1);
    QCOMPARE(gridRows(frmMain->dbgrd2), shown);
    QCOMPARE(program.print(frmMain->btn2), shown);

    // The panel's own delete drops just that row and leaves the others as they were.
    clickButton(frmMain->dbnvgr2, DbNavigator::Last);
    clickButton(frmMain->dbnvgr2, DbNavigator::Delete);
    shown.removeLast();
    QCOMPARE(gridRows(frmMain->dbgrd2), shown);
    QCOMPARE(program.print(frmMain->btn2), shown);

    // The panel's refresh and a new search both show the list as it is now.
    clickButton(frmMain->dbnvgr2, DbNavigator::Refresh);
    QCOMPARE(firstCells(gridRows(frmMain->dbgrd2)), foundAgain);
    QCOMPARE(program.print(frmMain->btn2), gridRows(frmMain->dbgrd2));
    QVERIFY(program.searchName("К"));
    QCOMPARE(firstCells(gridRows(frmMain->dbgrd2)), foundAgain);
    QCOMPARE(program.print(frmMain->btn2), gridRows(frmMain->dbgrd2));
    QCOMPARE(errorTexts(boxes), QStringList{});
}

void TestHeldRows::mainGridKeepsAStudentDeletedElsewhereUntilRefresh()
{
    Program program;
    clickCell(frmMain->dbgrd1, 1, 0);
    const QStringList before = gridRows(frmMain->dbgrd1);
    MessageBoxes::Recorder boxes;
    changeStudent(program, "second connection", "delete");
    QVERIFY(!program.db.names().contains(kKozlov));

    // НОВАЯ ЗАПИСЬ left untouched, then dropped by the next move, changes nothing either.
    if (!inDialog([] { chooseCommand(frmMain->N1); }, [] {}))
        return;
    clickCell(frmMain->dbgrd1, 2, 0); // Козлов, below the new row
    QCOMPARE(gridRows(frmMain->dbgrd1), before);
    QCOMPARE(DM->tblMain->currentRow(), 1);
    checkMainWindowAgrees();
    QCOMPARE(frmMain->dbedt1->text(), kKozlov);

    // A save on the vanished student is refused, and says why.
    if (!inDialog([] { chooseCommand(frmMain->N2); },
                  [] {
                      typeInto(frmEdit->dbedt1, kKotov, frmEdit->dbedt_);
                      QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
                  }))
        return;
    QCOMPARE(errorTexts(boxes).size(), 1);
    QVERIFY2(errorTexts(boxes).first().contains("Запись не сохранена"), qPrintable(errorTexts(boxes).first()));
    QCOMPARE(DM->tblMain->state(), DataSet::State::Edit);
    QVERIFY(!program.db.names().contains(kKotov));

    clickButton(frmMain->dbnvgr1, DbNavigator::Cancel);
    clickButton(frmMain->dbnvgr1, DbNavigator::Refresh);
    QCOMPARE(errorTexts(boxes).size(), 1);
    QCOMPARE(firstCells(gridRows(frmMain->dbgrd1)), (QStringList{kKim, "Андреев Иван Петрович", kKuznetsova}));
    checkMainWindowAgrees();
}

void TestHeldRows::ownChangesShowInTheMainList_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("change");
    QTest::newRow("ПОИСК ПО ГРУППЕ: delete") << "group panel"
                                             << "delete";
    QTest::newRow("ПОИСК ПО ГРУППЕ: group changed") << "group panel"
                                                    << "group";
    QTest::newRow("ОТЧЕТЫ: delete") << "reports"
                                    << "delete";
}

// A student deleted, or given another group, in a search panel or in "ОТЧЕТЫ" shows so in the
// student list and its count at once, before any refresh; the list and the database agree.
void TestHeldRows::ownChangesShowInTheMainList()
{
    QFETCH(QString, where);
    QFETCH(QString, change);
    Program program;
    MessageBoxes::Recorder boxes;
    clickCell(frmMain->dbgrd1, 1, 0); // Козлов is the current student
    QCOMPARE(frmMain->lbl9->text(), QStringLiteral("Всего: 4"));
    boxes.answers = {true}; // OK to "Delete record?"
    if (where == "reports") {
        if (!inDialog([] { chooseCommand(frmMain->N4); },
                      [] {
                          QVERIFY(typeOver(frmOtchet->edt1, QStringLiteral("2006"))); // Козлов alone
                          QTest::mouseClick(frmOtchet->btn1, Qt::LeftButton);
                          QCOMPARE(frmOtchet->dbgrd1->model()->rowCount(), 1);
                          clickCell(frmOtchet->dbgrd1, 0, 0);
                          QVERIFY(pressKey(Qt::Key_Delete, Qt::ControlModifier));
                      }))
            return;
        QVERIFY(backToMainWindow());
    } else if (change == "delete") {
        changeStudent(program, "another slot", "delete");
    } else {
        QVERIFY(chooseFromList(frmMain->dblkcbb1, 1)); // ЭС-32: Козлов alone
        QTest::mouseClick(frmMain->btn7, Qt::LeftButton);
        clickCell(frmMain->dbgrd4, 0, 2);
        QVERIFY(typeIntoCell(frmMain->dbgrd4, QStringLiteral("ТМ-21")));
        clickButton(frmMain->dbnvgr4, DbNavigator::Post);
    }
    QCOMPARE(errorTexts(boxes), QStringList{});

    const QStringList rows = gridRows(frmMain->dbgrd1);
    QCOMPARE(firstCells(rows), program.db.names());
    QStringList groups;
    for (const QString& row : rows)
        groups.append(row.section(QLatin1Char('|'), 2, 2));
    QCOMPARE(groups, program.db.column(Schema::kMain, Schema::kGroup));
    if (change == "delete") {
        QVERIFY(!program.db.names().contains(kKozlov));
        QCOMPARE(frmMain->lbl9->text(), QStringLiteral("Всего: 3"));
    } else {
        QCOMPARE(groups, (QStringList{"ТМ-21", "ТМ-21", "ТМ-21", "ТМ-21"}));
        QCOMPARE(frmMain->dbedt2->text(), QStringLiteral("ТМ-21")); // Козлов is still current
        QCOMPARE(frmMain->lbl9->text(), QStringLiteral("Всего: 4"));
    }
    checkMainWindowAgrees();
}

void TestHeldRows::lockedDatabase()
{
    QList<TestDatabase::Student> students;
    for (int i = 0; i < 300; ++i)
        students.append({QStringLiteral("Студент %1").arg(i, 3, 10, QLatin1Char('0')), "01.01.2005", "ТМ-21",
                         "Петров Пётр Петрович"});
    const ShortLockWait shortWait; // what each action does on meeting the lock is checked, not the wait
    Program program(students);
    QVERIFY(program.searchName("Студент 1"));
    const QStringList found = gridRows(frmMain->dbgrd2);
    QCOMPARE(found.size(), 100);
    MessageBoxes::Recorder boxes;

    const DatabaseLock lock(program.db.path());
    // Moving, scrolling and printing need nothing from the database.
    clickButton(frmMain->dbnvgr1, DbNavigator::Last);
    QCOMPARE(DM->tblMain->currentRow(), 299);
    checkMainWindowAgrees();
    // The operator rolls the wheel back to the top of the list.
    for (int notches = 0; notches < 300 && frmMain->dbgrd1->verticalScrollBar()->value() > 0; ++notches)
        turnWheel(frmMain->dbgrd1->viewport(), 1);
    QCOMPARE(frmMain->dbgrd1->verticalScrollBar()->value(), 0);
    clickCell(frmMain->dbgrd1, 3, 0);
    clickButton(frmMain->dbnvgr1, DbNavigator::Next);
    QCOMPARE(frmMain->dbedt1->text(), QStringLiteral("Студент 004"));
    checkMainWindowAgrees();
    QCOMPARE(program.print(frmMain->btn2), found);
    QCOMPARE(errorTexts(boxes), QStringList{});

    // A refresh meets the lock: one box, and the window stays on the student it showed.
    clickButton(frmMain->dbnvgr1, DbNavigator::Refresh);
    QCOMPARE(errorTexts(boxes).size(), 1);
    QVERIFY2(errorTexts(boxes).first().startsWith("База данных сейчас занята"), qPrintable(errorTexts(boxes).first()));
    QCOMPARE(DM->tblMain->recordCount(), 300);
    QCOMPARE(frmMain->dbedt1->text(), QStringLiteral("Студент 004"));
    checkMainWindowAgrees();
    // A progress window that a longer wait shows on a server is gone: the main window is active again.
    QVERIFY(QTest::qWaitForWindowActive(frmMain));

    // A move in a result grid that first has to save a change meets it too: one box, and
    // the grid stays on the changed row.
    DbGrid* grid = frmMain->dbgrd2;
    clickCell(grid, 0, 0);
    if (!typeIntoCell(grid, QStringLiteral("Студент 100-изм")))
        return;
    QVERIFY(pressKey(Qt::Key_Down));
    QCOMPARE(errorTexts(boxes).size(), 2);
    QCOMPARE(DM->qryZapros1->state(), DataSet::State::Edit);
    QCOMPARE(DM->qryZapros1->currentRow(), 0);
    QCOMPARE(grid->currentIndex().row(), 0);
    QCOMPARE(gridRows(grid).first().section(QLatin1Char('|'), 0, 0), QStringLiteral("Студент 100-изм"));

    // So does a save: one box, and the change stays pending on screen.
    if (!inDialog([] { chooseCommand(frmMain->N2); },
                  [] {
                      typeInto(frmEdit->dbedt1, QStringLiteral("Студент 004-изм"), frmEdit->dbedt_);
                      QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
                      QCOMPARE(frmEdit->dbedt1->text(), QStringLiteral("Студент 004-изм"));
                  }))
        return;
    QCOMPARE(errorTexts(boxes).size(), 3);
    QVERIFY2(errorTexts(boxes).last().startsWith("База данных сейчас занята"), qPrintable(errorTexts(boxes).last()));
    QCOMPARE(DM->tblMain->state(), DataSet::State::Edit);
    QCOMPARE(DM->tblMain->currentRow(), 4);
    checkMainWindowAgrees();
    QCOMPARE(frmMain->dbedt1->text(), QStringLiteral("Студент 004-изм"));
}

VELMORA_GUI_TEST_MAIN(TestHeldRows)

#include "tst_heldrows.moc"
