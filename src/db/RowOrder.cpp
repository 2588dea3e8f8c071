#include "db/RowOrder.h"

#include "common/Utf8Reading.h"

#include <QDate>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <numeric>

namespace {

// ---- the weight of a character ----

// A character's place in the order; equal weights are equal characters (letter case, accents
// and the kind of space ignored). The classes, lowest first:
constexpr quint32 kSpace = 0x010000;
constexpr quint32 kSymbols = 0x020000;   // + code point
constexpr quint32 kDigits = 0x030000;    // + digit value
constexpr quint32 kRussian = 0x040000;   // + place in the alphabet, а = 0 … я = 32
constexpr quint32 kCyrillic = 0x040100;  // + code point: other Cyrillic letters
constexpr quint32 kLatin = 0x050000;     // + place in the alphabet, a = 0 … z = 25
constexpr quint32 kLatinOther = 0x050100; // + code point: ß, ø, æ and other Latin letters
constexpr quint32 kLetters = 0x060000;   // + code point: every other script
constexpr quint32 kBeyondBmp = 0x100000; // + code point

constexpr char32_t kReplacement = kReplacementCharacter;

quint32 russianPlace(char32_t c)
{
    // а…е, then ё, then ж…я.
    if (c == 0x451)
        return 6;
    if (c >= 0x430 && c <= 0x435)
        return c - 0x430;
    return c - 0x430 + 1;
}

quint32 weightOf(char32_t c)
{
    if (c > 0xFFFF)
        return kBeyondBmp + quint32(c);
    if (QChar::isSpace(c))
        return kSpace;
    if (QChar::isDigit(c))
        return kDigits + quint32(QChar::digitValue(c));
    if (!QChar::isLetter(c))
        return kSymbols + quint32(c);
    char32_t folded = QChar::toCaseFolded(c);
    // Russian letters first: й and ё are letters of their own, not и and е with a mark.
    if ((folded >= 0x430 && folded <= 0x44F) || folded == 0x451)
        return kRussian + russianPlace(folded);
    // Other letters are read without their accents: é is e, ї is і.
    if (QChar::decompositionTag(folded) == QChar::Canonical) {
        const QString base = QChar::decomposition(folded);
        if (!base.isEmpty())
            folded = QChar::toCaseFolded(char32_t(base.front().unicode()));
    }
    if (folded >= 'a' && folded <= 'z')
        return kLatin + quint32(folded - 'a');
    if ((folded >= 0x400 && folded <= 0x52F) || (folded >= 0x1C80 && folded <= 0x1C8F))
        return kCyrillic + quint32(folded);
    if (QChar::script(folded) == QChar::Script_Latin)
        return kLatinOther + quint32(folded);
    return kLetters + quint32(folded);
}

// The characters of names and dates, which get one byte each in a key; the rest share a
// byte with their neighbours in the order and are told apart by their weight after it.
bool isCommon(quint32 weight)
{
    return weight == kSpace || (weight >= kSymbols && weight < kSymbols + 0x80) ||
           (weight >= kDigits && weight <= kDigits + 9) || (weight >= kRussian && weight <= kRussian + 32) ||
           (weight >= kLatin && weight <= kLatin + 25);
}

// For every character of the Basic Multilingual Plane: its weight above the low byte, which is
// its byte in a key. Bytes of uncommon characters have kFollowed set in kTable's flags.
struct Table {
    std::array<quint32, 0x10000> codes;
    std::array<bool, 256> followed{};
    quint8 beyondBmp = 0;
};

const Table& table()
{
    static const Table built = [] {
        Table result;
        std::vector<std::pair<quint32, char32_t>> byWeight;
        byWeight.reserve(0x10000);
        for (char32_t c = 0; c <= 0xFFFF; ++c)
            byWeight.emplace_back(weightOf(c), c);
        std::sort(byWeight.begin(), byWeight.end());
        int byte = 0;
        quint32 lastWeight = 0;
        bool lastCommon = true;
        for (const auto& [weight, c] : byWeight) {
            const bool common = isCommon(weight);
            // A new byte for each common weight, and one for each run of uncommon ones.
            if (byte == 0 || (weight != lastWeight && (common || lastCommon)))
                ++byte;
            result.codes[c] = (weight << 8) | quint32(byte);
            result.followed[std::size_t(byte)] = !common;
            lastWeight = weight;
            lastCommon = common;
        }
        result.beyondBmp = quint8(++byte);
        result.followed[std::size_t(byte)] = true;
        Q_ASSERT(byte < 256);
        return result;
    }();
    return built;
}

// ---- reading UTF-8 ----

bool isSpaceByte(unsigned char b)
{
    return b == ' ' || (b >= '\t' && b <= '\r');
}

// ---- keys ----

// Writes the key of a UTF-8 text through put(byte): two texts compare as their keys do under
// memcmp, the shorter first when one key begins the other. False when the text is empty or
// only spaces.
template <class Put> bool encodeText(const char* utf8, std::size_t size, Put put)
{
    const Table& t = table();
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    const auto* end = p + size;
    bool any = false;
    bool spacePending = false;
    while (p < end) {
        const char32_t c = nextUtf8Char(p, end);
        const quint32 code = c <= 0xFFFF ? t.codes[c] : ((kBeyondBmp + quint32(c)) << 8) | t.beyondBmp;
        const quint32 weight = code >> 8;
        // Spaces before the first character and after the last count for nothing, a run for one.
        if (weight == kSpace) {
            spacePending = any;
            continue;
        }
        if (spacePending) {
            put(quint8(t.codes[' '] & 0xFF));
            spacePending = false;
        }
        const auto byte = quint8(code & 0xFF);
        put(byte);
        if (t.followed[byte]) {
            put(quint8(weight >> 16));
            put(quint8(weight >> 8));
            put(quint8(weight));
        }
        any = true;
    }
    return any;
}

enum Kind : quint64 { Number = 0, Date = 1, Text = 2 };

// What a row is sorted by: its kind and the first 15 bytes of its key in two words, which
// compare as numbers; a text's further bytes are kept apart.
#pragma pack(push, 4)
struct Entry {
    quint64 high;
    quint64 low;
    quint32 row;
};
#pragma pack(pop)

// Doubles as unsigned numbers in the same order.
quint64 orderedBits(double value)
{
    if (value == 0)
        value = 0; // -0 and 0 are one value
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & (quint64(1) << 63)) ? ~bits : bits | (quint64(1) << 63);
}

class KeyBuilder {
public:
    KeyBuilder(const RowStore& rows, const RowOrder::DateReader& dates)
        : m_rows(rows)
        , m_dates(dates)
    {
        m_tailStart.reserve(std::size_t(rows.size()) + 1);
        m_tailStart.push_back(0);
    }

    // The row's entry, or nothing for an empty value. Called for every row in turn.
    std::optional<Entry> entryOf(int row, int column)
    {
        const RowStore::Cell cell = m_rows.cell(row, column);
        std::optional<Entry> entry;
        switch (cell.kind) {
        case RowStore::Cell::Integer:
            entry = integerEntry(row, cell.integer);
            break;
        case RowStore::Cell::Real:
            entry = numberEntry(row, cell.real, 0);
            break;
        case RowStore::Cell::Text:
        case RowStore::Cell::Blob:
            entry = textEntry(row, cell.bytes, cell.size);
            break;
        case RowStore::Cell::Other: {
            const QVariant value = m_rows.value(row, column);
            // A server's driver hands positive bigints over as unsigned integers.
            if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
                entry = unsignedEntry(row, value.toULongLong());
                break;
            }
            if (value.typeId() == QMetaType::Long) {
                entry = integerEntry(row, value.toLongLong());
                break;
            }
            const QByteArray text = value.toString().toUtf8();
            entry = textEntry(row, text.constData(), std::size_t(text.size()));
            break;
        }
        default:
            break;
        }
        m_tailStart.push_back(quint32(m_tails.size()));
        return entry;
    }

    // Which of the two comes first (ascending) when their first 15 bytes are the same.
    int compareTails(quint32 a, quint32 b) const
    {
        const quint32 aSize = m_tailStart[a + 1] - m_tailStart[a];
        const quint32 bSize = m_tailStart[b + 1] - m_tailStart[b];
        const int c = std::memcmp(m_tails.data() + m_tailStart[a], m_tails.data() + m_tailStart[b],
                                  std::min(aSize, bSize));
        if (c != 0)
            return c;
        return aSize < bSize ? -1 : aSize > bSize ? 1 : 0;
    }

private:
    // A number's entry: the double nearest to it, then how far an integer lies from that double.
    // Integers beyond 2^53 that round to the same double differ in the second, and an integer
    // compares with a real (which lies at its double) exactly.
    static Entry numberEntry(int row, double nearest, qint64 beyond)
    {
        constexpr qint64 kBeyondBias = qint64(1) << 32; // beyond is at most 1024 either way
        const quint64 bits = orderedBits(nearest);
        return {(quint64(Number) << 56) | (bits >> 8), (bits << 56) | quint64(beyond + kBeyondBias), quint32(row)};
    }

    static Entry integerEntry(int row, qint64 value)
    {
        const double nearest = double(value);
        // The largest integers round to 2^63, one past the largest qint64.
        const qint64 beyond = nearest >= 0x1p63 ? value - std::numeric_limits<qint64>::max() - 1
                                                : value - qint64(nearest);
        return numberEntry(row, nearest, beyond);
    }

    static Entry unsignedEntry(int row, quint64 value)
    {
        if (value <= quint64(std::numeric_limits<qint64>::max()))
            return integerEntry(row, qint64(value));
        const double nearest = double(value);
        // The distance is small either way: the unsigned difference read as signed is it, also
        // from 2^64, which lies one past the largest quint64.
        const qint64 beyond = nearest >= 0x1p64 ? qint64(value) : qint64(value - quint64(nearest));
        return numberEntry(row, nearest, beyond);
    }

    std::optional<Entry> textEntry(int row, const char* utf8, std::size_t size)
    {
        if (const std::optional<qint64> day = m_dates.julianDay(utf8, size))
            return Entry{(quint64(Date) << 56) | quint64(*day + (qint64(1) << 40)), 0, quint32(row)};
        quint64 high = quint64(Text) << 56;
        quint64 low = 0;
        int written = 0;
        const bool any = encodeText(utf8, size, [&](quint8 byte) {
            if (written < 7)
                high |= quint64(byte) << (8 * (6 - written));
            else if (written < 15)
                low |= quint64(byte) << (8 * (14 - written));
            else
                m_tails.push_back(char(byte));
            ++written;
        });
        if (!any)
            return std::nullopt;
        return Entry{high, low, quint32(row)};
    }

    const RowStore& m_rows;
    const RowOrder::DateReader& m_dates;
    std::vector<char> m_tails;
    std::vector<quint32> m_tailStart;
};

} // namespace

namespace RowOrder {

// ---- dates ----

DateReader::DateReader(const QString& format)
    : m_format(format)
{
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            // Quoted text is literal; '' is a quote mark.
            QString text;
            qsizetype j = i + 1;
            if (j < format.size() && format.at(j) == QLatin1Char('\'')) {
                text = QStringLiteral("'");
                j += 1;
            } else {
                while (j < format.size()) {
                    if (format.at(j) == QLatin1Char('\'')) {
                        if (j + 1 < format.size() && format.at(j + 1) == QLatin1Char('\'')) {
                            text += QLatin1Char('\'');
                            j += 2;
                            continue;
                        }
                        ++j;
                        break;
                    }
                    text += format.at(j++);
                }
            }
            m_parts.push_back({Token::Literal, 0, 0, text.toUtf8()});
            i = j;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        if (c == QLatin1Char('d') || c == QLatin1Char('M')) {
            // Written with or without a leading zero, a day or month is read either way.
            if (run > 2)
                m_general = true;
            m_parts.push_back({c == QLatin1Char('d') ? Token::Day : Token::Month, 1, 2, {}});
        } else if (c == QLatin1Char('y')) {
            if (run != 4)
                m_general = true;
            m_parts.push_back({Token::Year, 4, 4, {}});
        } else if (c.isLetter()) {
            m_general = true;
        } else {
            m_parts.push_back({Token::Literal, 0, 0, QString(run, c).toUtf8()});
        }
        i += run;
    }
}

std::optional<qint64> DateReader::julianDay(const char* utf8, std::size_t size) const
{
    // Spaces around a date do not make it text.
    while (size > 0 && isSpaceByte(static_cast<unsigned char>(utf8[0]))) {
        ++utf8;
        --size;
    }
    while (size > 0 && isSpaceByte(static_cast<unsigned char>(utf8[size - 1])))
        --size;
    if (size == 0)
        return std::nullopt;
    if (m_general) {
        const QDate date = QDate::fromString(QString::fromUtf8(utf8, qsizetype(size)), m_format);
        return date.isValid() ? std::optional<qint64>(date.toJulianDay()) : std::nullopt;
    }
    int day = 0;
    int month = 0;
    int year = 0;
    std::size_t at = 0;
    for (const Part& part : m_parts) {
        if (part.token == Token::Literal) {
            const auto length = std::size_t(part.literal.size());
            if (size - at < length || std::memcmp(utf8 + at, part.literal.constData(), length) != 0)
                return std::nullopt;
            at += length;
            continue;
        }
        int value = 0;
        int digits = 0;
        while (at < size && digits < part.maxDigits && utf8[at] >= '0' && utf8[at] <= '9') {
            value = value * 10 + (utf8[at] - '0');
            ++digits;
            ++at;
        }
        if (digits < part.minDigits)
            return std::nullopt;
        (part.token == Token::Day ? day : part.token == Token::Month ? month : year) = value;
    }
    if (at != size || !QDate::isValid(year, month, day))
        return std::nullopt;
    return QDate(year, month, day).toJulianDay();
}

// ---- sorting ----

std::vector<int> byColumn(const RowStore& rows, int column, Qt::SortOrder order, const DateReader& dates)
{
    const int count = rows.size();
    std::vector<int> empty;
    std::vector<Entry> entries;
    entries.reserve(std::size_t(count));
    {
        KeyBuilder keys(rows, dates);
        for (int row = 0; row < count; ++row) {
            if (const std::optional<Entry> entry = keys.entryOf(row, column))
                entries.push_back(*entry);
            else
                empty.push_back(row);
        }
        const bool descending = order == Qt::DescendingOrder;
        // The kinds keep their order in both directions, so texts that are not dates stay after
        // the dates. Equal values keep their order: the row's position decides last.
        std::sort(entries.begin(), entries.end(), [&keys, descending](const Entry& a, const Entry& b) {
            if ((a.high >> 56) != (b.high >> 56))
                return (a.high >> 56) < (b.high >> 56);
            int c = 0;
            if (a.high != b.high)
                c = a.high < b.high ? -1 : 1;
            else if (a.low != b.low)
                c = a.low < b.low ? -1 : 1;
            else if ((a.high >> 56) == Text)
                c = keys.compareTails(a.row, b.row);
            if (c != 0)
                return descending ? c > 0 : c < 0;
            return a.row < b.row;
        });
    }
    // The keys' tails are gone by now; the order takes their place.
    std::vector<int> result;
    result.reserve(std::size_t(count));
    for (const Entry& entry : entries)
        result.push_back(int(entry.row));
    result.insert(result.end(), empty.begin(), empty.end());
    return result;
}

std::vector<int> ofTexts(const QStringList& texts)
{
    RowStore rows;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        rows.beginRow(i + 1);
        const QByteArray utf8 = texts.at(i).toUtf8();
        rows.addText(utf8.constData(), std::size_t(utf8.size()));
        rows.endRow();
    }
    // A format with no fields reads no text as a date.
    return byColumn(rows, 1, Qt::AscendingOrder, DateReader(QString()));
}

std::vector<int> byKey(const RowStore& rows)
{
    std::vector<int> result(std::size_t(rows.size()));
    std::iota(result.begin(), result.end(), 0);
    std::stable_sort(result.begin(), result.end(), [&rows](int a, int b) { return rows.key(a) < rows.key(b); });
    return result;
}

} // namespace RowOrder
