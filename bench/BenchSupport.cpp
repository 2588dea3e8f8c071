/*
 * Implements the shared bench helpers: turning the common command line into Options, building or
 * reusing the generated SQLite databases, starting and stopping a throw-away PostgreSQL server
 * through a bash script, and running child programs under ptrace for their wall time, peak memory
 * and output. Every failure becomes a BenchError through fail(), and runMain catches it and prints
 * it; a DbError is turned into one wherever the database layer is called. Server's constructor
 * builds the stop command once and keeps it in a global, so the signal handler and the destructor
 * run the same argv. Connections go by fixed names, so each helper removes its connection before
 * that name is used again.
 */
#include "BenchSupport.h"

#include "DemoData.h"
#include "common/NumericLocale.h"
#include "data/Schema.h"
#include "db/DatabaseCopy.h"
#include "db/DbError.h"
#include "db/Dialect.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include <fcntl.h>
#include <sched.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Bench {

namespace {

// Upper bound for each --students count; parseStudents rejects anything above it or below 1.
constexpr int kMaxStudents = 10'000'000;
// Each job has its own connection name so that a build, a check and a server statement never share
// one; forgetConnection removes each name after use.
const QString kBuildConnection = QStringLiteral("velmora-bench-build");
const QString kCheckConnection = QStringLiteral("velmora-bench-check");
const QString kServerConnection = QStringLiteral("velmora-bench-server");
const QString kServerScript = QStringLiteral(VELMORA_TEST_SERVER_SCRIPT);

// Splits on commas and trims each item, so "100000, 1000000" gives {100000, 1000000}; an empty
// item, "0" or "abc" fails with the whole text quoted.
QList<int> parseStudents(const QString& text)
{
    QList<int> counts;
    for (const QString& item : text.split(QLatin1Char(','))) {
        bool ok = false;
        const int count = item.trimmed().toInt(&ok);
        if (!ok || count < 1 || count > kMaxStudents)
            fail(QStringLiteral("--students takes counts from 1 to %1 separated by commas, not \"%2\"")
                     .arg(kMaxStudents)
                     .arg(text));
        counts.append(count);
    }
    return counts;
}

// The inverse of parseStudents for the help text: {100000, 1000000} gives "100000,1000000".
QString joined(const QList<int>& counts)
{
    QStringList items;
    for (int count : counts)
        items.append(QString::number(count));
    return items.join(QLatin1Char(','));
}

// The caller's handle is emptied before removeDatabase, because Qt warns about a connection name
// removed while a QSqlDatabase still refers to it.
void forgetConnection(QSqlDatabase& db, const QString& name)
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

// Returns -1 when the file cannot be opened read-only or the count query fails; no student count
// equals -1, so prepareDatabase then rebuilds the file.
qint64 studentsIn(const QString& path)
{
    qint64 count = -1;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kCheckConnection);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (db.open()) {
        QSqlQuery query(db);
        if (query.exec(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(Schema::kMain)) && query.next())
            count = query.value(0).toLongLong();
    }
    forgetConnection(db, kCheckConnection);
    return count;
}

// ---- stopping the server ----

// The command that stops the server, prepared while it starts: a signal handler may
// only fork, exec and wait.
struct StopCommand {
    // Owns the encoded bytes; argv points into them and ends with nullptr as execv needs, so the
    // two vectors must live and die together.
    std::vector<QByteArray> items;
    std::vector<char*> argv;
};

// Set by armStopOnSignals and cleared by disarmStopOnSignals; the handler, Server's catch block
// and its destructor all run this one command.
StopCommand* g_stopCommand = nullptr;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// One saved action per entry of kStopSignals, at the same index, restored on disarming.
struct sigaction g_previousActions[std::size(kStopSignals)];

// bash is the full path found on the PATH, because runToEnd uses execv, which does not search the
// PATH; the state directory tells the script which server to stop.
StopCommand* stopCommand(const QString& bash, const QString& stateDir)
{
    auto* command = new StopCommand;
    for (const QString& item : {bash, kServerScript, QStringLiteral("stop"), stateDir})
        command->items.push_back(QFile::encodeName(item));
    for (QByteArray& item : command->items)
        command->argv.push_back(item.data());
    command->argv.push_back(nullptr);
    return command;
}

// Runs the command to its end with its standard output on this process's standard
// error, which keeps the table on standard output clean; returns its wait status.
int runToEnd(char* const argv[])
{
    // In the child, standard output is pointed at standard error before the exec; if execv fails,
    // exit code 127 makes succeeded() report failure.
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        execv(argv[0], argv);
        _exit(127);
    }
    // -1 for a failed fork or wait, which succeeded() treats as failure; a wait interrupted by a
    // signal is retried.
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return status;
}

// True only for a normal exit with code 0; a negative value from runToEnd, a kill by a signal or
// any other code is failure.
bool succeeded(int status)
{
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the stop command synchronously, then restores the default action and re-raises, so the
// bench ends as the signal would have ended it, after the server is stopped.
void stopServerAndEnd(int signal)
{
    if (g_stopCommand)
        runToEnd(g_stopCommand->argv.data());
    // The signal is blocked until the handler returns; then its default action ends the bench.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    raise(signal);
}

// The mask blocks all three signals while the handler runs, so a second SIGINT during the stop
// does not start the stop command again inside the first.
void armStopOnSignals(StopCommand* command)
{
    g_stopCommand = command;
    struct sigaction action = {};
    action.sa_handler = stopServerAndEnd;
    sigemptyset(&action.sa_mask);
    for (int signal : kStopSignals)
        sigaddset(&action.sa_mask, signal);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &action, &g_previousActions[i]);
}

// Restores the saved actions before freeing the command, so the handler can no longer run with a
// freed argv.
void disarmStopOnSignals()
{
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        sigaction(kStopSignals[i], &g_previousActions[i], nullptr);
    delete g_stopCommand;
    g_stopCommand = nullptr;
}

// Runs statements one by one through a connection of their own.
void execute(const QString& uri, const QStringList& statements)
{
    QString failure;
    try {
        // The open may throw a DbError, which is caught below like a failed statement.
        QSqlDatabase db = Dialect::forTarget(uri)->open(uri, kServerConnection);
        {
            // The query sits in its own block so that it is destroyed before forgetConnection
            // removes the connection.
            QSqlQuery query(db);
            for (const QString& statement : statements) {
                // Stops at the first failing statement; the message names the statement and the
                // server's error text.
                if (!query.exec(statement)) {
                    failure = statement + QStringLiteral(": ") + query.lastError().text();
                    break;
                }
            }
        }
        forgetConnection(db, kServerConnection);
    } catch (const DbError& error) {
        failure = error.message();
    }
    // fail() is called outside the try, so the BenchError it throws is not taken for a DbError.
    if (!failure.isEmpty())
        fail(QStringLiteral("on the server: %1").arg(failure));
}

} // namespace

void fail(const QString& message)
{
    throw BenchError(message.toStdString());
}

// Scans for the "VmHWM:" line and returns its value in kB; -1 when the file cannot be opened or
// has no such line.
qint64 peakRssKb(const QString& statusFile)
{
    std::FILE* status = std::fopen(QFile::encodeName(statusFile).constData(), "r");
    if (!status)
        return -1;
    qint64 kilobytes = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        long long value = 0;
        if (std::sscanf(line, "VmHWM: %lld kB", &value) == 1) {
            kilobytes = value;
            break;
        }
    }
    std::fclose(status);
    return kilobytes;
}

bool resetPeakRss()
{
    // O_CLOEXEC keeps the descriptor out of the children that runProcess forks.
    const int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool done = write(fd, "5", 1) == 1;
    close(fd);
    return done;
}

// Falls back to the count of online CPUs when the affinity mask cannot be read.
int usableCpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return int(sysconf(_SC_NPROCESSORS_ONLN));
    return CPU_COUNT(&set);
}

// Sorts a copy: {3, 1, 2} gives 2; {4, 1, 3, 2} sorts to 1, 2, 3, 4, middle is 2, and the result
// is (2 + 3) / 2 = 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// Pairs are split on spaces and on their first '='; a pair with no '=' or with '=' first, such as
// "=5", is skipped, and a value that is not a number reads as 0.
QHash<QByteArray, qint64> figuresOf(const QByteArray& line)
{
    QHash<QByteArray, qint64> figures;
    for (const QByteArray& pair : line.trimmed().split(' ')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0)
            figures.insert(pair.left(equals), pair.mid(equals + 1).toLongLong());
    }
    return figures;
}

// ---- the command line ----

CommonOptions::CommonOptions(const QList<int>& defaultStudents, ServerOption server)
    : m_defaultStudents(defaultStudents)
    , m_students(QStringLiteral("students"),
                 QStringLiteral("Student counts, comma-separated (%1).").arg(joined(defaultStudents)),
                 QStringLiteral("list"))
    , m_runs(QStringLiteral("runs"), QStringLiteral("Measured runs per count (%1).").arg(Options().runs),
             QStringLiteral("n"))
    , m_keep(QStringLiteral("keep"), QStringLiteral("Keep the databases in dir and reuse them next time."),
             QStringLiteral("dir"))
    , m_serverOffered(server)
    , m_server(QStringLiteral("server"),
               QStringLiteral("Also measure on a throw-away PostgreSQL server (scripts/test-server) that gets a copy "
                              "of each database, and compare it with the file."))
{
}

// --server is added only when the benchmark offers it, so elsewhere the parser rejects it as an
// unknown option.
void CommonOptions::addTo(QCommandLineParser& parser) const
{
    parser.addOptions({m_students, m_runs, m_keep});
    if (m_serverOffered == ServerOption::Offered)
        parser.addOption(m_server);
}

Options CommonOptions::read(const QCommandLineParser& parser) const
{
    Options options;
    // Without --students the defaults given to the constructor are used.
    options.students = parser.isSet(m_students) ? parseStudents(parser.value(m_students)) : m_defaultStudents;
    if (parser.isSet(m_runs)) {
        bool ok = false;
        options.runs = parser.value(m_runs).toInt(&ok);
        if (!ok || options.runs < 1)
            fail(QStringLiteral("--runs takes a positive count, not \"%1\"").arg(parser.value(m_runs)));
    }
    // An empty value means no --keep, and DatabaseDir then uses a temporary directory.
    options.keepDir = parser.value(m_keep);
    // Stays false whenever --server is not offered, whatever the parser holds.
    options.server = m_serverOffered == ServerOption::Offered && parser.isSet(m_server);
    return options;
}

// ---- the databases ----

DatabaseDir::DatabaseDir(const QString& keepDir)
    : m_path(keepDir)
{
    // The temporary directory is created only when no --keep directory is named; mkpath also
    // succeeds when the directory already exists.
    if (m_path.isEmpty()) {
        m_temporary.emplace();
        if (!m_temporary->isValid())
            fail(QStringLiteral("cannot create a temporary directory: %1").arg(m_temporary->errorString()));
        m_path = m_temporary->path();
    } else if (!QDir().mkpath(m_path)) {
        fail(QStringLiteral("cannot create %1").arg(m_path));
    }
}

QString databasePath(const QString& dir, int students)
{
    // For example, 100000 students gives "<dir>/Base-100000.mdb".
    return QDir(dir).filePath(QStringLiteral("Base-%1.mdb").arg(students));
}

std::optional<double> prepareDatabase(const QString& path, int students)
{
    // A file is reused only when its student count matches exactly; any other count, or -1 from a
    // file that cannot be read, removes it for a rebuild.
    if (QFile::exists(path)) {
        if (studentsIn(path) == students)
            return std::nullopt;
        // An interrupted build leaves the schema with empty tables.
        if (!QFile::remove(path))
            fail(QStringLiteral("cannot replace %1").arg(path));
    }
    // The time covers creating the schema and filling it.
    QElapsedTimer timer;
    timer.start();
    try {
        QSqlDatabase db = Schema::createDatabase(path, kBuildConnection);
        try {
            fillDemoData(db, students);
        } catch (...) {
            forgetConnection(db, kBuildConnection);
            QFile::remove(path);
            throw;
        }
        forgetConnection(db, kBuildConnection);
    } catch (const DbError& error) {
        // Only a DbError is turned into a BenchError here; any other exception propagates
        // unchanged.
        fail(QStringLiteral("building %1 failed: %2").arg(path, error.message()));
    }
    return timer.nsecsElapsed() / 1e9;
}

// ---- the server ----

Server::Server()
{
    const QString bash = QStandardPaths::findExecutable(QStringLiteral("bash"));
    if (bash.isEmpty())
        fail(QStringLiteral("bash is not on the PATH; %1 needs it").arg(kServerScript));
    if (!QFile::exists(kServerScript))
        fail(QStringLiteral("%1 is missing").arg(kServerScript));
    // mkdtemp replaces the XXXXXX in place, so stateDir then holds the created path and is passed
    // to the start script as is.
    QByteArray stateDir = QFile::encodeName(QDir::temp().filePath(QStringLiteral("velmora-bench-server.XXXXXX")));
    if (!mkdtemp(stateDir.data()))
        fail(QStringLiteral("cannot create a folder for the server: %1")
                 .arg(QString::fromLocal8Bit(std::strerror(errno))));
    m_stateDir = QFile::decodeName(stateDir);

    // Armed before the start, which may be interrupted half-way as well.
    armStopOnSignals(stopCommand(bash, m_stateDir));
    try {
        std::fprintf(stderr, "starting a throw-away PostgreSQL server with %s\n", qPrintable(kServerScript));
        const std::vector<QByteArray> items = {QFile::encodeName(bash), QFile::encodeName(kServerScript), "start",
                                               stateDir};
        std::vector<char*> argv;
        for (const QByteArray& item : items)
            argv.push_back(const_cast<char*>(item.constData()));
        argv.push_back(nullptr);
        if (!succeeded(runToEnd(argv.data())))
            fail(QStringLiteral("%1 could not start the server").arg(kServerScript));
        QFile uriFile(m_stateDir + QStringLiteral("/uri"));
        if (!uriFile.open(QIODevice::ReadOnly))
            fail(QStringLiteral("the server left no address in %1").arg(uriFile.fileName()));
        // The start script leaves the server's address in the "uri" file of the state directory,
        // and its password file next to it.
        m_uri = QString::fromUtf8(uriFile.readAll()).trimmed();
        qputenv("PGPASSFILE", QFile::encodeName(m_stateDir + QStringLiteral("/pgpass")));
    } catch (...) {
        // A failed start still runs the stop command, since the script may have left a server
        // half-started, then removes the handlers before passing the error on.
        runToEnd(g_stopCommand->argv.data());
        disarmStopOnSignals();
        throw;
    }
}

Server::~Server()
{
    // The stop status is only reported, since a destructor must not throw.
    const int status = runToEnd(g_stopCommand->argv.data());
    if (!succeeded(status))
        std::fprintf(stderr, "the server may still run: \"%s stop %s\" failed (status %d)\n", qPrintable(kServerScript),
                     qPrintable(m_stateDir), status);
    disarmStopOnSignals();
    qunsetenv("PGPASSFILE");
}

ServerDatabase Server::copy(const QString& path, int students)
{
    // The running counter keeps schema names unique even when the same count is copied twice, e.g.
    // the third copy of 1000 students is "students_1000_3".
    const QString schema = QStringLiteral("students_%1_%2").arg(students).arg(++m_schemas);
    execute(m_uri, {QStringLiteral("CREATE SCHEMA %1").arg(schema)});
    QUrl url(m_uri);
    // The libpq "options" parameter, percent-encoded, decodes to "-c search_path=<schema>", so
    // unqualified table names in the copy, the vacuum and psql resolve to the new schema.
    url.setQuery(QStringLiteral("options=-c%20search_path%3D") + schema);
    const QString uri = url.toString(QUrl::FullyEncoded);

    QElapsedTimer timer;
    timer.start();
    try {
        copyDatabase(path, uri);
    } catch (const DbError& error) {
        fail(QStringLiteral("copying %1 to the server failed: %2").arg(path, error.message()));
    }
    const double copySeconds = timer.nsecsElapsed() / 1e9;

    // Without it, autovacuum would set in at some point of the measured runs.
    timer.start();
    QStringList vacuum;
    for (const QString& table : {Schema::kMain, Schema::kGruppa, Schema::kRukov})
        vacuum.append(QStringLiteral("VACUUM ANALYZE \"%1\"").arg(table));
    // Runs through the schema's URI, so the quoted table names resolve through its search path.
    execute(uri, vacuum);
    std::fprintf(stderr, "  copied to the server in %.2f s, vacuumed and analysed in %.2f s\n", copySeconds,
                 timer.nsecsElapsed() / 1e9);
    return {uri, copySeconds};
}

// ---- running other processes ----

// The peak memory is read from /proc while the child is held at its exit under
// ptrace: wait4's ru_maxrss would also count the memory of this process, which the
// child had before its exec.
Finished runProcess(const QString& program, const QStringList& arguments, const QString& outputFile)
{
    // The encoded arguments are built before the fork, so the child only has to call dup2, ptrace
    // and execv.
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& item : encoded)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    // An empty outputFile means capture: the pipe's write end becomes the child's standard output,
    // and O_CLOEXEC keeps both ends out of other children, since dup2 does not copy that flag.
    const bool captureOutput = outputFile.isEmpty();
    int outputFds[2] = {-1, -1};
    if (captureOutput)
        pipe2(outputFds, O_CLOEXEC);
    else
        outputFds[1] = open(QFile::encodeName(outputFile).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outputFds[1] < 0)
        fail(QStringLiteral("cannot prepare the output of %1: %2")
                 .arg(program, QString::fromLocal8Bit(std::strerror(errno))));

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec: this process may have threads.
        dup2(outputFds[1], STDOUT_FILENO);
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent's write end is closed so that reading the pipe sees end-of-file once the child
    // has exited.
    close(outputFds[1]);
    if (pid < 0) {
        if (captureOutput)
            close(outputFds[0]);
        fail(QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }

    qint64 peakKb = -1;
    bool optionsSet = false;
    int status = 0;
    // The child first stops with SIGTRAP at its execv; at that stop the options are set: TRACEEXIT
    // stops it again at its exit with the process still readable in /proc, and EXITKILL kills it
    // if this process dies.
    for (;;) {
        if (waitpid(pid, &status, 0) < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("waitpid: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (!WIFSTOPPED(status))
            break;
        int signal = 0;
        // The exit event stop is the moment to read VmHWM; any other signal than SIGTRAP is passed
        // on with PTRACE_CONT, while SIGTRAP stops are swallowed.
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8)))
            peakKb = peakRssKb(QStringLiteral("/proc/%1/status").arg(pid));
        else if (WSTOPSIG(status) != SIGTRAP)
            signal = WSTOPSIG(status);
        if (!optionsSet) {
            ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
            optionsSet = true;
        }
        ptrace(PTRACE_CONT, pid, nullptr, signal);
    }
    // The wall time runs from just before the fork to the reaping, so it covers the exec and the
    // exit of the child.
    const qint64 wallNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();

    QByteArray output;
    if (captureOutput) {
        char buffer[4096];
        ssize_t got = 0;
        // Reads until end-of-file; a read interrupted by a signal is retried, any other error
        // stops reading.
        while ((got = read(outputFds[0], buffer, sizeof buffer)) != 0) {
            if (got > 0)
                output.append(buffer, got);
            else if (errno != EINTR)
                break;
        }
        close(outputFds[0]);
    }

    if (WIFSIGNALED(status))
        fail(QStringLiteral("%1 was killed by signal %2").arg(program).arg(WTERMSIG(status)));
    // The loop ended on a state that is neither stopped nor signalled, so the child exited and
    // WEXITSTATUS holds its code.
    if (WEXITSTATUS(status) != 0)
        fail(QStringLiteral("%1 exited with code %2").arg(program).arg(WEXITSTATUS(status)));
    if (peakKb <= 0)
        fail(QStringLiteral("cannot read the peak memory of %1 at its exit (is ptrace allowed?)").arg(program));
    return {wallNs, peakKb, output,
            std::chrono::duration_cast<std::chrono::nanoseconds>(start.time_since_epoch()).count()};
}

QString findSqlite3()
{
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty())
        fail(QStringLiteral("sqlite3 is not on the PATH"));
    return sqlite3;
}

Finished runSqlite3(const QString& sqlite3, const QString& path, const QString& sql, const QString& outputFile)
{
    // sqlite3 takes the database file and then the SQL as its two arguments.
    return runProcess(sqlite3, {path, sql}, outputFile);
}

QString findPsql()
{
    const QString psql = QStandardPaths::findExecutable(QStringLiteral("psql"));
    if (psql.isEmpty())
        fail(QStringLiteral("psql is not on the PATH; --server needs it as the peer"));
    return psql;
}

Finished runPsql(const QString& psql, const QString& uri, const QString& sql, const QString& outputFile)
{
    // The URI comes last as the connection string.
    return runProcess(psql, {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
                             QStringLiteral("-c"), sql, uri},
                      outputFile);
}

int runMain(int argc, char* argv[], const char* program, const QString& description, const QList<int>& defaultStudents,
            const std::function<int(const Options&)>& run)
{
    // The overload without a ServerOption never offers --server.
    return runMain(argc, argv, program, description, defaultStudents, ServerOption::NotOffered, run);
}

int runMain(int argc, char* argv[], const char* program, const QString& description, const QList<int>& defaultStudents,
            ServerOption server, const std::function<int(const Options&)>& run)
{
    QCoreApplication app(argc, argv);
    // The parser handles --help and malformed options itself in process(), before any bench code
    // runs.
    keepCNumericFormatting();
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    const CommonOptions common(defaultStudents, server);
    common.addTo(parser);
    parser.process(app);
    // Options are read inside the try, so a malformed --students or --runs prints the same message
    // and exit code 1 as a bench failure.
    try {
        return run(common.read(parser));
    } catch (const BenchError& error) {
        std::fprintf(stderr, "%s: %s\n", program, error.what());
        return 1;
    }
}

} // namespace Bench
