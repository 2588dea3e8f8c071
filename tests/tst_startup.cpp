/*
 * Tests how the program starts. The title comes from the name the executable was started under.
 * Each kind of broken, locked or read-only database ends startup with exit code 1 and message
 * boxes, and leaves no window and no file change behind. A table whose key does not tell rows
 * apart is refused, and the copy made by the database tool then opens. A sound database opens
 * maximised, and ending the program returns 0. createTables builds partial databases, and ReadOnly
 * protects a file or folder until it is destroyed. main builds the Application under the name
 * Tarnivel before any test runs, so every expected title follows that name.
 */
#include "DatabaseDump.h"
#include "DatabaseLock.h"
#include "DialogDriver.h"
#include "FileState.h"
#include "HelperChecks.h"
#include "ScopedState.h"
#include "TestDatabase.h"
#include "TestMain.h"
#include "ToolRun.h"

#include "app/Application.h"
#include "common/AppTitle.h"
#include "common/MessageBoxes.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "forms/TfrmMain.h"

#include <QSqlError>
#include <QSqlRecord>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using MessageBoxes::Kind;

namespace {

// A database with only the tables named; false, the failure reported, when it cannot be made.
[[nodiscard]] bool createTables(const QString& path, const QStringList& tables)
{
    // Holds the first error met; the loop stops at it, so the report names the step that failed
    // rather than a later consequence.
    QString failure;
    {
        // A named connection keeps these statements apart from any default connection the program
        // under test may use. The inner block destroys db and each query before removeDatabase,
        // which Qt expects when a connection is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "partial");
        db.setDatabaseName(path);
        if (!db.open())
            failure = path + ": " + db.lastError().text();
        for (const QString& table : tables) {
            if (!failure.isEmpty())
                break;
            const QString statement =
                QStringLiteral("CREATE TABLE \"%1\" (\"Код\" INTEGER PRIMARY KEY, x TEXT)").arg(table);
            QSqlQuery query(db);
            if (!query.exec(statement))
                failure = statement + ": " + query.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("partial");
    HELPER_VERIFY2(failure.isEmpty(), qPrintable(failure));
    return true;
}


// Makes a database file or its folder read-only for the program. Permissions do that for a
// user; root writes whatever they say, so for root the folder becomes a small file system
// of its own, mounted read-only. Undone when it goes.
class ReadOnly {
public:
    ReadOnly() = default;
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;
    // Runs before the QTemporaryDir in the test is removed, because the test declares the
    // protection after the folder. That means the lazy unmount and the restored permissions come
    // first, and the folder can then be deleted.
    ~ReadOnly()
    {
        // m_mount is set only once a mount succeeded, and m_changed only on the permission path,
        // so each undo step runs only for what was done.
        if (!m_mount.isEmpty())
            QProcess::execute("umount", {"-l", m_mount});
        if (!m_changed.isEmpty())
            QFile::setPermissions(m_changed, m_permissions);
    }

    // Where the test puts its database before calling make(): a folder that can be mounted over.
    static QString folderIn(const QString& parent)
    {
        // The database sits in its own subfolder, so a mount over it hides only that subfolder and
        // not the rest of the temporary folder.
        const QString folder = parent + "/ro";
        QDir().mkpath(folder);
        return folder;
    }

    // Sets cannot to why this cannot be done here (empty when it was done); returns false, the
    // failure reported, when the database could not be moved onto the read-only file system.
    [[nodiscard]] bool make(const QString& path, bool wholeFolder, QString& cannot)
    {
        cannot.clear();
        const QString folder = QFileInfo(path).absolutePath();
        // Without root, permissions are enough: a folder keeps read and execute (needed to reach
        // the file in it) but loses write, so no new file can appear beside the database; a single
        // file keeps read only.
        if (::geteuid() != 0) {
            m_changed = wholeFolder ? folder : path;
            m_permissions = QFile::permissions(m_changed);
            const auto readable = QFileDevice::ReadOwner | QFileDevice::ReadUser;
            QFile::setPermissions(m_changed, wholeFolder ? readable | QFileDevice::ExeOwner | QFileDevice::ExeUser
                                                         : readable);
            return true;
        }
        // For root, one read-only file cannot be protected, so cannot is set and the caller skips
        // the case rather than failing.
        if (!wholeFolder) {
            cannot = "root writes into a read-only file; only a read-only file system stops it";
            return true;
        }
        // The file is moved onto a file system of its own, which is then made read-only.
        const QString kept = folder + ".kept"; // beside the folder, not hidden by the mount
        HELPER_VERIFY2(QFile::rename(path, kept), qPrintable("cannot move " + path + " aside"));
        // A 4 MiB tmpfs mounted over the folder hides what was in it, which is why the database
        // was moved aside first and is copied back afterwards.
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=4m", "tmpfs", folder}) != 0) {
            cannot = "cannot mount a file system here";
            return true;
        }
        // Recorded straight after the mount, so the destructor unmounts even if the copy below
        // fails.
        m_mount = folder;
        HELPER_VERIFY2(QFile::copy(kept, path), qPrintable("cannot copy " + path + " onto the mounted file system"));
        QFile::remove(kept);
        // The file system is writable until the copy is in place, and only then is it remounted
        // read-only.
        if (QProcess::execute("mount", {"-o", "remount,ro", folder}) != 0)
            cannot = "cannot make the file system read-only";
        return true;
    }

private:
    QString m_mount;
    QString m_changed;
    // Read only when m_changed is not empty, which is also the only case in which it is set.
    QFileDevice::Permissions m_permissions;
};

} // namespace

class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void titleComesFromTheExecutableName_data();
    void titleComesFromTheExecutableName();
    void aLinkInOtherLetterCaseKeepsTheProgramsTitle_data();
    void aLinkInOtherLetterCaseKeepsTheProgramsTitle();
    void failuresEndStartup_data();
    void failuresEndStartup();
    void tableWithoutAUniqueKeyIsRefused_data();
    void tableWithoutAUniqueKeyIsRefused();
    void startsMaximisedAndExitsWithZero();
    void opensTheDatabaseOfTheCurrentDirectory();
};

void TestStartup::titleComesFromTheExecutableName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("built");
    // Rows marked built name real executables in this folder and must exist; the other rows only
    // exercise the name rules.
    const QString bin = qEnvironmentVariable("VELMORA_BIN_DIR");
    QTest::newRow("Velmora") << bin + "/Velmora"
                             << "Velmora" << true;
    QTest::newRow("Tarnivel") << bin + "/Tarnivel"
                              << "Tarnivel" << true;
    // These rows expect the name to be cut at the first full stop, with the first letter kept as
    // it is and the rest lowered: "TARNIVEL.EXE" gives "Tarnivel", and "velmora.v2.bin" gives
    // "velmora".
    QTest::newRow("upper case with extension") << "/opt/TARNIVEL.EXE"
                                               << "Tarnivel" << false;
    QTest::newRow("cut at the first full stop, first letter kept") << "/opt/velmora.v2.bin"
                                                                   << "velmora" << false;
}

void TestStartup::titleComesFromTheExecutableName()
{
    QFETCH(QString, path);
    QFETCH(QString, title);
    QFETCH(bool, built);
    if (built)
        QVERIFY2(QFileInfo(path).isExecutable(), qPrintable(path + " was not built"));
    QCOMPARE(appTitleFromExecutable(path), title);
}

void TestStartup::aLinkInOtherLetterCaseKeepsTheProgramsTitle_data()
{
    QTest::addColumn<QString>("invoked");
    QTest::addColumn<QString>("programFile");
    QTest::addColumn<QString>("title");
    // A command that differs from the program file only in letter case gives the program file's
    // title. A link with a different name, as in the last row, gives its own name.
    QTest::newRow("the package's command") << "/usr/bin/velmora"
                                           << "/opt/velmora/bin/Velmora"
                                           << "Velmora";
    QTest::newRow("the second name's command") << "tarnivel"
                                               << "/opt/velmora/bin/Tarnivel"
                                               << "Tarnivel";
    QTest::newRow("the program file itself") << "/opt/TARNIVEL.EXE"
                                             << "/opt/TARNIVEL.EXE"
                                             << "Tarnivel";
    QTest::newRow("a link of another name names the program") << "/usr/local/bin/Tarnivel"
                                                              << "/opt/velmora/bin/Velmora"
                                                              << "Tarnivel";
}

void TestStartup::aLinkInOtherLetterCaseKeepsTheProgramsTitle()
{
    QFETCH(QString, invoked);
    QFETCH(QString, programFile);
    QFETCH(QString, title);
    QCOMPARE(appTitleFromExecutable(titledExecutable(invoked, programFile)), title);
}

void TestStartup::failuresEndStartup_data()
{
    // expected must appear in every box checked; connectionBox says whether an Error box comes
    // before the final Application Error box.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("connectionBox");

    QTest::newRow("missing file") << "missing"
                                  << "не найден в папке" << true;
    QTest::newRow("not an SQLite database") << "text"
                                            << "не является базой данных" << true;
    QTest::newRow("Access file") << "access"
                                 << "velmora-db import" << true;
    QTest::newRow("empty file") << "empty"
                                << "не является базой данных программы (файл пустой)" << true;
    QTest::newRow("a pipe named Base.mdb") << "pipe"
                                           << "не обычный файл" << true;
    QTest::newRow("held locked by another program") << "locked"
                                                    << "сейчас занята" << true;
    QTest::newRow("table missing") << "no-rukov"
                                   << "нет таблицы «Rukov»" << false;
    // Nothing could be saved, so the program says so at once rather than at the first save.
    QTest::newRow("read-only file") << "read-only file"
                                    << "файл только для чтения" << true;
    // Root's folder case goes through the read-only mount, so it reports the read-only file; for a
    // user, the folder's permissions give the message about being unable to write.
    QTest::newRow("read-only folder") << "read-only folder"
                                      << (::geteuid() == 0 ? "файл только для чтения" : "нельзя записывать") << true;
}

void TestStartup::failuresEndStartup()
{
    // Every case here prepares a file, so a server database has nothing to test.
    if (TestDatabase::onServer())
        QSKIP("files only");
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QFETCH(bool, connectionBox);

    QTemporaryDir dir;
    const bool readOnly = kind.startsWith("read-only");
    // Read-only cases use the subfolder from ReadOnly::folderIn, so that root's mount can cover
    // it.
    const QString path = (readOnly ? ReadOnly::folderIn(dir.path()) : dir.path()) + "/Base.mdb";
    QFile file(path);
    if (kind == "text") {
        const QByteArray text = QByteArray("Это не база данных, а просто текст.\n").repeated(200);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(text), text.size());
    } else if (kind == "access") {
        // A 20-byte header followed by 4096 zero bytes; the row expects the message that names the
        // import tool.
        const QByteArray header = QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20) + QByteArray(4096, '\0');
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(header), header.size());
    } else if (kind == "empty") {
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == "no-rukov") {
        // False means the failure is already reported, so the test just stops.
        if (!createTables(path, {"Main", "Gruppa"}))
            return;
    } else if (kind == "locked" || readOnly) {
        // Locked and read-only cases need a complete database, so that the only fault left is the
        // lock or the protection.
        if (!createTables(path, {"Main", "Gruppa", "Rukov"}))
            return;
    } else if (kind == "pipe") {
        // The path exists but is not a regular file.
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    }
    file.close();
    ReadOnly protection;
    if (readOnly) {
        // A folder on a read-only file system is read-only with its files: root's one way.
        QString cannot;
        // Root always protects the whole folder, since only the read-only mount stops root; make
        // returns false only when moving the file failed.
        if (!protection.make(path, kind == "read-only folder" || ::geteuid() == 0, cannot))
            return;
        if (!cannot.isEmpty())
            QSKIP(qPrintable(cannot));
    }
    // Taken before the run, so the end of the test can show that a refused start changed nothing
    // on disk.
    const QByteArray before = fingerprint(path);
    std::unique_ptr<DatabaseLock> lock;
    // The lock is held for the whole run and released when the unique_ptr goes at the end of the
    // test.
    if (kind == "locked")
        lock = std::make_unique<DatabaseLock>(path);
    const ShortLockWait shortWait; // what is checked is the message, not how long the start waited

    MessageBoxes::Recorder boxes;
    auto* app = static_cast<Application*>(qApp);
    // A refused start returns 1 from run.
    QCOMPARE(app->run(path), 1);

    // A missing table gives only the Application Error box; every other case first shows an Error
    // box titled after the program, which is "Tarnivel" because main starts under that name.
    QCOMPARE(boxes.shown.size(), connectionBox ? 2 : 1);
    if (connectionBox) {
        QCOMPARE(boxes.shown.first().kind, Kind::Error);
        QCOMPARE(boxes.shown.first().title, QStringLiteral("Tarnivel"));
        QVERIFY2(boxes.shown.first().text.contains(expected), qPrintable(boxes.shown.first().text));
    }
    const MessageBoxes::Shown last = boxes.shown.last();
    QCOMPARE(last.kind, Kind::ApplicationError);
    QCOMPARE(last.title, QStringLiteral("Application Error"));
    QVERIFY2(last.text.contains(expected), qPrintable(last.text));
    // The missing-file message must name the folder searched, in native separators.
    if (kind == "missing")
        QVERIFY(last.text.contains(QDir::toNativeSeparators(dir.path())));

    // Startup must leave no main form, no data module and no visible top-level window.
    QVERIFY(!frmMain && !DM);
    for (const QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(!widget->isVisible());
    QCOMPARE(fingerprint(path), before);
}

void TestStartup::tableWithoutAUniqueKeyIsRefused_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QStringList>("rows");

    const QString columns = "\"ФИО\" TEXT, \"Дата_рождения\" TEXT, \"Группа\" TEXT, \"Руководитель\" TEXT";
    const QString insert = "INSERT INTO \"Main\" VALUES ";
    // Each row breaks uniqueness differently: key 1 on three rows with no primary key, a text key,
    // an integer key repeated as 5, and a UNIQUE column other than "Код" while "Код" repeats 2.
    QTest::newRow("key repeats") << "Main" << "(\"Код\" INTEGER, " + columns + ")"
                                 << QStringList{insert + "(1, 'Первый', '01.01.2005', 'ТМ-21', 'Петров Пётр Петрович')",
                                                insert + "(1, 'Второй', '02.02.2005', 'ТМ-21', 'Петров Пётр Петрович')",
                                                insert + "(1, 'Третий', '03.03.2005', 'ЭС-32', NULL)"};
    QTest::newRow("text key") << "Main" << "(\"Код\" TEXT PRIMARY KEY, " + columns + ")"
                              << QStringList{insert + "('а1', 'Первый', '01.01.2005', 'ТМ-21', NULL)",
                                             insert + "('б2', 'Второй', '02.02.2005', 'ЭС-32', NULL)"};
    QTest::newRow("integer key without an index") << "Rukov"
                                                   << "(\"Код\" INTEGER, \"Руководитель\" TEXT)"
                                                   << QStringList{"INSERT INTO \"Rukov\" VALUES (5, 'Петров')",
                                                                  "INSERT INTO \"Rukov\" VALUES (5, 'Сидорова')"};
    QTest::newRow("key in the second column") << "Gruppa"
                                               << "(\"Код\" INTEGER, \"Группа\" TEXT, n INTEGER UNIQUE)"
                                               << QStringList{"INSERT INTO \"Gruppa\" VALUES (2, 'ТМ-21', 1)",
                                                              "INSERT INTO \"Gruppa\" VALUES (2, 'ЭС-32', 2)"};
}

// A table made by another program whose rows cannot be told apart by their key would
// have one delete remove several rows: the program refuses the database untouched and
// names the tool that brings such data into a database of its own.
void TestStartup::tableWithoutAUniqueKeyIsRefused()
{
    QFETCH(QString, table);
    QFETCH(QString, definition);
    QFETCH(QStringList, rows);

    TestDatabase db;
    QStringList statements{QStringLiteral("DROP TABLE \"%1\"").arg(table),
                           QStringLiteral("CREATE TABLE \"%1\" %2").arg(table, definition)};
    QVERIFY(TestServer::executeOn(db.path(), statements + rows));
    const QStringList before = DatabaseDump::table(db.path(), table);
    // Confirms every row went in, so the comparison after the run really covers them all.
    QCOMPARE(before.size(), rows.size());

    {
        // Scoped to this block, so these boxes are counted apart from those of the second run
        // below.
        MessageBoxes::Recorder boxes;
        QCOMPARE(static_cast<Application*>(qApp)->run(db.path()), 1);
        QCOMPARE(boxes.shown.size(), 1);
        const MessageBoxes::Shown box = boxes.shown.first();
        QCOMPARE(box.kind, Kind::ApplicationError);
        for (const QString& part : {QStringLiteral("не является базой данных программы"),
                                    QStringLiteral("в таблице «%1»").arg(table), QStringLiteral("velmora-db copy"),
                                    QStringLiteral("velmora-db import")})
            QVERIFY2(box.text.contains(part), qPrintable(box.text));
        QVERIFY(!frmMain && !DM);
    }
    // The refusal left the table exactly as it was.
    QCOMPARE(DatabaseDump::table(db.path(), table), before);

    // The way the message names: a copy numbers the rows anew and the program opens it.
    const QString copy = db.folder() + QStringLiteral("/Copy.mdb");
    // The tool named in the message writes Copy.mdb beside the original; a nonzero exit prints its
    // error output.
    const ToolRun run = runTool(qEnvironmentVariable("VELMORA_DB_TOOL"), {"copy", db.path(), copy}, db.folder());
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(DatabaseDump::table(db.path(), table), before);
    MessageBoxes::Recorder boxes;
    int code = -1;
    int held = -1;
    // act runs while the program is up: it counts the rows the program holds in the affected
    // table, then ends the program with N9Click, the handler behind "ВЫХОД".
    if (!whileProgramRuns([&] { code = static_cast<Application*>(qApp)->run(copy); },
                          [&] {
                              const DataSet* dataSet = table == "Main"     ? DM->tblMain
                                                       : table == "Gruppa" ? DM->tblGruppa
                                                                           : DM->tblRukov;
                              held = dataSet->recordCount();
                              frmMain->N9Click();
                          }))
        return;
    QCOMPARE(code, 0);
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.texts().join('\n')));
    // Every row of the refused table is held, not merged by key.
    QCOMPARE(held, rows.size());
    const QStringList copied = DatabaseDump::table(copy, table);
    QCOMPARE(copied.size(), rows.size());
    // The first field of each dumped row is its key; as many distinct keys as rows means the copy
    // numbered them anew. For example, three rows with key 1 give three different keys.
    QSet<QString> keys;
    for (const QString& row : copied)
        keys.insert(row.section(QStringLiteral(" | "), 0, 0));
    QCOMPARE(keys.size(), rows.size());
}

void TestStartup::startsMaximisedAndExitsWithZero()
{
    TestDatabase db;
    MessageBoxes::Recorder boxes;
    int code = -1;
    // Proves the check inside act ran, since whileProgramRuns could return without calling it.
    bool acted = false;
    if (!whileProgramRuns([&] { code = static_cast<Application*>(qApp)->run(db.path()); },
                          [&] {
                              acted = true;
                              QVERIFY(frmMain->isMaximized());
                              QCOMPARE(frmMain->windowTitle(),
                                       QStringLiteral("СОЗДАНИЕ ПРИЗЫВНОГО СПИСКА СТУДЕНТОВ КОЛЛЕДЖА"));
                              frmMain->N9Click();
                          }))
        return;
    QVERIFY(acted);
    QCOMPARE(code, 0);
    QVERIFY2(boxes.shown.isEmpty(), qPrintable(boxes.texts().join('\n')));
    // After a normal exit, no main form or data module is left behind.
    QVERIFY(!frmMain && !DM);
}

void TestStartup::opensTheDatabaseOfTheCurrentDirectory()
{
    if (TestDatabase::onServer())
        QSKIP("files only");
    TestDatabase db;
    // run() below is given no path, so it must find the database in the folder entered here.
    const CurrentFolder current(db.folder());
    QVERIFY(current.entered());
    int code = -1;
    int students = -1;
    if (!whileProgramRuns([&] { code = static_cast<Application*>(qApp)->run(); },
                          [&] {
                              students = DM->tblMain->recordCount();
                              frmMain->close(); // closing the main window ends the program like "ВЫХОД"
                          }))
        return;
    QCOMPARE(code, 0);
    // The default test database holds three students.
    QCOMPARE(students, 3);
}

int main(int argc, char* argv[])
{
    // Started under the second name, so the title must follow the executable.
    QByteArray name = QByteArray(qgetenv("VELMORA_BIN_DIR")) + "/Tarnivel";
    // Qt requires argc and argv to stay valid for the Application's lifetime; name and fakeArgc
    // live until main returns. The real argc and argv go to QTest::qExec, so test options still
    // work.
    char* fakeArgv[] = {name.data(), nullptr};
    int fakeArgc = 1;
    Application app(fakeArgc, fakeArgv);
    failOnUnscriptedBoxes();
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
