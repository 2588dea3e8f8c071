#pragma once

#include "common/OperatorError.h"

class QSqlError;

// The one error type of the data layer: its message is what the operator reads.
class DbError : public OperatorError {
public:
    using OperatorError::OperatorError;
};

// Another program's or workplace's lock on the database outlasted the program's wait. The
// message is the sentence every action shows then; what wraps other errors in words of its own
// passes this one on as it is.
class DatabaseBusy : public DbError {
public:
    DatabaseBusy();
};

// What the operator reads for an error of the database: its own words, after a plain
// sentence when the cause is a common one (a read-only database, a full disk, a lost
// connection). For the data locked by another program or workplace for longer than the program
// waits, the sentence alone: the database's words (in English, from a file) only repeat it.
QString databaseErrorText(const QSqlError& error);
// True when the error is another program's or workplace's lock outlasting the program's wait.
bool isLockError(const QSqlError& error);
// The same for an error that SQLite reported with its result code.
QString databaseErrorText(int sqliteResultCode, const QString& text);
// What the operator reads when a table's keys have reached the largest number there is.
QString keysExhaustedText(const QString& table);
