/*
 * Turns a spreadsheet or text list into an IntakeSheet that holds only the first sheet's non-empty
 * cells, choosing a reader by the file's suffix. For .xlsx and .ods, WorkbookRepair first prepares
 * a copy or the data that liborcus would misread, and WorkbookFactory hands liborcus callback
 * objects that feed a SheetCollector. An .xls file is read cell by cell through freexl. A .csv
 * file is decoded to UTF-8, its separator is guessed, and orcus's CSV parser reads it.
 * SheetCollector's finish sorts the collected cells, copies merged values, makes date-formatted
 * numbers dates and groups cells into rows with their file lines. Failures surface as
 * OperatorError naming the file, and an optional IntakeProgress is updated and checked as cells
 * arrive.
 */
#include "intake/IntakeReader.h"

#include "common/OperatorError.h"
#include "intake/IntakeColumns.h"
#include "intake/IntakeProgress.h"
#include "intake/WorkbookRepair.h"

#include <freexl.h>
#include <orcus/csv_parser.hpp>
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ss = orcus::spreadsheet;
namespace iface = orcus::spreadsheet::iface;

namespace {

using Kind = IntakeSheet::Kind;

// The rows a sheet may have; a repeat reaching further is cut there.
constexpr int kMaxRows = 1 << 20;
// How many cells go by between two looks at the operator's wish to stop.
constexpr unsigned kCheckEvery = 4096;

// The full path in the platform's own form, so that messages name the file without ambiguity.
QString native(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// ---- the cells as they arrive ----

// Collects the cells of the first sheet in the order a reader hands them over, then puts them
// in rows. A number is told to be a date by its cell format, which a workbook may describe
// only after its sheets.
class SheetCollector {
public:
    // progress may be null; add then only counts cells and never reports or stops.
    explicit SheetCollector(IntakeProgress* progress)
        : m_progress(progress)
    {
    }

    // Texts are stored as an offset and a size into one shared buffer rather than as a string per
    // cell.
    void text(int row, int column, std::string_view value)
    {
        if (value.empty())
            return; // an empty text is an empty cell
        Raw& cell = add(row, column, Kind::Text);
        // The offset is taken before the append, so it points at this value's first byte.
        cell.offset = quint32(m_texts.size());
        cell.size = quint32(value.size());
        m_texts.append(value);
    }

    // Callers pass -1 when they know no format. A format that format() parked for this cell before
    // the value arrived overrides it.
    void number(int row, int column, double value, int format)
    {
        Raw& cell = add(row, column, Kind::Number);
        cell.number = value;
        cell.format = format;
        // The parked entry is only read, not erased, so it also applies to any later value written
        // to the same cell.
        const auto pending = m_formats.find(key(row, column));
        if (pending != m_formats.end())
            cell.format = pending->second;
    }

    // Dates are kept as Julian day numbers in the number field. An invalid date, such as one from
    // a text that did not parse, adds no cell at all.
    void date(int row, int column, QDate value)
    {
        if (value.isValid())
            add(row, column, Kind::Date).number = double(value.toJulianDay());
    }

    // The cell's format; it may come before or after the cell's value.
    void format(int row, int column, int format)
    {
        // Only the cell added last is matched. A format for any other cell is parked in m_formats
        // until number() asks for it.
        if (!m_cells.empty() && m_cells.back().row == row && m_cells.back().column == column)
            m_cells.back().format = format;
        else
            m_formats[key(row, column)] = format;
    }

    // Repeats a cell of the row just read in the rows below it.
    void fillDown(int row, int column, int count)
    {
        // The search runs from the end, so the newest value of that cell is repeated. A cell that
        // never got a value repeats nothing.
        const auto source = std::find_if(m_cells.rbegin(), m_cells.rend(),
                                         [&](const Raw& cell) { return cell.row == row && cell.column == column; });
        if (source == m_cells.rend())
            return;
        const Raw copy = *source;
        // Example: row 3 with count 2 copies the cell into rows 4 and 5. Rows never reach
        // kMaxRows.
        for (int r = row + 1; r <= row + count && r < kMaxRows; ++r) {
            Raw& cell = add(r, column, copy.kind);
            // add is called for its progress count and its slot; the whole Raw is then
            // overwritten, so kind, format, text offset and fromMerge come from the source, and
            // only the row is set back.
            cell = copy;
            cell.row = r;
        }
    }

    // A merged range: every other cell it covers shows its top-left cell's value.
    void merge(const WorkbookRepair::Merge& range) { m_merges.push_back(range); }

    // The rows that hold anything, numbers whose format is a date's made dates. lineOf gives a
    // row's number in the file.
    template <class IsDate, class DateOf, class LineOf>
    IntakeSheet finish(const IsDate& isDateFormat, const DateOf& dateOf, const LineOf& lineOf)
    {
        // The stable sort keeps arrival order among values of the same cell, which the duplicate
        // check below needs so that it keeps the last one.
        std::stable_sort(m_cells.begin(), m_cells.end(), before);
        // fillMerges binary-searches m_cells, so it runs only after the sort.
        fillMerges();
        std::vector<IntakeSheet::Row> rows;
        std::vector<IntakeSheet::Cell> cells;
        std::vector<int> filled;
        cells.reserve(m_cells.size());
        for (std::size_t i = 0; i < m_cells.size(); ++i) {
            const Raw& raw = m_cells[i];
            // Of neighbouring Raws at one cell only the last survives. That is the latest value
            // given, or a merge's copy, which fillMerges places after the cell's own values.
            if (i + 1 < m_cells.size() && m_cells[i + 1].row == raw.row && m_cells[i + 1].column == raw.column)
                continue; // a later value of the same cell replaces this one
            if (raw.kind == Kind::Empty)
                continue; // under a merge whose top-left cell is empty
            // filled records positions in the output cells vector, so the position is taken before
            // the push.
            if (raw.fromMerge)
                filled.push_back(int(cells.size()));
            IntakeSheet::Cell cell{raw.column, raw.kind, raw.offset, raw.size, raw.number};
            // Only numbers with a known format are tested. A serial that dateOf turns into an
            // invalid date stays a number.
            if (raw.kind == Kind::Number && raw.format >= 0 && isDateFormat(raw.format)) {
                const QDate date = dateOf(raw.number);
                if (date.isValid()) {
                    cell.kind = Kind::Date;
                    cell.number = double(date.toJulianDay());
                }
            }
            // A new Row starts with zero cells at the current index whenever the line changes.
            // Cells are sorted by row and lines grow with rows, so each row's cells are
            // contiguous. Rows with no kept cell get no Row, so a row's index and its line may
            // differ.
            if (rows.empty() || rows.back().line != lineOf(raw.row))
                rows.push_back({lineOf(raw.row), int(cells.size()), 0});
            cells.push_back(cell);
            ++rows.back().cellCount;
        }
        // The text buffer is moved out, so the collector is spent after finish.
        return IntakeSheet(std::move(rows), std::move(cells), std::move(m_texts), std::move(filled));
    }

private:
    // format -1 means none known. offset and size address m_texts for texts, and number holds the
    // value for numbers and the Julian day for dates.
    struct Raw {
        int row;
        int column;
        Kind kind;
        bool fromMerge;
        int format;
        quint32 offset;
        quint32 size;
        double number;
    };

    // Compares only row and column, so Raws at the same cell are equal and keep their relative
    // order under the stable algorithms used here.
    static bool before(const Raw& a, const Raw& b) { return a.row != b.row ? a.row < b.row : a.column < b.column; }

    // Copies each merge's top-left value into the other cells it covers, after (so in place of)
    // what they hold; m_cells is in order and stays so. A merge reaching past the rows and columns
    // that hold anything is cut there.
    void fillMerges()
    {
        // Without merges, or without any cell to bound them, there is nothing to copy.
        if (m_merges.empty() || m_cells.empty())
            return;
        // m_cells is sorted, so its last element has the largest row; the largest column has to be
        // searched for.
        const int lastRow = m_cells.back().row;
        int lastColumn = 0;
        for (const Raw& cell : m_cells)
            lastColumn = std::max(lastColumn, cell.column);
        // own marks the end of the sheet's own cells. Copies are appended after it, and each
        // search looks only below it, so one merge's copies never become another merge's source.
        const std::size_t own = m_cells.size();
        for (const WorkbookRepair::Merge& range : m_merges) {
            // The default copy is an Empty Raw marked fromMerge. finish drops it, so when a
            // merge's top-left cell is empty, the values under the merge are blanked.
            Raw value{range.firstRow, range.firstColumn, Kind::Empty, true, -1, 0, 0, 0};
            const Raw key{range.firstRow, range.firstColumn, Kind::Empty, false, -1, 0, 0, 0};
            const auto end = m_cells.begin() + std::ptrdiff_t(own);
            // upper_bound finds the first Raw past the top-left cell. If the one before it is not
            // ordered before the key, it sits at that cell and is the latest value it got.
            const auto found = std::upper_bound(m_cells.begin(), end, key, before);
            if (found != m_cells.begin() && !before(*std::prev(found), key)) {
                value = *std::prev(found); // the last value given to the cell is its own
                value.fromMerge = true;
            }
            // Example: a merge over rows 1–4 of column 0, in a sheet whose last row is 2, yields a
            // single copy, at row 2.
            for (int row = range.firstRow; row <= std::min(range.lastRow, lastRow); ++row) {
                for (int column = range.firstColumn; column <= std::min(range.lastColumn, lastColumn); ++column) {
                    if (row == range.firstRow && column == range.firstColumn)
                        continue;
                    value.row = row;
                    value.column = column;
                    m_cells.push_back(value);
                }
            }
        }
        // The copies are sorted on their own and then merged with the sorted own cells.
        // inplace_merge is stable, so at a shared cell the copy follows the own value and wins in
        // finish.
        std::stable_sort(m_cells.begin() + std::ptrdiff_t(own), m_cells.end(), before);
        std::inplace_merge(m_cells.begin(), m_cells.begin() + std::ptrdiff_t(own), m_cells.end(), before);
    }

    // Packs the row into the high 32 bits and the column into the low 32. Example: (2, 5) gives
    // 2·2³² + 5.
    static quint64 key(int row, int column) { return (quint64(quint32(row)) << 32) | quint32(column); }

    Raw& add(int row, int column, Kind kind)
    {
        // On every kCheckEvery-th cell added, progress gets the number of rows reached and is
        // checked. A stop throws IntakeCancelled out of whatever callback is adding the cell.
        if (++m_sinceCheck == kCheckEvery) {
            m_sinceCheck = 0;
            if (m_progress) {
                m_progress->setDone(row + 1);
                m_progress->check();
            }
        }
        m_cells.push_back({row, column, kind, false, -1, 0, 0, 0});
        return m_cells.back();
    }

    IntakeProgress* m_progress;
    std::vector<Raw> m_cells;
    std::vector<WorkbookRepair::Merge> m_merges;
    std::string m_texts;
    std::unordered_map<quint64, int> m_formats;
    unsigned m_sinceCheck = 0;
};

// ---- liborcus's side: what a workbook hands over ----

class SharedStrings : public iface::import_shared_strings {
public:
    // The strings that liborcus misreads, with their texts, and the texts kept inside cells.
    void setRepairs(std::vector<std::pair<std::size_t, std::string>> fixed, std::vector<std::string> inlineTexts)
    {
        // m_fixed has to be sorted by string index, because repaired() binary-searches it.
        m_fixed = std::move(fixed);
        m_inline = std::move(inlineTexts);
    }

    std::size_t append(std::string_view s) override
    {
        // Each string gets the next index, and its repaired text when that index is listed.
        m_strings.emplace_back(repaired(s));
        return m_strings.size() - 1;
    }
    std::size_t add(std::string_view s) override
    {
        // A text already added returns its earlier index; otherwise it is appended and recorded.
        const auto found = m_index.find(std::string(s));
        if (found != m_index.end())
            return found->second;
        const std::size_t index = append(s);
        m_index.emplace(m_strings.back(), index);
        return index;
    }
    void set_segment_font(std::size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    void append_segment(std::string_view s) override { m_segments.append(s); }
    std::size_t commit_segments() override
    {
        // A rich-text string arrives in segments whose formatting is ignored. Their texts are
        // joined, stored as one string and cleared for the next.
        m_strings.emplace_back(repaired(m_segments));
        m_segments.clear();
        return m_strings.size() - 1;
    }

    std::string_view at(std::size_t index) const
    {
        // Indexes from kInlineBase upward address texts kept inside cells. Any other index outside
        // the table reads as an empty text, which SheetCollector::text then drops as an empty
        // cell.
        if (index >= WorkbookRepair::kInlineBase && index - WorkbookRepair::kInlineBase < m_inline.size())
            return m_inline[index - WorkbookRepair::kInlineBase];
        return index < m_strings.size() ? std::string_view(m_strings[index]) : std::string_view();
    }

private:
    // The next string as it is, or its text when liborcus misread it.
    std::string_view repaired(std::string_view s) const
    {
        // The string being added will get the table's current size as its index.
        const std::size_t index = m_strings.size();
        const auto fixed = std::lower_bound(m_fixed.begin(), m_fixed.end(), index,
                                            [](const auto& entry, std::size_t wanted) { return entry.first < wanted; });
        return fixed != m_fixed.end() && fixed->first == index ? std::string_view(fixed->second) : s;
    }

    std::vector<std::pair<std::size_t, std::string>> m_fixed;
    std::vector<std::string> m_inline;
    std::vector<std::string> m_strings;
    std::unordered_map<std::string, std::size_t> m_index;
    std::string m_segments;
};

// Of the styles only what tells a date: each cell format's number format and the codes of the
// workbook's own number formats.
class NumberFormats : public iface::import_styles {
public:
    bool isDate(int cellFormat) const
    {
        if (cellFormat < 0 || std::size_t(cellFormat) >= m_cellFormats.size())
            return false;
        // A cell format leads to a number-format id. A code the workbook itself defined for that
        // id decides first; otherwise the id is compared with the built-in date ids.
        const std::size_t id = m_cellFormats[std::size_t(cellFormat)];
        const auto code = m_codes.find(id);
        if (code != m_codes.end())
            return isDateCode(code->second);
        // The built-in formats of dates (and dates with times) that a workbook names by number only.
        return (id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58);
    }

    void set_font_count(std::size_t) override {}
    void set_font_bold(bool) override {}
    void set_font_italic(bool) override {}
    void set_font_name(std::string_view) override {}
    void set_font_size(double) override {}
    void set_font_underline(ss::underline_t) override {}
    void set_font_underline_width(ss::underline_width_t) override {}
    void set_font_underline_mode(ss::underline_mode_t) override {}
    void set_font_underline_type(ss::underline_type_t) override {}
    void set_font_underline_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    void set_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    void set_strikethrough_style(ss::strikethrough_style_t) override {}
    void set_strikethrough_type(ss::strikethrough_type_t) override {}
    void set_strikethrough_width(ss::strikethrough_width_t) override {}
    void set_strikethrough_text(ss::strikethrough_text_t) override {}
    std::size_t commit_font() override { return 0; }
    void set_fill_count(std::size_t) override {}
    void set_fill_pattern_type(ss::fill_pattern_t) override {}
    void set_fill_fg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    void set_fill_bg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t) override {}
    std::size_t commit_fill() override { return 0; }
    void set_border_count(std::size_t) override {}
    void set_border_style(ss::border_direction_t, ss::border_style_t) override {}
    void set_border_color(ss::border_direction_t, ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                          ss::color_elem_t) override
    {
    }
    void set_border_width(ss::border_direction_t, double, orcus::length_unit_t) override {}
    std::size_t commit_border() override { return 0; }
    void set_cell_hidden(bool) override {}
    void set_cell_locked(bool) override {}
    void set_cell_print_content(bool) override {}
    void set_cell_formula_hidden(bool) override {}
    std::size_t commit_cell_protection() override { return 0; }
    void set_number_format_count(std::size_t) override {}
    void set_number_format_identifier(std::size_t id) override { m_id = id; }
    void set_number_format_code(std::string_view code) override { m_code = code; }
    std::size_t commit_number_format() override
    {
        // m_code is cleared after the move, so the next number format starts with an empty code.
        m_codes[m_id] = std::move(m_code);
        m_code.clear();
        return m_id;
    }
    void set_cell_xf_count(std::size_t) override {}
    void set_cell_style_xf_count(std::size_t) override {}
    void set_dxf_count(std::size_t) override {}
    void set_xf_font(std::size_t) override {}
    void set_xf_fill(std::size_t) override {}
    void set_xf_border(std::size_t) override {}
    void set_xf_protection(std::size_t) override {}
    void set_xf_number_format(std::size_t id) override { m_xfNumberFormat = id; }
    void set_xf_style_xf(std::size_t) override {}
    void set_xf_apply_alignment(bool) override {}
    void set_xf_horizontal_alignment(ss::hor_alignment_t) override {}
    void set_xf_vertical_alignment(ss::ver_alignment_t) override {}
    // Cell formats are numbered in commit order, and that position is the index isDate is later
    // given. The number format is reset so that a cell format without one does not inherit the
    // previous format's.
    std::size_t commit_cell_xf() override
    {
        m_cellFormats.push_back(m_xfNumberFormat);
        m_xfNumberFormat = 0;
        return m_cellFormats.size() - 1;
    }
    // Style and differential formats use the same number-format setter. Ending them only resets
    // it, so their number format does not leak into the next cell format.
    std::size_t commit_cell_style_xf() override { return endOtherFormat(); }
    std::size_t commit_dxf() override { return endOtherFormat(); }
    void set_cell_style_count(std::size_t) override {}
    void set_cell_style_name(std::string_view) override {}
    void set_cell_style_xf(std::size_t) override {}
    void set_cell_style_builtin(std::size_t) override {}
    void set_cell_style_parent_name(std::string_view) override {}
    std::size_t commit_cell_style() override { return 0; }

private:
    std::size_t endOtherFormat()
    {
        m_xfNumberFormat = 0;
        return 0;
    }

    // A format code shows a date when, outside quoted text, escapes and [sections], it has a
    // day or a year in it ("m" alone may be minutes).
    static bool isDateCode(const std::string& code)
    {
        // Example: "dd.mm.yyyy" returns true at its first 'd'. "[h]:mm" has no 'd' or 'y' outside
        // brackets, so it is false. In "0 \"days\"" the 'd' is quoted and skipped.
        bool quoted = false;
        int bracket = 0;
        for (std::size_t i = 0; i < code.size(); ++i) {
            const char c = code[i];
            if (c == '"') {
                quoted = !quoted;
            } else if (quoted) {
                continue;
            } else if (c == '\\' || c == '_' || c == '*') {
                ++i; // the next character stands for itself
            } else if (c == '[') {
                ++bracket;
            } else if (c == ']') {
                // Clamped so a stray ']' cannot make the depth negative and hide later letters.
                bracket = std::max(0, bracket - 1);
            } else if (bracket == 0 && (c == 'd' || c == 'D' || c == 'y' || c == 'Y')) {
                return true;
            }
        }
        return false;
    }

    std::unordered_map<std::size_t, std::string> m_codes;
    std::vector<std::size_t> m_cellFormats;
    std::size_t m_id = 0;
    std::string m_code;
    std::size_t m_xfNumberFormat = 0;
};

// The day a workbook counts its date numbers from.
class GlobalSettings : public iface::import_global_settings {
public:
    QDate origin{1899, 12, 30};

    // A workbook that states its origin replaces the default.
    void set_origin_date(int year, int month, int day) override { origin = QDate(year, month, day); }
    // The grammar is only kept and handed back when liborcus asks for it.
    void set_default_formula_grammar(ss::formula_grammar_t grammar) override { m_grammar = grammar; }
    ss::formula_grammar_t get_default_formula_grammar() const override { return m_grammar; }
    void set_character_set(orcus::character_set_t) override {}

private:
    ss::formula_grammar_t m_grammar = ss::formula_grammar_t::unknown;
};

// Cell addresses such as "B12" (and ranges "A1:F18") of a workbook's parts.
class AddressResolver : public iface::import_reference_resolver {
public:
    ss::src_address_t resolve_address(std::string_view address) override
    {
        // Example: "$B$12" reads column 2 and row 12 and returns row 11, column 1, zero-based.
        // Missing letters or digits leave 0.
        ss::src_address_t result{0, 0, 0};
        std::size_t i = 0;
        if (i < address.size() && address[i] == '$')
            ++i;
        int column = 0;
        for (; i < address.size() && std::isalpha(static_cast<unsigned char>(address[i])); ++i)
            column = column * 26 + (std::toupper(static_cast<unsigned char>(address[i])) - 'A' + 1);
        if (i < address.size() && address[i] == '$')
            ++i;
        int row = 0;
        for (; i < address.size() && std::isdigit(static_cast<unsigned char>(address[i])); ++i)
            row = std::min(row * 10 + (address[i] - '0'), kMaxRows);
        result.row = std::max(row - 1, 0);
        result.column = std::max(column - 1, 0);
        return result;
    }

    ss::src_range_t resolve_range(std::string_view range) override
    {
        const std::size_t colon = range.find(':');
        ss::src_range_t result;
        result.first = resolve_address(range.substr(0, colon));
        // A range without ':' is a single cell, with first and last the same.
        result.last = colon == std::string_view::npos ? result.first : resolve_address(range.substr(colon + 1));
        return result;
    }
};

// Of a sheet's properties only its merged ranges.
class MergedRanges : public iface::import_sheet_properties {
public:
    explicit MergedRanges(SheetCollector& cells)
        : m_cells(cells)
    {
    }

    void set_column_width(ss::col_t, double, orcus::length_unit_t) override {}
    void set_column_hidden(ss::col_t, bool) override {}
    void set_row_height(ss::row_t, double, orcus::length_unit_t) override {}
    void set_row_hidden(ss::row_t, bool) override {}
    void set_merge_cell_range(const ss::range_t& range) override
    {
        m_cells.merge({range.first.row, range.first.column, range.last.row, range.last.column});
    }

private:
    SheetCollector& m_cells;
};

// The cells of the first sheet go to the collector; a cached formula result counts as the cell's value.
class FirstSheet : public iface::import_sheet, private iface::import_formula {
public:
    FirstSheet(SheetCollector& cells, const SharedStrings& strings)
        : m_cells(cells)
        , m_strings(strings)
        , m_merges(cells)
    {
    }

    // The sheet is its own formula handler: set_position fixes the cell, and the set_result_*
    // callbacks put the cached result there as a plain value, while the formula text is dropped.
    iface::import_formula* get_formula() override { return this; }
    iface::import_sheet_properties* get_sheet_properties() override { return &m_merges; }

    void set_auto(ss::row_t row, ss::col_t column, std::string_view s) override { m_cells.text(row, column, s); }
    void set_string(ss::row_t row, ss::col_t column, ss::string_id_t index) override
    {
        // The string table is read at this moment. An index it does not hold yet reads as empty
        // and leaves no cell.
        m_cells.text(row, column, m_strings.at(index));
    }
    void set_value(ss::row_t row, ss::col_t column, double value) override { m_cells.number(row, column, value, -1); }
    void set_bool(ss::row_t row, ss::col_t column, bool value) override
    {
        // A boolean becomes the number 1 or 0.
        m_cells.number(row, column, value ? 1 : 0, -1);
    }
    void set_date_time(ss::row_t row, ss::col_t column, int year, int month, int day, int, int, double) override
    {
        // The time of day is dropped, and an invalid date leaves no cell.
        m_cells.date(row, column, QDate(year, month, day));
    }
    void set_format(ss::row_t row, ss::col_t column, std::size_t format) override
    {
        m_cells.format(row, column, int(format));
    }
    // Formats given for a whole range are ignored; only per-cell formats reach the collector.
    void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, std::size_t) override {}
    void fill_down_cells(ss::row_t row, ss::col_t column, ss::row_t count) override
    {
        m_cells.fillDown(row, column, count);
    }
    ss::range_size_t get_sheet_size() const override { return {kMaxRows, 16384}; }

private:
    void set_position(ss::row_t row, ss::col_t column) override
    {
        m_row = row;
        m_column = column;
    }
    void set_formula(ss::formula_grammar_t, std::string_view) override {}
    void set_shared_formula_index(std::size_t) override {}
    // Every result goes to the cell last named by set_position.
    void set_result_string(std::string_view value) override { m_cells.text(m_row, m_column, value); }
    void set_result_value(double value) override { m_cells.number(m_row, m_column, value, -1); }
    void set_result_bool(bool value) override { m_cells.number(m_row, m_column, value ? 1 : 0, -1); }
    void set_result_empty() override {}
    void commit() override {}

    SheetCollector& m_cells;
    const SharedStrings& m_strings;
    MergedRanges m_merges;
    ss::row_t m_row = 0;
    ss::col_t m_column = 0;
};

// Every sheet after the first: what it holds is not read.
class OtherSheet : public iface::import_sheet {
public:
    void set_auto(ss::row_t, ss::col_t, std::string_view) override {}
    void set_string(ss::row_t, ss::col_t, ss::string_id_t) override {}
    void set_value(ss::row_t, ss::col_t, double) override {}
    void set_bool(ss::row_t, ss::col_t, bool) override {}
    void set_date_time(ss::row_t, ss::col_t, int, int, int, int, int, double) override {}
    void set_format(ss::row_t, ss::col_t, std::size_t) override {}
    void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, std::size_t) override {}
    void fill_down_cells(ss::row_t, ss::col_t, ss::row_t) override {}
    ss::range_size_t get_sheet_size() const override { return {kMaxRows, 16384}; }
};

class WorkbookFactory : public iface::import_factory {
public:
    // m_first holds references to m_cells and m_strings, which are declared, and so built, before
    // it.
    explicit WorkbookFactory(IntakeProgress* progress)
        : m_cells(progress)
        , m_first(m_cells, m_strings)
    {
    }

    iface::import_global_settings* get_global_settings() override { return &m_settings; }
    iface::import_shared_strings* get_shared_strings() override { return &m_strings; }
    iface::import_styles* get_styles() override { return &m_formats; }
    iface::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override { return &m_resolver; }

    iface::import_sheet* append_sheet(ss::sheet_t index, std::string_view name) override
    {
        // The first sheet appended, whatever its index, is the one read. Every later sheet gets
        // OtherSheet, which drops its cells.
        if (m_names.empty())
            m_firstIndex = index;
        m_names.emplace_back(name);
        return sheet(index);
    }
    iface::import_sheet* get_sheet(std::string_view name) override
    {
        // Looked up by name: the first sheet's name gives m_first, another known name the
        // discarding sheet, and an unknown name null.
        if (!m_names.empty() && m_names.front() == name)
            return &m_first;
        return std::find(m_names.begin(), m_names.end(), name) == m_names.end() ? nullptr : &m_other;
    }
    iface::import_sheet* get_sheet(ss::sheet_t index) override { return sheet(index); }
    void finalize() override {}

    bool hasSheet() const { return !m_names.empty(); }

    void repair(WorkbookRepair::Xlsx&& repair)
    {
        // Has to run before reading starts, because strings are repaired as they are appended.
        m_strings.setRepairs(std::move(repair.fixedStrings), std::move(repair.inlineTexts));
        m_date1904 = repair.date1904;
    }
    void repair(WorkbookRepair::Ods&& repair)
    {
        // Merges found for .ods join the collector in the same way as merges liborcus reports.
        for (const WorkbookRepair::Merge& range : repair.merges)
            m_cells.merge(range);
    }

    IntakeSheet finish()
    {
        // A workbook that counts from 1904 says so in its workbook part, which liborcus does not read.
        const QDate origin = m_date1904 ? QDate(1904, 1, 1) : m_settings.origin;
        // Serials count whole days from the origin, with any fraction cut off. Serial 2 with the
        // default origin gives 1900-01-01. A row's line is its index plus one.
        return m_cells.finish([this](int format) { return m_formats.isDate(format); },
                              [origin](double serial) { return origin.addDays(qint64(serial)); },
                              [](int row) { return row + 1; });
    }

private:
    iface::import_sheet* sheet(ss::sheet_t index)
    {
        // m_firstIndex stays -1 until a sheet is appended.
        if (index == m_firstIndex)
            return &m_first;
        return &m_other;
    }

    SheetCollector m_cells;
    SharedStrings m_strings;
    NumberFormats m_formats;
    GlobalSettings m_settings;
    bool m_date1904 = false;
    AddressResolver m_resolver;
    FirstSheet m_first;
    OtherSheet m_other;
    std::vector<std::string> m_names;
    ss::sheet_t m_firstIndex = -1;
};

QString unreadable(const QString& path, const QString& reason)
{
    return QStringLiteral("Файл «%1» не удалось прочитать: %2").arg(native(path), reason);
}

// Reads a workbook through liborcus, once prepare(path, folder) has found what liborcus would
// misread in it and, where needed, written a repaired copy into the temporary folder.
template <class Filter, class Prepare>
IntakeSheet readWorkbook(const QString& path, const QString& kind, const Prepare& prepare, IntakeProgress* progress)
{
    // The folder, with any repaired copy inside it, is removed when folder leaves scope, which is
    // after liborcus has read.
    const QTemporaryDir folder;
    if (!folder.isValid())
        throw OperatorError(
            QStringLiteral("Не удалось создать временную папку для чтения списка: %1.").arg(folder.errorString()));
    WorkbookFactory factory(progress);
    try {
        auto repair = prepare(path, folder.path(), progress);
        // The path to read, the original or a repaired copy, is copied out before the repair is
        // moved into the factory.
        const QString source = repair.path;
        factory.repair(std::move(repair));
        Filter filter(&factory);
        filter.read_file(QFile::encodeName(source).toStdString());
    } catch (const OperatorError&) {
        throw;
    } catch (const std::exception& error) {
        throw OperatorError(unreadable(
            path,
            QStringLiteral("это не книга %1 или она повреждена (%2).").arg(kind, QString::fromUtf8(error.what()))));
    }
    // A file liborcus accepts without appending any sheet is reported as having none.
    if (!factory.hasSheet())
        throw OperatorError(unreadable(path, QStringLiteral("в нём нет ни одного листа книги %1.").arg(kind)));
    return factory.finish();
}

// ---- an Excel 97-2003 workbook ----

// Reads the first sheet of an .xls workbook through freexl: texts, numbers, and dates where the
// cell's format is a date's (freexl tells them apart). freexl does not tell merged ranges.
IntakeSheet readXls(const QString& path, IntakeProgress* progress)
{
    const QString kind = QStringLiteral("Excel 97–2003 (.xls)");
    const void* handle = nullptr;
    const int opened = freexl_open(QFile::encodeName(path).constData(), &handle);
    // freexl wants its handle closed even after a failed open.
    const std::unique_ptr<const void, int (*)(const void*)> closer(handle, freexl_close);
    if (opened != FREEXL_OK)
        throw OperatorError(unreadable(
            path, QStringLiteral("это не книга %1 или она повреждена (ошибка freexl %2).").arg(kind).arg(opened)));
    // freexl 1.0.6 gives no handle, though it reports success, for some workbooks that spreadsheet
    // programs open, such as those whose shared strings hold an empty text.
    if (!handle)
        throw OperatorError(
            unreadable(path, QStringLiteral("книга %1 записана так, что её не читает библиотека freexl. "
                                            "Если файл открывается в Excel или LibreOffice Calc, "
                                            "сохраните его как книгу .xlsx или .ods и загрузите её.")
                                 .arg(kind)));
    if (progress)
        progress->check(); // freexl has read the whole workbook: a long wait on a big one
    unsigned int info = 0;
    // A workbook freexl reports as protected is refused with advice to save it without a password.
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
        throw OperatorError(unreadable(path, QStringLiteral("книга защищена паролем. Сохраните её без пароля в Excel "
                                                            "или LibreOffice Calc.")));
    unsigned int sheets = 0;
    // A workbook without sheets, or one whose sheet 0 cannot be selected, is refused; only that
    // first sheet is read.
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0 ||
        freexl_select_active_worksheet(handle, 0) != FREEXL_OK)
        throw OperatorError(unreadable(path, QStringLiteral("в нём нет ни одного листа книги %1.").arg(kind)));
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
        throw OperatorError(unreadable(path, QStringLiteral("это не книга %1 или она повреждена.").arg(kind)));

    SheetCollector cells(progress);
    // Rows from kMaxRows on are not read. Every cell in the reported dimensions is requested,
    // empty ones included.
    for (unsigned int row = 0; row < rows && row < unsigned(kMaxRows); ++row) {
        for (unsigned short column = 0; column < columns; ++column) {
            FreeXL_CellValue value;
            // A single cell freexl cannot give fails the whole file.
            if (freexl_get_cell_value(handle, row, column, &value) != FREEXL_OK)
                throw OperatorError(unreadable(path, QStringLiteral("это не книга %1 или она повреждена.").arg(kind)));
            const int r = int(row);
            const int c = int(column);
            switch (value.type) {
            case FREEXL_CELL_INT:
                cells.number(r, c, value.value.int_value, -1);
                break;
            case FREEXL_CELL_DOUBLE:
                cells.number(r, c, value.value.double_value, -1);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            // Times arrive as text and stay text.
            case FREEXL_CELL_TIME:
                cells.text(r, c,
                           value.value.text_value ? std::string_view(value.value.text_value) : std::string_view());
                break;
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME: // "2009-09-01" or "2009-09-01 00:00:00"
                // The text is cut to its first ten characters, the date part, and parsed as ISO. A
                // text that does not parse leaves no cell.
                cells.date(r, c, QDate::fromString(QString::fromLatin1(value.value.text_value).left(10), Qt::ISODate));
                break;
            default:
                break;
            }
        }
    }
    // freexl already marks dates, so no number is made a date here, and a row's line is its index
    // plus one.
    return cells.finish([](int) { return false; }, [](double) { return QDate(); }, [](int row) { return row + 1; });
}

// ---- a list saved as text ----

QByteArray fromWindows1251(const QByteArray& bytes)
{
    iconv_t converter = iconv_open("UTF-8", "CP1251");
    if (converter == iconv_t(-1))
        throw OperatorError(QStringLiteral("Перевод текста из кодировки Windows-1251 недоступен в этой системе."));
    // Three output bytes per input byte cover any Windows-1251 character in UTF-8, so iconv does
    // not run out of room.
    QByteArray out(bytes.size() * 3, Qt::Uninitialized);
    // iconv takes a non-const input pointer but only reads through it.
    char* in = const_cast<char*>(bytes.constData());
    std::size_t inLeft = std::size_t(bytes.size());
    char* to = out.data();
    std::size_t outLeft = std::size_t(out.size());
    const std::size_t result = iconv(converter, &in, &inLeft, &to, &outLeft);
    iconv_close(converter);
    // Any conversion error throws, so no partly converted text is returned.
    if (result == std::size_t(-1))
        throw OperatorError(QStringLiteral("Текст файла не удалось перевести из кодировки Windows-1251."));
    // outLeft is the unused tail of the buffer, which is cut off.
    out.truncate(out.size() - qsizetype(outLeft));
    return out;
}

// The text of a list in UTF-8, without a byte-order mark, every line ended by "\n" alone.
QByteArray listText(const QByteArray& bytes)
{
    QByteArray text;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // With a byte-order mark, the rest is taken as UTF-8 without checking.
        text = bytes.mid(3);
    } else {
        QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString decoded = utf8.decode(bytes);
        // The whole buffer is decoded in one stateless pass, so hasError reports any invalid
        // sequence; only then is the file taken as Windows-1251.
        text = utf8.hasError() ? fromWindows1251(bytes) : bytes;
    }
    // "\r\n" is replaced first, so a Windows line end becomes one "\n" instead of two.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

// The cells of a list as orcus's parser hands them over, with each row's line in the file: a
// quoted cell may run over several lines.
class ListHandler {
public:
    // A null collector means sampling: values go to m_sample as texts per row for detectSeparator
    // instead of into a sheet.
    ListHandler(SheetCollector* cells, int maxRows)
        : m_cells(cells)
        , m_maxRows(maxRows)
    {
    }

    void begin_parse() {}
    void end_parse() {}
    void begin_row()
    {
        m_column = 0;
        // Each row records the line it starts on, which keeps line numbers right when quoted cells
        // span lines.
        m_lines.push_back(m_nextLine);
        m_sample.emplace_back();
    }
    void end_row()
    {
        ++m_row;
        ++m_nextLine;
        // Throwing Enough is how the parser is stopped after maxRows rows; callers treat it as a
        // normal end.
        if (m_row >= m_maxRows)
            throw Enough();
    }
    void cell(const char* p, std::size_t n, bool)
    {
        const std::string_view value(p ? p : "", n);
        m_nextLine += int(std::count(value.begin(), value.end(), '\n'));
        if (m_cells) {
            // An empty cell still moves the column on but adds nothing.
            if (!value.empty())
                m_cells->text(m_row, m_column, value);
        } else {
            m_sample.back().append(QString::fromUtf8(value.data(), qsizetype(value.size())));
        }
        ++m_column;
    }

    // Thrown to stop once the rows asked for are read.
    struct Enough {};

    // row must be one begin_row has seen, since it indexes m_lines.
    int lineOf(int row) const { return m_lines[std::size_t(row)]; }
    const std::vector<QStringList>& sample() const { return m_sample; }

private:
    SheetCollector* m_cells;
    int m_maxRows;
    int m_row = 0;
    int m_column = 0;
    int m_nextLine = 1;
    std::vector<int> m_lines;
    std::vector<QStringList> m_sample;
};

orcus::csv::parser_config listConfig(char separator)
{
    orcus::csv::parser_config config;
    config.delimiters = std::string(1, separator);
    // Quotes enclose a cell that may hold separators and line breaks.
    config.text_qualifier = '"';
    config.trim_cell_value = false; // a tab may be the separator; the cells are trimmed later
    return config;
}

// The separator that makes a row of known titles (the most of them), else the one that splits
// the first rows into the most columns; ";" when nothing tells them apart, as a spreadsheet
// program saves a list for a Russian desktop.
char detectSeparator(const QByteArray& text)
{
    constexpr int kSampleRows = 64;
    char best = ';';
    int bestTitles = -1;
    int bestColumns = -1;
    // Example: a header "ФИО;Группа" sampled with ';' gives two known titles. With ',' it is a
    // single unknown cell with no titles, so ';' wins.
    for (const char separator : {';', ',', '\t'}) {
        const orcus::csv::parser_config config = listConfig(separator);
        ListHandler handler(nullptr, kSampleRows);
        orcus::csv_parser<ListHandler> parser(text.constData(), std::size_t(text.size()), handler, config);
        try {
            parser.parse();
        } catch (const ListHandler::Enough&) {
        } catch (const orcus::csv::parse_error&) {
            // A separator the parser rejects is skipped. If all of them fail, ';' stays.
            continue;
        }
        int titles = 0;
        int columns = 0;
        for (const QStringList& row : handler.sample()) {
            titles = std::max(titles, IntakeColumns::knownTitles(row));
            columns = std::max(columns, int(row.size()));
        }
        // Equal title counts go to the separator with more columns. A full tie keeps the earlier
        // candidate, in the order ';', ',', tab.
        if (titles > bestTitles || (titles == bestTitles && columns > bestColumns)) {
            best = separator;
            bestTitles = titles;
            bestColumns = columns;
        }
    }
    return best;
}

IntakeSheet readList(const QString& path, IntakeProgress* progress)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw OperatorError(unreadable(path, file.errorString() + QLatin1Char('.')));
    const QByteArray bytes = file.readAll();
    // A read failure after opening is checked on its own, since readAll returns whatever it got.
    if (file.error() != QFileDevice::NoError)
        throw OperatorError(unreadable(path, file.errorString() + QLatin1Char('.')));
    QByteArray text;
    try {
        text = listText(bytes);
    } catch (const OperatorError& error) {
        // The decoding failure is rethrown with a message that names the file.
        throw OperatorError(unreadable(path, error.message()));
    }
    const char separator = detectSeparator(text);

    SheetCollector cells(progress);
    ListHandler handler(&cells, kMaxRows);
    const orcus::csv::parser_config config = listConfig(separator);
    orcus::csv_parser<ListHandler> parser(text.constData(), std::size_t(text.size()), handler, config);
    try {
        // Enough here means kMaxRows rows were read, and the rest of the file is left unread.
        parser.parse();
    } catch (const ListHandler::Enough&) {
    } catch (const orcus::csv::parse_error& error) {
        throw OperatorError(unreadable(
            path,
            QStringLiteral("строки списка не разделяются на столбцы (%1).").arg(QString::fromUtf8(error.what()))));
    }
    // lineOf maps each kept row back to the line of the text it starts on, counted from 1.
    return cells.finish([](int) { return false; }, [](double) { return QDate(); },
                        [&handler](int row) { return handler.lineOf(row); });
}

} // namespace

IntakeSheet IntakeReader::read(const QString& path, IntakeProgress* progress)
{
    const QFileInfo info(path);
    // A missing path, or one that is not a file, is reported before the suffix is looked at.
    if (!info.exists())
        throw OperatorError(QStringLiteral("Файл «%1» не найден.").arg(native(path)));
    if (!info.isFile())
        throw OperatorError(QStringLiteral("«%1» — не файл.").arg(native(path)));
    // The suffix is compared in lower case, so "LIST.XLSX" is read as .xlsx; the content is not
    // examined to choose the reader.
    const QString suffix = info.suffix().toLower();
    if (suffix == QLatin1String("xlsx"))
        return readWorkbook<orcus::orcus_xlsx>(path, QStringLiteral("Excel (.xlsx)"), WorkbookRepair::prepareXlsx,
                                               progress);
    if (suffix == QLatin1String("ods"))
        return readWorkbook<orcus::orcus_ods>(path, QStringLiteral("OpenDocument (.ods)"), WorkbookRepair::prepareOds,
                                              progress);
    if (suffix == QLatin1String("xls"))
        return readXls(path, progress);
    if (suffix == QLatin1String("csv"))
        return readList(path, progress);
    throw OperatorError(QStringLiteral("Файл «%1» не загружается: списки читаются из книг .xlsx, .xls и .ods и из "
                                       "текстовых файлов .csv.")
                            .arg(native(path)));
}
