#pragma once

#include "forms/DialogForm.h"

class DbGrid;
class DbNavigator;

// The reference books: the list of groups (left) and the list of supervisors (right),
// each a grid with its navigator; the data-aware controls do all the work.
class TfrmSprav : public DialogForm {
    Q_OBJECT

public:
    explicit TfrmSprav(QWidget* parent = nullptr);

    DbGrid* dbgrd2;
    DbNavigator* dbnvgr1;
    DbNavigator* dbnvgr2;
    DbGrid* dbgrd1;
};

extern TfrmSprav* frmSprav;
