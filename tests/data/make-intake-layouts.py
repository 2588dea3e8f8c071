"""Writes intake lists laid out the way admissions offices lay them out (XlsxWriter).

Usage: make-intake-layouts.py FOLDER

Writes into FOLDER:
  two-row-header.xlsx  an order's heading above a header of two rows: "ФИО" merged over
                       "Фамилия | Имя | Отчество", the other titles merged down over both rows;
                       the header printed again in the middle of the list, as on a new page;
  no-titles.xlsx       students from the first row on, without a row of titles;
  office-titles.xlsx   titles as offices write them: "Ф. И. О.", "Д.р.", "Классный руководитель";
  birth-years.xlsx     "Фамилия, имя, отчество", "Год рождения" (years, not birth dates) and
                       "Куратор группы";
  dates-1904.xlsx      a workbook that counts its dates from 1904, as old Mac spreadsheets do;
  look-alikes.xlsx     a name with a Latin letter among Cyrillic ones, a student the database has
                       under the same name with another birth date, and one whose name is one
                       letter away from a stored student born the same day.
(see tests/tst_intake.cpp, layoutsOfficesUse, for what each row must become).
"""

import datetime
import os
import sys

import xlsxwriter

D = datetime.date
PETROV = "Петров Пётр Петрович"
SIDOROVA = "Сидорова Анна Ивановна"


def write_rows(book, sheet, rows, first_row=0):
    date_format = book.add_format({"num_format": "dd.mm.yyyy"})
    for row, values in enumerate(rows, start=first_row):
        for column, value in enumerate(values):
            if isinstance(value, datetime.date):
                sheet.write_datetime(row, column, datetime.datetime.combine(value, datetime.time()), date_format)
            elif value is not None:
                sheet.write(row, column, value)


def write_header_of_two_rows(book, sheet, top):
    middle = book.add_format({"align": "center", "valign": "vcenter", "bold": True})
    sheet.merge_range(top, 0, top + 1, 0, "№", middle)
    sheet.merge_range(top, 1, top, 3, "ФИО", middle)
    sheet.write_row(top + 1, 1, ["Фамилия", "Имя", "Отчество"], middle)
    sheet.merge_range(top, 4, top + 1, 4, "Дата рождения", middle)
    sheet.merge_range(top, 5, top + 1, 5, "Группа", middle)
    sheet.merge_range(top, 6, top + 1, 6, "Куратор группы", middle)


def write_two_row_header(path):
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet("Приказ")
    sheet.merge_range(0, 0, 0, 6, "Приказ № 15-к от 01.09.2026 о зачислении на первый курс")
    write_header_of_two_rows(book, sheet, 2)
    write_rows(book, sheet, [
        [1, "Абрамов", "Глеб", "Ильич", D(2009, 4, 1), "ТМ-21", PETROV],
        [2, "Быков", "Лев", "Олегович", D(2009, 5, 2), "ТМ-21", PETROV],
    ], 4)
    write_header_of_two_rows(book, sheet, 6)
    write_rows(book, sheet, [
        [3, "Волкова", "Дарья", "Игоревна", D(2009, 6, 3), "ЭС-32", SIDOROVA],
    ], 8)
    book.close()


def write_no_titles(path):
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet()
    write_rows(book, sheet, [
        ["Абрамов Глеб Ильич", D(2009, 4, 1), "ТМ-21", PETROV],
        ["Быков Лев Олегович", D(2009, 5, 2), "ТМ-21", PETROV],
        ["Волкова Дарья Игоревна", D(2009, 6, 3), "ЭС-32", SIDOROVA],
    ])
    book.close()


def write_office_titles(path):
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet()
    write_rows(book, sheet, [
        ["Ф. И. О.", "Д.р.", "Группа", "Классный руководитель"],
        ["Абрамов Глеб Ильич", "01.04.2009", "ТМ-21", PETROV],
        ["Быков Лев Олегович", D(2009, 5, 2), "тм-21", PETROV],
    ])
    book.close()


def write_birth_years(path):
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet()
    write_rows(book, sheet, [
        ["Фамилия, имя, отчество", "Год рождения", "Куратор группы"],
        ["Абрамов Глеб Ильич", 2009, PETROV],
        ["Быков Лев Олегович", "2009", PETROV],
    ])
    book.close()


def write_dates_1904(path):
    book = xlsxwriter.Workbook(path, {"date_1904": True})
    sheet = book.add_worksheet()
    write_rows(book, sheet, [
        ["ФИО", "Дата рождения", "Группа", "Руководитель"],
        ["Абрамов Глеб Ильич", D(2009, 4, 1), "ТМ-21", PETROV],
        ["Быков Лев Олегович", D(2009, 5, 2), "ТМ-21", PETROV],
    ])
    book.close()


def write_look_alikes(path):
    book = xlsxwriter.Workbook(path)
    sheet = book.add_worksheet()
    write_rows(book, sheet, [
        ["ФИО", "Дата рождения", "Группа", "Руководитель"],
        ["Никoлаев Ян Ильич", D(2009, 2, 2), "ТМ-21", PETROV],  # a Latin "o"
        ["Андреев Иван Петрович", D(2009, 3, 3), "ТМ-21", PETROV],
        ["Борисова Ана Олеговна", D(2006, 7, 15), "ЭС-32", SIDOROVA],
        ["Новиков Ян Ильич", D(2009, 4, 4), "ТМ-21", PETROV],
    ])
    book.close()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_two_row_header(os.path.join(folder, "two-row-header.xlsx"))
    write_no_titles(os.path.join(folder, "no-titles.xlsx"))
    write_office_titles(os.path.join(folder, "office-titles.xlsx"))
    write_birth_years(os.path.join(folder, "birth-years.xlsx"))
    write_dates_1904(os.path.join(folder, "dates-1904.xlsx"))
    write_look_alikes(os.path.join(folder, "look-alikes.xlsx"))


if __name__ == "__main__":
    main()
