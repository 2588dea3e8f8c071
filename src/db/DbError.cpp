/*
 * Turns a database error into a message for the operator. failureOf sorts the error into a kind of
 * failure by its native code, explained puts that kind's leading sentence before the database's
 * own words, and Other passes those words through unchanged. SQLite result codes and server
 * SQLSTATE codes take separate paths, chosen by the code's shape. DatabaseBusy carries the same
 * text as a lock failure, and isLockError lets callers tell that case apart.
 */
#include "db/DbError.h"

#include <QSqlError>

#include <sqlite3.h>

namespace {

// Other is the only kind that adds no leading sentence.
enum class Failure { Other, Locked, ReadOnly, FileGone, DiskFull, KeysExhausted, ConnectionLost };

QString busyText()
{
    return QStringLiteral("База данных сейчас занята: другая программа или другое рабочее место держит её "
                          "заблокированной. Действие не выполнено, данные на экране остались прежними; повторите "
                          "его немного погодя.");
}

// The sentence the operator reads first; the database's own words follow it.
QString explained(Failure failure, const QString& text)
{
    switch (failure) {
    case Failure::Locked:
        return busyText();
    case Failure::ReadOnly:
        return QStringLiteral("База данных открыта только для чтения, изменение не записано; обратитесь к "
                              "администратору (%1)")
            .arg(text);
    case Failure::FileGone:
        return QStringLiteral("Файл базы данных удалили или заменили другим, пока программа работала, поэтому "
                              "изменение не записано. Закройте программу, верните файл базы на место (например, из "
                              "архива) и запустите программу снова (%1)")
            .arg(text);
    case Failure::KeysExhausted:
        // A SQLSTATE names no table, so the key text is built without one and the database's words
        // follow in parentheses, as for the other kinds.
        return keysExhaustedText(QString()) + QStringLiteral(" (%1)").arg(text);
    case Failure::DiskFull:
        return QStringLiteral("На диске с базой данных не осталось места, изменение не записано; освободите место "
                              "и повторите (%1)")
            .arg(text);
    case Failure::ConnectionLost:
        return QStringLiteral("Связь с сервером базы данных потеряна, действие не выполнено; проверьте сеть и "
                              "повторите (%1)")
            .arg(text);
    case Failure::Other:
        break;
    }
    return text;
}

Failure sqliteFailure(int resultCode)
{
    // Masking with 0xff keeps the primary code, so an extended code falls under its primary case;
    // the READONLY case still compares the full code to tell a moved file apart.
    switch (resultCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return Failure::Locked;
    case SQLITE_READONLY:
        // The file the program opened was deleted or renamed, or another file took its name.
        if (resultCode == SQLITE_READONLY_DBMOVED)
            return Failure::FileGone;
        return Failure::ReadOnly;
    case SQLITE_FULL:
        return Failure::DiskFull;
    default:
        return Failure::Other;
    }
}

// By the server's SQLSTATE: lock_not_available, read_only_sql_transaction, disk_full, the
// connection exceptions and a server shutting down.
Failure serverFailure(const QString& state, QSqlError::ErrorType type)
{
    if (state == QLatin1String("55P03"))
        return Failure::Locked;
    if (state == QLatin1String("25006"))
        return Failure::ReadOnly;
    if (state == QLatin1String("53100"))
        return Failure::DiskFull;
    // sequence_generator_limit_exceeded: the key sequence reached its largest value.
    if (state == QLatin1String("2200H"))
        return Failure::KeysExhausted;
    // Every class 08 state counts as lost, and so does an empty state on a ConnectionError, which
    // reaches the server branch because an empty code is not numeric.
    if (state.startsWith(QLatin1String("08")) || state == QLatin1String("57P01") || state == QLatin1String("57P02") ||
        state == QLatin1String("57P03") || (state.isEmpty() && type == QSqlError::ConnectionError))
        return Failure::ConnectionLost;
    return Failure::Other;
}

Failure failureOf(const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    // A server's SQLSTATE always has five characters, digits or not; SQLite's codes are shorter numbers.
    bool numeric = false;
    const int sqliteCode = code.toInt(&numeric);
    // Example: "5" is numeric and short, so sqliteFailure gets 5; "55P03" is not numeric; "53100"
    // is numeric but has five characters, so it is read as a SQLSTATE.
    if (numeric && code.size() < 5)
        return sqliteFailure(sqliteCode);
    return serverFailure(code, error.type());
}

} // namespace

// This is the same text that explained gives for Locked, so a thrown DatabaseBusy reads like a
// lock error turned into text.
DatabaseBusy::DatabaseBusy()
    : DbError(busyText())
{
}

QString databaseErrorText(const QSqlError& error)
{
    const QString databaseText = error.databaseText().trimmed();
    QString text = databaseText.isEmpty() ? error.text().trimmed() : databaseText;
    // This keeps the message from being empty, or from ending in empty parentheses, when the
    // driver gives no words.
    if (text.isEmpty())
        text = QStringLiteral("база данных не сообщила причину");
    return explained(failureOf(error), text);
}

QString keysExhaustedText(const QString& table)
{
    // With table "Main", the text reads "номера записей таблицы «Main»"; an empty name, as
    // explained passes, leaves "номера записей".
    const QString where = table.isEmpty() ? QString() : QStringLiteral(" таблицы «%1»").arg(table);
    return QStringLiteral("Новую запись нельзя добавить: номера записей%1 исчерпаны — в ней уже есть запись с "
                          "наибольшим возможным номером (такую запись могла оставить другая программа). Место на "
                          "диске тут ни при чём; обратитесь к администратору базы данных.")
        .arg(where);
}

bool isLockError(const QSqlError& error)
{
    // Both SQLite BUSY or LOCKED and a server's 55P03 count as a lock.
    return failureOf(error) == Failure::Locked;
}

// This overload is for a raw SQLite result code rather than a QSqlError; only sqliteFailure
// classifies it.
QString databaseErrorText(int sqliteResultCode, const QString& text)
{
    return explained(sqliteFailure(sqliteResultCode), text);
}
