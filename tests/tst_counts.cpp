// The counts the windows show: "Всего: N" beside the student list's navigator, "Найдено: N" under
// each search panel and in "ОТЧЕТЫ", after every search, reset, refresh, record added and deleted,
// on both database kinds.

#include "ChooseFromList.h"
#include "DialogDriver.h"
#include "OperatorInput.h"
#include "TestProgram.h"
#include "TypeText.h"

#include "common/MessageBoxes.h"
#include "data/Schema.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "dbwidgets/DbCountLabel.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbLookupComboBox.h"
#include "dbwidgets/DbNavigator.h"
#include "forms/DatePicker.h"
#include "forms/TfrmInsert.h"
#include "forms/TfrmMain.h"
#include "forms/TfrmOtchet.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Where a count is shown, with the controls the operator uses there.
struct CountPlace {
    DbCountLabel* label = nullptr;
    DbGrid* grid = nullptr;
    DbNavigator* navigator = nullptr; // none in "ОТЧЕТЫ"
    QPushButton* find = nullptr;
    QPushButton* reset = nullptr;
    // Gives the search its criterion, as the operator does before "НАЙТИ".
    std::function<bool()> criterion;
    // A student another workplace adds, whom the place's search finds.
    QString elsewhere;
};

QString insertStudent(const QString& fio, const QString& date, const QString& group, const QString& supervisor)
{
    return QStringLiteral("INSERT INTO \"Main\" (\"ФИО\", \"Дата_рождения\", \"Группа\", \"Руководитель\") "
                          "VALUES ('%1', '%2', '%3', '%4')")
        .arg(fio, date, group, supervisor);
}

const QString kPetrov = QStringLiteral("Петров Пётр Петрович");
const QString kSidorova = QStringLiteral("Сидорова Анна Ивановна");

CountPlace placeNamed(const QString& name)
{
    CountPlace place;
    if (name == "список студентов") {
        place.label = frmMain->lbl9;
        place.grid = frmMain->dbgrd1;
        place.navigator = frmMain->dbnvgr1;
        place.elsewhere = insertStudent("Яковлев Ян Ильич", "03.03.2005", "ЭС-32", kSidorova);
    } else if (name == "ПОИСК ПО ФИО") {
        place.label = frmMain->lbl10;
        place.grid = frmMain->dbgrd2;
        place.navigator = frmMain->dbnvgr2;
        place.find = frmMain->btn1;
        place.reset = frmMain->btn3;
        place.criterion = [] { return typeOver(frmMain->edt1, QString()); }; // an empty box finds everyone
        place.elsewhere = insertStudent("Яковлев Ян Ильич", "03.03.2005", "ЭС-32", kSidorova);
    } else if (name == "ПОИСК ПО ДАТЕ РОЖДЕНИЯ") {
        place.label = frmMain->lbl11;
        place.grid = frmMain->dbgrd3;
        place.navigator = frmMain->dbnvgr3;
        place.find = frmMain->btn4;
        place.reset = frmMain->btn6;
        place.criterion = [] {
            // A double click on the day selects it; the digits then fill the day, the month, the year.
            // The box's text is its inner line, which the click lands on.
            auto* line = frmMain->dtp1->findChild<QLineEdit*>();
            HELPER_VERIFY(line);
            const QPoint day(4 + line->fontMetrics().horizontalAdvance(line->text().left(1)), line->height() / 2);
            QTest::mouseDClick(line, Qt::LeftButton, {}, day);
            HELPER_COMPARE(line->selectedText(), line->text().left(2));
            if (!typeAtCursor(QStringLiteral("01022005")))
                return false;
            HELPER_COMPARE(frmMain->dtp1->date(), QDate(2005, 2, 1));
            return true;
        };
        place.elsewhere = insertStudent("Яковлев Ян Ильич", "01.02.2005", "ЭС-32", kSidorova);
    } else if (name == "ПОИСК ПО ГРУППЕ") {
        place.label = frmMain->lbl12;
        place.grid = frmMain->dbgrd4;
        place.navigator = frmMain->dbnvgr4;
        place.find = frmMain->btn7;
        place.reset = frmMain->btn9;
        place.criterion = [] { return chooseFromList(frmMain->dblkcbb1, 0); }; // ТМ-21
        place.elsewhere = insertStudent("Яковлев Ян Ильич", "03.03.2005", "ТМ-21", kPetrov);
    } else if (name == "ПОИСК ПО РУКОВОДИТЕЛЮ") {
        place.label = frmMain->lbl13;
        place.grid = frmMain->dbgrd5;
        place.navigator = frmMain->dbnvgr5;
        place.find = frmMain->btn10;
        place.reset = frmMain->btn12;
        place.criterion = [] { return chooseFromList(frmMain->dblkcbb2, 1); }; // Сидорова
        place.elsewhere = insertStudent("Яковлева Яна Ильинична", "03.03.2005", "ЭС-32", kSidorova);
    } else if (name == "ОТЧЕТЫ") {
        place.label = frmOtchet->lbl6;
        place.grid = frmOtchet->dbgrd1;
        place.find = frmOtchet->btn1;
        place.reset = frmOtchet->btn3;
        place.criterion = [] { return typeOver(frmOtchet->edt1, QStringLiteral("2005")); };
        place.elsewhere = insertStudent("Яковлев Ян Ильич", "03.03.2005", "ЭС-32", kSidorova);
    }
    return place;
}

// Runs one step of the operator's; false (the failure reported) when it could not be done.
[[nodiscard]] bool runStep(const CountPlace& place, const QString& step, const TestDatabase& db)
{
    if (step == "find") {
        if (!place.criterion())
            return false;
        QTest::mouseClick(place.find, Qt::LeftButton);
    } else if (step == "reset") {
        QTest::mouseClick(place.reset, Qt::LeftButton);
    } else if (step == "new row") {
        // A new row typed into and not yet stored.
        clickCell(place.grid, 0, 0);
        if (place.navigator == frmMain->dbnvgr1) { // the list takes no typing: its navigator adds
            clickButton(place.navigator, DbNavigator::Insert);
        } else {
            if (!pressKey(Qt::Key_Insert) || !typeIntoCell(place.grid, QStringLiteral("Новиков Олег Ильич")))
                return false;
        }
    } else if (step == "store") {
        // The grid of "ОТЧЕТЫ" has no navigator: the row is stored when the operator moves on.
        if (place.navigator)
            clickButton(place.navigator, DbNavigator::Post);
        else
            clickCell(place.grid, 1, 0);
    } else if (step == "cancel") {
        clickButton(place.navigator, DbNavigator::Cancel);
    } else if (step == "add") {
        // "НОВАЯ ЗАПИСЬ": while the dialog is open the new student is not stored yet.
        const QString before = place.label->text();
        if (!inDialog([] { chooseCommand(frmMain->N1); },
                      [&] {
                          typeInto(frmInsert->dbedt1, QStringLiteral("Новиков Олег Ильич"), frmInsert->edt1);
                          QCOMPARE(place.label->text(), before);
                          QTest::mouseClick(frmInsert->btn1, Qt::LeftButton);
                      }))
            return false;
        if (!backToMainWindow())
            return false;
    } else if (step == "delete") {
        clickCell(place.grid, 0, 0);
        if (place.navigator == frmMain->dbnvgr1)
            clickButton(place.navigator, DbNavigator::Delete);
        else if (!pressKey(Qt::Key_Delete, Qt::ControlModifier))
            return false;
    } else if (step == "elsewhere") {
        HELPER_VERIFY(db.execute({place.elsewhere}));
    } else if (step == "обновить") {
        clickButton(place.navigator, DbNavigator::Refresh);
    } else {
        HELPER_FAIL(qPrintable("unknown step: " + step));
    }
    return true;
}

// The steps of a script and the count shown after each, with "start" for what shows at first.
struct Script {
    QStringList steps;
    QStringList shown;
};

Script script(std::initializer_list<std::pair<const char*, const char*>> steps)
{
    Script result;
    for (const auto& [step, shown] : steps) {
        result.steps.append(QString::fromUtf8(step));
        result.shown.append(QString::fromUtf8(shown));
    }
    return result;
}

} // namespace

Q_DECLARE_METATYPE(Script)

class TestCounts : public QObject {
    Q_OBJECT

private slots:
    void init();
    void countFollowsEveryAction_data();
    void countFollowsEveryAction();
    void bigCountsAreWrittenInGroups();
    void countsMoveNoControl();
};

void TestCounts::init()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void TestCounts::countFollowsEveryAction_data()
{
    QTest::addColumn<QString>("place");
    QTest::addColumn<Script>("steps");
    QTest::addColumn<int>("stored"); // students in the database at the end

    // The default students: Андреев 01.02.2005 ТМ-21 Петров, Борисова 15.07.2006 ЭС-32 Сидорова,
    // Васильев 30.11.2004 ТМ-21 Петров.
    QTest::newRow("список студентов") << "список студентов"
                                      << script({{"start", "Всего: 3"},
                                                 {"new row", "Всего: 3"},
                                                 {"cancel", "Всего: 3"},
                                                 {"add", "Всего: 4"},
                                                 {"delete", "Всего: 3"},
                                                 {"elsewhere", "Всего: 3"},
                                                 {"обновить", "Всего: 4"}})
                                      << 4;
    // A panel holds what its search found: students added elsewhere or in "НОВАЯ ЗАПИСЬ" show at
    // its refresh when its search finds them (the name panel's finds everyone).
    const auto panel = [](const char* name, int found, int refreshed) {
        const auto count = [](int n) { return QStringLiteral("Найдено: %1").arg(n); };
        QTest::newRow(name) << QString::fromUtf8(name)
                            << Script{{"start", "find", "new row", "store", "delete", "add", "elsewhere", "обновить",
                                       "find", "reset"},
                                      {"", count(found), count(found), count(found + 1), count(found), count(found),
                                       count(found), count(refreshed), count(refreshed), ""}}
                            << 5;
    };
    panel("ПОИСК ПО ФИО", 3, 5);
    panel("ПОИСК ПО ДАТЕ РОЖДЕНИЯ", 1, 2);
    panel("ПОИСК ПО ГРУППЕ", 2, 3);
    panel("ПОИСК ПО РУКОВОДИТЕЛЮ", 1, 2);
    QTest::newRow("ОТЧЕТЫ") << "ОТЧЕТЫ"
                            << script({{"start", ""},
                                       {"find", "Найдено: 1"},
                                       {"new row", "Найдено: 1"},
                                       {"store", "Найдено: 2"},
                                       {"delete", "Найдено: 1"},
                                       {"elsewhere", "Найдено: 1"},
                                       {"find", "Найдено: 2"},
                                       {"reset", ""}})
                            << 4;
}

// The count after each step of the operator's, and the students stored at the end: the steps
// change no other row than they say.
void TestCounts::countFollowsEveryAction()
{
    QFETCH(QString, place);
    QFETCH(Script, steps);
    QFETCH(int, stored);

    TestProgram program;
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes; // the deletes are confirmed, the new student is confirmed
    const auto run = [&] {
        const CountPlace where = placeNamed(place);
        QVERIFY(where.label);
        for (qsizetype i = 0; i < steps.steps.size(); ++i) {
            const QString& step = steps.steps[i];
            if (step != "start" && !runStep(where, step, program.db))
                return;
            QVERIFY2(where.label->text() == steps.shown[i],
                     qPrintable(QStringLiteral("after «%1» (step %2): «%3», expected «%4»")
                                    .arg(step)
                                    .arg(i + 1)
                                    .arg(where.label->text(), steps.shown[i])));
        }
    };
    if (place == "ОТЧЕТЫ") {
        if (!inDialog([] { chooseCommand(frmMain->N4); }, run))
            return;
    } else {
        run();
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(errorTexts(boxes), QStringList{});
    QCOMPARE(program.db.names().size(), stored);
}

// A thousand students and more are counted the way the office writes numbers.
void TestCounts::bigCountsAreWrittenInGroups()
{
    QList<TestDatabase::Student> students;
    for (int i = 0; i < 1234; ++i)
        students.append({QStringLiteral("Студент %1").arg(i, 4, 10, QLatin1Char('0')), "01.02.2005", "ТМ-21", kPetrov});
    TestProgram program(students);
    QVERIFY(program.show());
    QCOMPARE(frmMain->lbl9->text(), QStringLiteral("Всего: 1\u00A0234"));
    QVERIFY(typeOver(frmMain->edt1, QStringLiteral("Студент 1")));
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
    QCOMPARE(frmMain->lbl10->text(), QStringLiteral("Найдено: 234"));
}

// The counts stand in free space: they cover no control of the windows, and every count is
// whole on the screen in the windows' font.
void TestCounts::countsMoveNoControl()
{
    TestProgram program;
    QVERIFY(program.show());
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
    for (QWidget* window : {static_cast<QWidget*>(frmMain), static_cast<QWidget*>(frmOtchet)}) {
        for (DbCountLabel* count : window->findChildren<DbCountLabel*>()) {
            const QRect place(count->mapTo(window, QPoint()), count->size());
            const QString widest = QStringLiteral("Найдено: 1\u00A0000\u00A0000");
            QVERIFY2(count->fontMetrics().horizontalAdvance(widest) <= count->width(), qPrintable(count->objectName()));
            for (QWidget* other : window->findChildren<QWidget*>()) {
                if (other == count || other->isWindow() || other->parentWidget() != count->parentWidget())
                    continue;
                const QRect otherPlace(other->mapTo(window, QPoint()), other->size());
                QVERIFY2(!place.intersects(otherPlace),
                         qPrintable(QStringLiteral("%1 covers %2").arg(count->objectName(), other->objectName())));
            }
        }
    }
}

VELMORA_GUI_TEST_MAIN(TestCounts)

#include "tst_counts.moc"
