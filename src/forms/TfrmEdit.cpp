#include "forms/TfrmEdit.h"

#include "common/TahomaFont.h"
#include "forms/FormLook.h"

TfrmEdit* frmEdit = nullptr;

TfrmEdit::TfrmEdit(QWidget* parent)
    : DialogForm(parent, "frmEdit", QStringLiteral("РЕДАКТИРОВАТЬ ЗАПИСЬ"), 895, 599, Position::ScreenCenter)
{
    applyFormLook(this, tahoma(21), FormColors::kBlue);
}
