#pragma once

#include "forms/DialogForm.h"

// The dialog in which the operator adds one student.
class TfrmInsert : public DialogForm {
    Q_OBJECT

public:
    explicit TfrmInsert(QWidget* parent = nullptr);
};

extern TfrmInsert* frmInsert;
