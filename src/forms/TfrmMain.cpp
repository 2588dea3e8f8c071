/*
 * Builds and runs the main window. A fixed-size client area inside a scroll area holds the student
 * list, four search panels and count labels, all placed at absolute coordinates. Construction only
 * creates and places the controls, and bindData must run afterwards to attach them to the data
 * module's sources. Menu commands open the other windows or act on the main table through DM, and
 * each search panel's three buttons search with, print or close that panel's own query. Focus
 * changes between the program's windows are tracked, so that returning to this window resets the
 * date picker to today.
 */
#include "forms/TfrmMain.h"

#include "common/DateText.h"
#include "common/MessageBoxes.h"
#include "common/TahomaFont.h"
#include "data/Schema.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "dbwidgets/DbCountLabel.h"
#include "dbwidgets/DbEdit.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbLookupComboBox.h"
#include "dbwidgets/DbNavigator.h"
#include "export/PrintZapros.h"
#include "forms/DatePicker.h"
#include "forms/FormLook.h"
#include "forms/TfrmEdit.h"
#include "forms/TfrmInsert.h"
#include "forms/TfrmOtchet.h"
#include "forms/TfrmSprav.h"
#include "forms/TfrmZagruzka.h"
#include "service/Archive.h"
#include "service/UserGuide.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QWindow>

// Starts null; other code reaches the main window through this pointer.
TfrmMain* frmMain = nullptr;

namespace {

// The controls reach this far across and down; the client area scrolls when the window is smaller.
// The counts under the search panels reach below them.
constexpr int kClientWidth = 1594;
// Worked bounds: the last panel starts at 1208 and is 385 wide, so it ends at 1593. The detail
// boxes start at 1376 and are at most 218 wide, so they end at 1594. A count label starts at 815
// and is 25 high, so it ends at 840.
constexpr int kClientHeight = 845;

QPushButton* button(QWidget* parent, const char* name, int left, const char* caption)
{
    // Every search button sits at top 112 of its panel and is 90 by 25; only the left edge
    // differs.
    return formButton(parent, name, left, 112, 90, 25, caption);
}

QGroupBox* panel(QWidget* parent, const char* name, int left, const char* caption)
{
    // All four panels share top 496 and a size of 385 by 313. The callers pass left edges 8, 408,
    // 808 and 1208, which leaves a 15-pixel gap between panels.
    QGroupBox* box = place<QGroupBox>(parent, name, left, 496, 385, 313);
    box->setTitle(QString::fromUtf8(caption));
    return box;
}

// The grid of found students is named after its panel; so is its navigator.
DbGrid* resultGrid(QGroupBox* panel, const char* name)
{
    DbGrid* grid = place<DbGrid>(panel, name, 16, 144, 353, 113);
    // The panel's title must already be set, as panel() does; otherwise the grid's accessible name
    // would be empty.
    grid->setAccessibleName(panel->title());
    return grid;
}

DbNavigator* resultNavigator(QGroupBox* panel, const char* name)
{
    DbNavigator* navigator = place<DbNavigator>(panel, name, 16, 264, 350, 33);
    navigator->setAccessibleName(QStringLiteral("Навигатор: ") + panel->title());
    return navigator;
}

// The count of a search panel stands under it, in line with its grid.
DbCountLabel* foundLabel(QWidget* parent, const char* name, const QGroupBox* panel)
{
    // geometry().bottom() is top plus height minus one. For a panel at 496 that is 313 high, this
    // gives 808, so the label's top is 808 + 7 = 815. The panel must be placed before this is
    // called.
    auto* label = place<DbCountLabel>(parent, name, panel->x() + 16, panel->geometry().bottom() + 7, 353, 25);
    label->setPrefix(QStringLiteral("Найдено: "));
    return label;
}

DbEdit* detailBox(QWidget* parent, const char* name, int top, int width)
{
    DbEdit* box = place<DbEdit>(parent, name, 1376, top, width, 33);
    // The detail boxes only show the current record; editing happens in the edit and new-record
    // windows.
    box->setReadOnly(true);
    return box;
}

} // namespace

TfrmMain::TfrmMain(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("СОЗДАНИЕ ПРИЗЫВНОГО СПИСКА СТУДЕНТОВ КОЛЛЕДЖА"));
    resize(1416, 730);
    createMenu();

    // The area inside is not resized to fit, so a 1416 by 730 window shows scroll bars over the
    // 1594 by 845 area.
    client = new QScrollArea(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFrameShape(QFrame::NoFrame);
    client->setFocusPolicy(Qt::NoFocus); // the area only scrolls; the tab order starts at the student list
    client->setWidgetResizable(false);
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("clientArea"));
    area->setFixedSize(kClientWidth, kClientHeight);
    applyFormLook(area, tahoma(21), FormColors::kNavy);
    // The colour is set on the scroll area, so the space around the fixed area shows the
    // button-face colour.
    QPalette background = client->palette();
    background.setColor(QPalette::Window, FormColors::kBtnFace);
    client->setPalette(background);
    client->setWidget(area);
    setCentralWidget(client);

    // The panels must exist before createCounts runs, because it places each count label from its
    // panel's geometry.
    createStudentList(area);
    createNamePanel(area);
    createDatePanel(area);
    createGroupPanel(area);
    createSupervisorPanel(area);
    createCounts(area);

    // Consecutive pairs go to QWidget::setTabOrder. Tab therefore runs from the list and its boxes
    // through each panel's grid, buttons and input in turn.
    setTabOrder({dbgrd1, dbedt1, dbedt_, dbedt2, dbedt3,     //
                 dbgrd2, btn1,   btn2,   btn3,   edt1,       // "ПОИСК ПО ФИО"
                 btn4,   btn5,   btn6,   dbgrd3, dtp1,       // "ПОИСК ПО ДАТЕ РОЖДЕНИЯ"
                 btn7,   btn8,   btn9,   dbgrd4, dblkcbb1,   // "ПОИСК ПО ГРУППЕ"
                 btn10,  btn11,  btn12,  dbgrd5, dblkcbb2}); // "ПОИСК ПО РУКОВОДИТЕЛЮ"

    // This application-wide signal reports every change of focus window, including this window's
    // own dialogs and message boxes.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TfrmMain::focusWindowChanged);
    dbgrd1->setFocus();
}

void TfrmMain::createMenu()
{
    mm1 = new QMenuBar(this);
    mm1->setObjectName(QStringLiteral("mm1"));
    setMenuBar(mm1);
    // Adds a top-level action directly to the menu bar; only N6 is a submenu, and it holds N7 and
    // N8.
    const auto item = [this](const char* name, const char* caption) {
        QAction* action = mm1->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    N1 = item("N1", "НОВАЯ ЗАПИСЬ");
    N2 = item("N2", "РЕДАКТИРОВАТЬ ЗАПИСЬ");
    N3 = item("N3", "СПРАВОЧНИКИ");
    N10 = item("N10", "ЗАГРУЗКА СПИСКА");
    N4 = item("N4", "ОТЧЕТЫ");
    N5 = item("N5", "АРХИВАЦИЯ");
    N6 = mm1->addMenu(QStringLiteral("О ПРОГРАММЕ"));
    N6->setObjectName(QStringLiteral("N6"));
    N7 = N6->addAction(QStringLiteral("РАЗРАБОТЧИК"));
    N7->setObjectName(QStringLiteral("N7"));
    N8 = N6->addAction(QStringLiteral("РУКОВОДСТВО ПОЛЬЗОВАТЕЛЯ"));
    N8->setObjectName(QStringLiteral("N8"));
    N9 = item("N9", "ВЫХОД");

    // N6 gets no handler, since it only opens its submenu.
    connect(N1, &QAction::triggered, this, &TfrmMain::N1Click);
    connect(N2, &QAction::triggered, this, &TfrmMain::N2Click);
    connect(N3, &QAction::triggered, this, &TfrmMain::N3Click);
    connect(N4, &QAction::triggered, this, &TfrmMain::N4Click);
    connect(N5, &QAction::triggered, this, &TfrmMain::N5Click);
    connect(N7, &QAction::triggered, this, &TfrmMain::N7Click);
    connect(N8, &QAction::triggered, this, &TfrmMain::N8Click);
    connect(N9, &QAction::triggered, this, &TfrmMain::N9Click);
    connect(N10, &QAction::triggered, this, &TfrmMain::N10Click);
}

void TfrmMain::createStudentList(QWidget* area)
{
    lbl1 = formLabel(area, "lbl1", 1296, 40, 45, "ФИО");
    lbl2 = formLabel(area, "lbl2", 1168, 112, 172, "ДАТА РОЖДЕНИЯ");
    lbl3 = formLabel(area, "lbl3", 1264, 184, 76, "ГРУППА");
    lbl4 = formLabel(area, "lbl4", 1184, 264, 158, "РУКОВОДИТЕЛЬ");

    // The list is read-only; its navigator and the four detail boxes follow the same data source
    // once bindData runs.
    dbgrd1 = place<DbGrid>(area, "dbgrd1", 8, 0, 1122, 417);
    dbgrd1->setReadOnly(true);
    dbgrd1->setColumns({Schema::kFio, Schema::kBirthDate, Schema::kGroup, Schema::kSupervisor});
    dbnvgr1 = place<DbNavigator>(area, "dbnvgr1", 8, 424, 1120, 41);
    dbedt1 = detailBox(area, "dbedt1", 32, 217);
    dbedt_ = detailBox(area, "dbedt_", 104, 218);
    dbedt2 = detailBox(area, "dbedt2", 176, 217);
    dbedt3 = detailBox(area, "dbedt3", 256, 218);
    dbgrd1->setAccessibleName(QStringLiteral("Список студентов"));
    dbnvgr1->setAccessibleName(QStringLiteral("Навигатор: список студентов"));
    captionFor(lbl1, dbedt1);
    captionFor(lbl2, dbedt_);
    captionFor(lbl3, dbedt2);
    captionFor(lbl4, dbedt3);
}

void TfrmMain::createNamePanel(QWidget* area)
{
    grp1 = panel(area, "grp1", 8, "ПОИСК ПО ФИО");
    lbl5 = formLabel(grp1, "lbl5", 16, 40, 209, "УКАЖИТЕ ФАМИЛИЮ");
    edt1 = place<QLineEdit>(grp1, "edt1", 16, 72, 353, 33);
    captionFor(lbl5, edt1);
    btn1 = button(grp1, "btn1", 16, "НАЙТИ");
    btn2 = button(grp1, "btn2", 144, "ПЕЧАТЬ");
    btn3 = button(grp1, "btn3", 272, "СБРОС");
    dbgrd2 = resultGrid(grp1, "dbgrd2");
    dbnvgr2 = resultNavigator(grp1, "dbnvgr2");
    connect(btn1, &QPushButton::clicked, this, &TfrmMain::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &TfrmMain::btn2Click);
    connect(btn3, &QPushButton::clicked, this, &TfrmMain::btn3Click);
}

void TfrmMain::createDatePanel(QWidget* area)
{
    grp2 = panel(area, "grp2", 408, "ПОИСК ПО ДАТЕ РОЖДЕНИЯ");
    lbl6 = formLabel(grp2, "lbl6", 16, 40, 273, "УКАЖИТЕ ДАТУ РОЖДЕНИЯ");
    dtp1 = place<DatePicker>(grp2, "dtp1", 16, 72, 353, 33);
    dtp1->setCalendarPopup(true);
    dtp1->setDisplayFormat(shortDateFormat());
    captionFor(lbl6, dtp1);
    btn4 = button(grp2, "btn4", 16, "НАЙТИ");
    btn5 = button(grp2, "btn5", 144, "ПЕЧАТЬ");
    btn6 = button(grp2, "btn6", 272, "СБРОС");
    dbgrd3 = resultGrid(grp2, "dbgrd3");
    dbnvgr3 = resultNavigator(grp2, "dbnvgr3");
    connect(btn4, &QPushButton::clicked, this, &TfrmMain::btn4Click);
    connect(btn5, &QPushButton::clicked, this, &TfrmMain::btn5Click);
    connect(btn6, &QPushButton::clicked, this, &TfrmMain::btn6Click);
}

void TfrmMain::createGroupPanel(QWidget* area)
{
    grp3 = panel(area, "grp3", 808, "ПОИСК ПО ГРУППЕ");
    lbl7 = formLabel(grp3, "lbl7", 16, 40, 177, "УКАЖИТЕ ГРУППУ");
    dblkcbb1 = place<DbLookupComboBox>(grp3, "dblkcbb1", 16, 72, 353, 33);
    captionFor(lbl7, dblkcbb1);
    btn7 = button(grp3, "btn7", 16, "НАЙТИ");
    btn8 = button(grp3, "btn8", 144, "ПЕЧАТЬ");
    btn9 = button(grp3, "btn9", 272, "СБРОС");
    dbgrd4 = resultGrid(grp3, "dbgrd4");
    dbnvgr4 = resultNavigator(grp3, "dbnvgr4");
    connect(btn7, &QPushButton::clicked, this, &TfrmMain::btn7Click);
    connect(btn8, &QPushButton::clicked, this, &TfrmMain::btn8Click);
    connect(btn9, &QPushButton::clicked, this, &TfrmMain::btn9Click);
}

void TfrmMain::createSupervisorPanel(QWidget* area)
{
    grp4 = panel(area, "grp4", 1208, "ПОИСК ПО РУКОВОДИТЕЛЮ");
    lbl8 = formLabel(grp4, "lbl8", 16, 40, 261, "УКАЖИТЕ РУКОВОДИТЕЛЯ");
    dblkcbb2 = place<DbLookupComboBox>(grp4, "dblkcbb2", 16, 72, 353, 33);
    captionFor(lbl8, dblkcbb2);
    btn10 = button(grp4, "btn10", 16, "НАЙТИ");
    btn11 = button(grp4, "btn11", 144, "ПЕЧАТЬ");
    btn12 = button(grp4, "btn12", 272, "СБРОС");
    dbgrd5 = resultGrid(grp4, "dbgrd5");
    dbnvgr5 = resultNavigator(grp4, "dbnvgr5");
    connect(btn10, &QPushButton::clicked, this, &TfrmMain::btn10Click);
    connect(btn11, &QPushButton::clicked, this, &TfrmMain::btn11Click);
    connect(btn12, &QPushButton::clicked, this, &TfrmMain::btn12Click);
}

void TfrmMain::createCounts(QWidget* area)
{
    // Beside the list's navigator, in the free space under the detail boxes.
    lbl9 = place<DbCountLabel>(area, "lbl9", 1144, 432, 353, 25);
    lbl9->setPrefix(QStringLiteral("Всего: "));
    lbl10 = foundLabel(area, "lbl10", grp1);
    lbl11 = foundLabel(area, "lbl11", grp2);
    lbl12 = foundLabel(area, "lbl12", grp3);
    lbl13 = foundLabel(area, "lbl13", grp4);
}

void TfrmMain::setTabOrder(const QList<QWidget*>& chain)
{
    // The loop starts at 1 so that each widget is linked to the one before it. A chain of n
    // widgets makes n-1 calls, and a chain of one widget or none makes no call. This class's own
    // setTabOrder hides the base one, hence the qualified call.
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TfrmMain::bindData(TDM* dm)
{
    // Within each panel, the grid, the navigator and, further down, the count label share one
    // source, so all three follow the same query.
    dbgrd1->setDataSource(dm->dsMain);
    dbnvgr1->setDataSource(dm->dsMain);
    dbedt1->setDataSource(dm->dsMain);
    dbedt1->setDataField(Schema::kFio);
    dbedt_->setDataSource(dm->dsMain);
    dbedt_->setDataField(Schema::kBirthDate);
    dbedt2->setDataSource(dm->dsMain);
    dbedt2->setDataField(Schema::kGroup);
    dbedt3->setDataSource(dm->dsMain);
    dbedt3->setDataField(Schema::kSupervisor);

    dbgrd2->setDataSource(dm->dsZapros1);
    dbnvgr2->setDataSource(dm->dsZapros1);
    dbgrd3->setDataSource(dm->dsZapros2);
    dbnvgr3->setDataSource(dm->dsZapros2);
    dblkcbb1->setListSource(dm->dsGruppa, Schema::kGroup);
    dbgrd4->setDataSource(dm->dsZapros3);
    dbnvgr4->setDataSource(dm->dsZapros3);
    dblkcbb2->setListSource(dm->dsRukov, Schema::kSupervisor);
    dbgrd5->setDataSource(dm->dsZapros4);
    dbnvgr5->setDataSource(dm->dsZapros4);

    // Each count label is given its source together with the grid that shows it.
    lbl9->setDataSource(dm->dsMain, dbgrd1);
    lbl10->setDataSource(dm->dsZapros1, dbgrd2);
    lbl11->setDataSource(dm->dsZapros2, dbgrd3);
    lbl12->setDataSource(dm->dsZapros3, dbgrd4);
    lbl13->setDataSource(dm->dsZapros4, dbgrd5);
}

bool TfrmMain::isProgressWindow(const QWindow* window)
{
    // A progress window of a long export or archiving is part of that command, not another window.
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        // Only the first top-level widget whose native window matches is checked; a window with no
        // matching widget is not a progress window.
        if (widget->windowHandle() == window)
            return qobject_cast<const QProgressDialog*>(widget) != nullptr;
    }
    return false;
}

void TfrmMain::focusWindowChanged(QWindow* window)
{
    // The window is activated when it comes back from another window of the program
    // (a dialog, a message box), not when the operator returns from another program.
    // Drop-down lists and the calendar are part of this window, not other windows.
    if (!window || window->type() == Qt::Popup || window->type() == Qt::ToolTip || isProgressWindow(window))
        return;
    // Popups, tool tips, progress windows and a null window change neither flag; any other window
    // of the program marks that this window was left.
    if (window != windowHandle()) {
        m_otherWindowWasActive = true;
        return;
    }
    // The first activation also runs FormActivate, so the picker shows today from the start; after
    // that it runs only once another window has been active.
    if (m_otherWindowWasActive || !m_activatedOnce) {
        m_activatedOnce = true;
        m_otherWindowWasActive = false;
        FormActivate();
    }
}

void TfrmMain::FormActivate()
{
    // Resets the date search box to today, discarding any date picked before.
    dtp1->setDate(QDate::currentDate());
}

void TfrmMain::N1Click()
{
    // The table is moved to its first record, then insert and edit are called, so the new-record
    // window opens on a record in edit state.
    DM->tblMain->first();
    DM->tblMain->insert();
    DM->tblMain->edit();
    frmInsert->showModal();
}

void TfrmMain::N2Click()
{
    // The current record is put into edit state before the window opens, so its bound boxes edit
    // the record selected in the list.
    DM->tblMain->edit();
    frmEdit->showModal();
}

void TfrmMain::N3Click()
{
    frmSprav->showModal();
}

void TfrmMain::N4Click()
{
    frmOtchet->showModal();
}

void TfrmMain::N5Click()
{
    // The archive is made from the connection into the current working directory and dated today;
    // the returned path is shown with the platform's separators.
    const QString archive = Archive::makeShowingProgress(*DM->con1, QDir::currentPath(), QDate::currentDate());
    MessageBoxes::showMessage(
        QStringLiteral("Архив базы данных сохранён в файле «%1».").arg(QDir::toNativeSeparators(archive)));
}

void TfrmMain::N7Click()
{
    // %1 appears twice, and both places take the application name.
    MessageBoxes::showInformation(QStringLiteral("%1 — составление призывного списка студентов колледжа.\n\n"
                                                 "Разработка: команда %1, 2026 год.")
                                      .arg(QCoreApplication::applicationName()));
}

void TfrmMain::N8Click()
{
    UserGuide::open();
}

void TfrmMain::N9Click()
{
    // What was typed and left pending is stored first; when the database refuses it, the error
    // box tells why and the program stays open with the record pending.
    DM->settlePending();
    QApplication::quit();
}

void TfrmMain::N10Click()
{
    // The window reads the list anew each time; it is made for one intake and then goes away.
    TfrmZagruzka window(this);
    // exec blocks until the window closes, and the window is destroyed on return.
    window.exec();
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // Refused until the pending records are settled: an exception leaves the event refused.
    event->ignore();
    // Only a normal return from settlePending reaches accept; with no data module, nothing is
    // settled and the close goes ahead.
    if (DM)
        DM->settlePending();
    event->accept();
}

void TfrmMain::btn1Click()
{
    // A trailing '%' is added to the typed text before the search, so 'Ив' is passed as 'Ив%'.
    DM->searchStudents(DM->qryZapros1, Schema::kFio, edt1->text() + QLatin1Char('%'));
    // After the search, the box is rewritten with the text of field 1 of the query's current row.
    edt1->setText(DM->qryZapros1->fields(1)->text());
}

void TfrmMain::btn2Click()
{
    PrintZapros(DM->qryZapros1);
}

void TfrmMain::btn3Click()
{
    // Closing the query empties its grid and navigator. This reset also clears the name box, while
    // the other three reset buttons leave their inputs as they are.
    DM->qryZapros1->close();
    edt1->clear();
}

void TfrmMain::btn4Click()
{
    // A date typed in part is not searched for: the date the box held before is not what the operator sees.
    const QDate date = dtp1->shownDate();
    // shownDate reads what the box displays, so a half-typed date comes back invalid here.
    if (!date.isValid()) {
        // The example date goes through dateAsTyped, so it appears the way the operator would type
        // it.
        MessageBoxes::showMessage(QStringLiteral("Дата рождения «%1» указана не полностью или с ошибкой. Укажите "
                                                 "день, месяц и год, например %2.")
                                      .arg(dtp1->shownText(), dateAsTyped(QDate(2009, 11, 14))));
        return;
    }
    // The date is converted by dateToText for the search, not passed in the form the box shows.
    DM->searchStudents(DM->qryZapros2, Schema::kBirthDate, dateToText(date));
}

void TfrmMain::btn5Click()
{
    PrintZapros(DM->qryZapros2);
}

void TfrmMain::btn6Click()
{
    DM->qryZapros2->close();
}

void TfrmMain::btn7Click()
{
    // The group and supervisor searches pass the combo box's current text as it stands, including
    // an empty text.
    DM->searchStudents(DM->qryZapros3, Schema::kGroup, dblkcbb1->text());
}

void TfrmMain::btn8Click()
{
    PrintZapros(DM->qryZapros3);
}

void TfrmMain::btn9Click()
{
    DM->qryZapros3->close();
}

void TfrmMain::btn10Click()
{
    DM->searchStudents(DM->qryZapros4, Schema::kSupervisor, dblkcbb2->text());
}

void TfrmMain::btn11Click()
{
    PrintZapros(DM->qryZapros4);
}

void TfrmMain::btn12Click()
{
    DM->qryZapros4->close();
}
