#include "forms/TfrmInsert.h"

#include "common/TahomaFont.h"
#include "forms/FormLook.h"

TfrmInsert* frmInsert = nullptr;

TfrmInsert::TfrmInsert(QWidget* parent)
    : DialogForm(parent, "frmInsert", QStringLiteral("НОВАЯ ЗАПИСЬ"), 624, 362, Position::ScreenCenter)
{
    applyFormLook(this, tahoma(21), FormColors::kBlue);
}
