#pragma once

#include "db/RowStore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <Qt>

#include <optional>
#include <vector>

// The order of a list as a reader of Russian lists expects it, and the sorting of held rows by it.
//
// Values fall into four kinds, in this order: numbers, dates written in the program's date
// format (by the day they name), other texts, then empty values (missing, null or only
// spaces). Texts compare letter by letter with letter case ignored: spaces (a run of them
// counts as one) before punctuation, punctuation before digits, digits before the Russian
// alphabet (Ё right after Е), which comes before other Cyrillic letters, then the Latin
// alphabet (accents ignored), then every other script. Values that compare equal keep the
// order they had.
namespace RowOrder {

// Reads dates written in one format, quickly for the numeric formats of short dates.
class DateReader {
public:
    explicit DateReader(const QString& format);

    // The Julian day of a date written in the format; nothing for any other text.
    std::optional<qint64> julianDay(const char* utf8, std::size_t size) const;

private:
    enum class Token { Day, Month, Year, Literal };
    struct Part {
        Token token;
        int minDigits;
        int maxDigits;
        QByteArray literal;
    };

    QString m_format;
    std::vector<Part> m_parts;
    // The format has parts that only QDate reads (names of months or days).
    bool m_general = false;
};

// The rows of the store in the new order: position i takes row result[i]. Descending
// reverses the order within each kind; the kinds keep their order, empty values last.
std::vector<int> byColumn(const RowStore& rows, int column, Qt::SortOrder order, const DateReader& dates);

// The rows in the order of their keys (the first column), which is the order they were read in.
std::vector<int> byKey(const RowStore& rows);

// Texts in this order, ascending, none taken for a date: position i takes texts[result[i]].
std::vector<int> ofTexts(const QStringList& texts);

} // namespace RowOrder
