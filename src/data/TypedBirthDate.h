#pragma once

#include <QString>

class DataSet;

// The question asked before a birth date that is no date is stored.
QString notADateQuestion(const QString& text);

// Runs before a student is written: a birth date the operator typed in a common form of a date
// is stored in the program's form, which the reports find by its end; a text that is no date
// is stored only when the operator says so, and otherwise the post stops (ActionDeclined) with
// the record pending as typed. A birth date the operator did not change is left as it was read.
void checkTypedBirthDate(DataSet& students);
