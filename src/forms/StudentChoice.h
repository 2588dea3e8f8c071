#pragma once

#include <QDialog>

#include <vector>

class DataSet;
class QLabel;
class QPushButton;
class QTableView;
class StudentChoiceModel;

// "НАЙТИ" of "РЕДАКТИРОВАТЬ ЗАПИСЬ" found nobody by the whole name: this window says so and
// offers the students whose name begins with the typed text, to pick one from by name, birth
// date and group ("OK" or a double click; "Отмена" or Escape picks nobody).
class StudentChoice : public QDialog {
    Q_OBJECT

public:
    // rows are rows of students, which stays unchanged while the window is open.
    StudentChoice(const QString& typed, const DataSet& students, const std::vector<int>& rows,
                  QWidget* parent = nullptr);
    ~StudentChoice() override;

    // The row of the data set picked, or -1 when none was.
    int chosenRow() const;

    QLabel* lblMessage;
    QTableView* grdStudents;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    StudentChoiceModel* m_model;
};
