/*
 * Tells which mapped fields of one file line took their value from a merged cell, by asking the
 * sheet about each column the mapping names for that line's row.
 */
#include "intake/IntakeFilled.h"

#include "intake/IntakeColumns.h"
#include "intake/IntakeSheet.h"

IntakeFilled IntakeFilled::of(const IntakeSheet& sheet, const IntakeColumns& columns, int line)
{
    IntakeFilled filled;
    const int row = sheet.rowOfLine(line);
    if (row < 0)
        return filled;
    // A field without a column (-1) never counts as filled.
    const auto fromMerge = [&sheet, row](int column) { return column >= 0 && sheet.filledFromMerge(row, column); };
    for (const int column : columns.name)
        filled.fio = filled.fio || fromMerge(column);
    filled.birthDate = fromMerge(columns.birthDate);
    filled.group = fromMerge(columns.group);
    filled.supervisor = fromMerge(columns.supervisor);
    return filled;
}
