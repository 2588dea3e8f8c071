// "velmora-db restore": the database of a dated archive put back in place of a file, or
// into a server database whose program tables are empty, and refused wherever that would
// lose or damage something.

#include "ArchiveReader.h"
#include "DatabaseDump.h"
#include "DatabaseLock.h"
#include "FileState.h"
#include "HelperChecks.h"
#include "ScopedState.h"
#include "TestDatabase.h"
#include "TestMain.h"
#include "ToolRun.h"

#include "data/Schema.h"
#include "db/Connection.h"
#include "service/Archive.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>
#include <zip.h>

#include <memory>

namespace {

const QDate kDay(2026, 12, 15);

QString archiveOf(const QString& target, const QString& folder)
{
    Connection connection(target);
    connection.open();
    return Archive::make(connection, folder, kDay);
}

QString integrity(const QString& database)
{
    QString result;
    DatabaseDump::withConnection(database, [&result](QSqlDatabase& db) {
        QSqlQuery query(db);
        query.exec(QStringLiteral("PRAGMA integrity_check"));
        while (query.next())
            result += query.value(0).toString();
    });
    return result;
}

// The files of a folder, hidden ones too, each with its size.
QStringList filesIn(const QString& folder)
{
    QStringList files;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
        files.append(QStringLiteral("%1 %2").arg(file.fileName()).arg(file.size()));
    return files;
}

// The path the tool's last line names as where the replaced file was kept.
QString keptFile(const ToolRun& run)
{
    static const QRegularExpression kept(QStringLiteral("Прежний файл сохранён как «(.+)»\\."));
    return kept.match(run.out).captured(1);
}

// Leaves a database as a writer that died inside a transaction leaves it: pages of an
// unfinished delete already in the file, and beside it the hot journal that undoes them.
[[nodiscard]] bool crashWhileDeleting(const QString& database)
{
    const QString live = database + QStringLiteral(".live");
    HELPER_VERIFY(QFile::rename(database, live));
    sqlite3* db = nullptr;
    const int opened = sqlite3_open(QFile::encodeName(live).constData(), &db);
    const int deleting =
        sqlite3_exec(db, "PRAGMA cache_size = 1; BEGIN; DELETE FROM \"Main\";", nullptr, nullptr, nullptr);
    const bool copied = QFile::copy(live, database) && QFile::copy(live + "-journal", database + "-journal");
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    HELPER_COMPARE(opened, SQLITE_OK);
    HELPER_COMPARE(deleting, SQLITE_OK);
    HELPER_VERIFY(copied);
    HELPER_VERIFY(QFile::remove(live));
    HELPER_VERIFY(QFileInfo::exists(database + "-journal"));
    return true;
}

int fileMode(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

QByteArray bytesOf(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

// A zip of entries, each with its name, bytes and Unix permissions (0: none stored).
struct ZipEntry {
    const char* name;
    QByteArray content;
    mode_t mode = 0;
};

bool writeZip(const QString& path, const QList<ZipEntry>& entries)
{
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    if (!archive)
        return false;
    for (const ZipEntry& entry : entries) {
        zip_source_t* source =
            zip_source_buffer(archive, entry.content.constData(), zip_uint64_t(entry.content.size()), 0);
        // libzip refuses a second entry of a name unless told to keep both; other writers do not ask.
        const zip_int64_t index = source ? zip_file_add(archive, entry.name, source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return false;
        }
        if (entry.mode != 0 && zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                                                zip_uint32_t(S_IFREG | entry.mode) << 16) != 0) {
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

bool writeZip(const QString& path, const char* entry, const QByteArray& content)
{
    return writeZip(path, QList<ZipEntry>{{entry, content}});
}

// A zip whose two entries have one name: made as a zip of two names, then the second renamed in
// its headers, as a hand-made or damaged archive may have it.
bool writeZipWithTwin(const QString& path, const QByteArray& first, const QByteArray& second)
{
    if (!writeZip(path, QList<ZipEntry>{{"Base.mdb", first}, {"Base.mdx", second}}))
        return false;
    QByteArray bytes = bytesOf(path);
    bytes.replace("Base.mdx", "Base.mdb");
    return writeFile(path, bytes);
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The bytes of a new database file made by the statements; empty when one failed.
QByteArray databaseBytes(const QString& folder, const QStringList& statements)
{
    const QString path = QDir(folder).filePath(QStringLiteral("made.mdb"));
    QFile::remove(path);
    sqlite3* db = nullptr;
    bool made = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK;
    for (const QString& statement : statements)
        made = made && sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return made ? bytesOf(path) : QByteArray();
}

} // namespace

class TestRestore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void databaseWithDataIsReplacedOnlyInAFile();
    void emptyPlaceIsFilled_data();
    void emptyPlaceIsFilled();
    void badArchiveChangesNothing_data();
    void badArchiveChangesNothing();
    void staleJournalIsNotPlayedIntoTheRestoredFile();
    void databaseInUseIsRefused_data();
    void databaseInUseIsRefused();
    void restoredDatabaseHoldsOnlyTheProgramsTables();

private:
    ToolRun run(const QStringList& arguments, const QString& folder) const
    {
        return runTool(m_tool, arguments, folder);
    }
    // What a database holds, as a file's dump: a server's is copied into a file first, so
    // that it compares with the archived file value for value.
    QStringList contentOf(const QString& target) const;
    // What the archive's database holds.
    QStringList archivedContent(const QString& archive) const;

    QString m_tool;
};

QStringList TestRestore::contentOf(const QString& target) const
{
    if (!Dialect::isServerTarget(target))
        return DatabaseDump::database(target);
    QTemporaryDir dir;
    const ToolRun copied = run({"copy", target, dir.filePath("copy.mdb")}, dir.path());
    if (copied.exitCode != 0)
        return {QStringLiteral("not copied: ") + copied.err};
    return DatabaseDump::database(dir.filePath("copy.mdb"));
}

QStringList TestRestore::archivedContent(const QString& archive) const
{
    QTemporaryDir dir;
    return DatabaseDump::database(unpack(archive, dir.path()));
}

void TestRestore::initTestCase()
{
    m_tool = qEnvironmentVariable("VELMORA_DB_TOOL");
    QVERIFY2(QFile::exists(m_tool), "VELMORA_DB_TOOL must name the built velmora-db");
}

// A file holding data is replaced by the archived one and kept whole under a dated name; a
// server database holding data is refused, as "copy" refuses it.
void TestRestore::databaseWithDataIsReplacedOnlyInAFile()
{
    TestDatabase db;
    const QString archive = archiveOf(db.path(), db.folder());
    const QStringList archived = archivedContent(archive);
    QCOMPARE(archived.filter(QRegularExpression("^Main ")).size(), 3);
    QVERIFY(db.execute({"INSERT INTO \"Main\" (\"ФИО\") VALUES ('Новикова Ольга Игоревна')"}));
    const QStringList changed = contentOf(db.path());
    // Shared with the office's group since it was archived: the restored file stays so.
    if (!TestDatabase::onServer())
        QVERIFY(::chmod(QFile::encodeName(db.path()).constData(), 0660) == 0);

    // A file is restored by its default name, Base.mdb of the current folder.
    const ToolRun result = TestDatabase::onServer() ? run({"restore", archive, db.path()}, db.folder())
                                                    : run({"restore", archive}, db.folder());
    if (TestDatabase::onServer()) {
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(QStringLiteral("уже есть данные")), qPrintable(result.err));
        QCOMPARE(contentOf(db.path()), changed);
        return;
    }
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY2(result.out.contains(QStringLiteral("восстановлена из архива")), qPrintable(result.out));
    QVERIFY2(result.out.contains(QStringLiteral("Main: 3 студента")), qPrintable(result.out));
    QCOMPARE(contentOf(db.path()), archived);
    QCOMPARE(fileMode(db.path()), 0660);
    const QString kept = keptFile(result);
    static const QRegularExpression dated(QStringLiteral("^Base-\\d{4}-\\d\\d-\\d\\d-\\d{6}\\.mdb$"));
    QVERIFY2(dated.match(QFileInfo(kept).fileName()).hasMatch(), qPrintable(result.out));
    QCOMPARE(contentOf(kept), changed);
}

void TestRestore::emptyPlaceIsFilled_data()
{
    QTest::addColumn<QString>("place");
    if (TestDatabase::onServer()) {
        QTest::newRow("a server database without the program's tables") << "no tables";
        QTest::newRow("the program's tables without rows") << "empty tables";
    } else {
        QTest::newRow("no file") << "no file";
        QTest::newRow("the journal of a file that is gone") << "journal";
    }
}

void TestRestore::emptyPlaceIsFilled()
{
    QFETCH(QString, place);
    TestDatabase source;
    if (!TestDatabase::onServer())
        QVERIFY(::chmod(QFile::encodeName(source.path()).constData(), 0664) == 0);
    QTemporaryDir folder;
    const QString archive = archiveOf(source.path(), folder.path());
    std::unique_ptr<TestServer::Schema> schema;
    QString target = folder.filePath("Base.mdb");
    if (TestDatabase::onServer()) {
        schema = std::make_unique<TestServer::Schema>();
        target = schema->uri();
        if (place == "empty tables")
            QCOMPARE(run({"init", target}, folder.path()).exitCode, 0);
    } else if (place == "journal") {
        QCOMPARE(run({"demo", target, "--students", "2000"}, folder.path()).exitCode, 0);
        if (!crashWhileDeleting(target))
            return;
        QVERIFY(QFile::remove(target));
    }

    const ToolRun result = run({"restore", archive, target}, folder.path());
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY2(!result.out.contains(QStringLiteral("Прежний файл")), qPrintable(result.out));
    QCOMPARE(contentOf(target), archivedContent(archive));
    if (!TestDatabase::onServer()) {
        QCOMPARE(journalsBeside(target), QStringList{});
        QCOMPARE(integrity(target), QStringLiteral("ok"));
        // A new file as the user's files are made, whatever the archive stored.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        QCOMPARE(fileMode(target), int(0644 & ~mask));
    }
}

void TestRestore::badArchiveChangesNothing_data()
{
    QTest::addColumn<QString>("archive");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no such archive") << "missing"
                                     << "не найден";
    QTest::newRow("not a zip") << "text"
                               << "не является архивом zip";
    QTest::newRow("no Base.mdb in it") << "other entry"
                                       << "нет файла Base.mdb";
    QTest::newRow("damaged bytes in the entry") << "damaged zip"
                                                << "повреждён";
    QTest::newRow("a database with a damaged page") << "damaged page"
                                                    << "повреждён";
    // Only the check of the whole file reads the list of free pages: neither a count nor a copy does.
    QTest::newRow("a damaged page that no row is on") << "damaged free page"
                                                      << "повреждён";
    QTest::newRow("an entry that is no database") << "not a database"
                                                  << "не является базой данных";
    QTest::newRow("another program's database") << "other tables"
                                                << "нет таблицы «Main»";
    QTest::newRow("a table short of a column") << "short table"
                                               << "нет столбца «Руководитель»";
    QTest::newRow("two entries Base.mdb") << "twins"
                                          << "два файла Base.mdb";
    QTest::newRow("the list of students a view") << "view"
                                                 << "«Main» в нём — не таблица";
    QTest::newRow("4 MB of zeros, 64 MB unpacked") << "zeros"
                                                   << "не является базой данных";
    QTest::newRow("a database shorter than its header says") << "cut short"
                                                             << "не сходится";
}

void TestRestore::badArchiveChangesNothing()
{
    QFETCH(QString, archive);
    QFETCH(QString, expected);
    TestDatabase db;
    QTemporaryDir archives;
    const QString path = archives.filePath("Архив15.12.2026.zip");
    const QStringList programTables{
        "CREATE TABLE \"Gruppa\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Группа\" TEXT)",
        "CREATE TABLE \"Rukov\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Руководитель\" TEXT)",
    };
    if (archive == "text") {
        QVERIFY(writeFile(path, "Список студентов на 15.12.2026\n"));
    } else if (archive == "other entry") {
        QVERIFY(writeZip(path, "Список.txt", "Список студентов"));
    } else if (archive == "damaged zip") {
        // The same day's real archive, with bytes of its compressed data changed.
        const QString made = archiveOf(db.path(), archives.path());
        QByteArray bytes = bytesOf(made);
        for (qsizetype i = bytes.size() / 3; i < bytes.size() / 3 + 16; ++i)
            bytes[i] = char(bytes[i] ^ 0x5a);
        QVERIFY(writeFile(path, bytes));
    } else if (archive == "damaged page") {
        QStringList statements{
            "CREATE TABLE \"Main\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"ФИО\" TEXT, \"Дата_рождения\" TEXT, "
            "\"Группа\" TEXT, \"Руководитель\" TEXT)"};
        statements += programTables;
        statements.append("BEGIN"); // one transaction: the file is written once, not once a row
        for (int i = 0; i < 200; ++i)
            statements.append(QStringLiteral("INSERT INTO \"Main\" (\"ФИО\") VALUES ('Студент номер %1')").arg(i));
        statements.append("COMMIT");
        QByteArray bytes = databaseBytes(archives.path(), statements);
        QVERIFY(bytes.size() > 3 * 4096);
        bytes[2 * 4096] = '\x7f'; // the third page starts with its b-tree kind: none has this one
        QVERIFY(writeZip(path, "Base.mdb", bytes));
    } else if (archive == "damaged free page") {
        QStringList statements{
            "CREATE TABLE \"Main\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"ФИО\" TEXT, \"Дата_рождения\" TEXT, "
            "\"Группа\" TEXT, \"Руководитель\" TEXT)"};
        statements += programTables;
        statements.append("BEGIN");
        for (int i = 0; i < 200; ++i)
            statements.append(QStringLiteral("INSERT INTO \"Main\" (\"ФИО\") VALUES ('Студент номер %1 %2')")
                                  .arg(i)
                                  .arg(QString(3000, 'x')));
        statements.append("COMMIT");
        statements.append("DELETE FROM \"Main\" WHERE \"Код\" > 10"); // their pages go to the list of free pages
        QByteArray bytes = databaseBytes(archives.path(), statements);
        const auto number = [&bytes](qsizetype at) {
            return qint64(quint8(bytes[at])) << 24 | qint64(quint8(bytes[at + 1])) << 16 |
                   qint64(quint8(bytes[at + 2])) << 8 | qint64(quint8(bytes[at + 3]));
        };
        const qint64 pageSize = qint64(quint8(bytes[16])) << 8 | qint64(quint8(bytes[17]));
        const qint64 trunk = number(32); // the first page of the list of free pages
        QVERIFY(trunk > 1 && (trunk - 1) * pageSize + 8 < bytes.size());
        for (int i = 4; i < 8; ++i) // the count of free pages it lists, far more than it can
            bytes[(trunk - 1) * pageSize + i] = char(0x7f);
        QVERIFY(writeZip(path, "Base.mdb", bytes));
    } else if (archive == "not a database") {
        QVERIFY(writeZip(path, "Base.mdb", QByteArray(8192, 'x')));
    } else if (archive == "other tables") {
        const QByteArray notes = databaseBytes(archives.path(), {"CREATE TABLE \"Заметки\" (\"Текст\" TEXT)"});
        QVERIFY(!notes.isEmpty());
        QVERIFY(writeZip(path, "Base.mdb", notes));
    } else if (archive == "short table") {
        QStringList statements{"CREATE TABLE \"Main\" (\"Код\" INTEGER PRIMARY KEY, \"ФИО\" TEXT, \"Дата_рождения\" "
                               "TEXT, \"Группа\" TEXT)"};
        statements += programTables;
        const QByteArray shortTable = databaseBytes(archives.path(), statements);
        QVERIFY(!shortTable.isEmpty());
        QVERIFY(writeZip(path, "Base.mdb", shortTable));
    } else if (archive == "twins") {
        const QByteArray made = bytesOf(unpack(archiveOf(db.path(), archives.path()), archives.path()));
        QVERIFY(writeZipWithTwin(path, made, made));
    } else if (archive == "view") {
        const QByteArray viewed = databaseBytes(
            archives.path(), QStringList{"CREATE TABLE \"Ученики\" (\"Код\" INTEGER PRIMARY KEY, \"ФИО\" TEXT, "
                                         "\"Дата_рождения\" TEXT, \"Группа\" TEXT, \"Руководитель\" TEXT)",
                                         "CREATE VIEW \"Main\" AS SELECT * FROM \"Ученики\""} +
                                 programTables);
        QVERIFY(!viewed.isEmpty());
        QVERIFY(writeZip(path, "Base.mdb", viewed));
    } else if (archive == "zeros") {
        QVERIFY(writeZip(path, "Base.mdb", QByteArray(64 * 1024 * 1024, '\0')));
    } else if (archive == "cut short") {
        const QByteArray made = bytesOf(unpack(archiveOf(db.path(), archives.path()), archives.path()));
        QVERIFY(made.size() > 8192);
        QVERIFY(writeZip(path, "Base.mdb", made.left(made.size() - 4096)));
    }
    const QStringList before = contentOf(db.path());
    const QStringList filesBefore = filesIn(db.folder());

    // What no database can be is refused before it is unpacked: under a limit of 16 MB on the files
    // the tool writes, the 64 MB of zeros never reach the disk.
    const ToolRun result =
        archive == "zeros" ? runTool("prlimit", {"--fsize=16777216", m_tool, "restore", path, db.path()}, db.folder())
                           : run({"restore", path, db.path()}, db.folder());
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(expected), qPrintable(result.err));
    QVERIFY2(result.out.isEmpty(), qPrintable(result.out));
    QCOMPARE(filesIn(db.folder()), filesBefore);
    QCOMPARE(contentOf(db.path()), before);
}

// The day's database is put in place over a file whose writer died, without the journal it
// left: that journal would otherwise be played into the restored file at its next opening.
// The replaced file is kept as it was last committed.
void TestRestore::staleJournalIsNotPlayedIntoTheRestoredFile()
{
    if (TestDatabase::onServer())
        QSKIP("a server database has no journal file beside it");
    QTemporaryDir folder;
    const QString base = folder.filePath("Base.mdb");
    QCOMPARE(run({"demo", base, "--students", "3000"}, folder.path()).exitCode, 0);
    const QString archive = archiveOf(base, folder.path());
    const QStringList archived = archivedContent(archive);
    QVERIFY(TestServer::executeOn(base, {"DELETE FROM \"Main\" WHERE \"Код\" > 2000"}));
    const QStringList committed = contentOf(base);
    if (!crashWhileDeleting(base))
        return;

    const ToolRun result = run({"restore", archive}, folder.path());
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY2(result.out.contains(QStringLiteral("Main: 3000 студентов")), qPrintable(result.out));
    QCOMPARE(journalsBeside(base), QStringList{});
    QCOMPARE(integrity(base), QStringLiteral("ok"));
    QCOMPARE(contentOf(base), archived);

    const QString kept = keptFile(result);
    QVERIFY2(QFileInfo::exists(kept), qPrintable(result.out));
    QCOMPARE(journalsBeside(kept), QStringList{});
    QCOMPARE(integrity(kept), QStringLiteral("ok"));
    QCOMPARE(contentOf(kept), committed);
}

void TestRestore::databaseInUseIsRefused_data()
{
    QTest::addColumn<bool>("locked");
    QTest::addColumn<QString>("expected");
    QTest::newRow("open in a working program") << false << "её держит открытой «tst_restore»";
    QTest::newRow("locked by a transaction") << true << "держит её заблокированной";
}

void TestRestore::databaseInUseIsRefused()
{
    if (TestDatabase::onServer())
        QSKIP("a server database is refused for its data already");
    QFETCH(bool, locked);
    QFETCH(QString, expected);
    TestDatabase db;
    const QString archive = archiveOf(db.path(), db.folder());
    QVERIFY(db.execute({"INSERT INTO \"Main\" (\"ФИО\") VALUES ('Новикова Ольга Игоревна')"}));
    const QStringList before = contentOf(db.path());
    const QStringList filesBefore = filesIn(db.folder());

    ToolRun result;
    if (locked) {
        const ShortLockWait shortWait; // the tool's message is checked, not how long it waited
        const DatabaseLock lock(db.path());
        result = run({"restore", archive}, db.folder());
    } else {
        // As the program holds it between two actions: open, no transaction, no lock.
        Connection program(db.path());
        program.open();
        result = run({"restore", archive}, db.folder());
    }
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(QStringLiteral("сейчас занята")), qPrintable(result.err));
    QVERIFY2(result.err.contains(expected), qPrintable(result.err));
    QCOMPARE(filesIn(db.folder()), filesBefore);
    QCOMPARE(contentOf(db.path()), before);
}

// An archive whose database carries what the program never makes: a trigger that deletes every
// other student on an insert, a column that refuses every value, the WAL journal (wrong in a folder
// shared between computers) and permissions that let anyone write it. The restored database has
// the students and none of that: five students added afterwards are five more.
void TestRestore::restoredDatabaseHoldsOnlyTheProgramsTables()
{
    QTemporaryDir folder;
    QStringList statements{
        "CREATE TABLE \"Main\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"ФИО\" TEXT, \"Дата_рождения\" TEXT, "
        "\"Группа\" TEXT, \"Руководитель\" TEXT, \"Примечание\" TEXT CHECK(\"Примечание\" IS NULL))",
        "CREATE TABLE \"Gruppa\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Группа\" TEXT)",
        "CREATE TABLE \"Rukov\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Руководитель\" TEXT)",
        "INSERT INTO \"Main\" (\"ФИО\") VALUES ('Андреев Иван Петрович'), ('Борисова Анна Олеговна')",
        "CREATE TRIGGER \"Только один\" AFTER INSERT ON \"Main\" BEGIN DELETE FROM \"Main\" WHERE \"Код\" <> "
        "NEW.\"Код\"; END",
        "CREATE VIEW \"Все\" AS SELECT * FROM \"Main\"",
        "PRAGMA journal_mode = WAL",
    };
    const QByteArray hostile = databaseBytes(folder.path(), statements);
    QVERIFY(!hostile.isEmpty());
    const QString archive = folder.filePath("Архив15.12.2026.zip");
    QVERIFY(writeZip(archive, QList<ZipEntry>{{"Base.mdb", hostile, 04777}}));
    std::unique_ptr<TestServer::Schema> schema;
    QString target = folder.filePath("Base.mdb");
    if (TestDatabase::onServer()) {
        schema = std::make_unique<TestServer::Schema>();
        target = schema->uri();
    }

    const ToolRun restored = run({"restore", archive, target}, folder.path());
    QVERIFY2(restored.exitCode == 0, qPrintable(restored.err));
    QVERIFY(TestServer::executeOn(target, {"INSERT INTO \"Main\" (\"ФИО\", \"Примечание\") VALUES ('Васильев Олег "
                                           "Юрьевич', 'переведён')"}));
    QStringList names;
    DatabaseDump::withConnection(target, [&names](QSqlDatabase& db) {
        QSqlQuery query(db);
        query.exec(QStringLiteral("SELECT \"ФИО\" FROM \"Main\" ORDER BY \"Код\""));
        while (query.next())
            names.append(query.value(0).toString());
    });
    QCOMPARE(names, (QStringList{"Андреев Иван Петрович", "Борисова Анна Олеговна", "Васильев Олег Юрьевич"}));
    if (TestDatabase::onServer())
        return;
    QStringList extras;
    QString journal;
    DatabaseDump::withConnection(target, [&](QSqlDatabase& db) {
        QSqlQuery query(db);
        query.exec(
            QStringLiteral("SELECT type || ' ' || name FROM sqlite_master WHERE type NOT IN ('table', 'index')"));
        while (query.next())
            extras.append(query.value(0).toString());
        query.exec(QStringLiteral("PRAGMA journal_mode"));
        if (query.next())
            journal = query.value(0).toString();
    });
    QCOMPARE(extras, QStringList());
    QCOMPARE(journal, QStringLiteral("delete"));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    QCOMPARE(fileMode(target), int(0644 & ~mask));
}

VELMORA_GUILESS_TEST_MAIN(TestRestore)
#include "tst_restore.moc"
