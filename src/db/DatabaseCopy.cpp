#include "db/DatabaseCopy.h"

#include "db/DbError.h"
#include "db/Dialect.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <limits>

namespace {

const QString kKeyColumn = QStringLiteral("Код");
const QStringList kTables = {QStringLiteral("Main"), QStringLiteral("Gruppa"), QStringLiteral("Rukov")};
// Rows are read in key ranges of this size, so that memory stays small on large tables.
constexpr int kReadRows = 5000;

QString newConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("velmora-copy-%1").arg(counter.fetchAndAddRelaxed(1));
}

QString errorText(const QSqlError& error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

QSqlQuery run(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {})
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // A server prepares only queries and data changes, so statements without values run directly.
    if (values.isEmpty()) {
        if (!query.exec(sql))
            throw DbError(errorText(query.lastError()));
        return query;
    }
    if (!query.prepare(sql))
        throw DbError(errorText(query.lastError()));
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw DbError(errorText(query.lastError()));
    return query;
}

QString quoteTable(const QSqlDatabase& db, const QString& name)
{
    return db.driver()->escapeIdentifier(name, QSqlDriver::TableName);
}

QString quoteField(const QSqlDatabase& db, const QString& name)
{
    return db.driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}

QSqlRecord columnsOf(const QSqlDatabase& db, const QString& table)
{
    return run(db, QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(quoteTable(db, table))).record();
}

qint64 scalar(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery query = run(db, sql);
    if (!query.next())
        throw DbError(errorText(query.lastError()));
    return query.value(0).toLongLong();
}

// A connection that is closed and forgotten however the copy ends.
class OwnConnection {
public:
    OwnConnection() = default;
    ~OwnConnection()
    {
        if (m_name.isEmpty())
            return;
        if (m_inTransaction && m_db.isOpen())
            m_db.rollback();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    OwnConnection(const OwnConnection&) = delete;
    OwnConnection& operator=(const OwnConnection&) = delete;

    void set(QSqlDatabase db, const QString& name)
    {
        m_db = db;
        m_name = name;
    }
    QSqlDatabase& db() { return m_db; }

    // Whether a transaction is open that is to be rolled back unless it was ended.
    void setInTransaction(bool open) { m_inTransaction = open; }

private:
    bool m_inTransaction = false;
    QSqlDatabase m_db;
    QString m_name;
};

// Creates the program's tables where there are none, accepts them empty, refuses to mix
// the copy into rows that are already there.
void prepareDestination(QSqlDatabase& to, const Dialect& dialect, const QString& displayName)
{
    QStringList present;
    for (const QString& table : kTables) {
        if (dialect.hasTable(to, table))
            present.append(table);
    }
    if (present.isEmpty()) {
        for (const QString& statement : dialect.schemaStatements())
            run(to, statement);
        return;
    }
    if (present.size() != kTables.size())
        throw DbError(QObject::tr("В базе данных «%1» есть только часть таблиц программы (%2); копирование "
                                  "в неё не выполняется.")
                          .arg(displayName, present.join(QStringLiteral(", "))));
    for (const QString& table : kTables) {
        if (scalar(to,
                   QStringLiteral("SELECT count(*) FROM (SELECT 1 FROM %1 LIMIT 1) AS r").arg(quoteTable(to, table))) >
            0)
            throw DbError(QObject::tr("В базе данных «%1» уже есть данные (таблица %2 не пуста); они не будут "
                                      "изменены. Копируйте в пустую базу данных.")
                              .arg(displayName, table));
    }
}

qint64 copyTable(QSqlDatabase& from, const Dialect& fromDialect, QSqlDatabase& to, const Dialect& toDialect,
                 const QString& table, const CopyProgress& progress)
{
    const QSqlRecord source = columnsOf(from, table);
    const QSqlRecord existing = columnsOf(to, table);
    if (source.indexOf(kKeyColumn) != 0)
        throw DbError(QObject::tr("В таблице %1 первым столбцом должен быть «%2».").arg(table, kKeyColumn));

    // A key that repeats or is no integer (a table made by another program) cannot be kept:
    // such rows are read in one pass and the destination numbers them anew.
    const bool keepKeys = fromDialect.hasUniqueKey(from, table);

    // Columns the destination lacks (brought along from an old database) are added to it.
    QStringList columns;
    for (int i = keepKeys ? 0 : 1; i < source.count(); ++i) {
        const QSqlField field = source.field(i);
        columns.append(field.name());
        if (existing.indexOf(field.name()) < 0)
            run(to,
                QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                    .arg(quoteTable(to, table), quoteField(to, field.name()), toDialect.columnType(field.metaType())));
    }

    QStringList quoted;
    for (const QString& column : columns)
        quoted.append(quoteField(from, column));
    const qint64 total = scalar(from, QStringLiteral("SELECT count(*) FROM %1").arg(quoteTable(from, table)));
    const std::unique_ptr<BulkWriter> writer = toDialect.bulkWriter(to, table, columns);
    qint64 done = 0;
    if (!keepKeys) {
        QSqlQuery rows = run(from, QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                                       .arg(quoted.join(QStringLiteral(", ")), quoteTable(from, table),
                                            quoteField(from, kKeyColumn)));
        while (rows.next()) {
            writer->add(rows);
            if (++done % kReadRows == 0 && progress)
                progress(table, done, total);
        }
        if (progress)
            progress(table, done, total);
        writer->finish();
        return done;
    }

    const QString read =
        QStringLiteral("SELECT %1 FROM %2 WHERE %3 > ? ORDER BY %3 LIMIT %4")
            .arg(quoted.join(QStringLiteral(", ")), quoteTable(from, table), quoteField(from, kKeyColumn))
            .arg(kReadRows);
    QVariant lastKey = std::numeric_limits<qint64>::min();
    for (;;) {
        QSqlQuery rows = run(from, read, {lastKey});
        int inRange = 0;
        while (rows.next()) {
            writer->add(rows);
            lastKey = rows.value(0);
            ++inRange;
        }
        done += inRange;
        if (progress)
            progress(table, done, total);
        if (inRange < kReadRows)
            break;
    }
    writer->finish();

    toDialect.moveKeysPast(to, table, kKeyColumn, fromDialect.lastKey(from, table, kKeyColumn));
    return done;
}

} // namespace

QList<CopiedTable> copyDatabase(const QString& source, const QString& destination, const CopyProgress& progress)
{
    const auto fromDialect = Dialect::forTarget(source);
    const auto toDialect = Dialect::forTarget(destination);
    const QString fromName = fromDialect->displayName(source);
    const QString toName = toDialect->displayName(destination);
    const bool newFile = !Dialect::isServerTarget(destination);

    QList<CopiedTable> copied;
    bool created = false;
    try {
        OwnConnection from;
        const QString fromConnection = newConnectionName();
        from.set(fromDialect->open(source, fromConnection), fromConnection);
        fromDialect->beginConsistentRead(from.db());
        from.setInTransaction(true);
        for (const QString& table : kTables) {
            if (!fromDialect->hasTable(from.db(), table))
                throw DbError(QObject::tr("В базе данных «%1» нет таблицы «%2».").arg(fromName, table));
        }

        OwnConnection to;
        const QString toConnection = newConnectionName();
        to.set(newFile ? toDialect->create(destination, toConnection) : toDialect->open(destination, toConnection),
               toConnection);
        created = newFile;
        if (!to.db().transaction())
            throw DbError(errorText(to.db().lastError()));
        to.setInTransaction(true);
        try {
            prepareDestination(to.db(), *toDialect, toName);
            for (const QString& table : kTables)
                copied.append({table, copyTable(from.db(), *fromDialect, to.db(), *toDialect, table, progress)});
        } catch (const DbError& error) {
            throw DbError(QObject::tr("Не удалось скопировать базу данных «%1» в «%2»: %3")
                              .arg(fromName, toName, error.message()));
        }
        if (!to.db().commit())
            throw DbError(QObject::tr("Не удалось сохранить копию базы данных в «%1»: %2")
                              .arg(toName, errorText(to.db().lastError())));
        to.setInTransaction(false);
        from.db().commit();
        from.setInTransaction(false);
    } catch (...) {
        if (created)
            toDialect->discardCreated(destination);
        throw;
    }
    return copied;
}
