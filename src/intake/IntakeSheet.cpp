/*
 * Reads cells out of the packed sheet: rows are found by their number in the file and cells by
 * column, both through binary searches that rely on rows being in file order and each row's cells
 * in column order, as the constructor requires. value() turns a stored cell into a text, a number
 * written as text, or a date. text() flattens that for callers, and filledFromMerge() looks the
 * cell's index up in the sorted list of merge-copied cells.
 */
#include "intake/IntakeSheet.h"

#include "common/DateText.h"

#include <algorithm>

IntakeSheet::IntakeSheet(std::vector<Row> rows, std::vector<Cell> cells, std::string texts, std::vector<int> filled)
    : m_rows(std::move(rows))
    , m_cells(std::move(cells))
    , m_texts(std::move(texts))
    , m_filled(std::move(filled))
{
    // The largest column over all stored cells, so columnCount also covers rows that hold only
    // cells under merges.
    for (const Cell& cell : m_cells)
        m_columnCount = std::max(m_columnCount, cell.column + 1);
}

int IntakeSheet::rowOfLine(int line) const
{
    const auto found = std::lower_bound(m_rows.begin(), m_rows.end(), line,
                                        [](const Row& row, int wanted) { return row.line < wanted; });
    // lower_bound gives the first row whose line is not below the wanted one; a line with nothing
    // in it has no row, so a different line sits there and the result is -1.
    return found == m_rows.end() || found->line != line ? -1 : int(found - m_rows.begin());
}

int IntakeSheet::cellIndex(int row, int column) const
{
    const Row& r = m_rows[std::size_t(row)];
    const auto first = m_cells.begin() + r.firstCell;
    const auto last = first + r.cellCount;
    const auto found =
        std::lower_bound(first, last, column, [](const Cell& cell, int wanted) { return cell.column < wanted; });
    // Only this row's slice of m_cells is searched, but the index returned is into the whole
    // vector, which is what m_filled lists.
    return found == last || found->column != column ? -1 : int(found - m_cells.begin());
}

IntakeSheet::Value IntakeSheet::value(int row, int column) const
{
    const int index = cellIndex(row, column);
    if (index < 0)
        return {};
    const Cell* found = &m_cells[std::size_t(index)];
    switch (found->kind) {
    case Kind::Empty:
        return {};
    case Kind::Text:
        return {Kind::Text, QString::fromUtf8(m_texts.data() + found->offset, qsizetype(found->size)), {}};
    case Kind::Number:
        // With 'g' and 15 significant digits, 2024 reads "2024" and 0.1 reads "0.1", with no
        // trailing zeros or exponent for ordinary values.
        return {Kind::Number, QString::number(found->number, 'g', 15), {}};
    case Kind::Date:
        return {Kind::Date, {}, QDate::fromJulianDay(qint64(found->number))};
    }
    return {};
}

QString IntakeSheet::text(int row, int column) const
{
    const Value cell = value(row, column);
    return cell.kind == Kind::Date ? dateToText(cell.date) : cell.text;
}

bool IntakeSheet::filledFromMerge(int row, int column) const
{
    const int index = cellIndex(row, column);
    return index >= 0 && std::binary_search(m_filled.begin(), m_filled.end(), index);
}
