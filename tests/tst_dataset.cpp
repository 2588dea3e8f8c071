/*
 * Checks the data set that the windows read and write through, each test against its own fresh
 * test database, so no test sees another's rows. `openTable` pairs a connection with a data set
 * over the main table, and `runScript` drives that data set with a short text script of navigation
 * and editing steps. The checks cover how the data set moves between browsing, inserting and
 * editing, and which error messages it raises. They also cover refusing a post over a row someone
 * else changed, writing through a query slot, reaching rows of a large table, keeping the kind of
 * each value, two data sets sharing the rows they read, and showing rows in key order.
 */
#include "DatabaseDump.h"
#include "HelperChecks.h"
#include "TestDatabase.h"
#include "TestMain.h"

#include "db/Connection.h"
#include "db/DataSet.h"

#include <QtTest>

#include <memory>

// Registers `DataSet::State` with Qt's meta-type system so it can be a column of the QTest data
// table in `stateMachine_data`.
Q_DECLARE_METATYPE(DataSet::State)

namespace {

// The connection is declared before the table, so the table, which was handed a raw pointer to the
// connection, is destroyed first when an `Opened` goes out of scope.
struct Opened {
    std::unique_ptr<Connection> connection;
    std::unique_ptr<DataSet> table;
};

// The object name becomes the prefix of the data set's error messages, for example "tblMain:
// Dataset not in edit or insert mode", which is why `errors_data` expects "tblMain".
Opened openTable(const QString& path, const char* name = "tblMain")
{
    Opened result;
    result.connection = std::make_unique<Connection>(path);
    result.table = std::make_unique<DataSet>(result.connection.get());
    result.table->setObjectName(QString::fromLatin1(name));
    result.table->setTableName(Schema::kMain);
    result.table->open();
    return result;
}

// Runs "op; op; ..." against a data set: first, next, prior, last, move N, insert,
// append, edit, post, cancel, delete, refresh, set FIELD=VALUE, locate FIELD=VALUE. An error
// of the data set goes out as the DbError it is.
[[nodiscard]] bool runScript(DataSet& ds, const QString& script)
{
    // Empty parts are skipped, so an empty script runs no step at all; the "open on first row" row
    // relies on this to check the state right after opening.
    for (QString step : script.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        step = step.trimmed();
        const QString op = step.section(QLatin1Char(' '), 0, 0);
        // The argument is everything after the first space, so "set Руководитель=Новый
        // Руководитель" keeps the space inside the value. Field and value are later split at the
        // first '=', and any further '=' stays in the value.
        const QString arg = step.section(QLatin1Char(' '), 1);
        if (op == "first")
            ds.first();
        else if (op == "next")
            ds.next();
        else if (op == "prior")
            ds.prior();
        else if (op == "last")
            ds.last();
        else if (op == "move")
            ds.moveTo(arg.toInt());
        else if (op == "insert")
            ds.insert();
        else if (op == "append")
            ds.append();
        else if (op == "edit")
            ds.edit();
        else if (op == "post")
            ds.post();
        else if (op == "cancel")
            ds.cancel();
        else if (op == "delete")
            ds.remove();
        else if (op == "refresh")
            ds.refresh();
        else if (op == "set")
            ds.fieldByName(arg.section('=', 0, 0))->setText(arg.section('=', 1));
        else if (op == "locate")
            ds.locate(arg.section('=', 0, 0), arg.section('=', 1));
        else
            HELPER_FAIL(qPrintable("unknown step of a data set script: " + step));
    }
    // Reaching this point means every step was recognised; an error inside a step does not produce
    // false but leaves as an exception that the caller catches.
    return true;
}

} // namespace

class TestDataSet : public QObject {
    Q_OBJECT

private slots:
    void stateMachine_data();
    void stateMachine();
    void emptyTable();
    void errors_data();
    void errors();
    void lostUpdateIsRefused_data();
    void lostUpdateIsRefused();
    void querySlotWritesToItsTable();
    void rowsAnywhereInALargeTable();
    void fieldsByPositionAndName();
    void valuesKeepTheirKind();
    void rowsReadAgainKeepEveryValue();
    void rowsComeInKeyOrder();
};

// Each row gives a script and what must hold after it: the state, the current row index, the
// record count, the current row's ФИО, and the names actually stored in the database in key order.
void TestDataSet::stateMachine_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<DataSet::State>("state");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("currentName");
    QTest::addColumn<QStringList>("stored");

    using S = DataSet::State;
    // `original` is the three default names as stored, used wherever the script must leave the
    // database unchanged.
    const QStringList original{A, B, V};
    const QString none = QStringLiteral("<null>");

    QTest::newRow("open on first row") << "" << S::Browse << 0 << 3 << A << original;
    QTest::newRow("next stops on last") << "next; next; next" << S::Browse << 2 << 3 << V << original;
    QTest::newRow("prior stops on first") << "next; prior; prior" << S::Browse << 0 << 3 << A << original;
    QTest::newRow("last") << "last" << S::Browse << 2 << 3 << V << original;
    // After "next" the cursor is at row 1, and the new row takes that index, pushing B down. The
    // count becomes 4 while nothing is stored yet.
    QTest::newRow("insert in front of current") << "next; insert" << S::Insert << 1 << 4 << "" << original;
    QTest::newRow("append after last") << "append" << S::Insert << 3 << 4 << "" << original;
    // Leaving an inserted row by navigation drops it when no field was set and posts it when one
    // was, as the next case shows.
    QTest::newRow("untouched new row dropped by first")
        << "next; insert; first" << S::Browse << 0 << 3 << A << original;
    QTest::newRow("changed new row posted by first")
        << "insert; set ФИО=Новиков; first" << S::Browse << 0 << 4 << "Новиков" << QStringList{A, B, V, "Новиков"};
    // Refresh first posts the pending row, then reads again and returns to that row's key, which
    // lands on index 3, last in key order.
    QTest::newRow("new row found again after refresh")
        << "insert; set ФИО=Новиков; refresh" << S::Browse << 3 << 4 << "Новиков" << QStringList{A, B, V, "Новиков"};
    // An explicit post stores the row even with no field set; its ФИО is null, which `db.names()`
    // reports as "<null>".
    QTest::newRow("post stores even an untouched new row")
        << "append; post" << S::Browse << 3 << 4 << "" << QStringList{A, B, V, none};
    QTest::newRow("edited row posted by next")
        << "edit; set ФИО=Зуев; next" << S::Browse << 1 << 3 << B << QStringList{"Зуев", B, V};
    QTest::newRow("unchanged edit dropped by next") << "edit; next" << S::Browse << 1 << 3 << B << original;
    QTest::newRow("cancel restores the values") << "edit; set ФИО=Зуев; cancel" << S::Browse << 0 << 3 << A << original;
    QTest::newRow("cancel of insert returns to the row")
        << "next; insert; cancel" << S::Browse << 1 << 3 << B << original;
    // A second edit neither posts nor drops the change: the data set still shows "Зуев" while the
    // database still holds `original`.
    QTest::newRow("edit while editing keeps the change")
        << "edit; set ФИО=Зуев; edit" << S::Edit << 0 << 3 << "Зуев" << original;
    QTest::newRow("edit while inserting keeps inserting") << "insert; edit" << S::Insert << 0 << 4 << "" << original;
    QTest::newRow("delete keeps the position") << "next; delete" << S::Browse << 1 << 2 << V << QStringList{A, V};
    QTest::newRow("delete of last row moves up") << "last; delete" << S::Browse << 1 << 2 << B << QStringList{A, B};
    // Delete on an unsaved new row only cancels it, so the three stored rows remain.
    QTest::newRow("delete while inserting cancels") << "insert; delete" << S::Browse << 0 << 3 << A << original;
    QTest::newRow("locate whole value") << "locate ФИО=" + V << S::Browse << 2 << 3 << V << original;
    // A locate that matches no row leaves the cursor where it was, row 1 after "next".
    QTest::newRow("locate needs the whole value")
        << "next; locate ФИО=Васильев" << S::Browse << 1 << 3 << B << original;
    QTest::newRow("locate is case-sensitive") << "locate ФИО=" + V.toUpper() << S::Browse << 0 << 3 << A << original;
    // Even a locate that finds nothing posts the pending edit, so "Зуев" is stored and the cursor
    // stays on row 0.
    QTest::newRow("locate posts a pending change first")
        << "edit; set ФИО=Зуев; locate ФИО=Нет" << S::Browse << 0 << 3 << "Зуев" << QStringList{"Зуев", B, V};
    // The target index 3 is counted while the new row sits at index 1, so it aims at V. When the
    // untouched row is dropped, V moves up to index 2; when the row is posted (next case), V stays
    // at index 3.
    QTest::newRow("click below a dropped new row") << "next; insert; move 3" << S::Browse << 2 << 3 << V << original;
    QTest::newRow("click below a posted new row")
        << "next; insert; set ФИО=Новиков; move 3" << S::Browse << 3 << 4 << V << QStringList{A, B, V, "Новиков"};
    QTest::newRow("refresh stays on the key") << "last; refresh" << S::Browse << 2 << 3 << V << original;
}

// Every data row opens a fresh default database, so the scripts start from the same three rows.
void TestDataSet::stateMachine()
{
    QFETCH(QString, script);
    QFETCH(DataSet::State, state);
    QFETCH(int, row);
    QFETCH(int, count);
    QFETCH(QString, currentName);
    QFETCH(QStringList, stored);

    TestDatabase db;
    Opened opened = openTable(db.path());
    DataSet& ds = *opened.table;
    if (!runScript(ds, script))
        return;

    QCOMPARE(ds.state(), state);
    QCOMPARE(ds.currentRow(), row);
    QCOMPARE(ds.recordCount(), count);
    QCOMPARE(ds.fieldByName(Schema::kFio)->text(), currentName);
    // `db.names()` reads the database itself, so this compares what was really posted, not what
    // the data set holds.
    QCOMPARE(db.names(), stored);
}

void TestDataSet::emptyTable()
{
    // An explicitly empty student list gives a table with no rows, unlike the default database
    // with three.
    TestDatabase db(QList<TestDatabase::Student>{});
    Opened opened = openTable(db.path());
    DataSet& ds = *opened.table;
    QCOMPARE(ds.recordCount(), 0);
    // On an empty data set there is no current row, reported as -1, and the cursor is both at the
    // beginning and at the end.
    QCOMPARE(ds.currentRow(), -1);
    QVERIFY(ds.eof() && ds.bof());

    ds.edit(); // starts a new row on an empty data set
    QCOMPARE(ds.state(), DataSet::State::Insert);
    ds.fieldByName(Schema::kFio)->setText(A);
    ds.post();
    QCOMPARE(db.names(), QStringList{A});
    QVERIFY(ds.fields(0)->value().toLongLong() > 0); // the key came back from the database
}

// Most messages carry the data set's object name as a prefix; the one for writing the key field
// has no prefix.
void TestDataSet::errors_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("message");

    QTest::newRow("field written while browsing") << "set ФИО=X"
                                                  << "tblMain: Dataset not in edit or insert mode";
    QTest::newRow("post while browsing") << "post"
                                         << "tblMain: Dataset not in edit or insert mode";
    QTest::newRow("key written") << "edit; set Код=5"
                                 << "Field 'Код' cannot be modified";
    QTest::newRow("unknown field") << "locate Нет=1"
                                   << "tblMain: Field 'Нет' not found";
    // Three rows are stored, so the fourth delete is the one that meets an empty data set.
    QTest::newRow("delete on empty") << "delete; delete; delete; delete"
                                     << "tblMain: Cannot perform this operation "
                                        "on an empty dataset";
}

// A false result from `runScript` means a failure was already recorded. If the script completes
// without an exception, the data set accepted something it must refuse.
void TestDataSet::errors()
{
    QFETCH(QString, script);
    QFETCH(QString, message);

    TestDatabase db;
    Opened opened = openTable(db.path());
    try {
        if (!runScript(*opened.table, script))
            return;
        QFAIL("no error raised");
    } catch (const DbError& error) {
        QCOMPARE(error.message(), message);
    }
}

void TestDataSet::lostUpdateIsRefused_data()
{
    QTest::addColumn<QString>("otherScript");
    QTest::newRow("changed meanwhile") << "edit; set ФИО=Другой; post";
    QTest::newRow("deleted meanwhile") << "delete";
}

// Two data sets on separate connections to one file act as two workplaces. Mine starts editing row
// 0 first; theirs then changes or deletes the same row and stores the result.
void TestDataSet::lostUpdateIsRefused()
{
    QFETCH(QString, otherScript);
    TestDatabase db;
    Opened mine = openTable(db.path());
    Opened theirs = openTable(db.path());

    if (!runScript(*mine.table, "edit; set ФИО=Мой") || !runScript(*theirs.table, otherScript))
        return;
    // Snapshot of the database after their change, so the refused post can be shown to have
    // written nothing.
    const QStringList afterTheirs = db.names();

    QVERIFY_THROWS_EXCEPTION(DbError, mine.table->post());
    QCOMPARE(mine.table->state(), DataSet::State::Edit);
    QCOMPARE(mine.table->fieldByName(Schema::kFio)->text(), QStringLiteral("Мой"));
    QCOMPARE(db.names(), afterTheirs);

    // Moving away tries the post again and refuses it again: nothing is lost silently.
    QVERIFY_THROWS_EXCEPTION(DbError, mine.table->next());
    QCOMPARE(mine.table->state(), DataSet::State::Edit);

    // Cancel drops the refused edit, and refresh reads what the other workplace left. That is two
    // rows after their delete and three after their change.
    mine.table->cancel();
    mine.table->refresh();
    QCOMPARE(mine.table->recordCount(), afterTheirs.size());
}

// A query slot has no table name, so `setUpdateTable` names the table its posts write to. Before
// it is opened, any move raises the "closed dataset" error with its object name.
void TestDataSet::querySlotWritesToItsTable()
{
    TestDatabase db;
    Connection connection(db.path());
    DataSet query(&connection);
    query.setObjectName("qryZapros1");
    query.setUpdateTable(Schema::kMain);

    QVERIFY(!query.isActive());
    try {
        query.first();
        QFAIL("no error raised");
    } catch (const DbError& error) {
        QCOMPARE(error.message(), QStringLiteral("qryZapros1: Cannot perform this operation on a closed dataset"));
    }

    connection.open();
    // The condition and its argument both come from the connection's dialect. Lower-case "тм-21"
    // is expected to match the two ТМ-21 students, so the match ignores case.
    query.setSql(QStringLiteral("SELECT * FROM \"Main\" WHERE %1").arg(connection.dialect().likeCondition("Группа")));
    query.setParameters({connection.dialect().likeArgument(QStringLiteral("тм-21"))});
    query.open();
    QCOMPARE(query.recordCount(), 2);
    // Hiding a field changes only how it is shown; the field stays in the data set.
    query.fields(0)->setVisible(false);
    QVERIFY(!query.fields(0)->visible());

    // The second found row is the third stored row, hence `value(2)` of the stored column below.
    query.next();
    if (!runScript(query, "edit; set Руководитель=Новый Руководитель; post"))
        return;
    QCOMPARE(db.column(Schema::kMain, Schema::kSupervisor).value(2), QStringLiteral("Новый Руководитель"));

    query.close();
    query.close(); // closing a closed slot does nothing
    // A closed data set reports no rows.
    QCOMPARE(query.recordCount(), 0);
}

// Zero-padded names let row i be checked against "Студент" plus i in four digits. For example,
// `moveTo(900)` must show "Студент 0900".
void TestDataSet::rowsAnywhereInALargeTable()
{
    QList<TestDatabase::Student> students;
    for (int i = 0; i < 1000; ++i)
        students.append({QStringLiteral("Студент %1").arg(i, 4, 10, QLatin1Char('0')), {}, {}, {}});
    TestDatabase db(students);
    Opened opened = openTable(db.path());
    DataSet& ds = *opened.table;
    QCOMPARE(ds.recordCount(), 1000);
    ds.moveTo(900);
    QCOMPARE(ds.fieldByName(Schema::kFio)->text(), QStringLiteral("Студент 0900"));
    // `value(row, field)` reads any row directly, far from the cursor, without moving it.
    QCOMPARE(ds.value(999, 1).toString(), QStringLiteral("Студент 0999"));
    QCOMPARE(ds.value(5, 1).toString(), QStringLiteral("Студент 0005"));
    QVERIFY(ds.locate(Schema::kFio, QStringLiteral("Студент 0700")));
    QCOMPARE(ds.currentRow(), 700);
}

void TestDataSet::fieldsByPositionAndName()
{
    // One student with a null birth date and an empty group string, to tell null from empty by
    // field position.
    TestDatabase db({{A, {}, QStringLiteral(""), QStringLiteral("Петров")}});
    Opened opened = openTable(db.path());
    DataSet& ds = *opened.table;
    QCOMPARE(ds.fieldCount(), 5);
    const QStringList names{Schema::kKey, Schema::kFio, Schema::kBirthDate, Schema::kGroup, Schema::kSupervisor};
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(ds.fields(i)->fieldName(), names[i]);
    QCOMPARE(ds.fieldByName(Schema::kFio), ds.fields(1));
    QVERIFY(ds.fields(2)->isNull());
    // A null field still reads as an empty string through `asString`, while `isNull` keeps the
    // difference.
    QCOMPARE(ds.fields(2)->asString(), QString());
    QVERIFY(!ds.fields(3)->isNull()); // an empty text stays a value
    QCOMPARE(ds.fields(4)->text(), QStringLiteral("Петров"));
}

// Builds one table in each backend's syntax. Its rows hold a long Cyrillic text, an integer too
// big for 32 bits, a real, a blob with a zero byte, a row of empty text and nulls, and a 3 << 20 =
// 3,145,728-character text.
void TestDataSet::valuesKeepTheirKind()
{
    TestDatabase db;
    const bool server = TestDatabase::onServer();
    const QString longText = QString(300, QChar(0x0416)) + QStringLiteral("конец");
    const QString hugeText = QString(3 << 20, QLatin1Char('x')); // bigger than a block of held rows
    QVERIFY(
        db.execute({server ? "CREATE TABLE \"Extra\" (\"Код\" bigserial PRIMARY KEY, t text, i bigint, "
                             "r double precision, b bytea)"
                           : "CREATE TABLE \"Extra\" (\"Код\" INTEGER PRIMARY KEY, t TEXT, i INTEGER, r REAL, b BLOB)",
                    QStringLiteral("INSERT INTO \"Extra\" (t, i, r, b) VALUES ('%1', 1099511627776, 2.5, %2)")
                        .arg(longText, server ? "'\\x00ff10'::bytea" : "x'00ff10'"),
                    "INSERT INTO \"Extra\" (t, i, r, b) VALUES ('', NULL, NULL, NULL)",
                    QStringLiteral("INSERT INTO \"Extra\" (t) VALUES ('%1')").arg(hugeText)}));
    Connection connection(db.path());
    DataSet ds(&connection);
    ds.setTableName(QStringLiteral("Extra"));
    ds.open();
    QCOMPARE(ds.recordCount(), 3);

    // Field f is compared with `expected[f - 1]`, because field 0 is the key and is checked
    // separately. Nullness is checked first, then the storage class the dialect assigns, then the
    // value itself.
    const auto check = [&](int row, const QVariantList& expected) -> bool {
        for (int f = 1; f < ds.fieldCount(); ++f) {
            const QVariant value = ds.value(row, f);
            HELPER_COMPARE(value.isNull(), expected[f - 1].isNull());
            if (!value.isNull()) {
                HELPER_COMPARE(Dialect::storageOf(value.metaType()), Dialect::storageOf(expected[f - 1].metaType()));
                HELPER_COMPARE(value, expected[f - 1]);
            }
        }
        return true;
    };
    // `qlonglong(1) << 40` is 1099511627776, the literal inserted above.
    const QVariantList first{longText, qlonglong(1) << 40, 2.5, QByteArray("\x00\xff\x10", 3)};
    if (!check(0, first) || !check(1, {QString(""), QVariant(), QVariant(), QVariant()}))
        return;
    // For the huge text only the length is compared, which is enough to show it was not cut short.
    QCOMPARE(ds.value(2, 1).toString().size(), hugeText.size());
    QVERIFY(ds.value(0, 0).toLongLong() > 0);

    // A row the data set writes is held as written, its other values untouched.
    ds.first();
    ds.edit();
    ds.fieldByName(QStringLiteral("t"))->setText(QStringLiteral("новое"));
    ds.post();
    if (!check(0, {QStringLiteral("новое"), first[1], first[2], first[3]}))
        return;
    QVERIFY(ds.locate(QStringLiteral("t"), QStringLiteral("новое")));
    // After the post, the old long text must no longer be found, so the held row was really
    // replaced.
    QVERIFY(!ds.locate(QStringLiteral("t"), longText));
}

// A list and a search over the same table, as the main list and a search are: the rows the
// search reads again are held once, yet each list keeps every value exactly as stored, also
// after the other list was refreshed or closed, and a value written through one leaves every
// other value of the table as it was.
void TestDataSet::rowsReadAgainKeepEveryValue()
{
    // The values sit near the edges of their kinds. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold exactly; the two 19-digit integers sit at the 64-bit limits; there is 0.1,
    // -1e300, an empty blob and a null text.
    TestDatabase db;
    const bool server = TestDatabase::onServer();
    const QString longText = QString(70000, QChar(0x0416));
    QVERIFY(db.execute(
        {server ? "CREATE TABLE \"Extra\" (\"Код\" bigserial PRIMARY KEY, t text, i bigint, r double precision, b bytea)"
                : "CREATE TABLE \"Extra\" (\"Код\" INTEGER PRIMARY KEY, t TEXT, i INTEGER, r REAL, b BLOB)",
         QStringLiteral("INSERT INTO \"Extra\" (t, i, r, b) VALUES ('%1', 9007199254740993, 0.1, %2)")
             .arg(longText, server ? "'\\x00ff10'::bytea" : "x'00ff10'"),
         "INSERT INTO \"Extra\" (t, i, r, b) VALUES ('', -9223372036854775807, -1e300, NULL)",
         "INSERT INTO \"Extra\" (t, i, r, b) VALUES (NULL, 0, 0, '')",
         "INSERT INTO \"Extra\" (t, i, r, b) VALUES ('Ёлкин Лев', 9223372036854775807, 2.5, NULL)"}));
    // The table as read straight from the database, the baseline the data sets must match.
    const QStringList stored = DatabaseDump::table(db.path(), QStringLiteral("Extra"));
    QCOMPARE(stored.size(), 4);

    Connection connection(db.path());
    DataSet list(&connection);
    list.setTableName(QStringLiteral("Extra"));
    DataSet found(&connection);
    found.setSql(QStringLiteral("SELECT * FROM \"Extra\""));
    found.setUpdateTable(QStringLiteral("Extra"));
    // Both data sets are given the same list of sharers, so rows read by one can be reused by the
    // other.
    list.shareRowsWith({&list, &found});
    found.shareRowsWith({&list, &found});
    list.open();
    found.open();
    // Each value is rendered with its field name and kind, so a change of kind would show up as a
    // difference, not only a change of text.
    const auto held = [](const DataSet& ds) {
        QStringList rows;
        for (int row = 0; row < ds.recordCount(); ++row) {
            QStringList values;
            for (int f = 0; f < ds.fieldCount(); ++f)
                values.append(DatabaseDump::typed(ds.fields(f)->fieldName(), ds.value(row, f)));
            rows.append(values.join(QLatin1Char(' ')));
        }
        return rows;
    };
    const QStringList asRead = held(list);
    QCOMPARE(asRead.size(), 4);
    QCOMPARE(held(found), asRead);

    // Refreshing and then closing `list` must leave the rows `found` holds exactly as they were
    // read.
    list.refresh();
    QCOMPARE(held(list), asRead);
    list.close();
    QCOMPARE(held(found), asRead);

    // Written through the search: one value changes, in the table and in the list read again.
    found.moveTo(3);
    found.edit();
    found.fieldByName(QStringLiteral("t"))->setText(QStringLiteral("Ежов Пётр"));
    found.post();
    QStringList expected = stored;
    expected[3].replace(QStringLiteral("Ёлкин Лев"), QStringLiteral("Ежов Пётр"));
    QCOMPARE(DatabaseDump::table(db.path(), QStringLiteral("Extra")), expected);
    // Reopening the closed list reads the table again, which must now show the written value.
    list.open();
    QStringList heldNow = asRead;
    heldNow[3].replace(QStringLiteral("Ёлкин Лев"), QStringLiteral("Ежов Пётр"));
    QCOMPARE(held(list), heldNow);
    QCOMPARE(held(found), heldNow);
}

// A table whose rows lie in another order than their keys (written in descending key order,
// one of them rewritten since): the list, a whole-table search and a refresh show them in key
// order, each with its own values.
void TestDataSet::rowsComeInKeyOrder()
{
    // Keys are inserted from 40 down to 1 and row 20 is rewritten afterwards, so the order of
    // storage differs from key order.
    TestDatabase db;
    const bool server = TestDatabase::onServer();
    QStringList fixture{server ? "CREATE TABLE \"Extra\" (\"Код\" bigint PRIMARY KEY, t text)"
                               : "CREATE TABLE \"Extra\" (\"Код\" INTEGER PRIMARY KEY, t TEXT)"};
    for (int key = 40; key >= 1; --key)
        fixture.append(QStringLiteral("INSERT INTO \"Extra\" VALUES (%1, 'Студент %1')").arg(key));
    fixture.append("UPDATE \"Extra\" SET t = 'Студент 20 (исправлен)' WHERE \"Код\" = 20");
    QVERIFY(db.execute(fixture));

    Connection connection(db.path());
    DataSet list(&connection);
    list.setTableName(QStringLiteral("Extra"));
    DataSet found(&connection);
    found.setSql(QStringLiteral("SELECT * FROM \"Extra\""));
    list.shareRowsWith({&list, &found});
    found.shareRowsWith({&list, &found});
    const auto inKeyOrder = [](const DataSet& ds) {
        if (ds.recordCount() != 40)
            return false;
        for (int row = 0; row < 40; ++row) {
            // Row index r must hold key r + 1. For example, row 19 holds key 20 with its corrected
            // name.
            const int key = row + 1;
            const QString name = key == 20 ? QStringLiteral("Студент 20 (исправлен)") : QStringLiteral("Студент %1").arg(key);
            if (ds.value(row, 0).toInt() != key || ds.value(row, 1).toString() != name)
                return false;
        }
        return true;
    };
    list.open();
    QVERIFY(inKeyOrder(list));
    // The search is opened after the list, so it can take rows the list already holds; they must
    // still come in key order.
    found.open();
    QVERIFY(inKeyOrder(found));
    list.refresh();
    QVERIFY(inKeyOrder(list));
}

VELMORA_GUILESS_TEST_MAIN(TestDataSet)
#include "tst_dataset.moc"
