#pragma once

#include "intake/IntakeColumns.h"
#include "intake/IntakeReview.h"
#include "intake/IntakeSheet.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class IntakeModel;

// "ЗАГРУЗКА СПИСКА": a list of new students from a spreadsheet file, every row shown with what
// becomes of it before anything is written; "ЗАГРУЗИТЬ" archives the database as "АРХИВАЦИЯ"
// does and then adds the new students in one transaction.
class TfrmZagruzka : public QDialog {
    Q_OBJECT

public:
    explicit TfrmZagruzka(QWidget* parent = nullptr);
    ~TfrmZagruzka() override;

    // Reads the list and shows what becomes of its rows; a file that cannot be read is reported
    // in an error box and the window shows no list. False when it was not read.
    bool openFile(const QString& path);

    QLabel* lbl1;
    QLineEdit* edt1;
    QPushButton* btn1;
    QGroupBox* grp1;
    QComboBox* cbbHeader;
    QComboBox* cbbFio1;
    QComboBox* cbbFio2;
    QComboBox* cbbFio3;
    QComboBox* cbbBirthDate;
    QComboBox* cbbGroup;
    QComboBox* cbbSupervisor;
    QCheckBox* chk1;
    QLabel* lblProblem;
    QLabel* lblNew;
    QLabel* lblPresent;
    QLabel* lblErrors;
    QLabel* lblSimilar;
    QLabel* lblReferences;
    QTableView* grd1;
    QPushButton* btn2;
    QPushButton* btn3;

public slots:
    void btn1Click();
    void edt1ReturnPressed();
    void btn2Click();
    void btn3Click();

private:
    QComboBox* columnBox(const char* name);
    void fillColumnBoxes();
    void showColumns();
    void columnsChosen();
    void forgetList();
    void fillHeaderBox();
    void headerChosen();
    // The operator ticked or cleared the row of a line: it is loaded or left out.
    void rowTicked(int line, bool load);
    void review();
    void showNoList(const QString& problem);

    IntakeModel* m_model;
    QString m_path;
    std::optional<IntakeSheet> m_sheet;
    IntakeBaseline m_baseline;
    IntakeColumns m_columns;
    IntakeReview m_review;
    IntakeChoices m_choices;
};
