#!/usr/bin/python3
"""Damaged copies of the Access fixtures for the import tests.

Each copy is a good fixture with bytes here and there of its table definition and data
pages overwritten from a fixed seed, so that the same files come out on every run:

    make-damaged-access.py
        writes the kept copies (KEPT below) into this folder;
    make-damaged-access.py --search VELMORA_DB FIXTURE FIRST_SEED COUNT
        damages FIXTURE with COUNT seeds from FIRST_SEED, runs "VELMORA_DB import" on each
        copy and prints the seeds whose import was killed by a signal.

The first kept copies are those that crash libmdb. They were found with a velmora-db that
still read Access files in its own process and died with libmdb; the present one reads them
in a child process and reports such a file as damaged, so --search finds nothing with it.
The others are read by libmdb without a complaint but wrongly: rows of nothing, rows beyond
the table's count, empty values where the row holds bytes. They were found as copies that a
velmora-db which trusted libmdb's rows imported with students or groups of empty fields.
"""

import os
import random
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# (good fixture, seed, damaged copy)
KEPT = [
    # libmdb crashes while it reads the list of tables.
    ("access-empty.mdb", 54, "access-damaged-catalog.mdb"),
    # libmdb crashes among the rows of a table, once the new database has been started.
    ("access-text-dates.mdb", 1640, "access-damaged-rows.mdb"),
    # A data page of Main claims more rows than the table has; the extra ones are empty.
    ("access-text-dates.mdb", 1491, "access-damaged-extra-rows.mdb"),
    # Rows of Main whose AutoNumber and every other value read as empty.
    ("access-datetime.mdb", 1017, "access-damaged-counter.mdb"),
    # The marks of empty columns of Gruppa lost: every group's name reads as empty.
    ("access-text-dates.mdb", 302, "access-damaged-marks.mdb"),
    # Definitions of a table that make libmdb read a column of texts as empty in every row:
    # no variable-length columns counted; a text column said to be of fixed length; a text
    # column's place among the variable-length ones out of all range.
    ("access-text-dates.mdb", 1103, "access-damaged-no-texts.mdb"),
    ("access-text-dates.mdb", 1446, "access-damaged-fixed-text.mdb"),
    ("access-datetime.mdb", 333, "access-damaged-text-place.mdb"),
]

# The first byte of a page tells its kind: 0x01 holds rows, 0x02 a table's definition.
DAMAGED_PAGE_KINDS = (0x01, 0x02)


def page_size(data):
    # Byte 0x14 of the header is the Jet version: 0 for Jet 3 (2 KiB pages), more for later ones.
    return 2048 if data[0x14] == 0 else 4096


def damaged(data, seed):
    rng = random.Random(seed)
    size = page_size(data)
    pages = [start for start in range(size, len(data), size) if data[start] in DAMAGED_PAGE_KINDS]
    out = bytearray(data)
    for _ in range(rng.randint(1, 60)):
        start = rng.choice(pages)
        # Half the time among the first bytes of the page: its header and its list of rows.
        offset = start + (rng.randrange(1, size) if rng.random() < 0.5 else rng.randrange(1, 160))
        if rng.random() < 0.5:
            out[offset] ^= rng.randint(1, 255)
        else:
            length = min(rng.randint(2, 16), start + size - offset)
            out[offset:offset + length] = bytes(rng.randrange(256) for _ in range(length))
    return bytes(out)


def read(name):
    with open(os.path.join(HERE, name), "rb") as file:
        return file.read()


def write_kept():
    for fixture, seed, name in KEPT:
        with open(os.path.join(HERE, name), "wb") as file:
            file.write(damaged(read(fixture), seed))
        print(name)


def search(tool, fixture, first, count):
    good = read(fixture)
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "damaged.mdb")
        for seed in range(first, first + count):
            with open(source, "wb") as file:
                file.write(damaged(good, seed))
            target = os.path.join(folder, "out")
            os.makedirs(target, exist_ok=True)
            try:
                run = subprocess.run([tool, "import", source, os.path.join(target, "Base.mdb")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            except subprocess.TimeoutExpired:
                continue
            finally:
                for leftover in os.listdir(target):
                    os.remove(os.path.join(target, leftover))
            if run.returncode < 0:
                print(fixture, seed, signal.Signals(-run.returncode).name, flush=True)


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "--search":
        search(sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5]))
    elif len(sys.argv) == 1:
        write_kept()
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
