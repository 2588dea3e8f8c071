#include "db/Connection.h"

#include "db/DbError.h"

#include <QAtomicInt>
#include <QSqlDriver>
#include <QSqlError>

namespace {

QString uniqueConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("velmora-%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

Connection::Connection(const QString& target, QObject* parent)
    : QObject(parent)
    , m_target(target)
    , m_connectionName(uniqueConnectionName())
    , m_dialect(Dialect::forTarget(target))
{
}

Connection::~Connection()
{
    close();
}

void Connection::open()
{
    if (m_open)
        return;
    m_dialect->checkWritable(m_target);
    m_dialect->open(m_target, m_connectionName);
    m_open = true;
}

bool Connection::isOpen() const
{
    return m_open;
}

void Connection::close()
{
    if (!m_open)
        return;
    m_open = false;
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

QString Connection::quoteTable(const QString& name) const
{
    return database().driver()->escapeIdentifier(name, QSqlDriver::TableName);
}

QString Connection::quoteField(const QString& name) const
{
    return database().driver()->escapeIdentifier(name, QSqlDriver::FieldName);
}

bool Connection::hasTable(const QString& name) const
{
    return m_dialect->hasTable(database(), name);
}

QSqlQuery Connection::exec(const QString& sql, const QVariantList& parameters) const
{
    return Dialect::run(database(), sql, parameters);
}
