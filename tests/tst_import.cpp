/*
 * Exercises the import of an Access (Jet 4) file into SQLite in two ways: through the command-line
 * tool, run as a child process, and through the library calls importAccessDatabase, accessDateTime
 * and jet4TextToUtf8. initTestCase builds the broken inputs once in m_sources, some of them by
 * patching bytes of a good fixture with the page helpers below. init gives each test row a fresh,
 * empty m_targets folder, so the checks on that folder's listing see only the output of that row.
 * Stored values and the fixture's .expected.json are both turned into one text form by
 * describeStored and describeExpected, and imported files are opened through ImportedFile. The
 * tool's path comes from an environment variable, and a Russian locale is set before any import
 * runs.
 */
#include "FileState.h"
#include "TestMain.h"
#include "ToolRun.h"

#include "AccessImport.h"

#include "data/Schema.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "db/DbError.h"
#include "db/SqliteDialect.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <utility>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty file read
// alike.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns true only when every byte was written; a short write counts as a failure.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Lists hidden entries too and sorts them by name, so a leftover temporary, journal or lock file
// beside the target shows up in the exact-list comparisons.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// QFINDTESTDATA searches for the file under the test's data folder and yields an empty path when
// it finds none.
QString fixture(const QString& name)
{
    return QFINDTESTDATA(QStringLiteral("data/") + name);
}

// Jet 4 keeps a file in pages of 4 KiB, numbers little-endian.
constexpr qsizetype kPage = 4096;

// Reads size bytes starting at at as a little-endian number, taking the last byte first so each
// earlier byte ends up lower: bytes 34 12 with size 2 give 0x1234. at + size must not pass the end
// of bytes.
quint32 numberAt(const QByteArray& bytes, qsizetype at, int size)
{
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | uchar(bytes[at + i]);
    return value;
}

// Writes the lowest size bytes of value, lowest first, which is the inverse of numberAt; any
// higher bytes of value are dropped.
void setNumberAt(QByteArray& bytes, qsizetype at, int size, quint32 value)
{
    for (int i = 0; i < size; ++i, value >>= 8)
        bytes[at + i] = char(value & 0xff);
}

// Where a table of a Jet 4 file lives: its definition, the page that names one of its
// columns, and its first data page, the first that names the definition as its owner.
struct TablePages {
    // Both fields stay -1 while not found, and callers check that both are positive before
    // computing offsets from them.
    qsizetype definition = -1;
    qsizetype firstData = -1;
};

// Scans whole pages from page 1 on; a partial last page is never looked at. The first scan takes
// the first page whose first byte is 0x02 and whose bytes hold the column name. The second takes
// the first page starting with 0x01 whose four bytes at offset 4 equal the number of that
// definition page.
TablePages pagesOf(const QByteArray& file, const QString& column)
{
    // The name as raw UTF-16 code units in host order, which matches the file's little-endian text
    // on a little-endian host.
    const QByteArray name(reinterpret_cast<const char*>(column.utf16()), column.size() * 2);
    TablePages pages;
    for (qsizetype page = 1; page < file.size() / kPage && pages.definition < 0; ++page) {
        if (file[page * kPage] == 0x02 && file.mid(page * kPage, kPage).contains(name))
            pages.definition = page;
    }
    for (qsizetype page = 1; page < file.size() / kPage && pages.firstData < 0; ++page) {
        if (file[page * kPage] == 0x01 && numberAt(file, page * kPage + 4, 4) == quint32(pages.definition))
            pages.firstData = page;
    }
    return pages;
}

// Where a row of a data page starts and ends (its last byte): the page lists the rows'
// starts from offset 14 on, each row ending where the one listed before it starts.
std::pair<qsizetype, qsizetype> rowBounds(const QByteArray& file, qsizetype page, int row)
{
    // Only the low 13 bits of an entry are the row's offset within the page; higher bits are
    // flags, such as 0x8000 set for a deleted row below. For example, if row 1's entry is 0x0e80
    // and row 0's is 0x0f00, row 1 spans base + 0x0e80 to base + 0x0eff. Row 0 runs to the page's
    // end.
    const qsizetype base = page * kPage;
    const qsizetype start = base + (numberAt(file, base + 14 + 2 * row, 2) & 0x1fff);
    const qsizetype next = row == 0 ? base + kPage : base + (numberAt(file, base + 14 + 2 * (row - 1), 2) & 0x1fff);
    return {start, next - 1};
}

// Reads the fixture's .expected.json; a missing or unparsable file gives an empty object.
QJsonObject expectedOf(const QString& fixtureName)
{
    return QJsonDocument::fromJson(fileBytes(fixture(fixtureName + QStringLiteral(".expected.json")))).object();
}

// Wraps the name in double quotes, as SQLite identifiers are quoted; a double quote inside the
// name is not doubled, so names must not contain one.
QString quoted(const QString& identifier)
{
    return QLatin1Char('"') + identifier + QLatin1Char('"');
}

// An imported file opened read-write for one test and closed when it ends.
class ImportedFile {
public:
    // Each instance gets its own connection name from the shared counter (imported-1, imported-2,
    // and so on), so files opened one after another or side by side never replace each other's
    // connection.
    explicit ImportedFile(const QString& path)
        : m_connection(QStringLiteral("imported-%1").arg(++s_opened))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(path);
        m_open = db.open();
    }
    // Qt warns when it removes a connection that is still in use. Any QSqlDatabase copies from
    // db() must be gone first, which locals declared after the instance ensure.
    ~ImportedFile() { QSqlDatabase::removeDatabase(m_connection); }

    bool isOpen() const { return m_open; }
    // Looks the connection up by its name on each call instead of holding a handle, so only the
    // callers' copies keep it referenced.
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection); }

    // The table's column names. When they cannot be read the test fails, and the names are
    // one that no table has.
    QStringList columns(const QString& table) const
    {
        QSqlQuery query(db());
        QStringList names;
        // table_info returns one row per column, in the table's definition order, with the
        // column's name at index 1.
        const QString statement = QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table));
        if (!query.exec(statement)) {
            QTest::qFail(qPrintable(statement + QStringLiteral(": ") + query.lastError().text()), __FILE__, __LINE__);
            return {QStringLiteral("<unreadable columns of %1>").arg(table)};
        }
        while (query.next())
            names.append(query.value(1).toString());
        return names;
    }

private:
    // Shared by all instances in the test process; being inline static, it needs no definition
    // outside the class.
    static inline int s_opened = 0;
    QString m_connection;
    // Stays false when the open fails; the connection is still registered, and the destructor
    // still removes it.
    bool m_open = false;
};

// What a stored value looks like next to the fixture's: its SQLite type and its text.
QString describeStored(const QString& type, const QVariant& value)
{
    // type is the text of SQLite's typeof(). A stored null hides its value, so it matches a JSON
    // null; the type integer with the value 7 gives integer:7.
    return type == QLatin1String("null") ? QStringLiteral("null") : type + QLatin1Char(':') + value.toString();
}

QString describeExpected(const QJsonValue& value)
{
    if (value.isNull())
        return QStringLiteral("null");
    // Every JSON number is expected to be stored as an SQLite integer: 42 gives integer:42.
    if (value.isDouble())
        return QStringLiteral("integer:") + QString::number(value.toInteger());
    // A Date/Time value becomes the program's short date.
    if (value.isObject())
        return QStringLiteral("text:") + value.toObject().value(QStringLiteral("dmy")).toString();
    // Any other JSON value is expected to be stored as text.
    return QStringLiteral("text:") + value.toString();
}

} // namespace

// QtTest runs the private slots in declaration order; each _data slot supplies rows to the slot of
// the same name without the suffix.
class TestImport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void importsEveryRow_data();
    void importsEveryRow();
    void convertsStoredDates_data();
    void convertsStoredDates();
    void convertsStoredTexts_data();
    void convertsStoredTexts();
    void rejectsBadInput_data();
    void rejectsBadInput();
    void survivesCrashOfLibmdb();
    void reportsProgress();
    void velmoraFindsImportedStudents_data();
    void velmoraFindsImportedStudents();
    void rowsAsAccessKeepsThem_data();
    void rowsAsAccessKeepsThem();

private:
    ToolRun run(const QStringList& arguments) const;
    // A path inside the current row's target folder, Base.mdb unless another name is given.
    QString target(const QString& name = QStringLiteral("Base.mdb")) const { return m_targets->filePath(name); }

    QString m_tool;
    // Holds the broken inputs for the whole run; the folder is created once and removed together
    // with the test object.
    QTemporaryDir m_sources;
    // Kept behind a pointer so that init can replace it with a new, empty folder before each row;
    // the previous folder is deleted at that point.
    std::unique_ptr<QTemporaryDir> m_targets;
};

ToolRun TestImport::run(const QStringList& arguments) const
{
    return runTool(m_tool, arguments, m_targets->path());
}

void TestImport::initTestCase()
{
    // The path of the built tool; every test stops here if that file does not exist.
    m_tool = qEnvironmentVariable("VELMORA_DB_TOOL");
    QVERIFY2(QFile::exists(m_tool), "VELMORA_DB_TOOL must name the built velmora-db");
    QVERIFY(m_sources.isValid());
    // The fixtures expect Russian dates, from the tool and from an import run here alike.
    qputenv("LC_ALL", "ru_RU.UTF-8");
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    // Broken inputs, made from a good file where that shows the fault.
    const QByteArray good = fileBytes(fixture(QStringLiteral("access-text-dates.mdb")));
    // The cuts made below, at 20 and 35 pages and at half the size plus 100 bytes, need the file
    // to have more than 40 pages, so that each cut falls inside it.
    QVERIFY(good.size() > 40 * 4096);
    QVERIFY(writeFile(m_sources.filePath(QStringLiteral("notes.mdb")), "Список студентов\n"));
    QVERIFY(writeFile(m_sources.filePath(QStringLiteral("empty.mdb")), {}));
    // A FIFO rather than a file; the row that uses it expects the tool to report that the path is
    // not a regular file.
    QVERIFY(::mkfifo(QFile::encodeName(m_sources.filePath(QStringLiteral("pipe.mdb"))).constData(), 0600) == 0);
    // Cut 100 bytes past the middle, so the file ends partway through a page.
    QVERIFY(writeFile(m_sources.filePath(QStringLiteral("cut-in-page.mdb")), good.left(good.size() / 2 + 100)));
    QVERIFY(writeFile(m_sources.filePath(QStringLiteral("cut-before-main.mdb")), good.left(20 * 4096)));
    QVERIFY(writeFile(m_sources.filePath(QStringLiteral("cut-in-rows.mdb")), good.left(35 * 4096)));
    // Column names are kept as UTF-16 in the table's definition: renaming one there hides it.
    QByteArray renamed = good;
    const auto utf16 = [](const QString& text) {
        return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    };
    // Both names have 13 characters (26 bytes in UTF-16), so every length and offset in the file
    // stays valid after the swap.
    renamed.replace(utf16(QStringLiteral("Дата_рождения")), utf16(QStringLiteral("Дата_выпуска_")));
    // If the name were not found, replace would leave the bytes unchanged; this check catches
    // that.
    QVERIFY(renamed != good);
    QVERIFY(writeFile(m_sources.filePath(QStringLiteral("no-birth-date.mdb")), renamed));
    // A copy, so that the "own target" row never touches the shared fixture; rejectsBadInput also
    // compares its bytes before and after.
    QVERIFY(QFile::copy(fixture(QStringLiteral("access-empty.mdb")), m_sources.filePath(QStringLiteral("own.mdb"))));

    // Rows of Main as Access itself leaves them, which libmdb hands over differently.
    const TablePages main = pagesOf(good, QStringLiteral("Дата_рождения"));
    // Both pages must be found before patching, or the offsets below would be computed from -1.
    QVERIFY(main.definition > 0 && main.firstData > 0);
    // A deleted row keeps its bytes and gets the flag 0x8000; the table counts one row less.
    QByteArray deleted = good;
    // The first entry of the row-offset list of Main's first data page. The row's own bytes are
    // left untouched.
    const qsizetype firstRow = main.firstData * kPage + 14;
    setNumberAt(deleted, firstRow, 2, numberAt(deleted, firstRow, 2) | 0x8000);
    // Main's row count, four bytes at offset 16 of its definition page, is lowered by one to match
    // the rows left: 68 becomes 67.
    const qsizetype rowCount = main.definition * kPage + 16;
    setNumberAt(deleted, rowCount, 4, numberAt(deleted, rowCount, 4) - 1);
    QVERIFY(writeFile(m_sources.filePath(QStringLiteral("deleted-row.mdb")), deleted));
    // A row with nothing but its AutoNumber: every other column marked empty (the last byte
    // of the row, one bit a column) and stored with no bytes (the offsets of the text
    // columns, two bytes each before the count of them, all equal).
    QByteArray empty = good;
    // Row 1, the second one listed, is emptied; row 0 stays intact.
    const auto [start, end] = rowBounds(empty, main.firstData, 1);
    // Reading from the back of the row: the empty-marks byte at end, the count of text columns in
    // the two bytes before it, and at end - 4 the offset that is copied into every column's
    // offset, giving each column a length of zero.
    const quint32 textColumns = numberAt(empty, end - 2, 2);
    // Main in this fixture has four text columns; the check stops the patch if the layout is not
    // the one expected.
    QCOMPARE(textColumns, quint32(4));
    // With four columns, this writes at end - 6, end - 8, end - 10 and end - 12.
    for (quint32 i = 1; i <= textColumns; ++i)
        setNumberAt(empty, end - 4 - 2 * i, 2, numberAt(empty, end - 4, 2));
    // Only bit 0 stays set, so only the first column, the AutoNumber, is marked present.
    empty[end] = char(0x01);
    // The lowest offset written, end - 12 for four columns, must still lie after the row's start.
    QVERIFY(start < end - 4 - 2 * qsizetype(textColumns));
    QVERIFY(writeFile(m_sources.filePath(QStringLiteral("empty-row.mdb")), empty));
    {
        // A file in the program's own format, which the import must refuse as not an Access
        // database; the handle is closed and goes out of scope at the block's end.
        QSqlDatabase db = Schema::createDatabase(m_sources.filePath(QStringLiteral("velmora.mdb")), "velmora-source");
        db.close();
    }
    // By this point no handle remains, so removing the connection raises no warning.
    QSqlDatabase::removeDatabase(QStringLiteral("velmora-source"));
}

void TestImport::init()
{
    // QtTest calls init before each test function and before each of its data rows, so every row
    // starts with an empty target folder and the previous one is deleted.
    m_targets = std::make_unique<QTemporaryDir>();
    QVERIFY(m_targets->isValid());
}

void TestImport::importsEveryRow_data()
{
    QTest::addColumn<QString>("fixtureName");
    QTest::newRow("text dates, edge rows, gaps in the keys") << "access-text-dates.mdb";
    QTest::newRow("Date/Time birth dates, further reference columns") << "access-datetime.mdb";
    QTest::newRow("tables without rows") << "access-empty.mdb";
}

void TestImport::importsEveryRow()
{
    QFETCH(QString, fixtureName);
    const QString source = fixture(fixtureName);
    // The source's fingerprint is taken before the import and compared after it: the import must
    // leave the source as it found it.
    const QByteArray sourceHash = fingerprint(source);
    const QJsonObject expected = expectedOf(fixtureName);

    const ToolRun result = run({"import", source, target()});
    QCOMPARE(result.exitCode, 0);
    // Any output on stderr fails the test, warnings included.
    QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
    QCOMPARE(fingerprint(source), sourceHash);
    // Only the target may appear: no temporary, journal or backup file is left beside it.
    QCOMPARE(entries(m_targets->path()), QStringList{"Base.mdb"});

    ImportedFile imported(target());
    QVERIFY(imported.isOpen());
    for (const QJsonValue& tableValue : expected.value(QStringLiteral("tables")).toArray()) {
        const QJsonObject table = tableValue.toObject();
        const QString name = table.value(QStringLiteral("name")).toString();
        QStringList columns;
        for (const QJsonValue& column : table.value(QStringLiteral("columns")).toArray())
            columns.append(column.toObject().value(QStringLiteral("name")).toString());
        // Both the names and the order of the columns must match the fixture.
        QCOMPARE(imported.columns(name), columns);

        const QJsonArray rows = table.value(QStringLiteral("rows")).toArray();
        // The tool prints "name: count " for each table; the trailing space keeps "Main: 6 " from
        // matching the output "Main: 68 ".
        QVERIFY2(result.out.contains(QStringLiteral("%1: %2 ").arg(name).arg(rows.size())), qPrintable(result.out));

        QStringList selected;
        for (const QString& column : columns)
            selected << QStringLiteral("typeof(%1)").arg(quoted(column)) << quoted(column);
        QSqlQuery query(imported.db());
        // Rows come back ordered by key and are compared in the fixture's order, so the fixture
        // must list its rows by ascending key.
        QVERIFY(query.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                               .arg(selected.join(QStringLiteral(", ")), quoted(name), quoted(Schema::kKey))));
        qint64 highestKey = 0;
        for (const QJsonValue& rowValue : rows) {
            const QJsonObject row = rowValue.toObject();
            QVERIFY2(query.next(), qPrintable(QStringLiteral("%1 has too few rows").arg(name)));
            for (qsizetype i = 0; i < columns.size(); ++i) {
                const QString stored = describeStored(query.value(int(2 * i)).toString(), query.value(int(2 * i + 1)));
                const QString wanted = describeExpected(row.value(columns[i]));
                QVERIFY2(stored == wanted, qPrintable(QStringLiteral("%1.%2 of key %3: %4, expected %5")
                                                          .arg(name, columns[i])
                                                          .arg(row.value(Schema::kKey).toInteger())
                                                          .arg(stored, wanted)));
            }
            // Keys can have gaps, so the maximum key is tracked rather than the row count: keys 1,
            // 2 and 5 give 5, and 6 is expected next. For a table without rows, the maximum stays
            // 0 and 1 is expected.
            highestKey = std::max(highestKey, row.value(Schema::kKey).toInteger());
        }
        QVERIFY2(!query.next(), qPrintable(QStringLiteral("%1 has too many rows").arg(name)));
        // Releases the SELECT before the insert runs on the same connection.
        query.finish();

        // The program's next new row continues after the highest key brought over.
        QSqlDatabase db = imported.db();
        // Writes a text into the second column, on the assumption that the first column is the
        // key; the key returned must be one past the highest key imported.
        const qint64 newKey =
            SqliteDialect().insertRow(db, name, Schema::kKey, {columns[1]}, {QStringLiteral("Новая запись")});
        QCOMPARE(newKey, highestKey + 1);
    }
}

void TestImport::convertsStoredDates_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    // The whole part counts days from 1899-12-30, and the fraction gives the time of day: 2.75 is
    // 1900-01-01, and 0.75 × 24 h is 18:00. For negative values the fraction still counts forward
    // from midnight: -1.25 is day -1 at 06:00.
    QTest::newRow("the first day") << 0.0 << QDate(1899, 12, 30) << QTime(0, 0);
    QTest::newRow("a leap day") << 36585.0 << QDate(2000, 2, 29) << QTime(0, 0);
    QTest::newRow("an afternoon") << 2.75 << QDate(1900, 1, 1) << QTime(18, 0);
    QTest::newRow("the day before") << -1.0 << QDate(1899, 12, 29) << QTime(0, 0);
    QTest::newRow("morning of the day before") << -1.25 << QDate(1899, 12, 29) << QTime(6, 0);
    QTest::newRow("noon of the first day, negative") << -0.5 << QDate(1899, 12, 30) << QTime(12, 0);
    QTest::newRow("the earliest Access date") << -657434.0 << QDate(100, 1, 1) << QTime(0, 0);
    // 0.9999999 of a day falls 8.64 ms short of midnight, and it is expected to round into the
    // next day.
    QTest::newRow("just before midnight rounds up") << 0.9999999 << QDate(1899, 12, 31) << QTime(0, 0);
}

void TestImport::convertsStoredDates()
{
    QFETCH(double, stored);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    const AccessDateTime converted = accessDateTime(stored);
    QCOMPARE(converted.date, date);
    QCOMPARE(converted.time, time);
}

void TestImport::convertsStoredTexts_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("text");
    // Writes each UTF-16 unit low byte first, the order the file stores text in, whatever the
    // host's byte order.
    const auto utf16 = [](std::u16string_view units) {
        QByteArray bytes;
        for (const char16_t unit : units)
            bytes.append(char(unit & 0xff)).append(char(unit >> 8));
        return bytes;
    };
    const QString replacement(QChar::ReplacementCharacter);
    QTest::newRow("UTF-16") << utf16(u"Иванов Ivan") << QStringLiteral("Иванов Ivan");
    QTest::newRow("empty") << QByteArray() << QString();
    // A single byte left over after the last whole unit is dropped.
    QTest::newRow("a byte left over") << utf16(u"Ия").append('A') << QStringLiteral("Ия");
    // Text that starts with the bytes FF FE is compressed: one byte per character.
    QTest::newRow("compressed") << QByteArray("\xff\xfeIvan\xe9") << QStringLiteral("Ivané");
    // The zero bytes around the UTF-16 part switch between one-byte and two-byte characters, as
    // the expected result AЯяB shows.
    QTest::newRow("compressed, then UTF-16, then compressed again")
        << QByteArray("\xff\xfe" "A\0", 4).append(utf16(u"Яя")).append(QByteArray("\0B", 2))
        << QStringLiteral("AЯяB");
    QTest::newRow("a surrogate pair") << utf16(u"a\U0001F600b") << QStringLiteral("a\U0001F600b");
    // Each unpaired surrogate becomes one replacement character, and a high surrogate does not
    // swallow the letter after it.
    QTest::newRow("a low surrogate alone") << utf16(u"a\xdc00" u"b") << QString(u'a' + replacement + u'b');
    QTest::newRow("a high surrogate before a letter") << utf16(u"\xd83d" u"A") << QString(replacement + u'A');
    QTest::newRow("a high surrogate at the end") << utf16(u"A\xd83d") << QString(u'A' + replacement);
}

void TestImport::convertsStoredTexts()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, text);
    // The function returns UTF-8 bytes, so the expected text is converted to UTF-8 for the
    // comparison.
    QCOMPARE(jet4TextToUtf8(stored), text.toUtf8());
}

void TestImport::rejectsBadInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    // {source} is the folder of the broken inputs, {data} that of the good ones, {target} the empty output folder.
    const QString notAccess = QStringLiteral("не является базой данных Microsoft Access");
    const QString damaged = QStringLiteral("повреждён или обрезан");
    QTest::newRow("a text file") << QStringList{"import", "{source}/notes.mdb", "{target}/Base.mdb"} << notAccess;
    QTest::newRow("an empty file") << QStringList{"import", "{source}/empty.mdb", "{target}/Base.mdb"} << notAccess;
    QTest::newRow("a pipe") << QStringList{"import", "{source}/pipe.mdb", "{target}/Base.mdb"} << "не обычный файл";
    QTest::newRow("a Velmora database") << QStringList{"import", "{source}/velmora.mdb", "{target}/Base.mdb"}
                                        << notAccess;
    // Expected messages can contain placeholders as well; they are replaced by the same rules as
    // the arguments.
    QTest::newRow("no such file") << QStringList{"import", "{source}/absent.mdb", "{target}/Base.mdb"}
                                  << "«{source}/absent.mdb» не найден";
    QTest::newRow("a table missing") << QStringList{"import", "{data}/access-missing-rukov.mdb", "{target}/Base.mdb"}
                                     << "нет таблицы «Rukov»";
    QTest::newRow("a column missing") << QStringList{"import", "{source}/no-birth-date.mdb", "{target}/Base.mdb"}
                                      << "В таблице «Main» базы данных Access «{source}/no-birth-date.mdb» нет "
                                         "столбца «Дата_рождения»";
    QTest::newRow("cut inside a page") << QStringList{"import", "{source}/cut-in-page.mdb", "{target}/Base.mdb"}
                                       << damaged;
    QTest::newRow("cut before the table")
        << QStringList{"import", "{source}/cut-before-main.mdb", "{target}/Base.mdb"} << damaged;
    QTest::newRow("cut among the rows") << QStringList{"import", "{source}/cut-in-rows.mdb", "{target}/Base.mdb"}
                                        << "не удалось прочитать все строки таблицы «Main»";
    // Copies damaged so that libmdb crashes reading them, made by data/make-damaged-access.py.
    QTest::newRow("libmdb crashes on the list of tables")
        << QStringList{"import", "{data}/access-damaged-catalog.mdb", "{target}/Base.mdb"}
        << "«{data}/access-damaged-catalog.mdb» повреждён или обрезан";
    QTest::newRow("libmdb crashes among the rows")
        << QStringList{"import", "{data}/access-damaged-rows.mdb", "{target}/Base.mdb"}
        << "«{data}/access-damaged-rows.mdb» повреждён или обрезан";
    // Copies that libmdb reads without a word but gives rows of nothing, made by the same script.
    QTest::newRow("more rows than the table counts")
        << QStringList{"import", "{data}/access-damaged-extra-rows.mdb", "{target}/Base.mdb"}
        << "строки таблицы «Main»: их больше, чем указано в её описании (68)";
    QTest::newRow("rows without their AutoNumber")
        << QStringList{"import", "{data}/access-damaged-counter.mdb", "{target}/Base.mdb"}
        << "строку таблицы «Main»: в ней нет значения счётчика «Код»";
    QTest::newRow("names marked empty while stored")
        << QStringList{"import", "{data}/access-damaged-marks.mdb", "{target}/Base.mdb"}
        << "строку таблицы «Gruppa»: столбец «Группа» отмечен пустым, но его значение в ней записано";
    // addRow formats the row's name printf-style, giving one row for each damaged fixture.
    for (const char* definition : {"no-texts", "fixed-text", "text-place"})
        QTest::addRow("a definition read wrongly: %s", definition)
            << QStringList{"import", QStringLiteral("{data}/access-damaged-%1.mdb").arg(definition), "{target}/Base.mdb"}
            << "не удалось прочитать описание таблицы";
    QTest::newRow("an unknown code page")
        << QStringList{"import", "{data}/access-empty.mdb", "{target}/Base.mdb", "--charset", "NO-SUCH-CHARSET"}
        << "Неизвестная кодировка «NO-SUCH-CHARSET»";
    // Even with --force, which allows replacing an existing target, an import into its own source
    // must be refused, and own.mdb's bytes must stay the same.
    QTest::newRow("the Access file as its own target")
        << QStringList{"import", "{source}/own.mdb", "{source}/own.mdb", "--force"} << "не может заменить";
    QTest::newRow("a folder that is not there")
        << QStringList{"import", "{data}/access-empty.mdb", "{target}/no/Base.mdb"} << "не существует";
    // The target path is the existing, empty target folder itself.
    QTest::newRow("a folder as the target")
        << QStringList{"import", "{data}/access-empty.mdb", "{target}"} << "— папка";
    QTest::newRow("no paths") << QStringList{"import"} << "Не указан файл базы данных Access";
    QTest::newRow("one path") << QStringList{"import", "{data}/access-empty.mdb"} << "Не указан путь к новой базе";
    QTest::newRow("three paths") << QStringList{"import", "{data}/access-empty.mdb", "{target}/a.mdb", "b.mdb"}
                                 << "Лишние аргументы: b.mdb";
    QTest::newRow("an unknown option") << QStringList{"import", "{data}/access-empty.mdb", "{target}/Base.mdb",
                                                      "--overwrite"}
                                       << "Неизвестный параметр «--overwrite»";
    QTest::newRow("a code page missing") << QStringList{"import", "{data}/access-empty.mdb", "{target}/Base.mdb",
                                                        "--charset"}
                                         << "После --charset";
}

void TestImport::rejectsBadInput()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    // {data} is the folder that holds the fixtures, found through access-empty.mdb.
    const auto place = [this](QString text) {
        return text.replace(QStringLiteral("{source}"), m_sources.path())
            .replace(QStringLiteral("{data}"), QFileInfo(fixture(QStringLiteral("access-empty.mdb"))).absolutePath())
            .replace(QStringLiteral("{target}"), m_targets->path());
    };
    for (QString& argument : arguments)
        argument = place(argument);
    const QStringList sourcesBefore = entries(m_sources.path());
    const QByteArray ownBefore = fileBytes(m_sources.filePath(QStringLiteral("own.mdb")));
    // Rows without paths have no source, so fingerprint is given an empty path both before and
    // after.
    const QString source = arguments.size() > 1 ? arguments[1] : QString();
    const QByteArray sourceBefore = fingerprint(source);

    const ToolRun result = run(arguments);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(place(expected)), qPrintable(result.err));
    QVERIFY2(result.out.isEmpty(), qPrintable(result.out));
    // On failure nothing at all is written into the target folder, not even a partial file.
    QCOMPARE(entries(m_targets->path()), QStringList());
    // The listing of the sources must be unchanged: no file is created, removed or renamed beside
    // the inputs.
    QCOMPARE(entries(m_sources.path()), sourcesBefore);
    QCOMPARE(fileBytes(m_sources.filePath(QStringLiteral("own.mdb"))), ownBefore);
    QCOMPARE(fingerprint(source), sourceBefore);
}

// The crash is the child's: the caller gets the error, and the file it asked to replace stays as it was.
void TestImport::survivesCrashOfLibmdb()
{
    // Any bytes that differ from a real database will do; they are only compared afterwards.
    const QByteArray old("an older database");
    QVERIFY(writeFile(target(), old));
    AccessImportOptions options;
    // The target may be replaced, yet it must survive intact when the import fails.
    options.replaceExisting = true;

    QString message;
    try {
        // Called in-process, so this test process must go on running and receive a DbError.
        importAccessDatabase(fixture(QStringLiteral("access-damaged-rows.mdb")), target(), options);
        QFAIL("the damaged file was imported");
    } catch (const DbError& error) {
        message = error.message();
    }
    QVERIFY2(message.contains(QStringLiteral("повреждён или обрезан")), qPrintable(message));
    // No backup or temporary file may be left beside the target.
    QCOMPARE(entries(m_targets->path()), QStringList{"Base.mdb"});
    QCOMPARE(fileBytes(target()), old);
}

void TestImport::reportsProgress()
{
    // One record for each call of the progress callback.
    struct Report {
        QString table;
        qint64 done;
        qint64 total;
    };
    QList<Report> reports;
    // Default options, so no backup is expected; the callback receives the table's name, the rows
    // done and the total rows.
    const AccessImportResult result =
        importAccessDatabase(fixture(QStringLiteral("access-text-dates.mdb")), target(), {},
                             [&reports](const QString& table, qint64 done, qint64 total) {
                                 reports.append({table, done, total});
                             });

    QCOMPARE(result.tables.size(), 3);
    QStringList tables;
    for (const ImportedTable& table : result.tables) {
        tables.append(table.name);
        QList<Report> ofTable;
        for (const Report& report : reports) {
            if (report.table == table.name)
                ofTable.append(report);
        }
        // Each table needs at least a starting report and a final report.
        QVERIFY(ofTable.size() >= 2);
        // Each table starts at 0 done and ends at its full row count, its total never changes, and
        // done never decreases.
        QCOMPARE(ofTable.first().done, 0);
        QCOMPARE(ofTable.last().done, table.rows);
        for (qsizetype i = 0; i < ofTable.size(); ++i) {
            QCOMPARE(ofTable[i].total, table.rows);
            QVERIFY(i == 0 || ofTable[i].done >= ofTable[i - 1].done);
        }
    }
    // The tables are reported in this order.
    QCOMPARE(tables, (QStringList{"Main", "Gruppa", "Rukov"}));
    QCOMPARE(result.tables.first().rows, 68);
    QVERIFY(result.skippedMainColumns.isEmpty());
    QVERIFY(result.backupPath.isEmpty());
}

void TestImport::velmoraFindsImportedStudents_data()
{
    QTest::addColumn<QString>("fixtureName");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("found");
    const QString textDates = QStringLiteral("access-text-dates.mdb");
    QTest::newRow("an apostrophe") << textDates << "Д'Арк%" << 1;
    QTest::newRow("percent and underscore kept as text") << textDates << "Тест_100% Проба" << 1;
    // Two students share this name, and both must be found.
    QTest::newRow("duplicate names") << textDates << "Назаров Фёдор Олегович" << 2;
    QTest::newRow("leading spaces kept") << textDates << "  Пробелов%" << 1;
    QTest::newRow("Latin among Cyrillic, any case") << textDates << "ткаченко ANNA%" << 1;
    QTest::newRow("a 200-character name") << textDates << "Преображенский-Вознесенский%" << 1;
    QTest::newRow("reference tables with further columns") << "access-datetime.mdb"
                                                           << "Трофимова%" << 1;
}

void TestImport::velmoraFindsImportedStudents()
{
    QFETCH(QString, fixtureName);
    QFETCH(QString, pattern);
    QFETCH(int, found);
    // Imported through the tool, which must succeed before the search is tried.
    const ToolRun result = run({"import", fixture(fixtureName), target()});
    QCOMPARE(result.exitCode, 0);

    TDM dm(target());
    dm.searchStudents(dm.qryZapros1, Schema::kFio, pattern);
    QCOMPARE(dm.qryZapros1->recordCount(), found);
}

void TestImport::rowsAsAccessKeepsThem_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("students");
    QTest::addColumn<QString>("warning"); // empty: none
    // 67 is Main's 68 rows minus the one marked deleted.
    QTest::newRow("a deleted row stays deleted") << "deleted-row.mdb" << 67 << QString();
    // Access may keep such a row, so it is brought over; it may also come of damage, so it is named.
    QTest::newRow("a row with nothing but its AutoNumber")
        << "empty-row.mdb" << 68 << "Внимание: в таблице Main 1 строка без единого значения";
}

// Rows the Access file holds as it should, which libmdb alone would misreport: each student
// there comes over, none that is not.
void TestImport::rowsAsAccessKeepsThem()
{
    QFETCH(QString, source);
    QFETCH(int, students);
    QFETCH(QString, warning);
    // The good fixture, imported into original.mdb in the same target folder, is the reference for
    // the row-by-row comparison.
    const ToolRun original = run({"import", fixture(QStringLiteral("access-text-dates.mdb")), target("original.mdb")});
    QCOMPARE(original.exitCode, 0);
    const ToolRun result = run({"import", m_sources.filePath(source), target()});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    // The trailing space keeps a count of 6 from matching 67 or 68.
    QVERIFY2(result.out.contains(QStringLiteral("Main: %1 ").arg(students)), qPrintable(result.out));
    if (warning.isEmpty())
        QVERIFY2(!result.out.contains(QStringLiteral("Внимание")), qPrintable(result.out));
    else
        QVERIFY2(result.out.contains(warning), qPrintable(result.out));

    // Row by row, the import differs from that of the good file in the changed row only.
    const auto rows = [](const QString& path) {
        ImportedFile imported(path);
        QSqlQuery query(imported.db());
        // quote() renders NULL as the word NULL and text in single quotes, so a NULL and an empty
        // string give different rows; the fields are joined with '|'.
        query.exec(QStringLiteral("SELECT \"Код\", quote(\"ФИО\"), quote(\"Дата_рождения\"), quote(\"Группа\"), "
                                  "quote(\"Руководитель\") FROM \"Main\" ORDER BY 1"));
        QStringList all;
        while (query.next())
            all.append(QStringList{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                                   query.value(3).toString(), query.value(4).toString()}
                           .join(QLatin1Char('|')));
        return all;
    };
    const QStringList before = rows(target("original.mdb"));
    const QStringList after = rows(target());
    QStringList gone;
    // Rows of the reference import that are missing from the patched import; exactly one is
    // expected, the changed row.
    for (const QString& row : before) {
        if (!after.contains(row))
            gone.append(row);
    }
    QCOMPARE(gone.size(), 1);
    if (warning.isEmpty()) {
        // A deleted row: that row is gone and nothing has been added in its place.
        QCOMPARE(after.size(), before.size() - 1);
    } else {
        // An emptied row keeps its key, and all four other columns must be NULL: the key followed
        // by |NULL|NULL|NULL|NULL.
        const QString key = gone.first().section(QLatin1Char('|'), 0, 0);
        QVERIFY2(after.contains(key + QStringLiteral("|NULL|NULL|NULL|NULL")), qPrintable(after.join('\n')));
    }
}

VELMORA_TEST_MAIN(TestImport)
#include "tst_import.moc"
