#include "common/DateText.h"

#include <QLocale>

static QLocale dateLocale()
{
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return QLocale(QLocale::Russian, QLocale::Russia);
    return system;
}

QString shortDateFormat()
{
    return dateLocale().dateFormat(QLocale::ShortFormat);
}

QString dateToText(QDate date)
{
    return dateLocale().toString(date, shortDateFormat());
}
