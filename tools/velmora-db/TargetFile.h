#pragma once

#include <QString>

// Writing a new database file in place of a path: the file is filled under a temporary
// name beside it and renamed at the end, so that the path never holds half a database.

// Throws DbError when a new database file cannot go to target: a folder stands there, its
// folder is missing or read-only, or a file is there and replaceExisting is not set.
void checkNewFileTarget(const QString& target, bool replaceExisting);

// A name for the temporary file beside target that nothing uses yet. What earlier runs cut
// short (killed, the computer switched off) left beside it under such names is removed
// first, once it has not been written for a day: a younger one may belong to a command
// another workplace sharing the folder is running now. Files of other names are never touched.
QString temporaryPathBeside(const QString& target);

// Throws DbError when a process of this computer has the database file open (a working
// program keeps it open) or a program anywhere holds it locked: replacing it then would
// leave that program writing into the kept old file, and its journal beside the new one.
void checkNotInUse(const QString& database);

// Renames the finished file to target. A database file and its journal are one: an existing
// target is refused while in use (checkNotInUse), brought to a consistent state (a hot
// journal rolled back), then kept as a backup (a second name for the same file where the
// file system allows, a copy otherwise) together with any journal SQLite could not settle,
// and replaced in one step. No journal of an earlier file stays beside the new one. Returns
// the backup's path, empty when there was nothing to keep.
QString putInPlace(const QString& temporary, const QString& target, bool replaceExisting);
