/*
 * Lays out two lists side by side, bound to the data module's group and supervisor sources. Each
 * grid shares its source with the navigator below it, so navigator moves and edits act on the grid
 * above.
 */
#include "forms/TfrmSprav.h"

#include "common/TahomaFont.h"
#include "data/TDM.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbNavigator.h"
#include "forms/FormLook.h"

TfrmSprav* frmSprav = nullptr;

namespace {

// Every list grid starts at top 40 and is 313 high, which puts the navigators at top 352, just
// beneath the grids.
DbGrid* listGrid(QWidget* parent, const char* name, int left, int width, DataSource* source)
{
    DbGrid* grid = place<DbGrid>(parent, name, left, 40, width, 313);
    applyControlLook(grid, tahoma(21), FormColors::kWindowText);
    grid->setTitleFont(tahoma(11));
    grid->setDataSource(source);
    return grid;
}

} // namespace

TfrmSprav::TfrmSprav(QWidget* parent)
    : DialogForm(parent, "frmSprav", QStringLiteral("СПРАВОЧНИКИ"), 760, 433, Position::ScreenCenter)
{
    applyFormLook(this, tahoma(11), FormColors::kWindowText);

    dbgrd2 = listGrid(this, "dbgrd2", 392, 329, DM->dsRukov);
    dbnvgr1 = place<DbNavigator>(this, "dbnvgr1", 32, 352, 320, 41);
    dbnvgr1->setDataSource(DM->dsGruppa);
    dbnvgr2 = place<DbNavigator>(this, "dbnvgr2", 392, 352, 290, 41);
    dbnvgr2->setDataSource(DM->dsRukov);
    dbgrd1 = listGrid(this, "dbgrd1", 32, 321, DM->dsGruppa);
    dbgrd1->setAccessibleName(QStringLiteral("Группы"));
    dbnvgr1->setAccessibleName(QStringLiteral("Навигатор: группы"));
    dbgrd2->setAccessibleName(QStringLiteral("Руководители"));
    dbnvgr2->setAccessibleName(QStringLiteral("Навигатор: руководители"));

    // dbgrd2 is created first, so the tab order is set to run from it to dbgrd1, and focus opens
    // on the supervisors list.
    setTabOrder(dbgrd2, dbgrd1);
    dbgrd2->setFocus();
}
