#include "export/ReportWorkbook.h"

#include "common/OperatorError.h"
#include "common/Utf8Reading.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <xlsxwriter.h>

namespace {

// Colours come as blue-green-red integers (red + 256 * green + 65536 * blue).
constexpr lxw_color_t rgbFromBgr(quint32 bgr)
{
    return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

constexpr quint32 kTitleColorBgr = 16711680;
// A literal ampersand would be written "&&"; the text has none.
constexpr char kFooter[] = "&LНапечатано: &D &T&RСтраница &P из &N";
constexpr double kColumnWidths[] = {45, 25, 15, 25, 15, 10, 10, 30};

// A spreadsheet cell holds at most this many characters (UTF-16 units, as the spreadsheet counts them);
// libxlsxwriter refuses a text of more characters (code points) than that as it is handed over.
constexpr qsizetype kMaxCellText = 32767;
const QString kCutMark = QStringLiteral("… [текст не поместился в ячейку и обрезан]");
// An escape of the format, _xHHHH_, stands for one character and takes seven in the file.
constexpr qsizetype kEscapeLength = 7;

// Names the folder the workbook was to be written in: a workbook that could not be finished
// is removed, and what usually needs the operator is that folder (no space left in it).
QString failure(const QString& path, lxw_error error, int systemError)
{
    QString reason = QString::fromUtf8(lxw_strerror(error));
    if (reason.endsWith(QLatin1Char('.')))
        reason.chop(1); // the message goes on after it
    if (systemError != 0)
        reason += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(systemError)));
    return QStringLiteral("Не удалось записать книгу во временную папку «%1»: %2. Проверьте, что на диске с этой "
                          "папкой есть свободное место, и напечатайте список снова")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()), reason);
}

// A byte of UTF-8 or a UTF-16 unit.
bool isHexDigit(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the underscore at text[at] begins what a spreadsheet program reads as an escape
// (_xHHHH_, also with a capital X): as it stands it would show as one character.
template <typename Char> bool beginsAnEscape(const Char* text, qsizetype at, qsizetype size)
{
    if (size - at < kEscapeLength || (text[at + 1] != 'x' && text[at + 1] != 'X') || text[at + 6] != '_')
        return false;
    for (qsizetype i = at + 2; i < at + 6; ++i) {
        if (!isHexDigit(text[i]))
            return false;
    }
    return true;
}

// The escape that stands for a character, with upper-case digits as libxlsxwriter writes its own.
QString escapeOf(char16_t c)
{
    return QStringLiteral("_x%1_").arg(QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

// Whether UTF-8 bytes go into a cell as they stand: valid UTF-8, short enough, without a NUL
// (the end of libxlsxwriter's texts), U+FFFE or U+FFFF (which the file's XML cannot hold) or
// an underscore that begins an escape. libxlsxwriter escapes the other control characters.
bool fitsAsItStands(const QByteArray& utf8)
{
    if (utf8.size() > kMaxCellText) // at least one character a byte
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.constData());
    const qsizetype size = utf8.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            if (lead == 0 || (lead == '_' && beginsAnEscape(utf8.constData(), i, size)))
                return false;
            ++i;
            continue;
        }
        // Valid and not U+FFFE or U+FFFF; a U+FFFD written as such takes the longer way too, harmlessly.
        const unsigned char* p = bytes + i;
        const char32_t c = nextUtf8Char(p, bytes + size);
        if (c == kReplacementCharacter || c == 0xFFFE || c == 0xFFFF)
            return false;
        i = p - bytes;
    }
    return true;
}

// The text of a cell in UTF-8, as the grid shows the value (bytes that are no UTF-8 read as
// U+FFFD): the characters the file cannot hold as they are, and an underscore that would
// begin an escape, written as escapes. A text too long for one cell is cut to fit, never in
// the middle of a character or an escape, with a mark at its end.
QByteArray cellText(const QByteArray& utf8)
{
    if (fitsAsItStands(utf8))
        return utf8;
    const QString text = QString::fromUtf8(utf8);
    const qsizetype size = text.size();
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    QString written;
    written.reserve(std::min(size, kMaxCellText) + 16);
    // What the cell shows (UTF-16 units) and what libxlsxwriter counts (characters).
    qsizetype shown = 0;
    qsizetype counted = 0;
    qsizetype cutAt = -1;
    for (qsizetype i = 0; i < size;) {
        const char16_t c = units[i];
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(units[i + 1]);
        const bool escaped = c == 0 || c == 0xFFFE || c == 0xFFFF || (c == '_' && beginsAnEscape(units, i, size));
        const qsizetype unitsTaken = pair ? 2 : 1;
        const qsizetype countTaken = escaped ? kEscapeLength : 1;
        const qsizetype room = kMaxCellText - kCutMark.size();
        if (cutAt < 0 && (shown + unitsTaken > room || counted + countTaken > room))
            cutAt = written.size();
        shown += unitsTaken;
        counted += countTaken;
        if (shown > kMaxCellText || counted > kMaxCellText) {
            written.truncate(cutAt);
            return (written + kCutMark).toUtf8();
        }
        if (escaped)
            written += escapeOf(c);
        else
            written.append(QStringView(units + i, unitsTaken));
        i += unitsTaken;
    }
    return written.toUtf8();
}

} // namespace

ReportWorkbook::ReportWorkbook(const QString& path)
    : m_path(path)
{
    const QByteArray file = QFile::encodeName(path);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    // The rows wait in a file of their own until the workbook is closed: in the same folder,
    // so that one folder is all the operator has to look at when space runs out.
    m_temporaryFolder = QFile::encodeName(QFileInfo(path).absolutePath());
    options.tmpdir = m_temporaryFolder.data();
    m_workbook = workbook_new_opt(file.constData(), &options);
    if (!m_workbook)
        throw OperatorError(QStringLiteral("Не удалось создать книгу «%1».").arg(QDir::toNativeSeparators(path)));
    m_sheet = workbook_add_worksheet(m_workbook, "Отчет");

    for (int column = 0; column < int(std::size(kColumnWidths)); ++column)
        worksheet_set_column(m_sheet, column, column, kColumnWidths[column], nullptr);

    lxw_format* title = workbook_add_format(m_workbook);
    format_set_bold(title);
    format_set_font_color(title, rgbFromBgr(kTitleColorBgr));
    format_set_font_size(title, 16);
    lxw_format* header = workbook_add_format(m_workbook);
    format_set_bold(header);
    worksheet_set_landscape(m_sheet);
    worksheet_set_paper(m_sheet, 9); // A4
    worksheet_fit_to_pages(m_sheet, 1, 0);
    // Every printed page stands alone: the title and the header on top, when it was printed and
    // which page of how many at the bottom (the spreadsheet program fills in &D, &T, &P and &N).
    if (worksheet_repeat_rows(m_sheet, 0, 1) != LXW_NO_ERROR ||
        worksheet_set_footer(m_sheet, kFooter) != LXW_NO_ERROR)
        throw OperatorError(
            QStringLiteral("Не удалось подготовить книгу «%1» к печати.").arg(QDir::toNativeSeparators(path)));

    // Row formats apply to the cells written without a format of their own. Rows go
    // out strictly in order: a row's format is set just before its cells.
    worksheet_set_row(m_sheet, 0, LXW_DEF_ROW_HEIGHT, title);
    writeText(0, 1, QStringLiteral("Результаты поиска: ").toUtf8());
    worksheet_set_row(m_sheet, 1, LXW_DEF_ROW_HEIGHT, header);
    writeRecord(1, {QByteArrayLiteral("ФИО"), QByteArrayLiteral("Дата рождения"), QByteArrayLiteral("Группа"),
                    QByteArrayLiteral("Руководитель группы")});
}

ReportWorkbook::~ReportWorkbook()
{
    if (m_workbook)
        lxw_workbook_free(m_workbook);
}

void ReportWorkbook::writeText(int row, int column, const QByteArray& utf8)
{
    if (utf8.isEmpty())
        return;
    errno = 0;
    const lxw_error error = worksheet_write_string(m_sheet, row, column, cellText(utf8).constData(), nullptr);
    if (error != LXW_NO_ERROR)
        throw OperatorError(failure(m_path, error, errno));
}

void ReportWorkbook::writeRecord(int row, const QByteArrayList& texts)
{
    for (int column = 0; column < texts.size(); ++column)
        writeText(row, column, texts[column]);
}

void ReportWorkbook::close()
{
    lxw_workbook* workbook = m_workbook;
    m_workbook = nullptr;
    errno = 0;
    const lxw_error error = workbook_close(workbook);
    if (error != LXW_NO_ERROR)
        throw OperatorError(failure(m_path, error, errno));
}
