/*
 * Benchmarks the export of every found student to a workbook against an openpyxl script that
 * writes the same rows. The program runs in one of two roles. With the child option and a database
 * path, it performs a single export in an offscreen application and prints its figures on stdout.
 * Otherwise, `runBench` does the work for each student count through `benchStudents`. That
 * function builds or reuses the database and runs one unmeasured warm-up that checks both
 * workbooks. It then runs the measured runs of both sides, each in its own process, and reduces
 * them to medians that `printTable` reports against the speed and memory targets.
 */
#include "BenchSupport.h"
#include "app/Application.h"
#include "app/FormSet.h"
#include "common/DocumentOpener.h"
#include "common/MessageBoxes.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "export/PrintZapros.h"
#include "forms/TfrmOtchet.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using namespace Bench;

// Passed to `runMain` as the student counts; each count becomes one `Row`.
const QList<int> kDefaultStudents = {10'000, 100'000, 1'000'000};
// The targets are checked only when a row has exactly these counts, for example a run with only
// 10'000 students checks neither.
constexpr int kSpeedTargetStudents = 100'000;
constexpr double kTargetSpeedUp = 5.0;
constexpr int kMemoryTargetStudents = 1'000'000;
constexpr double kTargetExtraMb = 60.0;
// Reading both workbooks back cell by cell with openpyxl takes minutes at a million rows.
constexpr int kCompareLimit = 10'000;
// The title row and the header row above the data.
constexpr int kLayoutRows = 2;
// `runOurs` starts this same executable with this option and the database path; `main` recognises
// it only as the first of exactly two arguments.
constexpr char kChildOption[] = "--child-export";

// Debian's interpreter, which has python3-openpyxl; the one first on the PATH may not.
const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kPeerScript = QStringLiteral(VELMORA_BENCH_DIR "/export_peer.py");
const QString kCheckScript = QStringLiteral(VELMORA_BENCH_DIR "/check_xlsx.py");

// Treats a kilobyte as 1024 bytes and returns decimal megabytes: 1000 kB gives 1.024 MB.
double megabytes(qint64 kilobytes)
{
    return double(kilobytes) * 1024.0 / 1e6;
}

// ---- the child: one export in a fresh process ----

// A fresh process for every export: a second export in the same process would reuse
// the heap the first one left behind and show almost no growth.
int runChildExport(int argc, char* argv[])
{
    // Set before the `Application` is built, so the forms can be created with no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    // A failing export must not wait for someone to click a box.
    MessageBoxes::Recorder boxes;
    QString written;
    // The workbook is not opened; its path is captured instead, and `written` stays empty if the
    // export never asked to open one.
    DocumentOpener::replace([&written](const QString& path, const QString&) {
        written = path;
        return true;
    });
    // `main` guarantees `argv[2]` exists, since it calls this only when `argc` is 3.
    const QString path = QFile::decodeName(argv[2]);
    // Reports on stderr and returns 1, the child's exit status.
    const auto failed = [&](const QString& what) {
        std::fprintf(stderr, "velmora-bench-export: %s on %s\n", qPrintable(what), qPrintable(path));
        return 1;
    };
    try {
        FormSet forms(path);
        forms.create();
        // An empty search text; `runOurs` then requires that the slot's record count equals the
        // number of students generated.
        frmOtchet->edt1->setText(QString());
        frmOtchet->btn1Click();
        DataSet* slot = DM->qryZapros5;
        // What the event loop would have done before the operator presses the next button.
        QCoreApplication::processEvents();

        // `slotKb` is the peak after the search. If the peak can be reset, the base is read
        // afresh; otherwise the base falls back to that same peak, and `reset=0` tells the parent.
        const qint64 slotKb = peakRssKb();
        const bool reset = resetPeakRss();
        const qint64 baseKb = reset ? peakRssKb() : slotKb;
        QElapsedTimer timer;
        timer.start();
        // Only the export itself is timed, reading the slot included.
        PrintZapros(slot);
        const qint64 exportNs = timer.nsecsElapsed();
        const qint64 peakKb = peakRssKb();

        // Any recorded message box counts as a failure, even if a workbook was written.
        if (!boxes.shown.isEmpty())
            return failed(QStringLiteral("the export showed: %1").arg(boxes.texts().join(QStringLiteral(" | "))));
        if (written.isEmpty())
            return failed(QStringLiteral("the export opened no workbook"));
        // The parent reads exactly two lines: the key=value figures first, then `file=` with the
        // workbook's path.
        std::printf("export_ns=%lld rows=%d slot_kb=%lld base_kb=%lld peak_kb=%lld reset=%d\n", exportNs,
                    slot->recordCount(), slotKb, baseKb, peakKb, int(reset));
        std::printf("file=%s\n", QFile::encodeName(written).constData());
        // Flushed before returning, because stdout to a pipe is fully buffered.
        std::fflush(stdout);
    } catch (const std::exception& error) {
        return failed(QString::fromUtf8(error.what()));
    }
    return 0;
}

// ---- the parent's side ----

// Removes a workbook of a run once its figures are taken.
class ProducedFile {
public:
    explicit ProducedFile(const QString& path)
        : m_path(path)
    {
    }
    ~ProducedFile() { QFile::remove(m_path); }
    ProducedFile(const ProducedFile&) = delete;
    ProducedFile& operator=(const ProducedFile&) = delete;

    const QString& path() const { return m_path; }

private:
    QString m_path;
};

// `slotMb` is the peak after the search; `extraMb` is the export's peak above its base; `reset`
// says whether that base came from a reset peak.
struct Export {
    double ms;
    double slotMb;
    double extraMb;
    bool reset;
};

// The workbook is handed to the caller's `ProducedFile` as soon as its path is known, before the
// figures are checked.
Export runOurs(const QString& path, int students, std::optional<ProducedFile>& file)
{
    const Finished child =
        runProcess(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChildOption), path});
    const QList<QByteArray> lines = child.output.split('\n');
    if (lines.size() < 2 || !lines[1].startsWith("file="))
        fail(QStringLiteral("unexpected output of the export: %1").arg(QString::fromLocal8Bit(child.output)));
    // `mid(5)` skips the `file=` prefix.
    file.emplace(QFile::decodeName(lines[1].mid(5)));
    const QHash<QByteArray, qint64> figures = figuresOf(lines[0]);
    // A missing `rows` figure reads as 0 and fails too, unless `students` is 0.
    if (figures.value("rows") != students)
        fail(QStringLiteral("the search found %1 students instead of %2").arg(figures.value("rows")).arg(students));
    // Non-positive figures mean the child could not read its peak.
    if (figures.value("base_kb") <= 0 || figures.value("peak_kb") <= 0)
        fail(QStringLiteral("the export could not read its peak memory"));
    // Nanoseconds to milliseconds, for example 250'000'000 ns gives 250.0 ms; extra memory is peak
    // minus base.
    return {figures.value("export_ns") / 1e6, megabytes(figures.value("slot_kb")),
            megabytes(figures.value("peak_kb") - figures.value("base_kb")), figures.value("reset") == 1};
}

// `peakMb` is the whole process's peak as `runProcess` measured it; `extraMb` and `reset` come
// from the script's own figures.
struct PeerExport {
    double ms;
    double peakMb;
    double extraMb;
    bool reset;
};

// The caller chooses and removes `output`.
PeerExport runPeer(const QString& path, int students, const QString& output)
{
    const Finished peer = runProcess(kPython, {kPeerScript, path, output});
    const QHash<QByteArray, qint64> figures = figuresOf(peer.output);
    // `rows` must match, as for our export.
    if (!figures.contains("write_ns") || figures.value("rows") != students)
        fail(QStringLiteral("unexpected output of the peer: %1").arg(QString::fromLocal8Bit(peer.output)));
    return {figures.value("write_ns") / 1e6, megabytes(peer.peakKb),
            megabytes(figures.value("peak_kb") - figures.value("base_kb")), figures.value("reset") == 1};
}

// Runs the check script in the mode given as the first argument; the caller picks figures out of
// the parsed output.
QHash<QByteArray, qint64> runCheck(const QStringList& arguments)
{
    return figuresOf(runProcess(kPython, QStringList{kCheckScript} + arguments).output);
}

// ---- the run ----

struct Row {
    int students;
    double oursMs;
    double peerMs;
    double slotMb;
    double oursExtraMb;
    double peerMb;
    double peerExtraMb;
    // Counts of `<row>` elements the check script found, the layout rows included.
    qint64 oursRows;
    qint64 peerRows;
    // Rows that differ between the two files, when they were compared cell by cell.
    std::optional<qint64> differingRows;
    // Stays true only while every run, warm-up included, could reset its peak.
    bool reset;
};

Row benchStudents(const QString& dir, const QString& outputDir, int students, int runs)
{
    const QString path = databasePath(dir, students);
    std::fprintf(stderr, "%d students: preparing %s\n", students, qPrintable(path));
    // A build time is printed only when one is returned.
    const std::optional<double> buildSeconds = prepareDatabase(path, students);
    if (buildSeconds)
        std::fprintf(stderr, "  built in %.2f s\n", *buildSeconds);
    const QString peerOutput = QDir(outputDir).filePath(QStringLiteral("peer-%1.xlsx").arg(students));
    // `reset` starts true, so the first `&&` in the runs decides it.
    Row row{students, 0, 0, 0, 0, 0, 0, 0, 0, std::nullopt, true};

    // Unmeasured: brings the file and both programs into the page cache alike; both
    // workbooks are checked here.
    {
        // Both `ProducedFile` objects live to the end of this block, so both workbooks exist for
        // the checks and are removed after.
        std::optional<ProducedFile> ours;
        const Export warm = runOurs(path, students, ours);
        runPeer(path, students, peerOutput);
        const ProducedFile peer(peerOutput);
        row.reset = warm.reset;
        row.oursRows = runCheck({QStringLiteral("rows"), ours->path()}).value("rows");
        row.peerRows = runCheck({QStringLiteral("rows"), peer.path()}).value("rows");
        // A missing `differ` figure is kept as -1, which the table then prints as "-1 rows
        // differ".
        if (students <= kCompareLimit)
            row.differingRows = runCheck({QStringLiteral("compare"), ours->path(), peer.path()}).value("differ", -1);
    }

    std::vector<double> oursMs, peerMs, slotMb, oursExtraMb, peerMb, peerExtraMb;
    for (int run = 1; run <= runs; ++run) {
        std::optional<ProducedFile> file;
        const Export ours = runOurs(path, students, file);
        // Our workbook is removed before the peer runs.
        file.reset();
        const PeerExport peer = runPeer(path, students, peerOutput);
        // Removed so that the next run writes the peer's workbook anew.
        QFile::remove(peerOutput);
        row.reset = row.reset && ours.reset && peer.reset;
        oursMs.push_back(ours.ms);
        peerMs.push_back(peer.ms);
        slotMb.push_back(ours.slotMb);
        oursExtraMb.push_back(ours.extraMb);
        peerMb.push_back(peer.peakMb);
        peerExtraMb.push_back(peer.extraMb);
        std::fprintf(stderr, "  run %d: ours %.1f ms, +%.1f MB over %.1f MB; openpyxl %.1f ms, %.1f MB (+%.1f MB)\n",
                     run, ours.ms, ours.extraMb, ours.slotMb, peer.ms, peer.peakMb, peer.extraMb);
    }
    // Each figure's median is taken separately, so one row may combine figures from different
    // runs.
    row.oursMs = median(oursMs);
    row.peerMs = median(peerMs);
    row.slotMb = median(slotMb);
    row.oursExtraMb = median(oursExtraMb);
    row.peerMb = median(peerMb);
    row.peerExtraMb = median(peerExtraMb);
    return row;
}

// Returns the first row with that count, or nullptr; the pointer stays valid only while `rows` is
// unchanged.
const Row* rowFor(const QList<Row>& rows, int students)
{
    const auto found = std::find_if(rows.begin(), rows.end(), [&](const Row& row) { return row.students == students; });
    return found == rows.end() ? nullptr : &*found;
}

void printTable(const QList<Row>& rows, int runs)
{
    std::printf("Exporting the found students: PrintZapros (libxlsxwriter) vs. openpyxl write-only under %s -- nproc "
                "%d, %d runs, medians\n",
                qPrintable(kPython), usableCpus(), runs);
    std::printf("%10s %9s %9s %10s %9s %9s %9s %9s %10s %10s\n", "students", "ours ms", "peer ms", "peer/ours",
                "slot MB", "ours +MB", "peer MB", "peer +MB", "ours rows", "peer rows");
    bool rowsWrong = false;
    bool reset = true;
    for (const Row& row : rows) {
        // Expects the students plus the title and header rows, for example 10'000 students give
        // 10'002; any other count gets a `*`.
        const auto counted = [&](qint64 count) {
            const bool wrong = count != row.students + kLayoutRows;
            rowsWrong = rowsWrong || wrong;
            return QString::number(count) + (wrong ? QStringLiteral(" *") : QString());
        };
        reset = reset && row.reset;
        // The peer/ours column is the speed-up: 500 ms against 100 ms prints 5.00.
        std::printf("%10d %9.1f %9.1f %10.2f %9.1f %9.1f %9.1f %9.1f %10s %10s\n", row.students, row.oursMs, row.peerMs,
                    row.peerMs / row.oursMs, row.slotMb, row.oursExtraMb, row.peerMb, row.peerExtraMb,
                    qPrintable(counted(row.oursRows)), qPrintable(counted(row.peerRows)));
    }
    std::printf("(ours ms: PrintZapros in the child, reading the slot included; peer ms: the script's building and "
                "saving, its SQL read excluded)\n");
    std::printf("(slot MB: our peak after the search; ours +MB: the export's peak above the memory at its start; "
                "peer MB: openpyxl's whole peak; peer +MB: its write's peak above the rows it read)\n");
    std::printf("(rows: <row> elements in the sheet of each file, title and header included)\n");
    if (rowsWrong)
        std::printf("* not the count of students plus %d\n", kLayoutRows);
    if (!reset)
        std::printf("(the peak could not be reset before the write: +MB is measured from the peak before it)\n");
    // Only rows at or under `kCompareLimit` have a comparison to print.
    for (const Row& row : rows) {
        if (row.differingRows)
            std::printf("both files read back with openpyxl at %d students: %s\n", row.students,
                        *row.differingRows == 0 ? "the same cells"
                                                : qPrintable(QStringLiteral("%1 rows differ").arg(*row.differingRows)));
    }

    if (const Row* row = rowFor(rows, kSpeedTargetStudents)) {
        // For example, 500 ms against 100 ms gives 5.00x, which meets the 5x target; the
        // comparison is `>=`.
        const double speedUp = row->peerMs / row->oursMs;
        std::printf("target at %d students: at least %.0fx faster than the peer: %s (%.2fx)\n", kSpeedTargetStudents,
                    kTargetSpeedUp, speedUp >= kTargetSpeedUp ? "PASS" : "MISS", speedUp);
    } else {
        std::printf("speed target: not checked, it is set at %d students\n", kSpeedTargetStudents);
    }
    if (const Row* row = rowFor(rows, kMemoryTargetStudents)) {
        // Strictly below 60 MB passes; exactly 60.0 is a miss.
        std::printf("target at %d students: export peak under %.0f MB above the loaded slot: %s (%.1f MB)\n",
                    kMemoryTargetStudents, kTargetExtraMb, row->oursExtraMb < kTargetExtraMb ? "PASS" : "MISS",
                    row->oursExtraMb);
    } else {
        std::printf("memory target: not checked, it is set at %d students\n", kMemoryTargetStudents);
    }
}

int runBench(const Options& options)
{
    // `DatabaseDir` is given `options.keepDir`; the temporary output directory goes away with
    // `outputDir`.
    const DatabaseDir dir(options.keepDir);
    const QTemporaryDir outputDir;
    if (!outputDir.isValid())
        fail(QStringLiteral("cannot create a temporary directory: %1").arg(outputDir.errorString()));
    // Checked before any database is built, so a missing interpreter fails early.
    if (!QFile::exists(kPython))
        fail(QStringLiteral("%1 is missing; the peer needs Debian's python3-openpyxl").arg(kPython));

    QList<Row> rows;
    // One row per count, in the order given.
    for (int students : options.students)
        rows.append(benchStudents(dir.path(), outputDir.path(), students, options.runs));
    printTable(rows, options.runs);
    return 0;
}

} // namespace

// The child role is checked before `runMain` sees the arguments.
int main(int argc, char* argv[])
{
    // The child needs the widgets; it is started by this program only, hence no parser.
    if (argc == 3 && std::strcmp(argv[1], kChildOption) == 0)
        return runChildExport(argc, argv);

    return runMain(
        argc, argv, "velmora-bench-export",
        QStringLiteral(
            "Times exporting every found student to a workbook against openpyxl writing the same rows and layout."),
        kDefaultStudents, runBench);
}
