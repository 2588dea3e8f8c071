#include "AccessImport.h"
#include "TargetFile.h"

#include "common/DateText.h"
#include "data/Schema.h"
#include "db/DbError.h"
#include "db/Dialect.h"
#include "db/SqliteDialect.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

// glib.h first: mdbtools.h includes it inside extern "C", where its C++ parts do not compile.
#include <glib.h>
#include <mdbtools.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// What libmdb writes Date/Time values as; parsed back below.
constexpr char kLibmdbDateFormat[] = "%Y-%m-%d %H:%M:%S";
constexpr int kLibmdbDateLength = 19;

// Memo values can be long; a bigger buffer for tables that have them keeps the text whole.
constexpr std::size_t kMemoBindSize = std::size_t(1) << 20;

// The low bits of a row's entry in a data page are its offset, the high ones flags.
constexpr int kRowOffsetMask = 0x1fff;
// The flag of a deleted row. libmdb 1.0 takes the other flag (0x4000, a row moved elsewhere)
// for this one and hands deleted rows over as if they were there.
constexpr int kDeletedRowFlag = 0x8000;

constexpr qint64 kProgressStep = 4096;
constexpr qsizetype kMaxCachedDates = 100'000;

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// A quoted SQL identifier. Qt's driver leaves names with brackets or outer quotes as they
// are, and these names come from the Access file.
QString quoted(const QString& identifier)
{
    QString escaped = identifier;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Sets an environment variable while it lives, then puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const QByteArray& value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* m_name;
    bool m_wasSet;
    QByteArray m_old;
};

void checkCharset(const QString& charset)
{
    const iconv_t converter = iconv_open("UTF-8", charset.toLatin1().constData());
    if (converter == iconv_t(-1))
        throw DbError(QObject::tr("Неизвестная кодировка «%1». Укажите её имя так, как его понимает iconv, "
                                  "например CP1251, CP866 или KOI8-R.")
                          .arg(charset));
    iconv_close(converter);
}

DbError damagedFile(const QString& path, const QString& what)
{
    return DbError(QObject::tr("Файл базы данных Access «%1» повреждён или обрезан: не удалось прочитать %2.")
                       .arg(nativePath(path), what));
}

struct MdbCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};

struct TableFreer {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};

using TablePtr = std::unique_ptr<MdbTableDef, TableFreer>;

MdbColumn* columnAt(MdbTableDef* table, unsigned index)
{
    return static_cast<MdbColumn*>(g_ptr_array_index(table->columns, index));
}

// A file mapped into memory to be read. libmdb reads a file page by page, and asks the system
// for its size, moves to the page and reads it: four system calls a page, twice for every
// page of a table's rows (the page and the map of the table's pages). From memory it reads
// without any.
class FileMapping {
public:
    FileMapping() = default;
    ~FileMapping()
    {
        if (m_data)
            ::munmap(m_data, m_size);
    }
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // Maps the regular file at path; false when it could not be mapped, and it is then read
    // as a file.
    bool map(const QString& path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat file {};
        if (::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) && file.st_size > 0) {
            void* data = ::mmap(nullptr, std::size_t(file.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                m_data = data;
                m_size = std::size_t(file.st_size);
            }
        }
        ::close(fd);
        return m_data != nullptr;
    }

    void* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

// An Access file opened through libmdb, checked to be whole enough to read.
class AccessFile {
public:
    AccessFile(const QString& path, const QString& jet3Charset)
        : m_path(path)
    {
        const QFileInfo info(path);
        if (!info.exists())
            throw DbError(QObject::tr("Файл «%1» не найден.").arg(nativePath(path)));
        if (info.isDir())
            throw DbError(QObject::tr("«%1» — папка, а не файл базы данных Access.").arg(nativePath(path)));
        // A pipe or a device would never end a read.
        if (!info.isFile())
            throw DbError(QObject::tr("«%1» — не обычный файл и не может быть базой данных Access.")
                              .arg(nativePath(path)));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw DbError(QObject::tr("Не удалось открыть файл «%1» для чтения.").arg(nativePath(path)));
        file.close();
        if (!SqliteDialect::isAccessFile(path))
            throw DbError(QObject::tr("Файл «%1» не является базой данных Microsoft Access.").arg(nativePath(path)));
        checkCharset(jet3Charset);
        {
            // libmdb chooses its text conversions when it opens the file.
            const ScopedEnvironment output("MDBICONV", "UTF-8");
            const ScopedEnvironment jet3("MDB_JET3_CHARSET", jet3Charset.toLatin1());
            m_mdb.reset(m_mapping.map(path) ? mdb_open_buffer(m_mapping.data(), m_mapping.size(), MDB_NOFLAGS)
                                            : mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS));
        }
        if (!m_mdb)
            throw damaged(QObject::tr("его заголовок"));
        // Access writes whole pages: a file that ends inside one has been cut short.
        if (info.size() % m_mdb->fmt->pg_size != 0)
            throw damaged(QObject::tr("его последнюю страницу"));
        mdb_set_date_fmt(m_mdb.get(), kLibmdbDateFormat);
        mdb_set_shortdate_fmt(m_mdb.get(), kLibmdbDateFormat);
        if (!mdb_read_catalog(m_mdb.get(), MDB_TABLE))
            throw damaged(QObject::tr("список таблиц"));
        // The list of tables comes from MSysObjects: when its rows are not all there,
        // a table that looks missing may just be out of reach.
        TablePtr objects(mdb_read_table_by_name(m_mdb.get(), const_cast<gchar*>("MSysObjects"), MDB_ANY));
        if (!objects || !mdb_read_columns(objects.get()) || countRows(objects.get()) < objects->num_rows)
            throw damaged(QObject::tr("список таблиц"));
    }

    const QString& path() const { return m_path; }

    DbError damaged(const QString& what) const { return damagedFile(m_path, what); }

    // The user table of that name, letter case aside as in Access, with its columns read.
    TablePtr table(const QString& name) const
    {
        MdbHandle* mdb = m_mdb.get();
        for (unsigned i = 0; i < mdb->num_catalog; ++i) {
            auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
            if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry) ||
                QString::fromUtf8(entry->object_name).compare(name, Qt::CaseInsensitive) != 0)
                continue;
            TablePtr table(mdb_read_table(entry));
            if (!table || !mdb_read_columns(table.get()))
                throw damaged(QObject::tr("таблицу «%1»").arg(name));
            if (!isWhole(table.get()))
                throw damaged(QObject::tr("описание таблицы «%1»").arg(name));
            return table;
        }
        throw DbError(QObject::tr("В базе данных Access «%1» нет таблицы «%2».").arg(nativePath(m_path), name));
    }

private:
    // Whether libmdb can read the columns as the definition describes them. A damaged one
    // that it reads without a complaint makes it hand over every value of a column as empty.
    static bool isWhole(MdbTableDef* table)
    {
        bool variableLength = false;
        for (unsigned index = 0; index < table->num_cols; ++index) {
            const MdbColumn* column = columnAt(table, index);
            // Texts are kept with their length, never in a fixed place.
            const bool text =
                column->col_type == MDB_TEXT || column->col_type == MDB_MEMO || column->col_type == MDB_OLE;
            if (text && column->is_fixed)
                return false;
            if (!column->is_fixed && column->var_col_num >= MDB_MAX_COLS)
                return false;
            variableLength = variableLength || !column->is_fixed;
        }
        // Counting no variable-length columns, libmdb reads none of them.
        return !variableLength || table->num_var_cols > 0;
    }

    static unsigned countRows(MdbTableDef* table)
    {
        unsigned rows = 0;
        mdb_rewind_table(table);
        while (mdb_fetch_row(table))
            ++rows;
        return rows;
    }

    QString m_path;
    // Outlives the handle, which reads from it.
    FileMapping m_mapping;
    std::unique_ptr<MdbHandle, MdbCloser> m_mdb;
};

// How a value goes from an Access column into SQLite.
enum class Kind {
    Text,      // libmdb's text
    Decimal,   // libmdb's text of a Currency or Decimal number, stored as a number
    Integer,   // the stored integer or Yes/No
    Real,      // the stored floating-point number
    BirthDate, // the date in the program's short format
    DateTime,  // the date in the short format, with the time of day when there is one
    Blob,      // the stored bytes
};

Kind textKind(int type)
{
    return type == MDB_DATETIME ? Kind::DateTime : Kind::Text;
}

Kind furtherKind(int type)
{
    switch (type) {
    case MDB_BOOL:
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_COMPLEX:
        return Kind::Integer;
    case MDB_FLOAT:
    case MDB_DOUBLE:
        return Kind::Real;
    case MDB_MONEY:
    case MDB_NUMERIC:
        return Kind::Decimal;
    case MDB_DATETIME:
        return Kind::DateTime;
    case MDB_BINARY:
    case MDB_OLE:
        return Kind::Blob;
    default:
        return Kind::Text;
    }
}

QString declaredType(Kind kind)
{
    switch (kind) {
    case Kind::Integer:
        return QStringLiteral("INTEGER");
    case Kind::Real:
    case Kind::Decimal:
        return QStringLiteral("REAL");
    case Kind::Blob:
        return QStringLiteral("BLOB");
    default:
        return QStringLiteral("TEXT");
    }
}

bool isIntegerType(int type)
{
    return type == MDB_BYTE || type == MDB_INT || type == MDB_LONGINT;
}

struct TargetColumn {
    QString name;
    unsigned source; // the index of the Access column
    Kind kind;
    bool added; // not in Velmora's schema: added to the table before the rows
};

struct TablePlan {
    QString name;
    TablePtr table;
    std::optional<unsigned> keySource;
    std::vector<TargetColumn> columns;
    QStringList skipped;
};

QString freeName(const QString& wanted, const QStringList& taken)
{
    QString name = wanted;
    for (int n = 2; taken.contains(name, Qt::CaseInsensitive); ++n)
        name = QStringLiteral("%1_%2").arg(wanted).arg(n);
    return name;
}

// Maps the Access columns to Velmora's by name; further columns are added when bringFurther,
// listed as skipped otherwise. Throws DbError naming a column that is not there.
TablePlan planTable(const AccessFile& access, const QString& name, const QStringList& required, bool bringFurther)
{
    TablePlan plan{name, access.table(name), std::nullopt, {}, {}};
    MdbTableDef* table = plan.table.get();
    std::vector<bool> used(table->num_cols, false);
    for (const QString& wanted : required) {
        unsigned index = 0;
        while (index < table->num_cols &&
               QString::fromUtf8(columnAt(table, index)->name).compare(wanted, Qt::CaseInsensitive) != 0)
            ++index;
        if (index == table->num_cols)
            throw DbError(QObject::tr("В таблице «%1» базы данных Access «%2» нет столбца «%3».")
                              .arg(name, nativePath(access.path()), wanted));
        const int type = columnAt(table, index)->col_type;
        const Kind kind = wanted == Schema::kBirthDate && type == MDB_DATETIME ? Kind::BirthDate : textKind(type);
        plan.columns.push_back({wanted, index, kind, false});
        used[index] = true;
    }
    // The first column keeps its values as keys when it holds integers, as an Access counter does.
    if (table->num_cols > 0 && !used[0] && isIntegerType(columnAt(table, 0)->col_type)) {
        plan.keySource = 0;
        used[0] = true;
    }
    QStringList taken{Schema::kKey};
    taken += required;
    for (unsigned index = 0; index < table->num_cols; ++index) {
        if (used[index])
            continue;
        const MdbColumn* column = columnAt(table, index);
        const QString columnName = QString::fromUtf8(column->name);
        if (!bringFurther) {
            plan.skipped.append(columnName);
            continue;
        }
        const QString target = freeName(columnName, taken);
        taken.append(target);
        plan.columns.push_back({target, index, furtherKind(column->col_type), true});
    }
    return plan;
}

// ---- values ----

// libmdb's text of a Date/Time value; nothing where libmdb got it wrong.
std::optional<AccessDateTime> parseLibmdbDate(const char* text, int length)
{
    if (length != kLibmdbDateLength)
        return std::nullopt;
    bool digits = true;
    const auto number = [&](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            digits = digits && text[i] >= '0' && text[i] <= '9';
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    if (!digits || !date.isValid() || !time.isValid())
        return std::nullopt;
    return AccessDateTime{date, time};
}

// Dates as the program writes them; birth dates repeat, so each is formatted once.
class DateTexts {
public:
    const std::string& of(QDate date)
    {
        const qint64 day = date.toJulianDay();
        auto found = m_cache.find(day);
        if (found == m_cache.end()) {
            if (m_cache.size() >= kMaxCachedDates)
                m_cache.clear();
            found = m_cache.insert(day, dateToText(date).toStdString());
        }
        return *found;
    }

    std::string of(const AccessDateTime& value)
    {
        std::string text = of(value.date);
        if (value.time != QTime(0, 0))
            text += ' ' + value.time.toString(QStringLiteral("HH:mm:ss")).toStdString();
        return text;
    }

private:
    QHash<qint64, std::string> m_cache;
};

// ---- rows in batches ----

// One value of a row; the bytes of a text or blob are kept in the batch.
struct Value {
    enum class Type : quint8 { Null, Integer, Real, Text, Blob };
    Type type = Type::Null;
    qint64 integer = 0; // the number, or where the bytes start
    double real = 0;
    qsizetype size = 0;
};

// Rows read and not yet written. Its storage is kept from batch to batch.
class RowBatch {
public:
    void clear()
    {
        m_values.clear();
        m_bytes.clear();
        m_rows = 0;
    }
    void endRow() { ++m_rows; }
    int rows() const { return m_rows; }
    const Value* row(int row, int columns) const { return m_values.data() + qsizetype(row) * columns; }
    const char* bytesOf(const Value& value) const { return m_bytes.data() + value.integer; }

    void addNull() { m_values.push_back({}); }
    void addInteger(qint64 number) { m_values.push_back({Value::Type::Integer, number, 0, 0}); }
    void addReal(double number) { m_values.push_back({Value::Type::Real, 0, number, 0}); }
    void addBytes(Value::Type type, const char* data, qsizetype size)
    {
        m_values.push_back({type, qint64(m_bytes.size()), 0, size});
        m_bytes.append(data, size);
    }
    // Text that append(std::string&) writes at the end of the batch's bytes.
    template <class Append> void addText(Append append)
    {
        const qsizetype start = qsizetype(m_bytes.size());
        append(m_bytes);
        m_values.push_back({Value::Type::Text, start, 0, qsizetype(m_bytes.size()) - start});
    }

private:
    std::vector<Value> m_values;
    std::string m_bytes;
    int m_rows = 0;
};

// Jet 4 text is UTF-16LE, or "compressed" when it starts with FF FE: one byte per character
// (its low byte) until a zero byte switches to two bytes per character, and back. It is
// written straight as UTF-8, as Qt's encoder writes it: a surrogate without its other half
// becomes U+FFFD.
class Jet4Text {
public:
    static void append(std::string& out, const unsigned char* data, int size)
    {
        const std::size_t start = out.size();
        // No stored character takes more than twice its bytes in UTF-8: a compressed one (one
        // byte) two, a UTF-16 unit (two bytes) three, a surrogate pair (four bytes) four, and
        // a surrogate without its other half (two bytes) the three of U+FFFD.
        out.resize(start + 2 * std::size_t(std::max(size, 0)));
        Utf8Writer writer(reinterpret_cast<unsigned char*>(out.data() + start));
        if (size >= 2 && data[0] == 0xff && data[1] == 0xfe) {
            bool compressed = true;
            for (int i = 2; i < size;) {
                if (data[i] == 0) {
                    compressed = !compressed;
                    ++i;
                } else if (compressed) {
                    writer.put(data[i++]);
                } else if (i + 1 < size) {
                    writer.put(char16_t(data[i] | data[i + 1] << 8));
                    i += 2;
                } else {
                    break;
                }
            }
        } else {
            for (int i = 0; i + 1 < size; i += 2)
                writer.put(char16_t(data[i] | data[i + 1] << 8));
        }
        out.resize(start + writer.finish());
    }

private:
    class Utf8Writer {
    public:
        explicit Utf8Writer(unsigned char* to)
            : m_start(to)
            , m_to(to)
        {
        }

        void put(char16_t unit)
        {
            if (m_high) {
                const char16_t high = m_high;
                m_high = 0;
                if (unit >= 0xdc00 && unit <= 0xdfff) {
                    const char32_t code = 0x10000 + (char32_t(high - 0xd800) << 10) + (unit - 0xdc00);
                    *m_to++ = static_cast<unsigned char>(0xf0 | code >> 18);
                    *m_to++ = static_cast<unsigned char>(0x80 | (code >> 12 & 0x3f));
                    *m_to++ = static_cast<unsigned char>(0x80 | (code >> 6 & 0x3f));
                    *m_to++ = static_cast<unsigned char>(0x80 | (code & 0x3f));
                    return;
                }
                replacement();
            }
            if (unit < 0x80) {
                *m_to++ = static_cast<unsigned char>(unit);
            } else if (unit < 0x800) {
                *m_to++ = static_cast<unsigned char>(0xc0 | unit >> 6);
                *m_to++ = static_cast<unsigned char>(0x80 | (unit & 0x3f));
            } else if (unit >= 0xd800 && unit <= 0xdbff) {
                m_high = unit;
            } else if (unit >= 0xdc00 && unit <= 0xdfff) {
                replacement();
            } else {
                *m_to++ = static_cast<unsigned char>(0xe0 | unit >> 12);
                *m_to++ = static_cast<unsigned char>(0x80 | (unit >> 6 & 0x3f));
                *m_to++ = static_cast<unsigned char>(0x80 | (unit & 0x3f));
            }
        }

        // The bytes written, a high surrogate left at the end included.
        std::size_t finish()
        {
            if (m_high)
                replacement();
            m_high = 0;
            return std::size_t(m_to - m_start);
        }

    private:
        void replacement()
        {
            *m_to++ = 0xef;
            *m_to++ = 0xbf;
            *m_to++ = 0xbd;
        }

        unsigned char* m_start;
        unsigned char* m_to;
        char16_t m_high = 0;
    };
};

// Reads the rows of one Access table into batches.
class TableReader {
public:
    TableReader(const AccessFile& access, const TablePlan& plan)
        : m_access(access)
        , m_plan(plan)
        , m_table(plan.table.get())
        , m_mdb(m_table->entry->mdb)
        , m_unicode(!IS_JET3(m_mdb))
        , m_fields(m_table->num_cols)
        , m_buffers(m_table->num_cols)
        , m_lengths(m_table->num_cols, 0)
    {
        if (plan.keySource)
            m_sources.push_back({*plan.keySource, Kind::Integer});
        for (const TargetColumn& column : plan.columns)
            m_sources.push_back({column.source, column.kind});
        bool memo = false;
        for (const Source& source : m_sources)
            memo = memo || columnAt(m_table, source.index)->col_type == MDB_MEMO;
        mdb_set_bind_size(m_mdb, memo ? kMemoBindSize : MDB_BIND_SIZE);
        for (const Source& source : m_sources) {
            if (!isBound(source))
                continue;
            m_buffers[source.index].assign(m_mdb->bind_size, '\0');
            mdb_bind_column(m_table, int(source.index) + 1, m_buffers[source.index].data(), &m_lengths[source.index]);
        }
        mdb_rewind_table(m_table);
    }

    int columns() const { return int(m_sources.size()); }
    qint64 total() const { return m_table->num_rows; }
    qint64 done() const { return m_done; }
    qint64 emptyRows() const { return m_emptyRows; }

    // Appends up to rows rows to the batch; false when the table has no more.
    bool read(RowBatch& batch, int rows)
    {
        int added = 0;
        // libmdb must not be asked again once it has said that the table is over.
        while (added < rows && !m_finished) {
            m_finished = !mdb_fetch_row(m_table);
            if (m_finished)
                break;
            if (!crackRow())
                continue;
            // Rows beyond the count the table's definition keeps come from a damaged page.
            if (m_done + added == total())
                throw m_access.damaged(QObject::tr("строки таблицы «%1»: их больше, чем указано в её описании (%2)")
                                           .arg(m_plan.name)
                                           .arg(total()));
            if (checkRow())
                ++m_emptyRows;
            for (const Source& source : m_sources)
                addValue(batch, source);
            batch.endRow();
            ++added;
        }
        m_done += added;
        if (added == 0 && m_done < total())
            throw m_access.damaged(
                QObject::tr("все строки таблицы «%1» (прочитано %2 из %3)").arg(m_plan.name).arg(m_done).arg(total()));
        return added > 0;
    }

private:
    struct Source {
        unsigned index;
        Kind kind;
    };

    // Values that come through libmdb's bound buffers. Jet 4 text is decoded here from the
    // stored bytes; libmdb converts Jet 3 text from its code page and reads memo pages.
    bool isBound(const Source& source) const
    {
        const int type = columnAt(m_table, source.index)->col_type;
        switch (source.kind) {
        case Kind::Text:
            return !(m_unicode && type == MDB_TEXT);
        case Kind::Decimal:
        case Kind::BirthDate:
        case Kind::DateTime:
            return true;
        default:
            return type == MDB_OLE;
        }
    }

    // libmdb's bound values do not tell a null from an empty text, nor hand over the
    // stored bytes: the fields of the row just fetched do. False for a deleted row.
    bool crackRow()
    {
        int start = 0;
        size_t size = 0;
        if (mdb_find_row(m_mdb, int(m_table->cur_row) - 1, &start, &size) != 0)
            throw m_access.damaged(QObject::tr("строку таблицы «%1»").arg(m_plan.name));
        if (start & kDeletedRowFlag)
            return false;
        if (mdb_crack_row(m_table, start & kRowOffsetMask, size, m_fields.data()) < 0)
            throw m_access.damaged(QObject::tr("строку таблицы «%1»").arg(m_plan.name));
        return true;
    }

    // Throws for a row that no whole file holds: its AutoNumber without a value, or a column
    // marked empty while its bytes are there (the row's marks of empty columns damaged, which
    // makes libmdb hand over a row of nothing). Returns whether the row, whole as far as can
    // be told, holds no value besides its AutoNumber: Access may keep such a row, so it is
    // brought over and reported.
    bool checkRow() const
    {
        bool empty = true;
        for (unsigned index = 0; index < m_table->num_cols; ++index) {
            const MdbColumn* column = columnAt(m_table, index);
            const MdbField& field = m_fields[index];
            // A Yes/No value lives in the mark itself: it is never empty.
            if (column->col_type == MDB_BOOL)
                continue;
            const bool counter = column->is_long_auto || column->is_uuid_auto;
            if (field.is_null && counter)
                throw m_access.damaged(
                    QObject::tr("строку таблицы «%1»: в ней нет значения счётчика «%2»")
                        .arg(m_plan.name, QString::fromUtf8(column->name)));
            if (field.is_null && !field.is_fixed && field.siz > 0)
                throw m_access.damaged(QObject::tr("строку таблицы «%1»: столбец «%2» отмечен пустым, но его "
                                                   "значение в ней записано")
                                           .arg(m_plan.name, QString::fromUtf8(column->name)));
            if (!counter && !field.is_null && (field.is_fixed || field.siz > 0))
                empty = false;
        }
        return empty;
    }

    void addValue(RowBatch& batch, const Source& source)
    {
        const MdbField& field = m_fields[source.index];
        const int type = columnAt(m_table, source.index)->col_type;
        // A Yes/No value lives in the null bit itself.
        if (type == MDB_BOOL) {
            batch.addInteger(field.is_null ? 0 : 1);
            return;
        }
        if (field.is_null) {
            batch.addNull();
            return;
        }
        const auto* stored = static_cast<const unsigned char*>(field.value);
        switch (source.kind) {
        case Kind::Text:
        case Kind::Decimal:
            if (isBound(source))
                addBoundText(batch, source.index);
            else
                batch.addText([&](std::string& out) { Jet4Text::append(out, stored, field.siz); });
            return;
        case Kind::BirthDate:
            batch.addText([&](std::string& out) { out += m_dates.of(storedDate(field, source.index).date); });
            return;
        case Kind::DateTime:
            batch.addText([&](std::string& out) { out += m_dates.of(storedDate(field, source.index)); });
            return;
        case Kind::Integer:
            batch.addInteger(storedInteger(field, type));
            return;
        case Kind::Real:
            batch.addReal(type == MDB_FLOAT ? mdb_get_single(m_mdb->pg_buf, field.start)
                                            : mdb_get_double(m_mdb->pg_buf, field.start));
            return;
        case Kind::Blob:
            addBlob(batch, field, source.index, type);
            return;
        }
    }

    void addBoundText(RowBatch& batch, unsigned index)
    {
        const int length = m_lengths[index];
        if (std::size_t(length) + 1 >= m_mdb->bind_size)
            throw DbError(
                QObject::tr("В столбце «%1» таблицы «%2» базы данных Access «%3» есть текст длиннее "
                            "%4 байт; такой текст не переносится.")
                    .arg(QString::fromUtf8(columnAt(m_table, index)->name), m_plan.name, nativePath(m_access.path()))
                    .arg(m_mdb->bind_size - 1));
        batch.addBytes(Value::Type::Text, m_buffers[index].data(), length);
    }

    AccessDateTime storedDate(const MdbField& field, unsigned index) const
    {
        if (const auto read = parseLibmdbDate(m_buffers[index].data(), m_lengths[index]))
            return *read;
        // libmdb misreads dates before 1899-12-30: the stored value is converted here.
        return accessDateTime(mdb_get_double(m_mdb->pg_buf, field.start));
    }

    qint64 storedInteger(const MdbField& field, int type) const
    {
        switch (type) {
        case MDB_BYTE:
            return mdb_get_byte(m_mdb->pg_buf, field.start);
        case MDB_INT:
            return qint16(mdb_get_int16(m_mdb->pg_buf, field.start));
        default:
            return qint32(mdb_get_int32(m_mdb->pg_buf, field.start));
        }
    }

    void addBlob(RowBatch& batch, const MdbField& field, unsigned index, int type)
    {
        if (type != MDB_OLE) {
            batch.addBytes(Value::Type::Blob, static_cast<const char*>(field.value), field.siz);
            return;
        }
        std::size_t size = 0;
        void* data = mdb_ole_read_full(m_mdb, columnAt(m_table, index), &size);
        batch.addBytes(Value::Type::Blob, static_cast<const char*>(data), qsizetype(size));
        std::free(data);
    }

    const AccessFile& m_access;
    const TablePlan& m_plan;
    MdbTableDef* m_table;
    MdbHandle* m_mdb;
    bool m_unicode;
    std::vector<Source> m_sources;
    std::vector<MdbField> m_fields;
    std::vector<std::vector<char>> m_buffers;
    std::vector<int> m_lengths;
    DateTexts m_dates;
    qint64 m_done = 0;
    qint64 m_emptyRows = 0;
    bool m_finished = false;
};

// ---- writing ----

sqlite3* rawConnection(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DbError(QObject::tr("Драйвер SQLite не дал доступа к соединению."));
    return *static_cast<sqlite3* const*>(handle.constData());
}

DbError writeError(const QString& target, const QString& detail)
{
    return DbError(QObject::tr("Не удалось записать базу данных «%1»: %2.").arg(nativePath(target), detail));
}

// Writes the rows of one table: every full run of statementRows rows of a batch with one
// INSERT of many rows, which saves SQLite most of its work per statement; the rest of the
// batch, or a run whose keys clash, row by row. A batch holds many such runs, so that the
// reading thread hands one over, and the two threads wait for each other, seldom.
class TableWriter {
public:
    TableWriter(sqlite3* connection, const TablePlan& plan, int columns, const QString& target)
        : m_connection(connection)
        , m_plan(plan)
        , m_columns(columns)
        , m_target(target)
    {
        constexpr int kMostRows = 100;
        m_statementRows =
            std::clamp(sqlite3_limit(connection, SQLITE_LIMIT_VARIABLE_NUMBER, -1) / columns, 1, kMostRows);
        m_batch = prepare(m_statementRows);
        m_single = prepare(1);
    }
    ~TableWriter()
    {
        sqlite3_finalize(m_batch);
        sqlite3_finalize(m_single);
    }
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    // The rows of a batch: hundreds of hand-overs a second would keep both threads waking
    // each other instead of working.
    int batchRows() const
    {
        constexpr int kStatementsPerBatch = 20;
        return m_statementRows * kStatementsPerBatch;
    }

    void write(const RowBatch& batch)
    {
        int row = 0;
        for (; row + m_statementRows <= batch.rows(); row += m_statementRows) {
            for (int i = 0; i < m_statementRows; ++i)
                bind(m_batch, i * m_columns, batch, row + i);
            if (run(m_batch))
                continue;
            for (int i = 0; i < m_statementRows; ++i)
                writeRow(batch, row + i);
        }
        for (; row < batch.rows(); ++row)
            writeRow(batch, row);
    }

private:
    sqlite3_stmt* prepare(int rows)
    {
        QStringList names;
        if (m_plan.keySource)
            names.append(quoted(Schema::kKey));
        for (const TargetColumn& column : m_plan.columns)
            names.append(quoted(column.name));
        const QString row =
            QLatin1Char('(') + QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
        const QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES %3")
                                .arg(quoted(m_plan.name), names.join(QStringLiteral(", ")),
                                     QStringList(rows, row).join(QLatin1Char(',')));
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_connection, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            throw failure(QString::fromUtf8(sqlite3_errmsg(m_connection)));
        }
        return statement;
    }

    // The row's values stay in the batch until the statement has run.
    void bind(sqlite3_stmt* statement, int before, const RowBatch& batch, int row)
    {
        const Value* values = batch.row(row, m_columns);
        for (int column = 0; column < m_columns; ++column) {
            const Value& value = values[column];
            const int parameter = before + column + 1;
            int result = SQLITE_OK;
            switch (value.type) {
            case Value::Type::Null:
                result = sqlite3_bind_null(statement, parameter);
                break;
            case Value::Type::Integer:
                result = sqlite3_bind_int64(statement, parameter, value.integer);
                break;
            case Value::Type::Real:
                result = sqlite3_bind_double(statement, parameter, value.real);
                break;
            case Value::Type::Text:
                result = sqlite3_bind_text(statement, parameter, batch.bytesOf(value), int(value.size), SQLITE_STATIC);
                break;
            case Value::Type::Blob:
                result = sqlite3_bind_blob(statement, parameter, batch.bytesOf(value), int(value.size), SQLITE_STATIC);
                break;
            }
            if (result != SQLITE_OK)
                throw failure(QString::fromUtf8(sqlite3_errmsg(m_connection)));
        }
    }

    void writeRow(const RowBatch& batch, int row)
    {
        bind(m_single, 0, batch, row);
        if (run(m_single))
            return;
        // The key is taken (the first column was no unique counter): the row gets a new one.
        if (m_plan.keySource) {
            sqlite3_bind_null(m_single, 1);
            if (run(m_single))
                return;
        }
        throw failure(QObject::tr("повторяющийся ключ в таблице «%1»").arg(m_plan.name));
    }

    // Runs the statement; false when a key is already taken.
    bool run(sqlite3_stmt* statement)
    {
        const int result = sqlite3_step(statement);
        const int extended = sqlite3_extended_errcode(m_connection);
        sqlite3_reset(statement);
        if (result == SQLITE_DONE)
            return true;
        if (extended == SQLITE_CONSTRAINT_PRIMARYKEY)
            return false;
        throw failure(QString::fromUtf8(sqlite3_errstr(extended)));
    }

    DbError failure(const QString& detail) const { return writeError(m_target, detail); }

    sqlite3* m_connection;
    const TablePlan& m_plan;
    int m_columns;
    QString m_target;
    int m_statementRows = 1;
    sqlite3_stmt* m_batch = nullptr;
    sqlite3_stmt* m_single = nullptr;
};

void execute(QSqlDatabase& db, const QString& sql, const QString& target)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw writeError(target, query.lastError().databaseText());
}

// Hands batches of rows from the reading thread to the writing one, a few at a time.
class BatchPipe {
public:
    BatchPipe()
        : m_batches(kBatchesInFlight)
    {
        for (RowBatch& batch : m_batches)
            m_empty.push_back(&batch);
    }

    // The reader's next batch to fill; nothing once the writer has given up.
    RowBatch* emptyBatch()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_cancelled || !m_empty.empty(); });
        if (m_cancelled)
            return nullptr;
        RowBatch* batch = m_empty.front();
        m_empty.pop_front();
        return batch;
    }

    void pushFull(RowBatch* batch)
    {
        update([&] { m_full.push_back(batch); });
    }

    // The reader is done, successfully unless error is set.
    void finish(std::exception_ptr error)
    {
        update([&] {
            m_finished = true;
            m_error = error;
        });
    }

    // The writer's next batch; nothing when the reader has finished or failed.
    RowBatch* fullBatch()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_error || !m_full.empty() || m_finished; });
        if (m_error || m_full.empty())
            return nullptr;
        RowBatch* batch = m_full.front();
        m_full.pop_front();
        return batch;
    }

    void giveBack(RowBatch* batch)
    {
        batch->clear();
        update([&] { m_empty.push_back(batch); });
    }

    void cancel()
    {
        update([&] { m_cancelled = true; });
    }

    std::exception_ptr error()
    {
        const std::lock_guard lock(m_mutex);
        return m_error;
    }

private:
    static constexpr int kBatchesInFlight = 4;

    template <class Change> void update(Change change)
    {
        {
            const std::lock_guard lock(m_mutex);
            change();
        }
        m_changed.notify_all();
    }

    std::vector<RowBatch> m_batches;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<RowBatch*> m_empty;
    std::deque<RowBatch*> m_full;
    bool m_finished = false;
    bool m_cancelled = false;
    std::exception_ptr m_error;
};

// libmdb reads and converts on a thread of its own while SQLite writes the batches before:
// on two cores the import takes about as long as the slower of the two alone.
ImportedTable copyTable(const AccessFile& access, const TablePlan& plan, sqlite3* connection, const QString& target,
                        const ImportProgress& progress)
{
    TableReader reader(access, plan);
    TableWriter writer(connection, plan, reader.columns(), target);
    const qint64 total = reader.total();
    BatchPipe pipe;
    std::thread reading([&reader, &pipe, rows = writer.batchRows()] {
        try {
            while (RowBatch* batch = pipe.emptyBatch()) {
                if (!reader.read(*batch, rows))
                    break;
                pipe.pushFull(batch);
            }
            pipe.finish(nullptr);
        } catch (...) {
            pipe.finish(std::current_exception());
        }
    });
    qint64 written = 0;
    qint64 reported = 0;
    try {
        if (progress)
            progress(plan.name, 0, total);
        while (RowBatch* batch = pipe.fullBatch()) {
            writer.write(*batch);
            written += batch->rows();
            pipe.giveBack(batch);
            if (progress && written - reported >= kProgressStep) {
                reported = written;
                progress(plan.name, written, total);
            }
        }
    } catch (...) {
        pipe.cancel();
        reading.join();
        throw;
    }
    reading.join();
    if (const std::exception_ptr error = pipe.error())
        std::rethrow_exception(error);
    if (progress)
        progress(plan.name, written, total);
    return {plan.name, written, reader.emptyRows()};
}

void forgetConnection(QSqlDatabase& db, const QString& connectionName)
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

QString newConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("velmora-import-%1").arg(counter.fetchAndAddRelaxed(1));
}

void fillDatabase(QSqlDatabase& db, const AccessFile& access, const std::vector<TablePlan>& plans,
                  const QString& target, const ImportProgress& progress, AccessImportResult& result)
{
    for (const TablePlan& plan : plans) {
        for (const TargetColumn& column : plan.columns) {
            if (column.added)
                execute(db,
                        QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                            .arg(quoted(plan.name), quoted(column.name), declaredType(column.kind)),
                        target);
        }
    }
    if (!db.transaction())
        throw writeError(target, db.lastError().databaseText());
    try {
        // Building the index once after the rows is much faster than keeping it up row by row.
        const QStringList indexes = SqliteDialect::takeIndexes(db, Schema::kMain);
        sqlite3* connection = rawConnection(db);
        for (const TablePlan& plan : plans)
            result.tables.append(copyTable(access, plan, connection, target, progress));
        for (const QString& index : indexes)
            execute(db, index, target);
        if (!db.commit())
            throw writeError(target, db.lastError().databaseText());
    } catch (...) {
        db.rollback();
        throw;
    }
}

// The temporary file is new and is thrown away if anything fails: it needs no rollback
// journal, and no sync until it is complete (syncToDisk). SQLite's page cache is kept at
// 1 MiB, which is also the size of the runs its sorter sorts in memory when the index is
// built: they fit the processor's cache, and the index is built faster than with the
// default 2 MiB or with more.
const char* const kTemporaryPragmas[] = {
    "PRAGMA journal_mode = OFF",
    "PRAGMA synchronous = OFF",
    "PRAGMA cache_size = -1024",
};

QSqlDatabase createTemporary(const QString& temporary, const QString& connectionName, const QString& target)
{
    const auto dialect = Dialect::forTarget(temporary);
    QSqlDatabase db = dialect->create(temporary, connectionName);
    try {
        for (const char* pragma : kTemporaryPragmas)
            execute(db, QString::fromLatin1(pragma), target);
        Schema::create(db, *dialect);
    } catch (...) {
        forgetConnection(db, connectionName);
        throw;
    }
    return db;
}

// Starts the disk writes of what SQLite has handed to the system so far, every few
// milliseconds while the file is filled, on a thread of its own: the sync at the end then
// finds most pages on their way or on disk already, and waits for little more than the last
// ones. Starting a write promises nothing; only the sync does.
class WritebackStarter {
public:
    explicit WritebackStarter(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC))
    {
        if (m_fd < 0)
            return;
        try {
            m_thread = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // Without the thread, the sync at the end does all the work.
        }
    }
    ~WritebackStarter()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WritebackStarter(const WritebackStarter&) = delete;
    WritebackStarter& operator=(const WritebackStarter&) = delete;

private:
    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_changed.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_stopped; }))
            ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    }

    int m_fd;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stopped = false;
};

// Puts the complete file on disk before it gets the target's name: with no sync while it was
// written, a power cut after the rename could otherwise leave the name on a file whose pages
// never reached the disk.
void syncToDisk(const QString& path, const QString& target)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    int result = fd < 0 ? -1 : 0;
    while (result == 0 && ::fdatasync(fd) != 0) {
        if (errno != EINTR)
            result = -1;
    }
    const int error = errno;
    if (fd >= 0)
        ::close(fd);
    if (result != 0)
        throw writeError(target, QString::fromLocal8Bit(std::strerror(error)));
}

// Fills the temporary file from the Access file: the part of the import that reads through libmdb.
AccessImportResult fillTemporary(const QString& source, const QString& temporary, const QString& target,
                                 const AccessImportOptions& options, const ImportProgress& progress)
{
    const AccessFile access(source, options.jet3Charset);
    // Every table and column is found before anything is written.
    std::vector<TablePlan> plans;
    plans.push_back(planTable(access, Schema::kMain,
                              {Schema::kFio, Schema::kBirthDate, Schema::kGroup, Schema::kSupervisor}, false));
    plans.push_back(planTable(access, Schema::kGruppa, {Schema::kGroup}, true));
    plans.push_back(planTable(access, Schema::kRukov, {Schema::kSupervisor}, true));

    AccessImportResult result;
    result.skippedMainColumns = plans.front().skipped;
    const QString connectionName = newConnectionName();
    QSqlDatabase db = createTemporary(temporary, connectionName, target);
    try {
        const WritebackStarter writeback(temporary);
        fillDatabase(db, access, plans, target, progress, result);
    } catch (...) {
        forgetConnection(db, connectionName);
        throw;
    }
    forgetConnection(db, connectionName);
    syncToDisk(temporary, target);
    return result;
}

void removeTemporary(const QString& temporary)
{
    QFile::remove(temporary);
    QFile::remove(temporary + QStringLiteral("-journal"));
}

// ---- reading in a child process ----
//
// libmdb trusts much of what it reads: some damaged files make it read far outside its
// buffers and crash. The Access file is therefore read, and the temporary file written,
// by a child process. It tells the parent how far it has got and how it ended through a
// pipe, one message after another: the length of the message, then its QDataStream.

enum class Report : quint8 {
    Progress = 1, // table, rows done, rows in all
    Finished,     // the tables with their rows, the skipped columns of Main
    Failed,       // the message for the operator
};

// No message comes anywhere near this; a longer one means the child's memory was damaged.
constexpr quint32 kMaxReportSize = 16 * 1024 * 1024;

// The parent has stopped listening (it was killed): the child gives up its work.
struct ParentGone {};

class ReportSender {
public:
    explicit ReportSender(int pipe)
        : m_pipe(pipe)
    {
    }

    void progress(const QString& table, qint64 done, qint64 total)
    {
        send(Report::Progress, [&](QDataStream& out) { out << table << done << total; });
    }

    void finished(const AccessImportResult& result)
    {
        send(Report::Finished, [&](QDataStream& out) {
            out << quint32(result.tables.size());
            for (const ImportedTable& table : result.tables)
                out << table.name << table.rows << table.emptyRows;
            out << result.skippedMainColumns;
        });
    }

    void failed(const QString& message)
    {
        send(Report::Failed, [&](QDataStream& out) { out << message; });
    }

private:
    template <class Write> void send(Report kind, Write write)
    {
        QByteArray message(sizeof(quint32), '\0');
        {
            QDataStream out(&message, QIODevice::WriteOnly | QIODevice::Append);
            out << quint8(kind);
            write(out);
        }
        const quint32 size = quint32(message.size() - qsizetype(sizeof(quint32)));
        std::memcpy(message.data(), &size, sizeof size);
        const char* from = message.constData();
        qsizetype left = message.size();
        while (left > 0) {
            const ssize_t written = ::write(m_pipe, from, std::size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw ParentGone{};
            from += written;
            left -= written;
        }
    }

    int m_pipe;
};

// What the parent reads from the pipe: the child's messages, whole.
class ReportReader {
public:
    explicit ReportReader(int pipe)
        : m_pipe(pipe)
    {
    }

    // The next message; nothing once the child has closed the pipe. Throws Garbled when the
    // pipe holds no message or ends inside one.
    std::optional<QByteArray> next()
    {
        for (;;) {
            if (m_buffer.size() >= qsizetype(sizeof(quint32))) {
                quint32 size = 0;
                std::memcpy(&size, m_buffer.constData(), sizeof size);
                if (size > kMaxReportSize)
                    throw Garbled{};
                const qsizetype whole = qsizetype(sizeof size) + qsizetype(size);
                if (m_buffer.size() >= whole) {
                    QByteArray message = m_buffer.mid(sizeof size, size);
                    m_buffer.remove(0, whole);
                    return message;
                }
            }
            char chunk[64 * 1024];
            const ssize_t got = ::read(m_pipe, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw Garbled{};
            if (got == 0) {
                if (!m_buffer.isEmpty())
                    throw Garbled{};
                return std::nullopt;
            }
            m_buffer.append(chunk, got);
        }
    }

    struct Garbled {};

private:
    int m_pipe;
    QByteArray m_buffer;
};

// Closes a descriptor when it goes, unless it is closed before.
class Descriptor {
public:
    explicit Descriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// The child's whole life: it never returns, so that nothing of the parent's (its objects,
// its exit handlers, its buffered output) runs or is written twice.
[[noreturn]] void runChild(int pipe, const QString& source, const QString& temporary, const QString& target,
                           const AccessImportOptions& options)
{
    // A crash here is expected of a damaged file and is reported by the parent: no core file.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // A parent that is gone shows as a failed write, not as a signal that leaves the file behind.
    ::signal(SIGPIPE, SIG_IGN);
    ReportSender sender(pipe);
    int status = 0;
    try {
        try {
            const AccessImportResult result = fillTemporary(
                source, temporary, target, options,
                [&sender](const QString& table, qint64 done, qint64 total) { sender.progress(table, done, total); });
            sender.finished(result);
        } catch (const DbError& error) {
            status = 1;
            removeTemporary(temporary);
            sender.failed(error.message());
        }
    } catch (...) {
        status = 2;
        removeTemporary(temporary);
    }
    ::_exit(status);
}

AccessImportResult fillInChild(const QString& source, const QString& temporary, const QString& target,
                               const AccessImportOptions& options, const ImportProgress& progress)
{
    const auto cannotStart = [&] {
        return DbError(QObject::tr("Не удалось начать чтение базы данных Access «%1»: система не дала создать "
                                   "вспомогательный процесс. Закройте лишние программы и повторите команду.")
                           .arg(nativePath(source)));
    };
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw cannotStart();
    Descriptor reading(ends[0]);
    Descriptor writing(ends[1]);
    const pid_t child = ::fork();
    if (child < 0)
        throw cannotStart();
    if (child == 0) {
        reading.close();
        runChild(writing.get(), source, temporary, target, options);
    }
    // The pipe ends when the child does, however it ends.
    writing.close();

    std::optional<AccessImportResult> result;
    std::optional<QString> failure;
    bool garbled = false;
    const auto waitForChild = [child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    };
    try {
        ReportReader reader(reading.get());
        while (const std::optional<QByteArray> message = reader.next()) {
            QDataStream in(*message);
            quint8 kind = 0;
            in >> kind;
            if (Report(kind) == Report::Progress) {
                QString table;
                qint64 done = 0;
                qint64 total = 0;
                in >> table >> done >> total;
                if (in.status() == QDataStream::Ok && progress)
                    progress(table, done, total);
            } else if (Report(kind) == Report::Finished) {
                AccessImportResult finished;
                quint32 tables = 0;
                in >> tables;
                for (quint32 i = 0; i < tables && in.status() == QDataStream::Ok; ++i) {
                    ImportedTable table;
                    in >> table.name >> table.rows >> table.emptyRows;
                    finished.tables.append(table);
                }
                in >> finished.skippedMainColumns;
                result = finished;
            } else if (Report(kind) == Report::Failed) {
                QString message;
                in >> message;
                failure = message;
            } else {
                throw ReportReader::Garbled{};
            }
            if (in.status() != QDataStream::Ok)
                throw ReportReader::Garbled{};
        }
    } catch (const ReportReader::Garbled&) {
        garbled = true;
    } catch (...) {
        // The caller's progress failed: the child's work is of no use any more.
        ::kill(child, SIGKILL);
        waitForChild();
        throw;
    }
    if (garbled)
        ::kill(child, SIGKILL);
    const int status = waitForChild();
    const bool exited = WIFEXITED(status);
    if (!garbled && exited && WEXITSTATUS(status) == 0 && result)
        return *result;
    if (!garbled && exited && WEXITSTATUS(status) == 1 && failure)
        throw DbError(*failure);
    // Killed by a signal, or ended without a word: libmdb could not cope with what it read.
    throw damagedFile(source, QObject::tr("его содержимое"));
}

void checkTarget(const QString& source, const QString& target, bool replaceExisting)
{
    const QFileInfo info(target);
    if (info.exists() && !info.isDir() && info.canonicalFilePath() == QFileInfo(source).canonicalFilePath())
        throw DbError(QObject::tr("Новая база данных не может заменить саму базу Access «%1». Переименуйте файл "
                                  "Access (например, в Base-access.mdb) или укажите для новой базы другое имя.")
                          .arg(nativePath(target)));
    checkNewFileTarget(target, replaceExisting);
}

} // namespace

AccessDateTime accessDateTime(double stored)
{
    const double days = std::trunc(stored);
    qint64 seconds = std::llround(std::abs(stored - days) * 86400.0);
    QDate date = QDate(1899, 12, 30).addDays(qint64(days));
    // A fraction that rounds up to a whole day is the next midnight.
    if (seconds == 86400) {
        date = date.addDays(1);
        seconds = 0;
    }
    return {date, QTime::fromMSecsSinceStartOfDay(int(seconds * 1000))};
}

QByteArray jet4TextToUtf8(QByteArrayView stored)
{
    std::string text;
    Jet4Text::append(text, reinterpret_cast<const unsigned char*>(stored.data()), int(stored.size()));
    return QByteArray(text.data(), qsizetype(text.size()));
}

AccessImportResult importAccessDatabase(const QString& source, const QString& target,
                                        const AccessImportOptions& options, const ImportProgress& progress)
{
    checkTarget(source, target, options.replaceExisting);
    const QString temporary = temporaryPathBeside(target);
    try {
        AccessImportResult result = fillInChild(source, temporary, target, options, progress);
        result.backupPath = putInPlace(temporary, target, options.replaceExisting);
        return result;
    } catch (...) {
        removeTemporary(temporary);
        throw;
    }
}
