#pragma once

#include <QDate>
#include <QString>

#include <string>
#include <vector>

// The first sheet of an intake list as the file holds it: the rows that have anything in them,
// each with its number in the file, and their cells as texts, numbers or dates. The texts are
// kept together in one block, so a list of a hundred thousand rows and many columns stays small.
// A merged range reads as a spreadsheet program shows it: every cell it covers holds the value of
// its top-left cell, and a row whose only cells lie under merges is a row too.
class IntakeSheet {
public:
    enum class Kind : quint8 { Empty, Text, Number, Date };

    // A cell as it is stored; a date's number is its Julian day.
    struct Cell {
        int column = 0;
        Kind kind = Kind::Empty;
        quint32 offset = 0;
        quint32 size = 0;
        double number = 0;
    };
    struct Row {
        int line = 0; // the row's number in the file, from 1
        int firstCell = 0;
        int cellCount = 0;
    };
    // What one cell holds.
    struct Value {
        Kind kind = Kind::Empty;
        QString text; // a text, or a number as it reads
        QDate date;
    };

    IntakeSheet() = default;
    // Rows in file order, each with its cells in column order in cells; texts in UTF-8. filled
    // lists, in ascending order, the indexes in cells of the values copied from a merge's top-left cell.
    IntakeSheet(std::vector<Row> rows, std::vector<Cell> cells, std::string texts, std::vector<int> filled = {});

    int rowCount() const { return int(m_rows.size()); }
    // One more than the rightmost column that holds anything.
    int columnCount() const { return m_columnCount; }
    int line(int row) const { return m_rows[std::size_t(row)].line; }
    // The row with that number in the file, or -1 when it holds nothing.
    int rowOfLine(int line) const;
    Value value(int row, int column) const;
    // What the cell holds as text: a text, a number as it reads, a date in the program's form.
    QString text(int row, int column) const;
    // Whether the cell lies under a merged range and shows its top-left cell's value (false for
    // that top-left cell itself and for every cell outside merges).
    bool filledFromMerge(int row, int column) const;

private:
    // The index in m_cells of the cell, or -1 when it holds nothing.
    int cellIndex(int row, int column) const;

    std::vector<Row> m_rows;
    std::vector<Cell> m_cells;
    std::string m_texts;
    std::vector<int> m_filled;
    int m_columnCount = 0;
};
