/*
 * Exercises the data-aware widgets against a real test database: the grid, the navigator, the
 * single-field edit and the lookup box. Bench builds a window that holds the controls, bound
 * through DataSource to DataSets over the students and groups tables, plus a line edit used to
 * take the focus away. Tests act as the operator through QTest events and the shared helpers
 * (clickCell, typeIntoCell, pressKey, chooseFromList). They then check the DataSet's state and
 * current row, and read the stored rows back through TestDatabase to see what reached the file.
 * MessageBoxes::Recorder collects the confirmation boxes a step shows and answers them from a
 * prepared list.
 */
#include "ChooseFromList.h"
#include "OperatorInput.h"
#include "TestDatabase.h"
#include "TestMain.h"
#include "TypeText.h"

#include "common/MessageBoxes.h"
#include "db/Connection.h"
#include "db/DataSet.h"
#include "db/DataSource.h"
#include "dbwidgets/DbEdit.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbLookupComboBox.h"
#include "dbwidgets/DbNavigator.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// A window with one control bound to the students table, and a plain box to take the focus away.
struct Bench {
    // groupNames fill the groups table; the default gives two groups, and the ordering test passes
    // its own list.
    explicit Bench(const QStringList& groupNames = {QStringLiteral("ТМ-21"), QStringLiteral("ЭС-32")})
        : db(TestDatabase::defaultStudents(), groupNames)
    {
        table.setObjectName("tblMain");
        table.setTableName(Schema::kMain);
        // Both DataSets are opened here, so each test starts on the first of the three default
        // students.
        table.open();
        groups.setTableName(Schema::kGruppa);
        groups.open();
        // The layout takes the window as parent, so window.layout() below returns it; other,
        // already a child of the window, becomes its first widget.
        new QVBoxLayout(&window);
        window.layout()->addWidget(other);
        window.resize(900, 400);
    }

    // Members are built in the order declared: the database first, then the connection to its
    // path, the DataSets on that connection and the sources on those sets. Reordering these
    // declarations would hand a member a neighbour not yet built.
    TestDatabase db;
    Connection connection{db.path()};
    DataSet table{&connection};
    DataSet groups{&connection};
    DataSource source{&table};
    DataSource groupSource{&groups};
    QWidget window;
    // Parented to the window, so the window deletes it.
    QLineEdit* other = new QLineEdit(&window);

    // Adding the control to the layout makes the window its parent and owner. The typed pointer is
    // returned so a test can write auto* grid = bench.add(new DbGrid).
    template <class W> W* add(W* control)
    {
        window.layout()->addWidget(control);
        return control;
    }

    // Returns false when the window does not become active in time; tests that send input QVERIFY
    // it before any click or key.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowActive(&window);
    }
};

// One character per navigator button, '1' for enabled, in the order of the Button values; the data
// rows write their masks in that order.
QString enabledMask(const DbNavigator& navigator)
{
    QString mask;
    for (int i = 0; i < DbNavigator::ButtonCount; ++i)
        mask += navigator.button(DbNavigator::Button(i))->isEnabled() ? '1' : '0';
    return mask;
}

// The column titles a grid shows, left to right.
QStringList shownTitles(const DbGrid* grid)
{
    // Walks visual positions and maps each to its logical section, so a moved column would show in
    // screen order. Sections hidden or squeezed to zero width are left out.
    const QHeaderView* header = grid->horizontalHeader();
    QStringList titles;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical) && header->sectionSize(logical) > 0)
            titles.append(grid->model()->headerData(logical, Qt::Horizontal).toString());
    }
    return titles;
}

// Drags with the left button held from one point of a widget to another.
void drag(QWidget* widget, QPoint from, QPoint to)
{
    // The midpoint move gives the view some movement before the pointer reaches the target, as a
    // hand drag would.
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    QTest::mouseMove(widget, (from + to) / 2);
    QTest::mouseMove(widget, to);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

} // namespace

class TestDbWidgets : public QObject {
    Q_OBJECT

private slots:
    void gridColumnsAndTitles();
    void gridRowsFitTheirFont();
    void gridIndicatorFollowsState();
    void gridEditsInPlaceAndSettlesOnClick();
    void gridKeys_data();
    void gridKeys();
    void gridDropsUntouchedNewRowOnFocusLoss();
    void readOnlyGridNeverChangesData();
    void navigatorEnablesWhatMakesSense_data();
    void navigatorEnablesWhatMakesSense();
    void navigatorDeleteAsks_data();
    void navigatorDeleteAsks();
    void editWritesOnFocusLossAndBeforePost();
    void readOnlyEditTakesNoTyping();
    void lookupBoundShowsAndWritesValue();
    void lookupUnboundExposesChoiceAndFollowsList();
    void lookupOffersEntriesInAlphabeticalOrder_data();
    void lookupOffersEntriesInAlphabeticalOrder();
};

void TestDbWidgets::gridColumnsAndTitles()
{
    Bench bench;
    auto* all = bench.add(new DbGrid);
    all->setDataSource(&bench.source);
    const QStringList everyTitle = shownTitles(all);
    // Without setColumns the grid shows every field of the table, five here.
    QCOMPARE(everyTitle.size(), 5);
    bench.table.fields(0)->setVisible(false);
    QCOMPARE(shownTitles(all), everyTitle.mid(1)); // the hidden field's column is gone from the screen
    // Hiding only takes the column off the screen: the model still has it, so the model's second
    // column is still the birth date.
    QCOMPARE(all->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Дата_рождения"));

    auto* fixed = bench.add(new DbGrid);
    // setColumns, called before setDataSource, fixes both which fields show and their order,
    // supervisor before name.
    fixed->setColumns({Schema::kSupervisor, Schema::kFio});
    fixed->setDataSource(&bench.source);
    QCOMPARE(shownTitles(fixed), (QStringList{Schema::kSupervisor, Schema::kFio}));
    // Column 1 of this grid is the name, so this reads the name cell of row 1.
    QCOMPARE(fixed->model()->index(1, 1).data().toString(), B);

    // Closing empties the model; reopening refills it with all three rows.
    bench.table.close();
    QCOMPARE(all->model()->rowCount(), 0);
    bench.table.open();
    QCOMPARE(all->model()->rowCount(), 3);
    QCOMPARE(shownTitles(all), everyTitle); // fields are built anew at each opening

    // The operator widens a column by dragging the edge of its title, but a title dragged onto
    // another moves no column.
    QVERIFY(bench.show());
    QHeaderView* header = all->horizontalHeader();
    const int middle = header->height() / 2;
    // The middle of a section's title, in viewport coordinates.
    const auto centreOf = [header, middle](int section) {
        return QPoint(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, middle);
    };
    // Dropping the first title onto the third must leave the column order unchanged.
    drag(header->viewport(), centreOf(0), centreOf(2));
    QCOMPARE(shownTitles(all), everyTitle);
    const int width = header->sectionSize(0);
    // The last pixel inside the first section's right edge, where a drag resizes rather than
    // moves; moving it 40 pixels right must widen the column by exactly 40.
    const int edge = header->sectionViewportPosition(0) + width - 1;
    drag(header->viewport(), QPoint(edge, middle), QPoint(edge + 40, middle));
    QCOMPARE(header->sectionSize(0), width + 40);
    // Resizing leaves the rows untouched.
    QCOMPARE(all->model()->rowCount(), 3);
}

// Every row is as high as the grid's font needs, before rows come and after the font changes.
void TestDbWidgets::gridRowsFitTheirFont()
{
    Bench bench;
    auto* grid = bench.add(new DbGrid);
    grid->setDataSource(&bench.source);
    QVERIFY(bench.show());
    // Lists the top of each row and then the bottom of the last, so n rows give n+1 points and n
    // gaps to compare.
    const auto rowTops = [grid] {
        QList<int> tops;
        for (int row = 0; row <= grid->model()->rowCount(); ++row)
            tops.append(row < grid->model()->rowCount()
                            ? grid->rowViewportPosition(row)
                            : grid->rowViewportPosition(row - 1) + grid->rowHeight(row - 1));
        return tops;
    };
    const auto evenlySpaced = [](const QList<int>& tops, int height) {
        for (qsizetype i = 1; i < tops.size(); ++i) {
            if (tops[i] - tops[i - 1] != height)
                return false;
        }
        return true;
    };
    // Every row holds a line of the font whole, and all rows are alike.
    const auto fitTheFont = [&] {
        const int height = grid->rowHeight(0);
        // Every gap must equal row 0's height, and that height must hold at least one line of the
        // font.
        return height >= grid->fontMetrics().height() && evenlySpaced(rowTops(), height);
    };
    QCOMPARE(grid->model()->rowCount(), 3);
    QVERIFY(fitTheFont());

    const int before = grid->rowHeight(0);
    QFont larger = grid->font();
    // Twice the current line height guarantees a larger font, so the rows must grow and still be
    // evenly spaced.
    larger.setPixelSize(grid->fontMetrics().height() * 2);
    grid->setFont(larger);
    QVERIFY(grid->rowHeight(0) > before);
    QVERIFY(fitTheFont());
}

void TestDbWidgets::gridIndicatorFollowsState()
{
    Bench bench;
    auto* grid = bench.add(new DbGrid);
    grid->setDataSource(&bench.source);
    // The vertical header is the record indicator column.
    const auto indicator = [grid](int row) { return grid->model()->headerData(row, Qt::Vertical).toString(); };
    bench.table.next();
    // After next() the current row is 1: it shows the triangle, the other rows show nothing, and
    // the grid's current index follows the DataSet.
    QCOMPARE(indicator(1), QStringLiteral("\u25B6"));
    QCOMPARE(indicator(0), QString());
    QCOMPARE(grid->currentIndex().row(), 1);
    bench.table.edit();
    QCOMPARE(indicator(1), QStringLiteral("I"));
    bench.table.cancel();
    // The new row takes the current row's index, 1, is marked "*", and the model then has four
    // rows.
    bench.table.insert();
    QCOMPARE(indicator(1), QStringLiteral("*"));
    QCOMPARE(grid->model()->rowCount(), 4);
}

void TestDbWidgets::gridEditsInPlaceAndSettlesOnClick()
{
    Bench bench;
    auto* grid = bench.add(new DbGrid);
    grid->setColumns({Schema::kFio, Schema::kGroup});
    grid->setDataSource(&bench.source);
    QVERIFY(bench.show());

    // Row 1, column 1 is the second student's group cell, since this grid shows only the name and
    // the group.
    clickCell(grid, 1, 1);
    QCOMPARE(bench.table.currentRow(), 1);
    // When typeIntoCell returns false the test ends early with no further check.
    if (!typeIntoCell(grid, QStringLiteral("ИС-11")))
        return;
    QCOMPARE(bench.table.state(), DataSet::State::Edit);
    QCOMPARE(bench.table.fieldByName(Schema::kGroup)->text(), QStringLiteral("ИС-11"));
    // Typing puts the DataSet into Edit and changes the field, but the file keeps the old group
    // until the record is posted.
    QCOMPARE(bench.db.column(Schema::kMain, Schema::kGroup).value(1), QStringLiteral("ЭС-32")); // not stored yet

    // Clicking row 2 posts row 1 before moving.
    clickCell(grid, 2, 0); // moving to another row stores the change
    QCOMPARE(bench.table.state(), DataSet::State::Browse);
    QCOMPARE(bench.table.currentRow(), 2);
    QCOMPARE(bench.db.column(Schema::kMain, Schema::kGroup).value(1), QStringLiteral("ИС-11"));
}

void TestDbWidgets::gridKeys_data()
{
    // Each row gives the row clicked first, the key and its modifiers, and the answers for the
    // recorder. It then gives the expected state, current row, stored names and number of boxes
    // shown.
    QTest::addColumn<int>("startRow");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<DataSet::State>("state");
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<int>("confirmations");

    using S = DataSet::State;
    const QStringList all{A, B, V};
    QTest::newRow("Insert key inserts in front")
        << 1 << int(Qt::Key_Insert) << 0 << QList<bool>{} << S::Insert << 1 << all << 0;
    // On the last row Down appends, so the current row becomes 3, one past the three stored rows,
    // in Insert state.
    QTest::newRow("Down on last row appends")
        << 2 << int(Qt::Key_Down) << 0 << QList<bool>{} << S::Insert << 3 << all << 0;
    QTest::newRow("Down inside moves") << 0 << int(Qt::Key_Down) << 0 << QList<bool>{} << S::Browse << 1 << all << 0;
    // Ctrl+Delete on row 1 with OK removes the second name, and the current row stays 1.
    QTest::newRow("Ctrl+Delete, OK") << 1 << int(Qt::Key_Delete) << int(Qt::ControlModifier) << QList<bool>{true}
                                     << S::Browse << 1 << QStringList{A, V} << 1;
    // Cancel keeps every name, but one box is still shown.
    QTest::newRow("Ctrl+Delete, Cancel") << 1 << int(Qt::Key_Delete) << int(Qt::ControlModifier) << QList<bool>{false}
                                         << S::Browse << 1 << all << 1;
}

void TestDbWidgets::gridKeys()
{
    QFETCH(int, startRow);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QList<bool>, answers);
    QFETCH(DataSet::State, state);
    QFETCH(int, row);
    QFETCH(QStringList, stored);
    QFETCH(int, confirmations);

    Bench bench;
    auto* grid = bench.add(new DbGrid);
    grid->setDataSource(&bench.source);
    QVERIFY(bench.show());
    clickCell(grid, startRow, 1);
    QCOMPARE(bench.table.currentRow(), startRow);

    // Created after the click, so only the boxes the key raises are counted; answers gives the
    // operator's replies.
    MessageBoxes::Recorder boxes;
    boxes.answers = answers;
    QVERIFY(pressKey(Qt::Key(key), Qt::KeyboardModifiers(modifiers)));

    QCOMPARE(bench.table.state(), state);
    QCOMPARE(bench.table.currentRow(), row);
    // names() reads the file, so only what was really stored is compared.
    QCOMPARE(bench.db.names(), stored);
    QCOMPARE(boxes.shown.size(), confirmations);
    // Title and text are checked only in rows where a box is expected.
    if (confirmations) {
        QCOMPARE(boxes.shown.first().title, QStringLiteral("Confirm"));
        QCOMPARE(boxes.shown.first().text, QStringLiteral("Delete record?"));
    }
}

void TestDbWidgets::gridDropsUntouchedNewRowOnFocusLoss()
{
    Bench bench;
    auto* grid = bench.add(new DbGrid);
    grid->setDataSource(&bench.source);
    QVERIFY(bench.show());
    clickCell(grid, 0, 1);

    // Insert adds a blank row; leaving the grid without typing drops it, back to three records and
    // Browse.
    QVERIFY(pressKey(Qt::Key_Insert));
    QCOMPARE(bench.table.recordCount(), 4);
    QVERIFY(clickInto(bench.other));
    QCOMPARE(bench.table.state(), DataSet::State::Browse);
    QCOMPARE(bench.table.recordCount(), 3);

    // A new row with something typed into it stays pending when the focus leaves.
    clickCell(grid, 0, 0);
    QVERIFY(pressKey(Qt::Key_Insert));
    QVERIFY(pressKey(Qt::Key_Right)); // the key column takes no typing
    if (!typeIntoCell(grid, QStringLiteral("Новиков")))
        return;
    // With a name typed, losing the focus keeps the row pending in Insert, and the count stays
    // four.
    QVERIFY(clickInto(bench.other));
    QCOMPARE(bench.table.state(), DataSet::State::Insert);
    QCOMPARE(bench.table.recordCount(), 4);
}

void TestDbWidgets::readOnlyGridNeverChangesData()
{
    Bench bench;
    auto* grid = bench.add(new DbGrid);
    // Set before binding.
    grid->setReadOnly(true);
    grid->setDataSource(&bench.source);
    QVERIFY(bench.show());
    MessageBoxes::Recorder boxes;

    clickCell(grid, 1, 1);
    QCOMPARE(bench.table.currentRow(), 1); // selecting a row still moves
    // Every way of changing data is tried in turn: typing, F2, Insert, Ctrl+Delete and a double
    // click on a cell. None may change the state, add or remove a row, store a name or ask a
    // question.
    QVERIFY(typeAtCursor(QStringLiteral("абв")));
    QVERIFY(pressKey(Qt::Key_F2));
    QVERIFY(pressKey(Qt::Key_Insert));
    QVERIFY(pressKey(Qt::Key_Delete, Qt::ControlModifier));
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 1)).center());

    QCOMPARE(bench.table.state(), DataSet::State::Browse);
    QCOMPARE(bench.table.recordCount(), 3);
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(bench.db.names(), (QStringList{A, B, V}));
}

void TestDbWidgets::navigatorEnablesWhatMakesSense_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("mask"); // First Prior Next Last Insert Delete Edit Post Cancel Refresh

    // A closed DataSet enables nothing.
    QTest::newRow("closed") << "closed"
                            << "0000000000";
    // On the first row First and Prior are off, and so are Post and Cancel, since nothing is being
    // edited.
    QTest::newRow("on the first row") << "first"
                                      << "0011111001";
    QTest::newRow("in the middle") << "middle"
                                   << "1111111001";
    QTest::newRow("on the last row") << "last"
                                     << "1100111001";
    // While editing, Edit is off and Post and Cancel are on.
    QTest::newRow("editing") << "editing"
                             << "1111110111";
    // With no records only Insert, Edit and Refresh are on.
    QTest::newRow("empty") << "empty"
                           << "0000101001";
}

void TestDbWidgets::navigatorEnablesWhatMakesSense()
{
    QFETCH(QString, situation);
    QFETCH(QString, mask);

    Bench bench;
    auto* navigator = bench.add(new DbNavigator);
    navigator->setDataSource(&bench.source);
    // Each situation is reached by plain DataSet calls without showing the window; "first" needs
    // no call because the DataSet opens on row 0.
    if (situation == "closed")
        bench.table.close();
    else if (situation == "middle")
        bench.table.next();
    else if (situation == "last")
        bench.table.last();
    else if (situation == "editing")
        bench.table.next(), bench.table.edit();
    else if (situation == "empty")
        bench.table.remove(), bench.table.remove(), bench.table.remove();
    QCOMPARE(enabledMask(*navigator), mask);
}

void TestDbWidgets::navigatorDeleteAsks_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("stored");
    QTest::newRow("OK deletes") << true << QStringList{A, V};
    QTest::newRow("Cancel keeps") << false << QStringList{A, B, V};
}

void TestDbWidgets::navigatorDeleteAsks()
{
    QFETCH(bool, answer);
    QFETCH(QStringList, stored);

    Bench bench;
    auto* navigator = bench.add(new DbNavigator);
    navigator->setDataSource(&bench.source);
    QVERIFY(bench.show());
    // Next moves to the second record, so Delete offers to remove that one.
    QTest::mouseClick(navigator->button(DbNavigator::Next), Qt::LeftButton);
    MessageBoxes::Recorder boxes;
    boxes.answers = {answer};
    QTest::mouseClick(navigator->button(DbNavigator::Delete), Qt::LeftButton);
    // Exactly one box with this text, whatever the answer.
    QCOMPARE(boxes.texts(), QStringList{"Delete record?"});
    QCOMPARE(bench.db.names(), stored);
}

void TestDbWidgets::editWritesOnFocusLossAndBeforePost()
{
    Bench bench;
    auto* edit = bench.add(new DbEdit);
    edit->setDataSource(&bench.source);
    edit->setDataField(Schema::kFio);
    QVERIFY(bench.show());
    // The edit shows the current record's name as soon as it is bound.
    QCOMPARE(edit->text(), A);

    QVERIFY(typeOver(edit, QStringLiteral("Зуев")));
    QCOMPARE(bench.table.state(), DataSet::State::Edit); // typing started the edit
    // Typing alone does not reach the field; the text moves into it when the focus leaves.
    QCOMPARE(bench.table.fieldByName(Schema::kFio)->text(), A);
    QVERIFY(clickInto(bench.other));
    QCOMPARE(bench.table.fieldByName(Schema::kFio)->text(), QStringLiteral("Зуев"));
    QVERIFY(bench.table.modified());

    // Text still in the box when the record is posted is collected first (the post comes from
    // the code: this window has no button that posts).
    QVERIFY(clickInto(edit));
    QVERIFY(pressKey(Qt::Key_End));
    QVERIFY(typeAtCursor(QStringLiteral(" Пётр")));
    // post is called while the added text is still only in the box, and the stored name must
    // include it.
    bench.table.post();
    QCOMPARE(bench.db.names().first(), QStringLiteral("Зуев Пётр"));

    // The box follows the DataSet to the next record.
    bench.table.next();
    QCOMPARE(edit->text(), B);
}

void TestDbWidgets::readOnlyEditTakesNoTyping()
{
    Bench bench;
    auto* edit = bench.add(new DbEdit);
    edit->setReadOnly(true);
    edit->setDataSource(&bench.source);
    // Bound to the birth date, which the first student has as "01.02.2005".
    edit->setDataField(Schema::kBirthDate);
    QVERIFY(bench.show());
    QVERIFY(clickInto(edit));
    // Typed text must be refused and must leave the DataSet in Browse.
    QVERIFY(typeAtCursor(QStringLiteral("99")));
    QVERIFY(clickInto(bench.other));
    QCOMPARE(edit->text(), QStringLiteral("01.02.2005"));
    QCOMPARE(bench.table.state(), DataSet::State::Browse);
}

void TestDbWidgets::lookupBoundShowsAndWritesValue()
{
    Bench bench;
    auto* lookup = bench.add(new DbLookupComboBox);
    lookup->setListSource(&bench.groupSource, Schema::kGroup);
    lookup->setDataSource(&bench.source, Schema::kGroup);
    // The list holds the two default groups, and the shown text is the current student's group.
    QCOMPARE(lookup->count(), 2);
    QCOMPARE(lookup->text(), QStringLiteral("ТМ-21"));

    // A value that the list does not hold shows as nothing.
    bench.table.edit();
    // setText while editing the current record updates the box at once.
    bench.table.fieldByName(Schema::kGroup)->setText(QStringLiteral("Удалённая"));
    QCOMPARE(lookup->currentIndex(), -1);
    QCOMPARE(lookup->text(), QString());
    // Cancel restores the stored group before the operator's choice below.
    bench.table.cancel();

    QVERIFY(bench.show());
    QVERIFY(chooseFromList(lookup, 1)); // the operator's choice
    // Choosing puts the DataSet into Edit and writes the chosen entry into the field.
    QCOMPARE(bench.table.state(), DataSet::State::Edit);
    QCOMPARE(bench.table.fieldByName(Schema::kGroup)->text(), QStringLiteral("ЭС-32"));
}

void TestDbWidgets::lookupUnboundExposesChoiceAndFollowsList()
{
    Bench bench;
    // Without setDataSource the box writes nowhere, and its text is only the entry chosen.
    auto* lookup = bench.add(new DbLookupComboBox);
    lookup->setListSource(&bench.groupSource, Schema::kGroup);
    QCOMPARE(lookup->text(), QString()); // nothing chosen yet
    QVERIFY(bench.show());
    QVERIFY(chooseFromList(lookup, 1));
    QCOMPARE(lookup->text(), QStringLiteral("ЭС-32"));

    // Another part of the program adds a group to the list the box offers.
    bench.groups.append();
    bench.groups.fieldByName(Schema::kGroup)->setText(QStringLiteral("ПК-43"));
    bench.groups.post();
    // The box picks up the posted group without being told, and the earlier choice stays.
    QCOMPARE(lookup->count(), 3);
    QCOMPARE(lookup->text(), QStringLiteral("ЭС-32"));
    QCOMPARE(bench.db.column(Schema::kGruppa, Schema::kGroup).last(), QStringLiteral("ПК-43"));
}

void TestDbWidgets::lookupOffersEntriesInAlphabeticalOrder_data()
{
    QTest::addColumn<QStringList>("stored"); // the list's entries in the order they were added
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("Cyrillic") << QStringList{"ЭС-32", "ТМ-21", "АБ-11", "ПК-43"}
                              << QStringList{"АБ-11", "ПК-43", "ТМ-21", "ЭС-32"} << "ПК-43";
    // Case is ignored, so "Тм-21", "тм-22" and "ТМ-23" sort by their numbers alone.
    QTest::newRow("letter case ignored") << QStringList{"тм-22", "ТМ-23", "Тм-21"}
                                         << QStringList{"Тм-21", "тм-22", "ТМ-23"} << "тм-22";
    QTest::newRow("Ё right after Е") << QStringList{"Жуков Ян", "Ёлкин Лев", "Ежов Пётр", "елисеев Ян", "Ефимов Ян"}
                                     << QStringList{"Ежов Пётр", "елисеев Ян", "Ефимов Ян", "Ёлкин Лев", "Жуков Ян"}
                                     << "Ёлкин Лев";
    QTest::newRow("digits first, Latin after Cyrillic")
        << QStringList{"IT-1", "ТМ-21", "1 курс"} << QStringList{"1 курс", "ТМ-21", "IT-1"} << "IT-1";
}

// The entries come in the order of a Russian list, whatever order they were added in; the one
// chosen is written into the record exactly as it is spelled.
void TestDbWidgets::lookupOffersEntriesInAlphabeticalOrder()
{
    QFETCH(QStringList, stored);
    QFETCH(QStringList, offered);
    QFETCH(QString, chosen);
    // The groups table is filled from stored, in that order.
    Bench bench(stored);
    QVERIFY(bench.db.filled());
    auto* lookup = bench.add(new DbLookupComboBox);
    lookup->setListSource(&bench.groupSource, Schema::kGroup);
    lookup->setDataSource(&bench.source, Schema::kGroup);
    QStringList entries;
    for (int i = 0; i < lookup->count(); ++i)
        entries.append(lookup->itemText(i));
    QCOMPARE(entries, offered);

    const QStringList groupsBefore = bench.db.column(Schema::kMain, Schema::kGroup);
    QVERIFY(bench.show());
    // The index is taken from the expected order, so the choice lands on chosen only if the box's
    // order matches offered.
    QVERIFY(chooseFromList(lookup, offered.indexOf(chosen)));
    QCOMPARE(lookup->text(), chosen);
    // Only the first student changes, since that record is current.
    bench.table.post();
    QStringList groupsAfter = groupsBefore;
    groupsAfter[0] = chosen; // the first student is the current one
    QCOMPARE(bench.db.column(Schema::kMain, Schema::kGroup), groupsAfter);
    // The groups table keeps its insertion order; the sorting is only in what the box offers.
    QCOMPARE(bench.db.column(Schema::kGruppa, Schema::kGroup), stored);
}

VELMORA_TEST_MAIN(TestDbWidgets)

#include "tst_dbwidgets.moc"
