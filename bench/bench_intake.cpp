/*
 * Benchmarks loading an intake list of students, first from .xlsx and then from the same list
 * converted to .xls. For each student count, libxlsxwriter generates a workbook. The program's own
 * read, check and write path then loads it into a freshly built database, and a Python peer reads
 * the same file in a child process. Each count gets one unmeasured warm-up and then options.runs
 * timed runs, whose medians make one table row. runOurs and runPeer stop the bench through fail
 * whenever the row counts they see differ from the rows written, and the target lines print PASS
 * or MISS.
 */
#include "BenchSupport.h"

#include "data/Schema.h"
#include "intake/IntakeColumns.h"
#include "intake/IntakeLoad.h"
#include "intake/IntakeReader.h"
#include "intake/IntakeReview.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

// Handed to runMain as the default counts; it includes kTargetRows, so the .xlsx targets are
// checked when no counts are given.
const QList<int> kDefaultRows = {10'000, 100'000};
// Only the .xlsx row with exactly this count gets the PASS/MISS lines; other counts appear in the
// table alone.
constexpr int kTargetRows = 100'000;
// An .xls sheet holds at most 65,536 rows: its lists are cut to this many students.
constexpr int kXlsRows = 65'000;
// "A few seconds" for the whole load of 100,000 rows.
constexpr double kTargetSeconds = 3.0;

// The peer is always run under this interpreter path, and the path is printed in the table
// headings.
const QString kPython = QStringLiteral("/usr/bin/python3");
// Adjacent string literals join the compile-time VELMORA_BENCH_DIR with the script name; runPeer
// expects the script's output to carry read_ns and rows figures.
const QString kPeerScript = QStringLiteral(VELMORA_BENCH_DIR "/intake_peer.py");

// Rows take a group by i % 6 and a supervisor by i % 3; writeDatabase puts the same names into the
// database's lists, so every row names values the database holds.
const char* const kGroups[] = {"ТМ-21", "ЭС-32", "ИС-11", "МК-11", "БУ-22", "ПК-31"};
const char* const kSupervisors[] = {"Петров Пётр Петрович", "Сидорова Анна Ивановна", "Новикова Елена Викторовна"};

// An intake list as an office gets it: a title, a header, then one student a row with the birth
// date in a date cell. Every name differs, so every row is new.
QString writeWorkbook(const QString& folder, int rows)
{
    // The count is part of the name, e.g. intake-100000.xlsx; convertToXls keeps the base name and
    // so gives intake-100000.xls in the same folder.
    const QString path = QDir(folder).filePath(QStringLiteral("intake-%1.xlsx").arg(rows));
    // encodeName turns the path into the local 8-bit form that the C library expects.
    lxw_workbook* book = workbook_new(QFile::encodeName(path).constData());
    if (!book)
        fail(QStringLiteral("cannot create %1").arg(path));
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Поступившие");
    lxw_format* dateFormat = workbook_add_format(book);
    // The cells hold Excel date numbers; this format only makes them display as dates.
    format_set_num_format(dateFormat, "dd.mm.yyyy");
    // The title goes in row 0, row 1 stays empty, the header is in row 2 and the students start at
    // row 3. So the sheet has rows + 2 filled rows, which runPeer checks.
    worksheet_write_string(sheet, 0, 0, "Список поступивших", nullptr);
    const char* const header[] = {"№", "ФИО", "Дата рождения", "Группа", "Руководитель"};
    for (int column = 0; column < 5; ++column)
        worksheet_write_string(sheet, 2, lxw_col_t(column), header[column], nullptr);
    const QDate first(2008, 1, 1);
    for (int i = 0; i < rows; ++i) {
        const lxw_row_t row = lxw_row_t(i + 3);
        // Birth dates repeat every 700 rows: row 0 and row 700 are both born on 2008-01-01, and
        // row 1 on 2008-01-02.
        const QDate born = first.addDays(i % 700);
        // The name embeds i + 1, which makes each name unique; the check therefore counts every
        // row as new.
        const QByteArray name = QStringLiteral("Студентов Студент %1-й").arg(i + 1).toUtf8();
        worksheet_write_number(sheet, row, 0, i + 1, nullptr);
        worksheet_write_string(sheet, row, 1, name.constData(), nullptr);
        // Hour, minute and second are zero, so only the date is written.
        lxw_datetime date = {born.year(), born.month(), born.day(), 0, 0, 0};
        worksheet_write_datetime(sheet, row, 2, &date, dateFormat);
        worksheet_write_string(sheet, row, 3, kGroups[i % 6], nullptr);
        worksheet_write_string(sheet, row, 4, kSupervisors[i % 3], nullptr);
    }
    // libxlsxwriter writes the file only on close, so write errors show up only here.
    if (workbook_close(book) != LXW_NO_ERROR)
        fail(QStringLiteral("cannot write %1").arg(path));
    return path;
}

// The workbook saved again as an .xls of Excel 97-2003 by LibreOffice, without its windows.
QString convertToXls(const QString& workbook)
{
    // findExecutable searches PATH; an empty result ends the bench before any conversion is tried.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        fail(QStringLiteral("soffice is missing: scripts/setup installs libreoffice-calc-nogui"));
    const QFileInfo info(workbook);
    QProcess convert;
    // UserInstallation points LibreOffice at a profile folder beside the workbook instead of the
    // user's own, and --headless runs it without windows. The output goes to the workbook's
    // folder.
    convert.start(soffice,
                  {QStringLiteral("-env:UserInstallation=") +
                       QUrl::fromLocalFile(info.absolutePath() + QStringLiteral("/soffice-profile")).toString(),
                   QStringLiteral("--headless"), QStringLiteral("--convert-to"), QStringLiteral("xls"),
                   QStringLiteral("--outdir"), info.absolutePath(), workbook});
    // soffice names its output after the input's complete base name: intake-100.xlsx becomes
    // intake-100.xls. The expected path is built the same way.
    const QString xls = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".xls");
    // The wait is capped at 600,000 ms (ten minutes). A timeout or a missing output file both fail
    // with soffice's standard error in the message.
    if (!convert.waitForFinished(600'000) || !QFile::exists(xls))
        fail(QStringLiteral("soffice did not save %1 as .xls: %2")
                 .arg(workbook, QString::fromLocal8Bit(convert.readAllStandardError())));
    return xls;
}

// An empty database of the program with the list's groups and supervisors in its reference lists.
QString writeDatabase(const QString& path)
{
    // Removing first makes every timed run start on an empty database, so all rows are new and
    // newCount can equal rows.
    QFile::remove(path);
    {
        // The inner scope destroys db and query before removeDatabase, because Qt warns when a
        // connection is removed while objects still use it.
        QSqlDatabase db = Schema::createDatabase(path, QStringLiteral("bench-intake"));
        QSqlQuery query(db);
        for (const char* group : kGroups)
            query.exec(QStringLiteral("INSERT INTO Gruppa (Группа) VALUES ('%1')").arg(QString::fromUtf8(group)));
        for (const char* supervisor : kSupervisors)
            query.exec(
                QStringLiteral("INSERT INTO Rukov (Руководитель) VALUES ('%1')").arg(QString::fromUtf8(supervisor)));
        db.close();
    }
    // The connection is removed by the name given to createDatabase.
    QSqlDatabase::removeDatabase(QStringLiteral("bench-intake"));
    // Returning the path lets benchKind pass the rebuilt database straight into runOurs.
    return path;
}

// One run's timings, in milliseconds.
struct Ours {
    double readMs;  // the file read through liborcus
    double checkMs; // the columns found and every row checked, against the database's lists
    double writeMs; // the new students written in one transaction (the check inside it included)
};

// The sheet is read once, and both the review and the load reuse it. The database is fresh, so
// both the check and the load must count every row as new, or the bench fails.
Ours runOurs(const QString& workbook, const QString& database, int rows)
{
    QElapsedTimer timer;
    timer.start();
    const IntakeSheet sheet = IntakeReader::read(workbook);
    // Nanoseconds become milliseconds: 1,250,000 ns gives 1.25 ms.
    const double readMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    const IntakeColumns columns = IntakeColumns::detect(sheet);
    const IntakeReview review = IntakeReview::of(sheet, columns, IntakeLoad::readBaseline(database), false);
    const double checkMs = timer.nsecsElapsed() / 1e6;
    if (review.newCount != rows)
        fail(QStringLiteral("the check found %1 new students of %2").arg(review.newCount).arg(rows));
    timer.restart();
    // The load takes the already read sheet and columns, so its time covers only the check and the
    // write, not another read.
    const IntakeReview loaded = IntakeLoad::load(database, sheet, columns, false);
    const double writeMs = timer.nsecsElapsed() / 1e6;
    if (loaded.newCount != rows)
        fail(QStringLiteral("the load wrote %1 students of %2").arg(loaded.newCount).arg(rows));
    return {readMs, checkMs, writeMs};
}

// Returns the peer's own read time in milliseconds, taken from its read_ns figure rather than from
// the child's wall time.
double runPeer(const QString& workbook, int rows)
{
    const Finished peer = runProcess(kPython, {kPeerScript, workbook});
    const QHash<QByteArray, qint64> figures = figuresOf(peer.output);
    // The title, the header and the students.
    if (!figures.contains("read_ns") || figures.value("rows") != rows + 2)
        fail(QStringLiteral("unexpected output of the peer: %1").arg(QString::fromLocal8Bit(peer.output)));
    return figures.value("read_ns") / 1e6;
}

// One printed line: the count and the medians of each timing.
struct Row {
    int rows;
    double readMs, checkMs, writeMs, totalMs, peerMs;
};

// Times each list count of one kind of file: make(folder, rows) writes the list.
template <class Make>
QList<Row> benchKind(const Options& options, const QString& folder, const QList<int>& counts, const Make& make)
{
    QList<Row> table;
    for (const int rows : counts) {
        std::fprintf(stderr, "%d rows: writing the list\n", rows);
        const QString workbook = make(folder, rows);
        // Each count gets its own database file, intake-N.mdb, beside the list.
        const QString database = QDir(folder).filePath(QStringLiteral("intake-%1.mdb").arg(rows));
        // Unmeasured: the file and both programs into the page cache alike.
        runOurs(workbook, writeDatabase(database), rows);
        runPeer(workbook, rows);
        std::vector<double> read, check, write, total, peer;
        for (int run = 1; run <= options.runs; ++run) {
            // The database is rebuilt empty for every run; otherwise the second load would find no
            // new students.
            const Ours ours = runOurs(workbook, writeDatabase(database), rows);
            const double peerMs = runPeer(workbook, rows);
            read.push_back(ours.readMs);
            check.push_back(ours.checkMs);
            write.push_back(ours.writeMs);
            // The total is summed per run before the median is taken, so the median total need not
            // equal the sum of the three median columns.
            total.push_back(ours.readMs + ours.checkMs + ours.writeMs);
            peer.push_back(peerMs);
            std::fprintf(stderr, "  run %d: read %.0f ms, check %.0f ms, write %.0f ms; peer %.0f ms\n", run,
                         ours.readMs, ours.checkMs, ours.writeMs, peerMs);
        }
        table.append({rows, median(read), median(check), median(write), median(total), median(peer)});
        // The files go once their count is done, whether or not the folder is kept.
        QFile::remove(workbook);
        QFile::remove(database);
    }
    return table;
}

// The peer/read and peer/total ratios divide the peer's time by ours: a peer at 900 ms and a read
// at 300 ms print 3.00x, and anything above 1 means ours was faster.
void printTable(const QList<Row>& table)
{
    std::printf("%8s %9s %9s %9s %10s %9s %11s %11s\n", "rows", "read ms", "check ms", "write ms", "total ms",
                "peer ms", "peer/read", "peer/total");
    for (const Row& row : table)
        std::printf("%8d %9.0f %9.0f %9.0f %10.0f %9.0f %10.2fx %10.2fx\n", row.rows, row.readMs, row.checkMs,
                    row.writeMs, row.totalMs, row.peerMs, row.peerMs / row.readMs, row.peerMs / row.totalMs);
}

int runBench(const Options& options)
{
    const DatabaseDir dir(options.keepDir);
    const QList<Row> xlsx = benchKind(options, dir.path(), options.students, writeWorkbook);
    QList<int> xlsCounts;
    // Counts are capped at kXlsRows and then deduplicated in their order: {10,000, 100,000,
    // 200,000} becomes {10,000, 65,000}.
    for (const int rows : options.students) {
        if (!xlsCounts.contains(std::min(rows, kXlsRows)))
            xlsCounts.append(std::min(rows, kXlsRows));
    }
    // The lambda deletes the .xlsx after converting, so only the .xls is timed and later removed
    // by benchKind.
    const QList<Row> xls = benchKind(options, dir.path(), xlsCounts, [](const QString& folder, int rows) {
        const QString workbook = writeWorkbook(folder, rows);
        const QString converted = convertToXls(workbook);
        QFile::remove(workbook);
        return converted;
    });

    std::printf(
        "Loading an intake list from .xlsx: liborcus, the check and the write into a database file vs. openpyxl "
        "read-only reading the same workbook under %s -- nproc %d, %d runs, medians\n",
        qPrintable(kPython), usableCpus(), options.runs);
    printTable(xlsx);
    // A target line is printed only when kTargetRows is among the counts; otherwise only the table
    // appears.
    for (const Row& row : xlsx) {
        if (row.rows != kTargetRows)
            continue;
        std::printf("%s: the whole load of %d rows (read, check, write) takes at most %.0f s: %.2f s\n",
                    row.totalMs <= kTargetSeconds * 1000 ? "PASS" : "MISS", row.rows, kTargetSeconds,
                    row.totalMs / 1000);
        std::printf("%s: reading the workbook is faster than openpyxl's read-only load: %.2fx\n",
                    row.readMs < row.peerMs ? "PASS" : "MISS", row.peerMs / row.readMs);
    }
    std::printf("\nLoading an intake list from .xls (the same list saved by LibreOffice): freexl, the check and the "
                "write vs. xlrd reading the same workbook under %s -- medians\n",
                qPrintable(kPython));
    printTable(xls);
    // kXlsRows appears among the .xls counts whenever any requested count is 65,000 or more.
    for (const Row& row : xls) {
        if (row.rows != kXlsRows)
            continue;
        std::printf("%s: the whole load of %d rows (read, check, write) takes at most %.0f s: %.2f s\n",
                    row.totalMs <= kTargetSeconds * 1000 ? "PASS" : "MISS", row.rows, kTargetSeconds,
                    row.totalMs / 1000);
        std::printf("%s: reading the workbook is faster than xlrd's: %.2fx\n",
                    row.readMs < row.peerMs ? "PASS" : "MISS", row.peerMs / row.readMs);
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    return runMain(argc, argv, "velmora-bench-intake",
                   QStringLiteral("Times loading an intake list of N students (--students) from an .xlsx workbook: "
                                  "reading it, checking every row and writing the new students into a database file, "
                                  "against openpyxl's read-only load of the same workbook; then the same from the "
                                  "list saved as .xls (at most 65,000 students) against xlrd."),
                   kDefaultRows, runBench);
}
