#pragma once

#include <clocale>

#include <locale.h>

// Numbers written into files by C libraries (a workbook's column widths and page margins,
// libmdb's values) go through printf, which takes the decimal separator from the C library's
// locale: a comma on a Russian desktop, where a file format wants a point. The program keeps
// the C library's numeric conventions at "C"; everything the operator sees is formatted with
// QLocale and still follows the desktop's language, dates and sorting.

// Process-wide: call right after the application object, which sets the C library's locale
// from the environment, has been created.
void keepCNumericFormatting();

// While it lives, the calling thread formats and parses numbers the C way, whatever the
// process's locale is: for code that writes a file through a C library.
class CNumericFormatting {
public:
    CNumericFormatting();
    ~CNumericFormatting();
    CNumericFormatting(const CNumericFormatting&) = delete;
    CNumericFormatting& operator=(const CNumericFormatting&) = delete;

private:
    locale_t m_numericC = nullptr;
    locale_t m_previous = nullptr;
};
