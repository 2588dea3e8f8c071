#pragma once

#include "ScopedState.h"

#include <QAbstractItemModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QtDebug>
#include <QtTest>

// What a grid and a printed workbook hold, one "a|b|c|d" line a row, to compare them with
// what a test expects.

// Reads a workbook back with openpyxl, an independent reader, and describes it as JSON. The
// data rows' texts read as a spreadsheet program shows them: openpyxl leaves the format's
// escapes as they stand, and _xHHHH_ is the character HHHH.
inline const char* const kWorkbookReader = R"(
import json, re, sys, openpyxl
def shown(value):
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), value) if isinstance(value, str) else value
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
def font(c):
    return {"bold": bool(c.font.b), "size": c.font.sz,
            "color": c.font.color.rgb if c.font.color is not None and isinstance(c.font.color.rgb, str) else ""}
rows = [[shown(ws.cell(r, c).value) for c in range(1, 9)] for r in range(3, ws.max_row + 1)]
print(json.dumps({
    "sheets": wb.sheetnames,
    "A1": ws["A1"].value, "B1": ws["B1"].value, "B1font": font(ws["B1"]),
    "header": [ws.cell(2, c).value for c in range(1, 5)],
    "headerBold": [font(ws.cell(2, c))["bold"] for c in range(1, 5)],
    "widths": [ws.column_dimensions[l].width for l in "ABCDEFGH"],
    "rows": rows,
    "types": [[ws.cell(r, c).data_type for c in range(1, 5)] for r in range(3, ws.max_row + 1)],
    "landscape": ws.page_setup.orientation, "paper": ws.page_setup.paperSize,
    "fitToPage": bool(ws.sheet_properties.pageSetUpPr is not None and ws.sheet_properties.pageSetUpPr.fitToPage),
    # the file leaves out the default of one page wide
    "fitWidth": 1 if ws.page_setup.fitToWidth is None else int(ws.page_setup.fitToWidth),
    "fitHeight": ws.page_setup.fitToHeight,
    "margins": [ws.page_margins.left, ws.page_margins.right, ws.page_margins.top, ws.page_margins.bottom,
                ws.page_margins.header, ws.page_margins.footer],
    "printTitleRows": ws.print_title_rows, "printTitleColumns": ws.print_title_cols,
    "pageHeader": [ws.oddHeader.left.text, ws.oddHeader.center.text, ws.oddHeader.right.text],
    "pageFooter": [ws.oddFooter.left.text, ws.oddFooter.center.text, ws.oddFooter.right.text],
    "sameOnEveryPage": not ws.HeaderFooter.differentFirst and not ws.HeaderFooter.differentOddEven,
}, ensure_ascii=False))
)";

// The workbook as kWorkbookReader describes it; empty (the failure reported) when it cannot be read.
inline QJsonObject readWorkbook(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kWorkbookReader), path});
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        QTest::qFail(qPrintable(QStringLiteral("openpyxl could not read the workbook %1: %2")
                                    .arg(path, QString::fromLocal8Bit(python.readAllStandardError()))),
                     __FILE__, __LINE__);
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The data rows of a workbook, one "a|b|c|d" line each (an empty cell as "").
inline QStringList workbookRows(const QString& path)
{
    const QJsonObject book = readWorkbook(path);
    if (book.isEmpty())
        return {QStringLiteral("<unreadable workbook>")};
    QStringList rows;
    for (const QJsonValue row : book[QStringLiteral("rows")].toArray()) {
        QStringList cells;
        for (int column = 0; column < 4; ++column)
            cells.append(row.toArray().at(column).toString());
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}

// What a grid shows, one "a|b|c|d" line a row.
inline QStringList gridRows(const QTableView* grid)
{
    const QAbstractItemModel* model = grid->model();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells.append(model->index(row, column).data().toString());
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}


// Takes the workbooks that ПЕЧАТЬ opens instead of the spreadsheet program, reads them
// back, and removes them at the end.
class PrintedWorkbooks {
public:
    PrintedWorkbooks() = default;
    ~PrintedWorkbooks()
    {
        for (const QString& path : m_opened)
            QFile::remove(path);
    }
    PrintedWorkbooks(const PrintedWorkbooks&) = delete;
    PrintedWorkbooks& operator=(const PrintedWorkbooks&) = delete;

    // Presses a ПЕЧАТЬ button and reads back what it printed.
    QStringList print(QPushButton* button)
    {
        const qsizetype before = m_opened.size();
        QTest::mouseClick(button, Qt::LeftButton);
        return m_opened.size() == before + 1 ? workbookRows(m_opened.last()) : QStringList{"<nothing printed>"};
    }

private:
    QStringList m_opened;
    ReplacedOpener m_opener{[this](const QString& path, const QString&) {
        m_opened.append(path);
        return true;
    }};
};
