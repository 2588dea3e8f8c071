#pragma once

#include "intake/IntakeSheet.h"

class IntakeProgress;

// Reads an intake list: the first sheet of an .xlsx or .ods workbook (through liborcus, with what
// it misreads repaired beforehand), of an .xls workbook of Excel 97–2003 (through freexl), or a
// .csv list in UTF-8 (with or without its byte-order mark) or Windows-1251, whose separator
// (";", "," or a tab) is told by the row of titles it makes. Merged ranges read as spreadsheet
// programs show them (see IntakeSheet), except in .xls workbooks, where freexl does not tell them.
namespace IntakeReader {

// The file's first sheet. Throws OperatorError naming the file and what is wrong with it, and
// IntakeCancelled when the operator stops the reading through progress.
IntakeSheet read(const QString& path, IntakeProgress* progress = nullptr);

} // namespace IntakeReader
