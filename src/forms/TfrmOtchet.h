#pragma once

#include "forms/DialogForm.h"

class DbCountLabel;
class DbGrid;
class QLabel;
class QLineEdit;
class QPushButton;

// The reports dialog: students whose birth date ends with the typed text.
class TfrmOtchet : public DialogForm {
    Q_OBJECT

public:
    explicit TfrmOtchet(QWidget* parent = nullptr);

    QLabel* lbl5;
    QLineEdit* edt1;
    QPushButton* btn1;
    DbGrid* dbgrd1;
    QPushButton* btn2;
    QPushButton* btn3;
    // How many students the search found, under the grid.
    DbCountLabel* lbl6;

public slots:
    void btn1Click();
    void btn2Click();
    void btn3Click();
};

extern TfrmOtchet* frmOtchet;
