#pragma once

// Reading UTF-8 a character at a time, as the grids show a text: a byte that starts no valid
// character (a text another program wrote in another encoding) reads as U+FFFD.
constexpr char32_t kReplacementCharacter = 0xFFFD;

// The character at p, moving p past it; p < end.
inline char32_t nextUtf8Char(const unsigned char*& p, const unsigned char* end)
{
    const unsigned char lead = *p++;
    if (lead < 0x80)
        return lead;
    int more = 0;
    char32_t c = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        more = 1;
        c = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        more = 2;
        c = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        more = 3;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return kReplacementCharacter;
    }
    if (end - p < more)
        return kReplacementCharacter;
    for (int i = 0; i < more; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return kReplacementCharacter;
        c = (c << 6) | (p[i] & 0x3F);
    }
    p += more;
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return kReplacementCharacter;
    return c;
}
