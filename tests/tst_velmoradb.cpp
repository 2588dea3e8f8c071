#include "DatabaseDump.h"
#include "DatabaseLock.h"
#include "FileState.h"
#include "ScopedState.h"
#include "TestMain.h"
#include "ToolRun.h"

#include "db/Connection.h"
#include "service/Archive.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

namespace {

using Rows = QList<QStringList>;

// A database file opened read-only for one test and closed when it ends.
class DatabaseFile {
public:
    explicit DatabaseFile(const QString& path)
        : m_connection(QStringLiteral("check-%1").arg(++s_opened))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        m_open = db.open();
    }
    ~DatabaseFile() { QSqlDatabase::removeDatabase(m_connection); }

    bool isOpen() const { return m_open; }

    Rows rows(const QString& sql) const
    {
        QSqlQuery query(QSqlDatabase::database(m_connection));
        Rows result;
        if (!query.exec(sql)) {
            qWarning() << sql << query.lastError().text();
            return result;
        }
        while (query.next()) {
            QStringList row;
            for (int i = 0; i < query.record().count(); ++i)
                row.append(query.value(i).toString());
            result.append(row);
        }
        return result;
    }

    QStringList column(const QString& sql) const
    {
        QStringList values;
        for (const QStringList& row : rows(sql))
            values.append(row.first());
        return values;
    }

private:
    static inline int s_opened = 0;
    QString m_connection;
    bool m_open = false;
};

// Empty when the words of a full name agree in gender, otherwise what is wrong.
QString genderMismatch(const QString& fullName)
{
    static const QRegularExpression maleSurname(QStringLiteral("(ов|ев|ёв|ин|ий)$"));
    static const QRegularExpression femaleSurname(QStringLiteral("(ова|ева|ёва|ина|ая)$"));
    const QStringList words = fullName.split(QLatin1Char(' '));
    if (words.size() != 3)
        return QStringLiteral("not three words");
    const QString& surname = words[0];
    const QString& name = words[1];
    const QString& patronymic = words[2];
    const bool femaleName = name.endsWith(QStringLiteral("а")) || name.endsWith(QStringLiteral("я"));
    if (patronymic.endsWith(QStringLiteral("ич"))) {
        if (!maleSurname.match(surname).hasMatch())
            return QStringLiteral("surname is not masculine");
        if (femaleName)
            return QStringLiteral("first name is not masculine");
        return {};
    }
    if (patronymic.endsWith(QStringLiteral("на"))) {
        if (!femaleSurname.match(surname).hasMatch())
            return QStringLiteral("surname is not feminine");
        if (!femaleName)
            return QStringLiteral("first name is not feminine");
        return {};
    }
    return QStringLiteral("patronymic is neither masculine nor feminine");
}

// Age in full years on a day: the birthday of that year counts once it has come (29 February's
// on 1 March in other years).
int ageOn(QDate birth, QDate day)
{
    const QDate birthday = QDate(day.year(), birth.month(), 1).addDays(birth.day() - 1);
    return day.year() - birth.year() - (birthday > day ? 1 : 0);
}

} // namespace

class TestVelmoraDb : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void initCreatesEmptyTables_data();
    void initCreatesEmptyTables();
    void existingTargetIsReplacedOnlyWithForce_data();
    void existingTargetIsReplacedOnlyWithForce();
    void rejectsBadArguments_data();
    void rejectsBadArguments();
    void helpGoesToStandardOutput();
    void demoFillsConsistentData();
    void demoIsRepeatable();
    void copyToAFileReplacesOnlyWithForce();
    void lockedSourceIsBusyNotDamaged();
    void passwordsNeverShow_data();
    void passwordsNeverShow();
    void warnsOnlyOfAPasswordInTheAddress_data();
    void warnsOnlyOfAPasswordInTheAddress();
    void leftoverJournalIsNeverPlayedIntoANewFile_data();
    void leftoverJournalIsNeverPlayedIntoANewFile();
    void killedDemoLeavesNothingAtTheTarget();
    void leftoversOfCutRunsAreRemovedLater_data();
    void leftoversOfCutRunsAreRemovedLater();

private:
    QString path(const QString& fileName) const { return m_dir.filePath(fileName); }
    ToolRun run(const QStringList& arguments) const;

    QString m_tool;
    QTemporaryDir m_dir;
};

ToolRun TestVelmoraDb::run(const QStringList& arguments) const
{
    return runTool(m_tool, arguments, m_dir.path());
}

namespace {

// Leaves a copy of a database as a writer that died in the middle of a transaction leaves
// it: pages of an uncommitted delete already in the file, and beside it the hot journal
// that undoes them.
void copyCrashedWhileDeleting(const QString& database, const QString& copy)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(database).constData(), &db);
    sqlite3_exec(db, "PRAGMA cache_size = 1; BEGIN; DELETE FROM \"Main\";", nullptr, nullptr, nullptr);
    QFile::copy(database, copy);
    QFile::copy(database + "-journal", copy + "-journal");
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

QString integrity(const QString& database)
{
    return DatabaseFile(database).column(QStringLiteral("PRAGMA integrity_check")).join(QLatin1Char(' '));
}

} // namespace

void TestVelmoraDb::leftoverJournalIsNeverPlayedIntoANewFile_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("crashedTargetStays"); // false: only its journal is left, the file is gone
    for (const char* command : {"copy", "import"}) {
        QTest::addRow("%s over a journal whose file is gone", command) << command << false;
        QTest::addRow("%s --force over a file whose writer died", command) << command << true;
    }
}

void TestVelmoraDb::leftoverJournalIsNeverPlayedIntoANewFile()
{
    QFETCH(QString, command);
    QFETCH(bool, crashedTargetStays);

    QTemporaryDir dir;
    const QString original = dir.filePath("original.mdb");
    QCOMPARE(run({"demo", original, "--students", "3000"}).exitCode, 0);
    const QString target = dir.filePath("Base.mdb");
    copyCrashedWhileDeleting(original, target);
    QVERIFY(QFileInfo::exists(target + "-journal"));
    if (!crashedTargetStays)
        QVERIFY(QFile::remove(target));

    const QString source = command == "copy" ? dir.filePath("source.mdb") : QFINDTESTDATA("data/access-datetime.mdb");
    if (command == "copy")
        QCOMPARE(run({"demo", source, "--students", "300"}).exitCode, 0);
    QStringList arguments{command, source, target};
    if (crashedTargetStays)
        arguments << "--force";
    const ToolRun result = run(arguments);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));

    QCOMPARE(journalsBeside(target), QStringList{});
    QCOMPARE(integrity(target), QStringLiteral("ok"));
    const QString expectedRows = command == "copy" ? QStringLiteral("300")
                                                   : DatabaseFile(target).column("SELECT count(*) FROM \"Main\"").value(0);
    QVERIFY(expectedRows.toInt() > 0);
    QCOMPARE(DatabaseFile(target).column("SELECT count(*) FROM \"Main\"").value(0), expectedRows);
    if (crashedTargetStays) {
        // The kept file is the old database made whole again: the unfinished delete undone.
        const QString kept = result.out.section(QStringLiteral("«"), -1).section(QStringLiteral("»"), 0, 0);
        QVERIFY2(QFileInfo::exists(kept), qPrintable(result.out));
        QCOMPARE(journalsBeside(kept), QStringList{});
        QCOMPARE(integrity(kept), QStringLiteral("ok"));
        QCOMPARE(DatabaseFile(kept).column("SELECT count(*) FROM \"Main\"").value(0), QStringLiteral("3000"));
    }
}

// What the killed run was writing stays under its hidden name, not at the target, and a
// later run removes it once it is a day old.
void TestVelmoraDb::killedDemoLeavesNothingAtTheTarget()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("Base.mdb");
    QProcess demo;
    demo.start(m_tool, {"demo", target, "--students", "2000000"});
    QVERIFY(demo.waitForStarted());
    // Killed while it writes its rows under the temporary name.
    const auto leftovers = [&dir] {
        return QDir(dir.path()).entryList({".Base.mdb.new-*"}, QDir::Hidden | QDir::Files);
    };
    QTRY_VERIFY_WITH_TIMEOUT(!leftovers().isEmpty(), 20000);
    QTest::qWait(300);
    demo.kill();
    demo.waitForFinished();
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(journalsBeside(target), QStringList{});
    for (const QString& leftover : leftovers()) {
        QFile file(dir.filePath(leftover));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    }

    const ToolRun imported = run({"import", QFINDTESTDATA("data/access-datetime.mdb"), target});
    QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));
    QCOMPARE(integrity(target), QStringLiteral("ok"));
    QCOMPARE(leftovers(), QStringList{});
}

void TestVelmoraDb::leftoversOfCutRunsAreRemovedLater_data()
{
    QTest::addColumn<QStringList>("command"); // {target} is Base.mdb in the folder of the leftovers
    QTest::newRow("import") << QStringList{"import", "{access}", "{target}"};
    QTest::newRow("copy") << QStringList{"copy", "{source}", "{target}"};
    QTest::newRow("demo") << QStringList{"demo", "{target}", "--students", "5"};
    QTest::newRow("restore") << QStringList{"restore", "{archive}", "{target}"};
}

// Every command that writes a database file beside its target removes what runs cut short
// left there under the same kind of temporary name once it is a day old, and nothing else.
void TestVelmoraDb::leftoversOfCutRunsAreRemovedLater()
{
    QFETCH(QStringList, command);
    QTemporaryDir sources;
    QTemporaryDir folder;
    const QString source = sources.filePath("source.mdb");
    QCOMPARE(run({"demo", source, "--students", "20"}).exitCode, 0);
    QString archive;
    if (command.first() == "restore") {
        Connection connection(source);
        connection.open();
        archive = Archive::make(connection, sources.path(), QDate(2026, 12, 15));
    }
    struct Leftover {
        QString name;
        int daysOld;
        bool removed;
    };
    const QList<Leftover> files = {
        {".Base.mdb.new-0a1b2c3d", 2, true}, // an unfinished database
        {".Base.mdb.new-0a1b2c3d-journal", 2, true},
        {".Другая база.mdb.new-9f8e7d6c", 3, true}, // one made for another name
        {".Base.mdb.new-5e6f7a8b", 0, false},        // perhaps being written right now
        {"Base-2026-12-01-101500.mdb", 5, false},    // a kept database
        {".Base.mdb.new-notes", 5, false},           // the operator's own files
        {"Base.mdb.new-1a2b3c4d", 5, false},
        {".Base.mdb.new-1a2b3c4d.txt", 5, false},
    };
    QStringList expected{"Base.mdb"};
    for (const Leftover& leftover : files) {
        QFile file(folder.filePath(leftover.name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(QByteArray(4096, 'x')), 4096);
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-leftover.daysOld).addSecs(-60),
                                 QFileDevice::FileModificationTime));
        if (!leftover.removed)
            expected.append(leftover.name);
    }
    command.replaceInStrings("{access}", QFINDTESTDATA("data/access-datetime.mdb"));
    command.replaceInStrings("{source}", source);
    command.replaceInStrings("{archive}", archive);
    command.replaceInStrings("{target}", folder.filePath("Base.mdb"));

    const ToolRun result = run(command);
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QStringList left = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    expected.sort();
    QCOMPARE(left, expected);
}

void TestVelmoraDb::passwordsNeverShow_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QStringList>("secrets");
    QTest::addColumn<QString>("expected");
    QTest::newRow("'@' and '/' in the password") << "postgresql://velmora:Se@cr/et99@host/db"
                                                 << QStringList{"Se@", "cr/", "et99"} << "нельзя разобрать надёжно";
    QTest::newRow("'/' in the password") << "postgresql://velmora:pa/ss99@host/db" << QStringList{"pa/", "ss99"}
                                         << "нельзя разобрать надёжно";
    QTest::newRow("a password in the address") << "postgresql://velmora:secret99@127.0.0.1:1/db"
                                               << QStringList{"secret99"} << "Внимание: пароль записан";
}

void TestVelmoraDb::passwordsNeverShow()
{
    QFETCH(QString, uri);
    QFETCH(QStringList, secrets);
    QFETCH(QString, expected);
    const ToolRun result = run({"init", uri});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(expected), qPrintable(result.err));
    for (const QString& secret : secrets)
        QVERIFY2(!(result.out + result.err).contains(secret), qPrintable(result.err));
}

void TestVelmoraDb::warnsOnlyOfAPasswordInTheAddress_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("warned");
    QTest::newRow("a user") << "postgresql://office@127.0.0.1:1/velmora" << false;
    QTest::newRow("a user, the short scheme") << "postgres://office@127.0.0.1:1/velmora" << false;
    QTest::newRow("a user and options") << "postgresql://office@127.0.0.1:1/velmora?sslmode=disable" << false;
    QTest::newRow("neither user nor password") << "postgresql://127.0.0.1:1/velmora" << false;
    QTest::newRow("an empty password") << "postgresql://office:@127.0.0.1:1/velmora" << false;
    QTest::newRow("a password") << "postgresql://office:Secret-77@127.0.0.1:1/velmora" << true;
    QTest::newRow("a password without a user") << "postgresql://:Secret-77@127.0.0.1:1/velmora" << true;
    QTest::newRow("a password among the options")
        << "postgresql://office@127.0.0.1:1/velmora?password=Secret-77" << true;
}

// The warning is for a password only: a user name alone is no secret.
void TestVelmoraDb::warnsOnlyOfAPasswordInTheAddress()
{
    QFETCH(QString, uri);
    QFETCH(bool, warned);
    const ToolRun result = run({"init", uri});
    QCOMPARE(result.exitCode, 1); // nothing listens on port 1
    QVERIFY2(result.err.contains(QStringLiteral("Внимание: пароль записан")) == warned, qPrintable(result.err));
    QVERIFY2(!result.err.contains(QStringLiteral("Secret-77")), qPrintable(result.err));
}

void TestVelmoraDb::lockedSourceIsBusyNotDamaged()
{
    const QString source = path(QStringLiteral("locked-source.mdb"));
    QCOMPARE(run({"demo", source, "--students", "10"}).exitCode, 0);
    const DatabaseLock lock(source);
    const ShortLockWait shortWait; // the tool's message is checked, not how long it waited
    const ToolRun result = run({"copy", source, path(QStringLiteral("locked-copy.mdb"))});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(QStringLiteral("сейчас занята")), qPrintable(result.err));
    QVERIFY2(!result.err.contains(QStringLiteral("не является базой данных")), qPrintable(result.err));
}

void TestVelmoraDb::initTestCase()
{
    m_tool = qEnvironmentVariable("VELMORA_DB_TOOL");
    QVERIFY2(QFile::exists(m_tool), "VELMORA_DB_TOOL must name the built velmora-db");
    QVERIFY(m_dir.isValid());
    // The tool writes the demonstration birth dates in its locale; they are checked as Russian.
    qputenv("LC_ALL", "ru_RU.UTF-8");
}

void TestVelmoraDb::initCreatesEmptyTables_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("columns");
    QTest::newRow("students") << "Main" << QStringList{"Код", "ФИО", "Дата_рождения", "Группа", "Руководитель"};
    QTest::newRow("groups") << "Gruppa" << QStringList{"Код", "Группа"};
    QTest::newRow("supervisors") << "Rukov" << QStringList{"Код", "Руководитель"};
}

void TestVelmoraDb::initCreatesEmptyTables()
{
    QFETCH(QString, table);
    QFETCH(QStringList, columns);
    const QString file = path(QStringLiteral("init-%1.mdb").arg(table));

    const ToolRun result = run({"init", file});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.err.isEmpty(), qPrintable(result.err));

    DatabaseFile db(file);
    QVERIFY(db.isOpen());
    QCOMPARE(db.column(QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY cid").arg(table)), columns);
    QCOMPARE(db.column(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)), QStringList{"0"});
}

void TestVelmoraDb::existingTargetIsReplacedOnlyWithForce_data()
{
    QTest::addColumn<QStringList>("command"); // {source} and {target} stand for the paths
    QTest::addColumn<bool>("force");
    QTest::addColumn<QString>("refusal"); // empty: replaced, the old file kept under a dated name
    QTest::addColumn<int>("students");    // in the new file

    const QString exists = QStringLiteral("уже существует");
    const QString unknown = QStringLiteral("Неизвестный параметр");
    QTest::newRow("init") << QStringList{"init", "{target}"} << false << exists << 0;
    QTest::newRow("init --force") << QStringList{"init", "{target}"} << true << unknown << 0;
    QTest::newRow("demo") << QStringList{"demo", "{target}"} << false << exists << 0;
    QTest::newRow("demo with a count") << QStringList{"demo", "{target}", "--students", "5"} << false << exists << 0;
    QTest::newRow("demo --force") << QStringList{"demo", "{target}", "--students", "5"} << true << unknown << 0;
    QTest::newRow("import") << QStringList{"import", "{access}", "{target}"} << false << exists << 0;
    QTest::newRow("import --force") << QStringList{"import", "{access}", "{target}"} << true << QString() << 68;
    QTest::newRow("copy") << QStringList{"copy", "{source}", "{target}"} << false << exists << 0;
    QTest::newRow("copy --force") << QStringList{"copy", "{source}", "{target}"} << true << QString() << 40;
}

// No command writes over an existing file unless told to; with --force, import and copy
// replace it and keep the old file whole beside it under a dated name.
void TestVelmoraDb::existingTargetIsReplacedOnlyWithForce()
{
    QFETCH(QStringList, command);
    QFETCH(bool, force);
    QFETCH(QString, refusal);
    QFETCH(int, students);

    QTemporaryDir sources;
    QTemporaryDir targets;
    const QString source = sources.filePath("source.mdb");
    QCOMPARE(run({"demo", source, "--students", "40"}).exitCode, 0);
    const QString target = targets.filePath("Base.mdb");
    // Somebody's own records, not even a database: they must survive whole.
    const QByteArray old = "не база данных, а чьи-то записи";
    {
        QFile existing(target);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        QCOMPARE(existing.write(old), old.size());
    }
    command.replaceInStrings("{access}", QFINDTESTDATA("data/access-text-dates.mdb"));
    command.replaceInStrings("{source}", source);
    command.replaceInStrings("{target}", target);
    if (force)
        command << "--force";

    const ToolRun result = run(command);
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    const QStringList left = QDir(targets.path()).entryList(QDir::Files | QDir::Hidden);
    if (!refusal.isEmpty()) {
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.err.contains(refusal), qPrintable(result.err));
        if (refusal == QStringLiteral("уже существует") && command.first() != QLatin1String("init") &&
            command.first() != QLatin1String("demo"))
            QVERIFY2(result.err.contains("--force"), qPrintable(result.err));
        QVERIFY(result.out.isEmpty());
        QCOMPARE(left, QStringList{"Base.mdb"});
        QCOMPARE(bytesOf(target), old);
        return;
    }
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(left.size(), 2);
    QVERIFY(left.contains("Base.mdb"));
    const QString backup = left.at(left.indexOf("Base.mdb") == 0 ? 1 : 0);
    static const QRegularExpression dated(QStringLiteral("^Base-\\d{4}-\\d{2}-\\d{2}-\\d{6}\\.mdb$"));
    QVERIFY2(dated.match(backup).hasMatch(), qPrintable(backup));
    QCOMPARE(bytesOf(targets.filePath(backup)), old);
    QVERIFY2(result.out.contains(backup), qPrintable(result.out));
    QCOMPARE(DatabaseFile(target).column("SELECT count(*) FROM \"Main\"").value(0), QString::number(students));
}

void TestVelmoraDb::rejectsBadArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    const QString usage = QStringLiteral("Использование:");
    const QString count = QStringLiteral("Число студентов");
    const QString noPath = QStringLiteral("Не указан путь");
    QTest::newRow("nothing") << QStringList{} << usage;
    QTest::newRow("unknown command") << QStringList{"export", "bad.mdb"} << usage;
    QTest::newRow("init without a path") << QStringList{"init"} << noPath;
    QTest::newRow("init with two paths") << QStringList{"init", "bad.mdb", "other.mdb"} << "Лишние аргументы";
    QTest::newRow("init with an option") << QStringList{"init", "bad.mdb", "--students", "5"} << "Неизвестный параметр";
    QTest::newRow("demo without a path") << QStringList{"demo", "--students", "5"} << noPath;
    QTest::newRow("demo with an unknown option")
        << QStringList{"demo", "bad.mdb", "--teachers", "5"} << "Неизвестный параметр";
    QTest::newRow("count missing") << QStringList{"demo", "bad.mdb", "--students"} << "После --students";
    QTest::newRow("count zero") << QStringList{"demo", "bad.mdb", "--students", "0"} << count;
    QTest::newRow("count negative") << QStringList{"demo", "bad.mdb", "--students", "-5"} << count;
    QTest::newRow("count fractional") << QStringList{"demo", "bad.mdb", "--students", "2.5"} << count;
    QTest::newRow("count in words") << QStringList{"demo", "bad.mdb", "--students", "сто"} << count;
    QTest::newRow("count above the limit") << QStringList{"demo", "bad.mdb", "--students", "10000001"} << count;
    QTest::newRow("count overflowing") << QStringList{"demo", "bad.mdb", "--students", "99999999999999999999"} << count;
    QTest::newRow("copy without databases") << QStringList{"copy"} << "какую базу данных копировать";
    QTest::newRow("copy without a destination") << QStringList{"copy", "bad.mdb"} << "куда копировать";
    QTest::newRow("copy with three databases")
        << QStringList{"copy", "a.mdb", "bad.mdb", "c.mdb"} << "Лишние аргументы";
    QTest::newRow("copy from a missing file") << QStringList{"copy", "absent.mdb", "bad.mdb"} << "не найден";
    QTest::newRow("copy to a server with --force")
        << QStringList{"copy", "bad.mdb", "postgresql://office@127.0.0.1:1/velmora", "--force"} << "--force";
    QTest::newRow("restore without an archive") << QStringList{"restore"} << "Не указан архив";
    QTest::newRow("restore with three paths")
        << QStringList{"restore", "a.zip", "bad.mdb", "c.mdb"} << "Лишние аргументы: c.mdb";
    QTest::newRow("restore with --force") << QStringList{"restore", "a.zip", "bad.mdb", "--force"}
                                          << "Неизвестный параметр «--force»";
    QTest::newRow("server URI with a password in a malformed form")
        << QStringList{"init", "postgresql://office:Secret-55@[bad/velmora"} << "записан неверно";
}

void TestVelmoraDb::rejectsBadArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const ToolRun result = run(arguments);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(expected), qPrintable(result.err));
    QVERIFY(result.out.isEmpty());
    QVERIFY(!result.err.contains(QStringLiteral("Secret")));
    QVERIFY(!QFile::exists(path(QStringLiteral("bad.mdb"))));
}

void TestVelmoraDb::helpGoesToStandardOutput()
{
    const ToolRun result = run({"--help"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(result.err.isEmpty());
    QVERIFY(result.out.contains(QStringLiteral("velmora-db init")));
    QVERIFY(result.out.contains(QStringLiteral("velmora-db demo")));
    QVERIFY(result.out.contains(QStringLiteral("velmora-db restore")));
}

void TestVelmoraDb::demoFillsConsistentData()
{
    const int students = 700;
    const QString file = path(QStringLiteral("demo.mdb"));
    const QDate firstDay = QDate::currentDate();
    const ToolRun result = run({"demo", file, "--students", QString::number(students)});
    const QDate lastDay = QDate::currentDate(); // the tool took its day in between
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains(QStringLiteral("%1 студентов").arg(students)), qPrintable(result.out));

    DatabaseFile db(file);
    QVERIFY(db.isOpen());

    const QStringList groups = db.column(QStringLiteral("SELECT \"Группа\" FROM Gruppa"));
    QVERIFY2(groups.size() >= 10 && groups.size() <= 20, qPrintable(QString::number(groups.size())));
    QCOMPARE(QSet<QString>(groups.begin(), groups.end()).size(), groups.size());
    static const QRegularExpression groupName(QStringLiteral("^[А-ЯЁ]{2}-[0-9]{2}$"));
    for (const QString& group : groups)
        QVERIFY2(groupName.match(group).hasMatch(), qPrintable(group));

    const QStringList supervisors = db.column(QStringLiteral("SELECT \"Руководитель\" FROM Rukov"));
    QCOMPARE(supervisors.size(), groups.size());
    QCOMPARE(QSet<QString>(supervisors.begin(), supervisors.end()).size(), supervisors.size());
    for (const QString& supervisor : supervisors)
        QVERIFY2(genderMismatch(supervisor).isEmpty(), qPrintable(supervisor + ": " + genderMismatch(supervisor)));

    const Rows rows =
        db.rows(QStringLiteral("SELECT \"ФИО\", \"Дата_рождения\", \"Группа\", \"Руководитель\" FROM Main"));
    QCOMPARE(rows.size(), students);
    QHash<QString, QString> supervisorOfGroup;
    QSet<int> ages;
    for (const QStringList& row : rows) {
        // Students liable for military registration: young men, with a man's name and patronymic.
        const QString& fullName = row[0];
        QVERIFY2(genderMismatch(fullName).isEmpty(), qPrintable(fullName + ": " + genderMismatch(fullName)));
        QVERIFY2(fullName.endsWith(QStringLiteral("ич")), qPrintable(fullName + ": not a man's patronymic"));

        // 15 to 20 years old, in full years, on the day the tool ran.
        const QDate birthDate = QDate::fromString(row[1], QStringLiteral("dd.MM.yyyy"));
        QVERIFY2(birthDate.isValid(), qPrintable(row[1]));
        QVERIFY2(birthDate > firstDay.addYears(-21) && birthDate <= lastDay.addYears(-15), qPrintable(row[1]));
        ages.insert(ageOn(birthDate, lastDay));

        QVERIFY2(groups.contains(row[2]), qPrintable(row[2]));
        QVERIFY2(supervisors.contains(row[3]), qPrintable(row[3]));
        const QString known = supervisorOfGroup.value(row[2], row[3]);
        QVERIFY2(known == row[3], qPrintable(row[2] + ": " + known + " / " + row[3]));
        supervisorOfGroup.insert(row[2], row[3]);
    }
    QCOMPARE(ages, (QSet<int>{15, 16, 17, 18, 19, 20})); // every age of the range, none other
    const QList<QString> assigned = supervisorOfGroup.values();
    QCOMPARE(QSet<QString>(assigned.begin(), assigned.end()).size(), supervisorOfGroup.size());
}

void TestVelmoraDb::demoIsRepeatable()
{
    const QStringList files{path(QStringLiteral("repeat-1.mdb")), path(QStringLiteral("repeat-2.mdb"))};
    QList<QStringList> dumps;
    for (const QString& file : files) {
        QCOMPARE(run({"demo", file, "--students", "150"}).exitCode, 0);
        dumps.append(DatabaseDump::database(file));
    }
    QVERIFY(!dumps[0].isEmpty());
    QCOMPARE(dumps[0], dumps[1]);
}

void TestVelmoraDb::copyToAFileReplacesOnlyWithForce()
{
    const QString source = path(QStringLiteral("copy-source.mdb"));
    const QString copy = path(QStringLiteral("copy-target.mdb"));
    QCOMPARE(run({"demo", source, "--students", "40"}).exitCode, 0);
    const auto contents = [](const QString& file) { return DatabaseDump::database(file); };

    ToolRun result = run({"copy", source, copy});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QVERIFY2(result.out.contains(QStringLiteral("Main: 40 студентов")), qPrintable(result.out));
    QCOMPARE(contents(copy), contents(source));

    result = run({"copy", source, source});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(QStringLiteral("сама в себя")), qPrintable(result.err));

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
        db.setDatabaseName(copy);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("DELETE FROM \"Main\" WHERE \"Код\" > 10")));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    const QStringList changed = contents(copy);
    result = run({"copy", source, copy});
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(result.err.contains(QStringLiteral("--force")), qPrintable(result.err));
    QCOMPARE(contents(copy), changed);

    result = run({"copy", source, copy, "--force"});
    QVERIFY2(result.exitCode == 0, qPrintable(result.err));
    QCOMPARE(contents(copy), contents(source));
    const QStringList backups = QDir(m_dir.path()).entryList({QStringLiteral("copy-target-*.mdb")}, QDir::Files);
    QCOMPARE(backups.size(), 1);
    QCOMPARE(contents(m_dir.filePath(backups.first())), changed);
}

VELMORA_GUILESS_TEST_MAIN(TestVelmoraDb)
#include "tst_velmoradb.moc"
