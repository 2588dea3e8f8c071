#pragma once

#include <QString>

class IntakeProgress;

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// What liborcus 0.17 misreads in workbooks that spreadsheet programs open, found before it reads
// them: the parts it cannot read are written anew into a copy in a temporary folder, and what
// it reads wrongly is told to the reader beside the file. Every other part goes to liborcus as
// the workbook holds it, and a workbook that needs nothing is read in place.
namespace WorkbookRepair {

// A merged range of cells, from 0, both corners included.
struct Merge {
    int firstRow = 0;
    int firstColumn = 0;
    int lastRow = 0;
    int lastColumn = 0;
};

// Shared strings from this index on are the texts that the workbook keeps inside its cells.
constexpr std::size_t kInlineBase = std::size_t(1) << 30;

struct Xlsx {
    QString path; // what liborcus reads: the workbook itself or its repaired copy
    // The shared strings with an empty text or an empty run, which liborcus hands over as the
    // string before them, in ascending order of their indexes, with their texts.
    std::vector<std::pair<std::size_t, std::string>> fixedStrings;
    // The texts kept inside cells (liborcus skips such cells): the copy makes each cell a shared
    // string numbered kInlineBase and on.
    std::vector<std::string> inlineTexts;
    // The workbook counts its dates from 1 January 1904 (its workbook part says date1904).
    bool date1904 = false;
};

struct Ods {
    QString path; // what liborcus reads: the workbook itself or its repaired copy
    // The first table's merged ranges (liborcus reports none, and does not count the cells under
    // them: the copy writes those as empty cells).
    std::vector<Merge> merges;
};

// Both throw std::runtime_error when the file is no workbook of its kind or is damaged,
// OperatorError when the copy cannot be written into folder, and IntakeCancelled when the
// operator stops the reading through progress.
Xlsx prepareXlsx(const QString& path, const QString& folder, IntakeProgress* progress = nullptr);
Ods prepareOds(const QString& path, const QString& folder, IntakeProgress* progress = nullptr);

} // namespace WorkbookRepair
