// Every key lands where the operator sees the cursor, on both database kinds. A click on the
// current cell and typing at once, or after any pause, edits that cell on every kind of grid
// and no other row; the main list takes no typing; a new row starts on its first editable
// cell; Down on the last row with an open cell starts the next row; a closed dialog leaves no
// stale text behind; "ВЫХОД" and the close box store what was typed and left pending; Enter
// presses the focused button. Every case reads the database back.

#include "DatabaseLock.h"
#include "DialogDriver.h"
#include "OperatorInput.h"
#include "ScopedState.h"
#include "TestProgram.h"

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
#include "forms/TfrmSprav.h"

#include <QMenuBar>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <functional>

namespace {

// A student whose name begins with a letter the typed names begin with: a grid that searched
// by typing would jump to this row and write there.
const QString Ya = QStringLiteral("Яковлев Олег Ильич");

QList<TestDatabase::Student> students()
{
    QList<TestDatabase::Student> list = TestDatabase::defaultStudents();
    list.append({Ya, QStringLiteral("09.09.2005"), QStringLiteral("ЭС-32"), QStringLiteral("Сидорова Анна Ивановна")});
    return list;
}

const QStringList kGroups{QStringLiteral("ТМ-21"), QStringLiteral("ЭС-32")};
const QStringList kSupervisors{QStringLiteral("Петров Пётр Петрович"), QStringLiteral("Сидорова Анна Ивановна")};

// A grid of the program, reached as the operator reaches it; act runs while it is on screen.
// False when the test failed meanwhile.
[[nodiscard]] bool withGrid(const QString& kind, const std::function<void(DbGrid*, DbNavigator*)>& act)
{
    if (kind == "search") {
        QTest::mouseClick(frmMain->btn1, Qt::LeftButton); // an empty box finds every student
        act(frmMain->dbgrd2, frmMain->dbnvgr2);
        return !QTest::currentTestFailed();
    }
    if (kind == "reports")
        return inDialog([] { chooseCommand(frmMain->N4); },
                        [&] {
                            QTest::mouseClick(frmOtchet->btn1, Qt::LeftButton);
                            act(frmOtchet->dbgrd1, nullptr);
                        });
    if (kind == "edit")
        return inDialog([] { chooseCommand(frmMain->N2); }, [&] { act(frmEdit->dbgrd1, nullptr); });
    return inDialog([] { chooseCommand(frmMain->N3); },
                    [&] {
                        if (kind == "groups")
                            act(frmSprav->dbgrd1, frmSprav->dbnvgr1);
                        else
                            act(frmSprav->dbgrd2, frmSprav->dbnvgr2);
                    });
}

QString tableOf(const QString& kind)
{
    return kind == "groups" ? Schema::kGruppa : kind == "supervisors" ? Schema::kRukov : Schema::kMain;
}

QString columnOf(const QString& kind)
{
    return kind == "groups" ? Schema::kGroup : kind == "supervisors" ? Schema::kSupervisor : Schema::kFio;
}

// The operator clicks into the name box of "НОВАЯ ЗАПИСЬ", types a name and closes the dialog
// with its close box, without saving.
[[nodiscard]] bool typeANewStudentAndClose(const QString& name)
{
    return inDialog([] { chooseCommand(frmMain->N1); },
                    [&] {
                        QTest::mouseClick(frmInsert->dbedt1, Qt::LeftButton);
                        QVERIFY(typeAtCursor(name));
                    });
}

} // namespace

class TestTyping : public QObject {
    Q_OBJECT

private slots:
    void typingAfterAClickEditsThatCell_data();
    void typingAfterAClickEditsThatCell();
    void theMainListTakesNoTyping();
    void aNewRowStartsOnItsFirstEditableCell_data();
    void aNewRowStartsOnItsFirstEditableCell();
    void downOnTheLastRowWithAnOpenCellStartsTheNextRow();
    void aClosedDialogLeavesNoStaleText();
    void exitSettlesWhatWasTyped_data();
    void exitSettlesWhatWasTyped();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
};

void TestTyping::typingAfterAClickEditsThatCell_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("typed");
    const QList<std::pair<const char*, QString>> kinds{
        {"search", QStringLiteral("Яшин Пётр")},          {"reports", QStringLiteral("Яшин Пётр")},
        {"edit", QStringLiteral("Яшин Пётр")},            {"groups", QStringLiteral("ЭС-99")},
        {"supervisors", QStringLiteral("Сидоров Илья")},
    };
    for (const auto& [kind, typed] : kinds) {
        for (const int delay : {0, 50, 150, 300, 1000})
            QTest::addRow("%s, %d ms", kind, delay) << QString::fromLatin1(kind) << delay << typed;
    }
}

// The operator clicks the current cell (the first row's) and types after a pause, then clicks
// the next row, which stores the row left. Only the clicked row changes, to exactly what was typed.
void TestTyping::typingAfterAClickEditsThatCell()
{
    QFETCH(QString, kind);
    QFETCH(int, delayMs);
    QFETCH(QString, typed);
    TestProgram program(students());
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    const QString table = tableOf(kind);
    const QString column = columnOf(kind);
    QStringList expected = program.db.column(table, column);
    QVERIFY(withGrid(kind, [&](DbGrid* grid, DbNavigator*) {
        QVERIFY(grid->model()->rowCount() >= 2);
        const QModelIndex current = grid->currentIndex();
        QVERIFY(current.isValid());
        QCOMPARE(current.row(), 0);
        clickCell(grid, current.row(), current.column());
        QTest::qWait(delayMs);
        QVERIFY(typeAtCursor(typed));
        clickCell(grid, 1, grid->currentIndex().column());
        QCOMPARE(grid->dataSet()->currentRow(), 1);
    }));
    QCOMPARE(boxes.texts(), QStringList());
    expected[0] = typed;
    QCOMPARE(program.db.column(table, column), expected);
}

// Letters typed into the main list neither move it nor settle a record left pending.
void TestTyping::theMainListTakesNoTyping()
{
    TestProgram program(students());
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    const QStringList before = program.db.names();
    DbGrid* list = frmMain->dbgrd1;
    clickCell(list, 1, 0);
    QCOMPARE(DM->tblMain->currentRow(), 1);
    QVERIFY(typeAtCursor(QStringLiteral("Яшин")));
    QCOMPARE(DM->tblMain->currentRow(), 1);
    QCOMPARE(frmMain->dbedt1->text(), B);

    const QString pending = QStringLiteral("Новиков Ян");
    QVERIFY(typeANewStudentAndClose(pending));
    frmMain->activateWindow(); // as the window manager does when the dialog is gone
    QVERIFY(QTest::qWaitForWindowActive(frmMain));
    // The pending row is the current one: a click on it moves nothing and settles nothing.
    const int row = DM->tblMain->currentRow();
    clickCell(list, row, 0);
    QCOMPARE(QApplication::focusWidget(), list);
    QVERIFY(typeAtCursor(QStringLiteral("Я")));
    QCOMPARE(DM->tblMain->state(), DataSet::State::Insert);
    QCOMPARE(DM->tblMain->currentRow(), row);
    QCOMPARE(DM->tblMain->fieldByName(Schema::kFio)->text(), pending);
    QCOMPARE(program.db.names(), before);
    QCOMPARE(boxes.texts(), QStringList());
}

void TestTyping::aNewRowStartsOnItsFirstEditableCell_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("start");
    QTest::newRow("groups, navigator's +") << "groups" << "+";
    QTest::newRow("supervisors, navigator's +") << "supervisors" << "+";
    QTest::newRow("groups, Insert on a key cell") << "groups" << "Insert";
    QTest::newRow("supervisors, Down on the last key cell") << "supervisors" << "Down";
}

// Right after "СПРАВОЧНИКИ" opens, a new row is started and a name typed at once: the name
// goes into that row, of that list, and ✓ stores it; the other list is unchanged.
void TestTyping::aNewRowStartsOnItsFirstEditableCell()
{
    QFETCH(QString, kind);
    QFETCH(QString, start);
    TestProgram program(students());
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    const QString other = kind == "groups" ? QStringLiteral("supervisors") : QStringLiteral("groups");
    const QStringList otherBefore = program.db.column(tableOf(other), columnOf(other));
    const QString typed = kind == "groups" ? QStringLiteral("НВ-11") : QStringLiteral("Новикова Вера Ильинична");
    QVERIFY(withGrid(kind, [&](DbGrid* grid, DbNavigator* navigator) {
        if (start == "+") {
            clickButton(navigator, DbNavigator::Insert);
        } else {
            const int row = start == "Insert" ? 0 : grid->model()->rowCount() - 1;
            clickCell(grid, row, 0); // the key column, which the program fills
            QVERIFY(pressKey(start == "Insert" ? Qt::Key_Insert : Qt::Key_Down));
        }
        QCOMPARE(grid->dataSet()->state(), DataSet::State::Insert);
        QVERIFY(typeAtCursor(typed));
        clickButton(navigator, DbNavigator::Post);
    }));
    QCOMPARE(boxes.texts(), QStringList());
    const QStringList before = kind == "groups" ? kGroups : kSupervisors;
    QCOMPARE(program.db.column(tableOf(kind), columnOf(kind)), before + QStringList(typed));
    QCOMPARE(program.db.column(tableOf(other), columnOf(other)), otherBefore);
}

// НВ-11, Down, НВ-12, ✓ on the last row of the groups: two new groups.
void TestTyping::downOnTheLastRowWithAnOpenCellStartsTheNextRow()
{
    TestProgram program(students());
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    QVERIFY(withGrid("groups", [&](DbGrid* grid, DbNavigator* navigator) {
        clickCell(grid, grid->model()->rowCount() - 1, 1);
        QVERIFY(pressKey(Qt::Key_Down));
        QVERIFY(typeAtCursor(QStringLiteral("НВ-11")));
        QVERIFY(pressKey(Qt::Key_Down));
        QVERIFY(typeAtCursor(QStringLiteral("НВ-12")));
        clickButton(navigator, DbNavigator::Post);
    }));
    QCOMPARE(boxes.texts(), QStringList());
    const QStringList added{QStringLiteral("НВ-11"), QStringLiteral("НВ-12")};
    QCOMPARE(program.db.column(Schema::kGruppa, Schema::kGroup), kGroups + added);
}

// A name typed into "НОВАЯ ЗАПИСЬ" and left there, then replaced in "РЕДАКТИРОВАТЬ ЗАПИСЬ":
// the replacement is what is stored.
void TestTyping::aClosedDialogLeavesNoStaleText()
{
    TestProgram program(students());
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    const QStringList before = program.db.names();
    QVERIFY(typeANewStudentAndClose(QStringLiteral("Старое Имя")));
    QVERIFY(inDialog([] { chooseCommand(frmMain->N2); },
                     [&] {
                         QCOMPARE(frmEdit->dbedt1->text(), QStringLiteral("Старое Имя"));
                         QTest::mouseClick(frmEdit->dbedt1, Qt::LeftButton);
                         QVERIFY(pressKey(Qt::Key_A, Qt::ControlModifier));
                         QVERIFY(typeAtCursor(QStringLiteral("Новое Имя")));
                         QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
                     }));
    QCOMPARE(boxes.texts(), QStringList(QStringLiteral("ЗАПИСЬ ОТРЕДАКТИРОВАНА")));
    QCOMPARE(program.db.names(), before + QStringList(QStringLiteral("Новое Имя")));
}

void TestTyping::exitSettlesWhatWasTyped_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::addColumn<bool>("locked");
    QTest::newRow("ВЫХОД") << false << false;
    QTest::newRow("close box") << true << false;
    QTest::newRow("ВЫХОД, database locked") << false << true;
    QTest::newRow("close box, database locked") << true << true;
}

// A student typed into "НОВАЯ ЗАПИСЬ" and left pending is stored when the program ends. When
// the database refuses, one box says why and the program stays open with the record pending;
// the next "ВЫХОД" stores it.
void TestTyping::exitSettlesWhatWasTyped()
{
    QFETCH(bool, closeBox);
    QFETCH(bool, locked);
    const ShortLockWait shortWait; // the box and what stays pending are checked, not the wait
    TestDatabase db(students());
    const QStringList before = db.names();
    const QString typed = QStringLiteral("Новиков Ян Ильич");
    MessageBoxes::Recorder boxes;
    int code = -1;
    const auto end = [closeBox] {
        if (closeBox)
            frmMain->close();
        else
            chooseCommand(frmMain->N9);
    };
    QVERIFY(whileProgramRuns([&] { code = static_cast<Application*>(qApp)->run(db.path()); },
                             [&] {
                                 QVERIFY(typeANewStudentAndClose(typed));
                                 if (locked) {
                                     {
                                         DatabaseLock lock(db.path());
                                         end();
                                     }
                                     QCOMPARE(boxes.shown.size(), 1);
                                     QCOMPARE(boxes.shown.first().kind, MessageBoxes::Kind::Error);
                                     QVERIFY(frmMain->isVisible());
                                     QCOMPARE(DM->tblMain->state(), DataSet::State::Insert);
                                     QCOMPARE(DM->tblMain->fieldByName(Schema::kFio)->text(), typed);
                                     QCOMPARE(db.names(), before);
                                     chooseCommand(frmMain->N9);
                                 } else {
                                     end();
                                 }
                             }));
    QCOMPARE(code, 0);
    QCOMPARE(boxes.shown.size(), locked ? 1 : 0);
    QCOMPARE(db.names(), before + QStringList(typed));
}

void TestTyping::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("ПОИСК ПО ФИО") << "main";
    QTest::newRow("ОТЧЕТЫ") << "reports";
    QTest::newRow("РЕДАКТИРОВАТЬ ЗАПИСЬ") << "edit";
}

// Tab to a button and Enter presses it, as Space does.
void TestTyping::enterPressesTheFocusedButton()
{
    QFETCH(QString, where);
    TestProgram program(students());
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    const QStringList before = program.db.names();
    // The operator tabs from a box to the button and presses Enter.
    const auto pressWithEnter = [](QWidget* from, QPushButton* button) {
        if (!from->hasFocus())
            QVERIFY(clickInto(from));
        for (int tabs = 0; tabs < 8 && !button->hasFocus(); ++tabs)
            QVERIFY(pressKey(Qt::Key_Tab));
        QVERIFY2(button->hasFocus(), qPrintable(button->objectName() + " is not reached with Tab"));
        QVERIFY(pressKey(Qt::Key_Return));
    };
    if (where == "main") {
        pressWithEnter(frmMain->dbedt3, frmMain->btn1);
        QCOMPARE(DM->qryZapros1->recordCount(), before.size());
    } else if (where == "reports") {
        QVERIFY(inDialog([] { chooseCommand(frmMain->N4); },
                         [&] {
                             pressWithEnter(frmOtchet->edt1, frmOtchet->btn1);
                             QCOMPARE(DM->qryZapros5->recordCount(), before.size());
                         }));
    } else {
        QVERIFY(inDialog([] { chooseCommand(frmMain->N2); },
                         [&] {
                             QTest::mouseClick(frmEdit->dbedt1, Qt::LeftButton);
                             QVERIFY(pressKey(Qt::Key_End));
                             QVERIFY(typeAtCursor(QStringLiteral(" мл")));
                             pressWithEnter(frmEdit->dbedt1, frmEdit->btn1);
                             QCOMPARE(boxes.texts(), QStringList(QStringLiteral("ЗАПИСЬ ОТРЕДАКТИРОВАНА")));
                         }));
        QStringList expected = before;
        expected[0] += QStringLiteral(" мл");
        QCOMPARE(program.db.names(), expected);
        return;
    }
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(program.db.names(), before);
}

VELMORA_GUI_TEST_MAIN(TestTyping)

#include "tst_typing.moc"
