#include "db/DbError.h"

DbError::DbError(const QString& message)
    : m_message(message)
    , m_utf8(message.toUtf8())
{
}
