#include "ArchiveReader.h"
#include "FileState.h"
#include "ScopedState.h"
#include "TestProgram.h"

#include "app/Application.h"
#include "app/FormSet.h"
#include "common/DocumentOpener.h"
#include "common/MessageBoxes.h"
#include "common/OperatorError.h"
#include "db/Connection.h"
#include "forms/TfrmMain.h"
#include "service/Archive.h"
#include "service/UserGuide.h"

#include <QLineEdit>
#include <QProcess>
#include <QSqlError>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const QDate kToday(2026, 12, 15);

// Runs a query on a connection of the test's own; returns the first value. When the
// database refuses it the test fails naming the query and goes on with -1, which no count
// equals, as a number or as a text.
QVariant scalar(const QString& path, const QString& sql)
{
    QVariant result;
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "reader");
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (!query.exec(sql))
                failure = query.lastError().text();
            else if (query.next())
                result = query.value(0);
        } else {
            failure = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase("reader");
    if (!failure.isEmpty()) {
        QTest::qFail(qPrintable(QStringLiteral("%1 on %2: %3").arg(sql, path, failure)), __FILE__, __LINE__);
        return -1;
    }
    return result;
}

// What "АРХИВАЦИЯ" chosen from the menu in the database's folder showed, and the first and
// last day the archiving may have dated its archive with.
struct ArchiveCommandRun {
    bool ran = false;
    QList<MessageBoxes::Shown> boxes;
    QDate firstDay;
    QDate lastDay;
};

ArchiveCommandRun runArchiveCommand(const QString& databaseFolder)
{
    ArchiveCommandRun run;
    const CurrentFolder current(databaseFolder);
    if (!current.entered())
        return run;
    FormSet forms("Base.mdb");
    forms.create();
    MessageBoxes::Recorder boxes;
    run.firstDay = QDate::currentDate();
    frmMain->N5->trigger();
    run.lastDay = QDate::currentDate(); // archiving took its day in between
    run.boxes = boxes.shown;
    run.ran = true;
    return run;
}

// Counts the desktop openers the program is done with: once it has heard how an opener
// ended, and said what it had to say, it deletes the opener's process.
class EndedOpeners : public QObject {
public:
    EndedOpeners() { qApp->installEventFilter(this); }
    ~EndedOpeners() override { qApp->removeEventFilter(this); }
    EndedOpeners(const EndedOpeners&) = delete;
    EndedOpeners& operator=(const EndedOpeners&) = delete;

    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::DeferredDelete && qobject_cast<QProcess*>(watched))
            ++m_count;
        return false;
    }

private:
    int m_count = 0;
};

} // namespace

class TestService : public QObject {
    Q_OBJECT

private slots:
    void archiveIsConsistentWhileAnotherConnectionWrites();
    void archiveFolders_data();
    void archiveFolders();
    void sameDayReplacesANewDayAdds();
    void archivedDatabaseKeepsTheFilesPermissions_data();
    void archivedDatabaseKeepsTheFilesPermissions();
    void unwritableArchiveFolderLeavesNothingHalfMade();
    void archiveCommandTellsWhereTheArchiveIs();
    void leftoversOfACutArchivingAreRemoved_data();
    void leftoversOfACutArchivingAreRemoved();
    void guideOpensByItsFullPath();
    void missingGuideIsNamed();
    void desktopOpenerOutcome_data();
    void desktopOpenerOutcome();
    void developerCredit();
};

void TestService::archiveIsConsistentWhileAnotherConnectionWrites()
{
    TestDatabase db;
    QVERIFY(db.execute({"WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 200000) "
                        "INSERT INTO Main (ФИО, Дата_рождения) SELECT 'Студент ' || x, '01.09.2005' FROM n"}));
    Connection connection(db.path());
    connection.open();
    QSqlDatabase writer = QSqlDatabase::addDatabase("QSQLITE", "writer");
    writer.setDatabaseName(db.path());
    QVERIFY(writer.open());
    int committedBefore = scalar(db.path(), "SELECT count(*) FROM Main").toInt();
    int written = 0;
    QTimer loop;
    QObject::connect(&loop, &QTimer::timeout, [&] {
        if (QSqlQuery(writer).exec("INSERT INTO Main (ФИО) VALUES ('Пишущий')"))
            ++written;
    });
    loop.start(0);
    const QString archive = Archive::makeShowingProgress(connection, db.folder(), kToday);
    loop.stop();
    writer.close();
    writer = QSqlDatabase();
    QSqlDatabase::removeDatabase("writer");

    const QString copy = unpack(archive, db.folder());
    QCOMPARE(scalar(copy, "PRAGMA integrity_check").toString(), QStringLiteral("ok"));
    const int archived = scalar(copy, "SELECT count(*) FROM Main").toInt();
    QVERIFY2(archived >= committedBefore && archived <= committedBefore + written,
             qPrintable(QStringLiteral("%1 rows archived, %2 before, %3 written meanwhile")
                            .arg(archived)
                            .arg(committedBefore)
                            .arg(written)));
    QVERIFY(written > 0); // the writer really ran during the archiving
    QCOMPARE(QDir(db.folder() + "/Archiv").entryList(QDir::Files), QStringList{"Архив15.12.2026.zip"});
}

void TestService::archiveFolders_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "office";
    QTest::newRow("spaces and Cyrillic") << "Призывной список 2026";
    QTest::newRow("characters that mean something in a URI") << "100% готово #1?";
}

void TestService::archiveFolders()
{
    QFETCH(QString, folder);
    TestDatabase fixture;
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(folder));
    const QString work = QDir(root.path()).filePath(folder);
    QVERIFY(QFile::copy(fixture.path(), QDir(work).filePath("Base.mdb")));
    const QByteArray before = fingerprint(QDir(work).filePath("Base.mdb"));

    Connection connection(QDir(work).filePath("Base.mdb"));
    connection.open();
    const QString archive = Archive::make(connection, work, kToday); // Archiv is created when missing
    QCOMPARE(archive, QDir(work).filePath("Archiv/Архив15.12.2026.zip"));
    QCOMPARE(entries(archive), QStringList{"Base.mdb"});
    QCOMPARE(scalar(unpack(archive, root.path()), "SELECT count(*) FROM Main").toInt(), 3);
    QCOMPARE(fingerprint(QDir(work).filePath("Base.mdb")), before); // the database itself is never changed
    QCOMPARE(QDir(work + "/Archiv").entryList(QDir::Files), QStringList{"Архив15.12.2026.zip"});
}

void TestService::sameDayReplacesANewDayAdds()
{
    TestDatabase db;
    Connection connection(db.path());
    connection.open();
    Archive::make(connection, db.folder(), kToday);
    connection.exec("INSERT INTO Main (ФИО) VALUES ('Новиков')");
    const QString second = Archive::make(connection, db.folder(), kToday);
    QCOMPARE(entries(second), QStringList{"Base.mdb"});
    QCOMPARE(scalar(unpack(second, db.folder()), "SELECT count(*) FROM Main").toInt(), 4);

    const QString tomorrow = Archive::make(connection, db.folder(), kToday.addDays(1));
    QCOMPARE(QFileInfo(tomorrow).fileName(), QStringLiteral("Архив16.12.2026.zip"));
    QCOMPARE(QDir(db.folder() + "/Archiv").entryList(QDir::Files),
             (QStringList{"Архив15.12.2026.zip", "Архив16.12.2026.zip"}));
}

void TestService::archivedDatabaseKeepsTheFilesPermissions_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("rw-r--r--") << 0644;
    QTest::newRow("rw-rw-r--") << 0664;
    QTest::newRow("rw-r-----") << 0640;
    QTest::newRow("rw-rw-rw-") << 0666; // what libzip assumes of an entry that says nothing
}

// Every archive of the day, the first and those that replace its entry, carries the mode.
void TestService::archivedDatabaseKeepsTheFilesPermissions()
{
    QFETCH(int, mode);
    TestDatabase db;
    QVERIFY(::chmod(QFile::encodeName(db.path()).constData(), mode_t(mode)) == 0);
    Connection connection(db.path());
    connection.open();
    for (int archiving = 1; archiving <= 3; ++archiving) {
        const QString archive = Archive::make(connection, db.folder(), kToday);
        const int stored = entryMode(archive, "Base.mdb");
        QVERIFY2(stored == mode, qPrintable(QStringLiteral("archiving %1 stored %2").arg(archiving).arg(stored, 0, 8)));
    }
}

void TestService::unwritableArchiveFolderLeavesNothingHalfMade()
{
    TestDatabase db;
    QFile blocker(db.folder() + "/Archiv"); // a file where the folder should be
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Connection connection(db.path());
    connection.open();
    try {
        Archive::make(connection, db.folder(), kToday);
        QFAIL("no error raised");
    } catch (const OperatorError& error) {
        QVERIFY2(error.message().contains("Archiv"), qPrintable(error.message()));
    }
    QCOMPARE(QDir(db.folder()).entryList(QDir::Files), (QStringList{"Archiv", "Base.mdb"}));
}

void TestService::archiveCommandTellsWhereTheArchiveIs()
{
    TestDatabase db;
    const ArchiveCommandRun run = runArchiveCommand(db.folder());
    QVERIFY(run.ran);
    QCOMPARE(run.boxes.size(), 1);
    QCOMPARE(run.boxes.first().kind, MessageBoxes::Kind::Message);
    const auto archiveOf = [&db](QDate day) {
        return QDir::toNativeSeparators(
            QDir(db.folder()).filePath("Archiv/Архив" + day.toString("dd.MM.yyyy") + ".zip"));
    };
    const QString text = run.boxes.first().text;
    QVERIFY2(text.contains(archiveOf(run.firstDay)) || text.contains(archiveOf(run.lastDay)), qPrintable(text));
}

void TestService::leftoversOfACutArchivingAreRemoved_data()
{
    QTest::addColumn<bool>("anotherArchivingRuns");
    QTest::newRow("no other archiving") << false;
    QTest::newRow("another workplace archiving meanwhile") << true;
}

// An archiving cut short (the program killed while zipping) leaves a full copy of the students'
// data and an unfinished archive in Archiv; the next archiving removes them at once, unless another
// archiving still works on its copy (its lock tells), whose unfinished archive it leaves for a day.
void TestService::leftoversOfACutArchivingAreRemoved()
{
    QFETCH(bool, anotherArchivingRuns);
    TestDatabase db;
    const QString folder = db.folder() + "/Archiv";
    QVERIFY(QDir().mkpath(folder));
    struct Leftover {
        QString name;
        int daysOld;
        bool removed;
    };
    QList<Leftover> files = {
        {".velmora-archive-AbC123.mdb", 0, true}, // a copy of the database, its archiving gone
        {".velmora-archive-AbC123.mdb-journal", 0, true},
        {"Архив01.12.2026.zip.k3J9aB", 3, true}, // an archive libzip never finished
        {"Архив14.12.2026 перед загрузкой 10-15-00.zip.Qw8eRt", 0, !anotherArchivingRuns},
        {"Архив14.12.2026.zip", 1, false}, // an archive
        {"Base-backup.mdb", 5, false},     // the operator's own files
        {".velmora-archive-notes.txt", 5, false},
        {"Архив.zip.старый", 5, false},
    };
    if (anotherArchivingRuns)
        files.append({".velmora-archive-XyZ789.mdb", 0, false});
    for (const Leftover& leftover : files) {
        QFile file(folder + "/" + leftover.name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(QByteArray(4096, 'x')), 4096);
        QVERIFY(file.flush());
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addDays(-leftover.daysOld).addSecs(-60),
                                 QFileDevice::FileModificationTime));
    }
    // The other workplace's archiving marks its copy as the program does: a lock on its first byte.
    QFile othersCopy(folder + "/.velmora-archive-XyZ789.mdb");
    if (anotherArchivingRuns) {
        QVERIFY(othersCopy.open(QIODevice::ReadWrite));
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_len = 1;
        QCOMPARE(::fcntl(othersCopy.handle(), F_OFD_SETLK, &lock), 0);
    }

    const ArchiveCommandRun run = runArchiveCommand(db.folder());
    QVERIFY(run.ran);
    QCOMPARE(run.boxes.size(), 1);
    QCOMPARE(run.boxes.first().kind, MessageBoxes::Kind::Message);
    const QDate firstDay = run.firstDay;
    const QDate lastDay = run.lastDay;

    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    const QString lastDaysArchive = "Архив" + lastDay.toString("dd.MM.yyyy") + ".zip";
    QStringList expected{left.contains(lastDaysArchive) ? lastDaysArchive
                                                        : "Архив" + firstDay.toString("dd.MM.yyyy") + ".zip"};
    for (const Leftover& leftover : files) {
        if (!leftover.removed)
            expected.append(leftover.name);
    }
    expected.removeDuplicates();
    expected.sort();
    QCOMPARE(left, expected);
}

void TestService::guideOpensByItsFullPath()
{
    // The build lays the guide beside the executables, the tests among them.
    const QString guide = QDir(QCoreApplication::applicationDirPath()).filePath(UserGuide::kFileName);
    QVERIFY2(QFileInfo::exists(guide), qPrintable(guide));
    QTemporaryDir elsewhere;
    const CurrentFolder current(elsewhere.path());
    QVERIFY(current.entered());
    QStringList opened;
    const ReplacedOpener opener([&](const QString& path, const QString&) {
        opened.append(path);
        return true;
    });
    UserGuide::open();
    QCOMPARE(opened, QStringList{guide});
}

void TestService::missingGuideIsNamed()
{
    QTemporaryDir folder;
    const QString guide = QDir(folder.path()).filePath(UserGuide::kFileName);
    for (const bool present : {false, true}) {
        if (present) {
            QFile file(guide);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // No viewer can open it either: the message names the file all the same.
        const ReplacedOpener opener([](const QString&, const QString&) { return false; });
        try {
            UserGuide::open(folder.path());
            QFAIL("no error raised");
        } catch (const OperatorError& error) {
            QVERIFY2(error.message().contains(QDir::toNativeSeparators(guide)), qPrintable(error.message()));
        }
    }
}

void TestService::desktopOpenerOutcome_data()
{
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("opener"); // what the desktop's xdg-open does
    QTest::addColumn<bool>("failure");
    QTest::addColumn<bool>("staysOpen"); // until the test closes it

    // A viewer that runs in the opener's place, until the file $closed appears.
    const QString viewer = QStringLiteral("until [ -e \"$closed\" ]; do sleep 0.05; done");
    for (const char* document : {"guide", "workbook"}) {
        QTest::addRow("%s: opened", document) << document << "exit 0" << false << false;
        QTest::addRow("%s: nothing handles it (3)", document) << document << "exit 3" << true << false;
        QTest::addRow("%s: the handler failed (4)", document) << document << "exit 4" << true << false;
        QTest::addRow("%s: the viewer stays open", document) << document << viewer << false << true;
    }
}

void TestService::desktopOpenerOutcome()
{
    QFETCH(QString, document);
    QFETCH(QString, opener);
    QFETCH(bool, failure);
    QFETCH(bool, staysOpen);

    QTemporaryDir bin;
    const QString called = bin.filePath("called");
    const QString closed = bin.filePath("closed");
    {
        QFile script(bin.filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nclosed='%1'\nprintf '%s' \"$1\" > '%2'\n(%3)\n")
                         .arg(closed, called, opener)
                         .toUtf8());
        script.setPermissions(script.permissions() | QFile::ExeOwner);
    }
    const EnvironmentVariable path("PATH", QFile::encodeName(bin.path()) + ':' + qgetenv("PATH"));
    QTemporaryDir temporary; // where the workbook is made, removed with it
    const EnvironmentVariable tmpdir("TMPDIR", QFile::encodeName(temporary.path()));

    TestDatabase db;
    FormSet forms(db.path());
    forms.create();
    const EndedOpeners ended;
    MessageBoxes::Recorder boxes;
    QString file;
    if (document == "guide") {
        file = UserGuide::path(db.folder());
        QFile guide(file);
        QVERIFY(guide.open(QIODevice::WriteOnly));
        guide.close();
        UserGuide::open(db.folder());
    } else {
        frmMain->edt1->setText("Б");
        frmMain->btn1Click();
        frmMain->btn2Click();
    }
    // The call returns at once; the opener's answer comes later.
    QTRY_VERIFY(QFileInfo(called).size() > 0);
    QFile calledWith(called);
    QVERIFY(calledWith.open(QIODevice::ReadOnly));
    if (file.isEmpty())
        file = QString::fromUtf8(calledWith.readAll());
    else
        QCOMPARE(QString::fromUtf8(calledWith.readAll()), file);
    if (failure) {
        QTRY_COMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().kind, MessageBoxes::Kind::Error);
        QVERIFY2(boxes.shown.first().text.contains(QDir::toNativeSeparators(file)), qPrintable(boxes.shown.first().text));
    }
    if (staysOpen) {
        QCOMPARE(ended.count(), 0); // the program went on while the viewer is open
        QFile closing(closed);
        QVERIFY(closing.open(QIODevice::WriteOnly));
    }
    // Nothing else is said, also not when a viewer that stayed open ends.
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
    QCOMPARE(boxes.shown.size(), failure ? 1 : 0);
}

void TestService::developerCredit()
{
    TestDatabase db;
    FormSet forms(db.path());
    forms.create();
    MessageBoxes::Recorder boxes;
    frmMain->N7Click();
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().kind, MessageBoxes::Kind::Information);
    QCOMPARE(boxes.shown.first().title, QStringLiteral("Information"));
    QVERIFY(boxes.shown.first().text.startsWith("Velmora"));
}

VELMORA_GUI_TEST_MAIN(TestService)

#include "tst_service.moc"
