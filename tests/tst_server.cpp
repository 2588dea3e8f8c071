// The program and its tool on a PostgreSQL server: start-up failures, copying between a
// file and the server, import to the server, the archive of a server database, and
// reconnecting after the server restarted.

#include "ArchiveReader.h"
#include "CuttingProxy.h"
#include "DatabaseDump.h"
#include "DialogDriver.h"
#include "HelperChecks.h"
#include "OperatorInput.h"
#include "ScopedState.h"
#include "TestProgram.h"
#include "ToolRun.h"

#include "common/MessageBoxes.h"
#include "data/Schema.h"
#include "data/TDM.h"
#include "db/Connection.h"
#include "db/DataSet.h"
#include "db/Dialect.h"
#include "db/SqliteDialect.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbNavigator.h"
#include "forms/TfrmEdit.h"
#include "forms/TfrmInsert.h"
#include "forms/TfrmMain.h"
#include "forms/TfrmSprav.h"
#include "forms/TfrmZagruzka.h"
#include "service/Archive.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSqlField>
#include <QSqlRecord>
#include <QToolButton>
#include <QtTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using MessageBoxes::Kind;

namespace {

// A file with what a copy must bring over unchanged: nulls and empty texts, quotes,
// backslashes, tabs and line breaks, a column of every kind added to a reference table,
// and a deleted last student whose key must not come back.
void createTrickyFile(const QString& path)
{
    {
        QSqlDatabase db = Schema::createDatabase(path, "tricky");
        QSqlQuery query(db);
        const QStringList statements{
            "ALTER TABLE Gruppa ADD COLUMN \"Кабинет\" INTEGER",
            "ALTER TABLE Gruppa ADD COLUMN \"Площадь\" REAL",
            "ALTER TABLE Gruppa ADD COLUMN \"Герб\" BLOB",
            "INSERT INTO Main (ФИО, Дата_рождения, Группа, Руководитель) VALUES "
            "('Кавычки '' и \" и \\ обратная', NULL, '', 'таб\tи\nперевод\r'), "
            "('Ёлкина Ёлена Ёжиковна', '29.02.2004', 'ТМ-21', NULL), "
            "('Удалённый', '01.01.2000', 'ТМ-21', 'Петров')",
            "DELETE FROM Main WHERE ФИО = 'Удалённый'",
            "INSERT INTO Gruppa (Группа, Кабинет, Площадь, Герб) VALUES ('ТМ-21', 214, 36.6, x'005C0A09FF'), "
            "(NULL, NULL, NULL, NULL), ('', 0, -0.1, x'')",
            "INSERT INTO Rukov (Код, Руководитель) VALUES (7, 'Петров Пётр Петрович')",
        };
        for (const QString& statement : statements)
            QVERIFY2(query.exec(statement), qPrintable(statement + ": " + query.lastError().text()));
        query = QSqlQuery();
        db.close();
    }
    QSqlDatabase::removeDatabase("tricky");
}

// The password file names the server's own port: through a proxy the password comes from PGPASSWORD.
QByteArray testServerPassword()
{
    QFile passwords(qEnvironmentVariable("PGPASSFILE"));
    if (!passwords.open(QIODevice::ReadOnly))
        return {};
    return passwords.readAll().trimmed().split(':').value(4);
}

// The program on a fixture of its own, its connection going through a proxy that can stall or
// cut it; options are added to the address.
struct ProgramThroughProxy {
    TestDatabase db;
    CuttingProxy proxy{quint16(QUrl(db.path()).port())};
    EnvironmentVariable password{"PGPASSWORD", testServerPassword()};
    std::unique_ptr<FormSet> forms;

    [[nodiscard]] bool show(const QString& options = {})
    {
        HELPER_VERIFY(proxy.port() != 0);
        QUrl through(db.path());
        through.setPort(proxy.port());
        forms = std::make_unique<FormSet>(through.toString(QUrl::FullyEncoded) + options);
        forms->create();
        frmMain->showMaximized();
        HELPER_VERIFY(QTest::qWaitForWindowActive(frmMain));
        return true;
    }
};

} // namespace

class TestServerDatabase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void startupFailureHidesThePassword_data();
    void startupFailureHidesThePassword();
    void opensTheDatabaseNamedInTheEnvironment();
    void copyRoundTripsWithoutADifference();
    void copyAndInitRefuseADatabaseInUse();
    void importGoesToTheServer();
    void archiveHoldsAFileTheProgramOpens();
    void restartedServerIsReconnected();
    void aServerThatStopsAnsweringDoesNotHoldTheWindow_data();
    void aCutAfterTheServerAnsweredStoresOnce_data();
    void aCutAfterTheServerAnsweredStoresOnce();
    void aServerThatStopsAnsweringDoesNotHoldTheWindow();
    void statementsHaveTheirLimitOnTheServer();
    void cancelStopsASaveWaitingForARowLock();
    void smallIntegersKeepTheirSign();
    void anIntakeMeetsASilentServer_data();
    void anIntakeMeetsASilentServer();

private:
    ToolRun tool(const QStringList& arguments) const
    {
        return runTool(qEnvironmentVariable("VELMORA_DB_TOOL"), arguments, m_dir.path());
    }
    QString file(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    // Takes connections (the system does, from its backlog) and never says a word, like a
    // server that hangs.
    int m_silent = -1;
    quint16 m_silentPort = 0;
};

void TestServerDatabase::initTestCase()
{
    QVERIFY2(TestServer::configured(), "VELMORA_TEST_SERVER names no running test server");
    QVERIFY(m_dir.isValid());
    m_silent = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(m_silent >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(m_silent, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    QVERIFY(::listen(m_silent, 8) == 0);
    QVERIFY(::getsockname(m_silent, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    m_silentPort = ntohs(address.sin_port);
}

void TestServerDatabase::startupFailureHidesThePassword_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QByteArray>("environmentPassword");
    QTest::addColumn<QString>("expected");

    const QUrl server(TestServer::uri());
    QUrl inUri = server;
    inUri.setPassword("Wrong-Secret-11");
    QUrl refused = server;
    refused.setPort(1);
    // A refused login is told as such, not as a network problem; the server's words follow.
    QTest::newRow("wrong password in the URI")
        << inUri.toString() << QByteArray() << "отказал во входе.*password authentication failed";
    QTest::newRow("wrong PGPASSWORD") << server.toString() << QByteArray("Wrong-Secret-22")
                                      << "отказал во входе.*password authentication failed";
    QTest::newRow("unreachable server") << refused.toString() << QByteArray("Wrong-Secret-33")
                                        << "по адресу 127.0.0.1:1 сервер базы данных не принимает подключений";
    // The test server takes no encrypted connections.
    QUrl encrypted = server;
    encrypted.setQuery("sslmode=require");
    QTest::newRow("encryption asked of a server without it")
        << encrypted.toString() << QByteArray()
        << "не принимает зашифрованные соединения, а в адресе указано sslmode=require";
    QTest::newRow("malformed URI") << "postgresql://velmora:Wrong-Secret-44@[bad/velmora" << QByteArray()
                                   << "записан неверно";
    QTest::newRow("'@' and '/' in the password")
        << "postgresql://velmora:Wrong-Secret@Wrong-Secret/Wrong-Secret55@127.0.0.1/velmora" << QByteArray()
        << "нельзя разобрать надёжно";
    QTest::newRow("a server that never answers")
        << QStringLiteral("postgresql://velmora:Wrong-Secret-66@127.0.0.1:%1/velmora?connect_timeout=2")
               .arg(m_silentPort)
        << QByteArray() << "timeout expired|тайм-аут"; // libpq's own words follow the locale
    // Without a time-out of its own in the address the program still gives up, after its default.
    QTest::newRow("a server that never answers, no time-out in the address")
        << QStringLiteral("postgresql://velmora:Wrong-Secret-77@127.0.0.1:%1/velmora").arg(m_silentPort) << QByteArray()
        << "timeout expired|тайм-аут";
    QUrl absent = server;
    absent.setPath("/absent");
    QTest::newRow("unknown database") << absent.toString() << QByteArray() << "absent";
}

void TestServerDatabase::startupFailureHidesThePassword()
{
    QFETCH(QString, uri);
    QFETCH(QByteArray, environmentPassword);
    QFETCH(QString, expected);
    if (!environmentPassword.isEmpty())
        qputenv("PGPASSWORD", environmentPassword);
    qputenv("VELMORA_DATABASE", uri.toUtf8());

    MessageBoxes::Recorder boxes;
    // A start-up that would wait for the silent server for ever gets its connection closed
    // after half a minute, so the row fails with what libpq says then instead of hanging.
    std::atomic<bool> ended = false;
    std::thread watchdog([this, &ended] {
        for (int waited = 0; !ended && waited < 30000; waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        while (!ended) {
            pollfd waiting{m_silent, POLLIN, 0};
            if (::poll(&waiting, 1, 50) > 0) {
                const int connection = ::accept(m_silent, nullptr, nullptr);
                if (connection >= 0)
                    ::close(connection);
            }
        }
    });
    const int code = static_cast<Application*>(qApp)->run();
    ended = true;
    watchdog.join();
    qunsetenv("PGPASSWORD");
    qunsetenv("VELMORA_DATABASE");

    QCOMPARE(code, 1);
    QCOMPARE(boxes.shown.size(), 2);
    QCOMPARE(boxes.shown.first().kind, Kind::Error);
    QCOMPARE(boxes.shown.last().kind, Kind::ApplicationError);
    QCOMPARE(boxes.shown.last().title, QStringLiteral("Application Error"));
    for (const MessageBoxes::Shown& box : boxes.shown) {
        QVERIFY2(box.text.contains(QRegularExpression(expected)), qPrintable(box.text));
        QVERIFY2(!box.text.contains("Wrong-Secret"), qPrintable(box.text));
    }
    QVERIFY(!frmMain && !DM);
}

void TestServerDatabase::opensTheDatabaseNamedInTheEnvironment()
{
    TestDatabase db;
    const EnvironmentVariable database("VELMORA_DATABASE", db.path().toUtf8());
    MessageBoxes::Recorder boxes;
    int code = -1;
    QStringList names;
    if (!whileProgramRuns([&] { code = static_cast<Application*>(qApp)->run(); },
                          [&] {
                              for (int row = 0; row < DM->tblMain->recordCount(); ++row)
                                  names.append(DM->tblMain->value(row, 1).toString());
                              frmMain->N9Click();
                          }))
        return;
    QCOMPARE(code, 0);
    QVERIFY(boxes.shown.isEmpty());
    QCOMPARE(names, (QStringList{A, B, V}));
}

void TestServerDatabase::copyRoundTripsWithoutADifference()
{
    const QString source = file("tricky.mdb");
    const QString back = file("tricky-back.mdb");
    createTrickyFile(source);
    const TestServer::Schema server;

    ToolRun run = tool({"copy", source, server.uri()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(run.out.contains("Main: 2 студента"), qPrintable(run.out));
    run = tool({"copy", server.uri(), back});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(DatabaseDump::database(back), DatabaseDump::database(source));

    // The server goes on past the deleted student's key and past the copied keys.
    Connection connection(server.uri());
    connection.open();
    QSqlDatabase db = connection.database();
    QCOMPARE(connection.dialect().insertRow(db, "Main", "Код", {"ФИО"}, {"Новый"}), 4);
    QCOMPARE(connection.dialect().insertRow(db, "Rukov", "Код", {}, {}), 8);
}

void TestServerDatabase::copyAndInitRefuseADatabaseInUse()
{
    TestDatabase db; // three students on the server
    const QString source = file("refused.mdb");
    createTrickyFile(source);

    ToolRun run = tool({"copy", source, db.path()});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("уже есть данные"), qPrintable(run.err));
    run = tool({"init", db.path()});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("уже есть таблицы программы"), qPrintable(run.err));
    run = tool({"copy", source, db.path(), "--force"});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(db.names(), (QStringList{A, B, V}));

    // Tables that "init" made and nothing else: the copy fills them.
    const TestServer::Schema empty;
    QCOMPARE(tool({"init", empty.uri()}).exitCode, 0);
    run = tool({"copy", source, empty.uri()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
}

void TestServerDatabase::importGoesToTheServer()
{
    const QString access = QFINDTESTDATA("data/access-datetime.mdb");
    const TestServer::Schema server;
    ToolRun run = tool({"import", access, file("imported.mdb")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    run = tool({"import", access, server.uri()});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY2(!run.out.contains(file("imported.mdb")), qPrintable(run.out));
    run = tool({"copy", server.uri(), file("imported-back.mdb")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(DatabaseDump::database(file("imported-back.mdb")), DatabaseDump::database(file("imported.mdb")));
}

void TestServerDatabase::archiveHoldsAFileTheProgramOpens()
{
    TestDatabase db;
    Connection connection(db.path());
    connection.open();
    const QString archive = Archive::make(connection, db.folder(), QDate(2026, 12, 15));
    QCOMPARE(entries(archive), QStringList{"Base.mdb"});
    const QString copy = unpack(archive, db.folder());

    Connection fromArchive(copy);
    DataSet table(&fromArchive);
    table.setTableName(Schema::kMain);
    table.open();
    QCOMPARE(table.recordCount(), 3);
    QCOMPARE(table.value(1, 1).toString(), B);
    QCOMPARE(table.value(2, 3).toString(), QStringLiteral("ТМ-21"));
}

// The names of the students in the server's table, in key order, read apart from the program.
QStringList storedNames(const QString& uri)
{
    Connection connection(uri);
    connection.open();
    QSqlQuery query = connection.exec("SELECT \"ФИО\" FROM \"Main\" ORDER BY \"Код\"");
    QStringList names;
    while (query.next())
        names.append(query.value(0).toString());
    return names;
}

// The server restarted (or gone for a while) under a working program: the next action opens
// the connection anew, the held rows and a pending row stay, and no box is ever empty.
void TestServerDatabase::restartedServerIsReconnected()
{
    TestProgram program;
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    const QString uri = program.db.path();

    // A change saved in "РЕДАКТИРОВАТЬ ЗАПИСЬ" after a restart goes through without a word.
    QCOMPARE(TestServer::control("restart"), QString());
    if (!inDialog([] { chooseCommand(frmMain->N2); },
                  [] {
                      typeInto(frmEdit->dbedt1, QStringLiteral("Андреев Иван Петрович-изм"), frmEdit->dbedt_);
                      QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
                  }))
        return;
    QCOMPARE(errorTexts(boxes), QStringList());
    QCOMPARE(storedNames(uri), (QStringList{A + "-изм", B, V}));

    // "обновить" after a restart shows a student added elsewhere meanwhile.
    QCOMPARE(TestServer::control("restart"), QString());
    QVERIFY(TestServer::executeOn(uri, {"INSERT INTO \"Main\" (\"ФИО\") VALUES ('Добавленный Где-то Ещё')"}));
    QTest::mouseClick(frmMain->dbnvgr1->button(DbNavigator::Refresh), Qt::LeftButton);
    QCOMPARE(errorTexts(boxes), QStringList());
    QCOMPARE(DM->tblMain->recordCount(), 4);

    // A new student saved after a restart is stored once, without a word: the insert run again
    // on the new connection looks for its row by the key it took first.
    QCOMPARE(TestServer::control("restart"), QString());
    if (!inDialog([] { chooseCommand(frmMain->N1); },
                  [&] {
                      typeInto(frmInsert->dbedt1, QStringLiteral("Новикова Нина Ивановна"), frmInsert->edt1);
                      QTest::mouseClick(frmInsert->btn1, Qt::LeftButton);
                      QCOMPARE(errorTexts(boxes), QStringList());
                      QCOMPARE(DM->tblMain->state(), DataSet::State::Browse);
                  }))
        return;
    QCOMPARE(storedNames(uri).count(QStringLiteral("Новикова Нина Ивановна")), 1);
    QCOMPARE(DM->tblMain->recordCount(), 5);

    // While the server is away every action says so in words; the change waits on screen
    // and is saved once the server is back.
    QCOMPARE(TestServer::control("halt"), QString());
    if (!inDialog([] { chooseCommand(frmMain->N2); },
                  [&] {
                      typeInto(frmEdit->dbedt1, QStringLiteral("Во время остановки"), frmEdit->dbedt_);
                      QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
                      QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
                      QCOMPARE(TestServer::control("resume"), QString());
                      QTest::mouseClick(frmEdit->btn1, Qt::LeftButton);
                  }))
        return;
    const QStringList texts = errorTexts(boxes);
    QVERIFY2(texts.size() == 2, qPrintable(texts.join(QLatin1Char('\n'))));
    for (const QString& text : texts) {
        QVERIFY2(text.contains("восстановить её не удалось"), qPrintable(text));
        QVERIFY2(!text.trimmed().isEmpty(), "an empty box");
    }
    QVERIFY(storedNames(uri).contains(QStringLiteral("Во время остановки")));
    QCOMPARE(DM->tblMain->state(), DataSet::State::Browse);
    QCOMPARE(DM->tblMain->recordCount(), 5);
}

void TestServerDatabase::aServerThatStopsAnsweringDoesNotHoldTheWindow_data()
{
    QTest::addColumn<bool>("stalledNetwork");
    QTest::addColumn<bool>("cancel");
    QTest::newRow("server stopped, the operator cancels") << false << true;
    QTest::newRow("server stopped, the time limit passes") << false << false;
    QTest::newRow("network stalled, the time limit passes") << true << false;
}

// The process serving the program stops, or the network to it stalls, while a change typed
// into a found student's cell is being saved with ✓: after a second a
// progress window offers "Отмена"; cancelling, or the time limit of the address (2 s here),
// ends the wait with one box, the typed change stays pending, and once the server answers
// again the next ✓ stores it.
void TestServerDatabase::aServerThatStopsAnsweringDoesNotHoldTheWindow()
{
    QFETCH(bool, stalledNetwork);
    QFETCH(bool, cancel);
    ProgramThroughProxy program;
    QVERIFY(program.show(QStringLiteral("&statement_timeout=2")));
    CuttingProxy& proxy = program.proxy;
    MessageBoxes::Recorder boxes;
    QSqlQuery backend = Dialect::run(DM->con1->database(), QStringLiteral("SELECT pg_backend_pid()"));
    QVERIFY(backend.next());
    const pid_t serving = pid_t(backend.value(0).toLongLong());
    QVERIFY(serving > 0);

    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
    DbGrid* grid = frmMain->dbgrd2;
    clickCell(grid, 0, 0);
    const QString typed = QStringLiteral("Андреев Иван-изм");
    QVERIFY(typeAtCursor(typed));

    if (stalledNetwork)
        proxy.stall(true);
    else
        QCOMPARE(::kill(serving, SIGSTOP), 0);
    auto resume = qScopeGuard([&] {
        proxy.stall(false);
        ::kill(serving, SIGCONT);
    });
    bool progressShown = false;
    QElapsedTimer waited;
    waited.start();
    if (cancel) {
        QVERIFY(inDialog([] { QTest::mouseClick(frmMain->dbnvgr2->button(DbNavigator::Post), Qt::LeftButton); },
                         [&] {
                             auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
                             QVERIFY(progress);
                             progressShown = true;
                             QPushButton* button = progress->findChild<QPushButton*>();
                             QVERIFY(button);
                             QTest::mouseClick(button, Qt::LeftButton);
                         }));
    } else {
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            progressShown = progressShown || qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
        });
        look.start(50);
        QTest::mouseClick(frmMain->dbnvgr2->button(DbNavigator::Post), Qt::LeftButton);
    }
    QVERIFY2(waited.elapsed() < 15000, qPrintable(QString::number(waited.elapsed())));
    QVERIFY(progressShown);
    QCOMPARE(errorTexts(boxes).size(), 1);
    const QString expected = cancel ? QStringLiteral("Действие отменено") : QStringLiteral("не ответил");
    QVERIFY2(errorTexts(boxes).first().contains(expected), qPrintable(errorTexts(boxes).first()));
    QCOMPARE(DM->qryZapros1->state(), DataSet::State::Edit);
    QCOMPARE(DM->qryZapros1->fieldByName(Schema::kFio)->text(), typed);

    resume.dismiss();
    proxy.stall(false);
    ::kill(serving, SIGCONT);
    QTest::mouseClick(frmMain->dbnvgr2->button(DbNavigator::Post), Qt::LeftButton);
    QCOMPARE(errorTexts(boxes).size(), 1);
    QCOMPARE(DM->qryZapros1->state(), DataSet::State::Browse);
    QCOMPARE(storedNames(program.db.path()), (QStringList{typed, B, V}));
}

void TestServerDatabase::aCutAfterTheServerAnsweredStoresOnce_data()
{
    QTest::addColumn<bool>("newStudent");
    QTest::newRow("НОВАЯ ЗАПИСЬ") << true;
    QTest::newRow("РЕДАКТИРОВАТЬ ЗАПИСЬ") << false;
}

// The connection breaks right after the server stored a save, before its answer arrives: the
// program finds out on a new connection that the save took effect and says so, and pressing
// "СОХРАНИТЬ" again adds nothing.
void TestServerDatabase::aCutAfterTheServerAnsweredStoresOnce()
{
    QFETCH(bool, newStudent);
    ProgramThroughProxy program;
    QVERIFY(program.show());
    CuttingProxy& proxy = program.proxy;
    MessageBoxes::Recorder boxes;
    const QString name = QStringLiteral("Новикова Нина Ивановна");
    QAction* command = newStudent ? frmMain->N1 : frmMain->N2;
    QVERIFY(inDialog([command] { chooseCommand(command); },
                     [&] {
                         QPushButton* save = newStudent ? frmInsert->btn1 : frmEdit->btn1;
                         if (newStudent)
                             typeInto(frmInsert->dbedt1, name, frmInsert->edt1);
                         else
                             typeInto(frmEdit->dbedt1, name, frmEdit->dbedt_);
                         proxy.cutAfterAnswer(newStudent ? "INSERT 0 1" : "UPDATE 1");
                         QTest::mouseClick(save, Qt::LeftButton);
                         QVERIFY(proxy.hasCut());
                         QTest::mouseClick(save, Qt::LeftButton);
                     }));
    QCOMPARE(errorTexts(boxes), QStringList());
    QCOMPARE(boxes.texts(), QStringList(newStudent ? QStringLiteral("ЗАПИСЬ ДОБАВЛЕНА В БАЗУ ДАННЫХ")
                                                   : QStringLiteral("ЗАПИСЬ ОТРЕДАКТИРОВАНА")));
    QCOMPARE(storedNames(program.db.path()), newStudent ? (QStringList{A, B, V, name}) : (QStringList{name, B, V}));
}

// The limit the address gives (2 s here) is the server's too: it stops a statement itself, which
// matters when only the server can (another workplace's lock, a client gone).
void TestServerDatabase::statementsHaveTheirLimitOnTheServer()
{
    ProgramThroughProxy program;
    QVERIFY(program.show(QStringLiteral("&statement_timeout=2")));
    QSqlQuery setting =
        Dialect::run(DM->con1->database(), QStringLiteral("SELECT current_setting('statement_timeout')"));
    QVERIFY(setting.next());
    QCOMPARE(setting.value(0).toString(), QStringLiteral("2s"));
}

// A save that waits for another workplace's lock on the student's row: "Отмена" tells the operator
// it was not done, and it is not: once the other workplace lets the row go, the change has not
// been stored behind the operator's back. The typed change stays pending for another ✓.
void TestServerDatabase::cancelStopsASaveWaitingForARowLock()
{
    ProgramThroughProxy program;
    QVERIFY(program.show());
    MessageBoxes::Recorder boxes;
    QTest::mouseClick(frmMain->btn1, Qt::LeftButton);
    clickCell(frmMain->dbgrd2, 0, 0);
    const QString typed = QStringLiteral("Андреев Иван-изм");
    QVERIFY(typeAtCursor(typed));

    const QString locker = QStringLiteral("other-workplace");
    {
        QSqlDatabase other = Dialect::forTarget(program.db.path())->open(program.db.path(), locker);
        QSqlQuery lock(other);
        QVERIFY(lock.exec("BEGIN"));
        QVERIFY(lock.exec(QStringLiteral("SELECT 1 FROM \"Main\" WHERE \"ФИО\" = '%1' FOR UPDATE").arg(A)));
        QVERIFY(inDialog([] { QTest::mouseClick(frmMain->dbnvgr2->button(DbNavigator::Post), Qt::LeftButton); },
                         [&] {
                             auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
                             QVERIFY(progress);
                             QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
                         }));
        QCOMPARE(errorTexts(boxes).size(), 1);
        QVERIFY2(errorTexts(boxes).first().contains(QStringLiteral("Действие отменено")),
                 qPrintable(errorTexts(boxes).first()));
        QVERIFY(lock.exec("ROLLBACK")); // the other workplace lets the row go at once
        lock = QSqlQuery();
        other.close();
    }
    QSqlDatabase::removeDatabase(locker);
    QTest::qWait(1000);
    QCOMPARE(storedNames(program.db.path()), (QStringList{A, B, V}));
    QCOMPARE(DM->qryZapros1->state(), DataSet::State::Edit);
    QTest::mouseClick(frmMain->dbnvgr2->button(DbNavigator::Post), Qt::LeftButton);
    QCOMPARE(storedNames(program.db.path()), (QStringList{typed, B, V}));
}

// Small integers of columns the program does not make (a group's course, a score) keep their
// sign when a table is read from the server in bulk, as the reference books show them.
void TestServerDatabase::smallIntegersKeepTheirSign()
{
    TestDatabase db;
    QVERIFY(db.execute({"ALTER TABLE \"Gruppa\" ADD COLUMN \"Курс\" smallint, ADD COLUMN \"Баллы\" integer",
                        "UPDATE \"Gruppa\" SET \"Курс\" = -3, \"Баллы\" = -70000 WHERE \"Группа\" = 'ТМ-21'",
                        "UPDATE \"Gruppa\" SET \"Курс\" = 2, \"Баллы\" = 65535 WHERE \"Группа\" = 'ЭС-32'"}));
    const EnvironmentVariable database("VELMORA_DATABASE", db.path().toUtf8());
    MessageBoxes::Recorder boxes;
    QStringList shown;
    if (!whileProgramRuns([] { static_cast<Application*>(qApp)->run(); },
                          [&] {
                              QVERIFY(inDialog([] { chooseCommand(frmMain->N3); },
                                               [&] {
                                                   QAbstractItemModel* groups = frmSprav->dbgrd1->model();
                                                   for (int row = 0; row < groups->rowCount(); ++row)
                                                       shown.append(QStringList{groups->index(row, 1).data().toString(),
                                                                                groups->index(row, 2).data().toString(),
                                                                                groups->index(row, 3).data().toString()}
                                                                        .join(QLatin1Char('|')));
                                               }));
                              frmMain->N9Click();
                          }))
        return;
    QCOMPARE(shown, (QStringList{"ТМ-21|-3|-70000", "ЭС-32|2|65535"}));
}

void TestServerDatabase::anIntakeMeetsASilentServer_data()
{
    QTest::addColumn<bool>("window");
    QTest::newRow("velmora-db import-list: the time limit passes") << false;
    QTest::newRow("ЗАГРУЗКА СПИСКА: the operator cancels") << true;
}

// The network to the server goes silent while a list of 100,000 students is being written (the
// archive before the load is made): the command ends within the time limit of the address (2 s
// here) and the window at "Отмена", each with one message; once the network is back, nothing of
// the list has been stored.
void TestServerDatabase::anIntakeMeetsASilentServer()
{
    QFETCH(bool, window);
    ProgramThroughProxy program;
    QVERIFY(program.show(window ? QString() : QStringLiteral("&statement_timeout=2")));
    const CurrentFolder folder(program.db.folder());
    QVERIFY(folder.entered());
    QByteArray text = "ФИО;Дата рождения;Группа\n";
    for (int i = 1; i <= 100000; ++i)
        text += QStringLiteral("Студентов%1 Иван Петрович;01.09.2009;ТМ-21\n").arg(i).toUtf8();
    const QString list = QDir(program.db.folder()).filePath("список.csv");
    QFile file(list);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
    file.close();
    // The list is being written: the server has its rows coming in.
    const auto writing = [&program] {
        bool copying = false;
        DatabaseDump::withConnection(program.db.path(), [&copying](QSqlDatabase& db) {
            QSqlQuery query(db);
            copying = query.exec("SELECT count(*) FROM pg_stat_activity WHERE query LIKE 'COPY%FROM STDIN%' AND pid <> "
                                 "pg_backend_pid()") &&
                      query.next() && query.value(0).toInt() > 0;
        });
        return copying;
    };
    auto resume = qScopeGuard([&program] { program.proxy.stall(false); });
    QElapsedTimer waited;

    if (!window) {
        QUrl through(program.db.path());
        through.setPort(program.proxy.port());
        QProcess load;
        load.setWorkingDirectory(program.db.folder());
        load.start(qEnvironmentVariable("VELMORA_DB_TOOL"),
                   {"import-list", list, through.toString(QUrl::FullyEncoded) + "&statement_timeout=2"});
        QVERIFY(QTest::qWaitFor(writing, 30000));
        program.proxy.stall(true);
        waited.start();
        QVERIFY(load.waitForFinished(30000));
        const QString err = QString::fromUtf8(load.readAllStandardError());
        QVERIFY2(waited.elapsed() < 15000, qPrintable(QString::number(waited.elapsed()) + " " + err));
        QCOMPARE(load.exitCode(), 1);
        QVERIFY2(err.contains("не ответил") && err.contains("ничего не записано"), qPrintable(err));
        QCOMPARE(err.count(QLatin1Char('\n')), 1);
    } else {
        MessageBoxes::Recorder boxes;
        QVERIFY(inDialog([] { chooseCommand(frmMain->N10); },
                         [&] {
                             auto* intake = qobject_cast<TfrmZagruzka*>(QApplication::activeModalWidget());
                             QVERIFY(intake);
                             QVERIFY(typeOver(intake->edt1, list));
                             QVERIFY(pressKey(Qt::Key_Return));
                             // The network goes silent while the rows are written, and the operator
                             // cancels as soon as the progress window offers it.
                             QTimer watch;
                             QObject::connect(&watch, &QTimer::timeout, [&] {
                                 if (!waited.isValid() && writing()) {
                                     program.proxy.stall(true);
                                     waited.start();
                                 }
                                 auto* progress = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
                                 if (waited.isValid() && progress && progress->isVisible() &&
                                     progress->objectName() == "intakeProgress") {
                                     watch.stop();
                                     QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
                                 }
                             });
                             watch.start(10);
                             QTest::mouseClick(intake->btn2, Qt::LeftButton);
                             QVERIFY(intake->isVisible()); // the list stays for another try
                         }));
        QVERIFY(waited.isValid());
        QVERIFY2(waited.elapsed() < 15000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(boxes.texts(), QStringList{"Загрузка списка остановлена; в базу данных ничего не записано."});
    }
    resume.dismiss();
    program.proxy.stall(false);
    QTest::qWait(3000); // what reaches the server now must not be the list's end
    QCOMPARE(storedNames(program.db.path()), (QStringList{A, B, V}));
}

VELMORA_GUI_TEST_MAIN(TestServerDatabase)

#include "tst_server.moc"
