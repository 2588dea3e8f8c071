#pragma once

#include "forms/DialogForm.h"

// The dialog in which the operator finds a student and changes the record.
class TfrmEdit : public DialogForm {
    Q_OBJECT

public:
    explicit TfrmEdit(QWidget* parent = nullptr);
};

extern TfrmEdit* frmEdit;
