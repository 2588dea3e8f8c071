/*
 * Checks the loading of intake lists into the student database in two ways: through the library
 * steps that read a list, detect its columns, review its rows and write them, and through the
 * command-line tool run as a separate process. Each test builds its own TestDatabase and takes a
 * snapshot of its students and reference lists with everything(). It then runs a load and compares
 * the snapshot, or the stored rows, with what the list should yield. The helpers at the top build
 * expected rows, turn a review into comparable text and write list files into the database's
 * folder. Unreadable, refused, cancelled or blocked loads must leave the snapshot unchanged.
 */
#include "IntakeLists.h"
#include "ScopedState.h"
#include "TestDatabase.h"
#include "TestMain.h"
#include "ToolRun.h"

#include "common/OperatorError.h"
#include "data/Schema.h"
#include "db/DbError.h"
#include "intake/IntakeColumns.h"
#include "intake/IntakeLoad.h"
#include "intake/IntakeProgress.h"
#include "intake/IntakeReader.h"
#include "intake/IntakeReview.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QtTest>

#include <optional>

namespace {

// Supervisor names shared by the expected rows; kNovikova is the one the database lacks until a
// load may add reference entries, as the expected supervisor column in listsOfEachKind shows.
const QString kPetrov = QStringLiteral("Петров Пётр Петрович");
const QString kSidorova = QStringLiteral("Сидорова Анна Ивановна");
const QString kNovikova = QStringLiteral("Новикова Елена Викторовна");

// What the lists' new students become in Main, in the order of the list; with the reference
// entries added, the three whose group or supervisor was missing come too.
QList<Row> newStudents(bool addReferences)
{
    // The rows follow the list's order, since the result is appended to the stored rows and
    // compared as a whole; these three are list rows 4, 5 and 6.
    QList<Row> rows{
        {QStringLiteral("Григорьев Денис Павлович"), QStringLiteral("01.09.2009"), QStringLiteral("ТМ-21"), kPetrov},
        {QStringLiteral("Дмитриева Ольга Сергеевна"), QStringLiteral("01.09.2009"), QStringLiteral("ЭС-32"), kSidorova},
        {QStringLiteral("Егоров Илья Андреевич"), QStringLiteral("01.09.2009"), QStringLiteral("ТМ-21"), kPetrov},
    };
    // List rows 12 and 13, one whose group is missing from the reference list and one whose
    // supervisor is missing, are new only when reference entries may be added; otherwise they are
    // errors and are not stored.
    if (addReferences) {
        rows.append({QStringLiteral("Иванов Кирилл Сергеевич"), QStringLiteral("10.10.2009"), QStringLiteral("МК-11"),
                     kPetrov});
        rows.append({QStringLiteral("Козлов Артём Денисович"), QStringLiteral("11.11.2009"), QStringLiteral("ТМ-21"),
                     kNovikova});
    }
    // List row 15 has no birth date at all and still counts as new, so an empty date is stored as
    // an empty text; only a date that cannot be read is an error.
    rows.append({QStringLiteral("Лебедев Роман Ильич"), QString(), QStringLiteral("ЭС-32"), kSidorova});
    // List row 16 lacks both its group and its supervisor in the references, so it comes last and
    // only when reference entries are added.
    if (addReferences)
        rows.append({QStringLiteral("Морозова Алина Петровна"), QStringLiteral("03.03.2009"), QStringLiteral("МК-11"),
                     kNovikova});
    return rows;
}

// Turns the database's seed students into the same four-field rows that studentRows() returns, so
// the rows before a load and the expected new ones can be joined and compared in one QCOMPARE.
QList<Row> rowsOf(const QList<TestDatabase::Student>& students)
{
    QList<Row> rows;
    for (const TestDatabase::Student& s : students)
        rows.append({s.fio, s.birthDate, s.group, s.supervisor});
    return rows;
}

// Everything the database holds, to compare before and after a load that must write nothing.
QStringList everything(const TestDatabase& db)
{
    // Each student becomes one text of its fields joined by '|', followed by the group and
    // supervisor reference columns, so any write, even of a single reference entry, changes the
    // result.
    QStringList values;
    for (const Row& row : studentRows(db))
        values.append(row.join(QLatin1Char('|')));
    values += db.column(Schema::kGruppa, Schema::kGroup);
    values += db.column(Schema::kRukov, Schema::kSupervisor);
    return values;
}

// Runs the library path of a load: the file is read into a sheet, the columns are detected from
// that sheet, and the load gets both. Exceptions from reading or loading reach the caller, which
// is how unreadableLists and failureMidwayWritesNothing see them. A null progress means nothing
// watches or stops the load.
IntakeReview loadList(const QString& target, const QString& list, bool addReferences,
                      IntakeProgress* progress = nullptr)
{
    const IntakeSheet sheet = IntakeReader::read(list);
    return IntakeLoad::load(target, sheet, IntakeColumns::detect(sheet), addReferences, progress);
}

// The statuses of a review's entries by line, with the reason of each error.
QStringList statuses(const IntakeReview& review)
{
    QStringList lines;
    for (const IntakeEntry& entry : review.entries) {
        // Anything that is neither New nor Present is written as an error.
        const char* status = entry.status == IntakeEntry::Status::New       ? "новый"
                             : entry.status == IntakeEntry::Status::Present ? "уже есть"
                                                                            : "ошибка";
        // trimmed() drops the trailing space when the reason is empty, so list row 4 reads '4
        // новый' rather than '4 новый '.
        lines.append(QStringLiteral("%1 %2 %3").arg(entry.line).arg(QString::fromUtf8(status), entry.reason).trimmed());
    }
    return lines;
}

QString writeFile(const QString& folder, const QString& name, const QByteArray& bytes)
{
    // The file goes into the given folder under the given name; a failed open or a short write is
    // recorded as a test failure, and the path is returned either way.
    const QString path = QDir(folder).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        QTest::qFail(qPrintable(QStringLiteral("cannot write %1").arg(path)), __FILE__, __LINE__);
    return path;
}

// Windows-1251 for the Cyrillic letters and Ё of a text, ASCII as it is.
QByteArray windows1251(const QString& text)
{
    // Cyrillic А to я (U+0410 to U+044F) form one run in both encodings, so each letter maps by
    // offset: 'П', U+041F, becomes 0xC0 + 0x0F = 0xCF. Ё and ё lie outside that run and get their
    // own bytes. Every other character is cast to one byte, which keeps ASCII separators and line
    // ends as they are.
    QByteArray bytes;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x0410 && u <= 0x044F)
            bytes.append(char(0xC0 + (u - 0x0410)));
        else if (u == 0x0401)
            bytes.append(char(0xA8));
        else if (u == 0x0451)
            bytes.append(char(0xB8));
        else
            bytes.append(char(u));
    }
    return bytes;
}

} // namespace

// Test cases for reviewing and loading intake lists; each test function builds its own
// TestDatabase.
class TestIntake : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void listsOfEachKind_data();
    void listsOfEachKind();
    void secondLoadAddsNothing_data();
    void secondLoadAddsNothing();
    void textLists_data();
    void textLists();
    void unreadableLists_data();
    void unreadableLists();
    void failureMidwayWritesNothing();
    void stoppedLoadWritesNothing();
    void commandLine();
    void commandLineOnUnreadableList();
    void twoLoadsOfOneListAtOnce();
    void storedDatesAndNewGroupsComparedAsWritten();
    void noArchiveNoLoad();
    void layoutsOfficesUse_data();
    void layoutsOfficesUse();
};

void TestIntake::initTestCase()
{
    // Runs once before the first test function, so every test of the class works under the same
    // setting.
    workAsARussianOffice();
}

void TestIntake::listsOfEachKind_data()
{
    // Each list kind runs twice, without and with adding reference entries, which gives ten cases
    // in all.
    QTest::addColumn<QString>("list");
    QTest::addColumn<bool>("addReferences");
    // inline-strings.xlsx is written by openpyxl, which keeps the texts inside the cells and names
    // the worksheet by a path from the package's root; intake.xls is intake.xlsx saved by LibreOffice.
    for (const char* list : {"intake.xlsx", "inline-strings.xlsx", "intake.ods", "intake.xls", "intake-1251.csv"}) {
        QTest::addRow("%s", list) << QString::fromLatin1(list) << false;
        QTest::addRow("%s, new reference entries added", list) << QString::fromLatin1(list) << true;
    }
}

void TestIntake::listsOfEachKind()
{
    QFETCH(QString, list);
    QFETCH(bool, addReferences);
    // The database starts from studentsBefore(), and its reference columns are read before the
    // load so that the expected columns can be built from them.
    TestDatabase db(studentsBefore());
    QVERIFY(db.filled());
    const QStringList groupsBefore = db.column(Schema::kGruppa, Schema::kGroup);
    const QStringList supervisorsBefore = db.column(Schema::kRukov, Schema::kSupervisor);

    // This one call both reviews and writes; the review's entries are checked first, then what was
    // stored.
    const IntakeReview review = loadList(db.path(), intakeList(list), addReferences);

    // The header is the third row of each list, under a title and an empty row.
    QStringList expected{"4 новый",
                         "5 новый",
                         "6 новый",
                         "7 уже есть уже есть в списке",
                         "8 уже есть уже есть в списке",
                         "9 ошибка пустое ФИО",
                         "10 ошибка «31.02.2009» — не дата рождения",
                         "11 ошибка «скоро» — не дата рождения",
                         "12 ошибка группы «МК-11» нет в справочнике",
                         "13 ошибка руководителя «Новикова Елена Викторовна» нет в справочнике",
                         "14 уже есть повторяет строку 4",
                         "15 новый",
                         "16 ошибка группы «МК-11» нет в справочнике; руководителя «Новикова Елена Викторовна» нет в "
                         "справочнике"};
    // expected[i] is list row i + 4, so indexes 8, 9 and 12 are rows 12, 13 and 16: the three
    // errors caused only by missing reference entries.
    if (addReferences) {
        expected[8] = "12 новый";
        expected[9] = "13 новый";
        expected[12] = "16 новый";
    }
    QCOMPARE(statuses(review), expected);
    // Without references the new rows are 4, 5, 6 and 15, which makes 4, and the errors are rows 9
    // to 13 and 16, which makes 6. With references the three reference errors turn new, giving 7
    // new and 3 errors. Present stays at 3 either way.
    QCOMPARE(review.newCount, addReferences ? 7 : 4);
    QCOMPARE(review.presentCount, 3);
    QCOMPARE(review.errorCount, addReferences ? 3 : 6);

    // New students are appended after the seed students in list order; duplicates and rows with
    // errors are not stored.
    QCOMPARE(studentRows(db), rowsOf(studentsBefore()) + newStudents(addReferences));
    // The missing group and the missing supervisor are each added once, although row 16 names both
    // again after rows 12 and 13.
    QCOMPARE(db.column(Schema::kGruppa, Schema::kGroup),
             addReferences ? groupsBefore + QStringList{"МК-11"} : groupsBefore);
    QCOMPARE(db.column(Schema::kRukov, Schema::kSupervisor),
             addReferences ? supervisorsBefore + QStringList{kNovikova} : supervisorsBefore);
}

void TestIntake::secondLoadAddsNothing_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    // One case loads the same list twice; the other loads the CSV first and then the ODS, which
    // holds the same students, so matching does not depend on the kind of file.
    QTest::newRow("the same list again") << "intake.xlsx"
                                         << "intake.xlsx";
    QTest::newRow("the same students from a list of another kind") << "intake-1251.csv"
                                                                   << "intake.ods";
}

void TestIntake::secondLoadAddsNothing()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    TestDatabase db(studentsBefore());
    QVERIFY(db.filled());
    // The first load, with references, adds all seven new students.
    QCOMPARE(loadList(db.path(), intakeList(first), true).newCount, 7);
    const QStringList after = everything(db);

    const IntakeReview again = loadList(db.path(), intakeList(second), true);
    QCOMPARE(again.newCount, 0);
    // Present rises from 3 to 10 because the seven students just written now count as already
    // there; the three unreadable rows stay errors.
    QCOMPARE(again.presentCount, 10);
    QCOMPARE(again.errorCount, 3);
    // No reference entries are proposed again, because the first load already added them.
    QVERIFY(again.newGroups.isEmpty());
    QVERIFY(again.newSupervisors.isEmpty());
    QCOMPARE(everything(db), after);
}

void TestIntake::textLists_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    const QString rows = QStringLiteral("ФИО{S}Дата рождения{S}Группа\n"
                                        "Новиков Глеб Иванович{S}2.3.2009{S}ТМ-21\n"
                                        "Орлова Вера Павловна{S}2009-03-04{S}эс-32\n");
    const QStringList plain{"2 новый Новиков Глеб Иванович 02.03.2009 ТМ-21",
                            "3 новый Орлова Вера Павловна 04.03.2009 ЭС-32"};
    // Copies rows and puts the given separator in place of each {S}, so every case shares one set
    // of rows.
    const auto separated = [&rows](const char* separator) {
        return QString(rows).replace(QStringLiteral("{S}"), QString::fromLatin1(separator));
    };
    // The three bytes before the text are the UTF-8 byte order mark.
    QTest::newRow("UTF-8 with its mark, commas") << "\xEF\xBB\xBF" + separated(",").toUtf8() << plain;
    QTest::newRow("UTF-8 without a mark, tabs") << separated("\t").toUtf8() << plain;
    QTest::newRow("Windows-1251, semicolons, Windows line ends")
        << windows1251(separated(";").replace(QStringLiteral("\n"), QStringLiteral("\r\n"))) << plain;
    QTest::newRow("a title line with commas above a header separated by semicolons")
        << QStringLiteral("Список, 1 курс, 2026\n").toUtf8() + separated(";").toUtf8()
        << QStringList{"3 новый Новиков Глеб Иванович 02.03.2009 ТМ-21",
                       "4 новый Орлова Вера Павловна 04.03.2009 ЭС-32"};
    // A quoted cell keeps the separator and may run over two lines; rows below keep their line numbers.
    QTest::newRow("quoted cells") << QStringLiteral("ФИО;Дата рождения;Группа\n"
                                                    "\"Новиков; Глеб\nИванович\";2.3.2009;ТМ-21\n"
                                                    "Орлова Вера Павловна;скоро;ЭС-32\n")
                                         .toUtf8()
                                  << QStringList{
                                         "2 новый Новиков; Глеб Иванович 02.03.2009 ТМ-21",
                                         "4 ошибка Орлова Вера Павловна скоро ЭС-32 «скоро» — не дата рождения"};
}

void TestIntake::textLists()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    // The database as it is built suffices, since the list is only reviewed and never loaded.
    TestDatabase db;
    QVERIFY(db.filled());
    const QString path = writeFile(db.folder(), QStringLiteral("список.csv"), bytes);
    const IntakeSheet sheet = IntakeReader::read(path);
    // IntakeReview::of checks the sheet against what readBaseline takes from the database, with no
    // reference entries added and nothing written.
    const IntakeReview review =
        IntakeReview::of(sheet, IntakeColumns::detect(sheet), IntakeLoad::readBaseline(db.path()), false);
    QStringList seen;
    for (const IntakeEntry& entry : review.entries) {
        // Only two labels are mapped, so a Present entry would also read 'ошибка'; none of the
        // expected rows is present.
        const char* status = entry.status == IntakeEntry::Status::New ? "новый" : "ошибка";
        // The fields are joined with spaces and the result is trimmed, so an entry with an empty
        // reason ends at its group.
        seen.append(QStringList{QString::number(entry.line), QString::fromUtf8(status), entry.fio, entry.birthDate,
                                entry.group, entry.reason}
                        .join(QLatin1Char(' '))
                        .trimmed());
    }
    QCOMPARE(seen, expected);
}

void TestIntake::unreadableLists_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // Each case gives a file name, the bytes to write under it and a piece of the message the
    // OperatorError must contain.
    QTest::newRow("missing") << "нет.xlsx" << QByteArray() << "не найден";
    QTest::newRow("another kind of file") << "список.txt" << QByteArray("ФИО\nИванов") << "из книг .xlsx, .xls и .ods";
    QTest::newRow("a damaged workbook") << "список.xlsx" << QByteArray("PK\x03\x04 не книга") << "не удалось прочитать";
    QTest::newRow("a damaged workbook of Excel 97-2003")
        << "список.xls" << QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 не книга") << "не удалось прочитать";
    // The name column cannot be found, and the message lists the titles of the header line that
    // was found.
    QTest::newRow("no name column names the titles found")
        << "список.csv" << QStringLiteral("Студент;Дата рождения;Группа\nИванов;01.01.2009;ТМ-21\n").toUtf8()
        << "В строке заголовков (строка 1 файла) найдено: «Студент», «Дата рождения», «Группа»";
    // Its worksheet, whose texts are kept inside the cells, ends in the middle of a text.
    QTest::newRow("a damaged worksheet to be read anew") << "damaged-inline-strings.xlsx" << QByteArray()
                                                         << "не удалось прочитать: это не книга Excel (.xlsx) или она "
                                                            "повреждена (xl/worksheets/sheet1.xml";
    // LibreOffice writes an empty text of a cell into the shared strings, which freexl 1.0.6 refuses.
    QTest::newRow("an .xls that freexl does not read")
        << "intake-empty-cells.xls" << QByteArray() << "сохраните его как книгу .xlsx или .ods";
}

void TestIntake::unreadableLists()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    TestDatabase db;
    QVERIFY(db.filled());
    // A list the build wrote, a file of the bytes given, or a missing one.
    const QString path = QFile::exists(intakeList(name)) ? intakeList(name)
                         : bytes.isEmpty()               ? QDir(db.folder()).filePath(name)
                                                         : writeFile(db.folder(), name, bytes);
    const QStringList before = everything(db);
    try {
        // addReferences is true, to show that even a load allowed to add reference entries writes
        // nothing when reading fails.
        loadList(db.path(), path, true);
        // Reaching this point means no OperatorError was thrown.
        QFAIL("the list was loaded");
    } catch (const OperatorError& error) {
        // The whole message is printed when the expected piece is missing.
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
    }
    QCOMPARE(everything(db), before);
}

void TestIntake::failureMidwayWritesNothing()
{
    TestDatabase db(studentsBefore());
    QVERIFY(db.filled());
    // The database refuses the third new student, after the reference entries and two students went in.
    if (TestDatabase::onServer())
        QVERIFY(db.execute({"ALTER TABLE \"Main\" ADD CONSTRAINT refused CHECK (\"ФИО\" <> 'Егоров Илья Андреевич')"}));
    else
        QVERIFY(db.execute({"CREATE TRIGGER refused BEFORE INSERT ON Main WHEN NEW.ФИО = 'Егоров Илья Андреевич' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END"}));
    const QStringList before = everything(db);
    try {
        loadList(db.path(), intakeList("intake.xlsx"), true);
        QFAIL("the list was loaded");
    } catch (const DbError& error) {
        // The DbError message starts with the fixed statement that nothing was written and carries
        // the database's own text, which names the constraint or trigger.
        QVERIFY2(error.message().startsWith("Список не загружен, в базу данных ничего не записано: "),
                 qPrintable(error.message()));
        QVERIFY2(error.message().contains("refused"), qPrintable(error.message()));
    }
    QCOMPARE(everything(db), before);
    // Nothing of the failed load stands in the way of the next one.
    QVERIFY(db.execute(
        {TestDatabase::onServer() ? "ALTER TABLE \"Main\" DROP CONSTRAINT refused" : "DROP TRIGGER refused"}));
    // With the refusal dropped, the same list loads fully and yields exactly the expected rows, so
    // the failed attempt left nothing behind that changes the result.
    QCOMPARE(loadList(db.path(), intakeList("intake.xlsx"), true).newCount, 7);
    QCOMPARE(studentRows(db), rowsOf(studentsBefore()) + newStudents(true));
}

void TestIntake::stoppedLoadWritesNothing()
{
    TestDatabase db;
    QVERIFY(db.filled());
    // The cancel is requested before the call, so the load has to notice it and throw
    // IntakeCancelled instead of writing any of the 5000 rows.
    QByteArray list("ФИО;Дата рождения;Группа\n");
    for (int i = 1; i <= 5000; ++i)
        list += QStringLiteral("Студент Номер %1;01.09.2009;ТМ-21\n").arg(i).toUtf8();
    const QString path = writeFile(db.folder(), QStringLiteral("длинный.csv"), list);
    const QStringList before = everything(db);
    IntakeProgress progress;
    progress.requestCancel();
    QVERIFY_THROWS_EXCEPTION(IntakeCancelled, loadList(db.path(), path, false, &progress));
    QCOMPARE(everything(db), before);
}

void TestIntake::commandLine()
{
    TestDatabase db(studentsBefore());
    QVERIFY(db.filled());
    // The path of the command-line tool comes from the environment.
    const QString tool = qEnvironmentVariable("VELMORA_DB_TOOL");
    const QStringList before = everything(db);

    // --dry-run reviews the ODS list and prints each row's verdict and the totals without writing.
    const ToolRun checked =
        runTool(tool, {"import-list", intakeList("intake.ods"), db.path(), "--dry-run"}, db.folder());
    QCOMPARE(checked.exitCode, 0);
    // Three error lines, one line for a row to be added, and totals of 4 new, 3 present and 6
    // errors are checked, matching listsOfEachKind without references.
    for (const char* line : {"Строка 9: ошибка — пустое ФИО.", "Строка 10: ошибка — «31.02.2009» — не дата рождения.",
                             "Строка 16: ошибка — группы «МК-11» нет в справочнике; руководителя «Новикова Елена "
                             "Викторовна» нет в справочнике.",
                             "Строка 4: будет добавлен — Григорьев Денис Павлович; 01.09.2009; ТМ-21; Петров Пётр "
                             "Петрович.",
                             "Новых: 4, уже есть: 3, с ошибками: 6."})
        QVERIFY2(checked.out.contains(QString::fromUtf8(line)), qPrintable(checked.out));
    QVERIFY2(checked.out.contains("ничего не записано"), qPrintable(checked.out));
    QCOMPARE(everything(db), before);
    // A dry run creates no archive folder.
    QVERIFY(!QDir(db.folder()).exists("Archiv"));

    // The real load uses the Windows-1251 CSV with --add-references and must store the same
    // students as the library load does.
    const ToolRun loaded =
        runTool(tool, {"import-list", "--add-references", intakeList("intake-1251.csv"), db.path()}, db.folder());
    QCOMPARE(loaded.exitCode, 0);
    QVERIFY2(loaded.out.contains("Новых: 7, уже есть: 3, с ошибками: 3."), qPrintable(loaded.out));
    QVERIFY2(loaded.out.contains("добавлено: 7 студентов."), qPrintable(loaded.out));
    QCOMPARE(studentRows(db), rowsOf(studentsBefore()) + newStudents(true));
    // The archive holds the database as it was before the load.
    const QStringList archives = QDir(db.folder() + "/Archiv").entryList(QDir::Files);
    QCOMPARE(archives.size(), 1);
    QVERIFY2(loaded.out.contains(archives.first()), qPrintable(loaded.out));
}

void TestIntake::commandLineOnUnreadableList()
{
    TestDatabase db;
    QVERIFY(db.filled());
    const QStringList before = everything(db);
    // Bytes that are not a workbook, saved under an .ods name.
    const QString path = writeFile(db.folder(), QStringLiteral("список.ods"), QByteArray("не книга"));
    const ToolRun run = runTool(qEnvironmentVariable("VELMORA_DB_TOOL"), {"import-list", path, db.path()}, db.folder());
    // The unreadable list ends the command with exit code 1 and the reason on standard error; no
    // archive folder appears and nothing is written.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("не удалось прочитать"), qPrintable(run.err));
    QCOMPARE(everything(db), before);
    QVERIFY(!QDir(db.folder()).exists("Archiv"));
}

// Two workplaces load the same list at the same moment: one adds the students, the other finds
// them there and adds nothing, however the two meet.
void TestIntake::twoLoadsOfOneListAtOnce()
{
    TestDatabase db;
    QVERIFY(db.filled());
    QByteArray text = "ФИО;Дата рождения;Группа\n";
    // Each surname carries its number, so all 20000 names differ.
    for (int i = 1; i <= 20000; ++i)
        text += QStringLiteral("Студентов%1 Иван Петрович;01.09.2009;ТМ-21\n").arg(i).toUtf8();
    const QString list = writeFile(db.folder(), QStringLiteral("список.csv"), text);
    QList<QProcess*> loads;
    for (int i = 0; i < 2; ++i) {
        // Both processes start before either is waited for, so they run at the same time against
        // the same database.
        auto* load = new QProcess(this);
        load->setWorkingDirectory(db.folder());
        load->start(qEnvironmentVariable("VELMORA_DB_TOOL"), {"import-list", list, db.path()});
        loads.append(load);
    }
    QStringList added;
    for (QProcess* load : loads) {
        // Each process gets up to 120 seconds to finish.
        QVERIFY(load->waitForFinished(120000));
        const QString out = QString::fromUtf8(load->readAllStandardOutput());
        QVERIFY2(load->exitCode() == 0, qPrintable(QString::fromUtf8(load->readAllStandardError())));
        // The count is the first word after 'добавлено: '; when the output has no such text,
        // section() gives an empty string and the comparison below fails.
        added.append(out.section(QStringLiteral("добавлено: "), 1).section(QLatin1Char(' '), 0, 0));
        delete load;
    }
    // Sorted because which of the two loads adds the students depends on timing.
    added.sort();
    QCOMPARE(added, (QStringList{"0", "20000"}));
    const QStringList names = db.names();
    // 20003 names, all distinct: the 3 students the database starts with plus the 20000 from the
    // list, none written twice.
    QCOMPARE(names.size(), 20003);
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 20003);
}

// The archive before a load cannot be made (a file stands where the archives' folder goes): the
// command says so in one line and exits with 1; nothing is loaded and nothing is left behind.
void TestIntake::noArchiveNoLoad()
{
    TestDatabase db;
    QVERIFY(db.filled());
    const QStringList before = everything(db);
    // A plain file named Archiv takes the place where the archive folder would be created.
    writeFile(db.folder(), QStringLiteral("Archiv"), QByteArray("не папка"));
    // The folder's listing, hidden entries included, is taken after that file exists, so the
    // comparison at the end shows the failed command left no file behind.
    const QStringList files =
        QDir(db.folder()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    const ToolRun run =
        runTool(qEnvironmentVariable("VELMORA_DB_TOOL"),
                {"import-list", intakeList("no-titles.xlsx"), db.path(), "--add-references"}, db.folder());
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.startsWith(QStringLiteral("Не удалось создать папку архивов")), qPrintable(run.err));
    // Exactly one newline on standard error, so the message is a single line.
    QCOMPARE(run.err.count(QLatin1Char('\n')), 1);
    QCOMPARE(everything(db), before);
    QCOMPARE(QDir(db.folder()).entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), files);
}

// A student stored with a birth date written another way ("2.3.2009") is the list's "02.03.2009";
// a new group written in two cases in one list ("мк-11", "МК-11") goes into the reference list once.
void TestIntake::storedDatesAndNewGroupsComparedAsWritten()
{
    // The one stored student has the birth date written as '2.3.2009', which must match
    // '02.03.2009' in the list.
    TestDatabase db(
        {{QStringLiteral("Андреев Иван Петрович"), QStringLiteral("2.3.2009"), QStringLiteral("ТМ-21"), kPetrov}});
    QVERIFY(db.filled());
    const QString list = writeFile(db.folder(), QStringLiteral("список.csv"),
                                   QStringLiteral("ФИО;Дата рождения;Группа\n"
                                                  "Андреев Иван Петрович;02.03.2009;ТМ-21\n"
                                                  "Борисов Глеб Ильич;04.05.2009;мк-11\n"
                                                  "Волков Лев Ильич;05.06.2009;МК-11\n")
                                       .toUtf8());
    const ToolRun run = runTool(qEnvironmentVariable("VELMORA_DB_TOOL"),
                                {"import-list", list, db.path(), "--add-references"}, db.folder());
    QCOMPARE(run.exitCode, 0);
    // The stored student counts as present and the other two as new.
    QVERIFY2(run.out.contains("Новых: 2, уже есть: 1, с ошибками: 0."), qPrintable(run.out));
    QCOMPARE(db.names(), (QStringList{"Андреев Иван Петрович", "Борисов Глеб Ильич", "Волков Лев Ильич"}));
    // The group reference gets 'мк-11' once, in the spelling of its first appearance in the list.
    QCOMPARE(db.column(Schema::kGruppa, Schema::kGroup), (QStringList{"ТМ-21", "ЭС-32", "мк-11"}));
    // Both new students are stored with that same spelling, even the one whose cell reads 'МК-11'.
    QCOMPARE(db.column(Schema::kMain, Schema::kGroup), (QStringList{"ТМ-21", "мк-11", "мк-11"}));
}

void TestIntake::layoutsOfficesUse_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QList<Row>>("added");
    QTest::addColumn<QStringList>("told");

    const Row abramov{"Абрамов Глеб Ильич", "01.04.2009", "ТМ-21", kPetrov};
    const Row bykov{"Быков Лев Олегович", "02.05.2009", "ТМ-21", kPetrov};
    const Row volkova{"Волкова Дарья Игоревна", "03.06.2009", "ЭС-32", kSidorova};
    // The name is split over columns B, C and D and joined into one ФИО; the header printed again
    // further down is counted as 2 skipped rows rather than as errors.
    QTest::newRow("header of two rows under an order's heading, printed again")
        << "two-row-header.xlsx" << QStringList{} << QList<Row>{abramov, bykov, volkova}
        << QStringList{"заголовки в строке 3; ФИО — B «Фамилия», ФИО — C «Имя», ФИО — D «Отчество», дата рождения — E "
                       "«Дата рождения», группа — F «Группа», руководитель — G «Куратор группы».",
                       "Новых: 3, уже есть: 0, с ошибками: 0, пропущено: 2."};
    // With no header at all, the columns are inferred from their values, and the report names only
    // their letters.
    QTest::newRow("no titles: columns by their values")
        << "no-titles.xlsx" << QStringList{} << QList<Row>{abramov, bykov, volkova}
        << QStringList{"строки заголовков нет, столбцы по значениям; ФИО — A, дата рождения — B, группа — C, "
                       "руководитель — D."};
    // The operator maps each letter with --column; field names are accepted in different letter
    // cases, as 'группа' next to 'ФИО' shows.
    QTest::newRow("no titles: columns named by the operator")
        << "no-titles.xlsx" << QStringList{"--no-header", "--column", "ФИО=A",    "--column",      "Дата_рождения=B",
                                           "--column",    "группа=C", "--column", "Руководитель=D"}
        << QList<Row>{abramov, bykov, volkova} << QStringList{"Новых: 3, уже есть: 0, с ошибками: 0."};
    // Declaring row 1 the header turns the first student into titles: that student is lost, and
    // only ФИО is mapped, so the other fields are stored empty.
    QTest::newRow("the first row named as titles by the operator")
        << "no-titles.xlsx" << QStringList{"--header-row", "1", "--column", "ФИО=A"}
        << QList<Row>{{bykov[0], "", "", ""}, {volkova[0], "", "", ""}}
        << QStringList{"заголовки в строке 1; ФИО — A «Абрамов Глеб Ильич»."};
    // Abbreviated and longer titles are recognised as the four fields.
    QTest::newRow("titles as offices write them")
        << "office-titles.xlsx" << QStringList{} << QList<Row>{abramov, bykov}
        << QStringList{"ФИО — A «Ф. И. О.», дата рождения — B «Д.р.», группа — C «Группа», руководитель — D "
                       "«Классный руководитель»."};
    // Dates come out the same from a workbook whose date numbers start in 1904.
    QTest::newRow("a workbook counting its dates from 1904")
        << "dates-1904.xlsx" << QStringList{} << QList<Row>{abramov, bykov} << QStringList{"Новых: 2"};
    // A bare year is reported as not a birth date, and nothing is added.
    QTest::newRow("years of birth are no birth dates") << "birth-years.xlsx" << QStringList{} << QList<Row>{}
                                                       << QStringList{"Строка 2: ошибка — «2009» — не дата рождения.",
                                                                      "Строка 3: ошибка — «2009» — не дата рождения."};
    const QString alikeAndreev = "похож на «Андреев Иван Петрович», 01.02.2005 (группа ТМ-21)";
    const QString alikeBorisova = "похож на «Борисова Анна Олеговна», 15.07.2006 (группа ЭС-32)";
    // A word with a Latin letter among Cyrillic ones is an error; rows that resemble a stored
    // student are reported with that student and are not added unless --add-similar is given.
    QTest::newRow("look-alikes are named and left out")
        << "look-alikes.xlsx" << QStringList{} << QList<Row>{{"Новиков Ян Ильич", "04.04.2009", "ТМ-21", kPetrov}}
        << QStringList{"Строка 2: ошибка — в слове «Никoлаев» латинская буква «o» среди русских.",
                       "Строка 3: Андреев Иван Петрович; 03.03.2009; ТМ-21; Петров Пётр Петрович — " + alikeAndreev +
                           "; не добавлен (добавить: --add-similar).",
                       "Строка 4: Борисова Ана Олеговна; 15.07.2006; ЭС-32; Сидорова Анна Ивановна — " + alikeBorisova +
                           "; не добавлен (добавить: --add-similar).",
                       "Новых: 1, уже есть: 0, с ошибками: 1, похожих на записанных: 2."};
    // With --add-similar the two look-alikes are stored, and the row with the Latin letter stays
    // an error.
    QTest::newRow("look-alikes added when asked")
        << "look-alikes.xlsx" << QStringList{"--add-similar"}
        << QList<Row>{{"Андреев Иван Петрович", "03.03.2009", "ТМ-21", kPetrov},
                      {"Борисова Ана Олеговна", "15.07.2006", "ЭС-32", kSidorova},
                      {"Новиков Ян Ильич", "04.04.2009", "ТМ-21", kPetrov}}
        << QStringList{"Новых: 3, уже есть: 0, с ошибками: 1."};
}

// Lists laid out as admissions offices lay them out, loaded by "velmora-db import-list": every
// field of every student stored, what the command says, and nothing else in the database.
void TestIntake::layoutsOfficesUse()
{
    QFETCH(QString, list);
    QFETCH(QStringList, options);
    QFETCH(QList<Row>, added);
    QFETCH(QStringList, told);

    // Every case starts from the same seed students.
    TestDatabase db(studentsBefore());
    QVERIFY(db.filled());
    // The case's options follow the list and the database path.
    const ToolRun run = runTool(qEnvironmentVariable("VELMORA_DB_TOOL"),
                                QStringList{"import-list", intakeList(list), db.path()} + options, db.folder());
    QCOMPARE(run.exitCode, 0);
    // Each expected piece must appear somewhere in standard output; their order is not checked.
    for (const QString& line : told)
        QVERIFY2(run.out.contains(line), qPrintable(run.out));
    // Only the expected rows may be appended; any other write breaks the comparison.
    QCOMPARE(studentRows(db), rowsOf(studentsBefore()) + added);
}

VELMORA_GUILESS_TEST_MAIN(TestIntake)
#include "tst_intake.moc"
