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

// A date written as text the way the whole program stores and searches birth dates.
QString dateToText(QDate date);
