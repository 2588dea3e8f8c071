#include "db/SqliteDialect.h"

#include "db/DbError.h"
#include "db/UnicodeLike.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

#include <sqlite3.h>

namespace {

constexpr int kBusyTimeoutMs = 5000;

QString nativePath(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// An SQLite URI for the file; the path is percent-encoded so that spaces, "?", "#"
// and "%" in folder names keep their meaning as part of the path.
QString fileUri(const QString& path, const char* mode)
{
    const QByteArray encoded = QUrl::toPercentEncoding(QFileInfo(path).absoluteFilePath(), "/");
    return QStringLiteral("file:%1?mode=%2").arg(QString::fromLatin1(encoded), QLatin1String(mode));
}

QSqlDatabase openUri(const QString& path, const QString& connectionName, const char* mode)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(fileUri(path, mode));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    if (!db.open()) {
        const QString reason = db.lastError().databaseText();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(connectionName);
        throw DbError(QObject::tr("Не удалось открыть файл базы данных «%1»: %2.").arg(nativePath(path), reason));
    }
    return db;
}

// Registers the case-insensitive like() and proves the file is an SQLite database.
void prepare(QSqlDatabase& db, const QString& path)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DbError(QObject::tr("Драйвер SQLite не дал доступа к соединению."));
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
    if (registerUnicodeLike(connection) != SQLITE_OK)
        throw DbError(QObject::tr("Не удалось подготовить поиск без учёта регистра: %1.")
                          .arg(QString::fromUtf8(sqlite3_errmsg(connection))));

    QSqlQuery check(db);
    if (!check.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        throw DbError(QObject::tr("Файл «%1» не является базой данных программы (%2).")
                          .arg(nativePath(path), check.lastError().databaseText()));
}

void closeAndRemove(QSqlDatabase& db, const QString& connectionName)
{
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

QSqlDatabase openPrepared(const QString& path, const QString& connectionName, const char* mode)
{
    QSqlDatabase db = openUri(path, connectionName, mode);
    try {
        prepare(db, path);
    } catch (...) {
        closeAndRemove(db, connectionName);
        throw;
    }
    return db;
}

} // namespace

QSqlDatabase SqliteDialect::open(const QString& path, const QString& connectionName) const
{
    const QFileInfo info(path);
    if (!info.exists())
        throw DbError(QObject::tr("Файл базы данных %1 не найден в папке «%2». Запустите программу из папки, "
                                  "где лежит %1, или создайте пустую базу командой: velmora-db init %1")
                          .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath())));
    if (isAccessFile(path))
        throw DbError(QObject::tr("Файл «%1» — база данных Microsoft Access, а программа работает с базой SQLite. "
                                  "Переименуйте файл (например, в Base-access.mdb) и преобразуйте его командой: "
                                  "velmora-db import Base-access.mdb %2")
                          .arg(nativePath(path), info.fileName()));
    return openPrepared(path, connectionName, "rw");
}

QSqlDatabase SqliteDialect::create(const QString& path, const QString& connectionName) const
{
    if (QFileInfo::exists(path))
        throw DbError(QObject::tr("Файл «%1» уже существует; он не будет перезаписан.").arg(nativePath(path)));
    return openPrepared(path, connectionName, "rwc");
}

QStringList SqliteDialect::schemaStatements() const
{
    return {
        QStringLiteral("CREATE TABLE \"Main\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"ФИО\" TEXT, "
                       "\"Дата_рождения\" TEXT, \"Группа\" TEXT, \"Руководитель\" TEXT)"),
        // Helps the exact look-up of a student by full name; the LIKE searches scan anyway.
        QStringLiteral("CREATE INDEX \"Main_ФИО\" ON \"Main\" (\"ФИО\")"),
        QStringLiteral("CREATE TABLE \"Gruppa\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Группа\" TEXT)"),
        QStringLiteral("CREATE TABLE \"Rukov\" (\"Код\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Руководитель\" TEXT)"),
    };
}

qint64 SqliteDialect::insertRow(QSqlDatabase& db, const QString& table, const QString&, const QStringList& columns,
                                const QVariantList& values) const
{
    QSqlDriver* driver = db.driver();
    QString sql = QStringLiteral("INSERT INTO %1").arg(driver->escapeIdentifier(table, QSqlDriver::TableName));
    if (columns.isEmpty()) {
        sql += QStringLiteral(" DEFAULT VALUES");
    } else {
        QStringList quoted;
        for (const QString& column : columns)
            quoted.append(driver->escapeIdentifier(column, QSqlDriver::FieldName));
        sql += QStringLiteral(" (%1) VALUES (%2)")
                   .arg(quoted.join(QStringLiteral(", ")), QStringList(columns.size(), QStringLiteral("?")).join(", "));
    }
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw DbError(query.lastError().databaseText());
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        throw DbError(query.lastError().databaseText());
    return query.lastInsertId().toLongLong();
}

QString SqliteDialect::nullSafeEquals(const QString& quotedColumn) const
{
    return quotedColumn + QStringLiteral(" IS ?");
}

void SqliteDialect::snapshot(const QString& path, const QString& snapshotPath) const
{
    static QAtomicInt counter;
    const QString connectionName = QStringLiteral("velmora-snapshot-%1").arg(counter.fetchAndAddRelaxed(1));
    QString failure;
    {
        // Read-only: the copy is taken inside one read transaction, whatever others write meanwhile.
        QSqlDatabase db = openUri(path, connectionName, "ro");
        QSqlQuery query(db);
        if (!query.prepare(QStringLiteral("VACUUM INTO ?")))
            failure = query.lastError().databaseText();
        query.addBindValue(QFileInfo(snapshotPath).absoluteFilePath());
        if (failure.isEmpty() && !query.exec())
            failure = query.lastError().databaseText();
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    if (!failure.isEmpty())
        throw DbError(QObject::tr("Не удалось снять копию базы данных «%1»: %2.").arg(nativePath(path), failure));
}

QString SqliteDialect::likeCondition(const QString& quotedColumn) const
{
    // like() of this connection is the Unicode-aware one registered when it opened.
    return quotedColumn + QStringLiteral(" LIKE ?");
}

QStringList SqliteDialect::takeIndexes(QSqlDatabase& db, const QString& table)
{
    const auto fail = [&table](const QSqlQuery& query) {
        return DbError(QObject::tr("Не удалось перестроить индексы таблицы «%1»: %2.")
                           .arg(table, query.lastError().databaseText()));
    };
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? "
                                 "AND sql IS NOT NULL"));
    query.addBindValue(table);
    if (!query.exec())
        throw fail(query);
    QStringList names;
    QStringList definitions;
    while (query.next()) {
        names.append(query.value(0).toString());
        definitions.append(query.value(1).toString());
    }
    query.finish();
    for (const QString& name : names) {
        if (!query.exec(
                QStringLiteral("DROP INDEX %1").arg(db.driver()->escapeIdentifier(name, QSqlDriver::TableName))))
            throw fail(query);
    }
    return definitions;
}

bool SqliteDialect::isAccessFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(19);
    return head.size() == 19 && head.startsWith(QByteArray("\x00\x01\x00\x00", 4)) &&
           (head.mid(4) == "Standard Jet DB" || head.mid(4) == "Standard ACE DB");
}
