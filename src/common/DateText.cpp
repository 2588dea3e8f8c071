#include "common/DateText.h"

#include "common/ProgramLocale.h"

#include <QLocale>

QString shortDateFormat()
{
    return withFourDigitYear(programLocale().dateFormat(QLocale::ShortFormat));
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

QString storedDateFormat()
{
    return QStringLiteral("dd.MM.yyyy");
}

QString dateToText(QDate date)
{
    return QLocale::c().toString(date, storedDateFormat());
}

QString dateAsTyped(QDate date)
{
    return programLocale().toString(date, shortDateFormat());
}

namespace {

// Whether the locale's short format names the month before the day ("M/d/yyyy").
bool monthComesFirst()
{
    const QString format = shortDateFormat();
    const qsizetype day = format.indexOf(QLatin1Char('d'));
    const qsizetype month = format.indexOf(QLatin1Char('M'));
    return month >= 0 && day >= 0 && month < day;
}

// Splits "12.3.2009" into its three runs of digits when the text is exactly three runs of one
// to four digits separated by one and the same separator.
bool threeNumbers(const QString& text, QChar separator, int parts[3], int widths[3])
{
    const QStringList pieces = text.split(separator);
    if (pieces.size() != 3)
        return false;
    for (int i = 0; i < 3; ++i) {
        const QString& piece = pieces.at(i);
        if (piece.isEmpty() || piece.size() > 4)
            return false;
        for (const QChar c : piece) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        parts[i] = piece.toInt();
        widths[i] = int(piece.size());
    }
    return true;
}

} // namespace

QDate readDate(const QString& typed)
{
    const QString text = typed.trimmed();
    for (const QChar separator : {QLatin1Char('.'), QLatin1Char('-'), QLatin1Char('/')}) {
        int parts[3];
        int widths[3];
        if (!threeNumbers(text, separator, parts, widths))
            continue;
        QDate date;
        // A year written first leaves no doubt which is the month ("2009/09/01" in Japan).
        if (widths[0] == 4 && widths[1] <= 2 && widths[2] <= 2) {
            date = QDate(parts[0], parts[1], parts[2]);
        } else if (widths[2] == 4 && widths[0] <= 2 && widths[1] <= 2) {
            if (separator == QLatin1Char('/') && monthComesFirst())
                date = QDate(parts[2], parts[0], parts[1]);
            else
                date = QDate(parts[2], parts[1], parts[0]);
        }
        return date.isValid() && date.year() >= 1000 ? date : QDate();
    }
    // The locale's own form may use another separator or order (say "yyyy/MM/dd").
    return programLocale().toDate(text, shortDateFormat());
}

BirthDateReading readBirthDate(const QString& typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {BirthDateReading::Empty, QString()};
    const QDate date = readDate(text);
    if (date.isValid())
        return {BirthDateReading::Date, dateToText(date)};
    return {BirthDateReading::NotADate, text};
}
