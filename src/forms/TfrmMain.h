#pragma once

#include <QMainWindow>

class DatePicker;
class DbCountLabel;
class DbEdit;
class DbGrid;
class DbLookupComboBox;
class DbNavigator;
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollArea;
class QWindow;
class TDM;

// The main window: the student list with its navigator and read-only detail boxes,
// the four search panels and the main menu.
class TfrmMain : public QMainWindow {
    Q_OBJECT

public:
    explicit TfrmMain(QWidget* parent = nullptr);

    // Binds the data-aware controls to the data module, which is created after this window.
    void bindData(TDM* dm);

    QMenuBar* mm1;
    QAction* N1;
    QAction* N2;
    QAction* N3;
    QAction* N4;
    QAction* N5;
    QMenu* N6;
    QAction* N7;
    QAction* N8;
    QAction* N9;
    QAction* N10;

    QScrollArea* client;
    QLabel* lbl1;
    QLabel* lbl2;
    QLabel* lbl3;
    QLabel* lbl4;
    DbGrid* dbgrd1;
    DbNavigator* dbnvgr1;
    DbEdit* dbedt1;
    DbEdit* dbedt_;
    DbEdit* dbedt2;
    DbEdit* dbedt3;

    QGroupBox* grp1;
    QLabel* lbl5;
    QLineEdit* edt1;
    QPushButton* btn1;
    QPushButton* btn2;
    QPushButton* btn3;
    DbGrid* dbgrd2;
    DbNavigator* dbnvgr2;

    QGroupBox* grp2;
    QLabel* lbl6;
    DatePicker* dtp1;
    QPushButton* btn4;
    QPushButton* btn5;
    QPushButton* btn6;
    DbGrid* dbgrd3;
    DbNavigator* dbnvgr3;

    QGroupBox* grp3;
    QLabel* lbl7;
    DbLookupComboBox* dblkcbb1;
    QPushButton* btn7;
    QPushButton* btn8;
    QPushButton* btn9;
    DbGrid* dbgrd4;
    DbNavigator* dbnvgr4;

    QGroupBox* grp4;
    QLabel* lbl8;
    DbLookupComboBox* dblkcbb2;
    QPushButton* btn10;
    QPushButton* btn11;
    QPushButton* btn12;
    DbGrid* dbgrd5;
    DbNavigator* dbnvgr5;

    // How many students the list holds and each search found.
    DbCountLabel* lbl9;
    DbCountLabel* lbl10;
    DbCountLabel* lbl11;
    DbCountLabel* lbl12;
    DbCountLabel* lbl13;

public slots:
    void FormActivate();
    void N1Click();
    void N2Click();
    void N3Click();
    void N4Click();
    void N5Click();
    void N7Click();
    void N8Click();
    void N9Click();
    void N10Click();

    void btn1Click();
    void btn2Click();
    void btn3Click();
    void btn4Click();
    void btn5Click();
    void btn6Click();
    void btn7Click();
    void btn8Click();
    void btn9Click();
    void btn10Click();
    void btn11Click();
    void btn12Click();

protected:
    // Closing the window settles every pending record first; a refusal keeps the program open.
    void closeEvent(QCloseEvent* event) override;

private:
    void createMenu();
    void createStudentList(QWidget* area);
    void createNamePanel(QWidget* area);
    void createDatePanel(QWidget* area);
    void createGroupPanel(QWidget* area);
    void createSupervisorPanel(QWidget* area);
    void createCounts(QWidget* area);
    void setTabOrder(const QList<QWidget*>& chain);
    void focusWindowChanged(QWindow* window);
    static bool isProgressWindow(const QWindow* window);

    bool m_otherWindowWasActive = false;
    bool m_activatedOnce = false;
};

extern TfrmMain* frmMain;
