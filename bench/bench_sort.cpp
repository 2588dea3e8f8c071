/*
 * Times how long the main grid takes to sort when a column title is clicked, and compares it with
 * the sqlite3 shell sorting the same table by name. The program runs in one of two roles. Started
 * with the child option, a database path and a column title, it builds the whole form set
 * offscreen and clicks the title three times: ascending, descending, then back to read order. It
 * checks each result and prints the timings, the peak memory and the first and last values.
 * Otherwise it prepares a database for each student count and, for each column, starts itself as
 * that child again and again, each time followed by an sqlite3 run, then prints medians and checks
 * the targets. A fresh child per run keeps each peak-memory figure to that run alone, since the
 * peak is counted for the whole process.
 */
#include "BenchSupport.h"
#include "BenchWidgets.h"
#include "app/Application.h"
#include "app/FormSet.h"
#include "common/MessageBoxes.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "dbwidgets/DbGrid.h"
#include "forms/TfrmMain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHeaderView>

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace Bench;

// The student counts run by default; the targets below are checked only on rows of exactly
// kTargetStudents, so with other counts alone they print as not checked.
const QList<int> kDefaultStudents = {100'000, 1'000'000};
constexpr int kTargetStudents = 1'000'000;
// A pass needs the median ascending sort to take at most twice sqlite3's median time; the memory
// target, strictly under, applies to the peak after all three clicks.
constexpr double kTargetRatio = 2.0;
constexpr double kTargetPeakMb = 300.0;
// The first argument that makes the program act as the child; exactly the database path and the
// column title must follow it.
constexpr char kChildOption[] = "--child-sort";

// The columns sorted, by their titles in the main grid; the peer sorts by the name in both.
const std::array<const char*, 2> kColumns = {"ФИО", "Дата_рождения"};
// The peer sorts by name only, so the birth-date rows compare our birth-date sort with sqlite3's
// name sort.
const QString kPeerSql = QStringLiteral("SELECT * FROM Main ORDER BY ФИО");

// Kilobytes of 1024 bytes to megabytes of a million bytes: 292,969 kB gives 300,000,256 bytes,
// printed as 300.0 MB.
double megabytes(qint64 kilobytes)
{
    return double(kilobytes) * 1024.0 / 1e6;
}

// ---- the child: the program on one database, three clicks on one title ----

// From the click to the grid painted: what the event loop does after the click, then the
// grid's and its titles' paint, which the window system would ask for next.
qint64 timedClick(DbGrid* grid, int column)
{
    QElapsedTimer timer;
    timer.start();
    clickTitle(grid, column);
    QCoreApplication::processEvents();
    // repaint() paints at once rather than posting an update, so both paints fall inside the timed
    // span.
    grid->horizontalHeader()->viewport()->repaint();
    grid->viewport()->repaint();
    return timer.nsecsElapsed();
}

int runChildSort(int argc, char* argv[])
{
    // Set before the Application is built, since Qt picks its platform plugin then; the child
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    // While this recorder lives, every box is recorded instead of shown, so no modal box can stop
    // the offscreen run; any recorded box fails the run below.
    MessageBoxes::Recorder boxes;
    const QString path = QFile::decodeName(argv[2]);
    const QString title = QString::fromUtf8(argv[3]);
    const auto failed = [&](const QString& what) {
        std::fprintf(stderr, "velmora-bench-sort: %s on %s\n", qPrintable(what), qPrintable(path));
        return 1;
    };
    try {
        FormSet forms(path);
        forms.create();
        frmMain->showMaximized();
        // Pending show and layout events run here, and the forced paint follows, so the first
        // timed click does not pay for the window's first paint.
        QCoreApplication::processEvents();
        DbGrid* grid = frmMain->dbgrd1;
        grid->viewport()->repaint();
        const int column = columnTitled(grid, title);
        if (column < 0)
            return failed(QStringLiteral("the main grid has no column %1").arg(title));
        DataSet* main = DM->tblMain;
        const int field = main->fieldByName(title)->index();
        // Row 0's value before any click: the read order the third click must bring back.
        const QString firstAsRead = main->value(0, field).toString();
        // The peak with everything loaded but nothing sorted; the peak just after the ascending
        // sort is taken next.
        const qint64 heldKb = peakRssKb();

        const qint64 ascendingNs = timedClick(grid, column);
        const qint64 peakKb = peakRssKb();
        // The first click must leave the data set sorted by this column's field, ascending.
        if (main->sortField() != field || main->sortOrder() != Qt::AscendingOrder)
            return failed(QStringLiteral("the first click did not sort ascending"));
        const QString first = grid->model()->index(0, column).data().toString();
        // The last row's value in ascending order, which the descending order must show first.
        const QString last = grid->model()->index(main->recordCount() - 1, column).data().toString();
        const qint64 descendingNs = timedClick(grid, column);
        if (grid->model()->index(0, column).data().toString() != last)
            return failed(QStringLiteral("the second click did not reverse the order"));
        const qint64 restoreNs = timedClick(grid, column);
        // A sort field of -1 means no sort is applied; row 0 must again hold the value read before
        // any click.
        if (main->sortField() != -1 || main->value(0, field).toString() != firstAsRead)
            return failed(QStringLiteral("the third click did not bring back the order the rows were read in"));
        if (!boxes.shown.isEmpty())
            return failed(QStringLiteral("a box was shown: %1").arg(boxes.texts().join(QStringLiteral(" | "))));
        // One line of key=value figures for the parent to parse, then the first and last values of
        // the ascending order, each on a line of its own.
        std::printf("ascending_ns=%lld descending_ns=%lld restore_ns=%lld held_kb=%lld peak_kb=%lld "
                    "final_peak_kb=%lld rows=%d\n",
                    ascendingNs, descendingNs, restoreNs, heldKb, peakKb, peakRssKb(), main->recordCount());
        std::printf("first=%s\nlast=%s\n", first.toUtf8().constData(), last.toUtf8().constData());
        std::fflush(stdout);
    } catch (const std::exception& error) {
        // An exception from building the form set or from the data set ends the child with status
        // 1 and a message on stderr.
        return failed(QString::fromUtf8(error.what()));
    }
    return 0;
}

// ---- the parent ----

struct Sort {
    double ascendingMs;
    double descendingMs;
    double restoreMs;
    // The child's peak memory after all three clicks.
    double peakMb;
    // The child's peak memory before the first click.
    double heldMb;
    QByteArray first;
    QByteArray last;
};

// One measurement in a fresh child process; its nanoseconds become milliseconds and its kilobytes
// megabytes.
Sort runOurs(const QString& path, int students, const char* title)
{
    const Finished child = runProcess(QCoreApplication::applicationFilePath(),
                                      {QString::fromLatin1(kChildOption), path, QString::fromUtf8(title)});
    const QList<QByteArray> lines = child.output.split('\n');
    const QHash<QByteArray, qint64> figures = figuresOf(lines.value(0));
    // Fewer than three lines, or no ascending_ns, means the child failed or printed something
    // else; its whole output is quoted.
    if (lines.size() < 3 || !figures.contains("ascending_ns"))
        fail(QStringLiteral("unexpected output of the sort: %1").arg(QString::fromLocal8Bit(child.output)));
    // A missing rows figure reads as 0 from the hash, so it fails this check too.
    if (figures.value("rows") != students)
        fail(QStringLiteral("the grid held %1 students instead of %2").arg(figures.value("rows")).arg(students));
    // mid(6) and mid(5) drop the "first=" and "last=" prefixes.
    return {figures.value("ascending_ns") / 1e6, figures.value("descending_ns") / 1e6,
            figures.value("restore_ns") / 1e6, megabytes(figures.value("final_peak_kb")),
            megabytes(figures.value("held_kb")), lines[1].mid(6),
            lines[2].mid(5)};
}

// One printed line, for one student count and one column; oursMs and oursMb are the ascending sort
// and the peak after the clicks.
struct Row {
    int students;
    const char* column;
    double oursMs;
    double descendingMs;
    double restoreMs;
    double peerMs;
    double oursMb;
    double heldMb;
    double peerMb;
};

// For one student count: prepares its database, then for each column does one unmeasured child run
// and `runs` measured rounds, each round a child run followed by an sqlite3 run.
QList<Row> benchStudents(const QString& sqlite3, const QString& dir, int students, int runs, Server*)
{
    const QString path = databasePath(dir, students);
    std::fprintf(stderr, "%d students: preparing %s\n", students, qPrintable(path));
    prepareDatabase(path, students);
    // Unmeasured: the file and both programs into the page cache.
    runSqlite3(sqlite3, path, kPeerSql);
    QList<Row> rows;
    for (const char* column : kColumns) {
        // A warm-up that is not counted; its first and last values go to stderr so the sort can be
        // checked by eye.
        const Sort warm = runOurs(path, students, column);
        std::fprintf(stderr, "  %s: first %s, last %s\n", column, warm.first.constData(), warm.last.constData());
        std::vector<double> ours, descending, restore, peer, oursMb, heldMb, peerMb;
        for (int run = 1; run <= runs; ++run) {
            const Sort sort = runOurs(path, students, column);
            const Finished peerRun = runSqlite3(sqlite3, path, kPeerSql);
            ours.push_back(sort.ascendingMs);
            descending.push_back(sort.descendingMs);
            restore.push_back(sort.restoreMs);
            oursMb.push_back(sort.peakMb);
            heldMb.push_back(sort.heldMb);
            peer.push_back(peerRun.wallNs / 1e6);
            peerMb.push_back(megabytes(peerRun.peakKb));
            std::fprintf(stderr,
                         "  %s run %d: ascending %.1f ms, descending %.1f ms, read order %.1f ms, %.1f MB "
                         "(%.1f MB before); sqlite3 %.1f ms, %.1f MB\n",
                         column, run, ours.back(), descending.back(), restore.back(), oursMb.back(), heldMb.back(),
                         peer.back(), peerMb.back());
        }
        // Each figure is the median of its own series, so one row may mix figures from different
        // runs.
        rows.append({students, column, median(ours), median(descending), median(restore), median(peer),
                     median(oursMb), median(heldMb), median(peerMb)});
    }
    return rows;
}

void printTable(const QList<Row>& rows, int runs)
{
    std::printf("Sorting the main grid by a click on a title vs. `sqlite3 FILE \"%s\"` -- nproc %d, %d runs, "
                "medians\n",
                qPrintable(kPeerSql), usableCpus(), runs);
    std::printf("%10s %-14s %9s %9s %9s %9s %10s %9s %9s %9s\n", "students", "column", "asc ms", "desc ms",
                "back ms", "peer ms", "asc/peer", "held MB", "peak MB", "peer MB");
    for (const Row& row : rows) {
        // leftJustified pads by characters. A Cyrillic title takes two bytes per letter in UTF-8,
        // and %-14s counts bytes, so it would leave the column short. "ФИО" becomes 14 characters,
        // 17 bytes.
        std::printf("%10d %-14s %9.1f %9.1f %9.1f %9.1f %10.2f %9.1f %9.1f %9.1f\n", row.students,
                    QString::fromUtf8(row.column).leftJustified(14).toUtf8().constData(), row.oursMs,
                    row.descendingMs, row.restoreMs, row.peerMs, row.oursMs / row.peerMs, row.heldMb, row.oursMb,
                    row.peerMb);
    }
    std::printf("(held MB is the program's peak before the first click, with the form set and every student held; "
                "peak MB its peak after the three clicks)\n");
    bool checked = false;
    for (const Row& row : rows) {
        if (row.students != kTargetStudents)
            continue;
        checked = true;
        // For example, 900 ms against the peer's 500 ms gives 1.80, a pass; 1100 ms gives 2.20, a
        // miss.
        const double ratio = row.oursMs / row.peerMs;
        std::printf("target at %d students, %s: sort within %.1fx of the peer: %s (%.2fx); peak memory under %.0f MB: "
                    "%s (%.1f MB)\n",
                    kTargetStudents, row.column, kTargetRatio, ratio <= kTargetRatio ? "PASS" : "MISS", ratio,
                    kTargetPeakMb, row.oursMb < kTargetPeakMb ? "PASS" : "MISS", row.oursMb);
    }
    // No row at kTargetStudents was run.
    if (!checked)
        std::printf("targets: not checked, they are set at %d students\n", kTargetStudents);
}

int runBench(const Options& options)
{
    return benchFileAndServer<Row, QList<Row>>(options, findSqlite3(), benchStudents, printTable, nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
    // The child needs the widgets; it is started by this program only, hence no parser.
    if (argc == 4 && std::strcmp(argv[1], kChildOption) == 0)
        return runChildSort(argc, argv);

    // Any other command line makes this the parent; runMain gets kDefaultStudents as the default
    // counts and runBench as the work.
    return runMain(argc, argv, "velmora-bench-sort",
                   QStringLiteral("Times sorting every student held by the main grid, by name and by birth date, "
                                  "from the click on the title to the grid painted, against sqlite3 sorting the "
                                  "table by name."),
                   kDefaultStudents, runBench);
}
