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

#include <functional>
#include <optional>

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

// Runs work on a connection of its own to the target, which is closed and forgotten afterwards.
template <class Result> Result onOwnConnection(const QString& target, const std::function<Result(QSqlDatabase&)>& work)
{
    const QString name = uniqueConnectionName();
    std::optional<Result> result;
    {
        const auto dialect = Dialect::forTarget(target);
        QSqlDatabase db = dialect->open(target, name);
        try {
            result.emplace(work(db));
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
    return onOwnConnection<IntakeBaseline>(target, [](QSqlDatabase& db) { return readBaselineFrom(db); });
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
    try {
        return onOwnConnection<IntakeReview>(target, [&](QSqlDatabase& db) {
            dialect->beginWrite(db);
            try {
                // The check reads the students this load must not add twice: another load of the
                // same list waits until this one has written them.
                dialect->holdTableForWriting(db, Schema::kMain);
                IntakeReview review = IntakeReview::of(sheet, columns, readBaselineFrom(db), choices);
                addReferenceEntries(db, Schema::kGruppa, Schema::kGroup, review.newGroups);
                addReferenceEntries(db, Schema::kRukov, Schema::kSupervisor, review.newSupervisors);
                writeStudents(db, *dialect, review, progress);
                if (!db.commit())
                    throw DbError(databaseErrorText(db.lastError()));
                return review;
            } catch (...) {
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
