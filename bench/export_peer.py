"""The peer of velmora-bench-export: openpyxl in write-only mode writes the
students of a database into a workbook with the report's layout.

Usage: export_peer.py DATABASE OUTPUT

Prints one line: write_ns (building and saving the workbook, the SQL read not
counted), read_ns, rows, base_kb (resident memory once the rows are read),
peak_kb (VmHWM after the save) and reset (1 when the peak could be set back to
the resident memory before the write, 0 when peak_kb is the peak of the whole run).
"""

import sqlite3
import sys
import time

import openpyxl
from openpyxl.cell import WriteOnlyCell
from openpyxl.styles import Font
from openpyxl.utils import get_column_letter
from openpyxl.worksheet.properties import PageSetupProperties

WIDTHS = (45, 25, 15, 25, 15, 10, 10, 30)
TITLE = "Результаты поиска: "
HEADER = ("ФИО", "Дата рождения", "Группа", "Руководитель группы")
SQL = 'SELECT "ФИО","Дата_рождения","Группа","Руководитель" FROM Main ORDER BY "Код"'
PAPER_A4 = 9


def status_kb(key):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return -1


def reset_peak():
    # Linux 4.0 and later: sets VmHWM back to the current resident memory.
    try:
        with open("/proc/self/clear_refs", "w") as clear_refs:
            clear_refs.write("5")
        return True
    except OSError:
        return False


def text(value):
    # The export leaves the cell of an empty text empty.
    return None if value is None or value == "" else str(value)


def read_rows(database):
    connection = sqlite3.connect(f"file:{database}?mode=ro", uri=True)
    try:
        return [tuple(text(value) for value in row) for row in connection.execute(SQL)]
    finally:
        connection.close()


def write_workbook(rows, output):
    workbook = openpyxl.Workbook(write_only=True)
    sheet = workbook.create_sheet("Отчет")
    for column, width in enumerate(WIDTHS, start=1):
        sheet.column_dimensions[get_column_letter(column)].width = width
    sheet.page_setup.orientation = "landscape"
    sheet.page_setup.paperSize = PAPER_A4
    sheet.page_setup.fitToWidth = 1
    sheet.page_setup.fitToHeight = 0
    sheet.sheet_properties.pageSetUpPr = PageSetupProperties(fitToPage=True)

    title = WriteOnlyCell(sheet, TITLE)
    title.font = Font(bold=True, color="0000FF", size=16)
    sheet.append([None, title])
    bold = Font(bold=True)
    header = []
    for caption in HEADER:
        cell = WriteOnlyCell(sheet, caption)
        cell.font = bold
        header.append(cell)
    sheet.append(header)
    for row in rows:
        sheet.append(row)
    workbook.save(output)


def main():
    database, output = sys.argv[1:]
    start = time.perf_counter_ns()
    rows = read_rows(database)
    read_ns = time.perf_counter_ns() - start

    reset = reset_peak()
    base_kb = status_kb("VmRSS")
    start = time.perf_counter_ns()
    write_workbook(rows, output)
    write_ns = time.perf_counter_ns() - start
    print(f"write_ns={write_ns} read_ns={read_ns} rows={len(rows)} base_kb={base_kb} "
          f"peak_kb={status_kb('VmHWM')} reset={int(reset)}")


if __name__ == "__main__":
    main()
