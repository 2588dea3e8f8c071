#include "common/NumericLocale.h"

void keepCNumericFormatting()
{
    std::setlocale(LC_NUMERIC, "C");
}

CNumericFormatting::CNumericFormatting()
{
    // The thread's locale as it is, with only its numeric part replaced.
    const locale_t base = duplocale(uselocale(locale_t(nullptr)));
    if (!base)
        return;
    m_numericC = newlocale(LC_NUMERIC_MASK, "C", base);
    if (!m_numericC) {
        freelocale(base);
        return;
    }
    m_previous = uselocale(m_numericC);
}

CNumericFormatting::~CNumericFormatting()
{
    if (!m_numericC)
        return;
    uselocale(m_previous);
    freelocale(m_numericC);
}
