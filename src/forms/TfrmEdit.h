#pragma once

#include "forms/DialogForm.h"

class DbEdit;
class DbGrid;
class DbLookupComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The dialog in which the operator finds a student by full name and changes the record.
class TfrmEdit : public DialogForm {
    Q_OBJECT

public:
    explicit TfrmEdit(QWidget* parent = nullptr);

    QLabel* lbl1;
    QLabel* lbl2;
    QLabel* lbl4;
    QLabel* lbl5;
    DbEdit* dbedt1;
    DbEdit* dbedt_;
    DbLookupComboBox* dblkcbb2;
    QPushButton* btn1;
    DbGrid* dbgrd1;
    QPushButton* btn2;
    QLineEdit* edt1;
    QPushButton* btn3;

public slots:
    void btn1Click();
    void btn2Click();
    void btn3Click();
};

extern TfrmEdit* frmEdit;
