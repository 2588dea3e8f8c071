/*
 * Runs the new-record window. Bound boxes write the name, group and supervisor into the main
 * table's record. The birth date comes from a plain line edit, whose text is copied into the birth
 * date field on each change and again on save. Saving posts the record, writes the stored date
 * back into the box while its signals are blocked, and refreshes the table.
 */
#include "forms/TfrmInsert.h"

#include "common/MessageBoxes.h"
#include "common/TahomaFont.h"
#include "data/Schema.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "db/DataSource.h"
#include "dbwidgets/DbEdit.h"
#include "dbwidgets/DbLookupComboBox.h"
#include "forms/FormLook.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

// Starts null; the main window's new-record command shows the window through this pointer.
TfrmInsert* frmInsert = nullptr;

TfrmInsert::TfrmInsert(QWidget* parent)
    : DialogForm(parent, "frmInsert", QStringLiteral("НОВАЯ ЗАПИСЬ"), 624, 362, Position::ScreenCenter)
{
    applyFormLook(this, tahoma(21), FormColors::kBlue);

    lbl1 = formLabel(this, "lbl1", 147, 32, 45, "ФИО");
    lbl2 = formLabel(this, "lbl2", 20, 104, 172, "ДАТА РОЖДЕНИЯ");
    lbl3 = formLabel(this, "lbl3", 116, 168, 76, "ГРУППА");
    lbl4 = formLabel(this, "lbl4", 34, 232, 158, "РУКОВОДИТЕЛЬ");

    btn1 = formButton(this, "btn1", 224, 296, 257, 33, "СОХРАНИТЬ");
    dbedt1 = place<DbEdit>(this, "dbedt1", 224, 32, 345, 33);
    dbedt1->setDataSource(DM->dsMain);
    dbedt1->setDataField(Schema::kFio);
    dblkcbb1 = place<DbLookupComboBox>(this, "dblkcbb1", 224, 160, 345, 33);
    dblkcbb1->setListSource(DM->dsGruppa, Schema::kGroup);
    dblkcbb1->setDataSource(DM->dsMain, Schema::kGroup);
    dblkcbb2 = place<DbLookupComboBox>(this, "dblkcbb2", 224, 224, 345, 33);
    dblkcbb2->setListSource(DM->dsRukov, Schema::kSupervisor);
    dblkcbb2->setDataSource(DM->dsMain, Schema::kSupervisor);
    edt1 = place<QLineEdit>(this, "edt1", 224, 96, 345, 33);
    captionFor(lbl1, dbedt1);
    captionFor(lbl2, edt1);
    captionFor(lbl3, dblkcbb1);
    captionFor(lbl4, dblkcbb2);

    // Tab starts at the save button and ends at the date box, and focus also starts on the save
    // button.
    setTabOrder(btn1, dbedt1);
    setTabOrder(dbedt1, dblkcbb1);
    setTabOrder(dblkcbb1, dblkcbb2);
    setTabOrder(dblkcbb2, edt1);
    btn1->setFocus();

    connect(edt1, &QLineEdit::textChanged, this, &TfrmInsert::edt1Change);
    connect(btn1, &QPushButton::clicked, this, &TfrmInsert::btn1Click);
}

void TfrmInsert::edt1Change()
{
    // After a save the record is browsed again; typing here edits it, as typing into a bound box would.
    DM->dsMain->editForControl();
    // Each change rewrites the whole field, so the field holds the box's full current text.
    DM->tblMain->fieldByName(Schema::kBirthDate)->setText(edt1->text());
}

void TfrmInsert::btn1Click()
{
    DataSet* table = DM->tblMain;
    if (table->isEditing())
        table->updateRecord();
    // When nothing has changed, nothing is posted and no message is shown.
    if (!table->modified())
        return;
    Field* birthDate = table->fieldByName(Schema::kBirthDate);
    // The date is set again from the box just before the post, so the posted value is the box's
    // current text.
    birthDate->setText(edt1->text());
    table->post();
    {
        // The box shows the date as it was stored (in the program's form); that is no new typing.
        const QSignalBlocker quiet(edt1);
        // Without the blocker, setText would fire edt1Change, which would put the record back into
        // editing and set the field again after the post.
        edt1->setText(birthDate->asString());
    }
    table->refresh();
    MessageBoxes::showMessage(QStringLiteral("ЗАПИСЬ ДОБАВЛЕНА В БАЗУ ДАННЫХ"));
}
