#include "forms/TfrmSprav.h"

#include "common/TahomaFont.h"
#include "forms/FormLook.h"

TfrmSprav* frmSprav = nullptr;

TfrmSprav::TfrmSprav(QWidget* parent)
    : DialogForm(parent, "frmSprav", QStringLiteral("СПРАВОЧНИКИ"), 760, 433, Position::ScreenCenter)
{
    applyFormLook(this, tahoma(11), FormColors::kWindowText);
}
