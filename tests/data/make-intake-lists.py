"""Writes the intake lists the tests load, each with the problems an office meets in real ones.

Usage: make-intake-lists.py FOLDER

Writes into FOLDER:
  intake.xlsx       a workbook (XlsxWriter): a title row and an empty row above the header, one
                    column for the full name, birth dates as date cells and as texts, an unused
                    column, and a second sheet that must not be read;
  inline-strings.xlsx  the same list written by openpyxl, which keeps every text inside its cell
                    ("inline strings") and names its worksheet by a path from the package's root;
  intake.ods        the same students in a spreadsheet of the open format (odfpy), the name in
                    three columns "Фамилия", "Имя", "Отчество" that are joined;
  intake-1251.csv   the same students as text in Windows-1251 separated by ";", as a spreadsheet
                    program saves a list for a Russian desktop;
  merged-xlsxwriter.xlsx  a short list (XlsxWriter) whose group and supervisor are merged down over
                    the group's students, the cells under each merge written as blank cells;
  absolute-paths.xlsx  a short list (XlsxWriter) whose relationship parts name every part by its
                    path from the package's root ("/xl/workbook.xml"), as some writers do;
  openpyxl.xlsx     the short list written by openpyxl (texts inside the cells);
  damaged-inline-strings.xlsx  inline-strings.xlsx with its worksheet cut off in the middle of a
                    text, which no spreadsheet program opens.

The first four hold the same thirteen students: four new ones, three the list already has (or
that repeat a row above), three that are wrong in themselves and three whose group or
supervisor the reference lists lack (see tests/tst_intake.cpp for what each row must become).
"""

import csv
import datetime
import io
import os
import re
import sys
import zipfile

import openpyxl
import xlsxwriter
from odf.opendocument import OpenDocumentSpreadsheet
from odf.table import Table, TableCell, TableRow
from odf.text import P

# The students: full name as written in the file, birth date (a datetime.date for a date
# cell, a string for a text), group, supervisor.
D = datetime.date
STUDENTS = [
    ("  Григорьев   Денис  Павлович ", D(2009, 9, 1), "ТМ-21", "Петров Пётр Петрович"),
    ("Дмитриева Ольга Сергеевна", "01/09/2009", "эс-32", "Сидорова Анна Ивановна"),
    ("Егоров Илья Андреевич", "2009-09-01", "ТМ-21", "Петров Пётр Петрович"),
    ("андреев иван петрович", "1.2.2005", "ТМ-21", "Петров Пётр Петрович"),
    ("Семенов Петр Ильич", D(2008, 3, 12), "ЭС-32", "Сидорова Анна Ивановна"),
    ("", D(2009, 5, 5), "ТМ-21", "Петров Пётр Петрович"),
    ("Жуков Максим Олегович", "31.02.2009", "ТМ-21", "Петров Пётр Петрович"),
    ("Зайцева Ксения Игоревна", "скоро", "ЭС-32", "Сидорова Анна Ивановна"),
    ("Иванов Кирилл Сергеевич", D(2009, 10, 10), "МК-11", "Петров Пётр Петрович"),
    ("Козлов Артём Денисович", "11.11.2009", "ТМ-21", "Новикова Елена Викторовна"),
    ("Григорьев Денис Павлович", "01.09.2009", "ТМ-21", "Петров Пётр Петрович"),
    ("Лебедев Роман Ильич", "", "ЭС-32", "Сидорова Анна Ивановна"),
    ("Морозова Алина Петровна", "03.03.2009", "МК-11", "Новикова Елена Викторовна"),
]

TITLE = "Список поступивших на первый курс"


def as_text(value):
    if isinstance(value, datetime.date):
        return value.strftime("%d.%m.%Y")
    return value


XLSX_HEADER = ["№", " фио ", "Дата рождения", "ГРУППА", "Куратор", "Телефон"]


def xlsx_rows():
    yield [TITLE]
    yield []
    yield XLSX_HEADER
    for number, (name, born, group, supervisor) in enumerate(STUDENTS, start=1):
        yield [number, name, born, group, supervisor, "+7 900 000-00-%02d" % number]
    # A row with nothing but spaces, and one with only its number, end the list.
    yield [None, "   "]
    yield [len(STUDENTS) + 1]


LAST_YEAR = [["ФИО", "Дата рождения", "Группа", "Руководитель"],
             ["Прошлогодний Студент Иванович", "01.01.2008", "ТМ-21", "Петров Пётр Петрович"]]


def write_xlsx(path):
    book = xlsxwriter.Workbook(path)
    date_format = book.add_format({"num_format": "dd.mm.yyyy"})
    sheet = book.add_worksheet("Поступившие")
    for row, values in enumerate(xlsx_rows()):
        for column, value in enumerate(values):
            if isinstance(value, datetime.date):
                sheet.write_datetime(row, column, datetime.datetime.combine(value, datetime.time()), date_format)
            elif value is not None:
                sheet.write(row, column, value)
    other = book.add_worksheet("Прошлый год")
    for row, values in enumerate(LAST_YEAR):
        other.write_row(row, 0, values)
    book.close()


def write_inline_strings_xlsx(path):
    book = openpyxl.Workbook()
    sheet = book.active
    for values in xlsx_rows():
        sheet.append(values)
    book.save(path)


def ods_cell(value):
    if isinstance(value, datetime.date):
        cell = TableCell(valuetype="date", datevalue=value.isoformat())
        cell.addElement(P(text=value.strftime("%d.%m.%Y")))
        return cell
    cell = TableCell(valuetype="string")
    if value:
        cell.addElement(P(text=value))
    return cell


def write_ods(path):
    document = OpenDocumentSpreadsheet()
    table = Table(name="Список")
    rows = [[TITLE], [], ["Фамилия", "Имя", "Отчество", "Дата_рождения", "Группа", "Руководитель группы"]]
    for name, born, group, supervisor in STUDENTS:
        parts = name.split()
        if name.startswith("  "):  # the spaces around the parts stay, for the reader to trim
            parts = ["  " + parts[0], parts[1] + " ", " " + parts[2]]
        parts += [""] * (3 - len(parts))
        rows.append(parts + [born, group, supervisor])
    for values in rows:
        row = TableRow()
        for value in values:
            row.addElement(ods_cell(value))
        table.addElement(row)
    document.spreadsheet.addElement(table)
    document.save(path)


def write_csv(path):
    text = io.StringIO()
    writer = csv.writer(text, delimiter=";", lineterminator="\r\n")
    writer.writerow([TITLE])
    writer.writerow([])
    writer.writerow(["Фамилия Имя Отчество", "Дата_рождения", "Группа", "Руководитель"])
    for name, born, group, supervisor in STUDENTS:
        writer.writerow([name, as_text(born), group, supervisor])
    with open(path, "wb") as out:
        out.write(text.getvalue().encode("cp1251"))


# A short list of two groups, five students, each group's name and supervisor given once.
SHORT_HEADER = ["№", "Группа", "ФИО", "Дата рождения", "Руководитель"]
SHORT_GROUPS = [("ТМ-21", "Петров Пётр Петрович", [("Григорьев Денис Павлович", D(2009, 9, 1)),
                                                   ("Дмитриева Ольга Сергеевна", D(2009, 9, 2)),
                                                   ("Егоров Илья Андреевич", D(2009, 9, 3))]),
                ("ЭС-32", "Сидорова Анна Ивановна", [("Жуков Максим Олегович", D(2009, 9, 4)),
                                                     ("Зайцева Ксения Игоревна", D(2009, 9, 5))])]


def write_short_list(path, merged):
    book = xlsxwriter.Workbook(path)
    date_format = book.add_format({"num_format": "dd.mm.yyyy"})
    middle = book.add_format({"valign": "vcenter"})
    sheet = book.add_worksheet("Поступившие")
    sheet.write_row(0, 0, SHORT_HEADER)
    row = 1
    number = 1
    for group, supervisor, students in SHORT_GROUPS:
        if merged:
            sheet.merge_range(row, 1, row + len(students) - 1, 1, group, middle)
            sheet.merge_range(row, 4, row + len(students) - 1, 4, supervisor, middle)
        for index, (name, born) in enumerate(students):
            sheet.write_number(row, 0, number)
            if not merged:
                sheet.write(row, 1, group)
                sheet.write(row, 4, supervisor)
            sheet.write(row, 2, name)
            sheet.write_datetime(row, 3, datetime.datetime.combine(born, datetime.time()), date_format)
            row += 1
            number += 1
    book.close()


def write_short_list_openpyxl(path):
    book = openpyxl.Workbook()
    sheet = book.active
    sheet.append(SHORT_HEADER)
    number = 1
    for group, supervisor, students in SHORT_GROUPS:
        for name, born in students:
            sheet.append([number, group, name, born, supervisor])
            sheet.cell(row=sheet.max_row, column=4).number_format = "DD.MM.YYYY"
            number += 1
    book.save(path)


def write_damaged_copy(source, path):
    with zipfile.ZipFile(source) as original, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as damaged:
        for info in original.infolist():
            data = original.read(info.filename)
            if info.filename == "xl/worksheets/sheet1.xml":
                data = data[:data.index(b"<is><t>", data.index(b'r="B5"')) + len(b"<is><t>") + 4]
            damaged.writestr(info, data)


def make_targets_absolute(path):
    """Rewrites every relationship part of the package so that its targets are paths from the root."""
    with zipfile.ZipFile(path) as source:
        entries = [(info, source.read(info.filename)) for info in source.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as target:
        for info, data in entries:
            if info.filename.endswith(".rels"):
                # "xl/_rels/workbook.xml.rels" speaks for "xl/workbook.xml": its targets are in "xl/".
                folder = posix_folder(posix_folder(info.filename))
                text = data.decode("utf-8")
                text = re.sub(r'Target="(?!/)([^"]+)"',
                              lambda match: 'Target="/%s"' % os.path.normpath(os.path.join(folder, match.group(1))),
                              text)
                data = text.encode("utf-8")
            target.writestr(info, data)


def posix_folder(path):
    return path.rsplit("/", 1)[0] if "/" in path else ""


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_xlsx(os.path.join(folder, "intake.xlsx"))
    write_inline_strings_xlsx(os.path.join(folder, "inline-strings.xlsx"))
    write_damaged_copy(os.path.join(folder, "inline-strings.xlsx"), os.path.join(folder, "damaged-inline-strings.xlsx"))
    write_ods(os.path.join(folder, "intake.ods"))
    write_csv(os.path.join(folder, "intake-1251.csv"))
    write_short_list(os.path.join(folder, "merged-xlsxwriter.xlsx"), merged=True)
    absolute = os.path.join(folder, "absolute-paths.xlsx")
    write_short_list(absolute, merged=False)
    make_targets_absolute(absolute)
    write_short_list_openpyxl(os.path.join(folder, "openpyxl.xlsx"))


if __name__ == "__main__":
    main()
