#include "db/PostgresDialect.h"

#include <optional>

#include "db/DatabaseCopy.h"
#include "db/DbError.h"
#include "db/LockWait.h"
#include "db/RowStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>

#include <libpq-fe.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kDefaultConnectTimeoutSeconds = 10;
constexpr int kDefaultStatementTimeoutSeconds = 30;
// A connection whose server or network went silent is noticed after about a minute of silence
// even between actions: probes after 30 s, then every 10 s, three unanswered ones end it.
const QStringList kKeepAliveDefaults{QStringLiteral("keepalives=1"), QStringLiteral("keepalives_idle=30"),
                                     QStringLiteral("keepalives_interval=10"), QStringLiteral("keepalives_count=3")};
const QString kMask = QStringLiteral("****");

// What a connection URI says, taken apart for the driver.
struct ServerAddress {
    QString host;
    int port = -1;
    QString database;
    QString user;
    QString password;
    QStringList options;
    QString display;
    int statementTimeoutSeconds = kDefaultStatementTimeoutSeconds;
};

QString quotedOption(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    value.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// True when the part before the query holds an "@" the parser would not read as the end of
// the user and password: a password with an unencoded "@" or "/" would partly land in the
// host or the database name, and from there in messages.
bool ambiguousCredentials(const QString& uri)
{
    const QString beforeQuery = uri.section(QLatin1Char('?'), 0, 0);
    const qsizetype authority = beforeQuery.indexOf(QLatin1String("://"));
    const QString rest = authority < 0 ? beforeQuery : beforeQuery.mid(authority + 3);
    const qsizetype at = rest.indexOf(QLatin1Char('@'));
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    return rest.count(QLatin1Char('@')) > 1 || (at >= 0 && slash >= 0 && slash < at);
}

ServerAddress parse(const QString& uri)
{
    if (ambiguousCredentials(uri))
        throw DbError(QObject::tr("Адрес базы данных на сервере нельзя разобрать надёжно: в имени или пароле есть "
                                  "символ «@» или «/». Запишите их в адресе как %40 и %2F, а пароль лучше хранить "
                                  "в файле ~/.pgpass или в переменной PGPASSWORD."));
    const QUrl url(uri, QUrl::TolerantMode);
    ServerAddress address;
    QUrl shown = url;
    shown.setPassword(QString());
    QUrlQuery shownQuery(url);
    shownQuery.removeAllQueryItems(QStringLiteral("password"));
    shown.setQuery(shownQuery);
    address.display = url.isValid() ? shown.toDisplayString(QUrl::RemovePassword) : QStringLiteral("postgresql://…");
    // The parser's own words would repeat the whole address, password included.
    if (!url.isValid())
        throw DbError(QObject::tr("Адрес базы данных на сервере записан неверно. Пример верного адреса: "
                                  "postgresql://velmora@server:5432/velmora"));

    address.host = url.host(QUrl::FullyDecoded);
    address.port = url.port(-1);
    address.user = url.userName(QUrl::FullyDecoded);
    address.password = url.password(QUrl::FullyDecoded);
    address.database = url.path(QUrl::FullyDecoded).mid(1);
    if (address.database.contains(QLatin1Char('/')))
        throw DbError(
            QObject::tr("В адресе «%1» после сервера должно стоять только имя базы данных.").arg(address.display));

    bool hasTimeout = false;
    bool hasName = false;
    QStringList keyWords;
    for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("password")) {
            address.password = value;
            continue;
        }
        // The program's own option: seconds a statement may run, 0 for no limit.
        if (key == QLatin1String("statement_timeout")) {
            bool number = false;
            address.statementTimeoutSeconds = value.toInt(&number);
            if (!number || address.statementTimeoutSeconds < 0)
                throw DbError(QObject::tr("Параметр statement_timeout в адресе «%1» должен быть целым числом секунд "
                                          "(0 — без ограничения).")
                                  .arg(address.display));
            continue;
        }
        keyWords.append(key);
        // The driver takes options separated by ";" and letters, digits and "_" in their names.
        const bool plainKey = !key.isEmpty() && std::all_of(key.begin(), key.end(), [](QChar c) {
            return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                   (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
        });
        if (!plainKey || value.contains(QLatin1Char(';')))
            throw DbError(QObject::tr("Параметр «%1» в адресе «%2» не поддерживается.").arg(key, address.display));
        hasTimeout = hasTimeout || key == QLatin1String("connect_timeout");
        hasName = hasName || key == QLatin1String("application_name");
        address.options.append(key + QLatin1Char('=') + quotedOption(value));
    }
    for (const QString& option : kKeepAliveDefaults) {
        if (!keyWords.contains(option.section(QLatin1Char('='), 0, 0)))
            address.options.append(option);
    }
    // An unreachable server is reported after a while instead of hanging the start.
    if (!hasTimeout)
        address.options.append(QStringLiteral("connect_timeout=%1").arg(kDefaultConnectTimeoutSeconds));
    if (!hasName && !QCoreApplication::applicationName().isEmpty())
        address.options.append(QStringLiteral("application_name=") + quotedOption(QCoreApplication::applicationName()));
    return address;
}

// The server's own words, without any password they might repeat.
QString masked(QString text, const ServerAddress& address)
{
    for (const QString& secret : {address.password, qEnvironmentVariable("PGPASSWORD")}) {
        if (!secret.isEmpty())
            text.replace(secret, kMask);
    }
    return text.trimmed();
}

// Why the server would not let the program in, when it was the login: libpq tells whether the
// server asked for a password and whether one was given, in any language of its messages.
QString loginRefusal(const ServerAddress& address)
{
    QStringList parts{QStringLiteral("dbname=") + quotedOption(address.database)};
    if (!address.host.isEmpty())
        parts.append(QStringLiteral("host=") + quotedOption(address.host));
    if (address.port > 0)
        parts.append(QStringLiteral("port=%1").arg(address.port));
    if (!address.user.isEmpty())
        parts.append(QStringLiteral("user=") + quotedOption(address.user));
    if (!address.password.isEmpty())
        parts.append(QStringLiteral("password=") + quotedOption(address.password));
    parts.append(address.options);
    PGconn* probe = PQconnectdb(parts.join(QLatin1Char(' ')).toUtf8().constData());
    QString refusal;
    if (probe && PQstatus(probe) == CONNECTION_BAD) {
        if (PQconnectionNeedsPassword(probe))
            refusal = QObject::tr("сервер требует пароль, а он не указан (укажите его в файле ~/.pgpass или в "
                                  "переменной PGPASSWORD)");
        else if (PQconnectionUsedPassword(probe))
            refusal = QObject::tr("сервер отказал во входе: неверное имя пользователя или пароль");
    }
    PQfinish(probe);
    return refusal;
}

// The seconds libpq waits for the server when it connects (connect_timeout of the address).
int connectTimeoutSeconds(const ServerAddress& address)
{
    for (const QString& option : address.options) {
        if (option.startsWith(QLatin1String("connect_timeout=")))
            return option.mid(16).remove(QLatin1Char('\'')).toInt();
    }
    return 0;
}

// Why no connection could be made when the network is to blame, told from the network itself
// (libpq's own words come in the system's language, which a program cannot read): the server's
// computer not found, its port closed, no answer in time, or a server that takes no encrypted
// connections where the address asks for one. Empty when the server answered and accepts them.
QString networkFailure(const ServerAddress& address)
{
    const QString host = address.host.isEmpty() ? QStringLiteral("localhost") : address.host;
    if (host.startsWith(QLatin1Char('/')))
        return QObject::tr("сервер базы данных на этом компьютере не запущен или слушает другой сокет (%1)").arg(host);
    const int port = address.port > 0 ? address.port : 5432;
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found) != 0 || !found)
        return QObject::tr("компьютер «%1» не найден в сети: проверьте имя сервера в адресе").arg(host);
    const std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, ::freeaddrinfo);
    bool answered = false;
    bool refused = false;
    int socket = -1;
    for (const addrinfo* at = found; at && !answered; at = at->ai_next) {
        socket = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (socket < 0)
            continue;
        if (::connect(socket, at->ai_addr, at->ai_addrlen) == 0) {
            answered = true;
            break;
        }
        if (errno == EINPROGRESS) {
            pollfd wait{socket, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            if (::poll(&wait, 1, 5000) == 1 && ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                error == 0) {
                answered = true;
                break;
            }
            refused = refused || error == ECONNREFUSED;
        } else {
            refused = refused || errno == ECONNREFUSED;
        }
        ::close(socket);
        socket = -1;
    }
    if (!answered)
        return refused ? QObject::tr("по адресу %1 сервер базы данных не принимает подключений: проверьте адрес и "
                                     "порт и что сервер запущен")
                             .arg(where)
                       : QObject::tr("сервер базы данных по адресу %1 не ответил: проверьте сеть и адрес").arg(where);
    // The address asks for encryption: the server says whether it takes it (the reply to SSLRequest).
    QString sslmode;
    for (const QString& option : address.options) {
        if (option.startsWith(QLatin1String("sslmode=")))
            sslmode = option.mid(8).remove(QLatin1Char('\''));
    }
    QString failure;
    if (sslmode == QLatin1String("require") || sslmode == QLatin1String("verify-ca") ||
        sslmode == QLatin1String("verify-full")) {
        const unsigned char request[8] = {0, 0, 0, 8, 0x04, 0xD2, 0x16, 0x2F};
        pollfd wait{socket, POLLIN, 0};
        char reply = 0;
        if (::send(socket, request, sizeof request, MSG_NOSIGNAL) == sizeof request && ::poll(&wait, 1, 5000) == 1 &&
            ::recv(socket, &reply, 1, 0) == 1 && reply == 'N')
            failure = QObject::tr("сервер базы данных по адресу %1 не принимает зашифрованные соединения, а в адресе "
                                  "указано sslmode=%2: уберите этот параметр или включите шифрование на сервере")
                          .arg(where, sslmode);
    }
    ::close(socket);
    return failure;
}

void forget(QSqlDatabase& db, const QString& connectionName)
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

QString quotedTable(const QSqlDatabase& db, const QString& table)
{
    return db.driver()->escapeIdentifier(table, QSqlDriver::TableName);
}

PGconn* rawConnection(const QSqlDatabase& db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        throw DbError(QObject::tr("Драйвер PostgreSQL не дал доступа к соединению."));
    return *static_cast<PGconn* const*>(handle.constData());
}

QString connectionError(PGconn* connection)
{
    return QString::fromUtf8(PQerrorMessage(connection)).trimmed();
}

// What libpq says of a failed result (or of the connection, without one), as the driver would
// report it: the server's SQLSTATE tells a lock, a full disk or a lost connection apart.
QSqlError resultError(PGconn* connection, const PGresult* result)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QString text =
        QString::fromUtf8(result ? PQresultErrorMessage(result) : PQerrorMessage(connection)).trimmed();
    const bool lost = PQstatus(connection) == CONNECTION_BAD;
    return QSqlError(QString(), text.isEmpty() ? connectionError(connection) : text,
                     lost && !state ? QSqlError::ConnectionError : QSqlError::StatementError,
                     state ? QString::fromLatin1(state) : QString());
}

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The kinds of column whose values a bulk read takes in the copy's binary form, as the driver
// would hand them over: integers, reals, texts and bytes. Any other kind is read through the driver.
enum class Wire { Integer, Real4, Real8, Text, Bytes, Other };

Wire wireOf(Oid type)
{
    switch (type) {
    case 20: // int8
    case 21: // int2
    case 23: // int4
        return Wire::Integer;
    case 700:
        return Wire::Real4;
    case 701:
        return Wire::Real8;
    case 19:   // name
    case 25:   // text
    case 1042: // bpchar
    case 1043: // varchar
        return Wire::Text;
    case 17:
        return Wire::Bytes;
    default:
        return Wire::Other;
    }
}

quint64 bigEndian(const char* p, int bytes)
{
    quint64 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | quint8(p[i]);
    return value;
}

qint64 signedBigEndian(const char* p, int bytes)
{
    const quint64 value = bigEndian(p, bytes);
    const int unused = 64 - 8 * bytes;
    return qint64(value << unused) >> unused;
}

// Rows sent with COPY ... FROM STDIN in its text format: one line per row, values
// separated by tabs, \N for null, backslash escapes for the characters that would
// break a line apart.
class CopyWriter : public BulkWriter {
public:
    CopyWriter(QSqlDatabase& db, const QString& table, const QStringList& columns)
        : m_connection(rawConnection(db))
        , m_columns(int(columns.size()))
    {
        QSqlDriver* driver = db.driver();
        QStringList quoted;
        for (const QString& column : columns)
            quoted.append(driver->escapeIdentifier(column, QSqlDriver::FieldName));
        const QString sql =
            QStringLiteral("COPY %1 (%2) FROM STDIN")
                .arg(driver->escapeIdentifier(table, QSqlDriver::TableName), quoted.join(QStringLiteral(", ")));
        PGresult* result = PQexec(m_connection, sql.toUtf8().constData());
        const bool started = PQresultStatus(result) == PGRES_COPY_IN;
        PQclear(result);
        if (!started)
            throw DbError(connectionError(m_connection));
        m_open = true;
        m_buffer.reserve(kSendBytes + 4096);
    }

    ~CopyWriter() override
    {
        if (m_open)
            end("отменено");
    }

    void add(const QSqlQuery& row) override
    {
        line([&row](int i) { return row.value(i); });
    }

    void addValues(const QVariantList& values) override
    {
        line([&values](int i) { return values.value(i); });
    }

    void finish() override
    {
        send();
        end(nullptr);
    }

private:
    static constexpr qsizetype kSendBytes = 1 << 20;

    template <class ValueAt> void line(const ValueAt& valueAt)
    {
        for (int i = 0; i < m_columns; ++i) {
            if (i > 0)
                m_buffer.append('\t');
            append(valueAt(i));
        }
        m_buffer.append('\n');
        if (m_buffer.size() >= kSendBytes)
            send();
    }

    void append(const QVariant& value)
    {
        if (value.isNull()) {
            m_buffer.append("\\N");
            return;
        }
        switch (Dialect::storageOf(value.metaType())) {
        case Dialect::Storage::Integer:
            if (value.metaType().id() == QMetaType::ULongLong || value.metaType().id() == QMetaType::ULong)
                m_buffer.append(QByteArray::number(value.toULongLong()));
            else
                m_buffer.append(QByteArray::number(value.toLongLong()));
            return;
        case Dialect::Storage::Real:
            m_buffer.append(QByteArray::number(value.toDouble(), 'g', 17));
            return;
        case Dialect::Storage::Blob:
            // bytea in hex: "\\x" and two digits a byte, the backslash escaped for COPY.
            m_buffer.append("\\\\x");
            m_buffer.append(value.toByteArray().toHex());
            return;
        case Dialect::Storage::Text:
            appendText(value.toString().toUtf8());
            return;
        }
    }

    void appendText(const QByteArray& text)
    {
        for (const char c : text) {
            switch (c) {
            case '\\':
                m_buffer.append("\\\\");
                break;
            case '\n':
                m_buffer.append("\\n");
                break;
            case '\r':
                m_buffer.append("\\r");
                break;
            case '\t':
                m_buffer.append("\\t");
                break;
            default:
                m_buffer.append(c);
            }
        }
    }

    void send()
    {
        if (m_buffer.isEmpty())
            return;
        if (PQputCopyData(m_connection, m_buffer.constData(), int(m_buffer.size())) != 1)
            throw DbError(connectionError(m_connection));
        m_buffer.clear();
    }

    // Ends the COPY, with an error message to abandon it; reads every result so the
    // connection is ready for the next statement (or the rollback).
    void end(const char* abandon)
    {
        m_open = false;
        QString failure;
        if (PQputCopyEnd(m_connection, abandon) != 1)
            failure = connectionError(m_connection);
        while (PGresult* result = PQgetResult(m_connection)) {
            if (PQresultStatus(result) != PGRES_COMMAND_OK && failure.isEmpty())
                failure = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
            PQclear(result);
        }
        if (!abandon && !failure.isEmpty())
            throw DbError(failure);
    }

    PGconn* m_connection;
    int m_columns;
    bool m_open = false;
    QByteArray m_buffer;
};

} // namespace

std::unique_ptr<BulkWriter> PostgresDialect::bulkWriter(QSqlDatabase& db, const QString& table,
                                                        const QStringList& columns) const
{
    return std::make_unique<CopyWriter>(db, table, columns);
}

QString PostgresDialect::displayName(const QString& uri) const
{
    try {
        return parse(uri).display;
    } catch (const DbError&) {
        return QStringLiteral("postgresql://…");
    }
}

QSqlDatabase PostgresDialect::open(const QString& uri, const QString& connectionName) const
{
    const ServerAddress address = parse(uri);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw DbError(QObject::tr("Для работы с базой данных на сервере PostgreSQL нужен драйвер Qt QPSQL "
                                  "(пакет libqt6sql6-psql)."));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(address.host);
    db.setPort(address.port);
    db.setDatabaseName(address.database);
    db.setUserName(address.user);
    db.setPassword(address.password);
    db.setConnectOptions(address.options.join(QLatin1Char(';')));
    QElapsedTimer opening;
    opening.start();
    if (!db.open()) {
        // A refused login and a network that does not lead to the server are told in words of their
        // own; any other failure in the usual ones. A server that let the whole time-out pass is
        // not asked again: that would be a second wait as long.
        const int timeoutSeconds = connectTimeoutSeconds(address);
        QString refusal;
        if (timeoutSeconds > 0 && opening.elapsed() >= timeoutSeconds * 1000 - 500)
            refusal = QObject::tr("сервер базы данных по адресу %1:%2 не ответил за %3 с: проверьте сеть и адрес")
                          .arg(address.host.isEmpty() ? QStringLiteral("localhost") : address.host)
                          .arg(address.port > 0 ? address.port : 5432)
                          .arg(timeoutSeconds);
        if (refusal.isEmpty())
            refusal = loginRefusal(address);
        if (refusal.isEmpty())
            refusal = networkFailure(address);
        const QString serverText = db.lastError().databaseText().trimmed();
        const QString reason = masked(refusal.isEmpty() ? databaseErrorText(db.lastError())
                                                        : QStringLiteral("%1 (%2)").arg(refusal, serverText),
                                      address);
        forget(db, connectionName);
        throw DbError(QObject::tr("Не удалось подключиться к базе данных «%1» на сервере PostgreSQL: %2")
                          .arg(address.display, reason));
    }
    try {
        // A statement that meets another connection's lock fails after a while instead of hanging.
        run(db, QStringLiteral("SELECT set_config('lock_timeout', ?, false)"), {QString::number(lockWaitMs())});
        // Whether the database's own locale folds Cyrillic letters; if it does not, matching
        // borrows the Unicode rules of the ICU root collation where the server has it.
        QSqlQuery query = run(db, QStringLiteral("SELECT lower('ЖЁ') = 'жё', EXISTS (SELECT 1 FROM pg_collation "
                                                 "WHERE collname = 'und-x-icu')"));
        if (!query.next())
            throw DbError(databaseErrorText(query.lastError()));
        m_likeCollation =
            (!query.value(0).toBool() && query.value(1).toBool()) ? QStringLiteral("und-x-icu") : QString();
    } catch (const DbError& error) {
        forget(db, connectionName);
        throw DbError(QObject::tr("Не удалось подготовить соединение с базой данных «%1»: %2")
                          .arg(address.display, masked(error.message(), address)));
    }
    return db;
}

QSqlDatabase PostgresDialect::create(const QString& uri, const QString& connectionName) const
{
    QSqlDatabase db = open(uri, connectionName);
    try {
        QStringList present;
        for (const QString& table : {QStringLiteral("Main"), QStringLiteral("Gruppa"), QStringLiteral("Rukov")}) {
            if (hasTable(db, table))
                present.append(table);
        }
        if (!present.isEmpty())
            throw DbError(QObject::tr("В базе данных «%1» уже есть таблицы программы (%2); они не будут изменены.")
                              .arg(displayName(uri), present.join(QStringLiteral(", "))));
    } catch (...) {
        forget(db, connectionName);
        throw;
    }
    return db;
}

QStringList PostgresDialect::schemaStatements() const
{
    // Keys are generated by default only, so that a copy can bring its own keys along.
    return {
        QStringLiteral("CREATE TABLE \"Main\" (\"Код\" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                       "\"ФИО\" text, \"Дата_рождения\" text, \"Группа\" text, \"Руководитель\" text)"),
        QStringLiteral("CREATE INDEX \"Main_ФИО\" ON \"Main\" (\"ФИО\")"),
        QStringLiteral("CREATE TABLE \"Gruppa\" (\"Код\" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                       "\"Группа\" text)"),
        QStringLiteral("CREATE TABLE \"Rukov\" (\"Код\" bigint GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                       "\"Руководитель\" text)"),
    };
}

QString PostgresDialect::columnType(QMetaType type) const
{
    switch (storageOf(type)) {
    case Storage::Integer:
        return QStringLiteral("bigint");
    case Storage::Real:
        return QStringLiteral("double precision");
    case Storage::Blob:
        return QStringLiteral("bytea");
    case Storage::Text:
        break;
    }
    return QStringLiteral("text");
}

bool PostgresDialect::hasTable(const QSqlDatabase& db, const QString& table) const
{
    // Looked up the way the program's statements find it: along the search path.
    QSqlQuery query = run(db, QStringLiteral("SELECT to_regclass(?) IS NOT NULL"), {quotedTable(db, table)});
    return query.next() && query.value(0).toBool();
}

bool PostgresDialect::connectionLost(const QSqlDatabase& db) const
{
    // libpq marks a connection bad once it has met its end; it never mends by itself.
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() ||
        (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return false;
    PGconn* connection = *static_cast<PGconn* const*>(handle.constData());
    return connection && PQstatus(connection) == CONNECTION_BAD;
}

bool PostgresDialect::hasUniqueKey(const QSqlDatabase& db, const QString& table) const
{
    // The first live column, of an integer type, alone in a unique index that covers every row.
    QSqlQuery query = run(db,
                          QStringLiteral("SELECT EXISTS (SELECT 1 FROM pg_attribute a JOIN pg_index i ON i.indrelid = "
                                         "a.attrelid AND i.indisunique AND i.indnkeyatts = 1 AND i.indkey[0] = "
                                         "a.attnum AND i.indpred IS NULL AND i.indexprs IS NULL WHERE a.attrelid = "
                                         "to_regclass(?) AND a.atttypid IN ('int2'::regtype, 'int4'::regtype, "
                                         "'int8'::regtype) AND a.attnum = (SELECT min(attnum) FROM pg_attribute "
                                         "WHERE attrelid = a.attrelid AND attnum > 0 AND NOT attisdropped))"),
                          {quotedTable(db, table)});
    return query.next() && query.value(0).toBool();
}

void PostgresDialect::beginConsistentRead(QSqlDatabase& db) const
{
    if (!db.transaction())
        throw DbError(databaseErrorText(db.lastError()));
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"))) {
        const QString reason = databaseErrorText(query.lastError());
        db.rollback();
        throw DbError(reason);
    }
}

qint64 PostgresDialect::insertRow(QSqlDatabase& db, const QString& table, const QString& keyColumn,
                                  const QStringList& columns, const QVariantList& values) const
{
    const QString sql =
        insertStatement(db, table, columns) +
        QStringLiteral(" RETURNING %1").arg(db.driver()->escapeIdentifier(keyColumn, QSqlDriver::FieldName));
    QSqlQuery query = run(db, sql, values);
    if (!query.next())
        throw DbError(databaseErrorText(query.lastError()));
    return query.value(0).toLongLong();
}

qint64 PostgresDialect::lastKey(QSqlDatabase& db, const QString& table, const QString& keyColumn) const
{
    const QString sql =
        QStringLiteral("SELECT greatest(coalesce(pg_sequence_last_value(pg_get_serial_sequence(?, ?)::regclass), 0), "
                       "coalesce((SELECT max(%1) FROM %2), 0))")
            .arg(db.driver()->escapeIdentifier(keyColumn, QSqlDriver::FieldName), quotedTable(db, table));
    QSqlQuery query = run(db, sql, {quotedTable(db, table), keyColumn});
    if (!query.next())
        throw DbError(databaseErrorText(query.lastError()));
    return query.value(0).toLongLong();
}

void PostgresDialect::moveKeysPast(QSqlDatabase& db, const QString& table, const QString& keyColumn, qint64 key) const
{
    if (key < 1)
        return;
    run(db, QStringLiteral("SELECT setval(pg_get_serial_sequence(?, ?)::regclass, ?)"),
        {quotedTable(db, table), keyColumn, key});
}

QString PostgresDialect::nullSafeEquals(const QString& quotedColumn) const
{
    return quotedColumn + QStringLiteral(" IS NOT DISTINCT FROM ?");
}

QString PostgresDialect::likeCondition(const QString& quotedColumn) const
{
    // A case-insensitive regular expression: the server matches it several times faster
    // than ILIKE, which lowers the case of every whole value first.
    if (m_likeCollation.isEmpty())
        return quotedColumn + QStringLiteral(" ~* ?");
    return QStringLiteral("%1 COLLATE \"%2\" ~* ?").arg(quotedColumn, m_likeCollation);
}

QVariant PostgresDialect::likeArgument(const QString& pattern) const
{
    // The LIKE pattern as an anchored regular expression: "%" is ".*", "_" is ".", and every
    // other character stands for itself (a backslash before a character that is neither a
    // letter nor a digit makes it literal; letters and digits are literal as they are).
    QString expression = QStringLiteral("^");
    for (const char32_t c : pattern.toUcs4()) {
        if (c == U'%') {
            expression += QStringLiteral(".*");
        } else if (c == U'_') {
            expression += QLatin1Char('.');
        } else {
            if (!QChar::isLetterOrNumber(c))
                expression += QLatin1Char('\\');
            expression += QString::fromUcs4(&c, 1);
        }
    }
    return expression + QLatin1Char('$');
}

// A whole result without parameters (the lists that read a table whole) comes as one binary
// COPY stream straight into the held rows: no value is made a driver's variant and back. A
// result with parameters, or with a column of another kind, is read through the driver.
namespace {

// The whole result of a statement without parameters through one binary COPY, or nothing when
// a column is of a kind the stream is not read for (nothing is read then).
std::optional<QStringList> copyRows(const QSqlDatabase& db, const QString& sql, RowStore& rows)
{
    PGconn* connection = rawConnection(db);
    const QByteArray select = sql.toUtf8();

    // The result's columns and kinds, without its rows.
    Result described(PQexec(connection, "SELECT * FROM (" + select + ") AS described LIMIT 0"), &PQclear);
    if (PQresultStatus(described.get()) != PGRES_TUPLES_OK)
        throw DbError(databaseErrorText(resultError(connection, described.get())));
    const int count = PQnfields(described.get());
    QStringList columns;
    std::vector<Wire> wires;
    for (int i = 0; i < count; ++i) {
        columns.append(QString::fromUtf8(PQfname(described.get(), i)));
        wires.push_back(wireOf(PQftype(described.get(), i)));
    }
    if (count == 0 || wires.front() != Wire::Integer ||
        std::find(wires.begin(), wires.end(), Wire::Other) != wires.end())
        return std::nullopt;

    Result started(PQexec(connection, "COPY (" + select + ") TO STDOUT WITH (FORMAT binary)"), &PQclear);
    if (PQresultStatus(started.get()) != PGRES_COPY_OUT)
        throw DbError(databaseErrorText(resultError(connection, started.get())));
    const auto malformed = [] {
        return DbError(QObject::tr("Сервер базы данных прислал строки в непонятном виде; данные не прочитаны."));
    };
    bool header = true;
    bool ended = false;
    for (;;) {
        char* buffer = nullptr;
        const int size = PQgetCopyData(connection, &buffer, 0);
        if (size < 0)
            break;
        const std::unique_ptr<char, decltype(&PQfreemem)> owned(buffer, &PQfreemem);
        const char* p = buffer;
        const char* end = buffer + size;
        if (header) {
            // PGCOPY\n\377\r\n\0, the flags, and an extension of the given length.
            static const char signature[] = "PGCOPY\n\377\r\n";
            if (size < 19 || std::memcmp(p, signature, 11) != 0)
                throw malformed();
            const quint64 extension = bigEndian(p + 15, 4);
            p += 19;
            if (quint64(end - p) < extension)
                throw malformed();
            p += extension;
            header = false;
        }
        if (p == end)
            continue;
        if (end - p < 2)
            throw malformed();
        const qint64 fields = signedBigEndian(p, 2);
        p += 2;
        if (fields == -1) {
            ended = true;
            continue;
        }
        if (fields != count)
            throw malformed();
        for (int i = 0; i < count; ++i) {
            if (end - p < 4)
                throw malformed();
            const qint64 length = signedBigEndian(p, 4);
            p += 4;
            if (length > end - p)
                throw malformed();
            if (i == 0) {
                if (length < 2 || length > 8)
                    throw malformed();
                rows.beginRow(signedBigEndian(p, int(length)));
            } else if (length < 0) {
                rows.addNull();
            } else {
                switch (wires[std::size_t(i)]) {
                case Wire::Integer:
                    if (length < 2 || length > 8)
                        throw malformed();
                    rows.addInteger(signedBigEndian(p, int(length)));
                    break;
                case Wire::Real4: {
                    if (length != 4)
                        throw malformed();
                    const auto bits = quint32(bigEndian(p, 4));
                    float value = 0;
                    std::memcpy(&value, &bits, sizeof value);
                    rows.addReal(double(value));
                    break;
                }
                case Wire::Real8: {
                    if (length != 8)
                        throw malformed();
                    const quint64 bits = bigEndian(p, 8);
                    double value = 0;
                    std::memcpy(&value, &bits, sizeof value);
                    rows.addReal(value);
                    break;
                }
                case Wire::Text:
                    rows.addText(p, std::size_t(length));
                    break;
                case Wire::Bytes:
                    rows.addBlob(p, std::size_t(length));
                    break;
                case Wire::Other:
                    break;
                }
            }
            if (length > 0)
                p += length;
        }
        rows.endRow();
    }
    Result finished(PQgetResult(connection), &PQclear);
    const bool failed = !finished || PQresultStatus(finished.get()) != PGRES_COMMAND_OK;
    const QSqlError error = failed ? resultError(connection, finished.get()) : QSqlError();
    // The connection is idle again only once every result of the copy has been taken.
    while (PGresult* rest = PQgetResult(connection))
        PQclear(rest);
    if (failed)
        throw DbError(databaseErrorText(error));
    if (!ended)
        throw malformed();
    return columns;
}

} // namespace

QStringList PostgresDialect::readRows(const QSqlDatabase& db, const QString& sql, const QVariantList& parameters,
                                      RowStore& rows) const
{
    if (parameters.isEmpty()) {
        if (std::optional<QStringList> columns = copyRows(db, sql, rows))
            return *columns;
    }
    return Dialect::readRows(db, sql, parameters, rows);
}

// A whole result is asked for in the server's own order and put in key order here: the
// server's plain scan of a table costs a fraction of one along the key's index, and a table
// mostly lies in key order already.
QStringList PostgresDialect::readRowsInKeyOrder(const QSqlDatabase& db, const QString& select,
                                                const QVariantList& parameters, RowStore& rows) const
{
    if (parameters.isEmpty() && rows.isEmpty()) {
        if (std::optional<QStringList> columns = copyRows(db, select, rows)) {
            rows.sortByKey();
            return *columns;
        }
    }
    return Dialect::readRowsInKeyOrder(db, select, parameters, rows);
}

std::optional<Dialect::Interrupt> PostgresDialect::interrupt(const QSqlDatabase& db) const
{
    PGconn* connection = rawConnection(db);
    const std::shared_ptr<PGcancel> request(PQgetCancel(connection), PQfreeCancel);
    const int socket = PQsocket(connection);
    if (!request || socket < 0)
        return std::nullopt;
    Interrupt interrupt;
    interrupt.cancel = [request] {
        char failure[256];
        PQcancel(request.get(), failure, sizeof failure);
    };
    // The statement's thread is waiting in the socket: shutting it down wakes it with a cut connection.
    interrupt.cut = [socket] { ::shutdown(socket, SHUT_RDWR); };
    return interrupt;
}

qint64 PostgresDialect::reserveKey(QSqlDatabase& db, const QString& table, const QString& keyColumn) const
{
    QSqlQuery query = run(db, QStringLiteral("SELECT nextval(pg_get_serial_sequence(?, ?)::regclass)"),
                          {quotedTable(db, table), keyColumn});
    if (!query.next())
        throw DbError(databaseErrorText(query.lastError()));
    return query.value(0).toLongLong();
}

int PostgresDialect::statementLimitMs(const QString& uri) const
{
    try {
        return parse(uri).statementTimeoutSeconds * 1000;
    } catch (const DbError&) {
        return kDefaultStatementTimeoutSeconds * 1000;
    }
}

void PostgresDialect::holdTableForWriting(QSqlDatabase& db, const QString& table) const
{
    // Reads go on; another writer of the table, and another holder, wait for the transaction's end.
    // Not a statement the server prepares: it runs as it stands.
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("LOCK TABLE %1 IN SHARE ROW EXCLUSIVE MODE")
                        .arg(db.driver()->escapeIdentifier(table, QSqlDriver::TableName))))
        throw DbError(databaseErrorText(query.lastError()));
}

void PostgresDialect::limitStatements(QSqlDatabase& db, const QString& uri) const
{
    run(db, QStringLiteral("SELECT set_config('statement_timeout', ?, false)"),
        {QString::number(statementLimitMs(uri))});
}

void PostgresDialect::snapshot(const QString& uri, const QString& snapshotPath) const
{
    copyDatabase(uri, snapshotPath);
}
