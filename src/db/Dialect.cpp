#include "db/Dialect.h"

#include "db/SqliteDialect.h"

Dialect::~Dialect() = default;

std::unique_ptr<Dialect> Dialect::forTarget(const QString&)
{
    return std::make_unique<SqliteDialect>();
}
