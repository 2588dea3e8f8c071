#include "DemoData.h"
#include "common/MessageBoxes.h"
#include "data/Schema.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "db/DbError.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QList<int> kDefaultStudents = {10'000, 100'000, 1'000'000};
constexpr int kDefaultRuns = 5;
constexpr int kMaxStudents = 10'000'000;
// Rows 0..40: more than the main grid shows on a large screen.
constexpr int kFirstScreenRows = 41;
constexpr int kTargetStudents = 1'000'000;
constexpr double kTargetRatio = 1.5;
constexpr double kTargetPeakMb = 300.0;
const QString kBuildConnection = QStringLiteral("velmora-bench-build");
const QString kCheckConnection = QStringLiteral("velmora-bench-check");

struct BenchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QString& message)
{
    throw BenchError(message.toStdString());
}

double megabytes(qint64 kilobytes)
{
    return double(kilobytes) * 1024.0 / 1e6;
}

// The high-water mark of a process's resident memory from its /proc status file, in kB; -1 if it cannot tell.
qint64 peakRssKb(const QString& statusFile = QStringLiteral("/proc/self/status"))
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

// Same count as `nproc`: the CPUs this process may run on.
int usableCpus()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return int(sysconf(_SC_NPROCESSORS_ONLN));
    return CPU_COUNT(&set);
}

// ---- the child: one open of the data module in a fresh process ----

int runChildOpen(const QString& path)
{
    // A failing connection must not wait for someone to click a box.
    MessageBoxes::Recorder boxes;
    const qint64 baseKb = peakRssKb();
    qint64 openNs = 0;
    qint64 rows = 0;
    qint64 screenChars = 0;
    try {
        QElapsedTimer timer;
        timer.start();
        const auto dm = std::make_unique<TDM>(path);
        DataSet* main = dm->tblMain;
        const int screenRows = std::min(kFirstScreenRows, main->recordCount());
        for (int row = 0; row < screenRows; ++row) {
            for (int field = 0; field < main->fieldCount(); ++field)
                screenChars += main->value(row, field).toString().size();
        }
        openNs = timer.nsecsElapsed();
        rows = main->recordCount();
    } catch (const DbError& error) {
        std::fprintf(stderr, "velmora-bench: opening %s failed: %s\n", qPrintable(path), error.what());
        return 1;
    }
    if (!boxes.shown.isEmpty()) {
        std::fprintf(stderr, "velmora-bench: opening %s showed: %s\n", qPrintable(path),
                     qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        return 1;
    }
    std::printf("open_ns=%lld peak_kb=%lld base_kb=%lld rows=%lld chars=%lld\n", openNs, peakRssKb(), baseKb, rows,
                screenChars);
    return 0;
}

// ---- running other processes ----

struct Finished {
    qint64 wallNs;
    qint64 peakKb;
    QByteArray output;
};

// Runs program to its end with standard output captured or thrown away. The wall
// time covers the whole process. The peak memory is read from /proc while the child
// is held at its exit under ptrace: wait4's ru_maxrss would also count the memory of
// this process, which the child had before its exec.
Finished runProcess(const QString& program, const QStringList& arguments, bool captureOutput)
{
    std::vector<QByteArray> encoded{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        encoded.push_back(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& item : encoded)
        argv.push_back(item.data());
    argv.push_back(nullptr);

    int outputFds[2] = {-1, -1};
    if (captureOutput)
        pipe2(outputFds, O_CLOEXEC);
    else
        outputFds[1] = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (outputFds[1] < 0)
        fail(QStringLiteral("cannot prepare the output of %1: %2")
                 .arg(program, QString::fromLocal8Bit(std::strerror(errno))));

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec: this process has threads.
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

    // The output is a line or two, well within the pipe's buffer, so it can wait until the end.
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

struct OpenFigures {
    qint64 openNs;
    qint64 peakKb;
    qint64 baseKb;
    // The whole child process, with its start-up and exit, as the tracer saw it.
    qint64 wallNs;
    qint64 tracedPeakKb;
};

OpenFigures measureOpen(const QString& path, int students)
{
    const Finished child =
        runProcess(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-open"), path}, true);
    QHash<QByteArray, qint64> figures;
    for (const QByteArray& pair : child.output.trimmed().split(' ')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals > 0)
            figures.insert(pair.left(equals), pair.mid(equals + 1).toLongLong());
    }
    if (!figures.contains("open_ns") || figures.value("peak_kb") <= 0)
        fail(QStringLiteral("unexpected output of the open: %1").arg(QString::fromLocal8Bit(child.output)));
    if (figures.value("rows") != students)
        fail(QStringLiteral("the open saw %1 students instead of %2").arg(figures.value("rows")).arg(students));
    if (figures.value("chars") <= 0)
        fail(QStringLiteral("the first screen of the grid came out empty"));
    return {figures.value("open_ns"), figures.value("peak_kb"), figures.value("base_kb"), child.wallNs, child.peakKb};
}

Finished measurePeer(const QString& sqlite3, const QString& path)
{
    return runProcess(sqlite3, {path, QStringLiteral("SELECT * FROM Main")}, false);
}

// ---- the databases ----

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

// Builds the database unless a complete one is already there; returns the seconds
// the build took, nothing when the file was reused.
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

// ---- the run ----

struct Options {
    QList<int> students;
    int runs = kDefaultRuns;
    QString keepDir;
};

struct Row {
    int students;
    std::optional<double> buildSeconds;
    double openMs;
    double peerMs;
    double openMb;
    double peerMb;
    double baseMb;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

Row benchStudents(const QString& sqlite3, const QString& dir, int students, int runs)
{
    const QString path = QDir(dir).filePath(QStringLiteral("Base-%1.mdb").arg(students));
    std::fprintf(stderr, "%d students: preparing %s\n", students, qPrintable(path));
    Row row{students, prepareDatabase(path, students), 0, 0, 0, 0, 0};

    // Unmeasured: brings the file, the bench and sqlite3 into the page cache for both sides alike.
    measureOpen(path, students);
    measurePeer(sqlite3, path);

    std::vector<double> openMs, peerMs, openMb, peerMb, baseMb;
    for (int run = 1; run <= runs; ++run) {
        const OpenFigures open = measureOpen(path, students);
        const Finished peer = measurePeer(sqlite3, path);
        openMs.push_back(open.openNs / 1e6);
        peerMs.push_back(peer.wallNs / 1e6);
        openMb.push_back(megabytes(open.peakKb));
        peerMb.push_back(megabytes(peer.peakKb));
        baseMb.push_back(megabytes(open.baseKb));
        std::fprintf(
            stderr,
            "  run %d: open %.1f ms, %.1f MB (whole child %.1f ms, %.1f MB at exit); sqlite3 %.1f ms, %.1f MB\n", run,
            openMs.back(), openMb.back(), open.wallNs / 1e6, megabytes(open.tracedPeakKb), peerMs.back(),
            peerMb.back());
    }
    row.openMs = median(openMs);
    row.peerMs = median(peerMs);
    row.openMb = median(openMb);
    row.peerMb = median(peerMb);
    row.baseMb = median(baseMb);
    return row;
}

void printTable(const QList<Row>& rows, int runs)
{
    std::printf("Opening the data module vs. `sqlite3 FILE \"SELECT * FROM Main\"` -- nproc %d, %d runs, medians\n",
                usableCpus(), runs);
    std::printf("%10s %9s %9s %9s %10s %9s %9s\n", "students", "build s", "open ms", "peer ms", "open/peer", "open MB",
                "peer MB");
    for (const Row& row : rows) {
        const QString build = row.buildSeconds ? QString::number(*row.buildSeconds, 'f', 2) : QStringLiteral("reused");
        std::printf("%10d %9s %9.1f %9.1f %10.2f %9.1f %9.1f\n", row.students, qPrintable(build), row.openMs,
                    row.peerMs, row.openMs / row.peerMs, row.openMb, row.peerMb);
    }
    double baseMb = 0;
    for (const Row& row : rows)
        baseMb = std::max(baseMb, row.baseMb);
    std::printf(
        "(open MB includes %.1f MB that the child process holds before the open starts: Qt and the libraries)\n",
        baseMb);

    const auto target =
        std::find_if(rows.begin(), rows.end(), [](const Row& row) { return row.students == kTargetStudents; });
    if (target == rows.end()) {
        std::printf("targets: not checked, they are set at %d students\n", kTargetStudents);
        return;
    }
    const double ratio = target->openMs / target->peerMs;
    std::printf("target at %d students: open within %.1fx of the peer: %s (%.2fx)\n", kTargetStudents, kTargetRatio,
                ratio <= kTargetRatio ? "PASS" : "MISS", ratio);
    std::printf("target at %d students: peak memory of the open under %.0f MB: %s (%.1f MB)\n", kTargetStudents,
                kTargetPeakMb, target->openMb < kTargetPeakMb ? "PASS" : "MISS", target->openMb);
}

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

int runBench(const Options& options)
{
    std::optional<QTemporaryDir> temporary;
    QString dir = options.keepDir;
    if (dir.isEmpty()) {
        temporary.emplace();
        if (!temporary->isValid())
            fail(QStringLiteral("cannot create a temporary directory: %1").arg(temporary->errorString()));
        dir = temporary->path();
    } else if (!QDir().mkpath(dir)) {
        fail(QStringLiteral("cannot create %1").arg(dir));
    }

    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty())
        fail(QStringLiteral("sqlite3 is not on the PATH"));

    QList<Row> rows;
    for (int students : options.students)
        rows.append(benchStudents(sqlite3, dir, students, options.runs));
    printTable(rows, options.runs);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times opening the data module on generated databases against sqlite3 reading the same table."));
    parser.addHelpOption();
    const QCommandLineOption studentsOption(QStringLiteral("students"),
                                            QStringLiteral("Student counts, comma-separated (10000,100000,1000000)."),
                                            QStringLiteral("list"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Measured runs per count (5)."),
                                        QStringLiteral("n"));
    const QCommandLineOption keepOption(QStringLiteral("keep"),
                                        QStringLiteral("Keep the databases in dir and reuse them next time."),
                                        QStringLiteral("dir"));
    QCommandLineOption childOption(QStringLiteral("child-open"), QString(), QStringLiteral("path"));
    childOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOptions({studentsOption, runsOption, keepOption, childOption});
    parser.process(app);

    if (parser.isSet(childOption))
        return runChildOpen(parser.value(childOption));

    try {
        Options options;
        options.students =
            parser.isSet(studentsOption) ? parseStudents(parser.value(studentsOption)) : kDefaultStudents;
        if (parser.isSet(runsOption)) {
            bool ok = false;
            options.runs = parser.value(runsOption).toInt(&ok);
            if (!ok || options.runs < 1)
                fail(QStringLiteral("--runs takes a positive count, not \"%1\"").arg(parser.value(runsOption)));
        }
        options.keepDir = parser.value(keepOption);
        return runBench(options);
    } catch (const BenchError& error) {
        std::fprintf(stderr, "velmora-bench: %s\n", error.what());
        return 1;
    }
}
