#pragma once

#include "forms/DialogForm.h"

class DbEdit;
class DbLookupComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The dialog in which the operator adds one student: the bound boxes write into the
// new record of the student list, the birth date is copied from a plain box.
class TfrmInsert : public DialogForm {
    Q_OBJECT

public:
    explicit TfrmInsert(QWidget* parent = nullptr);

    QLabel* lbl1;
    QLabel* lbl2;
    QLabel* lbl3;
    QLabel* lbl4;
    QPushButton* btn1;
    DbEdit* dbedt1;
    DbLookupComboBox* dblkcbb1;
    DbLookupComboBox* dblkcbb2;
    QLineEdit* edt1;

public slots:
    void edt1Change();
    void btn1Click();
};

extern TfrmInsert* frmInsert;
