/*
 * Checks how intake lists written by different spreadsheet programs and libraries are read. It
 * covers what gets stored when each list is loaded through the command-line tool, and that one
 * sheet reads cell for cell the same from its .xls, .xlsx and .ods forms. It also covers how
 * merged cells fill the cells they cover and are marked as filled, which fields the preview marks
 * for a line, and that a cancel stops reading. Sheets are read through IntakeReader directly, or
 * the tool is run against a TestDatabase, and the results are compared with fixed rows or with
 * another file's reading.
 */
#include "IntakeLists.h"
#include "TestDatabase.h"
#include "TestMain.h"
#include "ToolRun.h"

#include "data/Schema.h"
#include "intake/IntakeColumns.h"
#include "intake/IntakeFilled.h"
#include "intake/IntakeProgress.h"
#include "intake/IntakeReader.h"
#include "intake/IntakeSheet.h"

#include <QtTest>

// Intake lists as the programs that people use write them, loaded exactly as a spreadsheet
// program shows them. The lists are written at build time (tests/CMakeLists.txt): by LibreOffice
// from the flat sheets tests/data/*.fods, and by spreadsheet libraries (make-intake-lists.py).

namespace {

// One student as the table Main holds it: ФИО, Дата_рождения, Группа, Руководитель.
const QString kPetrov = QStringLiteral("Петров Пётр Петрович");
// The supervisor of the second group, ЭС-32, in kShortList and in the merged sheets.
const QString kSidorova = QStringLiteral("Сидорова Анна Ивановна");

// The five students of the short lists, two groups, as they are stored.
const QList<Row> kShortList{
    {QStringLiteral("Григорьев Денис Павлович"), QStringLiteral("01.09.2009"), QStringLiteral("ТМ-21"), kPetrov},
    {QStringLiteral("Дмитриева Ольга Сергеевна"), QStringLiteral("02.09.2009"), QStringLiteral("ТМ-21"), kPetrov},
    {QStringLiteral("Егоров Илья Андреевич"), QStringLiteral("03.09.2009"), QStringLiteral("ТМ-21"), kPetrov},
    {QStringLiteral("Жуков Максим Олегович"), QStringLiteral("04.09.2009"), QStringLiteral("ЭС-32"), kSidorova},
    {QStringLiteral("Зайцева Ксения Игоревна"), QStringLiteral("05.09.2009"), QStringLiteral("ЭС-32"), kSidorova},
};

// Every cell of a sheet that holds anything, row by row: its line, column, kind and text, and
// whether a merge filled it.
QStringList cellsOf(const IntakeSheet& sheet)
{
    // Indexed by the integer value of IntakeSheet::Kind, so this order has to follow the enum's
    // order; Empty comes first and is skipped below.
    static const char* const kinds[] = {"пусто", "текст", "число", "дата"};
    QStringList cells;
    for (int row = 0; row < sheet.rowCount(); ++row) {
        for (int column = 0; column < sheet.columnCount(); ++column) {
            const IntakeSheet::Value value = sheet.value(row, column);
            if (value.kind == IntakeSheet::Kind::Empty)
                continue;
            cells.append(QStringLiteral("%1%2 %3 «%4»%5")
                             .arg(IntakeColumns::letters(column))
                             .arg(sheet.line(row))
                             .arg(QString::fromLatin1(kinds[int(value.kind)]), sheet.text(row, column),
                                  sheet.filledFromMerge(row, column) ? QStringLiteral(" из объединения") : QString()));
        }
    }
    return cells;
}

} // namespace

class TestIntakeFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void storedAsShown_data();
    void storedAsShown();
    void sameSheetFromEachKind_data();
    void sameSheetFromEachKind();
    void mergedCells_data();
    void mergedCells();
    void previewMarks_data();
    void previewMarks();
    void stoppedWhileRead_data();
    void stoppedWhileRead();
};

void TestIntakeFiles::initTestCase()
{
    // Runs once before the tests of this class.
    workAsARussianOffice();
}

void TestIntakeFiles::storedAsShown_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QList<Row>>("stored");
    // The patronymic is an empty text; the second row's three name cells too, under a number kept as text.
    QTest::newRow("empty texts, .xlsx by LibreOffice")
        << "intake-empty-cells.xlsx"
        << QList<Row>{{QStringLiteral("Смит Джон"), QStringLiteral("01.09.2009"), QStringLiteral("ТМ-21"), kPetrov}};
    // The group in column B before the name, and the supervisor, merged down over each group's
    // students; the name two columns wide, its title too; the title merged across the table.
    QTest::newRow("merged cells, .ods by LibreOffice") << "intake-merged.ods" << kShortList;
    QTest::newRow("merged cells, .xlsx by LibreOffice") << "intake-merged.xlsx" << kShortList;
    QTest::newRow("merged cells over blank ones, .xlsx by XlsxWriter") << "merged-xlsxwriter.xlsx" << kShortList;
    QTest::newRow("texts inside the cells, .xlsx by openpyxl") << "openpyxl.xlsx" << kShortList;
    QTest::newRow("parts named by paths from the root") << "absolute-paths.xlsx" << kShortList;
    QTest::newRow(".xls by LibreOffice") << "intake-plain.xls" << kShortList;
}

void TestIntakeFiles::storedAsShown()
{
    QFETCH(QString, list);
    QFETCH(QList<Row>, stored);
    // The database starts from three empty lists, and --add-references is passed so that groups
    // and supervisors missing from the references do not turn rows into errors.
    TestDatabase db({}, {}, {});
    QVERIFY(db.filled());
    const ToolRun run = runTool(qEnvironmentVariable("VELMORA_DB_TOOL"),
                                {"import-list", intakeList(list), db.path(), "--add-references"}, db.folder());
    // Standard output and standard error are both printed if the tool fails.
    QVERIFY2(run.exitCode == 0, qPrintable(run.out + run.err));
    // For the empty-cells list only one student is stored, since the second row's name cells hold
    // empty texts.
    QCOMPARE(studentRows(db), stored);
}

void TestIntakeFiles::sameSheetFromEachKind_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("sameAs");
    QTest::newRow(".xls as .ods: numbers, texts, dates, a date typed as text") << "intake-plain.xls"
                                                                               << "intake-plain.ods";
    QTest::newRow(".xls as .xlsx") << "intake-plain.xls"
                                   << "intake-plain.xlsx";
    QTest::newRow("empty texts: .xlsx as .ods") << "intake-empty-cells.xlsx"
                                                << "intake-empty-cells.ods";
    QTest::newRow("merged cells: .ods as .xlsx") << "intake-merged.ods"
                                                 << "intake-merged.xlsx";
}

void TestIntakeFiles::sameSheetFromEachKind()
{
    QFETCH(QString, list);
    QFETCH(QString, sameAs);
    const QStringList expected = cellsOf(IntakeReader::read(intakeList(sameAs)));
    // A reading with no cells would let two broken files compare equal, so the reference reading
    // must hold something.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(cellsOf(IntakeReader::read(intakeList(list))), expected);
}

void TestIntakeFiles::mergedCells_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("filled");
    const QString title = QStringLiteral("Список поступивших на первый курс");
    for (const char* list : {"intake-merged.ods", "intake-merged.xlsx"}) {
        // Adds one row named after both the file and the case, with the file already streamed in;
        // the caller streams the line, column, text and flag.
        const auto row = [list](const char* name) -> QTestData& {
            return QTest::addRow("%s: %s", list, name) << QString::fromLatin1(list);
        };
        // Lines are file lines and columns count from 0, so column 1 is B and 5 is F: the title is
        // written in A and covers the table up to F.
        row("the title, merged across") << 1 << 0 << title << false;
        row("the title over the last column") << 1 << 5 << title << true;
        // The name's title is written in C and merged over D, so D is filled while the date title
        // in E is its own.
        row("the name's title") << 2 << 2 << "ФИО" << false;
        row("the name's title over its second column") << 2 << 3 << "ФИО" << true;
        row("the title after it in its own column") << 2 << 4 << "Дата рождения" << false;
        row("the group where it is written") << 3 << 1 << "ТМ-21" << false;
        row("the group under its merge") << 5 << 1 << "ТМ-21" << true;
        row("the next group under its merge") << 7 << 1 << "ЭС-32" << true;
        row("the name under a merged group") << 4 << 2 << "Дмитриева Ольга Сергеевна" << false;
        row("the name over its second column") << 4 << 3 << "Дмитриева Ольга Сергеевна" << true;
        row("the birth date in its own column") << 4 << 4 << "02.09.2009" << false;
        row("the supervisor under its merge") << 4 << 5 << kPetrov << true;
        row("a number beside merges") << 4 << 0 << "2" << false;
    }
    // XlsxWriter writes a blank cell with the merge's format under it.
    QTest::newRow("XlsxWriter: the group where it is written")
        << "merged-xlsxwriter.xlsx" << 2 << 1 << "ТМ-21" << false;
    // Here the blank cell under the merge takes the merge's text and is marked as filled.
    QTest::newRow("XlsxWriter: the group over a blank cell") << "merged-xlsxwriter.xlsx" << 4 << 1 << "ТМ-21" << true;
    QTest::newRow("XlsxWriter: the supervisor over a blank cell")
        << "merged-xlsxwriter.xlsx" << 6 << 4 << kSidorova << true;
}

void TestIntakeFiles::mergedCells()
{
    QFETCH(QString, list);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, text);
    QFETCH(bool, filled);
    const IntakeSheet sheet = IntakeReader::read(intakeList(list));
    // rowOfLine maps a file line to the sheet's row index and gives a negative value when no row
    // has that line.
    const int row = sheet.rowOfLine(line);
    QVERIFY(row >= 0);
    QCOMPARE(sheet.text(row, column), text);
    // The flag is true only for cells a merge covered, not for the cell the text is written in.
    QCOMPARE(sheet.filledFromMerge(row, column), filled);
}

void TestIntakeFiles::previewMarks_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("line");
    QTest::addColumn<QStringList>("marked");
    const QStringList none;
    const QStringList groupAndSupervisor{"группа", "руководитель"};
    // The first student of a group holds the group and supervisor in its own cells, so nothing is
    // marked; later students of the group get both from the merge.
    QTest::newRow(".ods: the first student of a group") << "intake-merged.ods" << 3 << none;
    QTest::newRow(".ods: the second student of a group") << "intake-merged.ods" << 4 << groupAndSupervisor;
    QTest::newRow(".xlsx: the last student of a group") << "intake-merged.xlsx" << 7 << groupAndSupervisor;
    QTest::newRow("XlsxWriter: the first student of a group") << "merged-xlsxwriter.xlsx" << 5 << none;
    QTest::newRow("XlsxWriter: the third student of a group") << "merged-xlsxwriter.xlsx" << 4 << groupAndSupervisor;
    QTest::newRow("a list without merges") << "intake-plain.xlsx" << 3 << none;
}

void TestIntakeFiles::previewMarks()
{
    QFETCH(QString, list);
    QFETCH(int, line);
    QFETCH(QStringList, marked);
    const IntakeSheet sheet = IntakeReader::read(intakeList(list));
    // The marks are for one file line, given the columns detected in the sheet.
    const IntakeFilled filled = IntakeFilled::of(sheet, IntakeColumns::detect(sheet), line);
    QStringList seen;
    if (filled.fio)
        seen.append(QStringLiteral("ФИО"));
    if (filled.birthDate)
        seen.append(QStringLiteral("дата рождения"));
    if (filled.group)
        seen.append(QStringLiteral("группа"));
    if (filled.supervisor)
        seen.append(QStringLiteral("руководитель"));
    QCOMPARE(seen, marked);
    // any() must be true exactly when at least one of the four marks is set.
    QCOMPARE(filled.any(), !marked.isEmpty());
}

void TestIntakeFiles::stoppedWhileRead_data()
{
    QTest::addColumn<QString>("list");
    // One case for each reading path: .xlsx and .ods read anew, and .xls.
    QTest::newRow("an .xlsx read anew") << "openpyxl.xlsx";
    QTest::newRow("an .ods read anew") << "intake-merged.ods";
    QTest::newRow("an .xls") << "intake-plain.xls";
}

// The operator's "Отмена" stops the reading of a short list too, also while a workbook is put
// right before liborcus reads it.
void TestIntakeFiles::stoppedWhileRead()
{
    QFETCH(QString, list);
    IntakeProgress progress;
    // The cancel is requested before reading begins, so even a short list must throw
    // IntakeCancelled instead of returning a sheet.
    progress.requestCancel();
    QVERIFY_THROWS_EXCEPTION(IntakeCancelled, IntakeReader::read(intakeList(list), &progress));
}

VELMORA_GUILESS_TEST_MAIN(TestIntakeFiles)
#include "tst_intakefiles.moc"
