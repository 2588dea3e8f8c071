#pragma once

#include <QByteArray>
#include <QCommandLineOption>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>

#include <optional>
#include <stdexcept>
#include <vector>

class QCommandLineParser;

// What the benchmarks share: the command line, the generated databases, running
// other programs with their wall time and peak memory, and medians.
namespace Bench {

struct BenchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QString& message);

// The high-water mark of a process's resident memory from its /proc status file, in kB; -1 if it cannot tell.
qint64 peakRssKb(const QString& statusFile = QStringLiteral("/proc/self/status"));

// Linux 4.0 and later: sets this process's VmHWM back to its resident memory of the moment,
// so that the next reading is the peak of what follows; false when the kernel refuses.
bool resetPeakRss();

// Same count as `nproc`: the CPUs this process may run on.
int usableCpus();

double median(std::vector<double> values);

// The figures of a line such as "open_ns=123 rows=10", as the child processes print them.
QHash<QByteArray, qint64> figuresOf(const QByteArray& line);

// ---- the command line ----

struct Options {
    QList<int> students;
    int runs = 5;
    QString keepDir;
    // Also on a throw-away PostgreSQL server, next to the file.
    bool server = false;
};

// Whether a benchmark offers --server.
enum class ServerOption { NotOffered, Offered };

// --students, --runs and --keep, which every benchmark takes, and --server where offered.
class CommonOptions {
public:
    explicit CommonOptions(const QList<int>& defaultStudents, ServerOption server = ServerOption::NotOffered);

    void addTo(QCommandLineParser& parser) const;
    // Throws BenchError on a malformed value.
    Options read(const QCommandLineParser& parser) const;

private:
    QList<int> m_defaultStudents;
    QCommandLineOption m_students;
    QCommandLineOption m_runs;
    QCommandLineOption m_keep;
    ServerOption m_serverOffered;
    QCommandLineOption m_server;
};

// ---- the databases ----

// The directory of the databases: the one --keep names, created if need be, or a
// temporary one that goes away with this object.
class DatabaseDir {
public:
    explicit DatabaseDir(const QString& keepDir);
    QString path() const { return m_path; }

private:
    std::optional<QTemporaryDir> m_temporary;
    QString m_path;
};

// The same name in every benchmark, so that --keep shares the files between them.
QString databasePath(const QString& dir, int students);

// Builds the database unless a complete one is already there; returns the seconds
// the build took, nothing when the file was reused.
std::optional<double> prepareDatabase(const QString& path, int students);

// ---- the server ----

// A generated database copied onto the server.
struct ServerDatabase {
    // The server's database with the search path set to a schema of its own.
    QString uri;
    // copyDatabase() alone, without the VACUUM ANALYZE that follows it.
    double copySeconds;
};

// A throw-away PostgreSQL server, started with scripts/test-server and stopped and
// removed with this object, also when the bench fails or is interrupted by SIGINT,
// SIGTERM or SIGHUP. While it runs, PGPASSFILE names its password file, so the
// children find the password too.
class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Copies the file database into a new schema of the server's database and leaves it
    // vacuumed and analysed, as autovacuum would leave it after a while.
    ServerDatabase copy(const QString& path, int students);

private:
    QString m_stateDir;
    QString m_uri;
    int m_schemas = 0;
};

// Measures every student count of the options, on the file and, with --server, also on a
// server started for the run, then prints the file's table and the server's. A count
// gives one row of the tables or several (Measured is then a list of them).
template <class Row, class Measured>
int benchFileAndServer(const Options& options, const QString& sqlite3,
                       Measured (*benchStudents)(const QString& sqlite3, const QString& dir, int students, int runs,
                                                 Server* server),
                       void (*printTable)(const QList<Row>& rows, int runs),
                       void (*printServerTable)(const QList<Row>& rows, int runs))
{
    const DatabaseDir dir(options.keepDir);
    std::optional<Server> server;
    if (options.server)
        server.emplace();

    QList<Row> rows;
    for (int students : options.students)
        rows.append(benchStudents(sqlite3, dir.path(), students, options.runs, server ? &*server : nullptr));
    printTable(rows, options.runs);
    if (server)
        printServerTable(rows, options.runs);
    return 0;
}

// ---- running other processes ----

struct Finished {
    qint64 wallNs;
    qint64 peakKb;
    QByteArray output;
    // CLOCK_MONOTONIC just before the fork, in ns: the child can time itself from its start.
    qint64 forkedNs;
};

inline const QString kDiscard = QStringLiteral("/dev/null");

// Runs program to its end. Its standard output goes to outputFile, or, when that is
// empty, into Finished::output, which must stay within a pipe's buffer as it is read
// only after the exit. The wall time covers the whole process, the peak memory is
// read at its exit.
Finished runProcess(const QString& program, const QStringList& arguments, const QString& outputFile = {});

// The sqlite3 command-line program from the PATH.
QString findSqlite3();

// sqlite3 FILE SQL.
Finished runSqlite3(const QString& sqlite3, const QString& path, const QString& sql,
                    const QString& outputFile = kDiscard);

// psql from the PATH, the peer of the server.
QString findPsql();

// psql -X -q -A -t -c SQL URI: one line a row, no headers, no start-up file. The URI carries the
// search path, PGPASSFILE the password.
Finished runPsql(const QString& psql, const QString& uri, const QString& sql, const QString& outputFile = kDiscard);

// The main() of a benchmark: parses the common options, runs the bench and turns a
// BenchError into a message and exit code 1.
int runMain(int argc, char* argv[], const char* program, const QString& description, const QList<int>& defaultStudents,
            const std::function<int(const Options&)>& run);
int runMain(int argc, char* argv[], const char* program, const QString& description, const QList<int>& defaultStudents,
            ServerOption server, const std::function<int(const Options&)>& run);

} // namespace Bench
