#include "export/ReportWorkbook.h"

#include "common/OperatorError.h"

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
constexpr double kColumnWidths[] = {45, 25, 15, 25, 15, 10, 10, 30};

// A spreadsheet cell holds at most this many characters (UTF-16 units, as the spreadsheet counts them).
constexpr qsizetype kMaxCellText = 32767;
const QString kCutMark = QStringLiteral("… [текст не поместился в ячейку и обрезан]");

// Names the folder the workbook was to be written in: a workbook that could not be finished
// is removed, and what usually needs the operator is that folder (no space left in it).
QString failure(const QString& path, lxw_error error, int systemError)
{
    QString reason = QString::fromUtf8(lxw_strerror(error));
    if (systemError != 0)
        reason += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(systemError)));
    return QStringLiteral("Не удалось записать книгу во временную папку «%1»: %2. Проверьте, что на диске с этой "
                          "папкой есть свободное место, и напечатайте список снова")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()), reason);
}

// A text too long for one cell, cut to fit with a mark that says so.
QByteArray fittedToACell(const QByteArray& utf8)
{
    // Every character takes at least one byte, so a short text needs no counting.
    if (utf8.size() <= kMaxCellText)
        return utf8;
    const QString text = QString::fromUtf8(utf8);
    if (text.size() <= kMaxCellText)
        return utf8;
    qsizetype keep = kMaxCellText - kCutMark.size();
    if (text.at(keep - 1).isHighSurrogate())
        --keep; // never half a character
    return (text.left(keep) + kCutMark).toUtf8();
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
    const lxw_error error = worksheet_write_string(m_sheet, row, column, fittedToACell(utf8).constData(), nullptr);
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
