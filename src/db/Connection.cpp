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

QString quotedIdentifier(QString name)
{
    return QLatin1Char('"') + name.replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"');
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

// Standard SQL quoting, the same on both kinds of database; it needs no open connection,
// so a statement can be put together while the connection is being opened anew.
QString Connection::quoteTable(const QString& name) const
{
    return quotedIdentifier(name);
}

QString Connection::quoteField(const QString& name) const
{
    return quotedIdentifier(name);
}

bool Connection::hasTable(const QString& name) const
{
    return m_dialect->hasTable(database(), name);
}

void Connection::attempt(const std::function<void()>& work, Repeat repeat)
{
    if (m_lost || (m_open && m_dialect->connectionLost(database())))
        reopen();
    try {
        work();
        return;
    } catch (const DbError& error) {
        if (!m_open || !m_dialect->connectionLost(database()))
            throw;
        reopen();
        if (repeat == Repeat::No)
            throw DbError(QObject::tr("Связь с сервером базы данных прерывалась; она восстановлена, но действие не "
                                      "выполнено. Данные на экране сохранились — повторите действие (%1)")
                              .arg(error.message()));
    }
    work();
}

void Connection::reopen()
{
    close();
    try {
        open();
    } catch (const DbError& error) {
        m_lost = true;
        throw DbError(QObject::tr("Связь с сервером базы данных потеряна, и восстановить её не удалось. Действие не "
                                  "выполнено, данные на экране сохранились; проверьте сеть и повторите действие "
                                  "немного погодя (%1)")
                          .arg(error.message()));
    }
    m_lost = false;
}

QSqlQuery Connection::exec(const QString& sql, const QVariantList& parameters) const
{
    return Dialect::run(database(), sql, parameters);
}
