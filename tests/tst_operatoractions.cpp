// What the operator does with keys and the mouse, on both database kinds: a cell typed into
// and left open is settled by whichever navigator button comes next, a save in
// "РЕДАКТИРОВАТЬ ЗАПИСЬ" meets a change made elsewhere, Enter and Escape change nothing in
// the dialogs, and a search and the archiving meet a database another program holds locked.

#include "DatabaseLock.h"
#include "DialogDriver.h"
#include "OperatorInput.h"
#include "ScopedState.h"
#include "TestProgram.h"
#include "TypeText.h"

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
#include "forms/TfrmSprav.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QtTest>

#include <memory>

class TestOperatorActions : public QObject {
    Q_OBJECT

private slots:
    void openCellIsSettledByTheNavigator_data();
    void openCellIsSettledByTheNavigator();
    void editDialogMeetsAChangeMadeElsewhere();
    void enterAndEscapeChangeNothing_data();
    void enterAndEscapeChangeNothing();
    void searchMeetsALockedDatabase();
    void escapeCancelsTheRow_data();
    void escapeCancelsTheRow();
    void typingIntoAnEmptyResultStartsARow();
    void archivingMeetsALockedDatabase();
};

void TestOperatorActions::openCellIsSettledByTheNavigator_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("stored");
    QTest::newRow("✓") << int(DbNavigator::Post) << true;
    QTest::newRow("next") << int(DbNavigator::Next) << true;
    QTest::newRow("last") << int(DbNavigator::Last) << true;
    QTest::newRow("обновить") << int(DbNavigator::Refresh) << true;
    QTest::newRow("cancel") << int(DbNavigator::Cancel) << false;
}

// The operator types into a cell of the found students and, without Enter, presses a
// button of the panel's navigator: the text is saved, or dropped by the cancel button.
void TestOperatorActions::openCellIsSettledByTheNavigator()
{
    QFETCH(int, button);
    QFETCH(bool, stored);
    TestProgram program;
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;

    QTest::mouseClick(frmMain->btn1, Qt::LeftButton); // an empty box finds every student
    DbGrid* grid = frmMain->dbgrd2;
    QCOMPARE(grid->model()->rowCount(), 3);
    // A click on the current cell opens its editor after a moment, as in any table.
    clickCell(grid, 0, 0);
    QTRY_VERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()) &&
                grid->isAncestorOf(QApplication::focusWidget()));
    auto* editor = static_cast<QLineEdit*>(QApplication::focusWidget());
    editor->selectAll();
    typeText(editor, QStringLiteral("Андреев Иван Петрович-изм"));
    clickButton(frmMain->dbnvgr2, DbNavigator::Button(button));

    QCOMPARE(errorTexts(boxes), QStringList());
    const QString changed = QStringLiteral("Андреев Иван Петрович-изм");
    QCOMPARE(program.db.names(), stored ? (QStringList{changed, B, V}) : (QStringList{A, B, V}));
    QCOMPARE(DM->qryZapros1->state(), DataSet::State::Browse);
    QCOMPARE(grid->model()->index(0, 0).data().toString(), stored ? changed : A);
}

// A student changed on another workplace while "РЕДАКТИРОВАТЬ ЗАПИСЬ" was open: the save
// is refused with the message, the operator's text stays, the other change is kept.
void TestOperatorActions::editDialogMeetsAChangeMadeElsewhere()
{
    TestProgram program;
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    const QString elsewhere = QStringLiteral("Андреев Иван Петрович (другое место)");
    QVERIFY(inDialog(
        [] { chooseCommand(frmMain->N2); },
        [&] {
            typeInto(frmEdit->dbedt1, QStringLiteral("Андреев Иван Петрович (здесь)"), frmEdit->dbedt_);
            QVERIFY(program.db.execute(
                {QStringLiteral("UPDATE \"Main\" SET \"ФИО\" = '%1' WHERE \"ФИО\" = '%2'").arg(elsewhere, A)}));
            QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
            QCOMPARE(errorTexts(boxes).size(), 1);
            QVERIFY2(errorTexts(boxes).first().contains("уже изменили или удалили на другом рабочем месте"),
                     qPrintable(errorTexts(boxes).first()));
            QCOMPARE(frmEdit->dbedt1->text(), QStringLiteral("Андреев Иван Петрович (здесь)"));
        }));
    QCOMPARE(program.db.names(), (QStringList{elsewhere, B, V}));
}

void TestOperatorActions::enterAndEscapeChangeNothing_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("НОВАЯ ЗАПИСЬ") << "insert";
    QTest::newRow("РЕДАКТИРОВАТЬ ЗАПИСЬ") << "edit";
    QTest::newRow("СПРАВОЧНИКИ") << "sprav";
}

// Enter and Escape neither close a dialog nor save anything, whatever has focus.
void TestOperatorActions::enterAndEscapeChangeNothing()
{
    QFETCH(QString, dialog);
    TestProgram program;
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    const QStringList groups = program.db.column(Schema::kGruppa, Schema::kGroup);
    QAction* command = dialog == "insert" ? frmMain->N1 : dialog == "edit" ? frmMain->N2 : frmMain->N3;
    QVERIFY(inDialog([command] { chooseCommand(command); },
                     [&] {
                         QWidget* window = QApplication::activeModalWidget();
                         QWidget* focus = nullptr;
                         if (dialog == "sprav") {
                             focus = frmSprav->dbgrd1;
                             clickCell(frmSprav->dbgrd1, 0, 1);
                         } else {
                             DbEdit* name = dialog == "insert" ? frmInsert->dbedt1 : frmEdit->dbedt1;
                             QVERIFY(typeOver(name, QStringLiteral("Набрано")));
                             focus = name;
                         }
                         QCOMPARE(QApplication::focusWidget(), focus);
                         for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
                             QVERIFY(pressKey(key));
                             QVERIFY2(window->isVisible(), "a key closed the dialog");
                         }
                         if (dialog != "sprav")
                             QCOMPARE(static_cast<DbEdit*>(focus)->text(), QStringLiteral("Набрано"));
                         QCOMPARE(program.db.names(), (QStringList{A, B, V}));
                         QCOMPARE(program.db.column(Schema::kGruppa, Schema::kGroup), groups);
                     }));
    QCOMPARE(boxes.texts(), QStringList());
}

// "НАЙТИ" while another program holds the database: one box in words, no wait for ever,
// and the next search after the lock is gone finds the students.
void TestOperatorActions::searchMeetsALockedDatabase()
{
    const ShortLockWait shortWait; // the box is checked here, not how long the wait lasts
    TestProgram program;
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    QVERIFY(clickInto(frmMain->edt1));
    QVERIFY(typeAtCursor(QStringLiteral("б")));
    {
        DatabaseLock lock(program.db.path());
        QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
        QCOMPARE(errorTexts(boxes).size(), 1);
        QVERIFY2(errorTexts(boxes).first().startsWith("База данных сейчас занята"),
                 qPrintable(errorTexts(boxes).first()));
    }
    QCOMPARE(frmMain->edt1->text(), QStringLiteral("б")); // what was typed stays
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
    QCOMPARE(errorTexts(boxes).size(), 1);
    QCOMPARE(DM->qryZapros1->recordCount(), 1);
    QCOMPARE(frmMain->dbgrd2->model()->index(0, 0).data().toString(), B);
}

void TestOperatorActions::escapeCancelsTheRow_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Escape in the open cell") << "in the cell";
    QTest::newRow("Enter, then Escape on the grid") << "on the grid";
    QTest::newRow("a new row, Escape in its cell") << "new row";
}

// Escape ends the edit of the row it is typed in, whether the cell's editor is open or the text
// was already handed to the row: nothing is stored, the row shows what it held and is no longer
// being edited, and the next move stores nothing.
void TestOperatorActions::escapeCancelsTheRow()
{
    QFETCH(QString, how);
    TestProgram program;
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton); // an empty box finds every student
    DbGrid* grid = frmMain->dbgrd2;
    clickCell(grid, 1, 0);
    if (how == "new row")
        QVERIFY(pressKey(Qt::Key_Insert));
    QVERIFY(typeAtCursor(QStringLiteral("Новиков Ян Ильич")));
    if (how == "on the grid")
        QVERIFY(pressKey(Qt::Key_Return));
    QVERIFY(DM->qryZapros1->isEditing());
    QVERIFY(pressKey(Qt::Key_Escape));

    QCOMPARE(DM->qryZapros1->state(), DataSet::State::Browse);
    QVERIFY(!frmMain->dbnvgr2->button(DbNavigator::Post)->isEnabled());
    QCOMPARE(grid->model()->rowCount(), 3);
    QCOMPARE(grid->model()->index(1, 0).data().toString(), B);
    QCOMPARE(grid->model()->headerData(1, Qt::Vertical).toString(), QStringLiteral("\u25B6"));
    clickButton(frmMain->dbnvgr2, DbNavigator::Next);
    QCOMPARE(program.db.names(), (QStringList{A, B, V}));
    QCOMPARE(boxes.texts(), QStringList());
}

// A search that found nobody leaves an empty grid; typing into it starts a new student, as
// typing into any empty list does, and the student list shows him once stored.
void TestOperatorActions::typingIntoAnEmptyResultStartsARow()
{
    TestProgram program;
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    QVERIFY(typeOver(frmMain->edt1, QStringLiteral("Яковлев")));
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
    DbGrid* grid = frmMain->dbgrd2;
    QCOMPARE(grid->model()->rowCount(), 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(40, 10));
    QVERIFY(grid->hasFocus());
    QVERIFY(typeAtCursor(QStringLiteral("Новиков Ян Ильич")));
    QVERIFY(pressKey(Qt::Key_Return));
    clickButton(frmMain->dbnvgr2, DbNavigator::Post);

    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(program.db.names(), (QStringList{A, B, V, QStringLiteral("Новиков Ян Ильич")}));
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(frmMain->dbgrd1->model()->rowCount(), 4);
    QCOMPARE(frmMain->dbgrd1->model()->index(3, 0).data().toString(), QStringLiteral("Новиков Ян Ильич"));
}

// "АРХИВАЦИЯ" while another program holds the database: the one box says in words that the
// database is busy, as every other action does, nothing is left in Archiv, and once the lock is
// gone the archive is made.
void TestOperatorActions::archivingMeetsALockedDatabase()
{
    const ShortLockWait shortWait; // the box is checked here, not how long the wait lasts
    TestProgram program;
    const CurrentFolder folder(program.db.folder()); // the archive goes beside the program's database
    QVERIFY(folder.entered());
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    {
        DatabaseLock lock(program.db.path());
        chooseCommand(frmMain->N5);
        QCOMPARE(boxes.shown.size(), 1);
        const QString text = boxes.shown.first().text;
        QCOMPARE(boxes.shown.first().kind, MessageBoxes::Kind::Error);
        QVERIFY2(text.startsWith("База данных сейчас занята"), qPrintable(text));
        QVERIFY2(!text.contains(QRegularExpression("[A-Za-z]")), qPrintable(text)); // nothing in English
    }
    const QDir archives(QDir(program.db.folder()).filePath("Archiv"));
    QCOMPARE(archives.entryList(QDir::Files | QDir::Hidden), QStringList());

    chooseCommand(frmMain->N5);
    QCOMPARE(boxes.shown.size(), 2);
    QCOMPARE(boxes.shown.last().kind, MessageBoxes::Kind::Message);
    QVERIFY2(boxes.shown.last().text.startsWith("Архив базы данных сохранён"), qPrintable(boxes.shown.last().text));
    QCOMPARE(archives.entryList(QDir::Files | QDir::Hidden).size(), 1);
    QCOMPARE(program.db.names(), (QStringList{A, B, V}));
}

VELMORA_GUI_TEST_MAIN(TestOperatorActions)

#include "tst_operatoractions.moc"
