/*
 * Builds the birth-date search dialog over the data module's qryZapros5 query. The grid and the
 * count label both read dsZapros5, so whatever the three buttons do to the query shows in both.
 * НАЙТИ reruns the search with the typed text, ПЕЧАТЬ hands the same query to PrintZapros, and
 * СБРОС closes it.
 */
#include "forms/TfrmOtchet.h"

#include "common/TahomaFont.h"
#include "data/Schema.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "dbwidgets/DbCountLabel.h"
#include "dbwidgets/DbGrid.h"
#include "export/PrintZapros.h"
#include "forms/FormLook.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmOtchet* frmOtchet = nullptr;

namespace {

// All three buttons share top 40 and a 113 by 33 size, and callers set only the left edge. The
// lefts 536, 664 and 792 leave 15 pixels between neighbours.
QPushButton* button(QWidget* parent, const char* name, int left, const char* caption, const QColor& color)
{
    QPushButton* control = formButton(parent, name, left, 40, 113, 33, caption);
    applyControlLook(control, tahoma(21), color);
    return control;
}

} // namespace

TfrmOtchet::TfrmOtchet(QWidget* parent)
    : DialogForm(parent, "frmOtchet", QStringLiteral("ОТЧЕТЫ"), 937, 467, Position::Designed, QPoint(423, 189))
{
    applyFormLook(this, tahoma(11), FormColors::kWindowText);

    lbl5 = formLabel(this, "lbl5", 32, 40, 273, "УКАЖИТЕ ДАТУ РОЖДЕНИЯ");
    applyControlLook(lbl5, tahoma(21), FormColors::kNavy);
    edt1 = place<QLineEdit>(this, "edt1", 336, 40, 169, 33);
    applyControlLook(edt1, tahoma(21), FormColors::kNavy);
    btn1 = button(this, "btn1", 536, "НАЙТИ", FormColors::kNavy);

    dbgrd1 = place<DbGrid>(this, "dbgrd1", 32, 88, 873, 337);
    applyControlLook(dbgrd1, tahoma(19), FormColors::kNavy);
    dbgrd1->setTitleFont(tahoma(11));
    applyControlLook(dbgrd1->horizontalHeader(), tahoma(11), FormColors::kWindowText);
    dbgrd1->setDataSource(DM->dsZapros5);
    dbgrd1->setAccessibleName(windowTitle());
    captionFor(lbl5, edt1);

    btn2 = button(this, "btn2", 664, "ПЕЧАТЬ", FormColors::kWindowText);
    btn3 = button(this, "btn3", 792, "СБРОС", FormColors::kWindowText);

    // Under the grid, in line with it.
    lbl6 = place<DbCountLabel>(this, "lbl6", 32, 432, 400, 25);
    lbl6->setPrefix(QStringLiteral("Найдено: "));
    applyControlLook(lbl6, tahoma(21), FormColors::kNavy);
    lbl6->setDataSource(DM->dsZapros5, dbgrd1);

    // Focus runs in reading order: from the date field through НАЙТИ, the grid, ПЕЧАТЬ and СБРОС.
    setTabOrder(edt1, btn1);
    setTabOrder(btn1, dbgrd1);
    setTabOrder(dbgrd1, btn2);
    setTabOrder(btn2, btn3);

    connect(btn1, &QPushButton::clicked, this, &TfrmOtchet::btn1Click);
    connect(btn2, &QPushButton::clicked, this, &TfrmOtchet::btn2Click);
    connect(btn3, &QPushButton::clicked, this, &TfrmOtchet::btn3Click);
}

void TfrmOtchet::btn1Click()
{
    // The text gets a leading '%' and is not checked first, so an empty field searches with the
    // bare '%' pattern.
    DM->searchStudents(DM->qryZapros5, Schema::kBirthDate, QLatin1Char('%') + edt1->text());
}

void TfrmOtchet::btn2Click()
{
    PrintZapros(DM->qryZapros5);
}

void TfrmOtchet::btn3Click()
{
    // Only the query is closed; the typed date stays in edt1 for the next search.
    DM->qryZapros5->close();
}
