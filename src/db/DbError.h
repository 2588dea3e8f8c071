#pragma once

#include "common/OperatorError.h"

class QSqlError;

// The one error type of the data layer: its message is what the operator reads.
class DbError : public OperatorError {
public:
    using OperatorError::OperatorError;
};

// What the operator reads for an error of the database: its own words or, when another
// program or workplace held the data locked for longer than the program waits, a
// plain explanation followed by the database's words.
QString databaseErrorText(const QSqlError& error);
// The same for an error that SQLite reported with its result code.
QString databaseErrorText(int sqliteResultCode, const QString& text);
