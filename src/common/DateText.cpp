#include "common/DateText.h"

#include <QLocale>

static QLocale dateLocale()
{
    const QLocale locale;
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::Russian, QLocale::Russia);
    return locale;
}

QString shortDateFormat()
{
    return withFourDigitYear(dateLocale().dateFormat(QLocale::ShortFormat));
}

QString withFourDigitYear(const QString& format)
{
    static const QString kFullYear = QStringLiteral("yyyy");
    QString result;
    result.reserve(format.size() + 2);
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            // '' is a quote mark in or out of quotes: it opens and closes at once.
            quoted = !quoted;
            result += c;
            ++i;
            continue;
        }
        if (quoted || c != QLatin1Char('y')) {
            result += c;
            ++i;
            continue;
        }
        // Qt reads a run of y's four at a time as full years, then two as a two-digit year,
        // and a last single y as a letter.
        qsizetype run = 0;
        while (i + run < format.size() && format.at(i + run) == QLatin1Char('y'))
            ++run;
        i += run;
        for (; run >= 4; run -= 4)
            result += kFullYear;
        if (run >= 2) {
            result += kFullYear;
            run -= 2;
        }
        if (run == 1)
            result += QLatin1Char('y');
    }
    return result;
}

QString dateToText(QDate date)
{
    return dateLocale().toString(date, shortDateFormat());
}
