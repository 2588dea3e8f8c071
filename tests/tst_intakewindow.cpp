/*
 * Each test opens a program on a database fixture inside that fixture's folder, makes the file
 * dialog answer with a chosen list through ChosenFile, and records every message box with
 * MessageBoxes::Recorder. inDialog takes two lambdas: the first chooses a main-window command that
 * opens a modal window, and the second acts inside that window through openWindow and the click
 * helpers below. After the window closes, the checks read the database, the tables under DM and
 * the Archiv folder under the fixture's folder. ChosenFile and the recorder are declared before
 * any dialog opens and last to the test's end, so they cover every dialog the test opens.
 */
#include "ArchiveReader.h"
#include "ChooseFromList.h"
#include "DialogDriver.h"
#include "IntakeLists.h"
#include "ScopedState.h"
#include "TestProgram.h"

#include "common/FileChooser.h"
#include "common/MessageBoxes.h"
#include "data/Schema.h"
#include "data/TDM.h"
#include "data/TypedBirthDate.h"
#include "db/DataSet.h"
#include "forms/TfrmInsert.h"
#include "forms/TfrmMain.h"
#include "forms/TfrmZagruzka.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTimer>
#include <QtTest>

// "ЗАГРУЗКА СПИСКА" as the operator uses it: the menu bar, the file chosen, the preview read
// and changed, "ЗАГРУЗИТЬ" pressed; then what the database, the main list and the archive hold.

namespace {

// Answers the file dialog with a path while it exists.
class ChosenFile {
public:
    // Installs a chooser that ignores its three arguments and returns the captured path, and keeps
    // whatever chooser replace hands back so the destructor can put it back.
    explicit ChosenFile(const QString& path)
        : m_previous(FileChooser::replace([path](QWidget*, const QString&, const QString&) { return path; }))
    {
    }
    // Restores the earlier chooser; nested ChosenFile objects are destroyed in reverse order, so
    // each restores its predecessor, ending with the one in place before the first.
    ~ChosenFile() { FileChooser::replace(std::move(m_previous)); }
    // Copying is deleted so only one object ever restores the chooser it replaced; a copy would
    // restore it a second time.
    ChosenFile(const ChosenFile&) = delete;
    ChosenFile& operator=(const ChosenFile&) = delete;

private:
    // The chooser in force before this object; only the destructor uses it.
    FileChooser::Chooser m_previous;
};

// The whole program on a fixture, started in the fixture's folder (where the archives go) and shown.
struct ProgramInItsFolder : TestProgram {
    using TestProgram::TestProgram;
    // Members are built after the TestProgram base, so db already exists when its folder is read
    // here.
    CurrentFolder folder{db.folder()};

    // Every test checks this result under QVERIFY before choosing any command, so a fixture or
    // folder problem surfaces before a window opens.
    [[nodiscard]] bool ready()
    {
        HELPER_VERIFY(db.filled());
        HELPER_VERIFY(folder.entered());
        return show();
    }
};

// qobject_cast yields null when no modal window is active or the active one is another form, which
// is why every caller QVERIFYs the pointer first.
TfrmZagruzka* openWindow()
{
    return qobject_cast<TfrmZagruzka*>(QApplication::activeModalWidget());
}

// A column of the preview grid as it reads.
QStringList gridColumn(QTableView* grid, int column)
{
    // Reads each row's display role, so values come back as the grid shows them; in
    // previewThenLoad the first column gives "4" through "16".
    QStringList values;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        values.append(grid->model()->index(row, column).data().toString());
    return values;
}

// Clicks a check box on its box, where the operator aims.
void clickCheckBox(QCheckBox* box)
{
    // The indicator rectangle comes from the widget's own style, so the click lands on the box
    // itself whatever the style or label width; initFrom supplies the widget's rect, state and
    // direction.
    QStyleOptionButton option;
    option.initFrom(box);
    QTest::mouseClick(box, Qt::LeftButton, {},
                      box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).center());
}

// Clicks the tick of a row of the preview, where the operator aims.
void clickRowTick(QTableView* grid, int row)
{
    // option.rect is the column 0 cell in viewport coordinates, which is what visualRect returns
    // and what the click on the viewport expects.
    QStyleOptionViewItem option;
    option.initFrom(grid->viewport());
    option.rect = grid->visualRect(grid->model()->index(row, 0));
    // Without this feature flag the style lays out no check indicator for the item, and the
    // computed rectangle would not hold the tick.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    const QRect tick = grid->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, grid);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, tick.center());
}

QString counts(const TfrmZagruzka* window)
{
    // One string covers all three labels, so a single QCOMPARE checks them together, for example
    // "Новых: 4 | Уже есть: 3 | С ошибками: 6".
    return QStringList{window->lblNew->text(), window->lblPresent->text(), window->lblErrors->text()}.join(" | ");
}

int archivedStudents(const QString& archive, const QString& folder)
{
    // unpack extracts the archive into the folder and returns a path that is opened below as a
    // SQLite database.
    const QString copy = unpack(archive, folder);
    // Stays -1 when the copy cannot be opened or the query fails, so a broken archive never
    // matches an expected count such as 4.
    int count = -1;
    {
        // A fixed connection name keeps this connection apart from the program's own; the inner
        // scope ends the QSqlDatabase and QSqlQuery objects before removeDatabase, as Qt requires.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "archived");
        db.setDatabaseName(copy);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec("SELECT count(*) FROM Main") && query.next())
                count = query.value(0).toInt();
        }
        db.close();
    }
    // Removing the name lets the next call add "archived" again without a duplicate-connection
    // warning.
    QSqlDatabase::removeDatabase("archived");
    return count;
}

QString writeList(const QString& folder, const QString& text)
{
    // The file name is always the same, so a second call in one folder overwrites the first list.
    const QString path = QDir(folder).filePath("список.csv");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    // Written as UTF-8, so the Cyrillic titles and names reach the file byte for byte as typed.
    file.write(text.toUtf8());
    return path;
}

} // namespace

// QtTest runs the private slots in declaration order; the slot ending in _data supplies rows for
// the slot of the same name without it, which then runs once per row.
class TestIntakeWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void previewThenLoad();
    void operatorChoosesTheNameColumn();
    void failedLoadWritesNothingAndSaysWhy();
    void operatorTicksTheRowsToLoad();
    void operatorSaysWhereTheTitlesAre();
    void doubleClickLoadsOnce();
    void mergedGroupsShownAndLoadedForEveryStudent();
    void aListNotReadLeavesNoColumnsOfTheOneBefore();
    void pendingRecordIsSettledBeforeTheLoad_data();
    void pendingRecordIsSettledBeforeTheLoad();
};

void TestIntakeWindow::initTestCase()
{
    // Runs once, before the first test slot, so every test shares this setting.
    workAsARussianOffice();
}

void TestIntakeWindow::previewThenLoad()
{
    // studentsBefore starts the database with four students, the count the preview and load checks
    // below build on.
    ProgramInItsFolder program(studentsBefore());
    QVERIFY(program.ready());
    const ChosenFile chosen(intakeList("intake.xlsx"));
    MessageBoxes::Recorder boxes;

    QVERIFY(inDialog(
        [] { chooseCommand(frmMain->N10); },
        [&] {
            TfrmZagruzka* window = openWindow();
            QVERIFY(window);
            QVERIFY(!window->btn2->isEnabled()); // nothing to load before a list is read
            QTest::mouseClick(window->btn1, Qt::LeftButton);
            // Thirteen rows, numbered 4 to 16 in the first column as in the sheet: 4 new + 3
            // present + 6 errors = 13.
            QCOMPARE(counts(window), "Новых: 4 | Уже есть: 3 | С ошибками: 6");
            QCOMPARE(gridColumn(window->grd1, 0),
                     QStringList({"4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14", "15", "16"}));
            QCOMPARE(gridColumn(window->grd1, 1),
                     QStringList({"новый", "новый", "новый", "уже есть", "уже есть", "ошибка", "ошибка", "ошибка",
                                  "ошибка", "ошибка", "уже есть", "новый", "ошибка"}));
            QCOMPARE(gridColumn(window->grd1, 2).first(), "Григорьев Денис Павлович");
            QCOMPARE(gridColumn(window->grd1, 3).first(), "01.09.2009");
            // Index 9 is sheet row 13, one of the error rows; column 6 holds its reason.
            QCOMPARE(gridColumn(window->grd1, 6)[9], "руководителя «Новикова Елена Викторовна» нет в справочнике");
            QCOMPARE(window->cbbFio1->currentText(), "B: фио");
            QCOMPARE(window->cbbSupervisor->currentText(), "E: Куратор");
            QCOMPARE(program.db.names().size(), 4); // a preview writes nothing

            // Once chk1 is ticked, three error rows become new, 4 + 3 = 7, and the reference label
            // names the one group and one supervisor that come with them.
            clickCheckBox(window->chk1);
            QCOMPARE(counts(window), "Новых: 7 | Уже есть: 3 | С ошибками: 3");
            QCOMPARE(window->lblReferences->text(), "В справочники: 1 новая группа, 1 новый руководитель");
            QVERIFY(window->btn2->isEnabled());
            QTest::mouseClick(window->btn2, Qt::LeftButton);
            // QTRY_VERIFY keeps processing events until the window hides, since that happens only
            // when the load is done.
            QTRY_VERIFY(!window->isVisible());
        }));

    // The archive before the load has a name of its own, with the time of day.
    const QStringList archives = QDir(program.db.folder() + "/Archiv").entryList(QDir::Files);
    // At this point only the archive taken before the load exists.
    QCOMPARE(archives.size(), 1);
    // The date part comes from today's date with its dots escaped; the time of day is matched only
    // as three two-digit groups. QVERIFY2 prints the actual file name on failure.
    QVERIFY2(QRegularExpression("^Архив" + QDate::currentDate().toString("dd\\.MM\\.yyyy") +
                                " перед загрузкой \\d\\d-\\d\\d-\\d\\d\\.zip$")
                 .match(archives.first())
                 .hasMatch(),
             qPrintable(archives.first()));
    const QString archive = QDir(program.db.folder()).filePath("Archiv/" + archives.first());
    // The figures match the preview after the tick: 7 added, 3 present and skipped, 3 with errors;
    // the path is given in native separators.
    QCOMPARE(boxes.texts(), QStringList{"Список загружен: добавлено 7 студентов.\n"
                                        "Уже были в списке и пропущены: 3.\n"
                                        "Не загружены из-за ошибок: 3.\n"
                                        "В справочники добавлено: групп — 1, руководителей — 1.\n"
                                        "Архив базы данных до загрузки сохранён в файле «" +
                                        QDir::toNativeSeparators(archive) + "»; другие архивы его не заменяют."});
    // Four students, as before the load, so the archive was taken before any row was written.
    QCOMPARE(archivedStudents(archive, program.db.folder()), 4);
    // "АРХИВАЦИЯ" the same day makes the day's archive and leaves the one before the load as it was.
    QVERIFY(backToMainWindow());
    chooseCommand(frmMain->N5);
    // Two files now, and the count read again below is still 4, so the second archive did not
    // overwrite the first.
    QCOMPARE(QDir(program.db.folder() + "/Archiv").entryList(QDir::Files).size(), 2);
    QCOMPARE(archivedStudents(archive, program.db.folder()), 4);
    const QStringList names = program.db.names();
    // 4 earlier students plus 7 added; mid(4) skips the earlier ones, leaving the added students
    // in the order shown.
    QCOMPARE(names.size(), 11);
    QCOMPARE(names.mid(4), QStringList({"Григорьев Денис Павлович", "Дмитриева Ольга Сергеевна",
                                        "Егоров Илья Андреевич", "Иванов Кирилл Сергеевич", "Козлов Артём Денисович",
                                        "Лебедев Роман Ильич", "Морозова Алина Петровна"}));
    // The sixth added student, Лебедев, is stored with an empty birth date.
    QCOMPARE(program.db.column(Schema::kMain, Schema::kBirthDate).mid(4),
             QStringList({"01.09.2009", "01.09.2009", "01.09.2009", "10.10.2009", "11.11.2009", "", "03.03.2009"}));
    // The main list and the reference lists show what was added without a refresh by hand.
    QCOMPARE(DM->tblMain->recordCount(), 11);
    // Read right after the load with no reopen, so the group and supervisor just added are already
    // counted.
    QCOMPARE(DM->tblGruppa->recordCount(), 3);
    QCOMPARE(DM->tblRukov->recordCount(), 3);
}

void TestIntakeWindow::operatorChoosesTheNameColumn()
{
    // The default fixture holds three students.
    ProgramInItsFolder program;
    QVERIFY(program.ready());
    // The title "Студент" is not taken for the full-name column, and the double space in Новиков's
    // name is collapsed when stored, as the final names show.
    const QString list = writeList(program.db.folder(), "Студент;Дата рождения;Группа\n"
                                                        "Новиков  Глеб Иванович;2.3.2009;ТМ-21\n"
                                                        "Андреев Иван Петрович;01.02.2005;ТМ-21\n");
    MessageBoxes::Recorder boxes;

    QVERIFY(inDialog([] { chooseCommand(frmMain->N10); },
                     [&] {
                         TfrmZagruzka* window = openWindow();
                         QVERIFY(window);
                         // The path typed into the box and Enter read the list as the file dialog does.
                         QVERIFY(typeOver(window->edt1, list));
                         // With no full-name column found, the problem label names the titles it
                         // saw and btn2 stays disabled.
                         QVERIFY(pressKey(Qt::Key_Return));
                         QVERIFY(window->lblProblem->isVisible());
                         QVERIFY2(window->lblProblem->text().contains("найдено: «Студент», «Дата рождения», «Группа»"),
                                  qPrintable(window->lblProblem->text()));
                         QVERIFY(!window->btn2->isEnabled());

                         // Index 1 of the box is the first column, whose text reads "A: Студент".
                         QVERIFY(chooseFromList(window->cbbFio1, 1)); // "A: Студент"
                         QCOMPARE(window->cbbFio1->currentText(), "A: Студент");
                         QVERIFY(!window->lblProblem->isVisible());
                         // One new row and one already stored; no error rows.
                         QCOMPARE(counts(window), "Новых: 1 | Уже есть: 1 | С ошибками: 0");
                         QTest::mouseClick(window->btn2, Qt::LeftButton);
                         QTRY_VERIFY(!window->isVisible());
                     }));
    // Only the result message appeared; no warning or error box.
    QCOMPARE(boxes.shown.size(), 1);
    // The double space is stored as a single one.
    QCOMPARE(program.db.names(), QStringList({A, B, V, "Новиков Глеб Иванович"}));
    QCOMPARE(DM->tblMain->recordCount(), 4);
}

void TestIntakeWindow::failedLoadWritesNothingAndSaysWhy()
{
    ProgramInItsFolder program(studentsBefore());
    QVERIFY(program.ready());
    // The .ods list yields the same counts as the .xlsx list in previewThenLoad.
    const ChosenFile chosen(intakeList("intake.ods"));
    MessageBoxes::Recorder boxes;

    QVERIFY(inDialog([] { chooseCommand(frmMain->N10); },
                     [&] {
                         TfrmZagruzka* window = openWindow();
                         QVERIFY(window);
                         QTest::mouseClick(window->btn1, Qt::LeftButton);
                         QCOMPARE(counts(window), "Новых: 4 | Уже есть: 3 | С ошибками: 6");
                         // Another workplace's rule that the database enforces refuses a student the preview took for
                         // new.
                         if (TestDatabase::onServer())
                             QVERIFY(program.db.execute({"ALTER TABLE \"Main\" ADD CONSTRAINT refused CHECK "
                                                         "(\"ФИО\" <> 'Лебедев Роман Ильич')"}));
                         else
                             QVERIFY(program.db.execute({"CREATE TRIGGER refused BEFORE INSERT ON Main WHEN NEW.ФИО = "
                                                         "'Лебедев Роман Ильич' BEGIN SELECT RAISE(ABORT, 'refused'); "
                                                         "END"}));
                         // The server gets a CHECK constraint through ALTER TABLE; SQLite cannot
                         // add a constraint to an existing table, so a trigger raising ABORT
                         // refuses the same insert there. Either way the refusal comes only during
                         // the load, after the preview had accepted the row.
                         QTest::mouseClick(window->btn2, Qt::LeftButton);
                         QVERIFY(window->isVisible()); // the list stays on the screen for another try
                     }));
    const QStringList errors = errorTexts(boxes);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith("Список не загружен, в базу данных ничего не записано: "),
             qPrintable(errors.first()));
    // Four names both in the database and in tblMain: no student from the list remains.
    QCOMPARE(program.db.names().size(), 4);
    QCOMPARE(DM->tblMain->recordCount(), 4);
}

// Look-alikes come unticked and the new students ticked; the operator ticks one look-alike and
// clears a new student: exactly the rows ticked are loaded.
void TestIntakeWindow::operatorTicksTheRowsToLoad()
{
    ProgramInItsFolder program(studentsBefore());
    QVERIFY(program.ready());
    const ChosenFile chosen(intakeList("look-alikes.xlsx"));
    MessageBoxes::Recorder boxes;

    QVERIFY(inDialog([] { chooseCommand(frmMain->N10); },
                     [&] {
                         TfrmZagruzka* window = openWindow();
                         QVERIFY(window);
                         QTest::mouseClick(window->btn1, Qt::LeftButton);
                         // Row 0 has an error, rows 1 and 2 look like stored students, row 3 is
                         // new; only row 3 counts as new at first.
                         QCOMPARE(gridColumn(window->grd1, 1), QStringList({"ошибка", "похож", "похож", "новый"}));
                         QCOMPARE(counts(window), "Новых: 1 | Уже есть: 0 | С ошибками: 1");
                         QCOMPARE(window->lblSimilar->text(), "Похожих на записанных: 2 (добавляются, если отметить)");
                         // Ticking a look-alike moves it into the count of new rows: 1 + 1 = 2.
                         clickRowTick(window->grd1, 1); // Андреев, born another day than the stored one
                         QTRY_COMPARE(counts(window), "Новых: 2 | Уже есть: 0 | С ошибками: 1");
                         // Clearing the new row's tick marks it "пропущена" and takes it off the
                         // count: 2 − 1 = 1.
                         clickRowTick(window->grd1, 3); // Новиков left out
                         QTRY_COMPARE(counts(window), "Новых: 1 | Уже есть: 0 | С ошибками: 1");
                         QCOMPARE(gridColumn(window->grd1, 1), QStringList({"ошибка", "новый", "похож", "пропущена"}));
                         QTest::mouseClick(window->btn2, Qt::LeftButton);
                         QTRY_VERIFY(!window->isVisible());
                     }));
    QCOMPARE(boxes.shown.size(), 1);
    // The four fixture students, Семёнов the last of them, then Андреев alone from the list.
    QCOMPARE(program.db.names(), QStringList({A, B, V, "Семёнов Пётр Ильич", "Андреев Иван Петрович"}));
    // The stored date is the one in the list, not the look-alike's.
    QCOMPARE(program.db.column(Schema::kMain, Schema::kBirthDate).last(), "03.03.2009");
}

// A list without titles is all students, its columns guessed; the operator may still say that
// its first row holds titles, and take that back.
void TestIntakeWindow::operatorSaysWhereTheTitlesAre()
{
    ProgramInItsFolder program;
    QVERIFY(program.ready());
    const ChosenFile chosen(intakeList("no-titles.xlsx"));
    MessageBoxes::Recorder boxes;

    QVERIFY(inDialog([] { chooseCommand(frmMain->N10); },
                     [&] {
                         TfrmZagruzka* window = openWindow();
                         QVERIFY(window);
                         QTest::mouseClick(window->btn1, Qt::LeftButton);
                         // Without titles, the column boxes show the first row's values in
                         // parentheses instead of a title.
                         QCOMPARE(window->cbbHeader->currentText(), "нет: все строки — студенты");
                         QCOMPARE(window->cbbFio1->currentText(), "A: (Абрамов Глеб Ильич)");
                         QCOMPARE(window->cbbBirthDate->currentText(), "B: (01.04.2009)");
                         // Sheet rows 1 to 3 all count as students.
                         QCOMPARE(gridColumn(window->grd1, 0), QStringList({"1", "2", "3"}));
                         QVERIFY(window->chk1->isChecked() == false);
                         clickCheckBox(window->chk1); // the list's supervisor is new to the reference list
                         QCOMPARE(counts(window), "Новых: 3 | Уже есть: 0 | С ошибками: 0");

                         // Taking row 1 as titles drops it from the grid, leaving rows 2 and 3,
                         // and the full-name column must be chosen again from the new titles.
                         QVERIFY(chooseFromList(window->cbbHeader, 1)); // "строка 1: Абрамов Глеб Ильич | …"
                         QVERIFY(window->lblProblem->isVisible()); // no title there names the full name
                         QVERIFY(chooseFromList(window->cbbFio1, 1));
                         QCOMPARE(window->cbbFio1->currentText(), "A: Абрамов Глеб Ильич");
                         QCOMPARE(gridColumn(window->grd1, 0), QStringList({"2", "3"}));
                         // Back to no titles: row 1 counts as a student again, giving 3 new.
                         QVERIFY(chooseFromList(window->cbbHeader, 0));
                         QCOMPARE(counts(window), "Новых: 3 | Уже есть: 0 | С ошибками: 0");
                         QTest::mouseClick(window->btn2, Qt::LeftButton);
                         QTRY_VERIFY(!window->isVisible());
                     }));
    // mid(3) skips the default three students; group and supervisor come from the list's own
    // columns.
    QCOMPARE(program.db.names().mid(3),
             QStringList({"Абрамов Глеб Ильич", "Быков Лев Олегович", "Волкова Дарья Игоревна"}));
    QCOMPARE(program.db.column(Schema::kMain, Schema::kBirthDate).mid(3),
             QStringList({"01.04.2009", "02.05.2009", "03.06.2009"}));
    QCOMPARE(program.db.column(Schema::kMain, Schema::kGroup).mid(3), QStringList({"ТМ-21", "ТМ-21", "ЭС-32"}));
    QCOMPARE(program.db.column(Schema::kMain, Schema::kSupervisor).mid(3),
             QStringList({"Петров Пётр Петрович", "Петров Пётр Петрович", "Сидорова Анна Ивановна"}));
}

// A double click on "ЗАГРУЗИТЬ": the second click reaches the window while the first one's load
// still runs, and is dropped. One archive, one load, one message; every student once.
void TestIntakeWindow::doubleClickLoadsOnce()
{
    ProgramInItsFolder program;
    QVERIFY(program.ready());
    // 2000 rows make the load long enough for the second click to arrive before it ends.
    QString text = "ФИО;Дата рождения;Группа\n";
    for (int i = 1; i <= 2000; ++i)
        text += QStringLiteral("Студентов%1 Иван Петрович;01.09.2009;ТМ-21\n").arg(i);
    const ChosenFile chosen(writeList(program.db.folder(), text));
    MessageBoxes::Recorder boxes;

    QVERIFY(inDialog([] { chooseCommand(frmMain->N10); },
                     [&] {
                         TfrmZagruzka* window = openWindow();
                         QVERIFY(window);
                         QTest::mouseClick(window->btn1, Qt::LeftButton);
                         QCOMPARE(counts(window), "Новых: 2000 | Уже есть: 0 | С ошибками: 0");
                         // The second click comes while the first one's handler waits for its work.
                         QTimer::singleShot(0, window->btn2, [window] {
                             if (window->btn2->isVisible())
                                 QTest::mouseClick(window->btn2, Qt::LeftButton);
                         });
                         QTest::mouseClick(window->btn2, Qt::LeftButton);
                         QTRY_VERIFY(!window->isVisible());
                     }));
    // One message and one archive show the second click started no load of its own.
    QCOMPARE(boxes.texts().size(), 1);
    QVERIFY2(boxes.texts().first().startsWith("Список загружен: добавлено 2000 студентов."),
             qPrintable(boxes.texts().first()));
    QCOMPARE(QDir(program.db.folder() + "/Archiv").entryList(QDir::Files).size(), 1);
    const QStringList names = program.db.names();
    QCOMPARE(names.size(), 2003);
    // The set has as many entries as the list, so no name was stored twice.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 2003);
}

// A list read, then a file that is no list: the window shows no list, and nothing of the first
// one's columns stays to be taken for the second's.
void TestIntakeWindow::aListNotReadLeavesNoColumnsOfTheOneBefore()
{
    ProgramInItsFolder program;
    QVERIFY(program.ready());
    // Bytes that are no workbook under an .ods name, so this read fails after a good list was read
    // first.
    const QString broken = QDir(program.db.folder()).filePath("список.ods");
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("не книга");
    file.close();
    MessageBoxes::Recorder boxes;
    QVERIFY(inDialog([] { chooseCommand(frmMain->N10); },
                     [&] {
                         TfrmZagruzka* window = openWindow();
                         QVERIFY(window);
                         QVERIFY(typeOver(window->edt1, intakeList("no-titles.xlsx")));
                         QVERIFY(pressKey(Qt::Key_Return));
                         // The first read filled the column boxes from the good list.
                         QCOMPARE(window->cbbFio1->currentText(), "A: (Абрамов Глеб Ильич)");
                         QVERIFY(typeOver(window->edt1, broken));
                         QVERIFY(pressKey(Qt::Key_Return));
                         // Exactly one error box for the unreadable file.
                         QCOMPARE(errorTexts(boxes).size(), 1);
                         // Every column box is emptied, not left holding the first list's columns.
                         for (QComboBox* box : {window->cbbHeader, window->cbbFio1, window->cbbBirthDate,
                                                window->cbbGroup, window->cbbSupervisor})
                             QCOMPARE(box->count(), 0);
                         QCOMPARE(window->grd1->model()->rowCount(), 0);
                         QVERIFY(!window->btn2->isEnabled());
                     }));
    QCOMPARE(program.db.names(), QStringList({A, B, V}));
}

// A list saved by LibreOffice with each group and supervisor merged down over the group's students:
// the preview shows the group on every row and marks the values taken from the merge, and every
// student is stored with them.
void TestIntakeWindow::mergedGroupsShownAndLoadedForEveryStudent()
{
    // The second argument lists ТМ-21 and ЭС-32, the two groups this list uses.
    ProgramInItsFolder program(TestDatabase::defaultStudents(), {"ТМ-21", "ЭС-32"});
    QVERIFY(program.ready());
    const ChosenFile chosen(intakeList("intake-merged.xlsx"));
    MessageBoxes::Recorder boxes;
    const QString fromMerge = "Взято из объединённой ячейки выше";
    QVERIFY(
        inDialog([] { chooseCommand(frmMain->N10); },
                 [&] {
                     TfrmZagruzka* window = openWindow();
                     QVERIFY(window);
                     QTest::mouseClick(window->btn1, Qt::LeftButton);
                     // Column 4 holds the group; each merged value is repeated on every row it
                     // covers.
                     QCOMPARE(gridColumn(window->grd1, 4), QStringList({"ТМ-21", "ТМ-21", "ТМ-21", "ЭС-32", "ЭС-32"}));
                     QStringList marks;
                     for (int row = 0; row < window->grd1->model()->rowCount(); ++row)
                         marks.append(window->grd1->model()->index(row, 4).data(Qt::ToolTipRole).toString() == fromMerge
                                          ? "слитая"
                                          : "своя");
                     // Rows 0 and 3 carry their own group, the first of each merged block; the
                     // rows below take it from the merge and carry the tooltip.
                     QCOMPARE(marks, QStringList({"своя", "слитая", "слитая", "своя", "слитая"}));
                     // The name cell of row 0 has no tooltip, so the mark is only on values taken
                     // from a merge.
                     QCOMPARE(window->grd1->model()->index(0, 2).data(Qt::ToolTipRole).toString(), QString());
                     clickCheckBox(window->chk1); // the supervisors are new to the reference list
                     QTest::mouseClick(window->btn2, Qt::LeftButton);
                     QTRY_VERIFY(!window->isVisible());
                 }));
    // All five are stored with their group and supervisor, including the values taken from a
    // merge.
    QCOMPARE(program.db.column(Schema::kMain, Schema::kGroup).mid(3),
             QStringList({"ТМ-21", "ТМ-21", "ТМ-21", "ЭС-32", "ЭС-32"}));
    QCOMPARE(program.db.column(Schema::kMain, Schema::kSupervisor).mid(3),
             QStringList({"Петров Пётр Петрович", "Петров Пётр Петрович", "Петров Пётр Петрович",
                          "Сидорова Анна Ивановна", "Сидорова Анна Ивановна"}));
}

void TestIntakeWindow::pendingRecordIsSettledBeforeTheLoad_data()
{
    // One bool per row: whether the pending record is stored as typed.
    QTest::addColumn<bool>("storeAsTyped");
    QTest::newRow("«Нет»: nothing archived, nothing loaded") << false;
    QTest::newRow("«Да»: stored, archived with the list before the load") << true;
}

// A record left pending in "НОВАЯ ЗАПИСЬ" with a birth date that is no date: "ЗАГРУЗИТЬ" asks
// about it first. "Нет" stops there; "Да" stores it, and the archive and the load follow.
void TestIntakeWindow::pendingRecordIsSettledBeforeTheLoad()
{
    QFETCH(bool, storeAsTyped);
    ProgramInItsFolder program;
    QVERIFY(program.ready());
    const ChosenFile chosen(intakeList("no-titles.xlsx"));
    MessageBoxes::Recorder boxes;
    QVERIFY(inDialog([] { chooseCommand(frmMain->N1); },
                     [] {
                         // The name goes into dbedt1 and "весна", which is no date, into edt1; the
                         // dialog is left without saving, so the record stays pending.
                         typeInto(frmInsert->dbedt1, QStringLiteral("Пендинг Павел Павлович"), frmInsert->edt1);
                         QVERIFY(typeOver(frmInsert->edt1, QStringLiteral("весна")));
                     }));
    QVERIFY(backToMainWindow());
    // The answer given to the question box: false for "Нет", true for "Да", as the row names say.
    boxes.answers = {storeAsTyped};

    QVERIFY(inDialog([] { chooseCommand(frmMain->N10); },
                     [&] {
                         TfrmZagruzka* window = openWindow();
                         QVERIFY(window);
                         QTest::mouseClick(window->btn1, Qt::LeftButton);
                         clickCheckBox(window->chk1);
                         QTest::mouseClick(window->btn2, Qt::LeftButton);
                         // On "Нет" the window stays open with nothing done.
                         if (!storeAsTyped)
                             QVERIFY(window->isVisible());
                         else
                             QTRY_VERIFY(!window->isVisible());
                     }));
    // In both rows the question about the pending date comes first.
    QCOMPARE(boxes.texts().first(), notADateQuestion(QStringLiteral("весна")));
    const QStringList archives = QDir(program.db.folder() + "/Archiv").entryList(QDir::Files);
    if (!storeAsTyped) {
        QCOMPARE(boxes.texts().size(), 1);
        QCOMPARE(program.db.names(), QStringList({A, B, V}));
        QVERIFY(archives.isEmpty());
        // Nothing was posted or cancelled, so the table still holds the record being inserted.
        QCOMPARE(DM->tblMain->state(), DataSet::State::Insert); // still pending as typed
        return;
    }
    // The question, then the result message.
    QCOMPARE(boxes.texts().size(), 2);
    QVERIFY2(boxes.texts().last().startsWith("Список загружен: добавлено 3 студента."),
             qPrintable(boxes.texts().last()));
    // The pending student is stored ahead of the three from the list.
    QCOMPARE(program.db.names(), QStringList({A, B, V, "Пендинг Павел Павлович", "Абрамов Глеб Ильич",
                                              "Быков Лев Олегович", "Волкова Дарья Игоревна"}));
    QCOMPARE(archives.size(), 1);
    // 3 fixture students + the pending one = 4 in the archive, so the record was stored before the
    // archive was taken.
    QCOMPARE(archivedStudents(program.db.folder() + "/Archiv/" + archives.first(), program.db.folder()), 4);
}

VELMORA_GUI_TEST_MAIN(TestIntakeWindow)
#include "tst_intakewindow.moc"
