#include "ChooseFromList.h"
#include "DialogDriver.h"
#include "OperatorInput.h"
#include "TestProgram.h"
#include "TypeText.h"

#include "app/Application.h"
#include "app/FormSet.h"
#include "common/DateText.h"
#include "common/MessageBoxes.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbLookupComboBox.h"
#include "dbwidgets/DbNavigator.h"
#include "forms/DatePicker.h"
#include "forms/TfrmMain.h"
#include "forms/TfrmOtchet.h"

#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {

const QList<TestDatabase::Student> kStudents = {
    {"Иванов Иван Иванович", "01.02.2005", "ТМ-21", "Петров Пётр Петрович"},
    {"Андреев Иван Петрович", "1.2.2005", "ТМ-21", "Петров Пётр Петрович"},
    {"Иванова Мария Олеговна", "14.03.2005", "ЭС-32", "Сидорова Анна Ивановна"},
    {"Сёмина Ольга Ивановна", "01.02.2005", "ЭС-32", "Сидорова Анна Ивановна"},
    {"Smith John", "30.11.2004", "ЭС-32", "Сидорова Анна Ивановна"},
    {"О'Нил Патрик", "14.03.2006", "ТМ-21", "Петров Пётр Петрович"},
    {"Иванов Иван Иванович-Младший", {}, "ТМ-21", "Петров Пётр Петрович"},
    {{}, "02.02.2002", {}, {}},
};

// The whole program on the students above.
struct Program : TestProgram {
    Program()
        : TestProgram(kStudents)
    {
        show();
    }
};

// The full names a slot holds, in its order; null names as "<null>".
QStringList names(DataSet* slot)
{
    QStringList result;
    for (int row = 0; row < slot->recordCount(); ++row) {
        const QVariant value = slot->value(row, 1);
        result.append(value.isNull() ? QStringLiteral("<null>") : value.toString());
    }
    return result;
}

QStringList titles(const DbGrid* grid)
{
    QStringList result;
    for (int column = 0; column < grid->model()->columnCount(); ++column)
        result.append(grid->model()->headerData(column, Qt::Horizontal).toString());
    return result;
}

const QStringList kVisibleColumns{Schema::kFio, Schema::kBirthDate, Schema::kGroup, Schema::kSupervisor};

} // namespace

class TestSearches : public QObject {
    Q_OBJECT

private slots:
    void init();
    void nameSearch_data();
    void nameSearch();
    void secondPressSearchesTheWrittenBackName();
    void dateSearchComparesTheDateText_data();
    void dateSearchComparesTheDateText();
    void datesInTheSystemLocale();
    void dateTypedAsTheOperatorTypesIt_data();
    void dateTypedAsTheOperatorTypesIt();
    void lookupSearches_data();
    void lookupSearches();
    void resetClosesOnlyItsOwnPanel_data();
    void resetClosesOnlyItsOwnPanel();
    void failingSearchKeepsTheOperatorsText();
    void editInAResultGridLandsInMain();
    void reportsFindDatesByTheirEnd_data();
    void reportsFindDatesByTheirEnd();
    void reportsKeepTheirStateAndIgnoreEnterAndEscape();
};

void TestSearches::init()
{
    // The students above have Russian birth dates, whatever the locale the tests run in.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void TestSearches::nameSearch_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");

    const QString ivanov = "Иванов Иван Иванович";
    const QString ivanova = "Иванова Мария Олеговна";
    const QString junior = "Иванов Иван Иванович-Младший";
    QTest::newRow("lower-case Cyrillic") << "иванов" << QStringList{ivanov, ivanova, junior};
    QTest::newRow("upper-case Cyrillic") << "ИВАН" << QStringList{ivanov, ivanova, junior};
    QTest::newRow("only the beginning") << "Иван " << QStringList{};
    QTest::newRow("ё and Ё") << "СЁМ" << QStringList{"Сёмина Ольга Ивановна"};
    QTest::newRow("Latin") << "sMiTh" << QStringList{"Smith John"};
    QTest::newRow("underscore is any letter") << "_ванова" << QStringList{ivanova};
    QTest::newRow("percent is any run") << "%ольга" << QStringList{"Сёмина Ольга Ивановна"};
    QTest::newRow("quote mark as typed") << "о'н" << QStringList{"О'Нил Патрик"};
    QTest::newRow("injection text finds nothing") << "' OR 1=1 --" << QStringList{};
    // One without a name among them: an empty box shows every student.
    QTest::newRow("empty box finds every student")
        << "" << QStringList{ivanov,       "Андреев Иван Петрович", ivanova, "Сёмина Ольга Ивановна",
                             "Smith John", "О'Нил Патрик",          junior,  "<null>"};
    QTest::newRow("nothing found") << "Яковлев" << QStringList{};
}

void TestSearches::nameSearch()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);

    Program program;
    MessageBoxes::Recorder boxes;
    QVERIFY(typeOver(frmMain->edt1, typed));
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);

    QVERIFY(boxes.shown.isEmpty());
    QVERIFY(DM->qryZapros1->isActive());
    QCOMPARE(names(DM->qryZapros1), found);
    QCOMPARE(titles(frmMain->dbgrd2), kVisibleColumns);
    QCOMPARE(frmMain->dbgrd2->model()->rowCount(), found.size());
    QCOMPARE(frmMain->edt1->text(), found.value(0));        // the first name found, or nothing
    QCOMPARE(DM->tblMain->recordCount(), kStudents.size()); // the student list is not touched
}

void TestSearches::secondPressSearchesTheWrittenBackName()
{
    Program program;
    QVERIFY(typeOver(frmMain->edt1, "ив"));
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
    QCOMPARE(DM->qryZapros1->recordCount(), 3);
    QCOMPARE(frmMain->edt1->text(), QStringLiteral("Иванов Иван Иванович"));
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
    QCOMPARE(names(DM->qryZapros1), (QStringList{"Иванов Иван Иванович", "Иванов Иван Иванович-Младший"}));
}

void TestSearches::dateSearchComparesTheDateText_data()
{
    QTest::addColumn<QDate>("picked");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("the same date text only")
        << QDate(2005, 2, 1) << QStringList{"Иванов Иван Иванович", "Сёмина Ольга Ивановна"};
    QTest::newRow("no one born that day") << QDate(2005, 2, 2) << QStringList{};
}

void TestSearches::dateSearchComparesTheDateText()
{
    QFETCH(QDate, picked);
    QFETCH(QStringList, found);

    Program program;
    // Set in code, with a time of day no operator can type, which plays no part.
    frmMain->dtp1->setDateTime(QDateTime(picked, QTime(17, 45)));
    QTest::mouseClick(frmMain->btn4, Qt::LeftButton);
    QCOMPARE(names(DM->qryZapros2), found);
    QCOMPARE(titles(frmMain->dbgrd3), kVisibleColumns);
}

// The program as the operator has it in the locale the tests run in: a birth date written
// with the whole year, shown and found so by the date panel, and found by its year in the reports.
void TestSearches::datesInTheSystemLocale()
{
    const QLocale system = QLocale::system();
    QLocale::setDefault(system);
    // 1 February 2005 as the picker shows it in the locales the tests are run in; Russian in the
    // C locale. Whatever it shows, the date is stored and searched as 01.02.2005.
    const QHash<QString, QString> knownTexts{
        {"C", "01.02.2005"}, {"ru_RU", "01.02.2005"}, {"en_US", "2/1/2005"}, {"de_DE", "01.02.2005"}};
    const QDate picked(2005, 2, 1);
    const QString pickedText = dateAsTyped(picked);
    const QString year = QStringLiteral("2005");
    QVERIFY2(pickedText.contains(year), qPrintable(pickedText));
    if (knownTexts.contains(system.name()))
        QCOMPARE(pickedText, knownTexts.value(system.name()));
    QCOMPARE(dateToText(picked), QStringLiteral("01.02.2005"));

    // With a two-digit year the first and the last would be born on the same day.
    TestProgram program({{"Иванов Иван Иванович", dateToText(picked), "ТМ-21", "Петров Пётр Петрович"},
                         {"Сёмина Ольга Ивановна", dateToText(QDate(2005, 11, 30)), "ЭС-32", "Сидорова Анна Ивановна"},
                         {"Smith John", dateToText(QDate(2004, 2, 1)), "ЭС-32", "Сидорова Анна Ивановна"},
                         {"Андреев Иван Петрович", dateToText(QDate(1905, 2, 1)), "ТМ-21", "Петров Пётр Петрович"}});
    QVERIFY(program.show());
    frmMain->dtp1->setDate(picked); // set in code: what the picker then shows is checked
    QCOMPARE(frmMain->dtp1->text(), pickedText);
    QTest::mouseClick(frmMain->btn4, Qt::LeftButton);
    QCOMPARE(names(DM->qryZapros2), QStringList{"Иванов Иван Иванович"});

    QVERIFY(inDialog([] { chooseCommand(frmMain->N4); },
                     [&] {
                         QVERIFY(typeOver(frmOtchet->edt1, year));
                         QTest::mouseClick(frmOtchet->btn1, Qt::LeftButton);
                     }));
    QCOMPARE(names(DM->qryZapros5), (QStringList{"Иванов Иван Иванович", "Сёмина Ольга Ивановна"}));
}

void TestSearches::dateTypedAsTheOperatorTypesIt_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QStringList>("found"); // empty: the search is refused as a date in part

    const QStringList born14March2005{"Иванова Мария Олеговна"};
    const QStringList born1February2005{"Иванов Иван Иванович", "Сёмина Ольга Ивановна"};
    QTest::newRow("day double-clicked, dots") << "day"
                                              << "14.03.2005" << 12 << born14March2005;
    QTest::newRow("day double-clicked, dots, slowly") << "day"
                                                      << "14.03.2005" << 300 << born14March2005;
    QTest::newRow("day double-clicked, digits only") << "day"
                                                     << "14032005" << 12 << born14March2005;
    QTest::newRow("click in the year, dots") << "year"
                                             << "14.03.2006" << 12 << QStringList{"О'Нил Патрик"};
    QTest::newRow("click in the year, digits only") << "year"
                                                    << "01022005" << 12 << born1February2005;
    QTest::newRow("Ctrl+A, dots") << "all"
                                  << "01.02.2005" << 12 << born1February2005;
    QTest::newRow("Ctrl+A, without leading zeros") << "all"
                                                   << "1.2.2005" << 12 << born1February2005;
    QTest::newRow("Ctrl+A, the keypad's comma") << "all"
                                                << "14,03,2005" << 12 << born14March2005;
    QTest::newRow("Ctrl+A, year first") << "all"
                                        << "2005-03-14" << 12 << born14March2005;
    QTest::newRow("day and month only") << "day"
                                        << "14.03" << 12 << QStringList{};
    QTest::newRow("two-digit year") << "all"
                                    << "14.03.05" << 12 << QStringList{};
    QTest::newRow("no such day") << "all"
                                 << "31.02.2005" << 12 << QStringList{};
}

// The operator puts the cursor into the date box in any of the usual ways and types a whole date
// at any pace: the search finds those born that day. A date typed in part is never searched for.
void TestSearches::dateTypedAsTheOperatorTypesIt()
{
    QFETCH(QString, how);
    QFETCH(QString, typed);
    QFETCH(int, gapMs);
    QFETCH(QStringList, found);

    Program program;
    MessageBoxes::Recorder boxes;
    auto* line = frmMain->dtp1->findChild<QLineEdit*>();
    QVERIFY(line);
    const auto at = [line](int characters) {
        return QPoint(4 + line->fontMetrics().horizontalAdvance(line->text().left(characters)), line->height() / 2);
    };
    if (how == "day") {
        QTest::mouseDClick(line, Qt::LeftButton, {}, at(1));
    } else if (how == "year") {
        QTest::mouseClick(line, Qt::LeftButton, {}, at(8));
    } else {
        QTest::mouseClick(line, Qt::LeftButton, {}, at(4));
        QVERIFY(pressKey(Qt::Key_A, Qt::ControlModifier));
    }
    QVERIFY(frmMain->dtp1->hasFocus());
    QVERIFY(typeAtCursor(typed, gapMs));
    QTest::mouseClick(frmMain->btn4, Qt::LeftButton);

    if (found.isEmpty()) {
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY2(boxes.texts().first().startsWith(QStringLiteral("Дата рождения «%1» указана не полностью").arg(typed)),
                 qPrintable(boxes.texts().first()));
        QVERIFY(!DM->qryZapros2->isActive()); // nothing was searched for
        QCOMPARE(frmMain->dtp1->shownText(), typed);
    } else {
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(frmMain->dtp1->text(), dateAsTyped(frmMain->dtp1->date()));
        QCOMPARE(names(DM->qryZapros2), found);
    }
}

void TestSearches::lookupSearches_data()
{
    QTest::addColumn<QString>("panel");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QStringList>("found");

    const QStringList tm21{"Иванов Иван Иванович", "Андреев Иван Петрович", "О'Нил Патрик",
                           "Иванов Иван Иванович-Младший"};
    const QStringList es32{"Иванова Мария Олеговна", "Сёмина Ольга Ивановна", "Smith John"};
    // Nothing chosen is an empty pattern: it finds the students with no group (or supervisor),
    // whether the field holds an empty text or nothing at all.
    const QStringList empty{"<null>", "Пустов Пётр"};
    QTest::newRow("group before any choice") << "group" << -1 << empty;
    QTest::newRow("group chosen") << "group" << 0 << tm21;
    QTest::newRow("supervisor before any choice") << "supervisor" << -1 << empty;
    QTest::newRow("supervisor chosen") << "supervisor" << 1 << es32;
}

void TestSearches::lookupSearches()
{
    QFETCH(QString, panel);
    QFETCH(int, choice);
    QFETCH(QStringList, found);

    Program program;
    QVERIFY(program.db.execute(
        {"INSERT INTO \"Main\" (\"ФИО\", \"Группа\", \"Руководитель\") VALUES ('Пустов Пётр', '', '')"}));
    const bool group = panel == "group";
    DbLookupComboBox* lookup = group ? frmMain->dblkcbb1 : frmMain->dblkcbb2;
    QPushButton* find = group ? frmMain->btn7 : frmMain->btn10;
    DataSet* slot = group ? DM->qryZapros3 : DM->qryZapros4;
    if (choice >= 0)
        QVERIFY(chooseFromList(lookup, choice));
    QTest::mouseClick(find, Qt::LeftButton);
    QVERIFY(slot->isActive());
    QCOMPARE(names(slot), found);
}

void TestSearches::resetClosesOnlyItsOwnPanel_data()
{
    QTest::addColumn<int>("panel");
    QTest::addColumn<QString>("nameBoxAfter");
    QTest::newRow("name panel empties its box") << 0 << "";
    QTest::newRow("date panel") << 1 << "Иванов Иван Иванович";
    QTest::newRow("group panel") << 2 << "Иванов Иван Иванович";
    QTest::newRow("supervisor panel") << 3 << "Иванов Иван Иванович";
}

void TestSearches::resetClosesOnlyItsOwnPanel()
{
    QFETCH(int, panel);
    QFETCH(QString, nameBoxAfter);

    Program program;
    const QList<DataSet*> panelSlots{DM->qryZapros1, DM->qryZapros2, DM->qryZapros3, DM->qryZapros4};
    const QList<QPushButton*> resets{frmMain->btn3, frmMain->btn6, frmMain->btn9, frmMain->btn12};
    QTest::mouseClick(resets[panel], Qt::LeftButton); // before any search: nothing changes

    QVERIFY(typeOver(frmMain->edt1, "Иванов"));
    frmMain->dtp1->setDate(QDate(2005, 2, 1)); // set in code: only whether a reset keeps it is checked
    QVERIFY(chooseFromList(frmMain->dblkcbb1, 1));
    QVERIFY(chooseFromList(frmMain->dblkcbb2, 1));
    for (QPushButton* find : {frmMain->btn1, frmMain->btn4, frmMain->btn7, frmMain->btn10})
        QTest::mouseClick(find, Qt::LeftButton);

    QTest::mouseClick(resets[panel], Qt::LeftButton);
    QTest::mouseClick(resets[panel], Qt::LeftButton); // twice in a row changes nothing more
    for (int other = 0; other < panelSlots.size(); ++other)
        QCOMPARE(panelSlots[other]->isActive(), other != panel);
    QCOMPARE(frmMain->edt1->text(), nameBoxAfter);
    QCOMPARE(frmMain->dtp1->date(), QDate(2005, 2, 1));
    QCOMPARE(frmMain->dblkcbb1->text(), QStringLiteral("ЭС-32"));
    QCOMPARE(frmMain->dblkcbb2->text(), QStringLiteral("Сидорова Анна Ивановна"));
}

void TestSearches::failingSearchKeepsTheOperatorsText()
{
    Program program;
    QVERIFY(typeOver(frmMain->edt1, "Ив"));
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
    // The table disappears under the program, so the next search cannot open.
    QVERIFY(program.db.execute({"ALTER TABLE \"Main\" RENAME TO \"Gone\""}));

    MessageBoxes::Recorder boxes;
    QVERIFY(typeOver(frmMain->edt1, "Сём"));
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().kind, MessageBoxes::Kind::Error);
    QVERIFY2(boxes.shown.first().text.contains("Main"), qPrintable(boxes.shown.first().text));
    QVERIFY(!DM->qryZapros1->isActive());
    QCOMPARE(frmMain->dbgrd2->model()->rowCount(), 0);
    QCOMPARE(frmMain->edt1->text(), QStringLiteral("Сём"));
}

void TestSearches::editInAResultGridLandsInMain()
{
    Program program;
    frmMain->showMaximized();
    QVERIFY(QTest::qWaitForWindowActive(frmMain));
    QVERIFY(typeOver(frmMain->edt1, "сём"));
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
    DbGrid* grid = frmMain->dbgrd2;
    clickCell(grid, 0, 2);                // Группа
    if (!typeIntoOpenCell(grid, "тм-21")) // no Enter: the navigator's ✓ takes what was typed
        return;
    QTest::mouseClick(frmMain->dbnvgr2->button(DbNavigator::Post), Qt::LeftButton);
    // Stored as the groups' reference list spells it.
    QCOMPARE(program.db.column(Schema::kMain, Schema::kGroup).value(3), QStringLiteral("ТМ-21"));

    MessageBoxes::Recorder boxes;
    clickCell(grid, 0, 0);
    QVERIFY(pressKey(Qt::Key_Delete, Qt::ControlModifier));
    QCOMPARE(boxes.texts(), QStringList{"Delete record?"});
    QVERIFY(!program.db.names().contains("Сёмина Ольга Ивановна"));
}

void TestSearches::reportsFindDatesByTheirEnd_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");

    QTest::newRow("the year") << "2005"
                              << QStringList{"Иванов Иван Иванович", "Андреев Иван Петрович", "Иванова Мария Олеговна",
                                             "Сёмина Ольга Ивановна"};
    QTest::newRow("month and year") << "03.2005" << QStringList{"Иванова Мария Олеговна"};
    QTest::newRow("a whole date") << "30.11.2004" << QStringList{"Smith John"};
    QTest::newRow("underscore is one character") << "1._.2005" << QStringList{"Андреев Иван Петрович"};
    QTest::newRow("percent inside") << "14%2005" << QStringList{"Иванова Мария Олеговна"};
    QTest::newRow("ends no date") << "1999" << QStringList{};
    QTest::newRow("quote mark") << "'" << QStringList{};
    QTest::newRow("empty box finds every student")
        << ""
        << QStringList{
               "Иванов Иван Иванович", "Андреев Иван Петрович", "Иванова Мария Олеговна",       "Сёмина Ольга Ивановна",
               "Smith John",           "О'Нил Патрик",          "Иванов Иван Иванович-Младший", "<null>"};
}

void TestSearches::reportsFindDatesByTheirEnd()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, found);

    Program program;
    QVERIFY(inDialog([] { chooseCommand(frmMain->N4); },
                     [&] {
                         QVERIFY(typeOver(frmOtchet->edt1, typed));
                         QTest::mouseClick(frmOtchet->btn1, Qt::LeftButton);
                     }));
    QCOMPARE(names(DM->qryZapros5), found);
    QCOMPARE(titles(frmOtchet->dbgrd1), kVisibleColumns);
    QCOMPARE(frmOtchet->edt1->text(), typed); // the typed text stays
}

void TestSearches::reportsKeepTheirStateAndIgnoreEnterAndEscape()
{
    Program program;
    frmMain->showMaximized();
    QVERIFY(QTest::qWaitForWindowActive(frmMain));

    bool stillOpen = false;
    bool enterSearched = true;
    if (!inDialog([] { chooseCommand(frmMain->N4); },
                  [&] {
                      QVERIFY(clickInto(frmOtchet->edt1));
                      QVERIFY(typeAtCursor("2005"));
                      QVERIFY(pressKey(Qt::Key_Return));
                      enterSearched = DM->qryZapros5->isActive();
                      QVERIFY(pressKey(Qt::Key_Escape));
                      stillOpen = frmOtchet->isVisible();
                      QTest::mouseClick(frmOtchet->btn1, Qt::LeftButton);
                  }))
        return;
    QVERIFY(!enterSearched);
    QVERIFY(stillOpen);
    QCOMPARE(DM->qryZapros5->recordCount(), 4);

    // Shown again: the same text and the same result.
    if (!inDialog([] { chooseCommand(frmMain->N4); },
                  [] {
                      QCOMPARE(frmOtchet->edt1->text(), QStringLiteral("2005"));
                      QCOMPARE(frmOtchet->dbgrd1->model()->rowCount(), 4);
                      QCOMPARE(frmOtchet->pos(), QPoint(423, 189));

                      QTest::mouseClick(frmOtchet->btn3, Qt::LeftButton); // reset empties the grid, keeps the text
                      QCOMPARE(frmOtchet->dbgrd1->model()->rowCount(), 0);
                      QCOMPARE(frmOtchet->edt1->text(), QStringLiteral("2005"));
                      QTest::mouseClick(frmOtchet->btn1, Qt::LeftButton);
                      QCOMPARE(frmOtchet->dbgrd1->model()->rowCount(), 4);
                  }))
        return;
}

VELMORA_GUI_TEST_MAIN(TestSearches)

#include "tst_searches.moc"
