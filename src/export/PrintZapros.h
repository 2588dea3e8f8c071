#pragma once

class DataSet;

// Writes the rows of a query slot into a new workbook and opens it in the desktop's
// spreadsheet program: the title, the header, then one row per record from the
// slot's first to its last, which stays the current row.
void PrintZapros(DataSet* slot);
