// Rows other programs wrote and failures with an uncommon cause, on both database kinds: a
// name that is not valid UTF-8 can be edited like any other, a table whose keys reached the
// largest number says so instead of blaming the disk, and a database file removed or replaced
// under the running program is named as such.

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
#include "forms/TfrmInsert.h"
#include "forms/TfrmMain.h"

#include <QFile>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolButton>
#include <QtTest>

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
    return inDialog([] { frmMain->N1->trigger(); },
                    [&] {
                        QTest::mouseClick(frmInsert->dbedt1, Qt::LeftButton);
                        QVERIFY(typeAtCursor(name));
                        QTest::mouseClick(frmInsert->btn1, Qt::LeftButton);
                    });
}

} // namespace

class TestFailures : public QObject {
    Q_OBJECT

private slots:
    void aNameThatIsNotUtf8CanBeEdited_data();
    void aNameThatIsNotUtf8CanBeEdited();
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
