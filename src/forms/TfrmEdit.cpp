/*
 * Runs the edit window for the student list. Bound boxes and a grid show and change the current
 * record of the main table, and a search box moves that record. Saving writes pending control
 * values and then posts and refreshes the table. Searching tries the exact name first and then
 * offers a StudentChoice list of names that begin with the text. The main window's menu command
 * puts the table into edit state before showing this window.
 */
#include "forms/TfrmEdit.h"

#include "common/MessageBoxes.h"
#include "common/TahomaFont.h"
#include "data/Schema.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "dbwidgets/DbEdit.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbLookupComboBox.h"
#include "forms/FormLook.h"
#include "forms/StudentChoice.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Starts null; the main window's edit command shows the window through this pointer, so it must be
// set before that command runs.
TfrmEdit* frmEdit = nullptr;

TfrmEdit::TfrmEdit(QWidget* parent)
    : DialogForm(parent, "frmEdit", QStringLiteral("РЕДАКТИРОВАТЬ ЗАПИСЬ"), 895, 599, Position::ScreenCenter)
{
    applyFormLook(this, tahoma(21), FormColors::kBlue);

    lbl1 = formLabel(this, "lbl1", 163, 248, 45, "ФИО");
    lbl2 = formLabel(this, "lbl2", 36, 312, 172, "ДАТА РОЖДЕНИЯ");
    lbl4 = formLabel(this, "lbl4", 50, 376, 158, "РУКОВОДИТЕЛЬ");
    lbl5 = formLabel(this, "lbl5", 40, 24, 209, "УКАЖИТЕ ФАМИЛИЮ");

    // The name, birth date and supervisor boxes edit the current record of the main data source.
    // The grid below shows the same source, so moving in the grid changes which record these boxes
    // edit.
    dbedt1 = place<DbEdit>(this, "dbedt1", 224, 240, 377, 33);
    dbedt1->setDataSource(DM->dsMain);
    dbedt1->setDataField(Schema::kFio);
    dbedt_ = place<DbEdit>(this, "dbedt_", 224, 304, 377, 33);
    dbedt_->setDataSource(DM->dsMain);
    dbedt_->setDataField(Schema::kBirthDate);
    dblkcbb2 = place<DbLookupComboBox>(this, "dblkcbb2", 224, 368, 377, 33);
    dblkcbb2->setListSource(DM->dsRukov, Schema::kSupervisor);
    dblkcbb2->setDataSource(DM->dsMain, Schema::kSupervisor);
    btn1 = formButton(this, "btn1", 328, 432, 273, 49, "СОХРАНИТЬ");
    dbgrd1 = place<DbGrid>(this, "dbgrd1", 32, 72, 825, 145);
    dbgrd1->setColumns({Schema::kFio, Schema::kBirthDate, Schema::kGroup, Schema::kSupervisor});
    dbgrd1->setDataSource(DM->dsMain);
    btn2 = formButton(this, "btn2", 584, 24, 121, 30, "НАЙТИ");
    edt1 = place<QLineEdit>(this, "edt1", 280, 24, 281, 33);
    btn3 = formButton(this, "btn3", 736, 24, 121, 30, "СБРОС");
    captionFor(lbl1, dbedt1);
    captionFor(lbl2, dbedt_);
    captionFor(lbl4, dblkcbb2);
    captionFor(lbl5, edt1);
    dbgrd1->setAccessibleName(windowTitle());

    setTabOrder(dbedt1, dbedt_);
    setTabOrder(dbedt_, dblkcbb2);
    setTabOrder(dblkcbb2, btn1);
    setTabOrder(btn1, dbgrd1);
    setTabOrder(dbgrd1, btn2);
    setTabOrder(btn2, edt1);
    setTabOrder(edt1, btn3);
    dbedt1->setFocus();

    connect(btn1, &QPushButton::clicked, this, &TfrmEdit::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &TfrmEdit::btn2Click);
    connect(btn3, &QPushButton::clicked, this, &TfrmEdit::btn3Click);
}

void TfrmEdit::btn1Click()
{
    DataSet* table = DM->tblMain;
    // Values still held by the controls are written into the record before the modified check, so
    // changes typed but not yet taken are counted.
    if (table->isEditing())
        table->updateRecord();
    // When nothing has changed, nothing is posted and no message is shown.
    if (!table->modified())
        return;
    table->post();
    // Refreshing after the post re-reads the table, so the grid shows the stored values.
    table->refresh();
    MessageBoxes::showMessage(QStringLiteral("ЗАПИСЬ ОТРЕДАКТИРОВАНА"));
}

void TfrmEdit::btn2Click()
{
    DataSet* table = DM->tblMain;
    const QString typed = edt1->text();
    // The exact lookup uses the untrimmed text; when it succeeds, the method ends with no message.
    if (table->locate(Schema::kFio, typed))
        return;
    // Nobody of that whole name: the box asks for a surname, so the students whose name begins
    // with the text are offered to pick from.
    const QString beginning = typed.trimmed();
    // Text made only of spaces counts as empty, so a blank box gives a hint instead of a search.
    if (beginning.isEmpty()) {
        MessageBoxes::showMessage(QStringLiteral("Введите фамилию студента (или начало ФИО) и нажмите «НАЙТИ»."));
        return;
    }
    // rowsBeginningWith gets the index of the name column and the trimmed text; an empty result
    // means that no name begins with the text.
    const std::vector<int> rows = table->rowsBeginningWith(table->fieldByName(Schema::kFio)->index(), beginning);
    if (rows.empty()) {
        MessageBoxes::showMessage(QStringLiteral("Студент «%1» не найден").arg(beginning));
        return;
    }
    // The dialog reads the table by reference while it is open and is destroyed on return, so the
    // rows are not changed in between.
    StudentChoice choice(beginning, *table, rows, this);
    // Cancel, Escape, or an accept with no current row leaves the table's position as it was.
    if (choice.exec() == QDialog::Accepted && choice.chosenRow() >= 0)
        table->moveTo(choice.chosenRow());
}

void TfrmEdit::btn3Click()
{
    // Only the search text is cleared; the current record stays where the last search put it.
    edt1->clear();
}
