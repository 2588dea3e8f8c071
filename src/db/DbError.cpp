#include "db/DbError.h"

#include <QSqlError>

#include <sqlite3.h>

namespace {

// SQLSTATE of a statement that gave up waiting for a lock (lock_timeout).
const QString kServerLockNotAvailable = QStringLiteral("55P03");

QString lockedText(const QString& text)
{
    return QStringLiteral("База данных сейчас занята: другая программа или другое рабочее место держит её "
                          "заблокированной. Действие не выполнено, данные на экране остались прежними; повторите "
                          "его немного погодя (%1)")
        .arg(text);
}

} // namespace

QString databaseErrorText(const QSqlError& error)
{
    const QString databaseText = error.databaseText().trimmed();
    const QString text = databaseText.isEmpty() ? error.text().trimmed() : databaseText;
    const QString code = error.nativeErrorCode();
    bool numeric = false;
    const int sqliteCode = code.toInt(&numeric);
    if (numeric)
        return databaseErrorText(sqliteCode, text);
    return code == kServerLockNotAvailable ? lockedText(text) : text;
}

QString databaseErrorText(int sqliteResultCode, const QString& text)
{
    const int primary = sqliteResultCode & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? lockedText(text) : text;
}
