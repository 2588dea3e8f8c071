#pragma once

#include "common/NumericLocale.h"

#include <QByteArrayList>
#include <QString>

struct lxw_workbook;
struct lxw_worksheet;

// The report workbook: one sheet "Отчет" with the title row, the header row, the
// column widths and the page set-up; data rows are written strictly in order, so
// memory stays flat however long the list is.
class ReportWorkbook {
public:
    // The first row that holds data (0-based: the third row of the sheet).
    static constexpr int kFirstDataRow = 2;
    // The records one sheet can hold below the title and the header.
    static constexpr int kMaxRecords = 1048576 - kFirstDataRow;

    // Creates the workbook at path with its layout; throws OperatorError.
    explicit ReportWorkbook(const QString& path);
    ~ReportWorkbook();
    ReportWorkbook(const ReportWorkbook&) = delete;
    ReportWorkbook& operator=(const ReportWorkbook&) = delete;

    // Writes one record's UTF-8 texts into columns A, B, ... of a 0-based row; an empty text
    // leaves its cell empty, one longer than a cell holds is cut with a mark at its end.
    void writeRecord(int row, const QByteArrayList& texts);

    // Finishes the file; throws OperatorError naming the folder when it cannot be written.
    void close();

private:
    void writeText(int row, int column, const QByteArray& utf8);

    // libxlsxwriter prints the widths and margins with printf.
    CNumericFormatting m_numbers;
    QString m_path;
    QByteArray m_temporaryFolder;
    lxw_workbook* m_workbook = nullptr;
    lxw_worksheet* m_sheet = nullptr;
};
