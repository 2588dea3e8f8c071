/*
 * Lowers texts with ё read as е, and joins such a folded name and its birth date into a student
 * key.
 */
#include "common/SameStudent.h"

#include "common/DateText.h"

QString foldedText(const QString& text)
{
    QString result = text.toLower();
    result.replace(QChar(0x0451), QChar(0x0435));
    return result;
}

QString studentKey(const QString& fio, const QString& birthDate)
{
    return foldedText(fio.simplified()) + QChar(0x1F) + readBirthDate(birthDate).text;
}
