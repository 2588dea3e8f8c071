#pragma once

#include <QList>
#include <QString>

#include <functional>

struct CopiedTable {
    QString name;
    qint64 rows = 0;
};

// Called now and then while a table is copied: rows done of the total.
using CopyProgress = std::function<void(const QString& table, qint64 done, qint64 total)>;

// Copies the program's three tables, with every column they have and their keys, from
// one database into another, either kind to either kind, and moves the destination's
// key sequences past the highest key the source ever gave.
//
// Every value keeps its kind (integer, real, text, blob) and its bytes, whichever program
// wrote it; a real reads back as the same number. A server's column holds one kind, and texts
// only in UTF-8 without a NUL: a value of a file that it cannot hold as it is stops the copy,
// and the message names the record and the column.
//
// The source is read as one consistent moment and never changed. The destination is a
// new SQLite file (an existing empty file may stand there) or a server database whose
// program tables are missing or empty; it is written in one transaction, so a failure
// leaves it as it was (a new file is removed). Throws DbError with a message for the
// operator. Opens connections of its own, so it may run on any thread.
QList<CopiedTable> copyDatabase(const QString& source, const QString& destination, const CopyProgress& progress = {});
