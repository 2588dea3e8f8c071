#pragma once

#include <QString>

// The six objects that live for the whole run, created in order (frmMain, DM,
// frmInsert, frmEdit, frmSprav, frmOtchet) and destroyed in reverse. Each is
// reached through its global instance.
class FormSet {
public:
    explicit FormSet(const QString& databaseTarget);
    ~FormSet();
    FormSet(const FormSet&) = delete;
    FormSet& operator=(const FormSet&) = delete;

    // Creates the six objects; on failure destroys what was made and rethrows.
    void create();

private:
    void destroy();

    QString m_databaseTarget;
};
