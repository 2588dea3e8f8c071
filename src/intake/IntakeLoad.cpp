#include "intake/IntakeLoad.h"

#include "data/Schema.h"
#include "db/DbError.h"
#include "db/Dialect.h"
#include "intake/IntakeProgress.h"
#include "intake/IntakeSheet.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// How many students go by between two looks at the operator's wish to stop.
constexpr int kCheckEvery = 1024;

QString uniqueConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("velmora-intake-%1").arg(counter.fetchAndAddRelaxed(1));
}

QString quoted(const QSqlDatabase& db, const QString& name, QSqlDriver::IdentifierType type)
{
    return db.driver()->escapeIdentifier(name, type);
}

// How long a cancelled statement gets to end before its connection is cut, and how much longer
// than the statements' limit the work may go without a step before the server counts as silent.
constexpr int kCancelGraceMs = 2000;
constexpr int kLimitGraceMs = 2000;

// Stops the statements of a load from outside while they wait on the server: at the operator's
// "Отмена", or when the work has made no step for longer than a statement may take (a server
// that stopped answering cannot end its statements itself). The statement is cancelled on the
// server; when that gets no answer either, the connection is cut.
class StatementStopper {
public:
    StatementStopper(const Dialect& dialect, const QSqlDatabase& db, const QString& target, IntakeProgress& progress)
        : m_interrupt(dialect.interrupt(db))
        , m_limitMs(dialect.statementLimitMs(target))
        , m_progress(progress)
    {
        if (m_interrupt)
            m_watcher = std::thread([this] { watch(); });
    }
    ~StatementStopper()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_wake.notify_all();
        if (m_watcher.joinable())
            m_watcher.join();
    }
    StatementStopper(const StatementStopper&) = delete;
    StatementStopper& operator=(const StatementStopper&) = delete;

    bool timedOut() const { return m_timedOut; }
    int waitedSeconds() const { return (m_limitMs + kLimitGraceMs) / 1000; }

private:
    void watch()
    {
        using Clock = std::chrono::steady_clock;
        qint64 lastDone = m_progress.done();
        Clock::time_point lastStep = Clock::now();
        std::optional<Clock::time_point> cancelledAt;
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_finished) {
            m_wake.wait_for(lock, std::chrono::milliseconds(100));
            if (m_finished)
                break;
            const Clock::time_point now = Clock::now();
            if (m_progress.done() != lastDone) {
                lastDone = m_progress.done();
                lastStep = now;
            }
            const bool silent = m_limitMs > 0 && now - lastStep > std::chrono::milliseconds(m_limitMs + kLimitGraceMs);
            if (!cancelledAt && (m_progress.cancelRequested() || silent)) {
                m_timedOut = silent && !m_progress.cancelRequested();
                cancelledAt = now;
                // The request may itself wait on a server that does not answer: it goes on its own.
                std::thread(m_interrupt->cancel).detach();
            } else if (cancelledAt && now - *cancelledAt > std::chrono::milliseconds(kCancelGraceMs)) {
                m_interrupt->cut(); // the connection is still open: the work has not finished
                cancelledAt = now + std::chrono::hours(24);
            }
        }
    }

    const std::optional<Dialect::Interrupt> m_interrupt;
    const int m_limitMs;
    IntakeProgress& m_progress;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_finished = false;
    std::atomic<bool> m_timedOut{false};
    std::thread m_watcher;
};

// Runs work on a connection of its own to the target, which is closed and forgotten afterwards.
// Its statements have the limit of the program's own (on a server), and progress may stop them.
template <class Result>
Result onOwnConnection(const QString& target, IntakeProgress& progress,
                       const std::function<Result(QSqlDatabase&)>& work)
{
    const QString name = uniqueConnectionName();
    std::optional<Result> result;
    {
        const auto dialect = Dialect::forTarget(target);
        QSqlDatabase db = dialect->open(target, name);
        try {
            dialect->limitStatements(db, target);
            std::optional<StatementStopper> stopper;
            stopper.emplace(*dialect, db, target, progress);
            try {
                result.emplace(work(db));
            } catch (...) {
                const bool timedOut = stopper->timedOut();
                const int waited = stopper->waitedSeconds();
                stopper.reset();
                if (progress.cancelRequested())
                    throw IntakeCancelled(
                        QStringLiteral("Загрузка списка остановлена; в базу данных ничего не записано."));
                if (timedOut)
                    throw DbError(QStringLiteral("Сервер базы данных не ответил за %1 с. Проверьте сеть и сервер и "
                                                 "повторите загрузку.")
                                      .arg(waited));
                throw;
            }
        } catch (...) {
            db.close();
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            throw;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return std::move(*result);
}

IntakeBaseline readBaselineFrom(const QSqlDatabase& db)
{
    const auto table = [&db](const QString& name) { return quoted(db, name, QSqlDriver::TableName); };
    const auto field = [&db](const QString& name) { return quoted(db, name, QSqlDriver::FieldName); };
    IntakeBaseline baseline;
    QSqlQuery students = Dialect::run(
        db, QStringLiteral("SELECT %1, %2, %3 FROM %4")
                .arg(field(Schema::kFio), field(Schema::kBirthDate), field(Schema::kGroup), table(Schema::kMain)));
    while (students.next())
        baseline.addStudent(students.value(0).toString(), students.value(1).toString(), students.value(2).toString());
    QSqlQuery groups =
        Dialect::run(db, QStringLiteral("SELECT %1 FROM %2").arg(field(Schema::kGroup), table(Schema::kGruppa)));
    while (groups.next())
        baseline.addGroup(groups.value(0).toString());
    QSqlQuery supervisors =
        Dialect::run(db, QStringLiteral("SELECT %1 FROM %2").arg(field(Schema::kSupervisor), table(Schema::kRukov)));
    while (supervisors.next())
        baseline.addSupervisor(supervisors.value(0).toString());
    return baseline;
}

void addReferenceEntries(QSqlDatabase& db, const QString& table, const QString& column, const QStringList& names)
{
    for (const QString& name : names)
        Dialect::run(db, Dialect::insertStatement(db, table, {column}), {name});
}

void writeStudents(QSqlDatabase& db, const Dialect& dialect, const IntakeReview& review, IntakeProgress* progress)
{
    const std::unique_ptr<BulkWriter> writer =
        dialect.bulkWriter(db, Schema::kMain, {Schema::kFio, Schema::kBirthDate, Schema::kGroup, Schema::kSupervisor});
    qint64 written = 0;
    for (const IntakeEntry& entry : review.entries) {
        if (entry.status != IntakeEntry::Status::New)
            continue;
        // Empty values are stored as empty texts, as the new-record dialog stores what it leaves empty.
        writer->addValues({entry.fio, entry.birthDate.isNull() ? QStringLiteral("") : entry.birthDate,
                           entry.group.isNull() ? QStringLiteral("") : entry.group,
                           entry.supervisor.isNull() ? QStringLiteral("") : entry.supervisor});
        if (++written % kCheckEvery == 0 && progress) {
            progress->setDone(written);
            progress->check();
        }
    }
    writer->finish();
    if (progress)
        progress->setDone(written);
}

} // namespace

IntakeBaseline IntakeLoad::readBaseline(const QString& target)
{
    IntakeProgress unwatched;
    return onOwnConnection<IntakeBaseline>(target, unwatched, [](QSqlDatabase& db) { return readBaselineFrom(db); });
}

IntakeReview IntakeLoad::load(const QString& target, const IntakeSheet& sheet, const IntakeColumns& columns,
                              bool addReferences, IntakeProgress* progress)
{
    IntakeChoices choices;
    choices.addReferences = addReferences;
    return load(target, sheet, columns, choices, progress);
}

IntakeReview IntakeLoad::load(const QString& target, const IntakeSheet& sheet, const IntakeColumns& columns,
                              const IntakeChoices& choices, IntakeProgress* progress)
{
    const auto dialect = Dialect::forTarget(target);
    dialect->checkWritable(target);
    IntakeProgress unwatched;
    IntakeProgress& watched = progress ? *progress : unwatched;
    try {
        return onOwnConnection<IntakeReview>(target, watched, [&](QSqlDatabase& db) {
            dialect->beginWrite(db);
            try {
                // The check reads the students this load must not add twice: another load of the
                // same list waits until this one has written them.
                dialect->holdTableForWriting(db, Schema::kMain);
                IntakeReview review = IntakeReview::of(sheet, columns, readBaselineFrom(db), choices);
                addReferenceEntries(db, Schema::kGruppa, Schema::kGroup, review.newGroups);
                addReferenceEntries(db, Schema::kRukov, Schema::kSupervisor, review.newSupervisors);
                writeStudents(db, *dialect, review, &watched);
                if (!db.commit())
                    throw DbError(databaseErrorText(db.lastError()));
                return review;
            } catch (...) {
                // A connection the server or the operator cut has nothing left to roll back.
                if (!dialect->connectionLost(db))
                    db.rollback();
                throw;
            }
        });
    } catch (const IntakeCancelled&) {
        throw;
    } catch (const OperatorError& error) {
        throw DbError(QStringLiteral("Список не загружен, в базу данных ничего не записано: %1").arg(error.message()));
    }
}
