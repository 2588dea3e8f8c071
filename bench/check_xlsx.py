"""Checks of velmora-bench-export on the workbooks both sides produced.

check_xlsx.py rows FILE
    Counts the <row> elements of the workbook's only worksheet while unzipping
    it as a stream, which stays quick at a million rows. Prints rows=COUNT.
check_xlsx.py compare FILE FILE
    Reads both workbooks with openpyxl (read-only) and compares them cell by
    cell, an empty cell equal to a missing one. Prints rows=COUNT differ=ROWS,
    where COUNT is the larger row count and differ counts the rows that are not
    equal, a sheet name other than "Отчет" counting as one.
"""

import itertools
import sys
import zipfile

import openpyxl

CHUNK = 1 << 20
ROW_TAGS = (b"<row ", b"<row>")


def sheet_xml(archive):
    sheets = [name for name in archive.namelist()
              if name.startswith("xl/worksheets/sheet") and name.endswith(".xml")]
    if len(sheets) != 1:
        sys.exit(f"expected one worksheet, found {len(sheets)}")
    return sheets[0]


def count_rows(path):
    count = 0
    with zipfile.ZipFile(path) as archive, archive.open(sheet_xml(archive)) as xml:
        # The tail is shorter than a tag, so no tag is counted twice.
        tail = b""
        while chunk := xml.read(CHUNK):
            data = tail + chunk
            count += sum(data.count(tag) for tag in ROW_TAGS)
            tail = data[-(len(ROW_TAGS[0]) - 1):]
    return count


def values(path):
    workbook = openpyxl.load_workbook(path, read_only=True)
    sheet = workbook.worksheets[0]
    for row in sheet.iter_rows(values_only=True):
        cells = ["" if value is None else str(value) for value in row]
        while cells and cells[-1] == "":
            cells.pop()
        yield cells
    workbook.close()


def sheet_names(path):
    workbook = openpyxl.load_workbook(path, read_only=True)
    names = workbook.sheetnames
    workbook.close()
    return names


def compare(first, second):
    differ = sum(sheet_names(path) != ["Отчет"] for path in (first, second))
    rows = 0
    for a, b in itertools.zip_longest(values(first), values(second)):
        rows += 1
        differ += a != b
    return rows, differ


def main():
    command, *paths = sys.argv[1:]
    if command == "rows" and len(paths) == 1:
        print(f"rows={count_rows(paths[0])}")
    elif command == "compare" and len(paths) == 2:
        rows, differ = compare(*paths)
        print(f"rows={rows} differ={differ}")
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
