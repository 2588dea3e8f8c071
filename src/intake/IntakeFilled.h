#pragma once

class IntakeSheet;
struct IntakeColumns;

// Which fields of a list's row came from a merged cell rather than from the row itself: a
// spreadsheet program shows a merge's value over every row it spans, and each of those rows takes
// it, so the preview marks such values for the operator to look at.
struct IntakeFilled {
    bool fio = false;
    bool birthDate = false;
    bool group = false;
    bool supervisor = false;

    bool any() const { return fio || birthDate || group || supervisor; }

    // The fields of the row with that number in the file (an entry's line); none for a line
    // that holds nothing.
    static IntakeFilled of(const IntakeSheet& sheet, const IntakeColumns& columns, int line);
};
