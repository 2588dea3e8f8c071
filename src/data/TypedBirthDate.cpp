/*
 * Checks and normalises a changed birth date before a student is posted, asking about a text that
 * is no date.
 */
#include "data/TypedBirthDate.h"

#include "common/ActionDeclined.h"
#include "common/DateText.h"
#include "common/MessageBoxes.h"
#include "data/Schema.h"
#include "db/DataSet.h"

QString notADateQuestion(const QString& text)
{
    return QStringLiteral("Дата рождения «%1» не является датой. Записать как есть?").arg(text);
}

void checkTypedBirthDate(DataSet& students)
{
    const Field* field = students.findField(Schema::kBirthDate);
    // An untouched date returns here, so one read from the database is never questioned.
    if (!field || !students.fieldChanged(field->index()))
        return;
    const QString typed = field->asString();
    const BirthDateReading reading = readBirthDate(typed);
    if (reading.kind == BirthDateReading::NotADate && !MessageBoxes::ask(notADateQuestion(reading.text)))
        throw ActionDeclined();
    // An empty date is written as an empty text, never as a missing value.
    const QString stored = reading.kind == BirthDateReading::Empty ? QStringLiteral("") : reading.text;
    // Only a differing text is written back; an already normalised date is not set again.
    if (stored != typed)
        students.setFieldValue(field->index(), stored);
}
