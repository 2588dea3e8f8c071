#pragma once

#include "forms/DialogForm.h"

// The reference books: the list of groups and the list of supervisors.
class TfrmSprav : public DialogForm {
    Q_OBJECT

public:
    explicit TfrmSprav(QWidget* parent = nullptr);
};

extern TfrmSprav* frmSprav;
