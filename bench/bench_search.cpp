/*
 * Times three form-set searches (name, group and reports) on generated student databases against
 * sqlite3 running an equivalent SELECT, and with a server against a PostgreSQL copy and psql. For
 * each database the parent starts this same program in child mode. The child builds the form set
 * offscreen and answers search names, sent one a line over a socket, with the time of the button
 * press, the record count and the slot's statement. benchStudents runs each search once unmeasured
 * to fix its row counts, then repeats the runs checking those counts, and keeps medians. The two
 * print functions lay the rows out in fixed-width columns and judge the target ratios at 1,000,000
 * students.
 */
#include "BenchSupport.h"
#include "app/Application.h"
#include "app/FormSet.h"
#include "common/MessageBoxes.h"
#include "data/Schema.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "dbwidgets/DbLookupComboBox.h"
#include "forms/TfrmMain.h"
#include "forms/TfrmOtchet.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QTemporaryFile>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Bench;

// The student counts handed to runMain as its defaults; kTargetStudents is one of them.
const QList<int> kDefaultStudents = {100'000, 1'000'000};
constexpr int kTargetStudents = 1'000'000;
// A search PASSes when its median ours/peer ratio is at most this; kTargetServerRatio is the same
// bound for server/psql.
constexpr double kTargetRatio = 2.0;
constexpr double kTargetServerRatio = 1.5;
constexpr char kChildOption[] = "--child-searches";

// The name pattern appends '%', so names starting with these letters match; the reports pattern
// prepends '%', so birth dates ending in this year match.
const QString kTypedName = QStringLiteral("Ив");
const QString kTypedYear = QStringLiteral("2005");

// One search as the operator makes it, and the same search for the peer.
struct Search {
    // Sent to the child as its request line and looked up there by findSearch; also printed in the
    // tables.
    const char* name;
    // The column of the peer's WHERE clause, quoted as an identifier by peerSql.
    QString column;
    // The LIKE pattern the handler builds, given the group the group panel offers first.
    QString (*pattern)(const QString& group);
    // In the child: filling in the search box is not timed, pressing "НАЙТИ" is.
    void (*fillIn)();
    // The only step the child times; slot then yields the data set that step filled, read for its
    // record count and statement.
    void (*press)();
    DataSet* (*slot)();
};

// Order matters: benchStudents indexes rows and timings by position here, and printServerTable
// uses front() to pick one row per student count. The group pattern is the group text with no
// wildcard, so it matches only whole values equal to it under LIKE.
const std::array<Search, 3> kSearches = {{
    {"name", Schema::kFio, [](const QString&) { return kTypedName + QLatin1Char('%'); },
     [] { frmMain->edt1->setText(kTypedName); }, [] { frmMain->btn1Click(); }, [] { return DM->qryZapros1; }},
    {"group", Schema::kGroup, [](const QString& group) { return group; }, [] { frmMain->dblkcbb1->setCurrentIndex(0); },
     [] { frmMain->btn7Click(); }, [] { return DM->qryZapros3; }},
    {"reports", Schema::kBirthDate, [](const QString&) { return QLatin1Char('%') + kTypedYear; },
     [] { frmOtchet->edt1->setText(kTypedYear); }, [] { frmOtchet->btn1Click(); }, [] { return DM->qryZapros5; }},
}};

// Doubles each quote inside before wrapping, e.g. quoted("O'Neil", '\'') gives 'O''Neil'.
QString quoted(const QString& text, QChar quote)
{
    return quote + QString(text).replace(quote, QString(2, quote)) + quote;
}

// The slot's statement with its parameters written in as literals, for a command-line peer.
QString statementOf(const DataSet* slot)
{
    // Each parameter takes the next '?' in order, e.g. "… LIKE ?" with Ив% becomes "… LIKE 'Ив%'";
    // extra parameters beyond the last '?' are dropped.
    QString statement = slot->sql();
    qsizetype at = 0;
    for (const QVariant& parameter : slot->parameters()) {
        at = statement.indexOf(QLatin1Char('?'), at);
        if (at < 0)
            break;
        const QString literal = quoted(parameter.toString(), QLatin1Char('\''));
        statement.replace(at, 1, literal);
        // Skipping past the inserted literal keeps a '?' inside a parameter from being taken as
        // the next placeholder.
        at += literal.size();
    }
    return statement;
}

// Returns null for an unknown name; the child treats that as a failure and exits with 1.
const Search* findSearch(const QByteArray& name)
{
    for (const Search& search : kSearches) {
        if (name == search.name)
            return &search;
    }
    return nullptr;
}

// ---- the child: the form set of one database, searching on request ----

// Reads one search name a line from standard input and answers each with its time
// and record count on standard output; ends at the end of its input.
int runChildSearches(int argc, char* argv[])
{
    // Must be set before Application is built so the widgets can be created without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    // A failing search must not wait for someone to click a box.
    MessageBoxes::Recorder boxes;
    // main enters here only with exactly three arguments, so argv[2] is the database path or
    // server URI.
    const QString path = QFile::decodeName(argv[2]);
    // stderr is not redirected, so the message reaches the parent's stderr; the 1 becomes the exit
    // status that finish() rejects.
    const auto failed = [&](const QString& what) {
        std::fprintf(stderr, "velmora-bench-search: %s on %s\n", qPrintable(what), qPrintable(path));
        return 1;
    };
    try {
        QElapsedTimer timer;
        timer.start();
        FormSet forms(path);
        forms.create();
        // First reply line, key=value pairs read by figuresOf; the time covers constructing and
        // creating the form set.
        std::printf("created_ns=%lld students=%d\n", timer.nsecsElapsed(), DM->tblMain->recordCount());
        // The item the group search selects; an empty list gives a bare "group=", which the parent
        // rejects.
        std::printf("group=%s\n", frmMain->dblkcbb1->itemText(0).toUtf8().constData());
        // stdout is a socket and so fully buffered; without the flush the parent's fgets would
        // wait forever.
        std::fflush(stdout);

        char line[256];
        // Ends when the parent shuts down its write half in finish(); a line over 255 bytes would
        // be read in pieces.
        while (std::fgets(line, sizeof line, stdin)) {
            const Search* search = findSearch(QByteArray(line).trimmed());
            if (!search)
                return failed(QStringLiteral("unknown search \"%1\"").arg(QString::fromUtf8(line).trimmed()));
            // What the event loop would have done between two presses of the button.
            QCoreApplication::processEvents();
            // Filling in stays outside the timer; only the press and the record count are timed.
            search->fillIn();
            timer.start();
            search->press();
            const int count = search->slot()->recordCount();
            const qint64 searchNs = timer.nsecsElapsed();
            // Checked after the clock stops so the checks do not count toward the time.
            if (!search->slot()->isActive())
                return failed(QStringLiteral("the %1 search left its grid closed").arg(search->name));
            if (!boxes.shown.isEmpty())
                return failed(QStringLiteral("the %1 search showed: %2")
                                  .arg(search->name, boxes.texts().join(QStringLiteral(" | "))));
            std::printf("ns=%lld count=%d\n", searchNs, count);
            // Second reply line for each search; the parent reads exactly two lines per request.
            std::printf("statement=%s\n", statementOf(search->slot()).toUtf8().constData());
            std::fflush(stdout);
        }
    } catch (const std::exception& error) {
        return failed(QString::fromLocal8Bit(error.what()));
    }
    // forms was destroyed at the end of the try block, so this catches boxes shown while the form
    // set closed.
    if (!boxes.shown.isEmpty())
        return failed(QStringLiteral("closing showed: %1").arg(boxes.texts().join(QStringLiteral(" | "))));
    return 0;
}

// ---- the parent's side of the child ----

struct OurSearch {
    // Measured by the child, in nanoseconds.
    qint64 ns;
    int count;
    // What the slot ran, its parameters written in.
    QString statement;
};

// The child of one database, talked to over a socket: a socket rather than pipes
// so that a child that died makes a send fail instead of raising SIGPIPE here.
class SearchChild {
public:
    SearchChild(const QString& path, int students)
    {
        int fds[2] = {-1, -1};
        // Both ends are close-on-exec; dup2 clears that flag on the copies, so only stdin and
        // stdout reach the exec'd child.
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
            fail(QStringLiteral("socketpair: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        // Built before fork because allocating is not allowed between fork and exec.
        const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
        const QByteArray encodedPath = QFile::encodeName(path);
        char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(kChildOption),
                        const_cast<char*>(encodedPath.constData()), nullptr};
        m_pid = fork();
        if (m_pid == 0) {
            // Only async-signal-safe calls between fork and exec.
            dup2(fds[1], STDIN_FILENO);
            dup2(fds[1], STDOUT_FILENO);
            execv(argv[0], argv);
            // If exec fails, the parent's first receive sees end of input and reports that the
            // child ended early.
            _exit(127);
        }
        // The parent drops the child's end so the child's exit shows as end of input here.
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            fail(QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        m_socket = fds[0];
        // Replies are read through this stream, requests written with send on the raw descriptor;
        // fclose in reap closes m_socket too.
        m_replies = fdopen(m_socket, "r");

        // The destructor does not run for a constructor that throws.
        try {
            const QHash<QByteArray, qint64> created = figuresOf(receive());
            m_createMs = created.value("created_ns") / 1e6;
            // A missing key reads as 0, so a child that printed no count fails here as well.
            if (created.value("students") != students)
                fail(QStringLiteral("the child saw %1 students instead of %2")
                         .arg(created.value("students"))
                         .arg(students));
            const QByteArray groupLine = receive().trimmed();
            // 6 is the length of "group=", so a bare prefix means the panel's first item is empty.
            if (!groupLine.startsWith("group=") || groupLine.size() == 6)
                fail(QStringLiteral("the group panel offers no group"));
            m_group = QString::fromUtf8(groupLine.mid(6));
        } catch (...) {
            // The kill makes reap's waitpid return promptly even if the child is still creating
            // its form set.
            kill(m_pid, SIGKILL);
            reap();
            throw;
        }
    }

    // m_pid is -1 once reap ran, so after finish() the destructor does nothing.
    ~SearchChild()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            reap();
        }
    }

    // A copy would kill and reap the same child and close the same stream twice.
    SearchChild(const SearchChild&) = delete;
    SearchChild& operator=(const SearchChild&) = delete;

    // The first group of the group panel's list.
    const QString& group() const { return m_group; }
    // Creating the form set, as the child timed it.
    double createMs() const { return m_createMs; }

    // One request line, two reply lines; any other shape throws through fail.
    OurSearch run(const Search& search)
    {
        const QByteArray request = QByteArray(search.name) + '\n';
        // A short send counts as failure just as an error does.
        if (send(m_socket, request.constData(), request.size(), MSG_NOSIGNAL) != request.size())
            fail(QStringLiteral("cannot reach the search child: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        const QHash<QByteArray, qint64> reply = figuresOf(receive());
        if (!reply.contains("ns") || !reply.contains("count"))
            fail(QStringLiteral("unexpected reply of the search child"));
        const QByteArray statement = receive().trimmed();
        if (!statement.startsWith("statement="))
            fail(QStringLiteral("the search child did not tell its statement"));
        // mid(10) drops the ten characters of "statement=".
        return {reply.value("ns"), int(reply.value("count")), QString::fromUtf8(statement.mid(10))};
    }

    // Lets the child end at the end of its input and checks that it ended well.
    void finish()
    {
        // The child's fgets then sees end of input, leaves its loop and runs its closing check
        // before exiting.
        shutdown(m_socket, SHUT_WR);
        const int status = reap();
        // A status of 1 comes from the child's failed(), 127 from a failed exec.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail(QStringLiteral("the search child did not end well (status %1)").arg(status));
    }

private:
    QByteArray receive()
    {
        char line[4096];
        if (!std::fgets(line, sizeof line, m_replies))
            fail(QStringLiteral("the search child ended early"));
        return QByteArray(line);
    }

    // Closes the socket and waits for the child; returns its wait status.
    int reap()
    {
        std::fclose(m_replies);
        int status = 0;
        // Retries only when a signal interrupted the wait.
        while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Marks the child reaped so neither the destructor nor a second reap waits on it again.
        m_pid = -1;
        return status;
    }

    pid_t m_pid = -1;
    int m_socket = -1;
    std::FILE* m_replies = nullptr;
    QString m_group;
    double m_createMs = 0;
};

// ---- the peer ----

QString peerSql(const Search& search, const QString& group)
{
    // E.g. for the name search: SELECT * FROM Main-table WHERE "fio-column" LIKE 'Ив%', with
    // Schema's names in place.
    return QStringLiteral("SELECT * FROM %1 WHERE %2 LIKE %3")
        .arg(Schema::kMain, quoted(search.column, QLatin1Char('"')), quoted(search.pattern(group), QLatin1Char('\'')));
}

// Runs a peer with its output in a file and counts the lines, one a row.
qint64 linesOf(const std::function<void(const QString& outputFile)>& peer)
{
    // The temporary file is removed when output goes out of scope; the peer writes to it by name
    // while it stays open here.
    QTemporaryFile output;
    if (!output.open())
        fail(QStringLiteral("cannot create a file for the output of the peer: %1").arg(output.errorString()));
    peer(output.fileName());
    qint64 lines = 0;
    // Reads from the open handle in 1 MiB chunks until a read comes back empty, counting newlines.
    for (QByteArray chunk = output.read(1 << 20); !chunk.isEmpty(); chunk = output.read(1 << 20))
        lines += chunk.count('\n');
    return lines;
}

qint64 peerRows(const QString& sqlite3, const QString& path, const QString& sql)
{
    return linesOf([&](const QString& outputFile) { runSqlite3(sqlite3, path, sql, outputFile); });
}

// ---- the run ----

// The same search in a second child whose form set works on the server's copy of the database,
// and psql running the statement of that child's slot.
struct ServerFigures {
    // The copy time of the whole database, the same in each row of one student count.
    double copySeconds;
    double ms;
    int rows;
    QString statement;
    double psqlMs;
    qint64 psqlRows;
};

// One per student count and search; oursMs and peerMs stay 0 until the medians are filled in after
// the runs.
struct Row {
    int students;
    const Search* search;
    QString pattern;
    double oursMs;
    double peerMs;
    int oursRows;
    qint64 peerRows;
    std::optional<ServerFigures> server;
};

// where is appended after the count, empty for the file and " on the server" for the server.
void checkCount(const char* where, const Search& search, int count, int before)
{
    if (count != before)
        fail(QStringLiteral("the %1 search found %2 rows%3, before %4")
                 .arg(search.name)
                 .arg(count)
                 .arg(QString::fromLatin1(where))
                 .arg(before));
}

// Returns the rows in kSearches order, so rows[i] belongs to kSearches[i].
QList<Row> benchStudents(const QString& sqlite3, const QString& dir, int students, int runs, Server* server)
{
    const QString path = databasePath(dir, students);
    std::fprintf(stderr, "%d students: preparing %s\n", students, qPrintable(path));
    const std::optional<double> buildSeconds = prepareDatabase(path, students);
    // Only printed when prepareDatabase returns a time.
    if (buildSeconds)
        std::fprintf(stderr, "  built in %.2f s\n", *buildSeconds);
    std::optional<ServerDatabase> copy;
    QString psql;
    // server is null when the server option was not given; copy then stays empty and no server
    // child is started.
    if (server) {
        psql = findPsql();
        copy = server->copy(path, students);
    }

    SearchChild child(path, students);
    std::fprintf(stderr, "  form set created in %.1f ms, first group %s\n", child.createMs(),
                 qPrintable(child.group()));
    std::optional<SearchChild> serverChild;
    if (copy) {
        // The server child gets the copy's URI in place of a file path.
        serverChild.emplace(copy->uri, students);
        std::fprintf(stderr, "  form set on the server created in %.1f ms, first group %s\n", serverChild->createMs(),
                     qPrintable(serverChild->group()));
        // Otherwise the group search would look for different rows on the two sides.
        if (serverChild->group() != child.group())
            fail(QStringLiteral("the group panel offers %1 first on the server and %2 on the file")
                     .arg(serverChild->group(), child.group()));
    }

    QList<Row> rows;
    std::vector<QString> sql;
    for (const Search& search : kSearches) {
        // Built with the file child's group; the check above makes the server child's group the
        // same.
        sql.push_back(peerSql(search, child.group()));
        // Unmeasured: both sides read the same pages once; the peer's rows are counted here.
        const OurSearch ours = child.run(search);
        rows.append({students, &search, search.pattern(child.group()), 0, 0, ours.count,
                     peerRows(sqlite3, path, sql.back()), std::nullopt});
        if (serverChild) {
            const OurSearch onServer = serverChild->run(search);
            // psql runs the server child's own slot statement, not peerSql.
            const qint64 psqlRows = linesOf(
                [&](const QString& outputFile) { runPsql(psql, copy->uri, onServer.statement, outputFile); });
            rows.back().server =
                ServerFigures{copy->copySeconds, 0, onServer.count, onServer.statement, 0, psqlRows};
        }
    }

    // One list of times per search, indexed like kSearches.
    std::vector<std::vector<double>> oursMs(kSearches.size()), peerMs(kSearches.size()), serverMs(kSearches.size()),
        psqlMs(kSearches.size());
    // Each run goes search by search: the file child, sqlite3, then the server child and psql.
    for (int run = 1; run <= runs; ++run) {
        std::fprintf(stderr, "  run %d:", run);
        for (std::size_t i = 0; i < kSearches.size(); ++i) {
            const OurSearch ours = child.run(kSearches[i]);
            const Finished peer = runSqlite3(sqlite3, path, sql[i]);
            // Every timed run must find the row count of the unmeasured pass; the peer's count is
            // taken only once.
            checkCount("", kSearches[i], ours.count, rows[i].oursRows);
            oursMs[i].push_back(ours.ns / 1e6);
            peerMs[i].push_back(peer.wallNs / 1e6);
            std::fprintf(stderr, " %s %.1f ms, sqlite3 %.1f ms", kSearches[i].name, oursMs[i].back(), peerMs[i].back());
            if (serverChild) {
                const OurSearch onServer = serverChild->run(kSearches[i]);
                checkCount(" on the server", kSearches[i], onServer.count, rows[i].server->rows);
                serverMs[i].push_back(onServer.ns / 1e6);
                const Finished serverPeer = runPsql(psql, copy->uri, rows[i].server->statement);
                psqlMs[i].push_back(serverPeer.wallNs / 1e6);
                std::fprintf(stderr, ", server %.1f ms, psql %.1f ms", serverMs[i].back(), psqlMs[i].back());
            }
            std::fprintf(stderr, ";");
        }
        std::fprintf(stderr, "\n");
    }
    // Must come before the children are destroyed; the destructor kills instead of checking the
    // exit status.
    child.finish();
    if (serverChild)
        serverChild->finish();

    for (std::size_t i = 0; i < kSearches.size(); ++i) {
        rows[i].oursMs = median(oursMs[i]);
        rows[i].peerMs = median(peerMs[i]);
        if (rows[i].server) {
            rows[i].server->ms = median(serverMs[i]);
            rows[i].server->psqlMs = median(psqlMs[i]);
        }
    }
    return rows;
}

// Widths in characters, not bytes: the patterns are Cyrillic. A negative width aligns to the left.
using Widths = QList<int>;
// One width per header column: eight for the main table, ten for the server table; e.g. -8 pads
// "name" to eight characters on the right.
const Widths kWidths = {10, -8, -10, 9, 9, 10, 10, 10};
const Widths kServerWidths = {10, -8, -10, 9, 9, 11, 10, 11, 9, 11};

// leftJustified and rightJustified do not cut longer text, so an over-wide cell shifts the columns
// after it.
QString cells(const QStringList& texts, const Widths& widths = kWidths)
{
    QString line;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        const int width = widths[i];
        line += (i ? QStringLiteral(" ") : QString()) +
                (width < 0 ? texts[i].leftJustified(-width) : texts[i].rightJustified(width));
    }
    return line;
}

// Encoded as UTF-8 so the Cyrillic patterns print intact.
void printLine(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
}

void printTable(const QList<Row>& rows, int runs)
{
    printLine(QStringLiteral("Searches, from pressing НАЙТИ to the grid's data set open with its record count, vs. "
                             "`sqlite3 FILE \"SELECT * FROM Main WHERE column LIKE pattern\"` -- nproc %1, %2 runs, "
                             "medians")
                  .arg(usableCpus())
                  .arg(runs));
    printLine(cells({QStringLiteral("students"), QStringLiteral("search"), QStringLiteral("LIKE"),
                     QStringLiteral("ours ms"), QStringLiteral("peer ms"), QStringLiteral("ours/peer"),
                     QStringLiteral("ours rows"), QStringLiteral("peer rows")}));
    bool rowsDiffer = false;
    for (const Row& row : rows) {
        // A differing peer count is marked with " *" and explained by the footnote below.
        const bool differ = row.oursRows != row.peerRows;
        rowsDiffer = rowsDiffer || differ;
        printLine(cells({QString::number(row.students), QString::fromLatin1(row.search->name), row.pattern,
                         QString::number(row.oursMs, 'f', 1), QString::number(row.peerMs, 'f', 1),
                         QString::number(row.oursMs / row.peerMs, 'f', 2), QString::number(row.oursRows),
                         QString::number(row.peerRows) + (differ ? QStringLiteral(" *") : QString())}));
    }
    printLine(QStringLiteral("(columns: name \"%1\", group \"%2\" with the first group of the list, reports \"%3\")")
                  .arg(Schema::kFio, Schema::kGroup, Schema::kBirthDate));
    if (rowsDiffer)
        printLine(QStringLiteral("* the peer found a different number of rows: its LIKE folds the letter case of "
                                 "ASCII only"));

    // Only rows at kTargetStudents are judged, e.g. a ratio of 3.10 against 2.0 prints MISS.
    bool checked = false;
    for (const Row& row : rows) {
        if (row.students != kTargetStudents)
            continue;
        checked = true;
        const double ratio = row.oursMs / row.peerMs;
        std::printf("target at %d students: %s search within %.1fx of the peer: %s (%.2fx)\n", kTargetStudents,
                    row.search->name, kTargetRatio, ratio <= kTargetRatio ? "PASS" : "MISS", ratio);
    }
    if (!checked)
        std::printf("targets: not checked, they are set at %d students\n", kTargetStudents);
}

// Printed under the main table with --server: the same runs' searches on the file next to the server's.
void printServerTable(const QList<Row>& rows, int runs)
{
    printLine(QStringLiteral("\nThe same searches on a PostgreSQL server on this machine vs. on the file -- nproc %1, "
                             "%2 runs, medians")
                  .arg(usableCpus())
                  .arg(runs));
    printLine(cells({QStringLiteral("students"), QStringLiteral("search"), QStringLiteral("LIKE"),
                     QStringLiteral("file ms"), QStringLiteral("server ms"), QStringLiteral("server/file"),
                     QStringLiteral("file rows"), QStringLiteral("server rows"), QStringLiteral("psql ms"),
                     QStringLiteral("server/psql")},
                    kServerWidths));
    bool rowsDiffer = false;
    for (const Row& row : rows) {
        // Rows without server figures, from runs without the server, are left out.
        if (!row.server)
            continue;
        const bool differ = row.oursRows != row.server->rows;
        rowsDiffer = rowsDiffer || differ;
        printLine(cells({QString::number(row.students), QString::fromLatin1(row.search->name), row.pattern,
                         QString::number(row.oursMs, 'f', 1), QString::number(row.server->ms, 'f', 1),
                         QString::number(row.server->ms / row.oursMs, 'f', 2), QString::number(row.oursRows),
                         QString::number(row.server->rows) + (differ ? QStringLiteral(" *") : QString()),
                         QString::number(row.server->psqlMs, 'f', 1),
                         QString::number(row.server->ms / row.server->psqlMs, 'f', 2)},
                        kServerWidths));
    }
    QStringList copies;
    for (const Row& row : rows) {
        // Taking only the first search gives one copy time per student count, since all three
        // searches share it.
        if (row.server && row.search == &kSearches.front())
            copies.append(
                QStringLiteral("%1 s at %2 students").arg(row.server->copySeconds, 0, 'f', 2).arg(row.students));
    }
    printLine(QStringLiteral("(file ms and file rows are the ours ms and ours rows above; copying the databases to the "
                             "server, not timed above, took %1)")
                  .arg(copies.join(QStringLiteral(", "))));
    if (rowsDiffer)
        printLine(QStringLiteral("* the server found a different number of rows than the file"));
    printLine(QStringLiteral("(psql is `psql -X -q -A -t -c STATEMENT URI` with its output sent to /dev/null, where "
                             "STATEMENT is the server child's slot statement with its parameter written in:)"));
    for (const Row& row : rows) {
        // Statements are listed only for the last student count of the rows.
        if (!row.server || row.students != rows.back().students)
            continue;
        printLine(QStringLiteral("  %1: %2").arg(QString::fromLatin1(row.search->name), row.server->statement));
    }
    for (const Row& row : rows) {
        // Reports any search where psql's printed line count disagrees with the server child's
        // record count.
        if (row.server && row.server->psqlRows != row.server->rows)
            printLine(QStringLiteral("psql printed %1 rows for the %2 search at %3 students, the server child held %4")
                          .arg(row.server->psqlRows)
                          .arg(QString::fromLatin1(row.search->name))
                          .arg(row.students)
                          .arg(row.server->rows));
    }
    for (const Row& row : rows) {
        if (!row.server || row.students != kTargetStudents)
            continue;
        // E.g. 240 ms on the server against 200 ms for psql gives 1.20, within 1.5, so PASS.
        const double ratio = row.server->ms / row.server->psqlMs;
        std::printf("target at %d students: %s search on the server within %.1fx of psql: %s (%.2fx)\n",
                    kTargetStudents, row.search->name, kTargetServerRatio, ratio <= kTargetServerRatio ? "PASS" : "MISS",
                    ratio);
    }
}

int runBench(const Options& options)
{
    // Hands benchStudents and the two printers to benchFileAndServer along with the sqlite3 that
    // findSqlite3 locates.
    return benchFileAndServer(options, findSqlite3(), benchStudents, printTable, printServerTable);
}

} // namespace

int main(int argc, char* argv[])
{
    // The child needs the widgets; it is started by this program only, hence no parser.
    if (argc == 3 && std::strcmp(argv[1], kChildOption) == 0)
        return runChildSearches(argc, argv);

    // With ServerOption::Offered the server part is available but must be asked for.
    return runMain(argc, argv, "velmora-bench-search",
                   QStringLiteral("Times the name, group and reports searches on generated databases against sqlite3 "
                                  "running the same query, and with --server on a PostgreSQL server against the file."),
                   kDefaultStudents, ServerOption::Offered, runBench);
}
