#pragma once

#include "ScopedState.h"

#include <QAbstractItemModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QtDebug>
#include <QtTest>

// What a grid and a printed workbook hold, one "a|b|c|d" line a row, to compare them with
// what a test expects.

// Reads the data rows of a workbook back with openpyxl, one "a|b|c|d" line each.
inline const char* const kWorkbookReader = R"(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
print(json.dumps(["|".join("" if ws.cell(r, c).value is None else str(ws.cell(r, c).value) for c in range(1, 5))
                  for r in range(3, ws.max_row + 1)], ensure_ascii=False))
)";

inline QStringList workbookRows(const QString& path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kWorkbookReader), path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return {QStringLiteral("<unreadable workbook>")};
    }
    QStringList rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        rows.append(row.toString());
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
