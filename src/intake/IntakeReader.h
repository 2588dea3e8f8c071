#pragma once

#include "intake/IntakeSheet.h"

class IntakeProgress;

// Reads an intake list through liborcus: the first sheet of an .xlsx or .ods workbook, or a
// .csv list in UTF-8 (with or without its byte-order mark) or Windows-1251, whose separator
// (";", "," or a tab) is told by the row of titles it makes.
namespace IntakeReader {

// The file's first sheet. Throws OperatorError naming the file and what is wrong with it, and
// IntakeCancelled when the operator stops the reading through progress.
IntakeSheet read(const QString& path, IntakeProgress* progress = nullptr);

} // namespace IntakeReader
