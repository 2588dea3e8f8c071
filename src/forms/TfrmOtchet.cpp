#include "forms/TfrmOtchet.h"

#include "common/TahomaFont.h"
#include "forms/FormLook.h"

TfrmOtchet* frmOtchet = nullptr;

TfrmOtchet::TfrmOtchet(QWidget* parent)
    : DialogForm(parent, "frmOtchet", QStringLiteral("ОТЧЕТЫ"), 937, 467, Position::Designed, QPoint(423, 189))
{
    applyFormLook(this, tahoma(11), FormColors::kWindowText);
}
