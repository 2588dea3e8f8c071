#pragma once

#include "forms/DialogForm.h"

// The reports dialog: students whose birth date ends with the typed text.
class TfrmOtchet : public DialogForm {
    Q_OBJECT

public:
    explicit TfrmOtchet(QWidget* parent = nullptr);
};

extern TfrmOtchet* frmOtchet;
