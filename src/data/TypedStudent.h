#pragma once

#include <QString>

class Connection;
class DataSet;

// Runs before a row the operator typed is written: every text field changed is trimmed and its
// inner runs of spaces made one, as an intake list's cells are, and a text emptied is an empty
// text, never a missing value.
void tidyTypedTexts(DataSet& rows);

// The questions asked before a student is written.
QString notInGroupsQuestion(const QString& group);
QString notInSupervisorsQuestion(const QString& supervisor);
QString sameStudentQuestion(const QString& fio, const QString& group);

// Runs before a student is written, after tidyTypedTexts(): a new student's fields left empty
// are empty texts; the birth date is checked (checkTypedBirthDate()); a group or supervisor
// typed takes the spelling of the reference entry it names (letter case and Ё/Е ignored), and
// one the reference lists lack is stored only when the operator says so; a new student whose
// name and birth date another student has (compared as an intake list compares them) is added
// only when the operator says so. Otherwise the post stops (ActionDeclined) with the record
// pending as typed.
void checkTypedStudent(DataSet& students, const DataSet& groups, const DataSet& supervisors, Connection& connection);
