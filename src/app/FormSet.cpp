/*
 * Owns the program's six long-lived objects through their globals. create() builds the main form,
 * then the data module on the database target, binds the two, then the four other forms, each
 * given frmMain. destroy() runs from the destructor or from a failed create(); it deletes the
 * objects in reverse order and nulls each global.
 */
#include "app/FormSet.h"

#include "data/TDM.h"
#include "forms/TfrmEdit.h"
#include "forms/TfrmInsert.h"
#include "forms/TfrmMain.h"
#include "forms/TfrmOtchet.h"
#include "forms/TfrmSprav.h"

FormSet::FormSet(const QString& databaseTarget)
    : m_databaseTarget(databaseTarget)
{
}

FormSet::~FormSet()
{
    destroy();
}

void FormSet::create()
{
    try {
        frmMain = new TfrmMain;
        DM = new TDM(m_databaseTarget);
        frmMain->bindData(DM);
        frmInsert = new TfrmInsert(frmMain);
        frmEdit = new TfrmEdit(frmMain);
        frmSprav = new TfrmSprav(frmMain);
        frmOtchet = new TfrmOtchet(frmMain);
    } catch (...) {
        destroy();
        throw;
    }
}

// Reverse order of creation; a global that was never set stays null.
void FormSet::destroy()
{
    delete frmOtchet;
    frmOtchet = nullptr;
    delete frmSprav;
    frmSprav = nullptr;
    delete frmEdit;
    frmEdit = nullptr;
    delete frmInsert;
    frmInsert = nullptr;
    delete DM;
    DM = nullptr;
    delete frmMain;
    frmMain = nullptr;
}
