"""The peer of velmora-bench-intake: openpyxl loads a workbook in read-only mode and reads
every value of its first sheet, as a script would read an intake list.

Usage: intake_peer.py WORKBOOK

Prints one line: read_ns (opening the workbook and reading every row) and rows (the rows
that hold anything).
"""

import sys
import time

import openpyxl


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    start = time.monotonic_ns()
    book = openpyxl.load_workbook(sys.argv[1], read_only=True)
    rows = 0
    for values in book.worksheets[0].iter_rows(values_only=True):
        if any(value is not None for value in values):
            rows += 1
    book.close()
    print("read_ns=%d rows=%d" % (time.monotonic_ns() - start, rows))


if __name__ == "__main__":
    main()
