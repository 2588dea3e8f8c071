/*
 * Benchmarks a working day of the program: the parent re-runs its own executable as child
 * processes in one of two hidden modes, chosen by argv[1], and reads the figures each child prints
 * on standard output. The day child opens the database in offscreen forms and takes the steps of
 * kSteps in order, printing one line per step and then the workbook size; the first-screen child
 * starts the program as its main() would and reports the first paint of the main grid with rows.
 * benchStudents warms the page cache, repeats the day, the first screen and a sqlite3 read per
 * run, and keeps medians for printTable.
 */
#include "BenchSupport.h"
#include "BenchWidgets.h"
#include "app/Application.h"
#include "app/FormSet.h"
#include "common/DocumentOpener.h"
#include "common/MessageBoxes.h"
#include "data/Schema.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbLookupComboBox.h"
#include "forms/TfrmMain.h"
#include "forms/TfrmOtchet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTimer>

#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace Bench;

const QList<int> kDefaultStudents = {100'000, 1'000'000};
// Targets are checked only for a row with exactly this count.
constexpr int kTargetStudents = 1'000'000;
constexpr double kTargetPeakMb = 300.0;
// The first screen passes when its median time is at most this multiple of sqlite3's median for
// kPeerSql.
constexpr double kTargetFirstScreenRatio = 1.5;
constexpr char kDayOption[] = "--child-day";
constexpr char kFirstScreenOption[] = "--child-first-screen";
const QString kPeerSql = QStringLiteral("SELECT * FROM Main");

// The steps of the day, in the order the child takes them; each prints its time and VmHWM.
struct Step {
    const char* name;
    const char* what;
};

// The order and count must match the day.step calls in runChildDay; runDay checks each step number
// against its position.
const std::array<Step, 7> kSteps = {{
    {"list", "main list open and painted"},
    {"names", "every student found by name"},
    {"group", "first group found"},
    {"supervisor", "first supervisor found"},
    {"sort", "main list sorted by ФИО"},
    {"reports", "every student found in ОТЧЕТЫ"},
    {"print", "that list printed"},
}};

// Converts kB to decimal MB: 300000 kB gives 300000 * 1024 / 1e6 = 307.2 MB.
double megabytes(qint64 kilobytes)
{
    return double(kilobytes) * 1024.0 / 1e6;
}

// ---- the child: the whole day in one process ----

class Day {
public:
    // Takes the next step: its action, then what the event loop does after it and a repaint
    // of the widget that shows the result, as the window system would ask for next.
    void step(const std::function<int()>& action, const std::function<void()>& paint = {})
    {
        QElapsedTimer timer;
        timer.start();
        // The timer covers the action, the events it queued and the repaint, so a step's time
        // includes what the user waits to see.
        const int rows = action();
        QCoreApplication::processEvents();
        if (paint)
            paint();
        const qint64 ns = timer.nsecsElapsed();
        // peakRssKb() reads VmHWM since the child started, so each step reports the peak of the
        // whole day so far.
        std::printf("step=%d ns=%lld peak_kb=%lld rows=%d\n", m_next++, ns, peakRssKb(), rows);
        std::fflush(stdout);
    }

private:
    // The number of the next step line; runDay requires these to run 0, 1, 2 and so on.
    int m_next = 0;
};

int runChildDay(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    // A failing step must not wait for someone to click a box.
    MessageBoxes::Recorder boxes;
    // No spreadsheet program starts: the workbook is noted and removed after the step.
    QString workbook;
    // The replacement records the workbook's path and reports success, so the print step ends
    // without an external program.
    DocumentOpener::replace([&workbook](const QString& path, const QString&) {
        workbook = path;
        return true;
    });
    const QString path = QFile::decodeName(argv[2]);
    const auto failed = [&](const QString& what) {
        std::fprintf(stderr, "velmora-bench-day: %s on %s\n", qPrintable(what), qPrintable(path));
        return 1;
    };
    const auto repaintGrid = [](DbGrid* grid) {
        return [grid] {
            grid->horizontalHeader()->viewport()->repaint();
            grid->viewport()->repaint();
        };
    };
    try {
        Day day;
        FormSet forms(path);
        // The first step creates the forms and shows the main window; its row count must equal the
        // student count in runDay.
        day.step(
            [&] {
                forms.create();
                frmMain->showMaximized();
                return DM->tblMain->recordCount();
            },
            [&] { repaintGrid(frmMain->dbgrd1)(); });
        if (frmMain->dbgrd1->model()->rowCount() == 0)
            return failed(QStringLiteral("the main grid shows no rows"));

        // The name field is cleared before the search, and runDay expects that step to find every
        // student.
        frmMain->edt1->clear();
        day.step(
            [] {
                frmMain->btn1Click();
                return DM->qryZapros1->recordCount();
            },
            repaintGrid(frmMain->dbgrd2));
        frmMain->dblkcbb1->setCurrentIndex(0);
        day.step(
            [] {
                frmMain->btn7Click();
                return DM->qryZapros3->recordCount();
            },
            repaintGrid(frmMain->dbgrd4));
        frmMain->dblkcbb2->setCurrentIndex(0);
        day.step(
            [] {
                frmMain->btn10Click();
                return DM->qryZapros4->recordCount();
            },
            repaintGrid(frmMain->dbgrd5));

        DbGrid* grid = frmMain->dbgrd1;
        const int column = columnTitled(grid, Schema::kFio);
        if (column < 0)
            return failed(QStringLiteral("the main grid has no column %1").arg(Schema::kFio));
        day.step(
            [&] {
                clickTitle(grid, column);
                return DM->tblMain->recordCount();
            },
            repaintGrid(grid));
        // The click must have set the main table's sort field to the ФИО field; otherwise the sort
        // step measured nothing.
        if (DM->tblMain->sortField() != DM->tblMain->fieldByName(Schema::kFio)->index())
            return failed(QStringLiteral("the click did not sort the main list by name"));

        // The reports dialog as its menu item shows it: modally. Its two steps run inside its
        // event loop; the dialog is closed whatever happens there.
        std::exception_ptr inDialog;
        // Queued before N4Click, so it fires once the dialog's modal loop runs; an exception is
        // kept in inDialog and rethrown after N4Click returns, rather than left inside the event
        // loop.
        QTimer::singleShot(0, frmOtchet, [&] {
            const auto close = qScopeGuard([] {
                frmOtchet->close();
                if (frmOtchet->isVisible())
                    frmOtchet->reject();
            });
            try {
                frmOtchet->edt1->clear();
                day.step(
                    [] {
                        frmOtchet->btn1Click();
                        return DM->qryZapros5->recordCount();
                    },
                    repaintGrid(frmOtchet->dbgrd1));
                day.step([] {
                    frmOtchet->btn2Click();
                    return DM->qryZapros5->recordCount();
                });
            } catch (...) {
                inDialog = std::current_exception();
            }
        });
        frmMain->N4Click();
        if (inDialog)
            std::rethrow_exception(inDialog);

        // The print step must have handed a workbook to the replaced opener; its size is reported
        // and the file removed.
        if (workbook.isEmpty())
            return failed(QStringLiteral("the print opened no workbook"));
        const qint64 workbookBytes = QFileInfo(workbook).size();
        if (!QFile::remove(workbook))
            return failed(QStringLiteral("cannot remove the workbook %1").arg(workbook));
        // Any message box recorded during the day counts as a failure, with the texts of all boxes
        // in the message.
        if (!boxes.shown.isEmpty())
            return failed(QStringLiteral("a box was shown: %1").arg(boxes.texts().join(QStringLiteral(" | "))));
        std::printf("workbook_bytes=%lld\n", workbookBytes);
        std::fflush(stdout);
    } catch (const std::exception& error) {
        return failed(QString::fromUtf8(error.what()));
    }
    return 0;
}

// ---- the child: the program's own start, up to the first paint of the main grid ----

qint64 monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Nanoseconds on CLOCK_MONOTONIC; runFirstScreen subtracts the parent's forkedNs from it.
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The time since this process started, from its start time in /proc/self/stat (in clock
// ticks since boot) and the clock that counts from boot; -1 if it cannot tell.
qint64 sinceProcessStartNs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // The fields after the command's name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Field 22 of the file, the start time, is the 20th after the name.
    if (fields.size() < 20)
        return -1;
    const qint64 startTicks = fields[19].toLongLong();
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // With 100 clock ticks a second, each tick is 10,000,000 ns; the start time is then subtracted
    // from the current boot-time clock.
    const qint64 startNs = startTicks * (1'000'000'000 / sysconf(_SC_CLK_TCK));
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec - startNs;
}

// Sees every event of the program; at the first paint of the main grid's cells once the grid
// has rows, it lets the grid paint, notes the time and ends the program.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Ignores everything until the first paint of the main grid's viewport while that grid has
        // rows; after that it lets every event through.
        if (m_seen || event->type() != QEvent::Paint || !frmMain || !frmMain->dbgrd1 ||
            watched != frmMain->dbgrd1->viewport() || !frmMain->dbgrd1->model() ||
            frmMain->dbgrd1->model()->rowCount() == 0)
            return false;
        m_seen = true;
        // The paint itself, as the event would have reached the grid after this filter.
        watched->event(event);
        const qint64 paintedNs = monotonicNs();
        std::printf("painted_ns=%lld since_start_ns=%lld peak_kb=%lld rows=%d\n", paintedNs, sinceProcessStartNs(),
                    peakRssKb(), frmMain->dbgrd1->model()->rowCount());
        std::fflush(stdout);
        // The quit is queued so that this filter returns first and the event loop then ends
        // normally.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        // True stops the event, which was already delivered above, from reaching the grid a second
        // time.
        return true;
    }

private:
    bool m_seen = false;
};

int runChildFirstScreen(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VELMORA_DATABASE", argv[2]);
    // What main() of the program does, with an eye on every event.
    Application app(argc, argv);
    MessageBoxes::Recorder boxes;
    FirstPaint firstPaint;
    app.installEventFilter(&firstPaint);
    const int code = app.run();
    // A non-zero exit code or any recorded message box fails the child, with the box texts in the
    // message.
    if (code != 0 || !boxes.shown.isEmpty()) {
        std::fprintf(stderr, "velmora-bench-day: the program ended with code %d on %s: %s\n", code, argv[2],
                     qPrintable(boxes.texts().join(QStringLiteral(" | "))));
        return 1;
    }
    return 0;
}

// ---- the parent ----

struct DayRun {
    std::array<double, kSteps.size()> ms;
    std::array<double, kSteps.size()> peakMb;
    std::array<int, kSteps.size()> rows;
    qint64 workbookBytes;
};

// Expects exactly one step line per entry of kSteps, numbered in order, plus a positive workbook
// size; anything else fails with the child's whole output.
DayRun runDay(const QString& path, int students)
{
    const Finished child =
        runProcess(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kDayOption), path});
    DayRun day{};
    std::size_t steps = 0;
    for (const QByteArray& line : child.output.split('\n')) {
        const QHash<QByteArray, qint64> figures = figuresOf(line);
        if (line.startsWith("step=")) {
            const qint64 index = figures.value("step");
            if (index != qint64(steps) || steps >= kSteps.size())
                fail(QStringLiteral("unexpected step line of the day: %1").arg(QString::fromLocal8Bit(line)));
            day.ms[steps] = figures.value("ns") / 1e6;
            day.peakMb[steps] = megabytes(figures.value("peak_kb"));
            day.rows[steps] = int(figures.value("rows"));
            ++steps;
        } else if (line.startsWith("workbook_bytes=")) {
            day.workbookBytes = figures.value("workbook_bytes");
        }
    }
    if (steps != kSteps.size() || day.workbookBytes <= 0)
        fail(QStringLiteral("the day ended early: %1").arg(QString::fromLocal8Bit(child.output)));
    // Every student is in the main list, in the name search and in the reports.
    for (const std::size_t step : {0, 1, 4, 5, 6}) {
        if (day.rows[step] != students)
            fail(QStringLiteral("the step \"%1\" held %2 students instead of %3")
                     .arg(QString::fromUtf8(kSteps[step].what))
                     .arg(day.rows[step])
                     .arg(students));
    }
    return day;
}

struct FirstScreen {
    // From the fork of the child to the grid painted.
    double ms;
    // The same, as the child counts it from its start time in /proc/self/stat (10 ms ticks).
    double sinceStartMs;
    double peakMb;
};

FirstScreen runFirstScreen(const QString& path, int students)
{
    const Finished child =
        runProcess(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kFirstScreenOption), path});
    // The child prints one line, so the figures of the whole output are those of that line.
    const QHash<QByteArray, qint64> figures = figuresOf(child.output);
    if (!figures.contains("painted_ns"))
        fail(QStringLiteral("the program never painted the main grid: %1").arg(QString::fromLocal8Bit(child.output)));
    if (figures.value("rows") != students)
        fail(QStringLiteral("the first screen held %1 students instead of %2").arg(figures.value("rows")).arg(students));
    // The time is the child's paint moment minus the parent's clock just before the fork.
    return {(figures.value("painted_ns") - child.forkedNs) / 1e6, figures.value("since_start_ns") / 1e6,
            megabytes(figures.value("peak_kb"))};
}

struct Row {
    int students;
    std::array<double, kSteps.size()> ms;
    std::array<double, kSteps.size()> peakMb;
    std::array<int, kSteps.size()> rows;
    double firstMs;
    double firstMb;
    double peerMs;
    double peerMb;
};

// The Server pointer is ignored: runMain is called without a ServerOption, so --server is never
// offered and the server is never started.
Row benchStudents(const QString& sqlite3, const QString& dir, int students, int runs, Server*)
{
    const QString path = databasePath(dir, students);
    std::fprintf(stderr, "%d students: preparing %s\n", students, qPrintable(path));
    const std::optional<double> buildSeconds = prepareDatabase(path, students);
    if (buildSeconds)
        std::fprintf(stderr, "  built in %.2f s\n", *buildSeconds);

    // Unmeasured: the file, the program and sqlite3 into the page cache for both sides alike.
    runFirstScreen(path, students);
    runSqlite3(sqlite3, path, kPeerSql);

    std::vector<std::vector<double>> ms(kSteps.size()), peakMb(kSteps.size());
    std::vector<double> firstMs, firstMb, peerMs, peerMb;
    Row row{students, {}, {}, {}, 0, 0, 0, 0};
    for (int run = 1; run <= runs; ++run) {
        const DayRun day = runDay(path, students);
        const FirstScreen first = runFirstScreen(path, students);
        const Finished peer = runSqlite3(sqlite3, path, kPeerSql);
        std::fprintf(stderr, "  run %d:", run);
        for (std::size_t i = 0; i < kSteps.size(); ++i) {
            ms[i].push_back(day.ms[i]);
            peakMb[i].push_back(day.peakMb[i]);
            // The row counts are taken from the latest run rather than as medians; runDay has
            // already checked the ones that must equal the student count.
            row.rows[i] = day.rows[i];
            std::fprintf(stderr, " %s %.1f ms %.1f MB;", kSteps[i].name, day.ms[i], day.peakMb[i]);
        }
        firstMs.push_back(first.ms);
        firstMb.push_back(first.peakMb);
        peerMs.push_back(peer.wallNs / 1e6);
        peerMb.push_back(megabytes(peer.peakKb));
        std::fprintf(stderr,
                     " workbook %.1f MB; first screen %.1f ms from the fork (%.1f ms from the start in "
                     "/proc/self/stat), %.1f MB; sqlite3 %.1f ms, %.1f MB\n",
                     day.workbookBytes / 1e6, first.ms, first.sinceStartMs, first.peakMb, peerMs.back(),
                     peerMb.back());
    }
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        row.ms[i] = median(ms[i]);
        row.peakMb[i] = median(peakMb[i]);
    }
    row.firstMs = median(firstMs);
    row.firstMb = median(firstMb);
    row.peerMs = median(peerMs);
    row.peerMb = median(peerMb);
    return row;
}

void printLine(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
}

void printTable(const QList<Row>& rows, int runs)
{
    std::printf("A working day in one process on the offscreen platform, step by step -- nproc %d, %d runs, "
                "medians\n",
                usableCpus(), runs);
    printLine(QStringLiteral("%1 %2 %3 %4 %5")
                  .arg(QStringLiteral("students"), 10)
                  .arg(QStringLiteral("step"), -34)
                  .arg(QStringLiteral("ms"), 9)
                  .arg(QStringLiteral("VmHWM MB"), 9)
                  .arg(QStringLiteral("rows"), 9));
    for (const Row& row : rows) {
        double dayMs = 0;
        for (std::size_t i = 0; i < kSteps.size(); ++i) {
            // The day's time sums the step medians; its memory is the last step's median, since
            // VmHWM only grows during one process.
            dayMs += row.ms[i];
            printLine(QStringLiteral("%1 %2 %3 %4 %5")
                          .arg(row.students, 10)
                          .arg(QString::fromUtf8(kSteps[i].what), -34)
                          .arg(row.ms[i], 9, 'f', 1)
                          .arg(row.peakMb[i], 9, 'f', 1)
                          .arg(row.rows[i], 9));
        }
        printLine(QStringLiteral("%1 %2 %3 %4")
                      .arg(row.students, 10)
                      .arg(QStringLiteral("the whole day (sum of the medians)"), -34)
                      .arg(dayMs, 9, 'f', 1)
                      .arg(row.peakMb.back(), 9, 'f', 1));
    }
    // Each value of the second table divides first-screen time by the sqlite3 time, and the
    // targets follow it.
    std::printf("(VmHWM MB is the child's peak resident memory after the step, since its start; rows is the record "
                "count of the step's data set)\n");

    std::printf("\nFirst screen: from the fork of the program to the main grid painted with its rows, vs. `sqlite3 FILE "
                "\"%s\"` -- nproc %d, %d runs, medians\n",
                qPrintable(kPeerSql), usableCpus(), runs);
    std::printf("%10s %9s %9s %11s %9s %9s\n", "students", "first ms", "peer ms", "first/peer", "first MB", "peer MB");
    for (const Row& row : rows)
        std::printf("%10d %9.1f %9.1f %11.2f %9.1f %9.1f\n", row.students, row.firstMs, row.peerMs,
                    row.firstMs / row.peerMs, row.firstMb, row.peerMb);

    bool checked = false;
    for (const Row& row : rows) {
        // Rows with other counts are printed but not judged against the targets.
        if (row.students != kTargetStudents)
            continue;
        checked = true;
        std::printf("target at %d students: peak memory of the whole day at most %.0f MB: %s (%.1f MB)\n",
                    kTargetStudents, kTargetPeakMb, row.peakMb.back() <= kTargetPeakMb ? "PASS" : "MISS",
                    row.peakMb.back());
        const double ratio = row.firstMs / row.peerMs;
        std::printf("target at %d students: first screen within %.1fx of the peer: %s (%.2fx)\n", kTargetStudents,
                    kTargetFirstScreenRatio, ratio <= kTargetFirstScreenRatio ? "PASS" : "MISS", ratio);
    }
    if (!checked)
        std::printf("targets: not checked, they are set at %d students\n", kTargetStudents);
}

int runBench(const Options& options)
{
    // printServerTable is null, which is never called because options.server stays false without
    // the server option.
    return benchFileAndServer<Row, Row>(options, findSqlite3(), benchStudents, printTable, nullptr);
}

} // namespace

int main(int argc, char* argv[])
{
    // The children need the widgets; they are started by this program only, hence no parser.
    if (argc == 3 && std::strcmp(argv[1], kDayOption) == 0)
        return runChildDay(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], kFirstScreenOption) == 0)
        return runChildFirstScreen(argc, argv);

    return runMain(argc, argv, "velmora-bench-day",
                   QStringLiteral("Takes a working day of the program in one process, step by step with its time and "
                                  "peak memory, and times the program's start to the first screen of the student "
                                  "list against sqlite3 reading the table."),
                   kDefaultStudents, runBench);
}
