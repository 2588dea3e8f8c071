"""The peer of velmora-bench-intake: openpyxl loads a workbook in read-only mode and reads
every value of its first sheet, as a script would read an intake list; an .xls workbook of
Excel 97-2003 is read by xlrd the same way.

Usage: intake_peer.py WORKBOOK

Prints one line: read_ns (opening the workbook and reading every row) and rows (the rows
that hold anything).
"""

import sys
import time

import openpyxl
import xlrd


def rows_of_xlsx(path):
    book = openpyxl.load_workbook(path, read_only=True)
    rows = 0
    for values in book.worksheets[0].iter_rows(values_only=True):
        if any(value is not None for value in values):
            rows += 1
    book.close()
    return rows


def rows_of_xls(path):
    book = xlrd.open_workbook(path, on_demand=True)
    sheet = book.sheet_by_index(0)
    rows = 0
    for index in range(sheet.nrows):
        if any(cell.ctype not in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK) for cell in sheet.row(index)):
            rows += 1
    book.release_resources()
    return rows


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    start = time.monotonic_ns()
    path = sys.argv[1]
    rows = rows_of_xls(path) if path.lower().endswith(".xls") else rows_of_xlsx(path)
    print("read_ns=%d rows=%d" % (time.monotonic_ns() - start, rows))


if __name__ == "__main__":
    main()
