/*
 * Times `velmora-db import` of an Access fixture against `mdb-export` dumping each of its three
 * tables. `runBench` first warms up both tools and then checks the imported file's row counts, and
 * the SHA-256 of Main, against the fixture's expected JSON when one exists. It then imports a
 * small file once for its peak memory, and runs the measured rounds in alternating order. `main`
 * parses `--fixture` and `--runs`, and turns a `BenchError` into exit status 1.
 */
#include "BenchSupport.h"
#include "common/NumericLocale.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

// Passes when the import's median time is at most the peer's, a ratio of 1.0 or less.
constexpr double kTargetRatio = 1.0;
// The order matters: counts are indexed by position, the checksum applies only at index 0, and the
// report prints indexes 0 to 2 as Main, Gruppa and Rukov.
const QStringList kTables = {QStringLiteral("Main"), QStringLiteral("Gruppa"), QStringLiteral("Rukov")};
// A named connection, so it can be removed after the check.
const QString kCheckConnection = QStringLiteral("velmora-bench-import-check");

struct Run {
    double ms;
    double peakMb;
};

double milliseconds(qint64 ns)
{
    return ns / 1e6;
}

double megabytes(qint64 kb)
{
    // `kb * 1024` is integer arithmetic before the division: 2048 kB gives 2.097152 MB.
    return kb * 1024 / 1e6;
}

// The pointer to member picks which figure to collect, `ms` or `peakMb`.
std::vector<double> column(const std::vector<Run>& runs, double Run::*figure)
{
    std::vector<double> values;
    for (const Run& run : runs)
        values.push_back(run.*figure);
    return values;
}

// `velmora-db import FIXTURE OUT` into a file that is removed again, so that every run writes a new one.
Run importOnce(const QString& tool, const QString& fixture, const QString& out)
{
    QFile::remove(out);
    const Finished finished = runProcess(tool, {QStringLiteral("import"), fixture, out}, kDiscard);
    return {milliseconds(finished.wallNs), megabytes(finished.peakKb)};
}

// `mdb-export FIXTURE TABLE` for each table one after the other: the time is the sum, the memory the highest.
Run exportOnce(const QString& mdbExport, const QString& fixture)
{
    Run run{0, 0};
    for (const QString& table : kTables) {
        const Finished finished = runProcess(mdbExport, {fixture, table}, kDiscard);
        run.ms += milliseconds(finished.wallNs);
        run.peakMb = std::max(run.peakMb, megabytes(finished.peakKb));
    }
    return run;
}

// The row counts of the imported file; fails unless they and the checksum of Main agree with
// the fixture's expected JSON, where there is one.
QList<qint64> checkImport(const QString& imported, const QString& fixture)
{
    QList<qint64> counts;
    QByteArray mainText;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kCheckConnection);
        db.setDatabaseName(imported);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            fail(QStringLiteral("cannot open the imported %1").arg(imported));
        QSqlQuery query(db);
        for (const QString& table : kTables) {
            if (!query.exec(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(table)) || !query.next())
                fail(QStringLiteral("cannot count the rows of %1 in %2").arg(table, imported));
            counts.append(query.value(0).toLongLong());
        }
        // Rows are ordered by Код and joined into one text: fields separated by tabs, rows by
        // newlines with none at the end, and NULL written as `\N`. This text is hashed and
        // compared below.
        if (!query.exec(QStringLiteral("SELECT \"Код\", \"ФИО\", \"Дата_рождения\", \"Группа\", \"Руководитель\" "
                                       "FROM Main ORDER BY \"Код\"")))
            fail(QStringLiteral("cannot read Main of %1").arg(imported));
        while (query.next()) {
            if (!mainText.isEmpty())
                mainText += '\n';
            for (int i = 0; i < 5; ++i) {
                mainText += i ? "\t" : "";
                mainText += query.isNull(i) ? QByteArray("\\N") : query.value(i).toString().toUtf8();
            }
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(kCheckConnection);

    QFile json(fixture + QStringLiteral(".expected.json"));
    // Without the JSON, the counts are returned unchecked.
    if (!json.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "  no %s: the import is not checked\n", qPrintable(json.fileName()));
        return counts;
    }
    const QJsonArray tables =
        QJsonDocument::fromJson(json.readAll()).object().value(QStringLiteral("tables")).toArray();
    for (const QJsonValue& value : tables) {
        const QJsonObject table = value.toObject();
        // Tables named in the JSON but not in `kTables` get index -1 and are skipped for counts
        // and checksum.
        const qsizetype index = kTables.indexOf(table.value(QStringLiteral("name")).toString());
        if (index >= 0 && counts[index] != table.value(QStringLiteral("rowCount")).toInteger())
            fail(QStringLiteral("%1 has %2 rows, the fixture %3")
                     .arg(kTables[index])
                     .arg(counts[index])
                     .arg(table.value(QStringLiteral("rowCount")).toInteger()));
        const QString checksum =
            table.value(QStringLiteral("checksum")).toObject().value(QStringLiteral("value")).toString();
        // The checksum is compared only for Main and only when the JSON gives a non-empty value,
        // as lowercase hex.
        if (index == 0 && !checksum.isEmpty() &&
            QCryptographicHash::hash(mainText, QCryptographicHash::Sha256).toHex() != checksum.toLatin1())
            fail(QStringLiteral("the rows of Main differ from the fixture's (SHA-256 mismatch)"));
    }
    std::fprintf(stderr, "  the import agrees with %s\n", qPrintable(QFileInfo(json).fileName()));
    return counts;
}

int runBench(const QString& fixture, const QString& small, int runs)
{
    if (!QFileInfo::exists(fixture))
        fail(QStringLiteral("no fixture at %1 (give one with --fixture)").arg(fixture));
    const QString tool = QStringLiteral(VELMORA_DB_TOOL);
    const QString mdbExport = QStandardPaths::findExecutable(QStringLiteral("mdb-export"));
    if (mdbExport.isEmpty())
        fail(QStringLiteral("mdb-export is not on the PATH (Debian package mdbtools)"));
    QTemporaryDir dir;
    if (!dir.isValid())
        fail(QStringLiteral("cannot create a temporary directory: %1").arg(dir.errorString()));
    const QString out = dir.filePath(QStringLiteral("Base.mdb"));

    std::fprintf(stderr, "%s: warming up\n", qPrintable(QFileInfo(fixture).fileName()));
    importOnce(tool, fixture, out);
    exportOnce(mdbExport, fixture);
    // Checks the file written by the warm-up import.
    const QList<qint64> counts = checkImport(out, fixture);
    qint64 rows = 0;
    for (qint64 count : counts)
        rows += count;
    // Run after the check, since it overwrites `out`; only its peak is reported.
    const Run smallRun = importOnce(tool, small, out);

    std::vector<Run> ours;
    std::vector<Run> peer;
    for (int run = 1; run <= runs; ++run) {
        // Alternating the order lets neither side always run on a cache the other warmed.
        if (run % 2) {
            ours.push_back(importOnce(tool, fixture, out));
            peer.push_back(exportOnce(mdbExport, fixture));
        } else {
            peer.push_back(exportOnce(mdbExport, fixture));
            ours.push_back(importOnce(tool, fixture, out));
        }
        std::fprintf(stderr, "  run %d: import %.1f ms %.1f MB, mdb-export %.1f ms %.1f MB\n", run, ours.back().ms,
                     ours.back().peakMb, peer.back().ms, peer.back().peakMb);
    }

    const double oursMs = median(column(ours, &Run::ms));
    const double peerMs = median(column(peer, &Run::ms));
    // Below 1.0 means the import is faster; for example, 90 ms against 120 ms gives 0.75.
    const double ratio = oursMs / peerMs;
    std::printf("Import of %s (%lld rows: Main %lld, Gruppa %lld, Rukov %lld) vs. `mdb-export FILE TABLE` of the "
                "three tables to /dev/null -- nproc %d, %d runs, medians\n",
                qPrintable(QFileInfo(fixture).fileName()), rows, counts[0], counts[1], counts[2], usableCpus(), runs);
    std::printf("%-12s %10s %12s %10s\n", "program", "ms", "rows/s", "peak MB");
    // Rows per second from the median time: 300'000 rows in 1500 ms give 200000.
    std::printf("%-12s %10.1f %12.0f %10.1f\n", "velmora-db", oursMs, rows / (oursMs / 1e3),
                median(column(ours, &Run::peakMb)));
    std::printf("%-12s %10.1f %12.0f %10.1f\n", "mdb-export", peerMs, rows / (peerMs / 1e3),
                median(column(peer, &Run::peakMb)));
    std::printf("import/peer time: %.2f; peak memory importing %s: %.1f MB\n", ratio,
                qPrintable(QFileInfo(small).fileName()), smallRun.peakMb);
    std::printf("target: the import no slower than the peer: %s (%.2fx)\n", ratio <= kTargetRatio ? "PASS" : "MISS",
                ratio);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    keepCNumericFormatting();
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Times `velmora-db import` of an Access file against mdb-export of its three tables."));
    parser.addHelpOption();
    const QCommandLineOption fixture(
        QStringLiteral("fixture"),
        QStringLiteral("The Access file (%1).").arg(QStringLiteral(VELMORA_SHARED_FIXTURES "/access-100k.mdb")),
        QStringLiteral("path"), QStringLiteral(VELMORA_SHARED_FIXTURES "/access-100k.mdb"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Measured runs (5)."), QStringLiteral("n"),
                                  QStringLiteral("5"));
    parser.addOptions({fixture, runs});
    parser.process(app);

    try {
        bool ok = false;
        const int count = parser.value(runs).toInt(&ok);
        // Rejects text that is not an integer, and counts below 1.
        if (!ok || count < 1)
            fail(QStringLiteral("--runs takes a positive count, not \"%1\"").arg(parser.value(runs)));
        // The small file is always the one from the test data; only the large fixture can be
        // chosen.
        return runBench(parser.value(fixture), QStringLiteral(VELMORA_TEST_DATA "/access-text-dates.mdb"), count);
    } catch (const BenchError& error) {
        std::fprintf(stderr, "velmora-bench-import: %s\n", error.what());
        return 1;
    }
}
