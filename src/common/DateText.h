#pragma once

#include <QDate>
#include <QString>

// The short date format of the operator's regional settings; Russian "dd.MM.yyyy"
// when the system locale is C/POSIX.
QString shortDateFormat();

// A date written as text the way the whole program stores and searches birth dates.
QString dateToText(QDate date);
