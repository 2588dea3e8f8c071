// Every control the operator can reach has a name a screen reader speaks: edit and lookup
// boxes after their captions, grids after their panel or dialog, navigator buttons after
// what they do.

#include "HelperChecks.h"
#include "TestProgram.h"

#include "common/MessageBoxes.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "dbwidgets/DbCountLabel.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbNavigator.h"
#include "forms/TfrmEdit.h"
#include "forms/TfrmInsert.h"
#include "forms/TfrmMain.h"
#include "forms/TfrmOtchet.h"
#include "forms/TfrmSprav.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

namespace {

QString ownName(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible ? accessible->text(QAccessible::Name) : QString();
}

// What a screen reader says a control is: the caption that labels it or, without one, its
// own name. (A combo box's own name on Linux is the value it shows; the panel a control sits
// in labels it too, and is spoken as its parent.)
QString spokenName(QWidget* widget)
{
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible)
        return {};
    for (const auto& [other, relation] : accessible->relations(QAccessible::Label)) {
        if (qobject_cast<const QLabel*>(other->object()))
            return other->text(QAccessible::Name);
    }
    return accessible->text(QAccessible::Name);
}

// The names from the window down to the control, as a screen reader walks them.
QString spokenPath(QWidget* widget)
{
    QStringList names;
    for (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget); accessible;
         accessible = accessible->parent()) {
        const QString name = accessible->text(QAccessible::Name);
        if (!name.isEmpty())
            names.prepend(name);
        if (accessible->object() && accessible->object()->isWidgetType() &&
            static_cast<QWidget*>(accessible->object())->isWindow())
            break;
    }
    return names.join(QStringLiteral(" / "));
}

// The controls of a window that can take the focus, each once: the inner edit of a date
// box or a combo box belongs to its box.
QList<QWidget*> focusableControls(QWidget* window)
{
    QList<QWidget*> controls;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->window() != window || widget->focusPolicy() == Qt::NoFocus || widget->focusProxy() ||
            !widget->isVisibleTo(window))
            continue;
        const QWidget* parent = widget->parentWidget();
        if (qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent))
            continue;
        controls.append(widget);
    }
    return controls;
}

// "objectName of the control (with its panel where it has one)" -> the name spoken.
using Names = QMap<QString, QString>;

QString key(const QWidget* control, const QWidget* window)
{
    QStringList parts{control->objectName()};
    for (const QWidget* parent = control->parentWidget(); parent && parent != window; parent = parent->parentWidget()) {
        if (parent->objectName().startsWith(QStringLiteral("grp")))
            parts.prepend(parent->objectName());
    }
    return parts.join(QLatin1Char('/'));
}

// Presses the button a screen reader reads as name among the children of a control, as the
// reader's own "press" does, and waits for the click it makes a moment later. False (the
// failure reported) when no child has that name or the button was not clicked.
[[nodiscard]] bool pressByName(QWidget* control, const QString& name)
{
    QAccessibleInterface* parent = QAccessible::queryAccessibleInterface(control);
    HELPER_VERIFY(parent);
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface* child = parent->child(i);
        if (!child || child->text(QAccessible::Name) != name)
            continue;
        QAccessibleActionInterface* actions = child->actionInterface();
        HELPER_VERIFY2(actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction()),
                       qPrintable(name + " cannot be pressed"));
        auto* button = qobject_cast<QAbstractButton*>(child->object());
        HELPER_VERIFY2(button, qPrintable(name + " is no button"));
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        actions->doAction(QAccessibleActionInterface::pressAction());
        HELPER_VERIFY2(!clicked.isEmpty() || clicked.wait(2000), qPrintable(name + " was not clicked"));
        return true;
    }
    HELPER_FAIL(qPrintable("no control is read as " + name));
}

} // namespace

Q_DECLARE_METATYPE(Names)

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void navigatorButtonsSayWhatTheyDo();
    void navigatorButtonsDoWhatTheySay();
    void countsAreReadWithWhatTheyCount();

private:
    std::unique_ptr<TestProgram> m_program;
};

void TestAccessibility::initTestCase()
{
    m_program = std::make_unique<TestProgram>();
    QVERIFY(m_program->show());
}

void TestAccessibility::everyControlIsNamed_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<Names>("expected");

    QTest::newRow("main window") << "frmMain"
                                 << Names{{"dbgrd1", "Список студентов"},
                                          {"dbedt1", "ФИО"},
                                          {"dbedt_", "ДАТА РОЖДЕНИЯ"},
                                          {"dbedt2", "ГРУППА"},
                                          {"dbedt3", "РУКОВОДИТЕЛЬ"},
                                          {"grp1/edt1", "УКАЖИТЕ ФАМИЛИЮ"},
                                          {"grp1/btn1", "НАЙТИ"},
                                          {"grp1/btn2", "ПЕЧАТЬ"},
                                          {"grp1/btn3", "СБРОС"},
                                          {"grp1/dbgrd2", "ПОИСК ПО ФИО"},
                                          {"grp2/dtp1", "УКАЖИТЕ ДАТУ РОЖДЕНИЯ"},
                                          {"grp2/btn4", "НАЙТИ"},
                                          {"grp2/btn5", "ПЕЧАТЬ"},
                                          {"grp2/btn6", "СБРОС"},
                                          {"grp2/dbgrd3", "ПОИСК ПО ДАТЕ РОЖДЕНИЯ"},
                                          {"grp3/dblkcbb1", "УКАЖИТЕ ГРУППУ"},
                                          {"grp3/btn7", "НАЙТИ"},
                                          {"grp3/btn8", "ПЕЧАТЬ"},
                                          {"grp3/btn9", "СБРОС"},
                                          {"grp3/dbgrd4", "ПОИСК ПО ГРУППЕ"},
                                          {"grp4/dblkcbb2", "УКАЖИТЕ РУКОВОДИТЕЛЯ"},
                                          {"grp4/btn10", "НАЙТИ"},
                                          {"grp4/btn11", "ПЕЧАТЬ"},
                                          {"grp4/btn12", "СБРОС"},
                                          {"grp4/dbgrd5", "ПОИСК ПО РУКОВОДИТЕЛЮ"}};
    QTest::newRow("НОВАЯ ЗАПИСЬ") << "frmInsert"
                                  << Names{{"dbedt1", "ФИО"},
                                           {"edt1", "ДАТА РОЖДЕНИЯ"},
                                           {"dblkcbb1", "ГРУППА"},
                                           {"dblkcbb2", "РУКОВОДИТЕЛЬ"},
                                           {"btn1", "СОХРАНИТЬ"}};
    QTest::newRow("РЕДАКТИРОВАТЬ ЗАПИСЬ") << "frmEdit"
                                          << Names{{"edt1", "УКАЖИТЕ ФАМИЛИЮ"},
                                                   {"btn2", "НАЙТИ"},
                                                   {"btn3", "СБРОС"},
                                                   {"dbgrd1", "РЕДАКТИРОВАТЬ ЗАПИСЬ"},
                                                   {"dbedt1", "ФИО"},
                                                   {"dbedt_", "ДАТА РОЖДЕНИЯ"},
                                                   {"dblkcbb2", "РУКОВОДИТЕЛЬ"},
                                                   {"btn1", "СОХРАНИТЬ"}};
    QTest::newRow("СПРАВОЧНИКИ") << "frmSprav" << Names{{"dbgrd1", "Группы"}, {"dbgrd2", "Руководители"}};
    QTest::newRow("ОТЧЕТЫ") << "frmOtchet"
                            << Names{{"edt1", "УКАЖИТЕ ДАТУ РОЖДЕНИЯ"},
                                     {"btn1", "НАЙТИ"},
                                     {"dbgrd1", "ОТЧЕТЫ"},
                                     {"btn2", "ПЕЧАТЬ"},
                                     {"btn3", "СБРОС"}};
}

// Each control that can take the focus has the name in the table, and no two controls of
// a window sound alike once the panel they sit in is spoken with them.
void TestAccessibility::everyControlIsNamed()
{
    QFETCH(QString, window);
    QFETCH(Names, expected);
    QWidget* form = window == "frmMain" ? static_cast<QWidget*>(frmMain)
                    : window == "frmInsert" ? static_cast<QWidget*>(frmInsert)
                    : window == "frmEdit"   ? static_cast<QWidget*>(frmEdit)
                    : window == "frmSprav"  ? static_cast<QWidget*>(frmSprav)
                                            : static_cast<QWidget*>(frmOtchet);
    QVERIFY(form);

    Names found;
    QMap<QString, QString> paths;
    for (QWidget* control : focusableControls(form)) {
        QVERIFY2(!ownName(control).trimmed().isEmpty(), qPrintable(key(control, form) + " has no name"));
        const QString name = spokenName(control);
        found.insert(key(control, form), name);
        const QString path = spokenPath(control);
        QVERIFY2(!paths.contains(path),
                 qPrintable(QStringLiteral("%1 and %2 both sound as «%3»").arg(paths.value(path), key(control, form), path)));
        paths.insert(path, key(control, form));
    }
    QCOMPARE(found, expected);
}

void TestAccessibility::navigatorButtonsSayWhatTheyDo()
{
    const QStringList spoken{"Первая запись",   "Предыдущая запись", "Следующая запись", "Последняя запись",
                             "Добавить запись", "Удалить запись",    "Изменить запись",  "Сохранить запись",
                             "Отменить изменения", "Обновить"};
    const QMap<QString, QString> navigators{
        {"frmMain/dbnvgr1", "Навигатор: список студентов"},
        {"frmMain/dbnvgr2", "Навигатор: ПОИСК ПО ФИО"},
        {"frmMain/dbnvgr3", "Навигатор: ПОИСК ПО ДАТЕ РОЖДЕНИЯ"},
        {"frmMain/dbnvgr4", "Навигатор: ПОИСК ПО ГРУППЕ"},
        {"frmMain/dbnvgr5", "Навигатор: ПОИСК ПО РУКОВОДИТЕЛЮ"},
        {"frmSprav/dbnvgr1", "Навигатор: группы"},
        {"frmSprav/dbnvgr2", "Навигатор: руководители"},
    };
    QMap<QString, QString> found;
    for (QWidget* form : {static_cast<QWidget*>(frmMain), static_cast<QWidget*>(frmSprav)}) {
        for (DbNavigator* navigator : form->findChildren<DbNavigator*>()) {
            if (navigator->window() != form)
                continue;
            found.insert(form->objectName() + "/" + navigator->objectName(), ownName(navigator));
            QStringList names;
            for (int i = 0; i < DbNavigator::ButtonCount; ++i) {
                QToolButton* button = navigator->button(DbNavigator::Button(i));
                names.append(spokenName(button));
                QVERIFY(button->toolTip().isEmpty());
            }
            QCOMPARE(names, spoken);
        }
    }
    QCOMPARE(found, navigators);
}

// A screen reader's user presses the student list's navigator buttons by the names read out;
// each does what its name says, the delete after asking.
void TestAccessibility::navigatorButtonsDoWhatTheySay()
{
    struct Step {
        QString name;
        int row;
        DataSet::State state;
        int records;
    };
    using S = DataSet::State;
    const QList<Step> steps{
        {"Последняя запись", 2, S::Browse, 3},   {"Первая запись", 0, S::Browse, 3},
        {"Следующая запись", 1, S::Browse, 3},   {"Предыдущая запись", 0, S::Browse, 3},
        {"Изменить запись", 0, S::Edit, 3},      {"Отменить изменения", 0, S::Browse, 3},
        {"Добавить запись", 0, S::Insert, 4},    {"Отменить изменения", 0, S::Browse, 3},
        {"Следующая запись", 1, S::Browse, 3},   {"Изменить запись", 1, S::Edit, 3},
        {"Сохранить запись", 1, S::Browse, 3},   {"Удалить запись", 1, S::Browse, 3},
        {"Обновить", 1, S::Browse, 3},
    };
    MessageBoxes::Recorder boxes;
    boxes.answers = {false}; // the delete is asked about, and refused
    DataSet* table = DM->tblMain;
    const QStringList names = m_program->db.names();
    for (const Step& step : steps) {
        QVERIFY(pressByName(frmMain->dbnvgr1, step.name));
        QVERIFY2(table->currentRow() == step.row && table->state() == step.state && table->recordCount() == step.records,
                 qPrintable(QStringLiteral("after «%1»: row %2, %3 records")
                                .arg(step.name)
                                .arg(table->currentRow())
                                .arg(table->recordCount())));
    }
    QCOMPARE(boxes.texts(), QStringList{"Delete record?"});
    QCOMPARE(m_program->db.names(), names);
}

// Each count is read as a label, with the name of the list it counts; the grid of that list
// carries the count too, so that it is read when the grid takes the focus. A count the search
// has not made yet reads nothing.
void TestAccessibility::countsAreReadWithWhatTheyCount()
{
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton); // an empty box finds every student
    struct Count {
        DbCountLabel* label;
        QWidget* grid;
        QString text;
    };
    const QList<Count> counts{
        {frmMain->lbl9, frmMain->dbgrd1, "Всего: 3"},   {frmMain->lbl10, frmMain->dbgrd2, "Найдено: 3"},
        {frmMain->lbl11, frmMain->dbgrd3, ""},          {frmMain->lbl12, frmMain->dbgrd4, ""},
        {frmMain->lbl13, frmMain->dbgrd5, ""},          {frmOtchet->lbl6, frmOtchet->dbgrd1, ""},
    };
    QStringList read;
    for (const Count& count : counts) {
        QAccessibleInterface* label = QAccessible::queryAccessibleInterface(count.label);
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(count.grid);
        QVERIFY(label && grid);
        QCOMPARE(label->role(), QAccessible::StaticText);
        QCOMPARE(label->text(QAccessible::Name), count.text);
        QCOMPARE(grid->text(QAccessible::Description), count.text);
        read.append(label->text(QAccessible::Description));
    }
    QCOMPARE(read, (QStringList{"Список студентов", "ПОИСК ПО ФИО", "ПОИСК ПО ДАТЕ РОЖДЕНИЯ", "ПОИСК ПО ГРУППЕ",
                                "ПОИСК ПО РУКОВОДИТЕЛЮ", "ОТЧЕТЫ"}));
    QTest::mouseClick(frmMain->btn3, Qt::LeftButton);
}

VELMORA_GUI_TEST_MAIN(TestAccessibility)

#include "tst_accessibility.moc"
