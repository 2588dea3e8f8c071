/*
 * Benchmarks opening the program's data module on generated databases of several student counts.
 * It compares the open against sqlite3 selecting the whole Main table and, with the server option,
 * against psql on a PostgreSQL copy. Each open runs in a fresh child started as this same
 * executable with --child-open. The child times the construction of TDM plus a read of the first
 * screen of cells, and prints key=value figures that measureOpen parses and checks. benchStudents
 * warms up once, keeps the medians of the timed runs, and printTable and printServerTable print
 * them with targets set at one million students.
 */
#include "BenchSupport.h"
#include "common/MessageBoxes.h"
#include "common/NumericLocale.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "db/DbError.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace Bench;

// Includes kTargetStudents, so the targets are checked when no counts are given.
const QList<int> kDefaultStudents = {10'000, 100'000, 1'000'000};
// Rows 0..40: more than the main grid shows on a large screen.
constexpr int kFirstScreenRows = 41;
// The targets are checked only on the row whose count equals this exactly.
constexpr int kTargetStudents = 1'000'000;
// The open may take at most 1.5 times the sqlite3 time, and its peak memory must stay under 300
// MB.
constexpr double kTargetRatio = 1.5;
constexpr double kTargetPeakMb = 300.0;
// On the server, the open may take at most 1.5 times psql's time.
constexpr double kTargetServerRatio = 1.5;
// What sqlite3 reads from the file, as the server needs it: the table's name holds capitals.
const QString kPsqlSql = QStringLiteral("SELECT * FROM \"Main\"");

// Kilobytes become decimal megabytes via bytes: 300,000 kB is 307,200,000 bytes, or 307.2 MB.
double megabytes(qint64 kilobytes)
{
    return double(kilobytes) * 1024.0 / 1e6;
}

// ---- the child: one open of the data module in a fresh process ----

int runChildOpen(const QString& path)
{
    // A failing connection must not wait for someone to click a box.
    MessageBoxes::Recorder boxes;
    // Taken before the open, this is the peak the process has reached with Qt and the libraries
    // loaded; the table prints it as what open MB includes.
    const qint64 baseKb = peakRssKb();
    qint64 openNs = 0;
    qint64 rows = 0;
    qint64 screenChars = 0;
    try {
        QElapsedTimer timer;
        timer.start();
        // The timer covers constructing TDM and reading the first screen. The module is destroyed
        // only when the try block ends, after openNs is taken, so closing it is never timed.
        const auto dm = std::make_unique<TDM>(path);
        DataSet* main = dm->tblMain;
        // At most 41 rows are read, and fewer on a shorter list: a list of 10 students reads all
        // 10.
        const int screenRows = std::min(kFirstScreenRows, main->recordCount());
        for (int row = 0; row < screenRows; ++row) {
            for (int field = 0; field < main->fieldCount(); ++field)
                screenChars += main->value(row, field).toString().size();
        }
        openNs = timer.nsecsElapsed();
        // The full count is read after the timer stops and must equal the students the parent
        // asked for.
        rows = main->recordCount();
    } catch (const DbError& error) {
        std::fprintf(stderr, "velmora-bench: opening %s failed: %s\n", qPrintable(path), error.what());
        return 1;
    }
    // Any recorded box counts as a failed open, even without an exception, since the child must
    // not report figures for an open that complained.
    if (!boxes.shown.isEmpty()) {
        std::fprintf(stderr, "velmora-bench: opening %s showed: %s\n", qPrintable(path),
                     qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        return 1;
    }
    // Everything goes on one line of key=value pairs. peak_kb is read after the open, so it
    // includes base_kb.
    std::printf("open_ns=%lld peak_kb=%lld base_kb=%lld rows=%lld chars=%lld\n", openNs, peakRssKb(), baseKb, rows,
                screenChars);
    return 0;
}

// openNs, peakKb and baseKb come from the child's own line, while wallNs and tracedPeakKb come
// from the Finished record of runProcess.
struct OpenFigures {
    qint64 openNs;
    qint64 peakKb;
    qint64 baseKb;
    // The whole child process, with its start-up and exit, as the tracer saw it.
    qint64 wallNs;
    qint64 tracedPeakKb;
};

// path is either the database file or the server copy's URI, and the child opens whichever it is
// given. The parent rejects a wrong row count, empty first screen or missing figure.
OpenFigures measureOpen(const QString& path, int students)
{
    const Finished child = runProcess(QCoreApplication::applicationFilePath(), {QStringLiteral("--child-open"), path});
    const QHash<QByteArray, qint64> figures = figuresOf(child.output);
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
    // Here the unquoted table name is used, unlike kPsqlSql.
    return runSqlite3(sqlite3, path, QStringLiteral("SELECT * FROM Main"));
}

Finished measureServerPeer(const QString& psql, const QString& uri)
{
    return runPsql(psql, uri, kPsqlSql);
}

// ---- the run ----

// The same open on the server's copy of the database.
struct ServerFigures {
    double copySeconds;
    double openMs;
    double openMb;
    // psql reading the same table on the server.
    double psqlMs;
    double psqlMb;
};

// buildSeconds is empty when prepareDatabase reused an existing file, and printTable then shows
// "reused". server is empty without the server option.
struct Row {
    int students;
    std::optional<double> buildSeconds;
    double openMs;
    double peerMs;
    double openMb;
    double peerMb;
    double baseMb;
    std::optional<ServerFigures> server;
};

// Returns the medians of one count. The copy to the server is made once, before the warm-up, and
// its time is reported rather than measured per run.
Row benchStudents(const QString& sqlite3, const QString& dir, int students, int runs, Server* server)
{
    const QString path = databasePath(dir, students);
    std::fprintf(stderr, "%d students: preparing %s\n", students, qPrintable(path));
    Row row{students, prepareDatabase(path, students), 0, 0, 0, 0, 0, std::nullopt};
    std::optional<ServerDatabase> copy;
    QString psql;
    if (server) {
        psql = findPsql();
        copy = server->copy(path, students);
    }

    // Unmeasured: brings the file, the bench and sqlite3 into the page cache for both sides alike,
    // and the tables into the server's buffers.
    measureOpen(path, students);
    measurePeer(sqlite3, path);
    if (copy) {
        measureOpen(copy->uri, students);
        measureServerPeer(psql, copy->uri);
    }

    // Each column keeps its own runs, and the medians are taken separately, so the printed ratios
    // are ratios of medians.
    std::vector<double> openMs, peerMs, openMb, peerMb, baseMb, serverMs, serverMb, psqlMs, psqlMb;
    for (int run = 1; run <= runs; ++run) {
        // The open and the peer alternate within each run, so a slow spell on the machine hits
        // both sides.
        const OpenFigures open = measureOpen(path, students);
        const Finished peer = measurePeer(sqlite3, path);
        openMs.push_back(open.openNs / 1e6);
        // The peer's figure is its whole process wall time, while ours is only the open measured
        // inside the child, without start-up and exit.
        peerMs.push_back(peer.wallNs / 1e6);
        // The open's MB is the child's own peak, including its base.
        openMb.push_back(megabytes(open.peakKb));
        peerMb.push_back(megabytes(peer.peakKb));
        baseMb.push_back(megabytes(open.baseKb));
        std::fprintf(stderr,
                     "  run %d: open %.1f ms, %.1f MB (whole child %.1f ms, %.1f MB at exit); sqlite3 %.1f ms, %.1f MB",
                     run, openMs.back(), openMb.back(), open.wallNs / 1e6, megabytes(open.tracedPeakKb), peerMs.back(),
                     peerMb.back());
        if (copy) {
            // The server open follows the file's within the same run, in a separate child.
            const OpenFigures onServer = measureOpen(copy->uri, students);
            serverMs.push_back(onServer.openNs / 1e6);
            serverMb.push_back(megabytes(onServer.peakKb));
            const Finished serverPeer = measureServerPeer(psql, copy->uri);
            psqlMs.push_back(serverPeer.wallNs / 1e6);
            psqlMb.push_back(megabytes(serverPeer.peakKb));
            std::fprintf(stderr, "; on the server %.1f ms, %.1f MB (whole child %.1f ms); psql %.1f ms, %.1f MB",
                         serverMs.back(), serverMb.back(), onServer.wallNs / 1e6, psqlMs.back(), psqlMb.back());
        }
        std::fprintf(stderr, "\n");
    }
    row.openMs = median(openMs);
    row.peerMs = median(peerMs);
    row.openMb = median(openMb);
    row.peerMb = median(peerMb);
    row.baseMb = median(baseMb);
    if (copy)
        row.server = ServerFigures{copy->copySeconds, median(serverMs), median(serverMb), median(psqlMs),
                                   median(psqlMb)};
    return row;
}

// Printed under the main table with --server: the same runs' open on the file next to the server's.
void printServerTable(const QList<Row>& rows, int runs)
{
    std::printf(
        "\nOpening the data module on a PostgreSQL server on this machine vs. on the file -- nproc %d, %d runs, "
        "medians\n",
        usableCpus(), runs);
    std::printf("%10s %9s %9s %10s %12s %9s %10s %9s %12s %9s\n", "students", "copy s", "file ms", "server ms",
                "server/file", "file MB", "server MB", "psql ms", "server/psql", "psql MB");
    for (const Row& row : rows) {
        // Rows measured without a server copy are left out of this table.
        if (!row.server)
            continue;
        std::printf("%10d %9.2f %9.1f %10.1f %12.2f %9.1f %10.1f %9.1f %12.2f %9.1f\n", row.students,
                    row.server->copySeconds, row.openMs, row.server->openMs, row.server->openMs / row.openMs,
                    row.openMb, row.server->openMb, row.server->psqlMs, row.server->openMs / row.server->psqlMs,
                    row.server->psqlMb);
    }
    std::printf("(file ms and file MB are the open ms and open MB above; server MB is the child alone, without the "
                "server's own processes; psql is `psql -X -q -A -t -c '%s' URI` with its output sent to /dev/null)\n",
                qPrintable(kPsqlSql));
    for (const Row& row : rows) {
        if (!row.server || row.students != kTargetStudents)
            continue;
        // The open on the server is divided by psql's time: 900 ms against 700 ms is 1.29x, which
        // passes under 1.5.
        const double ratio = row.server->openMs / row.server->psqlMs;
        std::printf("target at %d students: open on the server within %.1fx of psql: %s (%.2fx)\n", kTargetStudents,
                    kTargetServerRatio, ratio <= kTargetServerRatio ? "PASS" : "MISS", ratio);
    }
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
    // The largest base over all counts is printed once, as the share of open MB that exists before
    // the open.
    double baseMb = 0;
    for (const Row& row : rows)
        baseMb = std::max(baseMb, row.baseMb);
    std::printf(
        "(open MB includes %.1f MB that the child process holds before the open starts: Qt and the libraries)\n",
        baseMb);

    // The target row is looked up by exact count; without it, only a note is printed and the
    // function returns.
    const auto target =
        std::find_if(rows.begin(), rows.end(), [](const Row& row) { return row.students == kTargetStudents; });
    if (target == rows.end()) {
        std::printf("targets: not checked, they are set at %d students\n", kTargetStudents);
        return;
    }
    // 1,200 ms of open against 1,000 ms of sqlite3 gives 1.20x, which passes.
    const double ratio = target->openMs / target->peerMs;
    std::printf("target at %d students: open within %.1fx of the peer: %s (%.2fx)\n", kTargetStudents, kTargetRatio,
                ratio <= kTargetRatio ? "PASS" : "MISS", ratio);
    // The comparison is strict: exactly 300 MB is a MISS.
    std::printf("target at %d students: peak memory of the open under %.0f MB: %s (%.1f MB)\n", kTargetStudents,
                kTargetPeakMb, target->openMb < kTargetPeakMb ? "PASS" : "MISS", target->openMb);
}

int runBench(const Options& options)
{
    // Passes the sqlite3 found on this machine to every benchStudents call.
    return benchFileAndServer(options, findSqlite3(), benchStudents, printTable, printServerTable);
}

} // namespace

// This bench parses its own command line instead of going through runMain, because the hidden
// child option has to be recognised.
int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    keepCNumericFormatting();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times opening the data module on generated databases against sqlite3 reading the same table, "
                       "and with --server on a PostgreSQL server against the file."));
    parser.addHelpOption();
    const CommonOptions common(kDefaultStudents, ServerOption::Offered);
    common.addTo(parser);
    // The option takes the database path or URI as its value and is hidden from help, as only this
    // program starts the child.
    QCommandLineOption childOption(QStringLiteral("child-open"), QString(), QStringLiteral("path"));
    childOption.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(childOption);
    parser.process(app);

    // The child returns here, before the common options are read.
    if (parser.isSet(childOption))
        return runChildOpen(parser.value(childOption));

    try {
        return runBench(common.read(parser));
    } catch (const BenchError& error) {
        std::fprintf(stderr, "velmora-bench: %s\n", error.what());
        return 1;
    }
}
