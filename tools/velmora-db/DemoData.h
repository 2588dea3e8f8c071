#pragma once

#include <QSqlDatabase>

// Fills a database that has just been given the schema with students spread over
// 10 to 20 groups, each group with its own supervisor. The same count always gives
// the same rows, except that birth dates are counted back from today. Everything is
// written in one transaction; throws DbError and leaves the tables empty on failure.
void fillDemoData(QSqlDatabase& db, int students);
