#pragma once

#include <QString>

// Texts as the office compares names, groups and supervisors: letter case ignored, "ё" as "е".
QString foldedText(const QString& text);

// Who a student is when lists are compared: the name folded with its runs of spaces made one,
// and the birth date in the program's form (as readBirthDate() gives it).
QString studentKey(const QString& fio, const QString& birthDate);
