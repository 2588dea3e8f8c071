#include "db/UnicodeLike.h"

#include <QChar>

#include <algorithm>

#include <sqlite3.h>

namespace {

// Decodes one UTF-8 character at text[i]; an invalid byte stands for itself.
char32_t decode(const unsigned char* text, std::size_t length, std::size_t& i)
{
    const unsigned char lead = text[i++];
    if (lead < 0x80)
        return lead;
    int extra = 0;
    char32_t c = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
    } else {
        return lead;
    }
    const std::size_t start = i;
    for (int k = 0; k < extra; ++k) {
        if (i >= length || (text[i] & 0xC0) != 0x80) {
            i = start;
            return lead;
        }
        c = (c << 6) | (text[i++] & 0x3F);
    }
    return c;
}

// Steps back over the character that ends at text[end - 1], split the way decode() splits
// the text going forward: a lead byte with exactly its continuation bytes, else one byte.
char32_t decodeBack(const unsigned char* text, std::size_t& end)
{
    const std::size_t last = end - 1;
    if ((text[last] & 0xC0) == 0x80) {
        for (std::size_t back = 1; back <= 3 && back <= last; ++back) {
            const unsigned char lead = text[last - back];
            if ((lead & 0xC0) == 0x80)
                continue;
            const std::size_t length = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
            if (length == back + 1) {
                std::size_t i = last - back;
                end = i;
                return decode(text, last + 1, i);
            }
            break;
        }
    }
    end = last;
    return text[last];
}

char32_t fold(char32_t c)
{
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0x0410 && c <= 0x042F) // А..Я
        return c + 0x20;
    if (c >= 0x0400 && c <= 0x040F) // Ѐ..Џ, Ё among them
        return c + 0x50;
    if (c >= 0x0430 && c <= 0x045F) // already lower-case Cyrillic
        return c;
    return QChar::toCaseFolded(c);
}

void likeFunction(sqlite3_context* context, int, sqlite3_value** argv)
{
    const auto* pattern = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int patternLength = sqlite3_value_bytes(argv[0]);
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
    const int textLength = sqlite3_value_bytes(argv[1]);
    if (!pattern || !text)
        return; // NULL LIKE anything is NULL
    sqlite3_result_int(context, unicodeLike(pattern, patternLength, text, textLength) ? 1 : 0);
}

} // namespace

bool unicodeLike(const char* patternText, std::size_t patternLength, const char* subject, std::size_t textLength)
{
    const auto* pattern = reinterpret_cast<const unsigned char*>(patternText);
    const auto* text = reinterpret_cast<const unsigned char*>(subject);

    // What follows the last "%" matches the end of the text character by character (the
    // reports' "%2005"), so it is compared from the end once instead of at every position.
    std::size_t lastStar = patternLength;
    while (lastStar > 0 && pattern[lastStar - 1] != '%')
        --lastStar;
    if (lastStar > 0) {
        std::size_t patternEnd = patternLength;
        while (patternEnd > lastStar) {
            if (textLength == 0)
                return false;
            const char32_t pc = decodeBack(pattern, patternEnd);
            const char32_t tc = decodeBack(text, textLength);
            if (pc != U'_' && fold(pc) != fold(tc))
                return false;
        }
        patternLength = lastStar;
        // Only "%" left: it takes whatever text is left.
        if (std::all_of(pattern, pattern + patternLength, [](unsigned char c) { return c == '%'; }))
            return true;
    }

    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starPattern = 0;
    std::size_t starText = 0;
    bool haveStar = false;

    while (t < textLength) {
        if (p < patternLength) {
            std::size_t nextP = p;
            const char32_t pc = decode(pattern, patternLength, nextP);
            if (pc == U'%') {
                // A "%" that ends the pattern takes the rest of the text.
                if (nextP == patternLength)
                    return true;
                haveStar = true;
                starPattern = nextP;
                starText = t;
                p = nextP;
                continue;
            }
            std::size_t nextT = t;
            const char32_t tc = decode(text, textLength, nextT);
            if (pc == U'_' || fold(pc) == fold(tc)) {
                p = nextP;
                t = nextT;
                continue;
            }
        }
        if (!haveStar)
            return false;
        // Let the last "%" swallow one more character and try again from there.
        decode(text, textLength, starText);
        t = starText;
        p = starPattern;
    }
    while (p < patternLength && pattern[p] == '%')
        ++p;
    return p == patternLength;
}

int registerUnicodeLike(sqlite3* db)
{
    return sqlite3_create_function_v2(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, likeFunction, nullptr,
                                      nullptr, nullptr);
}
