#pragma once

#include "db/DatabaseCopy.h"

#include <QList>
#include <QString>

// Putting back the database that "АРХИВАЦИЯ" stored as the entry "Base.mdb" of a dated zip.

struct RestoredDatabase {
    // Main, Gruppa and Rukov with their rows, as the archive holds them.
    QList<CopiedTable> tables;
    // Where the replaced file went; empty when there was none or the target is a server.
    QString backupPath;
};

// Unpacks the archive's database into a temporary file (beside a target file, in a temporary
// folder for a server) and checks it there: whole (PRAGMA integrity_check) and with the
// program's tables. Then a target file, unless a program holds it, is replaced in one step by
// putInPlace(), which keeps the old one whole under a dated name and leaves no journal beside
// the new one; a server database gets the rows copied in when its program tables are missing
// or empty. Throws DbError with a message for the operator, the target left as it was.
RestoredDatabase restoreFromArchive(const QString& archive, const QString& target,
                                    const CopyProgress& progress = {});
