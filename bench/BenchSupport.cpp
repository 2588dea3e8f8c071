#include "BenchSupport.h"

#include "DemoData.h"
#include "data/Schema.h"
#include "db/DbError.h"

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Bench {

namespace {

constexpr int kMaxStudents = 10'000'000;
const QString kBuildConnection = QStringLiteral("velmora-bench-build");
const QString kCheckConnection = QStringLiteral("velmora-bench-check");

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

QString joined(const QList<int>& counts)
{
    QStringList items;
    for (int count : counts)
        items.append(QString::number(count));
    return items.join(QLatin1Char(','));
}

void forgetConnection(QSqlDatabase& db, const QString& name)
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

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

} // namespace

void fail(const QString& message)
{
    throw BenchError(message.toStdString());
}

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

int usableCpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return int(sysconf(_SC_NPROCESSORS_ONLN));
    return CPU_COUNT(&set);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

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

CommonOptions::CommonOptions(const QList<int>& defaultStudents)
    : m_defaultStudents(defaultStudents)
    , m_students(QStringLiteral("students"),
                 QStringLiteral("Student counts, comma-separated (%1).").arg(joined(defaultStudents)),
                 QStringLiteral("list"))
    , m_runs(QStringLiteral("runs"), QStringLiteral("Measured runs per count (%1).").arg(Options().runs),
             QStringLiteral("n"))
    , m_keep(QStringLiteral("keep"), QStringLiteral("Keep the databases in dir and reuse them next time."),
             QStringLiteral("dir"))
{
}

void CommonOptions::addTo(QCommandLineParser& parser) const
{
    parser.addOptions({m_students, m_runs, m_keep});
}

Options CommonOptions::read(const QCommandLineParser& parser) const
{
    Options options;
    options.students = parser.isSet(m_students) ? parseStudents(parser.value(m_students)) : m_defaultStudents;
    if (parser.isSet(m_runs)) {
        bool ok = false;
        options.runs = parser.value(m_runs).toInt(&ok);
        if (!ok || options.runs < 1)
            fail(QStringLiteral("--runs takes a positive count, not \"%1\"").arg(parser.value(m_runs)));
    }
    options.keepDir = parser.value(m_keep);
    return options;
}

// ---- the databases ----

DatabaseDir::DatabaseDir(const QString& keepDir)
    : m_path(keepDir)
{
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
    return QDir(dir).filePath(QStringLiteral("Base-%1.mdb").arg(students));
}

std::optional<double> prepareDatabase(const QString& path, int students)
{
    if (QFile::exists(path)) {
        if (studentsIn(path) == students)
            return std::nullopt;
        // An interrupted build leaves the schema with empty tables.
        if (!QFile::remove(path))
            fail(QStringLiteral("cannot replace %1").arg(path));
    }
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
        fail(QStringLiteral("building %1 failed: %2").arg(path, error.message()));
    }
    return timer.nsecsElapsed() / 1e9;
}

// ---- running other processes ----

// The peak memory is read from /proc while the child is held at its exit under
// ptrace: wait4's ru_maxrss would also count the memory of this process, which the
// child had before its exec.
Finished runProcess(const QString& program, const QStringList& arguments, const QString& outputFile)
{
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& item : encoded)
        argv.push_back(item.data());
    argv.push_back(nullptr);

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
    close(outputFds[1]);
    if (pid < 0) {
        if (captureOutput)
            close(outputFds[0]);
        fail(QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    }

    qint64 peakKb = -1;
    bool optionsSet = false;
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("waitpid: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (!WIFSTOPPED(status))
            break;
        int signal = 0;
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
    const qint64 wallNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();

    QByteArray output;
    if (captureOutput) {
        char buffer[4096];
        ssize_t got = 0;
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
    if (WEXITSTATUS(status) != 0)
        fail(QStringLiteral("%1 exited with code %2").arg(program).arg(WEXITSTATUS(status)));
    if (peakKb <= 0)
        fail(QStringLiteral("cannot read the peak memory of %1 at its exit (is ptrace allowed?)").arg(program));
    return {wallNs, peakKb, output};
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
    return runProcess(sqlite3, {path, sql}, outputFile);
}

int runMain(int argc, char* argv[], const char* program, const QString& description, const QList<int>& defaultStudents,
            const std::function<int(const Options&)>& run)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(description);
    parser.addHelpOption();
    const CommonOptions common(defaultStudents);
    common.addTo(parser);
    parser.process(app);
    try {
        return run(common.read(parser));
    } catch (const BenchError& error) {
        std::fprintf(stderr, "%s: %s\n", program, error.what());
        return 1;
    }
}

} // namespace Bench
