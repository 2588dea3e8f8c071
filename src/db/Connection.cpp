#include "db/Connection.h"

#include "db/DbError.h"

#include <QApplication>
#include <QAtomicInt>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QTimer>

#include <exception>
#include <thread>

namespace {

QString uniqueConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("velmora-%1").arg(counter.fetchAndAddRelaxed(1));
}

// A server action shows its progress window after this long.
constexpr int kProgressAfterMs = 1000;
// The time limit is the server's to keep; the program gives it this much longer before it stops
// the statement itself (a server that stopped answering keeps no limit).
constexpr int kLimitGraceMs = 2000;
// How long a cancel request may take before the connection is cut under the statement.
constexpr int kCancelGraceMs = 2000;

// The action was stopped by the operator or by the time limit; the connection may be cut.
class Abandoned : public DbError {
public:
    using DbError::DbError;
};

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
    QSqlDatabase db = m_dialect->open(m_target, m_connectionName);
    try {
        m_dialect->limitStatements(db, m_target);
    } catch (...) {
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw;
    }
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
    if (m_busy)
        throw DbError(QObject::tr("Предыдущее действие с базой данных ещё не закончено; подождите его конца."));
    if (m_lost || (m_open && m_dialect->connectionLost(database())))
        reopen();
    try {
        run(work);
        return;
    } catch (const Abandoned&) {
        // Not run again: the operator stopped it, or the server did not answer in time.
        if (m_open && m_dialect->connectionLost(database()))
            m_lost = true;
        throw;
    } catch (const DbError& error) {
        if (!m_open || !m_dialect->connectionLost(database()))
            throw;
        reopen();
        if (repeat == Repeat::No)
            throw DbError(QObject::tr("Связь с сервером базы данных прерывалась; она восстановлена, но действие не "
                                      "выполнено. Данные на экране сохранились — повторите действие (%1)")
                              .arg(error.message()));
    }
    run(work);
}

void Connection::run(const std::function<void()>& work)
{
    QSqlDatabase db = database();
    const std::optional<Dialect::Interrupt> interrupt = m_open ? m_dialect->interrupt(db) : std::nullopt;
    if (!interrupt || !QCoreApplication::instance()) {
        work();
        return;
    }
    QSqlDriver* driver = db.driver();
    QThread* const home = QThread::currentThread();
    std::exception_ptr failure;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        driver->moveToThread(home); // the connection belongs to this thread again before the work ends
    }));
    driver->moveToThread(worker.get());
    m_busy = true;

    const int limitMs = m_dialect->statementLimitMs(m_target);
    QElapsedTimer elapsed;
    elapsed.start();
    bool cancelled = false;
    bool timedOut = false;
    bool stopping = false;
    QTimer cutter;
    cutter.setSingleShot(true);
    QObject::connect(&cutter, &QTimer::timeout, [&] { interrupt->cut(); });
    const auto stop = [&] {
        if (stopping)
            return;
        stopping = true;
        // The request may wait on a server that does not answer: it runs on its own.
        std::thread(interrupt->cancel).detach();
        cutter.start(kCancelGraceMs);
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] {
        timedOut = true;
        stop();
    });

    // The first second: the window keeps painting, and keys and clicks wait for the action's end.
    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kProgressAfterMs, &loop, &QEventLoop::quit);
    if (limitMs > 0)
        deadline.start(limitMs + kLimitGraceMs);
    worker->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!worker->isFinished()) {
        // The window the operator worked in gets the keyboard back when the wait is over.
        const QPointer<QWidget> active = QApplication::activeWindow();
        const auto giveBack = qScopeGuard([active] {
            if (active)
                active->activateWindow();
        });
        std::unique_ptr<QProgressDialog> progress;
        if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
            progress = std::make_unique<QProgressDialog>(
                QObject::tr("Сервер базы данных отвечает долго. Можно подождать или отменить действие — "
                            "данные на экране при этом сохранятся."),
                QObject::tr("Отмена"), 0, 0);
            progress->setObjectName(QStringLiteral("serverWait"));
            progress->setWindowTitle(QCoreApplication::applicationName());
            progress->setWindowModality(Qt::ApplicationModal);
            progress->setAutoClose(false);
            progress->setAutoReset(false);
            progress->setMinimumDuration(0);
            QObject::connect(progress.get(), &QProgressDialog::canceled, [&] {
                cancelled = true;
                stop();
            });
            progress->show();
        }
        QEventLoop waiting;
        QObject::connect(worker.get(), &QThread::finished, &waiting, &QEventLoop::quit);
        if (!worker->isFinished())
            waiting.exec(progress ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    worker->wait();
    m_busy = false;
    deadline.stop();
    cutter.stop();

    if (failure && (cancelled || timedOut)) {
        if (cancelled)
            throw Abandoned(QObject::tr("Действие отменено. Данные на экране сохранились — повторите действие, когда "
                                        "сервер будет отвечать."));
        throw Abandoned(QObject::tr("Сервер базы данных не ответил за %1 с; действие не выполнено, данные на экране "
                                    "сохранились. Проверьте сеть и сервер и повторите действие.")
                            .arg((limitMs + kLimitGraceMs) / 1000));
    }
    if (failure)
        std::rethrow_exception(failure);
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
