// Rows other programs wrote, other workplaces and failures with an uncommon cause, on both
// database kinds: a name that is not valid UTF-8 can be edited like any other, changes to
// different fields of one student from two workplaces are both kept, a lock another program
// lets go within the wait only delays an action, a table whose keys reached the largest
// number says so instead of blaming the disk, and a database file removed or replaced under
// the running program is named as such.

#include "DatabaseLock.h"
#include "DialogDriver.h"
#include "OperatorInput.h"
#include "TestProgram.h"

#include "common/MessageBoxes.h"
#include "data/Schema.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "db/Dialect.h"
#include "dbwidgets/DbEdit.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbNavigator.h"
#include "forms/TfrmEdit.h"
#include "forms/TfrmInsert.h"
#include "forms/TfrmMain.h"

#include <QFile>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// The stored bytes of a column, in key order, as hexadecimal digits (read without decoding).
QStringList storedBytes(const QString& path, const QString& column)
{
    const QString name = QStringLiteral("bytes-%1").arg(quintptr(&path));
    QStringList values;
    {
        QSqlDatabase db = Dialect::forTarget(path)->open(path, name);
        QSqlQuery query(db);
        query.exec(QStringLiteral("SELECT hex(\"%1\") FROM \"Main\" ORDER BY \"Код\"").arg(column));
        while (query.next())
            values.append(query.value(0).toString());
    }
    QSqlDatabase::removeDatabase(name);
    return values;
}

// "НОВАЯ ЗАПИСЬ": a name typed and "СОХРАНИТЬ" pressed.
[[nodiscard]] bool saveANewStudent(const QString& name)
{
    return inDialog([] { chooseCommand(frmMain->N1); },
                    [&] {
                        QTest::mouseClick(frmInsert->dbedt1, Qt::LeftButton);
                        QVERIFY(typeAtCursor(name));
                        QTest::mouseClick(frmInsert->btn1, Qt::LeftButton);
                    });
}

// Every student as stored, one "name|birth date|group|supervisor" line each, in key order.
QStringList storedStudents(const TestDatabase& db)
{
    QList<QStringList> columns;
    for (const QString& column : {Schema::kFio, Schema::kBirthDate, Schema::kGroup, Schema::kSupervisor})
        columns.append(db.column(Schema::kMain, column));
    QStringList rows;
    for (int row = 0; row < columns.first().size(); ++row) {
        QStringList cells;
        for (const QStringList& column : columns)
            cells.append(column.value(row));
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}

// "РЕДАКТИРОВАТЬ ЗАПИСЬ" on the first student: the name box clicked, its text replaced by
// typing, and meanwhile (before "ЗАПИСАТЬ" is pressed) elsewhere() runs.
[[nodiscard]] bool renameInTheEditDialog(const QString& name, const std::function<void()>& meanwhile)
{
    return inDialog([] { chooseCommand(frmMain->N2); },
                    [&] {
                        QTest::mouseClick(frmEdit->dbedt1, Qt::LeftButton);
                        QVERIFY(pressKey(Qt::Key_A, Qt::ControlModifier));
                        QVERIFY(typeAtCursor(name));
                        meanwhile();
                        QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
                    });
}

const QString kEdited = QStringLiteral("ЗАПИСЬ ОТРЕДАКТИРОВАНА");

} // namespace

class TestFailures : public QObject {
    Q_OBJECT

private slots:
    void aNameThatIsNotUtf8CanBeEdited_data();
    void aNameThatIsNotUtf8CanBeEdited();
    void changesFromTwoWorkplaces_data();
    void changesFromTwoWorkplaces();
    void aLockLetGoWithinTheWaitOnlyDelays_data();
    void aLockLetGoWithinTheWaitOnlyDelays();
    void exhaustedKeysAreNamed();
    void aDatabaseFileRemovedUnderTheProgramIsNamed_data();
    void aDatabaseFileRemovedUnderTheProgramIsNamed();
};

void TestFailures::aNameThatIsNotUtf8CanBeEdited_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("typed");
    QTest::newRow("the name itself") << 0 << QStringLiteral("Андреев Иван");
    QTest::newRow("another field of the row") << 2 << QStringLiteral("ЭС-32");
}

// A name another program stored in a single-byte code page: the operator corrects it, or
// changes another field of that student, in the found students' grid; the change is stored.
void TestFailures::aNameThatIsNotUtf8CanBeEdited()
{
    if (TestDatabase::onServer())
        QSKIP("a server's texts are always valid UTF-8");
    QFETCH(int, column);
    QFETCH(QString, typed);
    TestProgram program;
    const QString foreign = QStringLiteral("C0EDE4F0E5E5E2"); // "Андреев" in Windows-1251
    QVERIFY(program.db.execute(
        {QStringLiteral("UPDATE \"Main\" SET \"ФИО\" = CAST(x'%1' AS TEXT) WHERE \"Код\" = 1").arg(foreign)}));
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
    DbGrid* grid = frmMain->dbgrd2;
    QCOMPARE(grid->model()->rowCount(), 3);
    grid->scrollTo(grid->model()->index(0, column)); // the panel's grid is narrower than its columns
    clickCell(grid, 0, column);
    QVERIFY(typeAtCursor(typed));
    QTest::mouseClick(frmMain->dbnvgr2->button(DbNavigator::Post), Qt::LeftButton);
    QCOMPARE(errorTexts(boxes), QStringList());
    QCOMPARE(DM->qryZapros1->state(), DataSet::State::Browse);
    if (column == 0) {
        QCOMPARE(program.db.names(), (QStringList{typed, B, V}));
    } else {
        QCOMPARE(program.db.column(Schema::kMain, Schema::kGroup),
                 (QStringList{typed, QStringLiteral("ЭС-32"), QStringLiteral("ТМ-21")}));
        QCOMPARE(storedBytes(program.db.path(), Schema::kFio).first(), foreign);
    }
}

void TestFailures::changesFromTwoWorkplaces_data()
{
    QTest::addColumn<QString>("field"); // changed on the other workplace
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("merged");
    QTest::newRow("the group there") << Schema::kGroup << "ЭС-32" << true;
    QTest::newRow("the birth date there") << Schema::kBirthDate << "09.09.2009" << true;
    QTest::newRow("the supervisor there") << Schema::kSupervisor << "Сидорова Анна Ивановна" << true;
    QTest::newRow("the name there too") << Schema::kFio << "Андреев Иван (там)" << false;
}

// The operator renames a student while another workplace changes the same student: a change
// of another field is kept beside the new name (a save writes only what it changed); a change
// of the name itself refuses the save, and nothing of the other workplace is overwritten.
void TestFailures::changesFromTwoWorkplaces()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, merged);
    TestProgram program;
    QVERIFY(program.show());
    const QStringList before = storedStudents(program.db);
    const QString here = QStringLiteral("Андреев Иван (здесь)");
    MessageBoxes::Recorder boxes;
    QVERIFY(renameInTheEditDialog(here, [&] {
        QVERIFY(program.db.execute(
            {QStringLiteral("UPDATE \"Main\" SET \"%1\" = '%2' WHERE \"Код\" = 1").arg(field, value)}));
    }));

    QStringList expected = before;
    QStringList first = before.first().split(QLatin1Char('|'));
    const int changed = QStringList{Schema::kFio, Schema::kBirthDate, Schema::kGroup, Schema::kSupervisor}.indexOf(field);
    first[changed] = value;
    if (merged)
        first[0] = here;
    expected[0] = first.join(QLatin1Char('|'));
    QCOMPARE(storedStudents(program.db), expected);
    if (merged) {
        QCOMPARE(boxes.texts(), QStringList{kEdited});
    } else {
        QCOMPARE(errorTexts(boxes).size(), 1);
        QVERIFY2(errorTexts(boxes).first().contains("уже изменили или удалили на другом рабочем месте"),
                 qPrintable(errorTexts(boxes).first()));
    }
}

void TestFailures::aLockLetGoWithinTheWaitOnlyDelays_data()
{
    QTest::addColumn<bool>("save"); // else a search
    QTest::newRow("НАЙТИ") << false;
    QTest::newRow("ЗАПИСАТЬ") << true;
}

// Another program holds the database locked for a second and a half, as a short transaction
// of another workplace does, while the operator searches or saves: the program waits for it,
// and the action is done as if nothing had been in the way.
void TestFailures::aLockLetGoWithinTheWaitOnlyDelays()
{
    QFETCH(bool, save);
    TestProgram program;
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    if (save) {
        const QString renamed = QStringLiteral("Андреев Иван (исправлено)");
        std::unique_ptr<BriefDatabaseLock> lock;
        QVERIFY(renameInTheEditDialog(renamed, [&] {
            lock = std::make_unique<BriefDatabaseLock>(program.db.path(), 1500);
            QVERIFY2(lock->failure().isEmpty(), qPrintable(lock->failure()));
        }));
        QCOMPARE(boxes.texts(), QStringList{kEdited});
        QCOMPARE(program.db.names(), (QStringList{renamed, B, V}));
    } else {
        const BriefDatabaseLock lock(program.db.path(), 1500);
        QVERIFY2(lock.failure().isEmpty(), qPrintable(lock.failure()));
        QTest::mouseClick(frmMain->btn1, Qt::LeftButton); // the empty box finds every student
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(frmMain->dbgrd2->model()->rowCount(), 3);
    }
}

// A key at the largest number there is (left by another program): a new student cannot get a
// key, and the box says so instead of blaming a full disk. Nothing is stored.
void TestFailures::exhaustedKeysAreNamed()
{
    TestProgram program;
    if (TestDatabase::onServer())
        QVERIFY(program.db.execute({QStringLiteral("SELECT setval(pg_get_serial_sequence('\"Main\"', 'Код'), "
                                                   "9223372036854775807)")}));
    else
        QVERIFY(
            program.db.execute({QStringLiteral("INSERT INTO \"Main\" (\"Код\", \"ФИО\") VALUES (9223372036854775807, "
                                               "'Последний')")}));
    const QStringList before = program.db.names();
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    QVERIFY(saveANewStudent(QStringLiteral("Новиков Ян")));
    QCOMPARE(errorTexts(boxes).size(), 1);
    QVERIFY2(errorTexts(boxes).first().contains(QStringLiteral("номера записей таблицы «Main» исчерпаны")) ||
                 errorTexts(boxes).first().contains(QStringLiteral("номера записей исчерпаны")),
             qPrintable(errorTexts(boxes).first()));
    QVERIFY2(!errorTexts(boxes).first().contains(QStringLiteral("не осталось места")), qPrintable(errorTexts(boxes).first()));
    QCOMPARE(program.db.names(), before);
}

void TestFailures::aDatabaseFileRemovedUnderTheProgramIsNamed_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("removed") << false;
    QTest::newRow("replaced by another file") << true;
}

// Base.mdb deleted, or renamed and another file put in its place, while the program runs: the
// save says what happened to the file, not that the database is read-only.
void TestFailures::aDatabaseFileRemovedUnderTheProgramIsNamed()
{
    if (TestDatabase::onServer())
        QSKIP("files only");
    QFETCH(bool, replaced);
    TestProgram program;
    QVERIFY(program.show());
    const QString path = program.db.path();
    const QString moved = path + QStringLiteral(".moved");
    QVERIFY(QFile::rename(path, moved));
    if (replaced)
        QVERIFY(QFile::copy(moved, path));
    MessageBoxes::Recorder boxes;
    QVERIFY(saveANewStudent(QStringLiteral("Новиков Ян")));
    QCOMPARE(errorTexts(boxes).size(), 1);
    QVERIFY2(errorTexts(boxes).first().contains(QStringLiteral("удалили или заменили")), qPrintable(errorTexts(boxes).first()));
    QVERIFY2(!errorTexts(boxes).first().contains(QStringLiteral("только для чтения")), qPrintable(errorTexts(boxes).first()));
}

VELMORA_GUI_TEST_MAIN(TestFailures)

#include "tst_failures.moc"
