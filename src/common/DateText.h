#pragma once

#include <QDate>
#include <QString>

// The short date format of the program's locale (the system's, unless the program was given
// another), always with the year in full: "M/d/yyyy" in the USA, "dd.MM.yyyy" in Germany.
// Russian "dd.MM.yyyy" when the locale is C/POSIX. Birth dates are stored as text, and the
// reports find them by their end, so the year must keep its century.
QString shortDateFormat();

// The format with each two-digit year ("yy") made a four-digit one ("yyyy"); a four-digit
// year and text in quotes stay as they are.
QString withFourDigitYear(const QString& format);

// The form every birth date is stored in, whatever the workplace's locale: a database shared by
// workplaces in different countries holds one form, which the reports find by its end.
QString storedDateFormat();

// A date written as text the way the whole program stores and searches birth dates (dd.MM.yyyy).
QString dateToText(QDate date);

// A date as the operator of this workplace types and reads it (its locale's short form).
QString dateAsTyped(QDate date);

// What a birth date typed or read from a list turned out to be.
struct BirthDateReading {
    enum Kind {
        Empty,    // nothing but spaces: stored as an empty date
        Date,     // a real date; text is the program's form of it
        NotADate, // not a real date in any common form; text is the input, trimmed
    };
    Kind kind = Empty;
    QString text;
};

// The date a text names in one of the forms readBirthDate() reads, or an invalid date.
QDate readDate(const QString& typed);

// Reads a birth date written in one of the common unambiguous forms: the program's own,
// d.M.yyyy, d-M-yyyy, yyyy-MM-dd (or yyyy.MM.dd) and d/M/yyyy, the last read month first when
// the program's locale writes the month first. The year must be written in full.
BirthDateReading readBirthDate(const QString& typed);
