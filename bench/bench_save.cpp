/*
 * Benchmarks saving one student through the insert dialog, and a plain refresh of the main list,
 * on databases of the given counts. Each is measured in time and in the extra peak memory the
 * press causes. Every press runs in a fresh child of this executable started with --child-save.
 * The child builds the whole offscreen interface over the database, presses the button through
 * timedPress and prints key=value figures, which runChild turns into Measured. SideRuns gathers
 * one side's runs, the scratch copy of the file or the PostgreSQL copy, and reduces them to
 * medians. printTable and printServerTable report them with targets at one million students.
 */
#include "BenchSupport.h"
#include "BenchWidgets.h"
#include "app/Application.h"
#include "app/FormSet.h"
#include "common/MessageBoxes.h"
#include "data/Schema.h"
#include "data/TDM.h"
#include "db/DataSet.h"
#include "dbwidgets/DbEdit.h"
#include "dbwidgets/DbGrid.h"
#include "dbwidgets/DbNavigator.h"
#include "forms/TfrmInsert.h"
#include "forms/TfrmMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

namespace {

using namespace Bench;

// Includes kTargetStudents, so the targets are checked when no counts are given.
const QList<int> kDefaultStudents = {100'000, 1'000'000};
constexpr int kTargetStudents = 1'000'000;
// The target allows a save of at most 500 ms and at most 50 MB of peak above the child's base;
// equal values pass.
constexpr double kTargetSaveMs = 500.0;
constexpr double kTargetExtraMb = 50.0;
// main recognises the child only when this is the first of exactly three arguments.
constexpr char kChildOption[] = "--child-save";

// The name is typed into the dialog and then searched for in the list after the save.
const QString kName = QStringLiteral("Сохранов Бенч Замерович");
const QString kBirthDate = QStringLiteral("05.05.2005");
// The save must record exactly one box, carrying exactly this text.
const QString kSavedMessage = QStringLiteral("ЗАПИСЬ ДОБАВЛЕНА В БАЗУ ДАННЫХ");

double megabytes(qint64 kilobytes)
{
    return double(kilobytes) * 1024.0 / 1e6;
}

// ---- the child: the program with its list loaded, one save or one refresh ----

// The figures of the pressed button: its time, and the peak above the memory of the moment before.
struct Press {
    qint64 ns = 0;
    qint64 baseKb = 0;
    qint64 peakKb = 0;
    bool reset = false;
};

// The peak high-water mark is reset first and then read as the base, so peakKb after the click is
// the peak of the click itself. If the reset is refused, the base is the old peak and reset stays
// false.
Press timedPress(QAbstractButton* button)
{
    Press press;
    press.reset = resetPeakRss();
    press.baseKb = peakRssKb();
    QElapsedTimer timer;
    timer.start();
    // click emits the button's signal synchronously, so the timer covers the directly connected
    // handler up to its return.
    button->click();
    press.ns = timer.nsecsElapsed();
    press.peakKb = peakRssKb();
    return press;
}

// A fresh process for every press: a second one would reuse the heap the first left behind.
int runChildSave(int argc, char* argv[])
{
    // The platform must be set before the application object is built, since Qt chooses it at
    // construction.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    // The save's message is recorded instead of shown, and so is any failure.
    MessageBoxes::Recorder boxes;
    // argv[2] holds the database path or URI and argv[3] the mode; main has already checked that
    // argc is 4.
    const QString path = QFile::decodeName(argv[2]);
    // Any mode other than "save" is taken as a refresh.
    const bool save = std::strcmp(argv[3], "save") == 0;
    const auto failed = [&](const QString& what) {
        std::fprintf(stderr, "velmora-bench-save: %s on %s\n", qPrintable(what), qPrintable(path));
        return 1;
    };
    try {
        FormSet forms(path);
        forms.create();
        // The window is shown and then repainted after processing events, so the grid is laid out
        // and painted before heldKb is read.
        frmMain->showMaximized();
        QCoreApplication::processEvents();
        frmMain->dbgrd1->viewport()->repaint();
        DataSet* main = DM->tblMain;
        const int rowsBefore = main->recordCount();
        // held_kb is the peak with the list loaded and painted, and serves as the base when the
        // reset is refused.
        const qint64 heldKb = peakRssKb();

        Press press;
        if (save) {
            // The dialog as its menu item shows it: modally. The name and the birth date are typed
            // and the save button pressed inside its event loop; the dialog is closed in any case.
            std::exception_ptr inDialog;
            // The lambda is queued with zero delay, so it runs inside the dialog's modal loop once
            // N1Click shows it. An exception cannot pass out through the event loop, so it is kept
            // in inDialog and rethrown after N1Click returns.
            QTimer::singleShot(0, frmInsert, [&] {
                // The guard closes the dialog whether or not the press threw, so the modal loop
                // ends and N1Click returns; reject ends the loop if close left the dialog visible.
                const auto close = qScopeGuard([] {
                    frmInsert->close();
                    if (frmInsert->isVisible())
                        frmInsert->reject();
                });
                try {
                    frmInsert->dbedt1->setFocus();
                    typeText(frmInsert->dbedt1, kName);
                    frmInsert->edt1->setFocus();
                    typeText(frmInsert->edt1, kBirthDate);
                    // Pending events are processed so the typed text reaches the widgets before
                    // the timer starts.
                    QCoreApplication::processEvents();
                    press = timedPress(frmInsert->btn1);
                } catch (...) {
                    inDialog = std::current_exception();
                }
            });
            frmMain->N1Click();
            if (inDialog)
                std::rethrow_exception(inDialog);
            // No box, or any extra box, fails the save, as does a single box with another text.
            if (boxes.shown.size() != 1 || boxes.shown.front().text != kSavedMessage)
                return failed(QStringLiteral("the save showed: %1").arg(boxes.texts().join(QStringLiteral(" | "))));
            // Earlier saves leave students with the same name, so the count rising by exactly one
            // is what proves this save added a row.
            if (main->recordCount() != rowsBefore + 1 || !main->locate(Schema::kFio, kName))
                return failed(QStringLiteral("the list holds %1 students after the save, before %2, or misses the "
                                             "saved one")
                                  .arg(main->recordCount())
                                  .arg(rowsBefore));
        } else {
            // The refresh is pressed on the navigator of the main window. It must show no box and
            // leave the count unchanged.
            press = timedPress(frmMain->dbnvgr1->button(DbNavigator::Refresh));
            if (!boxes.shown.isEmpty())
                return failed(QStringLiteral("the refresh showed: %1").arg(boxes.texts().join(QStringLiteral(" | "))));
            if (main->recordCount() != rowsBefore)
                return failed(QStringLiteral("the list holds %1 students after the refresh, before %2")
                                  .arg(main->recordCount())
                                  .arg(rowsBefore));
        }
        // rows reports the count before the press, which the parent compares with the students it
        // expects.
        std::printf("ns=%lld held_kb=%lld base_kb=%lld peak_kb=%lld reset=%d rows=%d\n", press.ns, heldKb,
                    press.baseKb, press.peakKb, int(press.reset), rowsBefore);
        // stdout is flushed while the program is still intact, so the line reaches the parent's
        // pipe even if tearing down the widgets goes wrong.
        std::fflush(stdout);
    } catch (const std::exception& error) {
        return failed(QString::fromUtf8(error.what()));
    }
    return 0;
}

// ---- the parent ----

struct Measured {
    double ms;
    double heldMb;
    // Above the resident memory just before the press; above the held peak if the reset was refused.
    double extraMb;
    bool reset;
};

// mode is "save" or "refresh", and target the file copy or the server URI.
Measured runChild(const QString& target, const char* mode, int students)
{
    const Finished child = runProcess(QCoreApplication::applicationFilePath(),
                                      {QString::fromLatin1(kChildOption), target, QString::fromLatin1(mode)});
    const QHash<QByteArray, qint64> figures = figuresOf(child.output);
    if (!figures.contains("ns") || figures.value("peak_kb") <= 0)
        fail(QStringLiteral("unexpected output of the %1: %2").arg(QString::fromLatin1(mode),
                                                                    QString::fromLocal8Bit(child.output)));
    // Every save of the bench adds a student to the copy it works on.
    if (figures.value("rows") < students)
        fail(QStringLiteral("the list held %1 students instead of %2 or more").arg(figures.value("rows")).arg(students));
    const bool reset = figures.value("reset") != 0;
    // After a successful reset, the base is the resident memory just before the press; otherwise
    // it is the held peak. A peak of 420,000 kB over a base of 400,000 kB gives 20.48 MB.
    const qint64 baseKb = reset ? figures.value("base_kb") : figures.value("held_kb");
    // The difference is clamped at zero, so a peak below its base reports 0 MB.
    return {figures.value("ns") / 1e6, megabytes(figures.value("held_kb")),
            megabytes(std::max<qint64>(0, figures.value("peak_kb") - baseKb)), reset};
}

// The medians of one side, the file or the server.
struct Side {
    double saveMs = 0;
    double saveExtraMb = 0;
    double refreshMs = 0;
    double refreshExtraMb = 0;
    double heldMb = 0;
    bool reset = true;
};

// SideRuns holds one target, either the scratch file copy or the server URI. warm runs one
// unmeasured save and refresh, each run call appends one save and one refresh, and medians reduces
// what run gathered.
class SideRuns {
public:
    SideRuns(QString target, int students)
        : m_target(std::move(target))
        , m_students(students)
    {
    }

    void warm()
    {
        // This save is kept in the database too, which is why runChild accepts row counts above
        // students.
        runChild(m_target, "save", m_students);
        runChild(m_target, "refresh", m_students);
    }

    // One save and one refresh; returns their figures for standard error.
    QString run(const char* where)
    {
        const Measured save = runChild(m_target, "save", m_students);
        const Measured refresh = runChild(m_target, "refresh", m_students);
        m_saveMs.push_back(save.ms);
        m_saveMb.push_back(save.extraMb);
        m_refreshMs.push_back(refresh.ms);
        m_refreshMb.push_back(refresh.extraMb);
        // The held memory is taken from the save's child only.
        m_heldMb.push_back(save.heldMb);
        // reset stays true only while every child of this side managed the reset.
        m_reset = m_reset && save.reset && refresh.reset;
        return QString::asprintf(" %s: save %.1f ms +%.1f MB, refresh %.1f ms +%.1f MB (held %.1f MB);", where,
                                 save.ms, save.extraMb, refresh.ms, refresh.extraMb, save.heldMb);
    }

    Side medians() const
    {
        return {median(m_saveMs), median(m_saveMb), median(m_refreshMs), median(m_refreshMb), median(m_heldMb),
                m_reset};
    }

private:
    QString m_target;
    int m_students;
    std::vector<double> m_saveMs, m_saveMb, m_refreshMs, m_refreshMb, m_heldMb;
    bool m_reset = true;
};

struct Row {
    int students;
    Side file;
    std::optional<Side> server;
    double copySeconds = 0;
};

// The first parameter is unused, since this bench does not run sqlite3. The function returns the
// file side's medians and, with a server, the server's as well.
Row benchStudents(const QString&, const QString& dir, int students, int runs, Server* server)
{
    const QString path = databasePath(dir, students);
    std::fprintf(stderr, "%d students: preparing %s\n", students, qPrintable(path));
    const std::optional<double> buildSeconds = prepareDatabase(path, students);
    if (buildSeconds)
        std::fprintf(stderr, "  built in %.2f s\n", *buildSeconds);
    // The saves go into a copy, so the kept database keeps its count for the other benches.
    QTemporaryDir scratch(QDir(dir).filePath(QStringLiteral("velmora-bench-save.XXXXXX")));
    // A new temporary folder holds no Base.mdb yet, so QFile::copy, which will not overwrite, can
    // succeed. The folder and the copy are removed when scratch goes out of scope.
    const QString copy = scratch.filePath(QStringLiteral("Base.mdb"));
    if (!scratch.isValid() || !QFile::copy(path, copy))
        fail(QStringLiteral("cannot copy %1 for the saves").arg(path));
    Row row{students, {}, std::nullopt};
    std::optional<SideRuns> onServer;
    if (server) {
        // The server copy is made from the kept database, not from the scratch copy, once per
        // count.
        const ServerDatabase serverCopy = server->copy(path, students);
        row.copySeconds = serverCopy.copySeconds;
        onServer.emplace(serverCopy.uri, students);
    }

    // Unmeasured: the file and the program into the page cache, the tables into the server's buffers.
    SideRuns onFile(copy, students);
    // Warming both sides before any timed run lets every timed run find the page cache and the
    // server's buffers in the same state.
    onFile.warm();
    if (onServer)
        onServer->warm();
    for (int run = 1; run <= runs; ++run) {
        // Printed at once: the children's own messages would otherwise break the line.
        QString figures = onFile.run("file");
        if (onServer)
            figures += onServer->run("server");
        std::fprintf(stderr, "  run %d:%s\n", run, figures.toUtf8().constData());
    }
    row.file = onFile.medians();
    if (onServer)
        row.server = onServer->medians();
    return row;
}

// where is appended after the count, so it is empty for the file and " on the server" for the
// server. The limit prints as 0.5 s.
void printTargets(const char* where, int students, const Side& side)
{
    std::printf("target at %d students%s: save within %.1f s: %s (%.1f ms); at most %.0f MB above the held list: %s "
                "(+%.1f MB)\n",
                students, where, kTargetSaveMs / 1000.0, side.saveMs <= kTargetSaveMs ? "PASS" : "MISS", side.saveMs,
                kTargetExtraMb, side.saveExtraMb <= kTargetExtraMb ? "PASS" : "MISS", side.saveExtraMb);
}

void printTable(const QList<Row>& rows, int runs)
{
    std::printf("Saving one student in НОВАЯ ЗАПИСЬ vs. refreshing the main list, from the press to the end of the "
                "handler -- nproc %d, %d runs, medians\n",
                usableCpus(), runs);
    std::printf("%10s %9s %9s %9s %11s %11s %13s\n", "students", "held MB", "save ms", "save +MB", "refresh ms",
                "refresh +MB", "save/refresh");
    // The reset note depends only on the file side of every row.
    bool reset = true;
    for (const Row& row : rows) {
        reset = reset && row.file.reset;
        // The last column divides save by refresh: 300 ms against 200 ms prints 1.50.
        std::printf("%10d %9.1f %9.1f %9.1f %11.1f %11.1f %13.2f\n", row.students, row.file.heldMb, row.file.saveMs,
                    row.file.saveExtraMb, row.file.refreshMs, row.file.refreshExtraMb,
                    row.file.saveMs / row.file.refreshMs);
    }
    std::printf("(held MB is the peak with the list loaded and painted; +MB the peak during the press above the "
                "resident memory just before it)\n");
    if (!reset)
        std::printf("note: /proc/self/clear_refs refused the reset; +MB is taken above the held peak instead\n");
    // Without a row at kTargetStudents, a note replaces the target lines.
    bool checked = false;
    for (const Row& row : rows) {
        if (row.students != kTargetStudents)
            continue;
        checked = true;
        printTargets("", row.students, row.file);
    }
    if (!checked)
        std::printf("targets: not checked, they are set at %d students\n", kTargetStudents);
}

// Printed under the main table with --server: the same runs' saves on the file next to the server's.
void printServerTable(const QList<Row>& rows, int runs)
{
    std::printf("\nThe same on a PostgreSQL server on this machine vs. on the file -- nproc %d, %d runs, medians\n",
                usableCpus(), runs);
    std::printf("%10s %9s %9s %10s %12s %10s %11s %11s %10s\n", "students", "copy s", "file ms", "server ms",
                "server/file", "server +MB", "refresh ms", "refresh +MB", "held MB");
    // Rows run without a server copy are skipped.
    for (const Row& row : rows) {
        if (!row.server)
            continue;
        std::printf("%10d %9.2f %9.1f %10.1f %12.2f %10.1f %11.1f %11.1f %10.1f\n", row.students, row.copySeconds,
                    row.file.saveMs, row.server->saveMs, row.server->saveMs / row.file.saveMs, row.server->saveExtraMb,
                    row.server->refreshMs, row.server->refreshExtraMb, row.server->heldMb);
    }
    std::printf("(file ms is the save ms above; the other columns are the server child's, without the server's own "
                "processes)\n");
    for (const Row& row : rows) {
        if (row.server && row.students == kTargetStudents)
            printTargets(" on the server", row.students, *row.server);
    }
}

int runBench(const Options& options)
{
    // The sqlite3 path is left empty because benchStudents ignores it.
    return benchFileAndServer(options, QString(), benchStudents, printTable, printServerTable);
}

} // namespace

int main(int argc, char* argv[])
{
    // The child needs the widgets; it is started by this program only, hence no parser.
    if (argc == 4 && std::strcmp(argv[1], kChildOption) == 0)
        return runChildSave(argc, argv);

    // runMain gets the server option here too, so the saves can be measured on the server as well.
    return runMain(argc, argv, "velmora-bench-save",
                   QStringLiteral("Times saving one student in the insert dialog, which posts it and refreshes the "
                                  "main list, and a plain refresh of the list, with the peak memory each adds, and "
                                  "with --server on a PostgreSQL server as well."),
                   kDefaultStudents, ServerOption::Offered, runBench);
}
