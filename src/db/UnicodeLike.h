#pragma once

#include <cstddef>

struct sqlite3;

// LIKE over UTF-8 text that ignores letter case for every script with case
// (Cyrillic and "ё"/"Ё" included): "%" matches any run of characters, "_" one character.
// No escape character.
bool unicodeLike(const char* pattern, std::size_t patternLength, const char* text, std::size_t textLength);

// Replaces the connection's like(X, Y) with unicodeLike; returns SQLite's result code.
int registerUnicodeLike(sqlite3* db);
